/*
 * Turns the mono sum of the input into two decorrelated outputs by overlap-add. processInternal
 * queues one mixed sample at a time and hands out one finished sample from the ring. Whenever the
 * queue is full, runHop transforms it, turns the phases for the right side and adds the result
 * into the ring ahead of the read position. prepareInternal sizes and empties queue and ring, and
 * until it has run a block passes unchanged. Separately, two parameter hooks run keepBandOpen,
 * which moves one band edge when the other comes too close.
 */
#include "effects/StereoizerProcessor.h"

#include "base/SharedFolders.h"
#include "hosting/InternalEffectFactory.h"

#include <cmath>

namespace
{
const bool isRegistered = InternalEffectFactory::registerBuilder (
    stereoizerEffectType, [] { return std::unique_ptr<InternalPlugin> (new StereoizerProcessor()); });

constexpr float minimumBandWidth = 0.1f;
constexpr int minimumFftOrder = 9;
// Hann windows at analysis and synthesis overlapping four-fold sum (squared) to 1.5.
constexpr float overlapGain = 1.0f / 1.5f;
} // namespace

StereoizerProcessor::StereoizerProcessor()
    : StereoizerProcessor (juce::Random().nextInt64())
{
}

StereoizerProcessor::StereoizerProcessor (juce::int64 phaseSeed)
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    typeId = stereoizerEffectType;

    juce::Random random (phaseSeed);
    for (auto& phase : randomPhases)
        phase = random.nextFloat() * juce::MathConstants<float>::twoPi - juce::MathConstants<float>::pi;

    mixMirror = addParam (new MidiParam ("Mix", *mixParam));
    mixMirror->setDefaultValue (1.0f, true);

    widthParam = addParam (new MidiParam ("Width", juce::NormalisableRange<float> (0.0f, 1.0f)));
    widthParam->setDefaultValue (0.5f, true);
    widthParam->setPlainValue (0.5f);

    minFreqParam = addParam (new MidiParam ("Min Freq", melSpectrumRange()));
    minFreqParam->setUnits ("Hz");
    // The defaults, 200 and 8000 Hz, are narrower than the 20 to 20000 Hz a new instance starts
    // with.
    minFreqParam->setDefaultValue (200.0f, false);
    // At the bottom of its range: the normalised setter would see no change from the initial 0.
    minFreqParam->getValueObject()->setValue (20.0f, false);

    maxFreqParam = addParam (new MidiParam ("Max Freq", melSpectrumRange()));
    maxFreqParam->setUnits ("Hz");
    maxFreqParam->setDefaultValue (8000.0f, false);
    maxFreqParam->setPlainValue (20000.0f);

    // Set only after both edges exist, since keepBandOpen reads both whichever one moved.
    minFreqParam->onValueChange = [this] { keepBandOpen (*minFreqParam); };
    maxFreqParam->onValueChange = [this] { keepBandOpen (*maxFreqParam); };

    registerParametersAndUser();
}

StereoizerProcessor::~StereoizerProcessor()
{
    // The hooks call into this object, so they are removed before its members go. The loader
    // thread ends first, because a state being loaded could still move an edge.
    waitForLoadSaveThread();
    minFreqParam->onValueChange = nullptr;
    maxFreqParam->onValueChange = nullptr;
}

void StereoizerProcessor::prepareInternal (double, int blockSize)
{
    // A block of 600 gives log2 = 9.23, so order 10 and N = 1024; a block of 64 stays at the
    // minimum, 512.
    const int order =
        juce::jmax (minimumFftOrder, juce::roundToInt (std::ceil (std::log2 (juce::jmax (1, blockSize)))));
    const int n = 1 << order;
    if (n != fftSize)
    {
        fft = std::make_unique<juce::dsp::FFT> (order);
        fftSize = n;
        // The periodic Hann window: its squares overlap-add to a constant at hop N / 4.
        window.resize ((size_t) n);
        for (int i = 0; i < n; ++i)
            window[(size_t) i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) n);
        frameQueue.resize ((size_t) n);
        spectrum.resize ((size_t) n);
        stereoSpectrum.resize ((size_t) n);
        frame.resize ((size_t) n);
        ring.setSize (2, 4 * n);
    }
    std::fill (frameQueue.begin(), frameQueue.end(), 0.0f);
    ring.clear();
    // Three quarters of the queue count as silence already received, so the first frame runs after
    // N / 4 samples. With N = 512, sample 0 sits at index 384 of the frame added from slot 128,
    // which puts it in slot 512, the full latency.
    queueFill = n - n / 4;
    ringPosition = 0;
    setLatencySamples (n);
}

void StereoizerProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (enabledParam->getCurrentValue() == 0.0f || n <= 0 || channels == 0 || fftSize == 0)
        return;

    const int ringLength = ring.getNumSamples();
    float* left = buffer.getWritePointer (0);
    float* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;
    float* ringLeft = ring.getWritePointer (0);
    float* ringRight = ring.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        frameQueue[(size_t) queueFill++] = right != nullptr ? 0.5f * (left[i] + right[i]) : left[i];

        // Input sample x is resynthesised into ring slot x + N, which is read N samples later.
        left[i] = ringLeft[ringPosition];
        if (right != nullptr)
            right[i] = ringRight[ringPosition];
        // Emptied once read, because runHop adds to whatever a slot holds when the ring comes
        // round again.
        ringLeft[ringPosition] = 0.0f;
        ringRight[ringPosition] = 0.0f;
        if (++ringPosition == ringLength)
            ringPosition = 0;

        if (queueFill == fftSize)
        {
            // Runs after the read position has moved on, so the frame starts at the next slot to
            // be read.
            runHop (ringPosition);
            const int hop = getHopSize();
            std::copy (frameQueue.begin() + hop, frameQueue.end(), frameQueue.begin());
            queueFill = fftSize - hop;
        }
    }

    for (int i = decimationPhase; i < n; i += displayDecimation)
    {
        leftQueue->push (left + i, 1);
        rightQueue->push (right != nullptr ? right + i : left + i, 1);
    }
    decimationPhase = (decimationPhase + n) % displayDecimation;
}

void StereoizerProcessor::runHop (int position) noexcept
{
    const int n = fftSize;
    for (int i = 0; i < n; ++i)
        frame[(size_t) i] = { frameQueue[(size_t) i] * window[(size_t) i], 0.0f };
    fft->perform (frame.data(), spectrum.data(), false);

    const float width = juce::jlimit (0.0f, 1.0f, widthParam->getCurrentValue());
    const float lowHz = minFreqParam->getCurrentValue();
    const float highHz = maxFreqParam->getCurrentValue();
    const double rate = sharedData->getSampleRate();
    const float binHz = (float) (rate > 0.0 ? rate : sampleRate) / (float) n;

    // Left and right are both real, so one inverse transform of left + i x right gives them as the
    // real and imaginary parts.
    const std::complex<float> j (0.0f, 1.0f);
    // DC and Nyquist keep their phase on both sides; dropping the Nyquist bin would cost exact
    // reconstruction.
    stereoSpectrum[0] = spectrum[0] + j * spectrum[0];
    stereoSpectrum[(size_t) n / 2] = spectrum[(size_t) n / 2] + j * spectrum[(size_t) n / 2];
    for (int i = 1; i < n / 2; ++i)
    {
        const auto l = spectrum[(size_t) i];
        auto r = l;
        const float hz = (float) i * binHz;
        if (hz >= lowHz && hz <= highHz)
        {
            // The table covers every bin up to N = 8192; in longer transforms the bins from 4096
            // up get the drift alone.
            const float offset = i < randomTableSize ? randomPhases[(size_t) i] : 0.0f;
            // Width 0 gives no shift, so both sides match; at 0.5 an offset of 2 turns the bin by
            // 1 radian, give or take a drift of up to 0.075.
            const float shift = offset * width + std::sin (0.02f * (float) i + driftTime) * 0.15f * width;
            r *= std::polar (1.0f, shift);
        }
        stereoSpectrum[(size_t) i] = l + j * r;
        // Left and right are conjugated separately: conjugating l + j * r as a whole would cancel
        // these bins from the right output.
        stereoSpectrum[(size_t) (n - i)] = std::conj (l) + j * std::conj (r);
    }
    // Counted per hop, not per second: at 48 kHz and N = 1024 the drift repeats after about 17 s.
    driftTime += 0.002f;

    fft->perform (stereoSpectrum.data(), frame.data(), true);

    const int ringLength = ring.getNumSamples();
    float* ringLeft = ring.getWritePointer (0);
    float* ringRight = ring.getWritePointer (1);
    for (int k = 0, p = position; k < n; ++k)
    {
        const float g = window[(size_t) k] * overlapGain;
        ringLeft[p] += frame[(size_t) k].real() * g;
        ringRight[p] += frame[(size_t) k].imag() * g;
        if (++p == ringLength)
            p = 0;
    }
}

void StereoizerProcessor::keepBandOpen (MidiParam& moved)
{
    // At the ends of the range the gap cannot be kept both ways: the edge moved in turn must not
    // move the first one back.
    if (isCouplingEdges.exchange (true))
        return;
    const float x = moved.getValue();
    // With "Max Freq" at 0.6, moving "Min Freq" to 0.55 pushes it to 0.65. The change is notified,
    // so the other edge's hook runs too and returns at the flag.
    if (&moved == minFreqParam && x > maxFreqParam->getNormalisedValue() - minimumBandWidth)
        maxFreqParam->setNormalisedValue (juce::jlimit (0.0f, 1.0f, x + minimumBandWidth), true, 0.0);
    else if (&moved == maxFreqParam && x < minFreqParam->getNormalisedValue() + minimumBandWidth)
        minFreqParam->setNormalisedValue (juce::jlimit (0.0f, 1.0f, x - minimumBandWidth), true, 0.0);
    // Every path past the exchange has to reach this: left set, the flag would switch the coupling
    // off for good.
    isCouplingEdges.store (false);
}
