#pragma once

#include "effects/FFTProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <complex>
#include <memory>
#include <vector>

// One analysed moment of the bar: the full forward transform of its window, per-bin magnitude and
// phase with their change against the previous frame, 128 mel-spaced magnitudes (log10; -1 where a
// point's band holds no bin), their change, and 64 mel-cepstral coefficients (coefficient 0 is 0).
struct SpectralFrame
{
    struct BinRecord
    {
        float magnitude = 0.0f, phase = 0.0f, magnitudeChange = 0.0f, phaseChange = 0.0f, phaseDeviation = 0.0f;
    };

    explicit SpectralFrame (int n) { setSize (n, 128); }
    // spectrum and bins n (new bins zero), mel and melChange melPoints, mfcc melPoints / 2; then clear.
    void setSize (int n, int melPoints);
    // Zeroes the spectrum.
    void clear();
    // melChange = mel - previous mel, -1 where this frame's point is -1 (same point counts only).
    void computeMelChange (const SpectralFrame& previous);

    FFTProcessor::Spectrum spectrum;
    std::vector<BinRecord> bins;
    std::vector<float> mel, melChange, mfcc;
};

// A bar-locked history of spectra: every bar of the shared transport is cut into 128 frames, and on
// its own thread ("Frame Allocator") each frame is analysed from the source analyser's bar recording
// as soon as the recording has written past that frame's window.
//
// Threads: constructed, started and destroyed on the message thread (start it from preparation or
// the message thread, never from audio processing). The thread is the bar recording's one reader:
// it drains the blocks the audio thread queued into the source's bar, and copies a frame's window
// out of it, under the source's analyser lock (held only for that); then it transforms the copy
// and fills the frame under the frame-list lock. Lock order source first, then frames. Readers
// hold getFrameLock() while they read a frame.
class FFT_History : public juce::ChangeListener, public juce::Thread
{
public:
    static constexpr int framesPerBar = 128;
    static constexpr int melPoints = 128;

    // Message thread. Builds the 128 frames for the source's N; the thread is not started.
    explicit FFT_History (FFTProcessor& source);
    ~FFT_History() override;

    // Message thread: starts the thread unless it runs.
    void start();
    // Any thread but the history's: asks the thread to stop and waits for it (it checks often).
    void stop();

    void run() override;
    // Message thread: the source's FFT size changed; the frames follow.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // One pass (the thread's body calls it; tests call it directly while the thread is stopped).
    void analyse();
    void reallocate();
    // The history's thread (tests while it is stopped): reads frame index of the bar from the
    // source's recording and derives its bins, mel points and cepstrum. False, with the frame left
    // as it was, when the source's size differs from the frames' (a reallocation is due).
    bool analyseFrame (int index, int samplesPerBar);

    // Readers.
    juce::CriticalSection& getFrameLock() noexcept { return frameLock; }
    const juce::OwnedArray<SpectralFrame>& getFrames() const noexcept { return frames; }
    int getCurrentFrame() const noexcept { return currentFrame.load (std::memory_order_relaxed); }

    // The frame of the bar that a transport position points at: 0 for a tempo of exactly 0; else
    // the fraction of the bar (numerator clamped to 2..20 beats, 4 without a time signature) x 128.
    static int getTargetFrame (const juce::AudioPlayHead::PositionInfo& position);
    // Whether a window of n samples from start in a ring of length ringLength was recorded in the
    // pass the chase is in: the write head has left it, and is past its start by no more than reach
    // samples (the most the recording can be ahead of the frame in this pass) or twice n. A head
    // further on has not got there yet in this pass: the window ahead of it still holds the pass
    // before, which the next blocks overwrite. A window at least as long as the ring counts one sample
    // shorter, so that it can ever be ready.
    static bool isFrameReady (int start, int n, int ringLength, int writeHead, int reach) noexcept;
    // How far the write head can be past the start of a frame lag frames behind the target frame:
    // the lag and the target frame itself in hops, plus a block the recording may have written
    // ahead of the transport.
    static int reachFor (int lag, int hop, int blockSize) noexcept;
    // Cepstral coefficients 1..63 of 128 mel points: the type-II cosine transform through a 256-point
    // transform of the points followed by their mirror image, unnormalised.
    static void computeMFCC (const std::vector<float>& mel, std::vector<float>& mfcc, juce::dsp::FFT& engine,
                             std::vector<float>& scratch);

private:
    // Under the source's lock: the windowed mono mix of the bar from start into scratch.
    void readWindow (int start);
    // The forward transform of scratch into the frame's spectrum and bins.
    void transformWindow (SpectralFrame& frame);

    std::shared_ptr<MySharedData> sharedData;
    FFTProcessor& source;
    juce::CriticalSection frameLock;
    juce::OwnedArray<SpectralFrame> frames;
    std::atomic<int> currentFrame{ 0 };
    std::atomic<bool> needsReallocation{ false };

    // The history thread's own transform storage (engine and window follow the source's N).
    int frameSize = 0;
    std::unique_ptr<juce::dsp::FFT> engine;
    std::vector<float> window, scratch;
    juce::dsp::FFT mfccEngine{ 8 };
    std::vector<float> mfccScratch = std::vector<float> (512, 0.0f);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFT_History)
};
