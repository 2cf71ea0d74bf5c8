/*
 * Feeds known samples into a pair of queues and checks what the scope makes of them. A call to
 * paintGraph takes the queued samples, plots left against right into one of two frame buffers and
 * then shows that buffer, so a flip of the shown buffer tells that a frame was drawn. With fewer
 * than twenty samples, or without one of its queues, the scope draws nothing and does not flip.
 * The later tests paint the canvas or the whole component instead, to cover queue lifetime and
 * opacity.
 */
#include "widgets/Goniometer.h"

#include "support/TestEffects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// A scope whose transport beat the test sets.
class TestScope : public Goniometer
{
public:
    TestScope (LockFreeQueue::Ptr x, LockFreeQueue::Ptr y)
        : Goniometer (std::move (x), std::move (y))
    {
        setColour (10006, juce::Colour (0xff40c0ff));
    }
    // Starts off the first beat, on which zoom, rotation and fade wander, so a test sees a steady
    // view unless it sets 1 itself.
    int beat = 2;
    bool isShowingSecond() const { return isShowingSecondBuffer(); }
    // Reads whichever buffer is on show, so a test need not know how many frames have flipped
    // before it looks.
    const juce::Image& shownBuffer() const { return getBuffer (isShowingSecondBuffer() ? 1 : 0); }

protected:
    int getTransportBeat() const override { return beat; }
};

struct Feed
{
    LockFreeQueue::Ptr left = new LockFreeQueue();
    LockFreeQueue::Ptr right = new LockFreeQueue();

    // The two sides may differ in length, which is how a test gives one queue a surplus.
    void push (const std::vector<float>& l, const std::vector<float>& r)
    {
        left->push (l.data(), (int) l.size());
        right->push (r.data(), (int) r.size());
    }
};

// Each value is its index plus start, so a sample read back tells which position it was pushed at.
std::vector<float> ramp (int n, float start)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = start + (float) i;
    return v;
}

TEST (Goniometer, FewerThanTwentySamplesLeaveTheFrameAlone)
{
    Feed feed;
    TestScope scope (feed.left, feed.right);
    scope.setSize (200, 200);
    // One sample short of a frame: the buffers must not flip and the 19 samples must stay queued,
    // to count towards the next attempt.
    feed.push (std::vector<float> (19, 0.5f), std::vector<float> (19, 0.5f));
    scope.paintGraph();
    EXPECT_FALSE (scope.isShowingSecond());
    EXPECT_EQ (feed.left->getNumReady(), 19);

    feed.push ({ 0.5f }, { 0.5f });
    scope.paintGraph();
    EXPECT_TRUE (scope.isShowingSecond());
    EXPECT_EQ (feed.left->getNumReady(), 0);
}

TEST (Goniometer, ArraysGrowToTheFirstQueueAndASurplusIsSkippedOldestFirst)
{
    Feed feed;
    TestScope scope (feed.left, feed.right);
    scope.setSize (200, 200);
    EXPECT_EQ (scope.getSampleCapacity(), 200);
    // The left queue sets the frame's length at 500, beyond the capacity of 200. The right one
    // holds 700, so 700 - 500 = 200 are dropped from its front: the first kept is 1000 + 200 =
    // 1200 and the last 1200 + 499 = 1699.
    feed.push (ramp (500, 0.0f), ramp (700, 1000.0f));
    scope.paintGraph();

    EXPECT_EQ (scope.getSampleCapacity(), 500);
    EXPECT_EQ (scope.getXSamples()[0], 0.0f);
    EXPECT_EQ (scope.getXSamples()[499], 499.0f);
    // The right queue's 200 oldest were skipped.
    EXPECT_EQ (scope.getYSamples()[0], 1200.0f);
    EXPECT_EQ (scope.getYSamples()[499], 1699.0f);
    EXPECT_EQ (feed.right->getNumReady(), 0);
}

TEST (Goniometer, SilenceLandsOnTheCentrePixel)
{
    Feed feed;
    TestScope scope (feed.left, feed.right);
    scope.setSize (200, 160);
    feed.push (std::vector<float> (64, 0.0f), std::vector<float> (64, 0.0f));
    scope.paintGraph();

    const auto& frame = scope.shownBuffer();
    EXPECT_EQ (frame.getPixelAt (100, 80).getAlpha(), 255);
    // Nothing away from the centre: the trace degenerates to a point.
    for (int y = 0; y < frame.getHeight(); ++y)
        for (int x = 0; x < frame.getWidth(); ++x)
        {
            // Two pixels each way are allowed for the thickness of the dot.
            if (std::abs (x - 100) > 2 || std::abs (y - 80) > 2)
            {
                ASSERT_EQ (frame.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
            }
        }
    EXPECT_FLOAT_EQ (scope.getLevel(), 0.0f);
}

// A broken sample (NaN, infinite) plots as silence and a huge one at the image's edge: neither may
// reach the pixel position's int conversion as it is.
TEST (Goniometer, BrokenAndHugeSamplesStayOnTheImage)
{
    Feed feed;
    TestScope scope (feed.left, feed.right);
    scope.setSize (200, 160);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    feed.push ({ nan, inf, -inf, 1.0e30f, -1.0e30f }, { nan, nan, nan, 0.0f, 0.0f });
    // Brings the count to 25; the five samples above alone would be too few for a frame, and
    // nothing would be plotted.
    feed.push (std::vector<float> (20, nan), std::vector<float> (20, nan));
    scope.paintGraph();

    const auto& frame = scope.shownBuffer();
    EXPECT_EQ (frame.getPixelAt (100, 80).getAlpha(), 255);
    EXPECT_TRUE (std::isfinite (scope.getLevel()));
}

struct PhaseCase
{
    const char* name;
    float rightSign; // the right channel as +/- the left
};

class GoniometerPhase : public testing::TestWithParam<PhaseCase>
{
};

// Left across, right down: an in-phase signal lies on the falling diagonal, an out-of-phase one on
// the rising diagonal.
TEST_P (GoniometerPhase, PlotsTheSignalOnItsDiagonal)
{
    Feed feed;
    TestScope scope (feed.left, feed.right);
    scope.setSize (400, 400);
    std::vector<float> l, r;
    for (int i = 0; i < 200; ++i)
    {
        // 200 steps of 0.07 make about 14 radians, a little over two cycles, so the trace runs
        // along both halves of the diagonal; the peak of 0.9 keeps it off the image's edge.
        const float s = 0.9f * std::sin ((float) i * 0.07f);
        l.push_back (s);
        r.push_back (GetParam().rightSign * s);
    }
    feed.push (l, r);
    scope.paintGraph();

    const auto& frame = scope.shownBuffer();
    int onDiagonal = 0, elsewhere = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            if (frame.getPixelAt (x, y).getAlpha() > 128)
            {
                const int dx = x - 200, dy = y - 200;
                // Distance from the expected diagonal, zero where dx equals dy in phase and where
                // dx equals -dy out of phase. Pixel (250, 250) has dx = dy = 50: 0 for mono, but
                // 100 for antiphase.
                const int offDiagonal = GetParam().rightSign > 0 ? std::abs (dx - dy) : std::abs (dx + dy);
                (offDiagonal <= 3 ? onDiagonal : elsewhere)++;
            }
    // Without a least amount of ink, an empty frame would pass the check for strays below.
    EXPECT_GT (onDiagonal, 60);
    EXPECT_EQ (elsewhere, 0);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P (Signals, GoniometerPhase,
                          testing::Values (PhaseCase{ "mono", 1.0f }, PhaseCase{ "antiphase", -1.0f }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (Goniometer, WandersOnlyOnTheFirstBeat)
{
    Feed feed;
    TestScope scope (feed.left, feed.right);
    scope.setSize (200, 200);
    const float zoom = scope.getZoom(), rotation = scope.getRotation(), fade = scope.getFade();

    scope.beat = 3;
    feed.push (ramp (30, 0.0f), ramp (30, 0.0f));
    scope.paintGraph();
    EXPECT_EQ (scope.getZoom(), zoom);
    EXPECT_EQ (scope.getRotation(), rotation);
    EXPECT_EQ (scope.getFade(), fade);

    scope.beat = 1;
    for (int frame = 0; frame < 5; ++frame)
    {
        // Each frame empties the queues, so every round needs a fresh feed of at least twenty
        // samples.
        feed.push (ramp (30, 0.0f), ramp (30, 0.0f));
        scope.paintGraph();
        EXPECT_LE (std::abs (scope.getRotation()), 0.05f);
        EXPECT_GE (scope.getZoom(), 0.95f);
        EXPECT_LE (scope.getZoom(), 1.5f);
        EXPECT_GE (scope.getFade(), 0.5f);
        EXPECT_LE (scope.getFade(), 0.99f);
    }
    // The ranges above would also hold for a view that never moved; this shows that it did.
    EXPECT_NE (scope.getFade(), fade);
}

TEST (Goniometer, BelowOneHundredPixelsKeepsItsLayout)
{
    Feed feed;
    TestScope scope (feed.left, feed.right);
    scope.setSize (300, 240);
    // 90 is under the least width for a new layout, so buffers and canvas keep the 300 x 240 of
    // the previous size.
    scope.setSize (90, 240);
    EXPECT_EQ (scope.getBuffer (0).getBounds(), juce::Rectangle<int> (300, 240));
    EXPECT_EQ (scope.getCanvas().getBounds(), juce::Rectangle<int> (300, 240));
    EXPECT_FALSE (scope.hasHandle());
}

TEST (Goniometer, AMissingQueueDrawsNothing)
{
    Feed feed;
    TestScope scope (nullptr, feed.right);
    scope.setSize (200, 200);
    // 30 samples are enough for a frame, so it is the null left queue that stops the drawing, not
    // a short feed.
    feed.push (ramp (30, 0.0f), ramp (30, 0.0f));
    scope.paintGraph();
    EXPECT_FALSE (scope.isShowingSecond());
}
} // namespace

namespace
{
// Painting the canvas also takes the queued samples, as the empty queue after it in the test below
// shows.
void paintCanvas (XY_Graph& graph)
{
    juce::Image out (juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true);
    juce::Graphics g (out);
    graph.getCanvas().paint (g);
}

// The scope holds its own references to the strip's queues, so it may outlive the processor.
TEST (Goniometer, OpensAndClosesAgainstALiveProcessorAndOutlivesIt)
{
    auto effect = std::make_unique<parvane::test::TestGainEffect>();
    auto& queues = effect->outNode.displayQueues;
    const std::vector<float> block (256, 0.25f);
    for (int i = 0; i < 100; ++i)
    {
        Goniometer scope (queues[0], queues[1]);
        scope.setSize (150, 150);
        queues[0]->push (block.data(), (int) block.size());
        queues[1]->push (block.data(), (int) block.size());
        paintCanvas (scope);
        EXPECT_EQ (queues[0]->getNumReady(), 0);
    }

    Goniometer survivor (queues[0], queues[1]);
    survivor.setSize (150, 150);
    // The name queues refers into the effect and must not be used from here on; the survivor reads
    // through its own pointers.
    effect.reset();
    paintCanvas (survivor);
}
} // namespace

namespace
{
// An opaque component must cover its whole area, whatever its frames hold.
TEST (Goniometer, PaintsItsWholeAreaAsItIsOpaque)
{
    Goniometer scope (nullptr, nullptr);
    scope.setSize (120, 120);
    EXPECT_TRUE (scope.isOpaque());
    // Starts fully transparent, so opaque corners can only come from the paint call.
    juce::Image out (juce::Image::ARGB, 120, 120, true);
    {
        juce::Graphics g (out);
        scope.paint (g);
    }
    EXPECT_EQ (out.getPixelAt (0, 0).getAlpha(), 255);
    EXPECT_EQ (out.getPixelAt (119, 119).getAlpha(), 255);
}
} // namespace
