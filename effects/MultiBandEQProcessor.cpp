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
    // Only the panel's spectrum view reads the analyser.
    analyser.setFedOnDemand (true);

    mixMirror = addParam (new MidiParam ("Mix", *mixParam));

    const char* const bandNames[numBands] = { "Low", "Mid", "Mid Hi", "Hi" };
    for (int k = 0; k < numBands; ++k)
    {
        auto* p = addParam (new MidiParam (bandNames[k], ParameterValueObject::PlainRange{ -80.0f, 6.0f }));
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
    gainBuffer.setSize (numBands, blockSize);
    bandSumScratch.assign ((size_t) blockSize * MultiModeFilter::bandSumScratchPerSample, 0.0f);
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

    // The gains mostly stay put: a power of ten only when a band's level moved.
    for (int k = 0; k < numBands; ++k)
    {
        const float db = gainParams[(size_t) k]->getCurrentValue();
        if (std::isfinite (db) && db != targetDbs[(size_t) k])
        {
            targetDbs[(size_t) k] = db;
            bandGains[(size_t) k].setTargetValue (dbToGain (db));
        }
    }

    // A target equal to the present one would be ignored.
    const float lo = freqLoParam->getCurrentValue();
    const float hi = freqHiParam->getCurrentValue();
    if (std::isfinite (lo) && lo != crossovers[0].getTargetValue())
        crossovers[0].setTargetValue (lo);
    if (std::isfinite (hi) && hi != crossovers[1].getTargetValue())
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
    // A gliding gain takes one ramp step per sample, shared by both channels, so gain changes never
    // click.
    const int channels = buffer.getNumChannels();
    if (channels >= 2)
    {
        // The bands of a stereo block run in one pass that reads the block, filters, weighs and sums,
        // stepping the gains itself.
        MultiModeFilter* const outer[2] = { &bands[lowBand].first, &bands[hiBand].second };
        MultiModeFilter* const inner[2][2] = { { &bands[midBand].first, &bands[midBand].second },
                                               { &bands[midHiBand].first, &bands[midHiBand].second } };
        float* const io[2] = { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };
        MultiModeFilter::BandGains weights;
        for (int k = 0; k < numBands; ++k)
        {
            const auto& g = bandGains[(size_t) k];
            weights.value[(size_t) k] = g.getCurrentValue();
            weights.step[(size_t) k] = g.getStep();
            weights.target[(size_t) k] = g.getTargetValue();
            weights.steps[(size_t) k] = g.isRamping() ? g.countSteps (n) : 0;
        }
        const bool isLayoutAsDesigned = !bands[lowBand].second.isEnabled() && !bands[hiBand].first.isEnabled();
        if (isLayoutAsDesigned &&
            MultiModeFilter::processBandSum (outer, inner, io, weights, bandSumScratch.data(), n, bandSumSetUp))
        {
            for (int k = 0; k < numBands; ++k)
                if (bandGains[(size_t) k].isRamping())
                    bandGains[(size_t) k].moveOn (n, weights.value[(size_t) k]);
            return;
        }
    }

    // The band-by-band path reads a gain per band and sample.
    std::array<const float*, numBands> gains{};
    for (int k = 0; k < numBands; ++k)
    {
        float* g = gainBuffer.getWritePointer (k);
        bandGains[(size_t) k].fillNext (g, n);
        gains[(size_t) k] = g;
    }

    const float* in0 = buffer.getReadPointer (0, start);
    const float* in1 = buffer.getReadPointer (1 % channels, start);
    std::array<std::array<float*, 2>, numBands> band{};
    for (int k = 0; k < numBands; ++k)
    {
        band[(size_t) k] = { bandBuffer.getWritePointer (2 * k), bandBuffer.getWritePointer (2 * k + 1) };
        // A mono input feeds both band channels.
        juce::FloatVectorOperations::copy (band[(size_t) k][0], in0, n);
        juce::FloatVectorOperations::copy (band[(size_t) k][1], in1, n);
    }

    // Each band runs its sections in order (low pass, then high pass); the bands are independent,
    // so the sections due at one step run together: four in one interleaved pass, or two by two,
    // which lets the filter run a pair in one pass. Sections that are off would pass their band
    // unchanged and are left out.
    for (int step = 0; step < 2; ++step)
    {
        MultiModeFilter* due[numBands] = {};
        float* const* dueChannels[numBands] = {};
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
                {
                    due[count] = section;
                    dueChannels[count++] = band[(size_t) k].data();
                }
            }
        }
        int i = 0;
        if (count == numBands)
        {
            MultiModeFilter::processQuad (due, dueChannels, n);
            i = count;
        }
        for (; i + 1 < count; i += 2)
            MultiModeFilter::processPair (*due[i], dueChannels[i], *due[i + 1], dueChannels[i + 1], n);
        if (i < count)
            due[i]->processBlock (dueChannels[i], 2, n);
    }

    // The weighted bands are summed band by band from zero, in band order, straight into the
    // block (its input now lives on in the band copies).
    for (int c = 0; c < juce::jmin (2, channels); ++c)
    {
        float* out = buffer.getWritePointer (c, start);
        const float* b0 = band[0][(size_t) c];
        const float* b1 = band[1][(size_t) c];
        const float* b2 = band[2][(size_t) c];
        const float* b3 = band[3][(size_t) c];
        for (int i = 0; i < n; ++i)
            out[i] = (((0.0f + gains[0][i] * b0[i]) + gains[1][i] * b1[i]) + gains[2][i] * b2[i]) + gains[3][i] * b3[i];
    }
}
