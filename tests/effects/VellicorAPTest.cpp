#include "effects/VellicorAP.h"

#include "effects/EffectTestSupport.h"
#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"
#include "support/SineFit.h"
#include "support/StateTestProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using parvane::test::gainToDb;
using parvane::test::setPlain;
using Index = VellicorAP::ParameterIndex;

constexpr double pi = 3.14159265358979323846;
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

float dbToLevel (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

// Replaces a bank's points with (in, out, type, curveY) rows through the state, as a preset does.
void loadBank (VellicorAP& v, int bank, const std::vector<std::array<float, 4>>& points)
{
    juce::ValueTree tree ("Vellicor");
    const juce::String suffix = bank == 0 ? "" : "B";
    tree.setProperty ("numCntlPoints" + suffix, (int) points.size(), nullptr);
    for (size_t j = 0; j < points.size(); ++j)
    {
        VellicorAP::ControlPoint p;
        parvane::test::setExact (*p.inDb, points[j][0]);
        parvane::test::setExact (*p.outDb, points[j][1]);
        p.curveType = (int) points[j][2];
        p.curveY = points[j][3];
        p.saveState (tree.getOrCreateChildWithName ("cntl" + suffix + juce::String ((int) j), nullptr));
    }
    v.loadExtraState (tree);
}

// The curve a bank of straight or Bezier segments gives, written out apart from the processor:
// output level (dB) for an input level (dB), on the normalised -60..0 axes.
float expectedOutDb (const std::vector<std::array<float, 4>>& points, float inDb)
{
    const auto norm = [] (float db) { return (db + 60.0f) / 60.0f; };
    const float x = norm (juce::jlimit (-60.0f, 0.0f, inDb));
    float y = 0.0f;
    if (x <= norm (points.front()[0]))
        y = norm (points.front()[1]);
    else if (x >= norm (points.back()[0]))
        y = norm (points.back()[1]);
    else
        for (size_t i = 0; i + 1 < points.size(); ++i)
            if (x >= norm (points[i][0]) && x < norm (points[i + 1][0]))
            {
                const float d = (x - norm (points[i][0])) / (norm (points[i + 1][0]) - norm (points[i][0]));
                const float shape = points[i][2] == 0.0f ? d : 2.0f * points[i][3] * d * (1.0f - d) + d * d;
                y = norm (points[i][1]) + (norm (points[i + 1][1]) - norm (points[i][1])) * shape;
            }
    return y * 60.0f - 60.0f;
}

struct CurveCase
{
    std::vector<std::array<float, 4>> a, b;
};

class VellicorCurve : public testing::TestWithParam<CurveCase>
{
};
} // namespace

TEST (VellicorAP, ParametersMatchTheTable)
{
    VellicorAP v;
    using Row = parvane::test::ParameterRow;
    const Row rows[] = {
        { 2, "PreGain", "PreGain", -60.0f, 12.0f, -24.0f, "dB" },
        { 3, "Lo Crossover", "Lo Crossover", 20.0f, 20000.0f, 20.0f, "Hz" },
        { 4, "Hi Crossover", "Hi Crossover", 20.0f, 20000.0f, 20000.0f, "Hz" },
        { 5, "Morph", "Morph", 0.0f, 100.0f, parvane::test::anyValue, "%" },
        { 6, "Drive", "Drive", -48.0f, 48.0f, 0.0f, "dB" },
        { 7, "Attack", "Attack", 0.0f, 400.0f, parvane::test::anyValue, "ms" },
        { 8, "Release", "Release", 0.0f, 5000.0f, 50.0f, "ms" },
        { 9, "Smooth", "Smooth", 0.0f, 10.0f, parvane::test::anyValue, "ms" },
        { 10, "PostGain", "Post", -80.0f, 24.0f, 0.0f, "dB" },
        { 11, "AutoMakeup", "Auto", 0.0f, 1.0f, 0.0f, "" },
        { 12, "AutoRelease", "Auto", 0.0f, 1.0f, 0.0f, "" },
        { 13, "Use Peak", "Peak", 0.0f, 1.0f, 1.0f, "" },
    };
    ASSERT_EQ (v.getNumParams(), 14);
    for (const auto& row : rows)
        parvane::test::expectParameterMatches (v, row);
    const float values[] = { 0.0f, 20.0f, 20000.0f, 0.0f, 0.0f, 1.0f, 10.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR (v.getParam (2 + i)->getCurrentValue(), values[i], 1.0e-3f) << i;
    EXPECT_NEAR (v.getParam (1)->getCurrentValue(), 100.0f, 1.0e-3f);
}

// The tables are built with the processor: a fresh Vellicor applies its initial curve, -3 dB at
// 0 dBFS, +20 dB at -40 dBFS and nothing below -60 dBFS, not the +60 dB an unbuilt table would.
TEST (VellicorAP, TheInitialCurveAppliesBeforeAnyStateLoad)
{
    VellicorAP v;
    EXPECT_NEAR (v.computeGainDb (1.0f, 0.0f), -3.0f, 1.0e-3f);
    EXPECT_NEAR (v.computeGainDb (dbToLevel (-40.0f), 0.0f), 20.0f, 0.05f);
    EXPECT_NEAR (v.computeGainDb (dbToLevel (-80.0f), 1.0f), 0.0f, 1.0e-3f);
    EXPECT_NEAR (v.computeGainDb (0.0f, 0.5f), 0.0f, 1.0e-3f);
}

// Both banks from a table of points, and the morph between them: the gain at a table of levels
// against the curves written out.
TEST_P (VellicorCurve, TheStaticCurveFollowsThePointsAndMorphs)
{
    const auto& c = GetParam();
    VellicorAP v;
    loadBank (v, 0, c.a);
    loadBank (v, 1, c.b);
    for (const float inDb : { -70.0f, -60.0f, -51.0f, -40.0f, -33.3f, -20.0f, -12.0f, -6.0f, -1.0f, 0.0f })
        for (const float morph : { 0.0f, 0.25f, 0.5f, 1.0f })
        {
            const float e = juce::jlimit (-60.0f, 0.0f, inDb);
            const float expected = (1.0f - morph) * expectedOutDb (c.a, inDb) + morph * expectedOutDb (c.b, inDb) - e;
            // The table holds 1000 points over 60 dB: within 0.1 dB of the curve.
            EXPECT_NEAR (v.computeGainDb (dbToLevel (inDb), morph), expected, 0.1f) << inDb << " dB, morph " << morph;
        }
}

INSTANTIATE_TEST_SUITE_P (
    Cases, VellicorCurve,
    testing::Values (CurveCase{ { { -60, -60, 0, 0.5f }, { -40, -20, 0, 0.5f }, { 0, -3, 0, 0.5f } },
                                { { -60, -60, 1, 0.5f }, { -30, -30, 1, 0.5f }, { 0, -10, 1, 0.5f } } },
                     CurveCase{ { { -50, -55, 1, 0.1f }, { -20, -10, 1, 0.9f }, { -5, -5, 0, 0.5f } },
                                { { -60, -40, 1, 0.7f }, { -10, -30, 0, 0.2f } } },
                     CurveCase{
                         { { -60, 0, 0, 0.5f }, { 0, -60, 0, 0.5f } },
                         { { -45, -45, 1, 0.0f }, { -44, -10, 1, 1.0f }, { -2, -2, 1, 0.3f }, { 0, 0, 0, 0.5f } } }));

// A stored count is kept to 2..64; a bank given no count keeps its points; points without width
// give no NaN.
TEST (VellicorAP, StoredPointCountsAreBounded)
{
    VellicorAP v;
    juce::ValueTree tree ("Vellicor");
    tree.setProperty ("numCntlPoints", 0, nullptr);
    v.loadExtraState (tree);
    EXPECT_EQ (v.banks[0].size(), VellicorAP::minPoints);
    EXPECT_EQ (v.banks[1].size(), 3);

    tree.setProperty ("numCntlPoints", 2000000000, nullptr);
    tree.setProperty ("numCntlPointsB", "nan", nullptr);
    v.loadExtraState (tree);
    EXPECT_EQ (v.banks[0].size(), VellicorAP::maxPoints);
    EXPECT_EQ (v.banks[1].size(), VellicorAP::minPoints);

    loadBank (v, 0, { { -30, -40, 1, 0.5f }, { -30, -10, 1, 0.5f }, { -30, -20, 0, 0.5f } });
    for (const float inDb : { -60.0f, -30.0f, -29.99f, 0.0f })
        EXPECT_TRUE (std::isfinite (v.computeGainDb (dbToLevel (inDb), 0.0f))) << inDb;
}

TEST (VellicorAP, BanksAndSwitchesRoundTripThroughTheState)
{
    VellicorAP source;
    loadBank (source, 1, { { -50, -45, 1, 0.2f }, { -10, -12, 0, 0.5f } });
    source.bandOnly.store (true);
    source.bandLimiter.setThreshold (-1.5f);
    // Bank B and the Morph switch, as the panel sets them.
    source.setBankBSelected (true);
    source.setMorphEnabled (true);
    juce::ValueTree saved ("Vellicor");
    source.saveExtraState (saved);
    EXPECT_TRUE (saved.getChildWithName ("cntlB1").isValid());

    VellicorAP target;
    target.loadExtraState (saved);
    EXPECT_TRUE (target.bandOnly.load());
    EXPECT_TRUE ((bool) target.getStateValue ("bankB", false));
    EXPECT_TRUE ((bool) target.getStateValue ("morphEnabled", false));
    ASSERT_EQ (target.banks[1].size(), 2);
    EXPECT_NEAR (target.banks[1][0]->curveY, 0.2f, 1.0e-6f);
    EXPECT_NEAR (target.banks[1][1]->outDb->getCurrentValue(), -12.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (target.bandLimiter.getThreshold(), -1.5f);
    EXPECT_NE (target.limiter.getThreshold(), -1.5f);
    for (const float level : { 0.01f, 0.1f, 0.7f })
        EXPECT_NEAR (target.computeGainDb (level, 1.0f), source.computeGainDb (level, 1.0f), 1.0e-5f);
}

// The bank and the Morph switch the user chose come back with a saved session (a host's project, a
// preset), and so does what the processor makes of them: with Morph off it follows the selected
// bank, with Morph on the Morph control.
class VellicorMorphSwitch : public testing::TestWithParam<bool>
{
};

TEST_P (VellicorMorphSwitch, TheSelectedBankAndTheSwitchComeBackWithTheSession)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    const bool morphOn = GetParam();
    VellicorAP source;
    source.setBankBSelected (true);
    source.setMorphEnabled (morphOn);
    const auto saved = parvane::test::stateOf (source);

    VellicorAP target;
    target.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_TRUE (parvane::test::finishLoading (target));
    EXPECT_TRUE ((bool) target.getStateValue ("bankB", false));
    EXPECT_EQ (target.isMorphEnabled(), morphOn);
    EXPECT_EQ (target.getParam (Index::morphIndex)->isEnabled(), morphOn);
}

INSTANTIATE_TEST_SUITE_P (MorphOnAndOff, VellicorMorphSwitch, testing::Bool());

// A session saved before the bank and the switch were kept loads with bank A and Morph off, and
// the Morph control keeps the state such a load always left it in.
TEST (VellicorAP, ASessionWithoutTheBankOrTheSwitchLoadsBankAWithMorphOff)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    VellicorAP source;
    auto tree = parvane::test::treeOf (parvane::test::stateOf (source));
    auto session = tree.getChildWithName (source.getSessionType());
    ASSERT_TRUE (session.isValid());
    session.removeProperty ("bankB", nullptr);
    session.removeProperty ("morphEnabled", nullptr);
    juce::MemoryOutputStream old;
    tree.writeToStream (old);

    VellicorAP target;
    target.setBankBSelected (true);
    target.setStateInformation (old.getData(), (int) old.getDataSize());
    ASSERT_TRUE (parvane::test::finishLoading (target));
    EXPECT_FALSE ((bool) target.getStateValue ("bankB", false));
    EXPECT_FALSE (target.isMorphEnabled());
    EXPECT_TRUE (target.getParam (Index::morphIndex)->isEnabled());
}

// With the default crossovers the band is the whole range: a steady -40 dBFS tone is raised by the
// curve's 20 dB once the 200 ms fade-in is over. A peak detector with an instant attack and a slow
// release holds the tone's crest, so the gain is steady.
TEST (VellicorAP, AQuietToneIsRaisedByTheCurve)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    VellicorAP v;
    v.bandLimiter.setEnabled (false);
    setPlain (*v.getParam (Index::usePeakIndex), 1.0f);
    setPlain (*v.getParam (Index::attackIndex), 0.0f);
    setPlain (*v.getParam (Index::releaseIndex), 300.0f);
    v.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> out;
    const float amplitude = dbToLevel (-40.0f);
    for (int b = 0; b < 60; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (c, i, amplitude * (float) std::sin (2.0 * pi * 1000.0 * (b * blockSize + i) / rate));
        v.processInternal (block, midi);
        if (b >= 52)
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
    }
    const double measured = parvane::test::fitSine (out.data(), (int) out.size(), 1000.0 / rate).amplitude;
    EXPECT_NEAR (gainToDb (measured / amplitude), 20.0, 0.3);
}

// Automation that sets Lo above Hi is pushed back to Hi - 0.01 (normalised) on the message thread.
TEST (VellicorAP, CrossedCrossoversArePushedApart)
{
    const parvane::test::ScopedSharedRate shared (rate, blockSize);
    VellicorAP v;
    auto* lo = v.getParam (Index::loCrossoverIndex);
    auto* hi = v.getParam (Index::hiCrossoverIndex);
    hi->setValueNotifyingHost (0.6f);
    lo->setValueNotifyingHost (0.9f);
    EXPECT_TRUE (parvane::test::runUntil ([&] { return std::abs (lo->getNormalisedValue() - 0.59f) < 1.0e-4f; }));
}

// The display queues fill while the shared transport plays; a shared rate below the display rate
// makes no division by zero (one value per sample instead).
TEST (VellicorAP, DisplayQueuesFillAtAnySharedRate)
{
    for (const double sharedRate : { rate, 100.0 })
    {
        const parvane::test::ScopedSharedRate shared (sharedRate, blockSize);
        VellicorAP v;
        v.prepareToPlay (rate, blockSize);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < 10; ++b)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.1f, blockSize);
            v.processInternal (block, midi);
        }
        EXPECT_GT (v.detectorLevelQueue->getNumReady(), 0);
        EXPECT_GT (v.bandLevelQueue->getNumReady(), 0);
        EXPECT_GT (v.gainDbQueue->getNumReady(), 0);
        EXPECT_GT (v.inLevelQueue->getNumReady(), 0);
        EXPECT_TRUE (std::isfinite (block.getSample (0, blockSize - 1)));
    }
}
