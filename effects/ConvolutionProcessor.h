#pragma once

#include "frame/InternalPlugin.h"

#include <juce_dsp/juce_dsp.h>

// The internal processor "Impulse Tester": convolves its stereo input with an impulse response read
// from an audio file (mono, trimmed, normalised, at most three seconds), with juce::dsp::Convolution.
// Not offered in the effect list; the impulse-response reverb runs it on its wet path.
//
// A stored impulse that is missing locally is looked for beside the store's downloads, and failing
// that asked from the content store by the preset's name: the request is queued, the reply starts
// the download into the content folders, and the finished download is loaded. Nothing waits for
// the network.
//
// Threads: loadImpulse, state and store replies on the message thread (state also on the loader
// thread); processing on the audio thread. juce::dsp::Convolution's loading calls are safe neither
// against its processing nor against each other, so only the audio thread talks to it: a reader
// leaves the impulse it read in one slot, and the audio thread hands the newest one to the
// convolution at the start of its next block (which builds the new engine on its own thread and
// fades it in).
class ConvolutionProcessor : public InternalPlugin
{
public:
    static constexpr double maxImpulseSeconds = 3.0;
    // Highest rate an impulse file may claim: no audio is recorded faster, and three seconds of a
    // forged rate would be gigabytes.
    static constexpr double maxImpulseRateHz = 768000.0;
    // The store's pack of impulses, and the media sub-folder its downloads land in.
    static constexpr const char* impulsePackName = "Mirebell";

    // Message thread.
    ConvolutionProcessor();
    ~ConvolutionProcessor() override;

    const juce::String getName() const override { return "Impulse Tester"; }

    // Message or loader thread. Reads the file's first channel (at most three seconds at the file's
    // rate) and leaves it for the audio thread, which hands it to the convolution at its next
    // block. A missing or unreadable file, or one whose header claims more than it holds, keeps the
    // previous impulse and says why.
    juce::Result loadImpulse (const juce::File& file);
    // Message thread: the file of the impulse loaded last (empty after reset).
    juce::File getImpulseFile() const;

    // Any non-audio thread. Forgets the impulse's file (and an impulse not yet taken up) and has the
    // audio thread clear the convolution's history at its next block; the prepared state stays.
    void reset() override;

    // Under the callback lock: reloads the impulse when the rate changed, and reports the
    // convolution's own latency.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Audio thread.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Loader or message thread: "file" (the impulse's full path), and the recovery described above.
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;

    // Where relative impulse names are looked for: the store's media folder / "1" / "Mirebell".
    static juce::File getImpulseFolder();

    // Any thread: the name asked from the store and not answered yet (empty when none).
    juce::String getPendingStoreRequest() const;

protected:
    // Message thread: a clip record answering the pending request starts its download.
    void handleStoreReply (ApiReply reply) override;
    // Message thread: the pending download, when finished, becomes the impulse.
    void handleDownloadReply (ApiReply reply) override;

private:
    void requestFromStore (const juce::String& name);
    // Audio thread: hands the impulse waiting in the slot, if any, to the convolution.
    void takeWaitingImpulse() noexcept;

    juce::dsp::Convolution convolution; // audio thread (and preparation) only
    juce::AudioFormatManager formats;
    int preparedRate = 0;
    int preparedBlockSize = 0;
    std::atomic<bool> isPrepared{ false };
    std::atomic<bool> resetRequested{ false };

    // The impulse read last and not yet taken by the audio thread. Held only to move a buffer in or
    // out; the audio thread only tries it (a block that finds it held takes the impulse next time).
    juce::SpinLock slotLock;
    juce::AudioBuffer<float> waitingImpulse; // guarded by slotLock
    double waitingImpulseRate = 0.0;         // guarded by slotLock
    std::atomic<bool> isImpulseWaiting{ false };

    mutable juce::CriticalSection fileLock;
    juce::File impulseFile;         // guarded by fileLock
    juce::String pendingRequest;    // guarded by fileLock
    juce::File pendingDownloadFile; // guarded by fileLock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvolutionProcessor)
};
