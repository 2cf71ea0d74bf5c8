/*
 * Checks the spectrum view in two ways: static helpers run on small hand-made vectors, while whole
 * views follow an FFTProcessor fed with sine blocks. A live test prepares the analyser, shows and
 * sizes the view, plays at least one FFT length and only then expects updateSpectrum to report a
 * new picture. The value -1 marks a display point without a bin, for fillGaps and
 * SpectrumFeed::resample alike.
 */
#include "effect_ui/FFTGraphView.h"

#include "base/SharedFolders.h"
#include "effect_ui/SpectrumFeed.h"
#include "effects/FFTProcessor.h"
#include "support/ScopedSharedRate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// The static position runs on across blocks, calls and tests, so consecutive calls at one
// frequency join without a jump in phase. The length is rounded up to whole blocks of 512: a total
// of 1000 would send 1024 samples.
void feedSine (FFTProcessor& p, double hz, int total, float amplitude = 0.5f)
{
    static int position = 0;
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += 512)
    {
        juce::AudioBuffer<float> block (2, 512);
        for (int i = 0; i < 512; ++i, ++position)
            for (int c = 0; c < 2; ++c)
                block.setSample (
                    c, i,
                    amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * position / 44100.0));
        p.processInternal (block, midi);
    }
}

struct WidthCase
{
    int width, points;
};

class FFTGraphViewWidth : public ::testing::TestWithParam<WidthCase>
{
};
} // namespace

TEST_P (FFTGraphViewWidth, TakesOnePointPerPixelWithin256To2048)
{
    // No analyser is needed here, as the size alone sets the points and the trail. At width 3000
    // the points stop at 2048 while the trail must stay within 1280, so the two limits are
    // separate.
    FFTGraphView view (nullptr);
    view.setSize (GetParam().width, 200);
    EXPECT_EQ (view.getNumPoints(), GetParam().points);
    EXPECT_LE (view.getTrail().getWidth(), 1280);
    EXPECT_LE (view.getTrail().getHeight(), 720);
}

INSTANTIATE_TEST_SUITE_P (Widths, FFTGraphViewWidth,
                          ::testing::Values (WidthCase{ 100, 256 }, WidthCase{ 256, 256 }, WidthCase{ 300, 300 },
                                             WidthCase{ 2048, 2048 }, WidthCase{ 3000, 2048 }));

TEST (FFTGraphView, GapsAreFilledFromTheirValidNeighbours)
{
    std::vector<float> v (20, 0.5f);
    v[9] = 1.0f;
    // Three gaps between 1 and 2 make four steps of 0.25, hence 1.25, 1.5 and 1.75. A gap at
    // either end of the curve has one valid neighbour and copies it.
    v[10] = v[11] = v[12] = -1.0f;
    v[13] = 2.0f;
    v[0] = v[1] = -1.0f;
    v[19] = -1.0f;
    FFTGraphView::fillGaps (v);
    EXPECT_FLOAT_EQ (v[10], 1.25f);
    EXPECT_FLOAT_EQ (v[11], 1.5f);
    EXPECT_FLOAT_EQ (v[12], 1.75f);
    EXPECT_FLOAT_EQ (v[0], 0.5f);  // only a right neighbour
    EXPECT_FLOAT_EQ (v[19], 0.5f); // only a left neighbour

    // With no valid point to copy from, the whole curve becomes 0 and keeps its length.
    std::vector<float> none (5, -1.0f);
    FFTGraphView::fillGaps (none);
    EXPECT_EQ (none, std::vector<float> (5, 0.0f));
}

TEST (FFTGraphView, PeaksHoldAndFallByFourTenthsPerFrame)
{
    // 2.0 falls to 1.6, which beats the new 1.0. 0.3 would fall below zero, so it ends at the new
    // value 0.
    std::vector<float> held;
    FFTGraphView::holdPeaks ({ 2.0f, 0.3f }, held, false);
    FFTGraphView::holdPeaks ({ 1.0f, 0.0f }, held, false);
    EXPECT_FLOAT_EQ (held[0], 1.6f);
    EXPECT_FLOAT_EQ (held[1], 0.0f);

    // In difference mode peaks compare by size and fall towards zero from either side: -1.0
    // becomes -0.6 and outweighs +0.5, and 0.2 stops at 0 instead of crossing to -0.2.
    std::vector<float> difference;
    FFTGraphView::holdPeaks ({ -1.0f, 0.2f }, difference, true);
    FFTGraphView::holdPeaks ({ 0.5f, 0.0f }, difference, true);
    EXPECT_FLOAT_EQ (difference[0], -0.6f);
    EXPECT_FLOAT_EQ (difference[1], 0.0f);
}

TEST (FFTGraphView, AQuarterOfTheHeightIsOneDecade)
{
    // One unit covers 50 of the 200 pixels, so from 195 the top is reached at 195 / 50 = 3.9 and
    // the bottom at -0.1. A difference has its zero at half height, leaving room for both signs.
    EXPECT_FLOAT_EQ (FFTGraphView::valueToY (0.0f, 200.0f, false), 195.0f); // 97.5 %
    EXPECT_NEAR (FFTGraphView::valueToY (3.9f, 200.0f, false), 0.0f, 1e-4f);
    EXPECT_NEAR (FFTGraphView::valueToY (-0.1f, 200.0f, false), 200.0f, 1e-4f);
    EXPECT_FLOAT_EQ (FFTGraphView::valueToY (1.0f, 200.0f, false) - FFTGraphView::valueToY (2.0f, 200.0f, false),
                     50.0f);
    EXPECT_FLOAT_EQ (FFTGraphView::valueToY (0.0f, 200.0f, true), 100.0f);
}

TEST (FFTGraphView, FadesOutIn20FramesAndBackIn10)
{
    FFTGraphView view (nullptr);
    // Ten steps fill the fade first, so the count below starts from fadeMax. The limit of 100 in
    // the loops makes a fade that never arrives fail instead of hang.
    for (int i = 0; i < 10; ++i)
        view.stepFade (true);
    EXPECT_EQ (view.getFade(), FFTGraphView::fadeMax);
    int frames = 0;
    while (view.getFade() > 0.0f && frames < 100)
    {
        view.stepFade (false);
        ++frames;
    }
    EXPECT_EQ (frames, 20);
    frames = 0;
    while (view.getFade() < FFTGraphView::fadeMax && frames < 100)
    {
        view.stepFade (true);
        ++frames;
    }
    EXPECT_EQ (frames, 10);
}

// Two views of one analyser (a slot row and a floating window) both follow it: neither takes the
// samples away from the other.
TEST (FFTGraphView, TwoViewsOfOneAnalyserBothUpdate)
{
    const parvane::test::ScopedSharedRate shared (44100.0, 512);
    FFTProcessor analyser;
    analyser.prepareToPlay (44100.0, 512);
    FFTGraphView a (&analyser), b (&analyser);
    for (auto* v : { &a, &b })
    {
        v->setVisible (true);
        v->setSize (400, 200);
    }
    EXPECT_FALSE (a.updateSpectrum());

    feedSine (analyser, 1000.0, analyser.getFFTSize());
    EXPECT_TRUE (a.updateSpectrum());
    EXPECT_TRUE (b.updateSpectrum());
    EXPECT_FALSE (a.updateSpectrum());
    EXPECT_FALSE (b.updateSpectrum());

    feedSine (analyser, 1000.0, analyser.getFFTSize());
    EXPECT_TRUE (b.updateSpectrum());
    EXPECT_TRUE (a.updateSpectrum());
    EXPECT_EQ (a.getHeld(), b.getHeld());
}

// The curve peaks where the display frequency axis puts the sine's frequency.
TEST (FFTGraphView, ASinePeaksAtItsFrequencyOnTheDisplayAxis)
{
    const parvane::test::ScopedSharedRate shared (44100.0, 512);
    FFTProcessor analyser;
    analyser.prepareToPlay (44100.0, 512);
    analyser.setFFTSize (4096);
    for (double hz : { 200.0, 1000.0, 5000.0 })
    {
        // A new view for each frequency, since peaks held from the previous sine could otherwise
        // win the search for the maximum.
        FFTGraphView view (&analyser);
        view.setVisible (true);
        view.setSize (512, 200);
        feedSine (analyser, hz, 8192);
        ASSERT_TRUE (view.updateSpectrum());
        const auto& held = view.getHeld();
        const auto peak = (int) (std::max_element (held.begin(), held.end()) - held.begin());
        const float expected = convertSpectrumNormalized_Mel (20.0f, 20000.0f, (float) hz) * (float) held.size();
        EXPECT_NEAR ((float) peak, expected, 4.0f) << hz;
        // A sine of amplitude 0.5 stands above the floor. Up high a display point spans several
        // bins and the five-point smoothing of log values flattens a single-bin peak, so only the
        // lower probes stand a full decade high.
        EXPECT_GT (held[(size_t) peak], hz <= 1000.0 ? 1.0f : 0.0f) << hz;
    }
}

TEST (SpectrumFeed, AveragingDownIgnoresPointsWithoutBins)
{
    // Four points shrink to two, each from a pair. The first pair has no bins and stays -1; the
    // second gives (1 + 3) / 2 = 2.
    std::vector<float> out (2);
    SpectrumFeed::resample ({ -1.0f, -1.0f, 1.0f, 3.0f }, out, false);
    EXPECT_EQ (out, (std::vector<float>{ -1.0f, 2.0f }));
    // Magnitudes 10 and 1000 average to 505, not to the mean of their logs.
    SpectrumFeed::resample ({ -1.0f, -1.0f, 1.0f, 3.0f }, out, true);
    EXPECT_EQ (out[0], -1.0f);
    EXPECT_NEAR (out[1], std::log10 (505.0f), 1e-4f);
}

namespace
{
struct TrailCase
{
    int width, height;
    int trailWidth, trailHeight;
};

class FFTGraphViewLayout : public ::testing::TestWithParam<TrailCase>
{
};
} // namespace

// The trail follows the view's size up to 1280 x 720; a view 20 px or less in either direction
// keeps the trail it had (here that of its natural 300 x 300).
TEST_P (FFTGraphViewLayout, TheTrailFollowsTheSizeWithinItsLimits)
{
    const auto c = GetParam();
    FFTGraphView view (nullptr);
    ASSERT_EQ (view.getBounds(), juce::Rectangle<int> (0, 0, 300, 300));
    view.setSize (c.width, c.height);
    EXPECT_EQ (view.getTrail().getWidth(), c.trailWidth);
    EXPECT_EQ (view.getTrail().getHeight(), c.trailHeight);
    // The point count follows the width even where the trail stays behind: 20 pixels give 256
    // points beside a 300-pixel trail.
    EXPECT_EQ (view.getNumPoints(), FFTGraphView::pointsForWidth (c.width));
}

INSTANTIATE_TEST_SUITE_P (Sizes, FFTGraphViewLayout,
                          ::testing::Values (TrailCase{ 20, 200, 300, 300 }, TrailCase{ 200, 20, 300, 300 },
                                             TrailCase{ 21, 21, 21, 21 }, TrailCase{ 1280, 720, 1280, 720 },
                                             TrailCase{ 1600, 900, 1280, 720 }, TrailCase{ 640, 480, 640, 480 }));
