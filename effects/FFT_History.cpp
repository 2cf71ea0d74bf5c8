#include "effects/FFT_History.h"

#include <cmath>

namespace
{
constexpr float twoPi = 6.2831855f;
} // namespace

void SpectralFrame::setSize (int n, int points)
{
    spectrum.resize ((size_t) n);
    bins.resize ((size_t) n);
    mel.resize ((size_t) points);
    melChange.resize ((size_t) points);
    mfcc.resize ((size_t) (points / 2));
    clear();
}

void SpectralFrame::clear()
{
    std::fill (spectrum.begin(), spectrum.end(), std::complex<float>());
}

void SpectralFrame::computeMelChange (const SpectralFrame& previous)
{
    if (previous.mel.size() != mel.size())
        return;
    for (size_t k = 0; k < mel.size(); ++k)
        melChange[k] = mel[k] == -1.0f ? -1.0f : mel[k] - previous.mel[k];
}

FFT_History::FFT_History (FFTProcessor& sourceToUse)
    : juce::Thread ("Frame Allocator")
    , sharedData (MySharedData::getInstance())
    , source (sourceToUse)
{
    reallocate();
    source.addChangeListener (this);
}

FFT_History::~FFT_History()
{
    stop();
    source.removeChangeListener (this);
}

void FFT_History::start()
{
    if (!isThreadRunning())
        startThread();
}

void FFT_History::stop()
{
    // Cooperative: the pass checks for the request between frames and in its 2 ms waits.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
}

void FFT_History::run()
{
    while (!threadShouldExit())
    {
        // The size is also compared here: the source's change message reaches the history only
        // when the message loop runs, and an owner that prepares and plays before it does would
        // otherwise leave every frame unanalysed at the old size.
        if (needsReallocation.load() || source.getFFTSize() != frameSize)
            reallocate();
        analyse();
        wait (2);
    }
}

void FFT_History::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const bool wasRunning = isThreadRunning();
    stop();
    needsReallocation.store (true);
    if (wasRunning)
        start();
}

void FFT_History::reallocate()
{
    const juce::ScopedLock sourceLock (source.analyserLock);
    const int n = source.getFFTSize();
    {
        const juce::ScopedLock lock (frameLock);
        for (int i = 0; i < framesPerBar; ++i)
        {
            if (i < frames.size())
                frames[i]->setSize (n, melPoints);
            else
                frames.add (new SpectralFrame (n));
        }
        frames.removeRange (framesPerBar, frames.size());
    }
    if (n != frameSize)
    {
        frameSize = n;
        const int order = juce::jmax (1, (int) std::round (std::log2 ((double) n)));
        engine = std::make_unique<juce::dsp::FFT> (order);
        scratch.assign ((size_t) (2 << order), 0.0f);
        window = source.getWindow();
    }
    needsReallocation.store (false);
}

int FFT_History::getTargetFrame (const juce::AudioPlayHead::PositionInfo& position)
{
    int beats = 4;
    if (auto sig = position.getTimeSignature())
        beats = sig->numerator;
    beats = juce::jlimit (2, 20, beats);

    double fraction = 0.0;
    const auto bpm = position.getBpm();
    if (!(bpm.hasValue() && *bpm == 0.0))
    {
        const double ppq = position.getPpqPosition().orFallback (0.0);
        fraction = std::fmod (ppq, (double) beats) / beats;
        if (fraction < 0.0 || fraction >= 1.0 || !std::isfinite (fraction))
            fraction = 0.0;
    }
    return juce::jlimit (0, framesPerBar - 1, (int) (fraction * framesPerBar));
}

bool FFT_History::isFrameReady (int start, int n, int ringLength, int writeHead, int reach) noexcept
{
    if (ringLength <= 0)
        return false;
    n = juce::jmin (n, ringLength - 1);
    const int past = ((writeHead - start) % ringLength + ringLength) % ringLength;
    // The transport's bar and the recording's can drift apart (the beat position and the sample
    // count part ways at a tempo change). A head up to a window's length beyond the window still
    // counts: the head moves less than that per frame of the chase, so a recording ahead of the
    // transport can never step over it and hold the chase up for good.
    return past >= n && past <= juce::jmax (reach, 2 * n);
}

int FFT_History::reachFor (int lag, int hop, int blockSize) noexcept
{
    return (juce::jmax (0, lag) + 1) * juce::jmax (0, hop) + juce::jmax (0, blockSize);
}

void FFT_History::analyse()
{
    auto position = sharedData->playHead.getPosition();
    const juce::AudioPlayHead::PositionInfo info =
        position.hasValue() ? *position : juce::AudioPlayHead::PositionInfo();
    int target = getTargetFrame (info);
    const int samplesPerBar = sharedData->getSamplesPerBar();

    if (!info.getIsPlaying())
    {
        currentFrame.store (0);
        const juce::ScopedLock lock (source.analyserLock);
        // What the audio thread queues is taken out without landing in the bar: it cannot land in
        // the cleared bar afterwards, and the bar is cleared once rather than on every pass while
        // audio runs with the transport standing (a memset of seconds of audio every 2 ms, under
        // the lock the display feed tries).
        source.drainBarRecording (false);
        source.barWriteHead.store (0);
        if (!source.barBuffer.hasBeenCleared())
            source.barBuffer.clear();
        return;
    }

    int current = currentFrame.load();
    while (current != target)
    {
        if (threadShouldExit())
            return;
        const int start = (int) ((float) current * (float) samplesPerBar / (float) framesPerBar);
        const int lag = (target - current + framesPerBar) % framesPerBar;
        const int reach = reachFor (lag, samplesPerBar / framesPerBar, sharedData->getBlockSize());
        bool ready;
        {
            // Only this thread writes the bar (by draining the audio thread's queue), so the window
            // found ready stays as it is until analyseFrame has read it.
            const juce::ScopedLock lock (source.analyserLock);
            source.drainBarRecording();
            ready = isFrameReady (start, frameSize, source.barLength, source.barWriteHead.load(), reach);
        }
        if (ready)
        {
            // A frame the size change has left behind waits for the reallocation, which the next
            // pass makes, rather than being passed over blank.
            if (!analyseFrame (current, samplesPerBar))
                return;
            current = (current + 1) % framesPerBar;
            currentFrame.store (current);
        }
        else
        {
            // A transport that stops with the head inside the window would otherwise keep this
            // pass waiting until the thread is stopped.
            auto now = sharedData->playHead.getPosition();
            if (now.hasValue() && !now->getIsPlaying())
                return;
            // The recording may have run on while this pass worked or waited. The reach must follow
            // the transport's frame now: measured from the frame the pass started with, a window the
            // head has long left would wait a whole bar for the head to come round, and for good
            // while the transport holds there.
            if (now.hasValue())
                target = getTargetFrame (*now);
            wait (2);
        }
    }
}

bool FFT_History::analyseFrame (int index, int samplesPerBar)
{
    const int hop = samplesPerBar / framesPerBar;
    const int n = frameSize;
    const double shared = sharedData->getSampleRate();
    const float rate = (float) (shared > 0.0 ? shared : 44100.0);

    {
        // The analyser's lock only for the copy of the window: the display feed, which only tries
        // it, loses no block to the transform.
        const juce::ScopedLock sourceLock (source.analyserLock);
        if (source.getFFTSize() != n)
            return false;
        readWindow (index * hop);
    }

    const juce::ScopedLock lock (frameLock);
    auto& p = *frames[index];
    const auto& q = *frames[(index - 1 + framesPerBar) % framesPerBar];
    if ((int) p.spectrum.size() != n)
        return false;

    p.clear();
    transformWindow (p);

    for (int i = 0; i < n / 2; ++i)
    {
        auto& b = p.bins[(size_t) i];
        const bool hasPrevious = i < (int) q.bins.size();
        const float prevMagnitude = hasPrevious ? q.bins[(size_t) i].magnitude : 0.0f;
        const float prevPhase = hasPrevious ? q.bins[(size_t) i].phase : 0.0f;
        b.magnitudeChange = b.magnitude - prevMagnitude;
        b.phaseChange = std::fmod (b.phase - prevPhase + twoPi, twoPi);
        const float expected = std::fmod ((float) i / (float) n * twoPi * (float) hop, twoPi);
        b.phaseDeviation = (expected - b.phaseChange) / juce::MathConstants<float>::pi;
    }

    std::fill (p.mel.begin(), p.mel.end(), 0.0f);
    FFTProcessor::mapBinsToPoints (p.spectrum, p.mel.data(), melPoints, rate, nullptr, true);
    p.computeMelChange (q);
    computeMFCC (p.mel, p.mfcc, mfccEngine, mfccScratch);
    return true;
}

void FFT_History::readWindow (int start)
{
    const int n = frameSize;
    const int ringLength = source.barLength;
    std::fill (scratch.begin(), scratch.end(), 0.0f);
    if (ringLength > 0 && source.barBuffer.getNumChannels() >= 2)
    {
        const float* left = source.barBuffer.getReadPointer (0);
        const float* right = source.barBuffer.getReadPointer (1);
        for (int k = 0; k < n; ++k)
        {
            const int index = (start + k) % ringLength;
            scratch[(size_t) k] = (0.5f * right[index] + 0.5f * left[index]) * window[(size_t) k];
        }
    }
}

void FFT_History::transformWindow (SpectralFrame& frame)
{
    const int n = frameSize;
    engine->performRealOnlyForwardTransform (scratch.data(), false);
    for (int i = 0; i < n; ++i)
        frame.spectrum[(size_t) i] = { scratch[(size_t) (2 * i)], scratch[(size_t) (2 * i + 1)] };
    for (int i = 0; i < n / 2; ++i)
    {
        frame.bins[(size_t) i].magnitude = std::abs (frame.spectrum[(size_t) i]);
        frame.bins[(size_t) i].phase = std::arg (frame.spectrum[(size_t) i]);
    }
}

void FFT_History::computeMFCC (const std::vector<float>& mel, std::vector<float>& mfcc, juce::dsp::FFT& mfccFft,
                               std::vector<float>& work)
{
    std::fill (work.begin(), work.end(), 0.0f);
    const int points = juce::jmin (128, (int) mel.size());
    for (int d = 0; d < points; ++d)
    {
        work[(size_t) d] = mel[(size_t) d];
        work[(size_t) (255 - d)] = mel[(size_t) d];
    }
    mfccFft.performRealOnlyForwardTransform (work.data(), true);
    std::fill (mfcc.begin(), mfcc.end(), 0.0f);
    for (int k = 1; k < juce::jmin (64, (int) mfcc.size()); ++k)
    {
        const float angle = juce::MathConstants<float>::pi * (float) k / 256.0f;
        mfcc[(size_t) k] = work[(size_t) (2 * k)] * std::cos (angle) + work[(size_t) (2 * k + 1)] * std::sin (angle);
    }
}
