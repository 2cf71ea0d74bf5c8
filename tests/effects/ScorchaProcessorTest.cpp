/*
 * Checks ScorchaProcessor in four respects: its parameter list, its Limit curve, the stages that
 * follow its equaliser, and its saved state. The signal tests push one input through the processor
 * and through a separate 31-band GraphicEQProcessor, block by block, so whatever differs between
 * the two outputs comes from the stages after the equaliser. Parameters are set before
 * prepareToPlay, and the start of each output is left out of the comparison. The curve test calls
 * the static saturate directly and needs no processor.
 */
#include "effects/ScorchaProcessor.h"

#include "support/EffectTestSupport.h"
#include "support/ScopedSharedRate.h"
#include "support/SineFit.h"
#include "support/StateTestProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using parvane::test::ScopedSharedRate;
using parvane::test::setPlain;

constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr double pi = 3.14159265358979323846;

// Channel 0 of a signal (both channels) run through processor's own processing in blocks.
template <typename Processor, typename Signal>
std::vector<float> run (Processor& p, Signal&& signal, int total)
{
    // Runs whole blocks only, so a total of 600 gives 1024 samples and asks signal for indices up
    // to 1023. A signal that reads from a vector therefore needs a total that is a multiple of
    // block.
    std::vector<float> out;
    juce::AudioBuffer<float> b (2, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += block)
    {
        for (int i = 0; i < block; ++i)
            for (int c = 0; c < 2; ++c)
                b.setSample (c, i, signal (start + i));
        p.processInternal (b, midi);
        out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + block);
    }
    return out;
}

// Uniform noise from -0.8 up to 0.8. The fixed seed gives the same samples on each call, so a
// failure can be repeated.
std::vector<float> noise (int total)
{
    std::vector<float> v ((size_t) total);
    juce::Random random (9);
    for (auto& x : v)
        x = 1.6f * (random.nextFloat() - 0.5f);
    return v;
}
} // namespace

TEST (ScorchaProcessor, ParametersMatchTheDesign)
{
    ScorchaProcessor s;
    EXPECT_EQ (s.getName(), "Scorcha");
    EXPECT_EQ (s.typeId, 41);
    // The five parameters in the table below plus 31 bands.
    ASSERT_EQ (s.getNumParams(), 36);
    ASSERT_EQ (s.getParameters().size(), 36);
    // The expected Q values are read from the equaliser itself, so this row checks that the list
    // passes them on and doesn't pin the numbers.
    const auto* q = s.graphicEq.qParam;
    // A named string, because the row keeps only the c_str pointer and the text has to outlive it.
    const auto qId = q->getStateID().toString().toStdString();
    std::vector<parvane::test::ParameterRow> rows{
        { "Enabled", "intPlugEnabled", "", 0.0f, 1.0f, 0.0f, 1.0f },
        { "Mix", "Mix", "%", 0.0f, 100.0f, 100.0f, 1.0f },
        { "Limit", "UseLimiter", "", 0.0f, 1.0f, 0.0f, 0.0f },
        { "Q", qId.c_str(), "", q->getFullRange().start, q->getFullRange().end, q->getCurrentValue(),
          q->getDefaultValue() },
        { "Filter", "FilterMix", "", 0.0f, 1.0f, 1.0f, 1.0f },
    };
    std::vector<std::string> ids;
    // Reserving all 31 keeps push_back from reallocating. A move to new storage could leave the
    // c_str pointers already held in rows dangling, above all for short strings kept inside the
    // string object.
    ids.reserve (31);
    for (int i = 0; i < 31; ++i)
    {
        const auto* band = s.graphicEq.getParam (2 + i);
        ids.push_back (band->getStateID().toString().toStdString());
        rows.push_back ({ "", ids.back().c_str(), "dB", band->getFullRange().start, band->getFullRange().end,
                          band->getCurrentValue(), band->getDefaultValue() });
    }
    // Position 5 + i in the list is position 2 + i in the equaliser. Comparing the value objects
    // shows that both parameters share one value, which equal numbers alone would not prove.
    for (int i = 0; i < 31; ++i)
    {
        rows[(size_t) (5 + i)].name = nullptr;
        EXPECT_EQ (s.getParam (5 + i)->getValueObject(), s.graphicEq.getParam (2 + i)->getValueObject());
        EXPECT_EQ (s.getParam (5 + i)->getName(), s.graphicEq.getParam (2 + i)->getName());
    }
    rows.resize (5);
    for (int i = 0; i < 5; ++i)
    {
        const auto& row = rows[(size_t) i];
        auto* p = s.getParam (i);
        SCOPED_TRACE (row.name);
        EXPECT_EQ (p->getName(), juce::String (row.name));
        EXPECT_EQ (p->getStateID().toString(), juce::String (row.stateId));
        EXPECT_EQ (p->getUnits(), juce::String (row.units));
        // Current values are in plain units and defaults are normalised: Mix expects 100 here and
        // 1.0 on the next line.
        EXPECT_NEAR (p->getCurrentValue(), row.value, 1.0e-4f);
        EXPECT_NEAR (p->getDefaultValue(), row.defaultNormalised, 1.0e-4f);
    }
    EXPECT_EQ (s.getParam (ScorchaProcessor::limitIndex)->getColour(), juce::Colour (0xff008080).withBrightness (0.5f));
    EXPECT_EQ (s.getParam (ScorchaProcessor::filterIndex)->getColour(),
               juce::Colour (0xff800080).withBrightness (0.3f));
    // The compressor's settings are not among the 36 listed parameters, so they are read from the
    // member itself.
    EXPECT_NEAR (s.compressor.getParam (CompressorProcessor::attackIndex)->getCurrentValue(), 0.25f, 1.0e-4f);
    EXPECT_EQ (s.compressor.getParam (CompressorProcessor::autoMakeupIndex)->getCurrentValue(), 1.0f);
}

// The Limit curve at a table of input levels, worked out by hand from tanh and the cubic; it folds
// back above 1.
TEST (ScorchaProcessor, LimitCurveAtATableOfLevels)
{
    // The table fits t = tanh(x) / tanh(1) and y = 1.5 t - 0.5 t^3. At x = 1, t is 1, the top of
    // the cubic, so y = 1. At x = 100, t is about 1.3130 and y = 1.9696 - 1.1319 = 0.8377, which
    // is the fold back. Near 0 the slope is 1.5 / tanh(1), about 1.97.
    const std::pair<float, float> table[] = { { 1.0f, 1.0f },       { 0.1f, 0.1952f },   { 0.5f, 0.7985f },
                                              { 2.0f, 0.8846f },    { 100.0f, 0.8377f }, { -0.5f, -0.7985f },
                                              { 0.001f, 0.00197f }, { 0.0f, 0.0f } };
    // saturate overwrites its buffer, so the inputs are copied and the table keeps the originals
    // for the comparison.
    std::vector<float> values;
    for (const auto& [x, y] : table)
        values.push_back (x);
    // More than eight values, so the wide steps and the rest both run.
    ScorchaProcessor::saturate (values.data(), (int) values.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR (values[i], table[i].second, 1.0e-4f) << table[i].first;
}

// Against a graphic equaliser of its own, run beside it: both stages off give exactly its output,
// Limit on gives the Limit curve of it.
TEST (ScorchaProcessor, StagesActOnTheEqualiserOutput)
{
    // Declared ahead of the processors, so it is destroyed after them.
    const ScopedSharedRate shared (rate, block);
    // A whole number of blocks, because the lambda below indexes the vector without a bounds
    // check.
    const auto input = noise (60 * block);
    auto signal = [&] (int i) { return input[(size_t) i]; };

    for (const bool limitOn : { false, true })
    {
        // Both processors are built afresh for each setting, so no filter history carries over
        // from the previous pass.
        ScorchaProcessor s;
        GraphicEQProcessor reference (31);
        setPlain (*s.getParam (ScorchaProcessor::limitIndex), limitOn ? 1.0f : 0.0f);
        setPlain (*s.getParam (ScorchaProcessor::filterIndex), 0.0f);
        // The same band is raised on both sides, five places into each one's bands, so the
        // equaliser has an audible effect to compare.
        setPlain (*s.getParam (ScorchaProcessor::firstBandIndex + 4), 6.0f);
        setPlain (*reference.getParam (2 + 4), 6.0f);
        s.prepareToPlay (rate, block);
        reference.prepareToPlay (rate, block);
        const auto y = run (s, signal, (int) input.size());
        auto expected = run (reference, signal, (int) input.size());
        if (limitOn)
            ScorchaProcessor::saturate (expected.data(), (int) expected.size());
        // Past the embedded equaliser's fade-in after preparation.
        for (size_t i = 20 * block; i < y.size(); ++i)
            ASSERT_NEAR (y[i], expected[i], 1.0e-6f) << i << " limit " << limitOn;
    }
}

struct FilterCase
{
    float filterValue;
    double hz;
    double expectedDb;
    double toleranceDb;
};

class ScorchaFilter : public testing::TestWithParam<FilterCase>
{
};

// The 8 kHz low pass at 48 kHz, measured as the gain over the equaliser's own output.
TEST_P (ScorchaFilter, LowPassGain)
{
    const auto& c = GetParam();
    const ScopedSharedRate shared (rate, block);
    ScorchaProcessor s;
    GraphicEQProcessor reference (31);
    setPlain (*s.getParam (ScorchaProcessor::filterIndex), c.filterValue);
    s.prepareToPlay (rate, block);
    reference.prepareToPlay (rate, block);
    // Limit is left at its starting value of 0, so its curve adds no harmonics to the sine.
    auto sine = [&] (int i) { return 0.25f * (float) std::sin (2.0 * pi * c.hz * i / rate); };
    const int total = 40 * block;
    const auto y = run (s, sine, total);
    const auto r = run (reference, sine, total);
    // Only the second half is fitted, which skips the first 20 blocks (10240 samples), as the test
    // above does. Dividing the two amplitudes cancels the equaliser's own gain at this frequency.
    const int half = total / 2;
    const double gy = parvane::test::fitSine (y.data() + half, half, c.hz / rate).amplitude;
    const double gr = parvane::test::fitSine (r.data() + half, half, c.hz / rate).amplitude;
    EXPECT_NEAR (parvane::test::gainToDb (gy / gr), c.expectedDb, c.toleranceDb);
}

// The figures agree with a second-order Butterworth low pass made by the bilinear transform. At 16
// kHz, r = tan(pi 16/48) / tan(pi 8/48) = 3, and 10 log10(1 + r^4) = 10 log10(82) = 19.1 dB of
// loss. At 1 kHz r is about 0.114 and the loss about 0.0007 dB, within the 0.001 tolerance.
INSTANTIATE_TEST_SUITE_P (Scorcha, ScorchaFilter,
                          testing::Values (FilterCase{ 1.0f, 16000.0, -19.1, 0.1 },
                                           FilterCase{ 1.0f, 1000.0, 0.0, 0.001 },
                                           // Any value but 0 switches the filter on.
                                           FilterCase{ 0.01f, 16000.0, -19.1, 0.1 },
                                           FilterCase{ 0.0f, 16000.0, 0.0, 1.0e-4 }));

// Both members come back from their own sessions in the one extra-state tree.
TEST (ScorchaProcessor, StateBringsBackBothMembers)
{
    const ScopedSharedRate shared (44100.0, block);
    ScorchaProcessor source;
    // Limit and attack are moved off their starting values of 0 and 0.25, so a target that ignored
    // the state would fail.
    setPlain (*source.getParam (ScorchaProcessor::firstBandIndex + 7), -8.0f);
    setPlain (*source.getParam (ScorchaProcessor::limitIndex), 1.0f);
    setPlain (*source.compressor.getParam (CompressorProcessor::attackIndex), 40.0f);
    const auto saved = parvane::test::stateOf (source);

    ScorchaProcessor target;
    target.setStateInformation (saved.getData(), (int) saved.getSize());
    // Loading is finished for the processor and then for each member before any value is read.
    ASSERT_TRUE (parvane::test::finishLoading (target));
    ASSERT_TRUE (parvane::test::finishLoading (target.graphicEq));
    ASSERT_TRUE (parvane::test::finishLoading (target.compressor));
    EXPECT_NEAR (target.getParam (ScorchaProcessor::firstBandIndex + 7)->getCurrentValue(), -8.0f, 1.0e-3f);
    EXPECT_EQ (target.getParam (ScorchaProcessor::limitIndex)->getCurrentValue(), 1.0f);
    EXPECT_NEAR (target.compressor.getParam (CompressorProcessor::attackIndex)->getCurrentValue(), 40.0f, 1.0e-2f);
}
