#pragma once

#include "base/LockFreeQueue.h"
#include "base/ReaderCount.h"
#include "frame/InternalPlugin.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <complex>
#include <memory>
#include <vector>

// The spectrum analyser ("FFT Processor", effect type 12). It passes audio through and feeds a mono
// mix of each block into an input queue (and, through pushInputAndOutput, an input and an output
// queue) from which the spectrum views compute magnitude spectra on the message thread. It also
// lends its FFT engine and periodic Hann window to the spectral effects that own one, and can keep
// the last bar of its input for the spectrum history.
//
// Threads: the audio thread feeds (processInternal, pushInputAndOutput) and, in an owner that
// transforms with it, runs performForwardFFT and performInverseFFT. Read-outs and size changes run on
// the message thread (or the history's thread) under the analyser lock, with their own scratch
// buffers. The display feed only tries that lock and skips the block while a size change or a
// read-out holds it, so the audio thread never waits and never sees storage being replaced. The bar
// recording takes no lock on the audio thread: each block goes into a queue of its own, and the
// history's thread moves it into the bar buffer, so no block is lost to a frame being analysed.
class FFTProcessor : public InternalPlugin
{
public:
    using Spectrum = std::vector<std::complex<float>>;

    // A sample queue and the ring of its latest samples, kept by the reading side.
    struct QueueWindow
    {
        LockFreeQueue::Ptr queue{ new LockFreeQueue() };
        std::vector<float> ring;
        int writeIndex = 0;

        // Reader thread: the newest n samples, oldest first. Drains the queue into the ring (the
        // oldest surplus is dropped when more waits than the ring holds).
        void readLatest (float* destination, int n);
    };

    // Message thread.
    FFTProcessor();
    ~FFTProcessor() override;

    const juce::String getName() const override { return "FFT Processor"; }

    // Message thread, under the callback lock: the bar buffer for two seconds, the feed scratch, and
    // N for 100 ms of audio at the processor's rate.
    void prepareInternal (double sampleRate, int blockSize) override;
    // Audio thread. Audio is left unchanged.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    // Message thread (or an owner's prepare). N becomes the smallest power of two not below the
    // request (a request below 1 counts as 1); when it changes, the engine, window, storage and
    // queues are rebuilt and a change message follows.
    void setFFTSize (int requestedSize);
    // Message thread: setFFTSize for ms of audio at the processor's rate, truncated.
    void setFFTLengthMs (float ms);
    int getFFTSize() const noexcept { return fftSize.load (std::memory_order_acquire); }

    // Message thread, before processing: on demand, the display feed (the input and output queues
    // and the activity time) runs only while a display reader is registered, for an analyser that
    // only displays read; otherwise, as by default, always. The bar recording does not depend on it.
    void setFedOnDemand (bool onDemand) noexcept { fedOnDemand.store (onDemand, std::memory_order_release); }
    // Any thread: a display of the spectrum holds the registration for as long as it reads.
    ReaderCount::Registration addDisplayReader() const { return displayReaders.addReader(); }
    // Any thread: whether the next block feeds the display queues.
    bool isFeedingDisplays() const noexcept
    {
        return !fedOnDemand.load (std::memory_order_acquire) || displayReaders.hasReaders();
    }

    // Any thread: samples waiting in the input queue.
    int getNumReady() const noexcept;
    // The input queue itself (its one reader is the read-out side).
    LockFreeQueue::Ptr getInputQueue() const noexcept { return inputWindow.queue; }
    // Message thread: magnitude per display point of the newest N input samples (log10 when
    // useLog). Transforms only when more than N / 8 new samples wait; otherwise the previous values.
    const float* getSpectrum (int numPoints, bool useLog);
    // Message thread: output minus input per display point, in log10 units; 0 where either point
    // has no bin.
    const float* getSpectrumDifference (int numPoints);

    // Audio thread (the equaliser that shows what it changes): channel 0 of each into its queue.
    // Skipped, like the feed, while a size change or read-out holds the analyser lock, and while an
    // analyser fed on demand has no display reader.
    void pushInputAndOutput (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output);

    // The owner's thread (audio thread of an owner that transforms with this analyser, while
    // nothing reads it out). Real forward transform of N samples, windowed when asked: bins 0..N/2
    // of destination are the result (JUCE's layout). destination must hold N values.
    void performForwardFFT (const float* source, Spectrum& destination, bool applyWindow) noexcept;
    // The owner's thread. Real inverse transform of a full spectrum of N values (upper half the
    // conjugate mirror) into N samples; JUCE's scaling (the round trip gives the input back).
    void performInverseFFT (float* destination, const Spectrum& source) noexcept;

    // Any thread. Bins to numPoints display points spread over 20 Hz..20 kHz on the mel scale, each
    // the triangular-weighted mean magnitude of the bins in its band; -1 where the band holds no bin.
    // A rate of 0 or less has no bins to place and gives -1 everywhere.
    static void mapBinsToPoints (const Spectrum& bins, float* out, int numPoints, float sampleRate, float* phaseOut,
                                 bool useLog);

    // Message thread, while no audio is processed (construction, or before preparing): keeps the
    // last bar of input (barBuffer) while on. Turning it on makes room for bars of up to
    // maxBarSeconds at the prepared rate, and for a queue of barQueueSeconds of blocks.
    void setBarRecording (bool shouldRecord);
    bool isBarRecording() const noexcept { return barRecording.load (std::memory_order_acquire); }

    // The bar recording's one reader (the history's thread, or a test standing in for it): moves
    // every block the audio thread has queued into barBuffer at its transport position modulo the
    // samples per bar, under the analyser lock. Returns the number of samples moved. Without
    // keepAudio the blocks are only taken out (the transport stands, so they belong nowhere).
    int drainBarRecording (bool keepAudio = true);

    // The analyser lock: held by size changes, read-outs, the bar queue's drain and the history's
    // frame reads; only tried by the display feed, never taken by the bar recording.
    juce::CriticalSection analyserLock;

    // The bar recording; written by drainBarRecording and read under the analyser lock. barBuffer
    // has room for the longest bar; barLength is the length in use (the current bar, or that room
    // when the bar is longer).
    juce::AudioBuffer<float> barBuffer;
    int barLength = 0;
    std::atomic<int> barWriteHead{ 0 };
    // Blocks the bar queue had no room for (nobody drained it for barQueueSeconds).
    std::atomic<int> droppedBarBlocks{ 0 };

    // The owner's thread: the periodic Hann window of N values.
    const std::vector<float>& getWindow() const noexcept { return window; }

    // Millisecond counter at the last fed block; 0 until one is fed.
    std::atomic<juce::uint32> lastActivityTime{ 0 };

    static constexpr double maxBarSeconds = 16.0;
    static constexpr double barQueueSeconds = 2.0;

private:
    void feed (const juce::AudioBuffer<float>& buffer) noexcept;
    void recordBar (const juce::AudioBuffer<float>& buffer) noexcept;
    // Under the analyser lock: writes one run of queued samples into the ring at position.
    void writeBar (long long position, int start, int count);
    // Message thread, while no audio runs: the bar queue for barQueueSeconds at rate (and at least
    // a few blocks).
    void sizeBarQueue (double rate, int blockSize);
    // Under the analyser lock: sizes the read-out scratch for N and numPoints.
    void prepareReadOut (int numPoints);
    // Under the analyser lock: windowed transform of readBuffer channel into readSpectrum.
    void transformForReadOut (int channel);

    std::atomic<int> fftSize{ 0 };
    std::atomic<bool> barRecording{ false };
    std::atomic<bool> fedOnDemand{ false };
    ReaderCount displayReaders;
    std::unique_ptr<juce::dsp::FFT> fftEngine;
    std::vector<float> workStorage;
    std::vector<float> window;
    QueueWindow inputWindow, outputWindow;

    // Audio thread only: the mono mix of one block's newest N - 1 samples.
    std::vector<float> feedScratch;

    // The bar queue: the audio thread pushes each block's two channels into barQueue, and a mark
    // wherever the transport position does not follow on from the block before (start, seek, a
    // dropped block); the reader takes the samples in order and adopts a mark's position when it
    // reaches the mark's place in the stream.
    struct BarMark
    {
        long long streamIndex = 0, position = 0;
    };
    juce::AbstractFifo barQueueFifo{ 1 }, barMarkFifo{ 1 };
    juce::AudioBuffer<float> barQueue;
    std::vector<BarMark> barMarks;
    // Audio thread only.
    long long pushedSamples = 0, expectedPosition = -1;
    // Reader only.
    long long drainedSamples = 0, drainPosition = 0;

    // Read-out side only (under the analyser lock).
    juce::AudioBuffer<float> readBuffer;
    std::vector<float> readStorage;
    Spectrum readSpectrum;
    std::vector<float> displayPoints, differenceScratch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTProcessor)
};
