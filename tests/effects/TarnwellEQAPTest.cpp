/*
 * Checks a ten-band equaliser against independent answers: a parameter table, filter designs from
 * JUCE, and its own input when the bands are flat. The audio tests set the shared rate, then build
 * and prepare the processor; those that measure one band switch off the rest and run silence until
 * the gliding parameters have settled. Blocks are processed in place, so the signal to compare
 * with is computed apart or kept in a second buffer. Later tests cover stored band settings, a
 * posted message that outlives its processor, and a band switch pressed while another thread
 * processes audio.
 */
#include "effects/TarnwellEQAP.h"

#include "effects/EffectTestSupport.h"
#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"
#include "support/SineFit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using parvane::test::fitSine;
using parvane::test::gainToDb;
using parvane::test::setPlain;

constexpr double pi = 3.14159265358979323846;

// Only band 1 in use, at the given shape.
void soloFirstBand (TarnwellEQAP& eq, int type, int order)
{
    // The loop starts at 1, so band 0 keeps whatever in-use and enabled flags it had; on a new
    // instance it is already active.
    for (int j = 1; j < TarnwellEQAP::numBands; ++j)
        eq.bands[(size_t) j].filter.setInUse (false);
    eq.bands[0].filter.setFilterType (type);
    eq.bands[0].filter.setOrder (order);
    // Comes after both setters, because the ranges depend on the shape and the order together: a
    // low pass of order 4 ends its Q at 3, a peak of the same order at 12.
    eq.updateBandRanges (0);
}

// Runs blocks of a sine (amplitude 0.1, or silence) and returns the last `keep` samples of channel 0.
std::vector<float> run (TarnwellEQAP& eq, double rate, double hz, double seconds, int keep)
{
    const int blockSize = 256;
    // The count is rounded down to whole blocks: 0.4 s at 44100 Hz is 17640 samples, or 68.9
    // blocks, so 68 blocks and 17408 samples are run.
    const int blocks = (int) (seconds * rate / blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b)
    {
        // The phase counts from the first block of this call (b * blockSize + i), so the sine has
        // no jump at block borders, which would add other frequencies to the measurement. Each new
        // call starts again at phase zero. Both channels get the same signal.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (
                    c, i, hz > 0.0 ? (float) (0.1 * std::sin (2.0 * pi * hz * (b * blockSize + i) / rate)) : 0.0f);
        eq.processInternal (block, midi);
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
    }
    // Requires keep to be no more than the samples run, otherwise the iterator would point before
    // the start. The tightest use here is 4096 out of 8704 (0.4 s at 22050 Hz).
    return { out.end() - keep, out.end() };
}

// The order is the number of identical sections in the cascade, as analyticMagnitude uses it, and
// the rate is that of both the processor and the analytic design.
struct ResponseCase
{
    int type, order;
    double rate;
};

// JUCE's own designs of the same shape, cascaded: the answer the bands must give.
double analyticMagnitude (const ResponseCase& c, double centreHz, float q, float gain, double hz)
{
    using Coefficients = juce::dsp::IIR::Coefficients<double>;
    // Cascaded sections multiply their gains, so each one gets the order-th root of the whole. For
    // +9 dB (2.818) at order 4 a section has 1.296, or 2.25 dB, and four of them give 9 dB again.
    const double stageGain = std::pow ((double) gain, 1.0 / c.order);
    Coefficients::Ptr k;
    switch (c.type)
    {
        case 1:
            k = Coefficients::makeLowPass (c.rate, centreHz, q);
            break;
        case 2:
            k = Coefficients::makeHighPass (c.rate, centreHz, q);
            break;
        case 3:
            k = Coefficients::makeBandPass (c.rate, centreHz, q);
            break;
        case 4:
            k = Coefficients::makeNotch (c.rate, centreHz, q);
            break;
        case 5:
            k = Coefficients::makeLowShelf (c.rate, centreHz, q, stageGain);
            break;
        case 6:
            k = Coefficients::makeHighShelf (c.rate, centreHz, q, stageGain);
            break;
        // Types 7 and 8 of the case table both end here and are held to the same peak design.
        default:
            k = Coefficients::makePeakFilter (c.rate, centreHz, q, stageGain);
            break;
    }
    // The sections are equal, so the cascade's magnitude is one section's raised to the order. A
    // low pass with Q 0.7 has magnitude 0.7 at its centre, so order 8 gives 0.7^8 = 0.058, about
    // -24.8 dB.
    return std::pow (k->getMagnitudeForFrequency (hz, c.rate), (double) c.order);
}

class TarnwellResponse : public testing::TestWithParam<ResponseCase>
{
};
} // namespace

TEST (TarnwellEQAP, ParametersMatchTheTable)
{
    TarnwellEQAP eq;
    // Two global parameters, then frequency, gain and Q for each of the ten bands: 2 + 3 * 10.
    ASSERT_EQ (eq.getNumParams(), 32);
    using Row = parvane::test::ParameterRow;
    parvane::test::expectParameterMatches (eq, Row{ 0, "Mix", "Mix", 0.0f, 100.0f, 100.0f, "%" });
    parvane::test::expectParameterMatches (eq, Row{ 1, "Post Gain", "Post Gain", -12.0f, 12.0f, 0.0f, "" });
    EXPECT_NEAR (eq.getParam (0)->getCurrentValue(), 100.0f, 1.0e-3f);

    // Starting frequencies by band. They are compared with the current values, and the table rows
    // below leave the frequency default open with anyValue.
    const float initialHz[] = { 94.4f, 429.0f, 1452.2f, 4940.2f, 800.0f, 800.0f, 800.0f, 800.0f, 800.0f, 800.0f };
    for (int j = 0; j < TarnwellEQAP::numBands; ++j)
    {
        // Names count from 1 while indices count from 0: j = 0 is "Freq 1" at parameter 2, and j =
        // 9 is "Freq 10", "Gain 10" and "Q 10" at parameters 29, 30 and 31.
        const auto n = juce::String (j + 1);
        const auto freqId = ("Freq " + n).toStdString(), gainId = ("Gain " + n).toStdString(),
                   qId = ("Q " + n).toStdString();
        const auto freqName = ("Freq " + n).toStdString(), gainName = ("Gain " + n).toStdString(),
                   qName = ("Q " + n).toStdString();
        parvane::test::expectParameterMatches (
            eq, Row{ 2 + 3 * j, freqId.c_str(), freqName.c_str(), 20.0f, 20000.0f, parvane::test::anyValue, "Hz" });
        parvane::test::expectParameterMatches (
            eq, Row{ 3 + 3 * j, gainId.c_str(), gainName.c_str(), -30.0f, 30.0f, 0.0f, "dB" });
        parvane::test::expectParameterMatches (
            eq, Row{ 4 + 3 * j, qId.c_str(), qName.c_str(), 0.1f, 10.0f, 0.70710677f, "" });
        EXPECT_NEAR (eq.getParam (2 + 3 * j)->getCurrentValue(), initialHz[j], 0.1f) << j;
        // A new instance has its Q at 2, apart from the 0.70710677 in the row above, so the
        // current value needs its own check.
        EXPECT_NEAR (eq.getParam (4 + 3 * j)->getCurrentValue(), 2.0f, 1.0e-4f) << j;
        EXPECT_EQ (eq.bands[(size_t) j].isActive(), j < 4) << j;
    }
}

// Band 1 at 1 kHz, Q 0.7, +9 dB (where the shape has a gain): the measured steady-state gain at a
// table of frequencies against the cascaded analytic sections, at and below 44.1 kHz.
TEST_P (TarnwellResponse, EachShapeAndOrderMatchesTheAnalyticDesign)
{
    const auto& c = GetParam();
    // Declared before the processor and therefore destroyed after it.
    const parvane::test::ScopedSharedRate shared (c.rate, 256);
    TarnwellEQAP eq;
    eq.prepareToPlay (c.rate, 256);
    soloFirstBand (eq, c.type, c.order);
    setPlain (*eq.getParam (2), 1000.0f);
    setPlain (*eq.getParam (3), 9.0f);
    setPlain (*eq.getParam (4), 0.7f);
    // Silence for 1.5 s lets the three new values finish gliding, so the sines below meet a filter
    // that no longer moves. The returned sample is not needed.
    run (eq, c.rate, 0.0, 1.5, 1);

    const float gain = std::pow (10.0f, 9.0f / 20.0f);
    // The highest frequency, 6 kHz, stays below half of the lowest rate in the table (11025 Hz).
    for (const double hz : { 120.0, 500.0, 1000.0, 2000.0, 6000.0 })
    {
        const double expected = analyticMagnitude (c, 1000.0, 0.7f, gain, hz);
        // Only the last 4096 samples are fitted, which leaves out the filter's response to the
        // sine's start. At 44100 Hz that skips the first 13312 samples.
        const auto out = run (eq, c.rate, hz, 0.4, 4096);
        // The fit takes the frequency in cycles per sample; dividing by the input amplitude of 0.1
        // turns the fitted amplitude into a linear gain.
        const double measured = fitSine (out.data(), (int) out.size(), hz / c.rate).amplitude / 0.1;
        // Deep stop bands are compared down to -80 dB.
        EXPECT_NEAR (gainToDb (juce::jmax (measured, 1.0e-4)), gainToDb (juce::jmax (expected, 1.0e-4)), 0.1)
            << "type " << c.type << " order " << c.order << " at " << hz << " Hz";
    }
}

// A selection, not the full product: shapes 1 to 8 each occur at least once, spread over orders 1,
// 2, 4 and 8 and rates from 22.05 to 96 kHz.
INSTANTIATE_TEST_SUITE_P (Cases, TarnwellResponse,
                          testing::Values (ResponseCase{ 1, 1, 44100.0 }, ResponseCase{ 1, 8, 48000.0 },
                                           ResponseCase{ 2, 2, 44100.0 }, ResponseCase{ 2, 4, 96000.0 },
                                           ResponseCase{ 3, 1, 44100.0 }, ResponseCase{ 4, 2, 48000.0 },
                                           ResponseCase{ 5, 1, 44100.0 }, ResponseCase{ 6, 4, 44100.0 },
                                           ResponseCase{ 7, 1, 44100.0 }, ResponseCase{ 8, 2, 22050.0 }));

TEST (TarnwellEQAP, AFreshInstanceIsUnityAfterItsFirstBlockFade)
{
    const parvane::test::ScopedSharedRate shared (44100.0, 512);
    TarnwellEQAP eq;
    eq.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> block (2, 512), input (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (4);
    for (int b = 0; b < 40; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                input.setSample (c, i, 0.2f * (2.0f * random.nextFloat() - 1.0f));
        // Processing overwrites the block, so the input stays in its own buffer for the
        // comparison.
        block.makeCopyOf (input);
        eq.processInternal (block, midi);
        if (b == 0)
        {
            // The first block fades in from exactly zero, so only its first sample is checked.
            // From the second block on, output and input must agree at the same index, which also
            // rules out any delay.
            EXPECT_EQ (block.getSample (0, 0), 0.0f);
            continue;
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_NEAR (block.getSample (c, i), input.getSample (c, i), 1.0e-5f) << b;
    }
}

TEST (TarnwellEQAP, ResponseCurvesCountTheBandsOnBothChannels)
{
    const parvane::test::ScopedSharedRate shared (44100.0, 256);
    TarnwellEQAP eq;
    eq.prepareToPlay (44100.0, 256);
    soloFirstBand (eq, MultiModeFilter::peak, 1);
    setPlain (*eq.getParam (2), 1000.0f);
    setPlain (*eq.getParam (3), 12.0f);
    run (eq, 44100.0, 0.0, 1.5, 1);

    // Asking for 1000 gives 250 points, while 1001 further down gives all 1001. With the coarser
    // spacing the top of the peak can fall between two points, hence the wide 0.5 dB tolerance.
    eq.refreshResponseCurves (1000);
    ASSERT_EQ (eq.getTotalResponse().size(), 250);
    double peak = 0.0;
    for (auto v : eq.getTotalResponse())
        peak = juce::jmax (peak, v);
    EXPECT_NEAR (gainToDb (peak), 12.0, 0.5);

    // A band on one channel only still filters, but is not part of the total.
    eq.bands[0].filter.setUseRight (false);
    eq.refreshResponseCurves (1001);
    ASSERT_EQ (eq.getTotalResponse().size(), 1001);
    // The values are linear magnitudes. With the only band in use left out, nothing alters the
    // total, so it must be exactly 1 and no tolerance is needed.
    for (auto v : eq.getTotalResponse())
        ASSERT_EQ (v, 1.0);
    // The band's own curve may still be empty when the refresh returns, so it is polled for.
    EXPECT_TRUE (parvane::test::runUntil ([&] { return !eq.getResponseCurve (0).isEmpty(); }));
    EXPECT_NEAR (eq.getResponseCurve (-1).getBounds().getHeight(), 0.0f, 1.0e-4f);
}

TEST (TarnwellEQAP, QAndGainFollowTheShapeAndSlope)
{
    const parvane::test::ScopedSharedRate shared (44100.0, 256);
    TarnwellEQAP eq;
    auto& band = eq.bands[0];
    band.filter.setFilterType (MultiModeFilter::lowPass);
    band.filter.setOrder (4);
    eq.updateBandRanges (0);
    // At order 4 the low pass has its Q limited to 3, and its gain control is disabled.
    EXPECT_NEAR (band.qParam->getFullRange().end, 3.0f, 1.0e-5f);
    EXPECT_FALSE (band.gainParam->isEnabled());

    band.filter.setFilterType (MultiModeFilter::peak);
    // The order is still 4, so the rise of the Q limit from 3 to 12 comes from the shape alone.
    eq.updateBandRanges (0);
    EXPECT_NEAR (band.qParam->getFullRange().end, 12.0f, 1.0e-5f);
    EXPECT_TRUE (band.gainParam->isEnabled());

    band.filter.setFilterType (MultiModeFilter::bandPass);
    eq.updateBandRanges (0);
    EXPECT_FALSE (band.gainParam->isEnabled());
}

// A damaged preset's type and order pick filter stages: they are clamped, never used as given.
TEST (TarnwellEQAP, StoredTypesAndOrdersAreClampedAndMissingKeysLeaveBandsOff)
{
    const parvane::test::ScopedSharedRate shared (44100.0, 256);
    TarnwellEQAP eq;
    juce::ValueTree tree ("TarnwellEQ");
    tree.setProperty ("enabled0", true, nullptr);
    tree.setProperty ("set0", true, nullptr);
    // Band 0 gets numbers beyond both ends, an order far too high and a negative type; band 1 gets
    // text for its order and a type that is too high.
    tree.setProperty ("order0", 1000000, nullptr);
    tree.setProperty ("filterType0", -3, nullptr);
    tree.setProperty ("order1", "nan", nullptr);
    tree.setProperty ("filterType1", 99, nullptr);
    eq.loadExtraState (tree);
    EXPECT_EQ (eq.bands[0].filter.getOrder(), 8);
    EXPECT_EQ (eq.bands[0].filter.getFilterType(), MultiModeFilter::lowPass);
    EXPECT_EQ (eq.bands[1].filter.getFilterType(), MultiModeFilter::peakDefault);
    // Which order the text turns into is left open; it must only be a usable one, at least 1.
    EXPECT_GE (eq.bands[1].filter.getOrder(), 1);
    // Band 1 is included: it has a stored type and order but no "enabled1" or "set1", and that
    // keeps it off. Bands 1 to 3 are active on a new instance, so loading has to switch them off.
    for (int j = 1; j < TarnwellEQAP::numBands; ++j)
        EXPECT_FALSE (eq.bands[(size_t) j].isActive()) << j;

    eq.prepareToPlay (44100.0, 256);
    const auto out = run (eq, 44100.0, 300.0, 0.5, 2048);
    for (float y : out)
        ASSERT_TRUE (std::isfinite (y));
}

TEST (TarnwellEQAP, BandKeysAndTheOwnLimiterRoundTrip)
{
    const parvane::test::ScopedSharedRate shared (44100.0, 256);
    TarnwellEQAP source;
    // Band 6 is inactive on a new instance, so the flags read from the target can only have come
    // through the saved tree.
    source.bands[6].filter.setInUse (true);
    source.bands[6].filter.setEnabled (true);
    source.bands[6].filter.setFilterType (MultiModeFilter::highShelf);
    source.bands[6].filter.setOrder (4);
    source.bands[6].filter.setUseLeft (false);
    source.bandLimiter.setThreshold (-2.5f);
    juce::ValueTree saved ("TarnwellEQ");
    source.saveExtraState (saved);
    EXPECT_TRUE (saved.hasProperty ("useLimiter"));

    TarnwellEQAP target;
    target.loadExtraState (saved);
    const auto& f = target.bands[6].filter;
    EXPECT_TRUE (f.isInUse() && f.isEnabled() && !f.isUsingLeft() && f.isUsingRight());
    EXPECT_EQ (f.getFilterType(), MultiModeFilter::highShelf);
    EXPECT_EQ (f.getOrder(), 4);
    EXPECT_FLOAT_EQ (target.bandLimiter.getThreshold(), -2.5f);
    // The frame's output limiter is a separate object and keeps its own settings.
    EXPECT_NE (target.limiter.getThreshold(), -2.5f);
}

// The curve clean-up message is posted to the message thread; a processor destroyed before it runs
// must not be touched by it.
TEST (TarnwellEQAP, CurveCleanUpAfterDestructionIsHarmless)
{
    const parvane::test::ScopedSharedRate shared (44100.0, 256);
    {
        TarnwellEQAP eq;
        eq.refreshResponseCurves (300);
    }
    // Polls six times to give the posted message a chance to run after the processor is gone.
    // There is no result to compare; the test passes by getting through.
    int ticks = 0;
    EXPECT_TRUE (parvane::test::runUntil ([&] { return ++ticks > 5; }));
}

// The panel's band switch pressed while the audio thread redesigns the band in every piece of a
// gliding block: a band switched off stays off (a design once switched it back on when the switch
// landed between the audio thread's look at it and the design).
TEST (TarnwellBandSwitch, ABandSwitchedOffWhileTheAudioThreadRedesignsItStaysOff)
{
    const parvane::test::ScopedSharedRate shared (44100.0, 1);
    TarnwellEQAP eq;
    eq.prepareToPlay (44100.0, 1);
    soloFirstBand (eq, MultiModeFilter::peak, 1);
    auto& band = eq.bands[0];

    // Both atomics are captured by reference, so the thread must be joined before they go out of
    // scope.
    std::atomic<bool> stop{ false };
    std::atomic<int> blocks{ 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> block (2, 32);
            juce::MidiBuffer midi;
            while (!stop.load())
            {
                block.clear();
                eq.processInternal (block, midi);
                ++blocks;
            }
        });
    // Returns once that many more blocks have finished. The first of them may already have been
    // under way at the call.
    const auto waitForBlocks = [&blocks] (int count)
    {
        const int target = blocks.load() + count;
        while (blocks.load() < target)
            std::this_thread::yield();
    };

    int switchedBackOn = 0;
    for (int i = 0; i < 600; ++i)
    {
        // A new frequency keeps the band gliding, so every piece designs it again.
        setPlain (*band.freqParam, i % 2 == 0 ? 10000.0f : 100.0f);
        band.filter.setEnabled (true);
        waitForBlocks (1);
        band.filter.setEnabled (false);
        // Two blocks, because the first may have begun before the switch was pressed; the second
        // began after it, so a band that is on now was switched on by the processing.
        waitForBlocks (2);
        // Counted rather than asserted on the spot: leaving the test early would destroy a thread
        // that is still joinable, which ends the program.
        if (band.filter.isEnabled())
            ++switchedBackOn;
    }
    stop = true;
    audio.join();
    EXPECT_EQ (switchedBackOn, 0);
}
