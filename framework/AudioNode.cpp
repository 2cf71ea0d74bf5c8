/*
 * Applies volume, pan and mute to a stereo buffer and measures what comes out. For each block,
 * process() brings meter windows and ramp lengths in line with the shared block size and sample
 * rate, sets new gain targets from the parameters, moves both ramps on by the block, and then
 * feeds the result to the meters and display queues. The meters keep running sums and a queue of
 * peak candidates, so a sample's cost does not grow with the window, and publish their levels
 * through atomics for other threads to read.
 */
#include "framework/AudioNode.h"

#include "widgets/StyleSheet.h"

#include <algorithm>
#include <cmath>

namespace
{
// A tenth of a second at the highest metered rate, the same span prepare() asks for, so the room
// reserved in the constructor covers every window it sets.
constexpr int maxMeterWindow = (int) (AudioNode::maxMeteredSampleRate / 10.0);
constexpr float silenceDb = -100.0f;

// Twenty decibels are a factor of ten: -20 gives 0.1 and 6 about 2. At -100 and below the result
// is exactly 0, so a channel panned right out is truly silent.
float decibelsToGain (float dB)
{
    return dB > silenceDb ? std::pow (10.0f, dB * 0.05f) : 0.0f;
}
} // namespace

// ---- LevelMeter --------------------------------------------------------------------------------

void AudioNode::LevelMeter::reserve (int maxWindow)
{
    // Twice the window, because push() needs the slot that leaves the window to be a different one
    // from the slot it writes. The room only grows.
    const auto size = (size_t) std::max (0, 2 * maxWindow);
    if (ring.size() >= size)
        return;
    ring.resize (size, 0.0f);
    squares.resize (size, 0.0);
    peakDeque.resize (size, 0);
}

void AudioNode::LevelMeter::setWindowSize (int N)
{
    // An unchanged size keeps the history, so repeated calls don't make the levels drop. A new
    // size starts again from silence.
    if (N == window || N <= 0)
        return;

    window = N;
    writePosition = 0;
    sumOfSquares = 0.0;
    mean = 0.0f;
    peakIndex = 0;
    head = tail = 0;

    if ((int) ring.size() < 2 * N)
        reserve (N); // only when the owner did not reserve room (allocates)
    // The ring in use never shrinks: going from a window of 4800 to 4410 keeps a length of 9600.
    // It only has to be at least twice the window.
    length = std::max (length, 2 * N);

    std::fill (ring.begin(), ring.begin() + length, 0.0f);
    std::fill (squares.begin(), squares.begin() + length, 0.0);
    publish();
}

void AudioNode::LevelMeter::push (float x) noexcept
{
    // Wrapping by comparison rather than %: this runs for every sample of every strip.
    const int L = length;
    const int N = window;
    // The sample written N pushes ago. With a length of 8, a window of 4 and a write position of
    // 1, it is -3 + 8 = 5; slots 6, 7, 0 and 1 then form the new window.
    const int leaving = writePosition - N < 0 ? writePosition - N + L : writePosition - N;
    const float inverseN = 1.0f / (float) N;

    mean += x * inverseN - ring[(size_t) leaving] * inverseN;

    const double square = (double) x * (double) x;
    ring[(size_t) writePosition] = x;
    // Rounding in the running sum could leave it slightly below zero after loud samples have left;
    // the clamp keeps the square root in publish() valid.
    sumOfSquares = std::max (0.0, sumOfSquares - squares[(size_t) leaving] + square);
    squares[(size_t) writePosition] = square;

    // The deque holds ring indices of non-increasing magnitude; its head is the window's peak.
    const int Q = L;
    // Indices enter in order of time, so at most one entry, the oldest, can leave the window per
    // push. This must come before the head is read as the peak.
    if (head != tail && peakDeque[(size_t) head] == leaving)
        head = head + 1 == Q ? 0 : head + 1;

    const float magnitude = std::abs (x);
    // Earlier samples that are no louder than the new one can never be the peak again, since they
    // leave the window first. After magnitudes 0.5, 0.2 and 0.3 the deque holds 0.5 and 0.3. Each
    // index is added once and removed at most once, which keeps the average cost per sample
    // constant.
    while (head != tail)
    {
        const int last = tail == 0 ? Q - 1 : tail - 1;
        if (magnitude < std::abs (ring[(size_t) peakDeque[(size_t) last]]))
            break;
        tail = last;
    }

    peakDeque[(size_t) tail] = writePosition;
    tail = tail + 1 == Q ? 0 : tail + 1;
    peakIndex = peakDeque[(size_t) head];

    writePosition = writePosition + 1 == L ? 0 : writePosition + 1;
}

void AudioNode::LevelMeter::publish() noexcept
{
    // Divides by the whole window even while it still holds the zeros of a reset, so the level
    // climbs from silence over the first window.
    const float root = (float) std::sqrt (std::max (0.0, sumOfSquares) * (1.0 / (double) window));
    rms.store (root, std::memory_order_relaxed);
    const bool isInside = peakIndex >= 0 && peakIndex < length;
    peak.store (isInside ? std::abs (ring[(size_t) peakIndex]) : 0.0f, std::memory_order_relaxed);
}

void AudioNode::LevelMeter::pushSample (float x) noexcept
{
    if (length == 0 || window < 1)
        return;
    push (x);
    publish();
}

void AudioNode::LevelMeter::pushSamples (const float* samples, int count) noexcept
{
    if (length == 0 || window < 1 || samples == nullptr || count <= 0)
        return;
    for (int i = 0; i < count; ++i)
        push (samples[i]);
    // Publishing once per block spares a square root and two atomic stores per sample; readers see
    // the level as of the block's last sample.
    publish();
}

// ---- AudioNode ---------------------------------------------------------------------------------

AudioNode::AudioNode (const juce::String& nodeName)
    : name (nodeName)
    , sharedData (MySharedData::getInstance())
{
    // Reserved here, off the audio path, so that a later change of sample rate only clears and
    // reuses the buffers.
    for (auto& meter : meters)
        meter.reserve (maxMeterWindow);
    for (auto& queue : displayQueues)
        queue = new LockFreeQueue (displayQueueSize);

    volume = std::make_unique<MidiParam> ("Volume", juce::NormalisableRange<float> (-80.0f, 6.0f));
    volume->setSkewForCentre (-12.0f);
    volume->setUnits ("dB");
    volume->setPlainValue (0.0f);
    volume->setDefaultValue (0.0f, false);

    pan = std::make_unique<MidiParam> ("Pan", juce::NormalisableRange<float> (-100.0f, 100.0f));
    pan->setUnits ("%");
    pan->setPlainValue (0.0f);
    // A normalised 0.5 on the range -100 to 100 is the centre, the same position as the plain 0
    // set above.
    pan->setDefaultValue (0.5f, true);

    mute = std::make_unique<MidiParam> ("Mute", juce::NormalisableRange<float> (0.0f, 1.0f));
    mute->setTriggerMode (0);
    mute->setDefaultValue (0.0f, true);

    solo = std::make_unique<MidiParam> ("Solo", juce::NormalisableRange<float> (0.0f, 1.0f));
    solo->setTriggerMode (0);
    solo->setDefaultValue (0.0f, true);
    solo->setName ("S");

    sharedData->installStyleSheet();
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    mute->getValueObject()->setColour (lookAndFeel.findColour (StyleSheet::muteColourId), true);
    solo->getValueObject()->setColour (lookAndFeel.findColour (StyleSheet::soloColourId), true);
}

AudioNode::~AudioNode() = default;

void AudioNode::prepare()
{
    const int blockSize = sharedData->getBlockSize();
    const int rate = (int) sharedData->getSampleRate();
    // Rates above the reserved room keep the largest window, so the audio thread never allocates.
    const int meterWindow = std::min (rate / 10, maxMeterWindow);

    // Both meters are given the same window, so the first one stands for both. A change of block
    // size alone passes this check but leaves the meters' history, as their window stays the same.
    if (blockSize == lastBlockSize && meterWindow == meters[0].getWindowSize())
        return;

    lastBlockSize = blockSize;
    for (auto& meter : meters)
        meter.setWindowSize (meterWindow);

    // A running ramp carries on from where it is, over the new length.
    const int rampLength = (int) std::floor (rampTimeMs / 1000.0 * rate);
    gainLeft.setLengthAndRestart (rampLength);
    gainRight.setLengthAndRestart (rampLength);
}

void AudioNode::updateGainTargets()
{
    prepare();

    // Solo takes no part: no Solo control has an audible effect.
    if (mute->getCurrentValue() != 0.0f)
    {
        // Only the targets go to zero; the ramps carry the sound down, so muting doesn't cut it
        // off in mid-wave.
        gainLeft.setTargetValue (0.0f);
        gainRight.setTargetValue (0.0f);
        return;
    }

    // The limits keep both divisions away from zero. At the centre, p = 0.5, each side gets 6 - 3
    // / 0.5 = 0 dB. At p = 0.75 the left gets 6 - 12 = -6 dB and the right 6 - 4 = 2 dB. Fully
    // right, p = 0.99, the left falls to -294 dB, which decibelsToGain turns into 0, and the right
    // rises to about 3 dB.
    const float p = juce::jlimit (0.01f, 0.99f, pan->getNormalisedValue());
    const float leftDb = 6.0f - 3.0f / (1.0f - p);
    const float rightDb = 6.0f - 3.0f / p;
    const float volumeGain = decibelsToGain (volume->getCurrentValue());
    const float extra = extraGain.load (std::memory_order_relaxed);

    gainLeft.setTargetValue (volumeGain * decibelsToGain (leftDb) * extra);
    gainRight.setTargetValue (volumeGain * decibelsToGain (rightDb) * extra);
}

void AudioNode::process (juce::AudioBuffer<float>& buffer)
{
    prepare();
    updateGainTargets();

    if (sharedData->getSampleRate() == 0.0)
        return;

    const int n = buffer.getNumSamples();
    if (n <= 0)
        return;

    // The start has to be read before skip(), which moves the ramp on. This happens even for a
    // cleared buffer, so the ramps keep time through silence.
    const float startLeft = gainLeft.getCurrentValue();
    const float endLeft = gainLeft.skip (n);
    const float startRight = gainRight.getCurrentValue();
    const float endRight = gainRight.skip (n);

    const float starts[] = { startLeft, startRight };
    const float ends[] = { endLeft, endRight };

    for (int channel = 0; channel < 2 && channel < buffer.getNumChannels(); ++channel)
    {
        // Gain makes no difference to silence, and asking for a write pointer would drop the
        // buffer's cleared flag. The meters and queues below still get the zeros, so the displayed
        // levels fall.
        if (!buffer.hasBeenCleared())
        {
            float* samples = buffer.getWritePointer (channel);
            const float start = starts[channel];
            // The last sample stops one step short of the end gain, where the next block starts.
            // From 0 to 1 over 4 samples the gains are 0, 0.25, 0.5 and 0.75.
            const float step = (ends[channel] - start) / (float) n;
            for (int k = 0; k < n; ++k)
                samples[k] *= start + (float) k * step;
        }
        meters[(size_t) channel].pushSamples (buffer.getReadPointer (channel), n);
        displayQueues[(size_t) channel]->push (buffer.getReadPointer (channel), n);
    }
}

void AudioNode::processMidi (const juce::MidiBuffer& midi, juce::MidiBuffer&)
{
    // The parameters' real values are the base of fine controllers.
    for (auto* p : { volume.get(), pan.get(), mute.get(), solo.get() })
        p->processMidi (midi, {}, p->getValue());
}

float AudioNode::getLevel (int channel) const noexcept
{
    // The mean of the two linear levels, not of their decibels: 0.4 and 0.2 give 0.3. Channels
    // other than -1, 0 and 1 read as silence.
    if (channel == -1)
        return 0.5f * (meters[0].getRms() + meters[1].getRms());
    if (channel == 0 || channel == 1)
        return meters[(size_t) channel].getRms();
    return 0.0f;
}

float AudioNode::getPeakLevel (int channel) const noexcept
{
    // Also a mean rather than the louder side: peaks of 0.8 and 0.2 give 0.5.
    if (channel == -1)
        return 0.5f * (meters[0].getPeak() + meters[1].getPeak());
    if (channel == 0 || channel == 1)
        return meters[(size_t) channel].getPeak();
    return 0.0f;
}

void AudioNode::saveState (juce::ValueTree tree)
{
    // A ValueTree copy refers to the same data, so the values land in the caller's tree. The extra
    // gain is not among them.
    for (auto* p : { volume.get(), pan.get(), mute.get(), solo.get() })
        p->saveValueState (tree);
}

void AudioNode::loadState (juce::ValueTree tree)
{
    // Sets the parameters only; the gains follow when updateGainTargets() next runs, through the
    // ramps.
    for (auto* p : { volume.get(), pan.get(), mute.get(), solo.get() })
        p->loadValueState (tree);
}

void AudioNode::loadMidiMappings (juce::ValueTree tree)
{
    // Kept apart from loadState(), so a caller can load the mappings without touching the values,
    // or the other way round.
    for (auto* p : { volume.get(), pan.get(), mute.get(), solo.get() })
        p->loadMidiMap (tree);
}
