/*
 * Drives the curve editor with synthetic mouse and key events and checks the result in two places:
 * the control points held by the processor's banks, and the gain computed from the table. The
 * fixture owns the processor and a 300 x 300 graph attached to it, so an event sent to the graph
 * edits the bank that the helpers then read back. Tests that write to a point directly have to
 * make the graph rebuild or switch banks before they read the gain. The remaining cases cover
 * degenerate segments, the morph curve between the two banks, and two graphs reading the same
 * level queues.
 */
#include "effect_ui/CurveGraph.h"

#include "support/ScopedSharedRate.h"

#include "effect_ui/PanelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
using parvane::test::mouseAt;

// A left-button event at (x, y) whose press was at (downX, downY).
juce::MouseEvent dragEvent (juce::Component& c, float x, float y, float downX, float downY)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y },
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), { downX, downY }, juce::Time::getCurrentTime(), 1, true);
}

// Takes the level in dB and converts it to the linear amplitude that computeGainDb expects, so -20
// dB goes in as 0.1. The result is a gain, not an output level: add inDb to it to get the curve's
// output.
float gainAt (const VellicorAP& p, float inDb, float morph = 0.0f)
{
    return p.computeGainDb (std::pow (10.0f, inDb / 20.0f), morph);
}

struct CurveGraphTest : ::testing::Test
{
    // Members are built in this order and destroyed in reverse: JUCE and the shared rate have to
    // be up before the processor exists, and the graph, which holds a pointer to the processor,
    // has to go before it.
    const juce::ScopedJuceInitialiser_GUI gui;
    const parvane::test::ScopedSharedRate rate{ 44100.0, 512 };
    VellicorAP processor;
    std::unique_ptr<CurveGraph> graph;

    // Also called by hand from the table-driven test, to get a fresh graph over banks that have
    // just been reset.
    void SetUp() override
    {
        MySharedData::getInstance()->installStyleSheet();
        graph = std::make_unique<CurveGraph> (&processor);
        graph->setSize (300, 300);
    }

    // Both banks back to the default curve.
    void resetBanks()
    {
        for (auto& bank : processor.banks)
        {
            const juce::ScopedLock sl (bank.getLock());
            bank.clear();
            // The points go in by ascending input level, so index 1 is the middle point; the tests
            // rely on that.
            for (auto [i, o] : { std::pair{ -60.0f, -60.0f }, std::pair{ -40.0f, -20.0f }, std::pair{ 0.0f, -3.0f } })
            {
                auto* p = bank.add (new VellicorAP::ControlPoint());
                p->inDb->setPlainValue (i);
                p->outDb->setPlainValue (o);
            }
        }
    }

    VellicorAP::Bank& bankA() { return processor.banks[0]; }
    float in (int i) { return bankA()[i]->inDb->getCurrentValue(); }
    float out (int i) { return bankA()[i]->outDb->getCurrentValue(); }

    // Press at (x, y) and drag to (toX, toY).
    void drag (float x, float y, float toX, float toY)
    {
        graph->mouseDown (mouseAt (*graph, x, y));
        graph->mouseDrag (dragEvent (*graph, toX, toY, x, y));
    }

    // Sends the press first, so the graph sees the double-click with whatever selection that press
    // made.
    void doubleClick (float x, float y)
    {
        graph->mouseDown (mouseAt (*graph, x, y));
        graph->mouseDoubleClick (mouseAt (*graph, x, y));
    }

    bool pressKey (int code) { return graph->keyPressed (juce::KeyPress (code), graph.get()); }

    // The 0.5 dB step is exact in binary, so the loop does reach 0 dB. A failed ASSERT leaves only
    // this helper; the calling test goes on.
    void expectTableFinite()
    {
        for (float db = -60.0f; db <= 0.0f; db += 0.5f)
            ASSERT_TRUE (std::isfinite (gainAt (processor, db))) << db;
    }
};
} // namespace

// The default bank A is (-60, -60), (-40, -20), (0, -3): at 300 x 300 its points sit at about
// (0, 300), (71, 144) and (300, 41). Each edit is checked on the bank and on the table the audio
// thread reads.
TEST_F (CurveGraphTest, EditsChangeTheBankAndTheTable)
{
    // The pixel positions above fit dB = -60 * (1 - x / 300)^1.5 across and -60 * (y / 300)^1.5
    // down. Pixel 150 is halfway on both axes, so the centre has the same level for input and
    // output.
    const float centreDb = -60.0f * std::pow (0.5f, 1.5f); // about -21.2 dB
    struct Case
    {
        const char* name;
        std::function<void (CurveGraphTest&)> act;
        std::function<void (CurveGraphTest&)> check;
    };
    const Case cases[] = {
        { "double-click at the centre adds a point, sorted into place",
          [] (CurveGraphTest& t) { t.doubleClick (150.0f, 150.0f); },
          [centreDb] (CurveGraphTest& t)
          {
              // -21.2 lies between -40 and 0, so the new point lands at index 2 and the old last
              // point moves to index 3.
              ASSERT_EQ (t.bankA().size(), 4);
              EXPECT_NEAR (t.in (2), centreDb, 0.01f);
              EXPECT_NEAR (t.out (2), centreDb, 0.01f);
              EXPECT_LT (t.in (1), t.in (2));
              EXPECT_LT (t.in (2), t.in (3));
              EXPECT_EQ (t.graph->getSelectedIndex(), 2);
              // Through the new point the curve now leaves that level unchanged.
              EXPECT_NEAR (gainAt (t.processor, centreDb), 0.0f, 0.3f);
          } },
        { "dragging a point moves it", [] (CurveGraphTest& t) { t.drag (71.0f, 144.0f, 150.0f, 150.0f); },
          [centreDb] (CurveGraphTest& t)
          {
              ASSERT_EQ (t.bankA().size(), 3);
              EXPECT_NEAR (t.in (1), centreDb, 0.01f);
              EXPECT_NEAR (t.out (1), centreDb, 0.01f);
              EXPECT_NEAR (gainAt (t.processor, centreDb), 0.0f, 0.3f);
          } },
        { "a press on a point and Delete removes it",
          [] (CurveGraphTest& t)
          {
              t.graph->mouseDown (mouseAt (*t.graph, 71.0f, 144.0f));
              EXPECT_TRUE (t.pressKey (juce::KeyPress::deleteKey));
          },
          [] (CurveGraphTest& t)
          {
              // With the middle point gone, index 1 is the former last point at 0 dB input, and
              // the selection is cleared instead of passing to a neighbour.
              ASSERT_EQ (t.bankA().size(), 2);
              EXPECT_FLOAT_EQ (t.in (1), 0.0f);
              EXPECT_EQ (t.graph->getSelectedIndex(), -1);
          } },
        { "a double-click on a point removes it", [] (CurveGraphTest& t) { t.doubleClick (71.0f, 144.0f); },
          [] (CurveGraphTest& t) { EXPECT_EQ (t.bankA().size(), 2); } },
        { "Delete with no point selected does nothing, nor is the key taken",
          [] (CurveGraphTest& t)
          {
              // The centre is clear of all three default points, so this press leaves nothing
              // selected.
              t.graph->mouseDown (mouseAt (*t.graph, 150.0f, 150.0f));
              EXPECT_FALSE (t.pressKey (juce::KeyPress::deleteKey));
              EXPECT_FALSE (t.pressKey ('a'));
          },
          [] (CurveGraphTest& t) { EXPECT_EQ (t.bankA().size(), 3); } },
        { "the last two points stay",
          [] (CurveGraphTest& t)
          {
              // This removes the middle point and leaves two. The key press and the second
              // double-click then both aim at the first point and must be refused. It sits at y =
              // 300, just past the last pixel row, hence 299.
              t.doubleClick (71.0f, 144.0f);
              t.graph->mouseDown (mouseAt (*t.graph, 0.0f, 299.0f));
              t.pressKey (juce::KeyPress::backspaceKey);
              t.doubleClick (0.0f, 299.0f);
          },
          [] (CurveGraphTest& t) { EXPECT_EQ (t.bankA().size(), 2); } },
        { "a full bank takes no more points (a stored bank reads back at most that many)",
          [] (CurveGraphTest& t)
          {
              // Presses 12 pixels apart, clear of each other and of the default points.
              for (int i = 0; i < VellicorAP::maxPoints + 6; ++i)
                  t.doubleClick (80.0f + 12.0f * (float) (i % 18), 160.0f + 12.0f * (float) (i / 18));
          },
          [] (CurveGraphTest& t) { EXPECT_EQ (t.bankA().size(), VellicorAP::maxPoints); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The old graph goes before its points are cleared, and the new one is made only once the
        // default points are back, so no case inherits a selection or an edit from the one before.
        graph.reset();
        resetBanks();
        SetUp();
        c.act (*this);
        c.check (*this);
        expectTableFinite();
    }
}

// Dragging between two points bends the segment; only a curved (type 1) segment changes shape.
TEST_F (CurveGraphTest, BendingChangesOnlyCurvedSegments)
{
    // x = 200 lies between the middle point (71) and the last one (300), at about -11.5 dB. The
    // segment's type and bend are stored in its left point, index 1.
    const float probeDb = graph->xToDb (200.0f);
    for (int type : { 1, 0 })
    {
        SCOPED_TRACE (type);
        bankA()[1]->curveType = type;
        // Both passes start from the same shares, since the first one's drag has changed them.
        // These writes bypass the graph, hence the rebuild before the first reading.
        bankA()[1]->curveX = bankA()[1]->curveY = 0.5f;
        graph->rebuildCurve();
        const float before = gainAt (processor, probeDb);
        drag (200.0f, 200.0f, 200.0f, 10.0f);
        EXPECT_EQ (bankA().size(), 3);
        // The share moves for both types; only the resulting gain tells them apart.
        EXPECT_GT (bankA()[1]->curveY, 0.5f);
        const float after = gainAt (processor, probeDb);
        if (type == 1)
            EXPECT_GT (std::abs (after - before), 1.0f);
        else
            EXPECT_NEAR (after, before, 1.0e-4f);
    }
}

// A flat segment, or two points on top of each other, has nothing to divide a bend by: the bend
// keeps finite shares and the table stays finite.
TEST_F (CurveGraphTest, BendingAFlatOrEmptySegmentGivesNoNaN)
{
    // The last point is (0, -3), so the first pair makes the segment after the middle point flat,
    // and the second puts the middle point exactly on the last one.
    const std::pair<float, float> middles[] = { { -40.0f, -3.0f }, { 0.0f, -3.0f } };
    for (auto [inDb, outDb] : middles)
    {
        SCOPED_TRACE (inDb);
        bankA()[1]->inDb->setPlainValue (inDb);
        bankA()[1]->outDb->setPlainValue (outDb);
        graph->rebuildCurve();
        // One pixel right of the middle point falls in the segment that starts there. With the
        // point at 0 dB that would be 301, outside the graph, so the press is clamped to 300.
        const float x = graph->pointX (1) + 1.0f;
        drag (juce::jmin (x, 300.0f), 150.0f, 120.0f, 20.0f);
        for (auto* p : bankA())
        {
            EXPECT_TRUE (std::isfinite (p->curveX));
            EXPECT_TRUE (std::isfinite (p->curveY));
        }
        expectTableFinite();
    }
}

// With Morph at 50 % the blended curve lies halfway, in dB, between the banks' curves; at either
// end there is none.
TEST_F (CurveGraphTest, MorphHalfwayDrawsACurveBetweenTheBanks)
{
    {
        auto& bankB = processor.banks[1];
        const juce::ScopedLock sl (bankB.getLock());
        // Only the middle point differs from bank A (-50 instead of -20), so the two curves still
        // meet at both ends.
        bankB[1]->outDb->setPlainValue (-50.0f);
    }
    // The edit went straight into the point, so the graph visits bank B and returns to A before
    // the gain at morph 1 is read.
    graph->setBank (1);
    graph->setBank (0);

    EXPECT_TRUE (graph->makeMorphPath (0.0f).isEmpty());
    EXPECT_TRUE (graph->makeMorphPath (1.0f).isEmpty());
    const auto path = graph->makeMorphPath (0.5f);
    ASSERT_FALSE (path.isEmpty());

    int checked = 0;
    for (juce::Path::Iterator it (path); it.next();)
    {
        // Near the ends the curves converge and a midpoint would prove little, so only the stretch
        // where they are well apart is compared.
        if (it.elementType != juce::Path::Iterator::lineTo || it.x1 < 40.0f || it.x1 > 200.0f)
            continue;
        const float level = graph->xToDb (it.x1);
        const float a = gainAt (processor, level, 0.0f) + level, b = gainAt (processor, level, 1.0f) + level;
        // Guards the next check: if both banks gave the same curve, any blend would pass as
        // halfway.
        ASSERT_GT (std::abs (a - b), 1.0f) << it.x1;
        EXPECT_NEAR (graph->yToDb (it.y1), 0.5f * (a + b), 0.05f) << it.x1;
        ++checked;
    }
    // Keeps the test from passing on a path with few or no line segments in the compared range.
    EXPECT_GT (checked, 40);
}

// The effect shown twice (its slot row and a window): both editors take every level pair instead of
// the two splitting the queues, which froze one trail.
TEST_F (CurveGraphTest, TwoOpenEditorsBothSeeEveryLevelPair)
{
    CurveGraph second (&processor);
    second.setSize (300, 300);
    std::vector<float> levels (30, 0.25f);
    // Pushed once, after both graphs exist; each must get all 30 pairs, and a second read by the
    // same graph finds nothing new.
    processor.detectorLevelQueue->push (levels.data(), (int) levels.size());
    processor.bandLevelQueue->push (levels.data(), (int) levels.size());
    EXPECT_EQ (graph->readLevels(), 30);
    EXPECT_EQ (second.readLevels(), 30);
    EXPECT_EQ (graph->readLevels(), 0);
}
