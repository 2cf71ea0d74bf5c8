#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

class MySharedData;

// JUCE's audio and MIDI device selector for the shared device manager: up to 16 inputs and outputs
// as stereo pairs, MIDI inputs and the MIDI output, advanced options shown. Its explicit colours
// reach its children so that it matches the window it sits in. Message thread.
class QM_AudioDevSelector : public juce::AudioDeviceSelectorComponent
{
public:
    explicit QM_AudioDevSelector (juce::AudioDeviceManager& manager);

    void colourChanged() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QM_AudioDevSelector)
};

// The content of the standalone program's "Audio & Midi" window (400 by 500). Its changes reach the
// application through the device manager's change messages. A device manager that was never opened
// is opened first (saved or default device), so that the window always lists the machine's device
// types and devices. Message thread.
class AudioSettingsLayout : public juce::Component
{
public:
    AudioSettingsLayout();
    ~AudioSettingsLayout() override;

    void resized() override;

    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<QM_AudioDevSelector> selector;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSettingsLayout)
};
