#pragma once

#include "dsp/PreDelayLine.h"
#include "effects/CompressorProcessor.h"
#include "effects/ConvolutionProcessor.h"
#include "effects/MultiBandEQProcessor.h"
#include "frame/InternalPlugin.h"

#include <atomic>

// The internal effect "Mirebell": a reverb that convolves the signal with the recorded impulse
// response of a real space. Its presets are the impulses: each carries the store clip of its
// space's impulse as its asset. The wet path runs the convolution, a pre-delay, a four-band
// equaliser and a compressor; the effect mixes it with the dry signal itself, so neither its frame
// nor an effect slot blends it again (mixesItself).
//
// Parameters by index: 0 the frame's "Mix" (default 85 %), 1 "Push" (the wet path's pre-gain of
// the compressor stage, in dB), 2 "PreDelay" (ms), 3..6 the equaliser's "Hi", "Mid Hi", "Mid" and
// "Lo" gains, 7 "Out" (the output strip's volume, applied once by the strip).
//
// The convolution's own "Mix" (shown by the panel's "IR") blends the impulse's input into the wet
// path ahead of the pre-delay: 100 % convolves all of it. Its value is kept in the effect's state.
//
// Threads: built and loaded on the message thread (state also on the loader thread); processed on
// the audio thread, which runs the members' frames inside its own.
class MirebellProcessor : public InternalPlugin
{
public:
    static constexpr double maxPreDelaySeconds = 0.5;
    static constexpr const char* initialPresetName = "Tolvey Underpass";

    // Message thread. Loads the initial preset (from its file, or asks the store for it).
    MirebellProcessor();
    ~MirebellProcessor() override;

    const juce::String getName() const override { return "Mirebell"; }

    // Message thread: a user's own impulse file. A missing or unreadable file keeps the current
    // impulse and says why.
    juce::Result setImpulse (const juce::File& file);

    void prepareInternal (double sampleRate, int blockSize) override;
    // Audio thread.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Loader or message thread: "convFile" (the impulse's full path) and the equaliser's state; the
    // impulse comes back from "convFile" when that file is there, else from the preset's asset.
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;
    // Any thread.
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    // Message thread, before the preset is shared: a user's own impulse (one that is not the preset
    // asset's file) goes to the store as a clip of the pack "Mirebell" from the maker's accounts, of
    // the user's own pack "User" from anyone else's.
    MediaToUpload getMediaToUpload() override;
    // Message thread: the uploaded clip becomes the preset's asset, and its local copy the impulse
    // (the same audio), so that the impulse counts as the store's from then on.
    bool takeUploadedMedia (const MediaToUpload& uploaded, const juce::ValueTree& clip) override;

    // Message thread: the local file of the preset's asset (empty when there is none or the link
    // would leave the downloads folder).
    juce::File getAssetFile();

    MultiBandEQProcessor equaliser;
    // Its post gain stays at 0 dB: "Out" is the wet path's only output level.
    CompressorProcessor compressor;
    ConvolutionProcessor convolver;

    MidiParam* mixMirror = nullptr;
    MidiParam* pushParam = nullptr;
    MidiParam* preDelayParam = nullptr;
    MidiParam* outMirror = nullptr;

    // Set when the wet path is judged to be feeding back; nothing here sets it yet. While set, the
    // effect outputs silence; the panel shows an alert whose click clears it. Any thread.
    std::atomic<bool> feedbackDetected{ false };

protected:
    // Message thread: the asset's download, when finished, becomes the impulse.
    void handleDownloadReply (ApiReply reply) override;

private:
    // Loader or message thread. The compressor's post gain is not in the list, so only construction
    // and a load can move it; it is put back here rather than from the audio thread every block.
    void holdPostGainAtUnity();

    juce::AudioBuffer<float> wetBuffer;
    PreDelayLine preDelay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MirebellProcessor)
};
