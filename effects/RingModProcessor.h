#pragma once

#include "base/LockFreeQueue.h"
#include "effects/ChorusProcessor.h"
#include "effects/FlangerProcessor.h"
#include "effects/StereoizerProcessor.h"
#include "effects/WaveGenProcessor.h"
#include "frame/InternalPlugin.h"

// The internal effect "RingMod" (type 35): the input times twice a carrier oscillator, then three
// optional sections, each a whole embedded effect with its own "Enabled" and "Mix": a stereo
// widener applied to the carrier (so left and right are modulated differently), a flanger and a
// chorus on the product. All sections start off.
//
// Parameters by index: 0 "Enabled", 1 "Mix" (the frame's), 2..6 the carrier's "Freq", "Skew",
// "Phase", "Tone", "Tone Depth"; 7..10 "Flanger Enable", "Flanger Mix", "Flanger F", "Flanger
// Feedback"; 11..14 "Chorus Enable", "Chorus Mix", "Chorus F", "Chorus Depth"; 15..19 "Stereo
// Enable", "Stereo Mix", "Stereo Width", "Stereo Min", "Stereo Max".
//
// State: the carrier's whole state, and each section's own LFO settings in a child of its own
// ("Flanger", "Chorus"), so that the two sections' waves never overwrite each other. A state
// written before those children existed holds one shared set, which both sections take.
//
// Threads: processing on the audio thread; everything it uses is sized in prepareInternal, and
// longer blocks than prepared run in prepared-size pieces. The panel reads the display queue.
class RingModProcessor : public InternalPlugin
{
public:
    // Message thread.
    RingModProcessor();
    ~RingModProcessor() override;

    const juce::String getName() const override { return "RingMod"; }

    // Any thread: the frame or any of the embedded processors loading.
    bool isLoading() override;
    void prepareInternal (double sampleRate, int blockSize) override;
    // Audio thread. A mono block modulates and writes channel 0 only.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Loader or message thread.
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;
    // Any thread: the base's play head, then every member's.
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;

    static constexpr int displayDecimation = 16;

    WaveGenProcessor carrier;
    StereoizerProcessor stereo;
    FlangerProcessor flanger;
    ChorusProcessor chorus;
    // Every sixteenth sample of the product's left channel plus the carrier's, for the scope.
    LockFreeQueue::Ptr displayQueue{ new LockFreeQueue (512) };

    MidiParam* flangerFreqParam = nullptr;
    MidiParam* chorusFreqParam = nullptr;

private:
    void processPiece (juce::AudioBuffer<float>& buffer) noexcept;
    // Audio thread: the section on channels 0 and 1 of buffer when it is switched on.
    void runSection (InternalPlugin& section, juce::AudioBuffer<float>& buffer) noexcept;
    MidiParam* addLink (const char* name, MidiParam& source);

    juce::AudioBuffer<float> carrierBuffer{ 2, 1000 }, workBuffer{ 2, 1000 };
    juce::MidiBuffer sectionMidi;
    int preparedBlock = 0;
    int decimationPhase = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RingModProcessor)
};
