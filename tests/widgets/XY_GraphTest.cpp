/*
 * Checks the graph's parameters, buffers, frames and grid by calling its handlers directly. Small
 * subclasses paint a known picture into buffer 0, and one counts its calls, so a test can tell
 * whether a frame was asked for as well as what it shows. Mouse events are built by hand and sent
 * as press, drag and release, after which the parameters of a test effect are read back. Pictures
 * come from calling the canvas's paint() on an off-screen image. A graph gets its size before it
 * is used, because the mouse mapping and the buffers depend on it.
 */
#include "widgets/XY_Graph.h"

#include "support/TestEffects.h"
#include "widgets/EdgeFadeFilter.h"

#include <gtest/gtest.h>

namespace
{
using parvane::test::TestGainEffect;

// Fills buffer 0 in red every frame and counts frames and background layers.
class RedGraph : public XY_Graph
{
public:
    using XY_Graph::XY_Graph;
    void paintGraph() override
    {
        ++frames;
        buffers[0].clear (buffers[0].getBounds(), juce::Colours::red);
    }
    // Counts instead of drawing, so a test learns whether the layer was asked for without looking
    // at pixels.
    void drawBackground (juce::Graphics&) override { ++backgrounds; }
    int frames = 0;
    int backgrounds = 0;
};

// The position is relative to c, and the press position is set to the same point. Even a drag
// event thus carries no distance, so the graph has to work from the position alone.
juce::MouseEvent mouseAt (juce::Component& c, float x, float y)
{
    const juce::Point<float> where (x, y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where,
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), where, juce::Time::getCurrentTime(), 1, false);
}

// Calls paint() itself, so no window is needed, and JUCE adds neither child components nor a
// component effect. What the picture shows is the canvas's own work, on a transparent ground.
juce::Image renderCanvas (XY_Graph& graph)
{
    auto& canvas = graph.getCanvas();
    juce::Image out (juce::Image::ARGB, canvas.getWidth(), canvas.getHeight(), true);
    juce::Graphics g (out);
    canvas.paint (g);
    return out;
}

// An index of -1 stands for no parameter; one at or past the effect's count of parameters must act
// the same way.
struct HandleCase
{
    int xIndex, yIndex;
    bool hasHandle;
};

class GraphHandles : public testing::TestWithParam<HandleCase>
{
};

// Handles and gestures need both parameters; the effect has five.
TEST_P (GraphHandles, NeedBothParametersLive)
{
    TestGainEffect effect;
    RedGraph graph (&effect, GetParam().xIndex, GetParam().yIndex);
    graph.setSize (200, 100);
    EXPECT_EQ (graph.hasHandle(), GetParam().hasHandle);

    // Parameters 0 and 1 are watched whatever indices the graph got. With { 7, 1 } the y parameter
    // exists, yet it must keep its 0.3 too: one missing parameter switches off both.
    auto* a = effect.getParam (0);
    auto* b = effect.getParam (1);
    a->setNormalisedValue (0.3f, false, 0.0);
    b->setNormalisedValue (0.3f, false, 0.0);
    graph.mouseDown (mouseAt (graph, 150.0f, 25.0f));
    graph.mouseDrag (mouseAt (graph, 160.0f, 20.0f));
    graph.mouseUp (mouseAt (graph, 160.0f, 20.0f));
    if (GetParam().hasHandle)
    {
        // The press at (150, 25) alone would give 150 / 200 = 0.75 and 1 - 25 / 100 = 0.75.
        // Reading 0.8 on both, from 160 / 200 and 1 - 20 / 100, shows that the drag was followed.
        EXPECT_NEAR (a->getValue(), 0.8f, 1e-6f);
        EXPECT_NEAR (b->getValue(), 0.8f, 1e-6f);
    }
    else
    {
        EXPECT_FLOAT_EQ (a->getValue(), 0.3f);
        EXPECT_FLOAT_EQ (b->getValue(), 0.3f);
    }
}

// Index 5 is one past the last of the five parameters, the nearest wrong value.
INSTANTIATE_TEST_SUITE_P (Indices, GraphHandles,
                          testing::Values (HandleCase{ -1, -1, false }, HandleCase{ 0, -1, false },
                                           HandleCase{ -1, 1, false }, HandleCase{ 0, 5, false },
                                           HandleCase{ 7, 1, false }, HandleCase{ 0, 1, true }));

struct DragCase
{
    float x, y;
    float expectedX, expectedY;
};

class GraphDrag : public testing::TestWithParam<DragCase>
{
};

// x / width across, 1 - y / height up, clamped to 0..1 while dragging.
TEST_P (GraphDrag, SetsBothParametersInsideAGesture)
{
    TestGainEffect effect;
    RedGraph graph (&effect, 0, 1);
    graph.setSize (200, 100);
    auto* a = effect.getParam (0);
    auto* b = effect.getParam (1);

    // The press alone must open the gesture on both parameters, before any drag; the release must
    // close both, even when it happens outside the graph.
    graph.mouseDown (mouseAt (graph, 100.0f, 50.0f));
    EXPECT_TRUE (a->isGestureActive());
    EXPECT_TRUE (b->isGestureActive());
    graph.mouseDrag (mouseAt (graph, GetParam().x, GetParam().y));
    EXPECT_NEAR (a->getValue(), GetParam().expectedX, 1e-6f);
    EXPECT_NEAR (b->getValue(), GetParam().expectedY, 1e-6f);
    graph.mouseUp (mouseAt (graph, GetParam().x, GetParam().y));
    EXPECT_FALSE (a->isGestureActive());
    EXPECT_FALSE (b->isGestureActive());
}

// (50, 75) gives 50 / 200 = 0.25 and 1 - 75 / 100 = 0.25. (-40, 180) would give -0.2 and -0.8 and
// is held at 0; (260, -30) would give 1.3 on both and is held at 1.
INSTANTIATE_TEST_SUITE_P (Points, GraphDrag,
                          testing::Values (DragCase{ 0.0f, 0.0f, 0.0f, 1.0f }, DragCase{ 50.0f, 75.0f, 0.25f, 0.25f },
                                           DragCase{ -40.0f, 180.0f, 0.0f, 0.0f },
                                           DragCase{ 260.0f, -30.0f, 1.0f, 1.0f }));

TEST (XY_Graph, ATopLeftClickSetsXToZeroAndYToOne)
{
    TestGainEffect effect;
    RedGraph graph (&effect, 0, 1);
    graph.setSize (200, 100);
    // The values are read before the release, so a plain press without a drag has to set them.
    graph.mouseDown (mouseAt (graph, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ (effect.getParam (0)->getValue(), 0.0f);
    EXPECT_FLOAT_EQ (effect.getParam (1)->getValue(), 1.0f);
    graph.mouseUp (mouseAt (graph, 0.0f, 0.0f));
}

struct SizeCase
{
    int w, h;
    int bufferW, bufferH;
};

class GraphBuffers : public testing::TestWithParam<SizeCase>
{
};

TEST_P (GraphBuffers, FollowTheSizeUpTo1280By720)
{
    RedGraph graph (nullptr, -1, -1);
    // The size before any layout. The first two cases expect it to remain, since a graph 30 wide
    // or 10 high is too small for the buffers to follow.
    EXPECT_EQ (graph.getBuffer (0).getBounds(), juce::Rectangle<int> (600, 600));
    graph.setSize (GetParam().w, GetParam().h);
    for (int i : { 0, 1 })
        EXPECT_EQ (graph.getBuffer (i).getBounds(), juce::Rectangle<int> (GetParam().bufferW, GetParam().bufferH));
    // The canvas fills the graph even where the buffers differ in size, so a frame may have to be
    // scaled when drawn.
    EXPECT_EQ (graph.getCanvas().getBounds(), graph.getLocalBounds());
    EXPECT_EQ (graph.getInfoButton().getBounds(), juce::Rectangle<int> (20, 20));
}

// Each side is capped by itself, without keeping the proportions: 2000 by 900 becomes 1280 by 720.
INSTANTIATE_TEST_SUITE_P (Sizes, GraphBuffers,
                          testing::Values (SizeCase{ 30, 300, 600, 600 }, SizeCase{ 300, 10, 600, 600 },
                                           SizeCase{ 41, 11, 41, 11 }, SizeCase{ 400, 250, 400, 250 },
                                           SizeCase{ 2000, 900, 1280, 720 }));

TEST (XY_Graph, ASwitchedOffProcessorShowsAClearedBufferAndNoHandles)
{
    TestGainEffect effect;
    RedGraph graph (&effect, 0, 1);
    graph.setSize (100, 80);

    auto frame = renderCanvas (graph);
    EXPECT_EQ (graph.frames, 1);
    EXPECT_TRUE (graph.getCanvas().drewFrameLastTime);
    // Pure red needs a point clear of the faded border, where the alpha would be lower.
    EXPECT_EQ (frame.getPixelAt (5, 5), juce::Colours::red);

    // From here paintGraph() must not run, so the count stays at 1. The red of the earlier frame
    // is still a danger: the buffer has to be cleared, or it would show again.
    effect.enabledParam->setPlainValue (0.0f);
    frame = renderCanvas (graph);
    EXPECT_EQ (graph.frames, 1);
    EXPECT_FALSE (graph.getCanvas().drewFrameLastTime);
    EXPECT_EQ (frame.getPixelAt (50, 40).getAlpha(), 0);
    EXPECT_EQ (frame.getPixelAt (5, 5).getAlpha(), 0);

    // A disabled graph draws nothing either, with or without a processor.
    effect.enabledParam->setPlainValue (1.0f);
    // Without a processor there is no switch to consult, so setEnabled (false) is the only thing
    // that can stop this frame.
    RedGraph alone (nullptr, -1, -1);
    alone.setSize (100, 80);
    alone.setEnabled (false);
    renderCanvas (alone);
    EXPECT_EQ (alone.frames, 0);
}

TEST (XY_Graph, TheProcessorMayGoBeforeTheGraph)
{
    auto effect = std::make_unique<TestGainEffect>();
    RedGraph graph (effect.get(), 0, 1);
    graph.setSize (100, 80);
    // The graph does not own the effect and outlives it here. It must notice the loss: no handle,
    // and mouse events that do nothing.
    effect.reset();
    EXPECT_FALSE (graph.hasHandle());
    graph.mouseDown (mouseAt (graph, 10.0f, 10.0f));
    graph.mouseUp (mouseAt (graph, 10.0f, 10.0f));
    renderCanvas (graph);
    // A lost processor differs from one switched off: the graph goes on painting frames.
    EXPECT_EQ (graph.frames, 1);
}

// Draws the grid through its own mapping of frequencies: hz / 50 pixels.
class GridGraph : public RedGraph
{
public:
    GridGraph()
        : RedGraph (nullptr, -1, -1)
    {
    }
    float frequencyToX (float hz) override { return hz / 50.0f; }
};

// Looks at the rows above the lowest 16, so rows 0 to 63 of an 80-pixel picture. Any alpha above 0
// counts, however faint the line.
bool columnHasInk (const juce::Image& image, int x)
{
    // The bottom rows hold the labels.
    for (int y = 0; y < image.getHeight() - 16; ++y)
        if (image.getPixelAt (x, y).getAlpha() > 0)
            return true;
    return false;
}

juce::Image gridOf (XY_Graph& graph)
{
    // The size comes before the drawing, because lines are kept or dropped by their place within
    // the width; it matches the image below.
    graph.setSize (120, 80);
    graph.setColour (10006, juce::Colours::white);
    juce::Image out (juce::Image::ARGB, 120, 80, true);
    juce::Graphics g (out);
    graph.drawFrequencyGrid (g);
    return out;
}

TEST (XY_Graph, TheFrequencyGridDrawsOnlyLinesInsideTheGraph)
{
    // The base's mappings put everything at 0, which is skipped.
    RedGraph plain (nullptr, -1, -1);
    const auto empty = gridOf (plain);
    for (int x = 0; x < 120; ++x)
        EXPECT_FALSE (columnHasInk (empty, x)) << x;

    // 50 Hz .. 5 kHz fall at 1 .. 100 pixels; 10 and 15 kHz beyond the width.
    GridGraph grid;
    const auto drawn = gridOf (grid);
    // At 50 Hz a pixel these are 50, 200, 500, 1000, 2000 and 5000 Hz.
    for (int x : { 1, 4, 10, 20, 40, 100 })
        EXPECT_TRUE (columnHasInk (drawn, x)) << x;
    // Columns 30 and 60 would be 1500 and 3000 Hz, which have no line. Column 119 is the last one:
    // 10 and 15 kHz map to 200 and 300 and must be dropped, not pushed back to the edge.
    for (int x : { 30, 60, 119 })
        EXPECT_FALSE (columnHasInk (drawn, x)) << x;
}

TEST (XY_Graph, ASmallGraphDrawsNoBackgroundLayer)
{
    // Both sizes are 200 high, so the width alone decides: 49 falls just short of the 50 needed.
    for (const auto& size : { juce::Rectangle<int> (49, 200), juce::Rectangle<int> (200, 200) })
    {
        RedGraph graph (nullptr, -1, -1);
        graph.setBounds (size);
        // JUCE counts a component without a parent as showing only if it is visible and has a
        // window of its own.
        graph.addToDesktop (0);
        graph.setVisible (true);
        juce::Image out (juce::Image::ARGB, size.getWidth(), size.getHeight(), true);
        {
            juce::Graphics g (out);
            graph.paintOverChildren (g);
        }
        EXPECT_EQ (graph.backgrounds, size.getWidth() >= 50 ? 1 : 0);
        graph.removeFromDesktop();
    }
}
} // namespace

namespace
{
// Fills buffer 0 with translucent noise once; later frames keep it.
class NoiseGraph : public XY_Graph
{
public:
    using XY_Graph::XY_Graph;
    void paintGraph() override
    {
        // The noise is made for the buffer's size at the first frame, so the graph must be sized
        // before it is painted.
        if (filled)
            return;
        filled = true;
        auto& image = buffers[0];
        // A fixed seed gives the same noise on each run. The alphas run from 64 to 255, so no
        // pixel is fully transparent.
        juce::Random random (5);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                image.setPixelAt (
                    x, y, juce::Colour (random.nextInt()).withAlpha ((juce::uint8) (64 + random.nextInt (192))));
    }
    bool filled = false;
};

// The size is in the graph's own units; pixelScale is the number of picture pixels to one of them,
// so 200 by 120 at 2 makes a picture of 400 by 240.
struct CanvasCase
{
    int w, h;
    float pixelScale;
};

class CanvasFrame : public testing::TestWithParam<CanvasCase>
{
};

// The canvas used to draw the buffer scaled by the renderer (medium quality) with the handles on
// top, into the component effect's fresh picture, and to draw that through the edge fade's mask
// clip. Its own frame must look the same, border, corners and handle included, within the three
// levels that rounding once per axis (instead of once per pixel) is worth.
TEST_P (CanvasFrame, LooksAsTheScaledDrawThroughTheEdgeFadeDid)
{
    const auto c = GetParam();
    TestGainEffect effect;
    // Puts the handle close to the left edge, 6 pixels in at a width of 300, to test it where the
    // border is near. The 0.5 below keeps it at mid height, where the points are taken.
    effect.getParam (0)->setNormalisedValue (0.02f, false, 0.0);
    effect.getParam (1)->setNormalisedValue (0.5f, false, 0.0);
    NoiseGraph graph (&effect, 0, 1);
    graph.setSize (c.w, c.h);
    auto& canvas = graph.getCanvas();
    const int pw = juce::roundToInt ((float) c.w * c.pixelScale);
    const int ph = juce::roundToInt ((float) c.h * c.pixelScale);

    juce::Image mine (juce::Image::ARGB, pw, ph, true);
    {
        juce::Graphics g (mine);
        g.addTransform (juce::AffineTransform::scale (c.pixelScale));
        canvas.paint (g);
    }
    ASSERT_TRUE (canvas.drewFrameLastTime);

    // Read after the canvas has painted, since that call filled the buffer; both pictures thus
    // start from the same noise.
    const auto& buffer = graph.getBuffer (0);
    juce::Image picture (juce::Image::ARGB, pw, ph, true);
    {
        juce::Graphics g (picture);
        g.addTransform (juce::AffineTransform::scale (c.pixelScale));
        g.drawImage (buffer, 0, 0, c.w, c.h, 0, 0, buffer.getWidth(), buffer.getHeight(), false);
        graph.drawParameterHandles (g);
    }
    EdgeFadeFilter maskSource;
    auto scratch = picture.createCopy();
    // Run only to build the mask at this size. The faded scratch copy is thrown away, and the
    // picture itself stays unfaded for the clipped draw below.
    maskSource.fadeInPlace (scratch);
    juce::Image old (juce::Image::ARGB, pw, ph, true);
    {
        juce::Graphics g (old);
        g.reduceClipRegion (maskSource.getMask(), juce::AffineTransform());
        g.drawImageAt (picture, 0, 0);
    }

    const int midX = pw / 2;
    const int midY = ph / 2;
    // The handle's centre in picture pixels: 0.02 * 300 = 6, 0.02 * 400 = 8 and 0.02 * 1920 =
    // 38.4, rounded to 38.
    const int handleX = juce::roundToInt (0.02f * (float) pw);
    for (const auto point :
         { juce::Point<int> (0, 0), juce::Point<int> (1, 2), juce::Point<int> (pw - 1, ph - 1),
           juce::Point<int> (midX, 0), juce::Point<int> (midX, 3), juce::Point<int> (0, midY),
           juce::Point<int> (pw - 2, midY), juce::Point<int> (midX, midY), juce::Point<int> (handleX, midY),
           juce::Point<int> (handleX + 4, midY + 3), juce::Point<int> (pw / 3, ph / 5) })
    {
        // Premultiplied bytes: unpremultiplying a faint pixel would magnify a rounding step.
        const juce::Image::BitmapData a (mine, point.x, point.y, 1, 1);
        const juce::Image::BitmapData b (old, point.x, point.y, 1, 1);
        // The index is a byte's place in memory, not a named colour. Both pictures are ARGB
        // images, so equal places hold the same channel.
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_NEAR (a.data[channel], b.data[channel], 3) << point.toString() << " channel " << channel;
    }
}

// 1:1; a 2x display; a graph wider than the buffers' cap, scaled up by 1.5.
INSTANTIATE_TEST_SUITE_P (Sizes, CanvasFrame,
                          testing::Values (CanvasCase{ 300, 200, 1.0f }, CanvasCase{ 200, 120, 2.0f },
                                           CanvasCase{ 1920, 1080, 1.0f }));
} // namespace
