/*
 * Shifts pitch by taking short overlapping spectra, moving their bins and adding the resynthesised
 * frames back together. Input of any length collects in a ring buffer; processFrames takes one hop
 * at a time from it, passes a frame per channel through shiftFrame, and queues the finished
 * samples in a second ring buffer from which the block is refilled. The phases and overlap sums in
 * the channel states carry over from hop to hop, so frames must be handled in order. Preparation
 * has to come first, as it sizes those states and resets both ring buffers.
 */
#include "effects/Vocoder.h"

#include "dsp/BlockPieces.h"
#include "effects/EffectParameters.h"
#include "hosting/InternalEffectFactory.h"

#include <algorithm>
#include <cmath>

namespace
{
const bool isRegistered = InternalEffectFactory::registerBuilder (
    vocoderEffectType, [] { return std::unique_ptr<InternalPlugin> (new Vocoder()); });

constexpr float twoPi = 6.2831855f;
constexpr double twoPiDouble = 6.2831854820251465;
constexpr float silentBin = 0.00001f;
// Full Hann analysis times full Hann synthesis at a hop of N / 4 sums to 1.5.
constexpr float synthesisScale = 0.6666667f;

// Brings an angle into -pi..pi by taking off the nearest whole number of turns: 3.5 lies closer to
// one turn than to none and becomes about -2.78.
double wrapPhase (double d) noexcept
{
    return d - std::floor (d / twoPiDouble + 0.5) * twoPiDouble;
}
} // namespace

// Assigning also zeroes what was there, so a new preparation starts with no old phases or overlap.
void Vocoder::ChannelState::resize (int n)
{
    for (auto* v : { &frame, &windowed, &outputFrame, &anaMagn, &lastPhase, &anaFreq, &synMagn, &synFreq, &sumPhase,
                     &accumulator })
        v->assign ((size_t) n, 0.0f);
    spectrum.assign ((size_t) n, {});
    synthesisSpectrum.assign ((size_t) n, {});
}

Vocoder::Vocoder()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    typeId = vocoderEffectType;

    const auto mixName = mixParam->getName();
    addParam (new MidiParam (mixName.isEmpty() ? juce::String ("invalid") : mixName, *mixParam));
    using S = EffectParameters::Spec;
    pitchParam = EffectParameters::add (
        *this, S{ "Pitch Shift", nullptr, -24.0f, 24.0f, 0.0f, "semis", EffectParameters::unset, 0.5f, true, 0.0f });
    pitch2Param = EffectParameters::add (
        *this, S{ "Pitch Shift 2", nullptr, -24.0f, 24.0f, 0.0f, "semis", EffectParameters::unset, 0.5f, true, 0.0f });
    registerParametersAndUser();
}

Vocoder::~Vocoder() = default;

void Vocoder::setPlayHead (juce::AudioPlayHead* playHead)
{
    InternalPlugin::setPlayHead (playHead);
    analyser.setPlayHead (playHead);
}

void Vocoder::parameterMoved (int, float)
{
    // The panel listens; the audio thread (automation) never posts messages.
    if (sharedData->getSampleRate() != 0.0 && juce::MessageManager::existsAndIsCurrentThread())
        sendChangeMessage();
}

void Vocoder::prepareInternal (double rate, int blockSize)
{
    if (blockSize <= 0)
        return;

    analyser.prepareToPlay (rate, blockSize);
    analyser.setFFTSize (juce::jmax (minFFTSize, blockSize));
    // The size is read back because the analyser settles on a power of two: a block of 480 gives
    // frames of 512 and a hop of 128.
    fftSize = analyser.getFFTSize();
    hop = fftSize / 4;

    inputFifo.clear();
    outputFifo.clear();
    inputWrite = inputRead = inputCount = 0;
    outputWrite = outputRead = outputCount = 0;
    for (auto& s : states)
        s.resize (fftSize);
}

void Vocoder::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Before the first preparation the hop is 0, and the hop loop would take nothing from the
    // input and never end.
    if (hop <= 0)
        return;
    // Pieces no longer than a frame keep both FIFOs far from full whatever the block length.
    BlockPieces::forEach (buffer, buffer.getNumChannels(), fftSize,
                          [this] (juce::AudioBuffer<float>& piece) { processFrames (piece); });
}

void Vocoder::processFrames (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());
    const int N = fftSize, H = hop;
    const auto& window = analyser.getWindow();
    // Read once per piece, so all frames in it share one ratio; 12 semitones give 2.
    const float ratio = (float) std::pow (2.0, (double) pitchParam->getCurrentValue() / 12.0);

    for (int c = 0; c < channels; ++c)
    {
        const float* in = buffer.getReadPointer (c);
        float* fifo = inputFifo.getWritePointer (c);
        for (int i = 0, p = inputWrite; i < n; ++i, p = (p + 1) % fifoLength)
            fifo[p] = buffer.hasBeenCleared() ? 0.0f : in[i];
    }
    inputWrite = (inputWrite + n) % fifoLength;
    inputCount += n;

    // Fewer than H samples are left over from the last piece and at most N = 4H are new, so this
    // runs at most four times. A piece shorter than a hop may not run it at all; its samples wait
    // in the ring buffer.
    while (inputCount >= H)
    {
        for (int c = 0; c < channels; ++c)
        {
            auto& s = states[(size_t) c];
            // The frame slides left by one hop and the new samples fill its end, so consecutive
            // frames share three quarters of their samples.
            std::move (s.frame.begin() + H, s.frame.end(), s.frame.begin());
            const float* fifo = inputFifo.getReadPointer (c);
            for (int k = 0, p = inputRead; k < H; ++k, p = (p + 1) % fifoLength)
                s.frame[(size_t) (N - H + k)] = fifo[p];

            juce::FloatVectorOperations::multiply (s.windowed.data(), s.frame.data(), window.data(), N);
            analyser.performForwardFFT (s.windowed.data(), s.spectrum, false);
            shiftFrame (s, ratio);
            analyser.performInverseFFT (s.outputFrame.data(), s.synthesisSpectrum);
            for (int k = 0; k < N; ++k)
                s.accumulator[(size_t) k] += s.outputFrame[(size_t) k] * window[(size_t) k] * synthesisScale;

            float* out = outputFifo.getWritePointer (c);
            // The first H sums are final: frames still to come start after them.
            for (int k = 0, p = outputWrite; k < H; ++k, p = (p + 1) % fifoLength)
                out[p] = s.accumulator[(size_t) k];
            std::move (s.accumulator.begin() + H, s.accumulator.end(), s.accumulator.begin());
            // The freed end must be zero, because the next frame is added to it.
            std::fill (s.accumulator.end() - H, s.accumulator.end(), 0.0f);
        }
        // Moved on after the channel loop, since both channels read and write at the same
        // positions.
        inputRead = (inputRead + H) % fifoLength;
        inputCount -= H;
        outputWrite = (outputWrite + H) % fifoLength;
        outputCount += H;
    }

    // Clearing first leaves silence wherever too little output is ready yet, and in channels past
    // the second.
    buffer.clear();
    const int f = juce::jmin (outputCount, n);
    for (int c = 0; c < channels; ++c)
    {
        const float* out = outputFifo.getReadPointer (c);
        float* dest = buffer.getWritePointer (c);
        for (int i = 0, p = outputRead; i < f; ++i, p = (p + 1) % fifoLength)
            dest[i] = out[p];
    }
    outputRead = (outputRead + f) % fifoLength;
    outputCount -= f;
}

// Works in two passes: the first measures each bin's true frequency from its phase change and
// moves it to its new bin, the second builds the output phases by running those frequencies on
// from the last hop. Bins 0 to K - 1 are computed and the rest mirrored as conjugates, which makes
// the inverse transform real.
void Vocoder::shiftFrame (ChannelState& s, float r) noexcept
{
    const int N = fftSize, H = hop, K = N / 2;
    // Phase advance of bin 1 over one hop, a quarter turn at H = N / 4; bin k advances k times as
    // much.
    const float expct = (float) H * twoPi / (float) N;
    const bool isUnshifted = std::abs (r - 1.0f) < 0.001f;

    std::fill (s.synMagn.begin(), s.synMagn.end(), 0.0f);
    std::fill (s.synFreq.begin(), s.synFreq.end(), 0.0f);
    std::fill (s.synthesisSpectrum.begin(), s.synthesisSpectrum.end(), std::complex<float>());

    for (int k = 0; k < K; ++k)
    {
        const auto x = s.spectrum[(size_t) k];
        const float mag = std::abs (x);
        if (mag < silentBin)
        {
            s.anaMagn[(size_t) k] = 0.0f;
            s.anaFreq[(size_t) k] = (float) k;
            s.lastPhase[(size_t) k] = 0.0f;
            continue;
        }
        const float phase = std::atan2 (x.imag(), x.real());
        const double d = wrapPhase ((double) phase - s.lastPhase[(size_t) k] - (double) k * expct);
        s.anaMagn[(size_t) k] = mag;
        // Converts the phase left over after the expected advance into a fraction of a bin: at bin
        // 10 a remainder of pi / 4 gives 10.5.
        s.anaFreq[(size_t) k] = (float) k + (float) d * (float) N / (float) H / twoPi;
        s.lastPhase[(size_t) k] = phase;

        // Keeps the measured phase as it is, and stores it in sumPhase so that a shift starting at
        // the next hop carries on from the phases just heard.
        if (isUnshifted)
        {
            s.synMagn[(size_t) k] = mag;
            s.synFreq[(size_t) k] = s.anaFreq[(size_t) k];
            s.sumPhase[(size_t) k] = phase;
            s.synthesisSpectrum[(size_t) k] = std::polar (mag, phase);
            // Bin 0 has no mirror; N - 0 would be past the end.
            if (k > 0)
                s.synthesisSpectrum[(size_t) (N - k)] = std::conj (s.synthesisSpectrum[(size_t) k]);
            continue;
        }

        // Rounds to the nearest bin. At r = 0.5 bins 9 and 10 both land in bin 5: their magnitudes
        // add up and the later one sets the frequency. At r = 1.5 bins 10 and 11 go to 15 and 17,
        // leaving 16 empty. Bins that land at K or above are not resynthesised.
        const int idx = (int) std::floor ((float) k * r + 0.5f);
        if (idx >= 0 && idx < N)
        {
            s.synMagn[(size_t) idx] += s.anaMagn[(size_t) k];
            if (s.synMagn[(size_t) idx] < silentBin)
                s.sumPhase[(size_t) idx] = 0.0f;
            s.synFreq[(size_t) idx] = s.anaFreq[(size_t) k] * r;
        }
    }

    if (isUnshifted)
        return;

    for (int k = 0; k < K; ++k)
    {
        if (s.synMagn[(size_t) k] == 0.0f)
            continue;
        // The two products together advance the phase by synFreq bins' worth of one hop. Wrapping
        // keeps the stored sum small, so float precision does not fade over a long run.
        const double phase = wrapPhase ((double) s.sumPhase[(size_t) k] + (s.synFreq[(size_t) k] - (float) k) * expct +
                                        (double) k * expct);
        s.synthesisSpectrum[(size_t) k] = std::polar (s.synMagn[(size_t) k], (float) phase);
        if (k > 0)
            s.synthesisSpectrum[(size_t) (N - k)] = std::conj (s.synthesisSpectrum[(size_t) k]);
        s.sumPhase[(size_t) k] = (float) phase;
    }
}
