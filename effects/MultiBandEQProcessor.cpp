#include "effects/MultiBandEQProcessor.h"

#include "hosting/InternalEffectFactory.h"
#include "base/SharedFolders.h"

#include <cmath>

namespace
{
constexpr float silenceDb = -100.0f;

// Sets a parameter's value exactly as given (see AutoFilterProcessor).
void setExactValue (MidiParam& p, float plainValue)
{
    auto* vo = p.getValueObject();
    vo->setValue (plainValue, false);
    vo->setNormalisedValueField (vo->convertTo0to1 (plainValue));
}

float dbToGain (float db) noexcept
{
    return db <= silenceDb ? 0.0f : std::pow (10.0f, db * 0.05f);
}

const bool isRegistered = InternalEffectFactory::registerBuilder (
    multiBandEQEffectType, [] { return std::unique_ptr<InternalPlugin> (new MultiBandEQProcessor()); });
} // namespace

MultiBandEQProcessor::MultiBandEQProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    typeId = multiBandEQEffectType;
    presetsEnabled = false;

    mixMirror = addParam (new MidiParam ("Mix", *mixParam));

    const char* const bandNames[numBands] = { "Low", "Mid", "Mid Hi", "Hi" };
    for (int k = 0; k < numBands; ++k)
    {
        auto* p = addParam (new MidiParam (bandNames[k], juce::NormalisableRange<float> (-80.0f, 6.0f)));
        p->setUnits ("dB");
        p->setSkewForCentre (0.0f);
        p->setDefaultValue (0.0f, false);
        setExactValue (*p, 0.0f);
        gainParams[(size_t) k] = p;
    }

    freqLoParam = addParam (new MidiParam ("Freq Lo", melSpectrumRange()));
    freqHiParam = addParam (new MidiParam ("Freq Hi", melSpectrumRange()));
    for (auto [p, hz] : { std::pair{ freqLoParam, 200.0f }, std::pair{ freqHiParam, 8000.0f } })
    {
        p->setUnits ("Hz");
        p->setSkew (0.3f);
        setExactValue (*p, hz);
    }

    registerParametersAndUser();
}

MultiBandEQProcessor::~MultiBandEQProcessor()
{
    // Before the bands go: a load pass sets the parameters they read.
    stopLoadSaveThread();
}

// ---- Preparation -------------------------------------------------------------------------------

void MultiBandEQProcessor::prepareInternal (double rate, int blockSize)
{
    if (!(rate > 0.0) || !std::isfinite (rate))
        return;

    blockSize = juce::jmax (1, blockSize);
    setPlayConfigDetails (2, 2, rate, blockSize);
    preparedRate = rate;
    preparedBlockSize = blockSize;

    for (auto& g : bandGains)
        g.setLengthAndJump ((int) std::floor (rate * gainRampSeconds));
    for (auto& c : crossovers)
        c.setLengthAndJump ((int) std::floor (rate * crossoverRampSeconds));
    crossovers[0].setCurrentAndTargetValue (freqLoParam->getCurrentValue());
    crossovers[1].setCurrentAndTargetValue (freqHiParam->getCurrentValue());

    // Coefficients glide over 10 ms at the real rate. The first design is taken at once: gliding
    // into it from unfiltered sections would sum four full-range copies for the first samples.
    for (auto& band : bands)
        band.setSampleRate ((float) rate);
    updateCrossovers();
    for (auto& band : bands)
        band.settle();

    // Sized here for the largest block, so that no block size the host varies to reallocates.
    bandBuffer.setSize (2 * numBands, blockSize);
    sumBuffer.setSize (2, blockSize);
    analyser.prepareToPlay (rate, blockSize);
}

void MultiBandEQProcessor::setPlayHead (juce::AudioPlayHead* playHead)
{
    InternalPlugin::setPlayHead (playHead);
    analyser.setPlayHead (playHead);
}

void MultiBandEQProcessor::updateCrossovers() noexcept
{
    const double r = preparedRate;
    if (r <= 0.0)
        return;

    const float lo = crossovers[0].getCurrentValue();
    const float hi = crossovers[1].getCurrentValue();
    const float mid = std::sqrt (juce::jmax (lo * hi, 1.0f));
    const auto rate = (float) r;

    // Each section clamps its frequency below Nyquist, so no crossover is unstable at low rates.
    bands[lowBand].designLowPass (rate, lo);
    bands[midBand].designLowPass (rate, mid);
    bands[midBand].designHighPass (rate, lo);
    bands[midHiBand].designLowPass (rate, hi);
    bands[midHiBand].designHighPass (rate, mid);
    bands[hiBand].designHighPass (rate, hi);
}

// ---- Processing --------------------------------------------------------------------------------

void MultiBandEQProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int total = buffer.getNumSamples();
    if (total <= 0 || buffer.getNumChannels() <= 0 || preparedBlockSize <= 0)
        return;

    for (int k = 0; k < numBands; ++k)
    {
        const float db = gainParams[(size_t) k]->getCurrentValue();
        if (std::isfinite (db))
            bandGains[(size_t) k].setTargetValue (dbToGain (db));
    }

    const float lo = freqLoParam->getCurrentValue();
    const float hi = freqHiParam->getCurrentValue();
    if (std::isfinite (lo))
        crossovers[0].setTargetValue (lo);
    if (std::isfinite (hi))
        crossovers[1].setTargetValue (hi);

    for (int start = 0; start < total; start += preparedBlockSize)
    {
        const int n = juce::jmin (preparedBlockSize, total - start);
        if (crossovers[0].isRamping() || crossovers[1].isRamping())
        {
            crossovers[0].skip (n);
            crossovers[1].skip (n);
            updateCrossovers();
        }
        processPiece (buffer, start, n);
    }
    // The analyser only reads the block: its feed is called directly rather than through a frame
    // of its own.
    analyser.processInternal (buffer, midi);
}

void MultiBandEQProcessor::processPiece (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    const int channels = buffer.getNumChannels();
    const float* in0 = buffer.getReadPointer (0, start);
    const float* in1 = buffer.getReadPointer (1 % channels, start);
    float* sum[2] = { sumBuffer.getWritePointer (0), sumBuffer.getWritePointer (1) };
    std::array<std::array<float*, 2>, numBands> band{};
    for (int k = 0; k < numBands; ++k)
    {
        band[(size_t) k] = { bandBuffer.getWritePointer (2 * k), bandBuffer.getWritePointer (2 * k + 1) };
        // A mono input feeds both band channels.
        juce::FloatVectorOperations::copy (band[(size_t) k][0], in0, n);
        juce::FloatVectorOperations::copy (band[(size_t) k][1], in1, n);
    }

    // Each band runs its sections in order (low pass, then high pass); the bands are independent,
    // so the sections due at one step are taken two by two, which lets the filter run a pair in
    // one pass. Sections that are off would pass their band unchanged and are left out.
    for (int step = 0; step < 2; ++step)
    {
        std::array<std::pair<MultiModeFilter*, float* const*>, numBands> due{};
        int count = 0;
        for (int k = 0; k < numBands; ++k)
        {
            auto& bandFilter = bands[(size_t) k];
            int seen = 0;
            for (auto* section : { &bandFilter.first, &bandFilter.second })
            {
                if (!section->isEnabled() || !section->isInUse())
                    continue;
                if (seen++ == step)
                    due[(size_t) count++] = { section, band[(size_t) k].data() };
            }
        }
        int i = 0;
        for (; i + 1 < count; i += 2)
            MultiModeFilter::processPair (*due[(size_t) i].first, due[(size_t) i].second, *due[(size_t) i + 1].first,
                                          due[(size_t) i + 1].second, n);
        if (i < count)
            due[(size_t) i].first->processBlock (due[(size_t) i].second, 2, n);
    }

    juce::FloatVectorOperations::clear (sum[0], n);
    juce::FloatVectorOperations::clear (sum[1], n);
    for (int k = 0; k < numBands; ++k)
    {
        const auto& b = band[(size_t) k];
        auto& gain = bandGains[(size_t) k];
        if (gain.isRamping())
        {
            // One ramp step per sample, shared by both channels, so gain changes never click.
            for (int i = 0; i < n; ++i)
            {
                const float g = gain.getNextValue();
                sum[0][i] += g * b[0][i];
                sum[1][i] += g * b[1][i];
            }
        }
        else
        {
            const float g = gain.getCurrentValue();
            juce::FloatVectorOperations::addWithMultiply (sum[0], b[0], g, n);
            juce::FloatVectorOperations::addWithMultiply (sum[1], b[1], g, n);
        }
    }

    buffer.copyFrom (0, start, sum[0], n);
    if (channels > 1)
        buffer.copyFrom (1, start, sum[1], n);
}
