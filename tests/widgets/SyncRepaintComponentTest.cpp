/*
 * Checks the throttle that lets a view or a proxy repaint at most 40 times a second, and the
 * filter that fades a picture's borders. The throttle tests pass times in seconds straight to
 * refresh() and read its answer, so the results don't hang on real time. The fade tests draw a
 * picture through applyEffect() into an off-screen image and read its pixels, at chosen points or
 * against the same picture clipped by the filter's mask. The mask is fitted to the picture last
 * faded, so it is read after applyEffect().
 */
#include "widgets/SyncRepaintComponent.h"

#include "context/MySharedData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <utility>

namespace
{
struct RateCase
{
    double displayHz;
    int expectedRepaints;
};

class ThrottleByDisplayRate : public testing::TestWithParam<RateCase>
{
};

// One second of display refreshes at the given rate, on a fake clock.
TEST_P (ThrottleByDisplayRate, RepaintsAtMostFortyTimesASecond)
{
    SyncRepaintComponent view;
    // The view and the proxy are asked at the same times and must both reach the full count, so a
    // repaint of one must not use up the other's slot.
    SyncRepaintProxy proxyTargetOwner (&view);
    const double start = 100.0;
    int viewRepaints = 0, proxyRepaints = 0;
    // Rounding up covers the whole second: 62.5 Hz gives 63 refreshes, the last one at 62 * 16 =
    // 992 ms.
    const int refreshes = (int) std::ceil (GetParam().displayHz);
    for (int k = 0; k < refreshes; ++k)
    {
        // Computed from k instead of by adding steps, so rounding errors don't pile up and push a
        // refresh across the edge of a slot.
        const double t = start + k / GetParam().displayHz;
        viewRepaints += view.refresh (t) ? 1 : 0;
        proxyRepaints += proxyTargetOwner.refresh (t) ? 1 : 0;
    }
    EXPECT_EQ (viewRepaints, GetParam().expectedRepaints);
    EXPECT_EQ (proxyRepaints, GetParam().expectedRepaints);
    EXPECT_LE (viewRepaints, 40);
}

// Frames fall on the first refresh at or after each 25 ms slot: all 40 whenever the display
// refreshes at least 40 times a second (at 60 Hz two refreshes out of three; at 62.5 Hz, JUCE's
// 16 ms tick on Linux, likewise), every refresh at 30 Hz.
INSTANTIATE_TEST_SUITE_P (Displays, ThrottleByDisplayRate,
                          testing::Values (RateCase{ 144.0, 40 }, RateCase{ 62.5, 40 }, RateCase{ 60.0, 40 },
                                           RateCase{ 30.0, 30 }));

// A pause starts the slots afresh: the next refresh is due, the one right after it is not (no
// burst of frames to catch up).
TEST (SyncRepaintComponent, APauseStartsTheFramesAfreshWithoutABurst)
{
    SyncRepaintComponent view;
    EXPECT_TRUE (view.refresh (10.0));
    // Forty slots have passed since 10.0, yet one repaint is owed. The next is due from 11.025:
    // 11.016 comes too early and 11.025 is just in time.
    EXPECT_TRUE (view.refresh (11.0));
    EXPECT_FALSE (view.refresh (11.016));
    EXPECT_TRUE (view.refresh (11.025));
}

TEST (SyncRepaintComponent, SetsFrameDueOnEveryThrottledRepaint)
{
    SyncRepaintComponent view;
    // Cleared by hand, since only a change from false to true shows that refresh() set it.
    view.frameDue = false;
    EXPECT_TRUE (view.refresh (10.0));
    EXPECT_TRUE (view.frameDue);
    view.frameDue = false;
    EXPECT_FALSE (view.refresh (10.01));
    EXPECT_FALSE (view.frameDue);
}

TEST (SyncRepaintComponent, ADisabledParentStopsItsChildren)
{
    juce::Component parent;
    SyncRepaintComponent child;
    juce::Component target;
    parent.addAndMakeVisible (child);
    parent.addAndMakeVisible (target);
    // The target is a plain juce::Component, which JUCE counts as disabled while its parent is;
    // the proxy has to follow that state.
    SyncRepaintProxy proxy (&target);

    parent.setEnabled (false);
    EXPECT_FALSE (child.refresh (10.0));
    EXPECT_FALSE (proxy.refresh (10.0));
    parent.setEnabled (true);
    // The same time as the refused calls: a refusal for a disabled parent must not use up the
    // slot.
    EXPECT_TRUE (child.refresh (10.0));
    EXPECT_TRUE (proxy.refresh (10.0));
}

TEST (SyncRepaintComponent, NoGraphPaintingStopsTheProxiesButNotTheViews)
{
    auto shared = MySharedData::getInstance();
    juce::Component target;
    SyncRepaintProxy proxy (&target);
    SyncRepaintComponent view;

    shared->noGraphPainting = true;
    EXPECT_FALSE (proxy.refresh (10.0));
    EXPECT_TRUE (view.refresh (10.0));
    // Put back before the end, also because a flag left on would hold back the proxies of a later
    // test that uses the same shared data.
    shared->noGraphPainting = false;
    EXPECT_TRUE (proxy.refresh (10.0));
}

struct CornerCase
{
    int w, h, corner;
};

class EdgeFadeCorners : public testing::TestWithParam<CornerCase>
{
};

TEST_P (EdgeFadeCorners, AreTheSmallerSidesShareCappedAtForty)
{
    // The result is cut down to a whole number, not rounded: 720 * 0.03 = 21.6 gives 21, and 20 *
    // 0.03 = 0.6 gives 0, no corner at all. 2000 * 0.03 = 60 meets the cap of 40.
    EXPECT_EQ (EdgeFadeFilter::cornerSizeFor (GetParam().w, GetParam().h, 0.03f), GetParam().corner);
}

INSTANTIATE_TEST_SUITE_P (Sizes, EdgeFadeCorners,
                          testing::Values (CornerCase{ 100, 20, 0 }, CornerCase{ 2000, 2000, 40 },
                                           CornerCase{ 400, 300, 9 }, CornerCase{ 1280, 720, 21 }));

juce::Image whiteSource (int w, int h)
{
    juce::Image source (juce::Image::ARGB, w, h, true);
    source.clear (source.getBounds(), juce::Colours::white);
    return source;
}

// The picture comes by value, but a copied juce::Image shares its pixels with the caller's.
// Repeated calls with one source therefore rely on the filter leaving shared pixels alone.
int alphaAfterFade (EdgeFadeFilter& fade, juce::Image source, int x, int y)
{
    juce::Image out (juce::Image::ARGB, source.getWidth(), source.getHeight(), true);
    {
        // The block ends the Graphics before the pixel is read, so that its drawing is finished.
        juce::Graphics g (out);
        fade.applyEffect (source, g, 1.0f, 1.0f);
    }
    return out.getPixelAt (x, y).getAlpha();
}

TEST (EdgeFadeFilter, FadesTheBorderAndKeepsTheMiddle)
{
    EdgeFadeFilter fade;
    const auto source = whiteSource (2000, 2000);
    EXPECT_EQ (alphaAfterFade (fade, source, 1000, 1000), 255);
    // Rising from the edge into the 40-pixel border.
    const int edge = alphaAfterFade (fade, source, 1000, 0);
    const int inside = alphaAfterFade (fade, source, 1000, 20);
    EXPECT_LT (edge, 10);
    EXPECT_GT (inside, edge);
    EXPECT_LT (inside, 255);
    EXPECT_EQ (alphaAfterFade (fade, source, 1000, 45), 255);
    // The corner lies in two fading borders at once, so its limit is lower than that of the top
    // edge.
    EXPECT_LT (alphaAfterFade (fade, source, 0, 0), 5);
}

TEST (EdgeFadeFilter, RebuildsItsMaskOnlyWhenTheSizeOrFractionChangesAndSharesOneTemplate)
{
    EdgeFadeFilter a, b;
    auto small = whiteSource (100, 20);
    auto large = whiteSource (300, 200);
    alphaAfterFade (a, small, 50, 10);
    alphaAfterFade (a, small, 50, 10);
    EXPECT_EQ (a.getMaskBuildCount(), 1);
    EXPECT_EQ (a.getMask().getBounds(), small.getBounds());

    alphaAfterFade (b, large, 150, 100);
    EXPECT_EQ (b.getMask().getBounds(), large.getBounds());
    EXPECT_EQ (a.getMask().getBounds(), small.getBounds());
    // juce::Image compares the pixel storage, not the content: equal means that both filters hold
    // the very same template.
    EXPECT_TRUE (a.getTemplate() == b.getTemplate());
    EXPECT_EQ (a.getTemplate().getBounds(), juce::Rectangle<int> (128, 128));

    // The size stays 100 by 20, so the new fraction alone must bring the second build.
    a.fadeFraction = 0.1f;
    alphaAfterFade (a, small, 50, 10);
    EXPECT_EQ (a.getMaskBuildCount(), 2);
}
} // namespace

namespace
{
juce::Image translucentNoise (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Random random (3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour (random.nextInt()).withAlpha ((juce::uint8) random.nextInt (256)));
    return image;
}

// Over an opaque background, so the faded source's blend shows in every channel.
juce::Image backdrop (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), juce::Colour (0xff204060));
    return image;
}

class EdgeFadeSizes : public testing::TestWithParam<juce::Point<int>>
{
};

// The reference is the renderer clipping the source's draw to the mask.
TEST_P (EdgeFadeSizes, GivesWhatDrawingThroughTheMaskGives)
{
    const int w = GetParam().x;
    const int h = GetParam().y;
    const auto source = translucentNoise (w, h);

    EdgeFadeFilter fade;
    // The filter gets pixels of its own, because the untouched source is drawn again for the
    // reference.
    auto mine = source.createCopy();
    auto out = backdrop (w, h);
    {
        juce::Graphics g (out);
        fade.applyEffect (mine, g, 1.0f, 1.0f);
    }

    auto reference = backdrop (w, h);
    {
        juce::Graphics g (reference);
        // The mask exists at this size only because applyEffect() ran above, so the reference has
        // to come second.
        g.reduceClipRegion (fade.getMask(), juce::AffineTransform());
        g.drawImageAt (source, 0, 0);
    }

    int largest = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto a = out.getPixelAt (x, y);
            const auto b = reference.getPixelAt (x, y);
            for (const auto& pair : { std::pair{ a.getRed(), b.getRed() }, std::pair{ a.getGreen(), b.getGreen() },
                                      std::pair{ a.getBlue(), b.getBlue() }, std::pair{ a.getAlpha(), b.getAlpha() } })
                largest = juce::jmax (largest, std::abs ((int) pair.first - (int) pair.second));
        }
    // The renderer rounds a few clip levels its own way: two levels at most.
    EXPECT_LE (largest, 2);
}

INSTANTIATE_TEST_SUITE_P (Sizes, EdgeFadeSizes,
                          testing::Values (juce::Point<int> (100, 20), juce::Point<int> (300, 200),
                                           juce::Point<int> (640, 360)));

TEST (EdgeFadeFilter, LeavesAPictureThatOthersHoldUnfaded)
{
    EdgeFadeFilter fade;
    auto source = whiteSource (200, 200);
    // A second handle on the same pixels: a fade done in place would darken or thin the corner
    // seen through it.
    const auto holder = source;
    alphaAfterFade (fade, source, 0, 0);
    EXPECT_EQ (holder.getPixelAt (0, 0), juce::Colours::white);
}
} // namespace
