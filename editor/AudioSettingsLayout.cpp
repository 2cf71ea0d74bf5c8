#include "editor/AudioSettingsLayout.h"

#include "context/MySharedData.h"

QM_AudioDevSelector::QM_AudioDevSelector (juce::AudioDeviceManager& manager)
    : juce::AudioDeviceSelectorComponent (manager, 0, 16, 0, 16, true, true, true, false)
{
}

void QM_AudioDevSelector::colourChanged()
{
    for (auto* child : getChildren())
    {
        copyAllExplicitColoursTo (*child);
        child->setColour (juce::Slider::thumbColourId, juce::Colour (0xff008000));
        for (auto* grandChild : child->getChildren())
        {
            copyAllExplicitColoursTo (*grandChild);
            grandChild->setColour (juce::Slider::thumbColourId, juce::Colour (0xff008000));
        }
    }
}

AudioSettingsLayout::AudioSettingsLayout()
    : shared (MySharedData::getInstance())
{
    // A device manager nobody has opened yet (an editor made outside the standalone program) has
    // no device type, and the selector would show nothing to choose from: open it the way the
    // program does, with the saved device or the default one of the first type that has devices.
    auto& devices = shared->getAudioDeviceManager();
    if (devices.getCurrentAudioDeviceType().isEmpty())
        shared->initAudioDevice (2, 2);
    selector = std::make_unique<QM_AudioDevSelector> (shared->getAudioDeviceManager());
    addAndMakeVisible (*selector);
    setPaintingIsUnclipped (true);
    setOpaque (false);
    setSize (400, 500);
}

AudioSettingsLayout::~AudioSettingsLayout() = default;

void AudioSettingsLayout::resized()
{
    selector->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    selector->sendLookAndFeelChange();
    selector->setBounds (10, 10, getWidth() - 20, getHeight() - 20);
}
