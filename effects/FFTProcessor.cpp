/*
 * Carries audio along two independent paths from the audio thread to its readers. For the
 * displays, blocks go into sample queues; a read-out drains them into a ring, windows and
 * transforms the newest N samples and maps the bins onto mel-spaced points. For the bar history,
 * blocks and position marks go into lock-free queues that drainBarRecording empties into a
 * bar-long ring. setFFTSize rebuilds the storage that the feed and the read-outs rely on, so they
 * meet at analyserLock; the constructor calls it once so that an engine exists before the first
 * prepare.
 */
#include "effects/FFTProcessor.h"

#include "base/SharedFolders.h"
#include "dsp/BufferRamps.h"
#include "hosting/InternalEffectFactory.h"

#include <cmath>
#include <cstring>

namespace
{
const bool isRegistered = InternalEffectFactory::registerBuilder (
    fftEffectType, [] { return std::unique_ptr<InternalPlugin> (new FFTProcessor()); });

// Copies the top set bit into all lower bits and adds one: 4410 becomes 4409, then 8191, then
// 8192. Subtracting one first keeps exact powers as they are (2048 gives 2048), and requests below
// 1 end as 1.
int nextPowerOfTwo (int requested) noexcept
{
    unsigned v = (unsigned) juce::jmax (1, requested) - 1u;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return (int) (v + 1u);
}

// The frequency of a display position on the spectrum axis (positions outside 0..1 clamp).
float pointFrequency (float x) noexcept
{
    return convertSpectrumFullRange_Mel (20.0f, 20000.0f, juce::jlimit (0.0f, 1.0f, x));
}
} // namespace

void FFTProcessor::QueueWindow::readLatest (float* destination, int n)
{
    if (n <= 0)
        return;
    if ((int) ring.size() < n)
        ring.resize ((size_t) n, 0.0f);

    // writeIndex is the slot the next sample goes to, so the newest sample lies just before it.
    const int ringLength = (int) ring.size();
    if (writeIndex >= 0 && queue != nullptr)
    {
        int waiting = queue->getNumReady();
        // What the ring cannot hold would be overwritten anyway: read it into the ring and let the
        // newer samples land on top.
        while (waiting > 0)
        {
            // A read stops at the ring's end and the loop goes round for the rest: with a ring of
            // 4096, index 4000 and 200 waiting, it takes 96 samples, wraps to 0 and takes 104.
            const int chunk = juce::jmin (waiting, ringLength - writeIndex);
            const int got = queue->read (ring.data() + writeIndex, chunk);
            if (got <= 0)
                break;
            writeIndex = (writeIndex + got) % ringLength;
            waiting -= got;
        }
    }

    // The second modulo lifts a negative start back into the ring. With writeIndex 100, n 2048 and
    // a ring of 4096, start is 2148, so 1948 samples come from the end and the last 100 from the
    // beginning.
    const int start = ((writeIndex - n) % ringLength + ringLength) % ringLength;
    const int first = juce::jmin (n, ringLength - start);
    std::memcpy (destination, ring.data() + start, sizeof (float) * (size_t) first);
    std::memcpy (destination + first, ring.data(), sizeof (float) * (size_t) (n - first));
}

FFTProcessor::FFTProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    enabledParam->setNormalisedValue (1.0f, false, 0.0);
    setFFTSize (2048);
    typeId = fftEffectType;
    // An analyser never loads a preset by itself.
    presetsEnabled = false;
    registerParametersAndUser();
}

FFTProcessor::~FFTProcessor() = default;

void FFTProcessor::setFFTSize (int requestedSize)
{
    const int n = nextPowerOfTwo (requestedSize);
    {
        const juce::ScopedLock lock (analyserLock);
        // An unchanged size keeps the queued samples and sends no change message.
        if (n == fftSize.load (std::memory_order_relaxed))
            return;

        // JUCE's engine needs an order of at least 1; a size of 1 transforms in a 2-point engine's
        // storage and uses its first value.
        const int order = juce::jmax (1, (int) std::round (std::log2 ((double) n)));
        fftEngine = std::make_unique<juce::dsp::FFT> (order);
        // Twice the engine's size in floats, because JUCE's real-only transforms work in place and
        // need room for complex output: N = 2048 has order 11 and gets 4096 floats.
        const size_t storage = (size_t) (2 << order);
        workStorage.assign (storage, 0.0f);
        readStorage.assign (storage, 0.0f);
        readSpectrum.assign ((size_t) n, {});
        inputWindow.queue->setSize (2 * n);
        outputWindow.queue->setSize (2 * n);
        inputWindow.writeIndex = outputWindow.writeIndex = 0;
        window.resize ((size_t) n);
        // Dividing by n rather than n - 1 makes the window periodic: it is 0 at i = 0 and 1 at i =
        // n / 2, and the next 0 would fall on i = n.
        for (int i = 0; i < n; ++i)
            window[(size_t) i] = 0.5f * (1.0f - (float) std::cos (juce::MathConstants<double>::twoPi * i / n));
        displayPoints.assign ((size_t) juce::jmax (n, (int) displayPoints.size()), 0.0f);
        feedScratch.assign ((size_t) n, 0.0f);
        fftSize.store (n, std::memory_order_release);
    }
    sendChangeMessage();
}

void FFTProcessor::setFFTLengthMs (float ms)
{
    setFFTSize ((int) (ms / 1000.0f * (float) getSampleRate()));
}

void FFTProcessor::prepareInternal (double rate, int blockSize)
{
    setPlayConfigDetails (2, 2, rate, blockSize);
    {
        const juce::ScopedLock lock (analyserLock);
        const int twoSeconds = (int) (2.0 * rate);
        // At 48000 Hz this is 96000 samples, or 768000 while recording bars. The buffer is
        // enlarged when too small but not shrunk, so a lower rate keeps the larger room.
        const int room = isBarRecording() ? juce::jmax (twoSeconds, (int) (maxBarSeconds * rate)) : twoSeconds;
        if (barBuffer.getNumChannels() != 2 || barBuffer.getNumSamples() < room)
            barBuffer.setSize (2, room);
        barBuffer.clear();
        // A provisional length: writeBar compares it with the real bar and clears the ring when
        // they differ.
        barLength = twoSeconds;
        barWriteHead.store (0);
        readBuffer.setSize (2, 2 * juce::jmax (1, blockSize));
        if (isBarRecording())
            sizeBarQueue (rate, blockSize);
    }
    // At 48000 Hz this asks for 4800 samples, which becomes N = 8192.
    setFFTSize ((int) (0.1 * getSampleRate()));
}

void FFTProcessor::setBarRecording (bool shouldRecord)
{
    if (shouldRecord)
    {
        const juce::ScopedLock lock (analyserLock);
        const int room = (int) (maxBarSeconds * getSampleRate());
        if (barBuffer.getNumChannels() != 2 || barBuffer.getNumSamples() < room)
        {
            barBuffer.setSize (2, room);
            barBuffer.clear();
        }
        sizeBarQueue (getSampleRate(), getBlockSize());
    }
    // Published after the buffers are sized: the audio thread that reads true with acquire also
    // sees the finished queue.
    barRecording.store (shouldRecord, std::memory_order_release);
}

void FFTProcessor::sizeBarQueue (double rate, int blockSize)
{
    // The extra slot is there because AbstractFifo holds one item fewer than its total size. At
    // 48000 Hz with blocks of 512 the capacity is 96001, which leaves room for 96000 samples.
    const int capacity = juce::jmax ((int) (barQueueSeconds * rate), 8 * juce::jmax (1, blockSize), 2) + 1;
    if (barQueue.getNumSamples() != capacity)
    {
        barQueue.setSize (2, capacity);
        barQueueFifo.setTotalSize (capacity);
    }
    // Marks come only where the position jumps, so a few hundred cover any burst of seeks.
    if (barMarks.size() != 256u)
    {
        barMarks.assign (256u, {});
        barMarkFifo.setTotalSize (256);
    }
    // The queues and the stream counters must restart together, since a mark refers to its samples
    // by their count since this reset. An expected position of -1 makes a first block at 0 or
    // later write a mark.
    barQueueFifo.reset();
    barMarkFifo.reset();
    pushedSamples = drainedSamples = drainPosition = 0;
    expectedPosition = -1;
}

void FFTProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (enabledParam->getCurrentValue() == 0.0f)
        return;

    // Before the display feed: the bar recording never depends on the analyser lock being free, nor
    // on a display reading.
    if (isBarRecording())
        recordBar (buffer);
    if (!isFeedingDisplays())
        return;
    lastActivityTime.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);

    const juce::ScopedTryLock lock (analyserLock);
    if (lock.isLocked())
        feed (buffer);
}

void FFTProcessor::feed (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const int capacity = juce::jmin ((int) feedScratch.size(), getFFTSize() - 1);
    if (n <= 0 || buffer.getNumChannels() <= 0 || capacity <= 0)
        return;

    // A block longer than the capacity gives its newest part: with N = 2048, a block of 4096 is
    // fed from sample 2049 on, 2047 samples in all.
    const int count = juce::jmin (n, capacity);
    const int start = n - count;
    float* mono = feedScratch.data();
    std::memcpy (mono, buffer.getReadPointer (0, start), sizeof (float) * (size_t) count);
    if (buffer.getNumChannels() >= 2)
    {
        juce::FloatVectorOperations::add (mono, buffer.getReadPointer (1, start), count);
        juce::FloatVectorOperations::multiply (mono, 0.5f, count);
    }
    inputWindow.queue->push (mono, count);
}

void FFTProcessor::recordBar (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    if (n <= 0 || buffer.getNumChannels() <= 0 || barQueue.getNumSamples() <= 1)
        return;

    // Without a play head or a time in samples the block counts as position 0. The next such block
    // does not follow on from it, so it gets a mark of its own and lands at the start of the bar
    // again.
    long long position = 0;
    if (auto* head = getPlayHead())
        if (auto info = head->getPosition())
            if (auto samples = info->getTimeInSamples())
                position = (long long) *samples;

    // A block longer than the whole queue keeps its newest part.
    const int keep = juce::jmin (n, barQueueFifo.getTotalSize() - 1);
    const int skip = n - keep;
    // The position moves with the samples cut from the front, so the part that is kept still lands
    // where it was played.
    position += skip;

    // A block that does not fit is dropped whole, and the next one starts a new run at its own
    // position, so the reader never places samples at a position they were not recorded at.
    const bool needsMark = position != expectedPosition;
    if (keep > barQueueFifo.getFreeSpace() || (needsMark && barMarkFifo.getFreeSpace() < 1))
    {
        droppedBarBlocks.fetch_add (1, std::memory_order_relaxed);
        expectedPosition = -1;
        return;
    }

    // The mark goes first: a reader that sees the samples has seen where they belong.
    if (needsMark)
    {
        int start1, size1, start2, size2;
        barMarkFifo.prepareToWrite (1, start1, size1, start2, size2);
        // pushedSamples is the stream index of the first sample about to be queued, which is where
        // the reader must switch to this position.
        barMarks[(size_t) start1] = { pushedSamples, position };
        barMarkFifo.finishedWrite (1);
    }

    int start1, size1, start2, size2;
    barQueueFifo.prepareToWrite (keep, start1, size1, start2, size2);
    // A mono block fills both channels of the queue, so the reader can rely on two.
    const int right = buffer.getNumChannels() >= 2 ? 1 : 0;
    for (int c = 0; c < 2; ++c)
    {
        const float* source = buffer.getReadPointer (c == 0 ? 0 : right, skip);
        if (size1 > 0)
            barQueue.copyFrom (c, start1, source, size1);
        if (size2 > 0)
            barQueue.copyFrom (c, start2, source + size1, size2);
    }
    barQueueFifo.finishedWrite (size1 + size2);
    pushedSamples += keep;
    expectedPosition = position + keep;
}

// Moves one contiguous run per pass of the outer loop. Say 1000 samples are already drained, 1024
// are ready and a mark waits at stream index 1512: the first pass moves 512 samples at the old
// position, the second adopts the mark and moves the other 512, and the third finds nothing and
// returns 1024.
int FFTProcessor::drainBarRecording (bool keepAudio)
{
    const juce::ScopedLock lock (analyserLock);
    int moved = 0;
    for (;;)
    {
        // Read before the marks: a mark beyond what is ready belongs to samples still on their way.
        long long runEnd = drainedSamples + barQueueFifo.getNumReady();
        for (;;)
        {
            int start1, size1, start2, size2;
            barMarkFifo.prepareToRead (1, start1, size1, start2, size2);
            if (size1 <= 0)
                break;
            // Copied out before finishedRead hands the slot back to the audio thread, which may
            // then overwrite it.
            const auto mark = barMarks[(size_t) start1];
            if (mark.streamIndex > drainedSamples)
            {
                // The mark stays in its queue and ends this run; the next pass adopts it once
                // drainedSamples has reached its index.
                runEnd = juce::jmin (runEnd, mark.streamIndex);
                break;
            }
            drainPosition = mark.position;
            barMarkFifo.finishedRead (1);
        }

        const int count = (int) (runEnd - drainedSamples);
        if (count <= 0)
            return moved;
        int start1, size1, start2, size2;
        barQueueFifo.prepareToRead (count, start1, size1, start2, size2);
        // Even when the audio is discarded the counters below advance, otherwise later marks would
        // no longer line up with their samples.
        if (keepAudio)
        {
            writeBar (drainPosition, start1, size1);
            writeBar (drainPosition + size1, start2, size2);
        }
        // Released after the copy, because the audio thread may refill these slots at once.
        barQueueFifo.finishedRead (size1 + size2);
        drainedSamples += size1 + size2;
        drainPosition += size1 + size2;
        moved += size1 + size2;
    }
}

void FFTProcessor::writeBar (long long position, int start, int count)
{
    if (count <= 0)
        return;
    // A bar longer than the room made for it keeps its newest part.
    const int length = juce::jmin (sharedData->getSamplesPerBar(), barBuffer.getNumSamples());
    if (length <= 0)
        return;
    // Taking the write pointers also marks the buffer as holding audio again, so the history's
    // clear-once while the transport stops sees every later recording.
    float* channels[2] = { barBuffer.getWritePointer (0), barBuffer.getWritePointer (1) };
    // Samples laid out for another bar length sit at the wrong places, so the longer of the two
    // extents is cleared: going from 96000 to 88200 wipes 96000 samples, and nothing stale is left
    // if the bar grows again.
    if (length != barLength)
    {
        for (auto* c : channels)
            juce::FloatVectorOperations::clear (c, juce::jmax (length, barLength));
        barLength = length;
    }

    // C++ keeps the sign of the dividend in %, so a position before zero, as in a pre-roll, needs
    // the second step: -100 in a bar of 96000 becomes 95900.
    const int pos = (int) ((position % length + length) % length);
    // The ring view of the part in use and the queued run: the helper wraps at the view's end.
    juce::AudioBuffer<float> ring (channels, 2, length);
    // Read pointers: taking write pointers would mark the queue as holding audio, a flag the audio
    // thread writes as it fills the queue.
    float* run[2] = { const_cast<float*> (barQueue.getReadPointer (0, start)),
                      const_cast<float*> (barQueue.getReadPointer (1, start)) };
    const juce::AudioBuffer<float> source (run, 2, count);
    BufferRamps::writeCircularWithRamp (ring, pos, source, 1.0f, 1.0f);
    // The slot after the last sample written, stored with release once the audio is in place.
    barWriteHead.store ((int) ((pos + (long long) count) % length), std::memory_order_release);
}

void FFTProcessor::pushInputAndOutput (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output)
{
    if (!isFeedingDisplays())
        return;
    // One attempt covers both pushes, so a block reaches the input and output queues together or
    // neither of them, which keeps the two comparable in getSpectrumDifference.
    const juce::ScopedTryLock lock (analyserLock);
    if (!lock.isLocked())
        return;
    if (input.getNumChannels() > 0)
        inputWindow.queue->push (input.getReadPointer (0), input.getNumSamples());
    if (output.getNumChannels() > 0)
        outputWindow.queue->push (output.getReadPointer (0), output.getNumSamples());
    lastActivityTime.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
}

int FFTProcessor::getNumReady() const noexcept
{
    return inputWindow.queue != nullptr ? inputWindow.queue->getNumReady() : 0;
}

// ---- Transforms ---------------------------------------------------------------------------------

void FFTProcessor::performForwardFFT (const float* source, Spectrum& destination, bool applyWindow) noexcept
{
    const int n = getFFTSize();
    float* data = workStorage.data();
    // The transform is in place and the source fills just the first N floats; clearing removes
    // what the previous transform left in the rest.
    std::fill (workStorage.begin(), workStorage.end(), 0.0f);
    std::memcpy (data, source, sizeof (float) * (size_t) n);
    if (applyWindow)
        juce::FloatVectorOperations::multiply (data, window.data(), n);
    // The flag tells JUCE to leave out the negative frequencies, so only the lower half of the
    // result is meaningful.
    fftEngine->performRealOnlyForwardTransform (data, true);
    std::memcpy (reinterpret_cast<float*> (destination.data()), data,
                 sizeof (float) * 2 * (size_t) juce::jmin (n, (int) destination.size()));
}

void FFTProcessor::performInverseFFT (float* destination, const Spectrum& source) noexcept
{
    const int n = getFFTSize();
    // A source shorter than N leaves the remaining bins at the zeros written below.
    const int m = juce::jmin (n, (int) source.size());
    float* data = workStorage.data();
    std::fill (workStorage.begin(), workStorage.end(), 0.0f);
    std::memcpy (data, source.data(), sizeof (float) * 2 * (size_t) m);
    fftEngine->performRealOnlyInverseTransform (data);
    std::memcpy (destination, data, sizeof (float) * (size_t) n);
}

// ---- Read-outs ----------------------------------------------------------------------------------

void FFTProcessor::mapBinsToPoints (const Spectrum& bins, float* out, int numPoints, float sampleRate, float* phaseOut,
                                    bool useLog)
{
    // The lower half of the bins spans 0 to Nyquist, with bin j at j / k of it. For 2048 bins at
    // 48000 Hz, k is 1024 and the bins lie about 23.4 Hz apart.
    const int k = (int) bins.size() / 2;
    const float nyquist = sampleRate / 2.0f;
    const juce::ScopedNoDenormals noDenormals;

    for (int i = 0; i < numPoints; ++i)
    {
        const float p = (float) numPoints;
        const float centre = pointFrequency ((float) i / p);
        // A band reaches from the previous point's frequency to the next one's, so neighbouring
        // bands overlap. The 0 at either end is a placeholder: the first and last points mirror
        // the gap on their inner side.
        float lower = i > 0 ? pointFrequency ((float) (i - 1) / p) : 0.0f;
        float upper = i < numPoints - 1 ? pointFrequency ((float) (i + 1) / p) : 0.0f;
        if (i == 0)
            lower = centre - (upper - centre);
        if (i == numPoints - 1)
            upper = centre + (centre - lower);

        // Without a rate no bin has a frequency: the bin indices would be infinite.
        if (!(nyquist > 0.0f) || k <= 0)
        {
            out[i] = -1.0f;
            continue;
        }

        const int j0 = (int) std::ceil (lower / nyquist * (float) k);
        const int j1 = (int) std::floor (upper / nyquist * (float) k);
        // Narrow low bands can fall between two bins: at 23.4 Hz spacing a band of 24..40 Hz gives
        // j0 = 2 and j1 = 1. On this path, as on the one without a rate, phaseOut is left
        // unwritten for the point.
        if (j1 < j0)
        {
            out[i] = -1.0f;
            continue;
        }

        double sum = 0.0, weight = 0.0, re = 0.0, im = 0.0;
        for (int j = juce::jmax (0, j0); j <= juce::jmin (j1, k - 1); ++j)
        {
            const float b = (float) j / (float) k * nyquist;
            float q;
            if (b <= centre)
            {
                // A side of zero width would divide by zero in the weight below.
                if (centre - lower <= 0.0f)
                    continue;
                // The weight falls in a straight line from 1 at the centre to 0 at the edge: with
                // the centre at 1000 Hz and the lower edge at 900 Hz, a bin at 950 Hz counts half.
                q = 1.0f - (centre - b) / (centre - lower);
            }
            else
            {
                if (upper - centre <= 0.0f)
                    continue;
                q = 1.0f - (b - centre) / (upper - centre);
            }
            if (q <= 0.0f)
                continue;
            const auto& bin = bins[(size_t) j];
            sum += q * std::abs (bin);
            weight += q;
            re += q * bin.real();
            im += q * bin.imag();
        }

        // With next to no weight the division would blow up, so the tiny sum stands as it is. The
        // phase comes from the weighted complex sum, so bins of opposite phase cancel there,
        // though not in the magnitude.
        float value = (float) (weight > 0.0001 ? sum / weight : sum);
        if (phaseOut != nullptr)
            phaseOut[i] = (float) std::atan2 (im, re);
        // The floor keeps log10 finite: silence reads as -10.
        if (useLog)
            value = std::log10 (juce::jmax (value, 1.0e-10f));
        out[i] = value;
    }
}

void FFTProcessor::prepareReadOut (int numPoints)
{
    const int n = getFFTSize();
    // Growing keeps the old samples and zeroes the new room, because getSpectrumDifference
    // transforms this buffer again even when too few new samples have arrived.
    if (readBuffer.getNumChannels() < 2 || readBuffer.getNumSamples() < n)
        readBuffer.setSize (2, n, true, true);
    if ((int) displayPoints.size() < numPoints)
        displayPoints.resize ((size_t) numPoints, 0.0f);
}

void FFTProcessor::transformForReadOut (int channel)
{
    const int n = getFFTSize();
    // Storage separate from workStorage, so a read-out does not overwrite the data of an owner's
    // own transform.
    float* data = readStorage.data();
    std::fill (readStorage.begin(), readStorage.end(), 0.0f);
    juce::FloatVectorOperations::multiply (data, readBuffer.getReadPointer (channel), window.data(), n);
    fftEngine->performRealOnlyForwardTransform (data, true);
    std::memcpy (reinterpret_cast<float*> (readSpectrum.data()), data, sizeof (float) * 2 * (size_t) n);
}

const float* FFTProcessor::getSpectrum (int numPoints, bool useLog)
{
    const juce::ScopedLock lock (analyserLock);
    prepareReadOut (numPoints);
    const int n = getFFTSize();
    // For N = 8192 more than 1024 samples must wait, so blocks of 512 trigger a transform at the
    // third one. readLatest empties the queue, which starts the count afresh.
    if (getNumReady() > n / 8)
    {
        inputWindow.readLatest (readBuffer.getWritePointer (0), n);
        transformForReadOut (0);
        // Before a device or host has published a rate, the prepared rate places the bins.
        const double shared = sharedData->getSampleRate();
        mapBinsToPoints (readSpectrum, displayPoints.data(), numPoints,
                         (float) (shared > 0.0 ? shared : getSampleRate()), nullptr, useLog);
    }
    // The pointer refers to storage this object owns, and the lock is released on return: a later
    // read-out overwrites the values, and a size change or a larger numPoints may move them.
    return displayPoints.data();
}

const float* FFTProcessor::getSpectrumDifference (int numPoints)
{
    const juce::ScopedLock lock (analyserLock);
    prepareReadOut (numPoints);
    const int n = getFFTSize();
    // The input queue alone decides for both windows, so they are refreshed in the same call and
    // cover matching stretches of audio. Otherwise the previous samples are transformed again,
    // which still fits a changed numPoints.
    if (getNumReady() > n / 8)
    {
        inputWindow.readLatest (readBuffer.getWritePointer (0), n);
        outputWindow.readLatest (readBuffer.getWritePointer (1), n);
    }

    const double shared = sharedData->getSampleRate();
    const float rate = (float) (shared > 0.0 ? shared : getSampleRate());
    differenceScratch.resize (displayPoints.size());
    // Both channels share readSpectrum, so the input must be mapped into its own scratch before
    // the output's transform replaces it.
    transformForReadOut (0);
    mapBinsToPoints (readSpectrum, differenceScratch.data(), numPoints, rate, nullptr, true);
    transformForReadOut (1);
    mapBinsToPoints (readSpectrum, displayPoints.data(), numPoints, rate, nullptr, true);
    for (int i = 0; i < numPoints; ++i)
    {
        const float in = differenceScratch[(size_t) i], out = displayPoints[(size_t) i];
        // Subtracting logarithms gives a ratio: magnitudes of 0.02 in and 0.04 out are about -1.7
        // and -1.4, a difference of 0.3, or roughly 6 dB.
        displayPoints[(size_t) i] = (in == -1.0f || out == -1.0f) ? 0.0f : out - in;
    }
    return displayPoints.data();
}
