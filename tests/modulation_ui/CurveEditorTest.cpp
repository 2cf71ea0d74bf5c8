/*
 * Drives a curve editor with synthetic mouse events and key presses, then checks the points left
 * in the curve and the editor's selection. The fixture's editor is 200 by 100 pixels, so a pixel
 * (px, py) stands for x = px / 200 and y = 1 - py / 100, with y pointing up. Tests write points
 * through setPoints, send gestures as a press, an optional drag and a release, and read copies
 * back through points(). The curve's lock guards its point array, because a preset load may
 * replace points from another thread while the editor works on them.
 */
#include "modulation_ui/CurveEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
// Builds an event at where for a gesture that was pressed at down. The last argument, whether the
// mouse was dragged, follows from the two differing, so a release at the press position counts as
// a click.
juce::MouseEvent mouse (juce::Component& c, juce::Point<float> where, juce::Point<float> down,
                        juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &c, &c, juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), clicks,
                             where != down);
}

class CurveEditing : public testing::Test
{
protected:
    // All pixel positions in the tests built on this fixture rest on this size; changing it
    // changes what each of them hits.
    void SetUp() override { editor.setSize (200, 100); }

    // Points as (x, y) pairs, sorted and published.
    void setPoints (std::initializer_list<juce::Point<float>> points)
    {
        {
            // The lock covers only the rewriting of the array and is released before
            // resamplePoints runs.
            const juce::ScopedLock sl (curve.getLock());
            curve.points.clear();
            for (auto p : points)
            {
                auto* point = curve.points.add (new CurvePoint());
                point->x = p.x;
                point->y = p.y;
            }
        }
        curve.resamplePoints (0.0f, 1.0f);
    }

    // Copies the values out under the lock, so that callers can compare them without holding it or
    // keeping pointers to points that may be deleted.
    std::vector<juce::Point<float>> points() const
    {
        std::vector<juce::Point<float>> result;
        const juce::ScopedLock sl (curve.getLock());
        for (auto* p : curve.points)
            result.push_back ({ p->x, p->y });
        return result;
    }

    void click (juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        editor.mouseDown (mouse (editor, at, at, mods));
        editor.mouseUp (mouse (editor, at, at, mods));
    }

    void drag (juce::Point<float> from, juce::Point<float> to)
    {
        editor.mouseDown (mouse (editor, from, from));
        editor.mouseDrag (mouse (editor, to, from));
        editor.mouseUp (mouse (editor, to, from));
    }

    // Order matters here: the initialiser must exist before the editor, and the editor, which
    // keeps a pointer to the curve, is destroyed before it.
    juce::ScopedJuceInitialiser_GUI gui;
    Curve curve;
    CurveEditor editor{ &curve };
};

// ---- Double-click ----------------------------------------------------------------------------------

struct DoubleClickCase
{
    const char* name;
    juce::Point<float> at;
    int expectedCount;
    bool added; // a point at the click's position
};

class CurveDoubleClick : public CurveEditing, public testing::WithParamInterface<DoubleClickCase>
{
};

// On or near a point (10 px) a double-click deletes it and never adds one; elsewhere it adds.
TEST_P (CurveDoubleClick, DeletesNearAPointAndAddsElsewhere)
{
    const auto c = GetParam();
    setPoints ({ { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 1.0f, 1.0f } });
    // A point at the click's position is looked for at px / 200 and 1 - py / 100: the click at
    // (150, 80) should leave one at (0.75, 0.2).
    editor.mouseDoubleClick (mouse (editor, c.at, c.at, juce::ModifierKeys::leftButtonModifier, 2));
    const auto after = points();
    ASSERT_EQ ((int) after.size(), c.expectedCount);
    bool found = false;
    for (auto p : after)
        found =
            found || (std::abs (p.x - c.at.x / 200.0f) < 1e-5f && std::abs (p.y - (1.0f - c.at.y / 100.0f)) < 1e-5f);
    EXPECT_EQ (found, c.added);
    if (c.added)
    {
        EXPECT_EQ (editor.getSelection().size(), 1);
    }
}

// The near case is 8 pixels off on both axes, about 11.3 in a straight line, yet it must delete;
// the 10 pixels therefore hold for each axis and not as a radius.
INSTANTIATE_TEST_SUITE_P (Positions, CurveDoubleClick,
                          testing::Values (DoubleClickCase{ "onAPoint", { 100.0f, 50.0f }, 2, false },
                                           DoubleClickCase{ "nearAPoint", { 108.0f, 42.0f }, 2, false },
                                           DoubleClickCase{ "awayFromPoints", { 150.0f, 80.0f }, 4, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

// ---- Selection and dragging ------------------------------------------------------------------------

TEST_F (CurveEditing, ABandFromEmptySpaceSelectsThePointsInside)
{
    // In pixels the two middle points lie at (60, 0) and (80, 10), and the band covers x from 50
    // to 90. It ends above the top edge, at -5, so that the point at height 0 is well inside.
    setPoints ({ { 0.0f, 1.0f }, { 0.3f, 1.0f }, { 0.4f, 0.9f }, { 1.0f, 1.0f } });
    const juce::Point<float> from (50.0f, 90.0f); // far from the segments along the top
    editor.mouseDown (mouse (editor, from, from));
    editor.mouseDrag (mouse (editor, { 90.0f, -5.0f }, from));
    EXPECT_TRUE (editor.isDrawingBand());
    editor.mouseUp (mouse (editor, { 90.0f, -5.0f }, from));
    ASSERT_EQ (editor.getSelection().size(), 2);
    EXPECT_FLOAT_EQ (editor.getSelection()[0]->x, 0.3f);
    EXPECT_FLOAT_EQ (editor.getSelection()[1]->x, 0.4f);
    EXPECT_EQ ((int) points().size(), 4); // nothing moved or bent
}

TEST_F (CurveEditing, ADragNearASegmentBendsIt)
{
    setPoints ({ { 0.0f, 0.0f }, { 1.0f, 1.0f } });
    // The diagonal passes through (100, 50), so the press is near the segment but far from both
    // end points, which would otherwise be picked up.
    const juce::Point<float> from (100.0f, 45.0f); // 5 px from the diagonal
    drag (from, { 100.0f, 80.0f });
    EXPECT_FALSE (editor.isDrawingBand());
    const juce::ScopedLock sl (curve.getLock());
    // The bend is stored in the segment's first point as fractions of the segment's span, here
    // from pixel (0, 100) to (200, 0). Dropping at (100, 80) gives 0.2 of the height and 100 / 200
    // = 0.5 of the width.
    EXPECT_NEAR (curve.points[0]->curve_y, 0.2f, 1e-5f); // (80 - 100) / (0 - 100)
    EXPECT_NEAR (curve.points[0]->curve_x, 0.5f, 1e-5f);
}

// A flat segment has no vertical span: bending it must not store NaN.
TEST_F (CurveEditing, BendingAFlatSegmentKeepsItsValuesFinite)
{
    setPoints ({ { 0.0f, 0.5f }, { 1.0f, 0.5f } });
    // Both ends lie at pixel height 50, so the vertical fraction would divide by 50 - 50 = 0. Only
    // the horizontal one can follow the pointer, to 120 / 200 = 0.6, while curve_y is expected at
    // 0.5.
    drag ({ 100.0f, 52.0f }, { 120.0f, 90.0f });
    const juce::ScopedLock sl (curve.getLock());
    EXPECT_TRUE (std::isfinite (curve.points[0]->curve_y));
    EXPECT_FLOAT_EQ (curve.points[0]->curve_y, 0.5f);
    EXPECT_NEAR (curve.points[0]->curve_x, 0.6f, 1e-5f);
    EXPECT_TRUE (std::isfinite (curve.evaluate (0.3f, false)));
}

struct MoveCase
{
    const char* name;
    juce::Point<float> to;
    juce::Point<float> expected;
};

class CurvePointMove : public CurveEditing, public testing::WithParamInterface<MoveCase>
{
};

TEST_P (CurvePointMove, DraggedPointsStayInsideTheCurve)
{
    const auto c = GetParam();
    setPoints ({ { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 1.0f, 1.0f } });
    drag ({ 100.0f, 50.0f }, c.to);
    const auto after = points();
    ASSERT_EQ (after.size(), 3u);
    bool found = false;
    // The moved point is searched for by value because its index is not fixed: at (1.0, 0.5) it
    // shares its x with the end point, and either may come first.
    for (auto p : after)
        found = found || p.getDistanceFrom (c.expected) < 1e-5f;
    EXPECT_TRUE (found);
}

// A drop at x = 400 would mean 2.0 and is held at 1.0; one at y = 300 would mean -2.0 and is held
// at 0.0. The third case shows that a target within range is taken as it is.
INSTANTIATE_TEST_SUITE_P (Targets, CurvePointMove,
                          testing::Values (MoveCase{ "pastTheRight", { 400.0f, 50.0f }, { 1.0f, 0.5f } },
                                           MoveCase{ "belowTheBottom", { 100.0f, 300.0f }, { 0.5f, 0.0f } },
                                           MoveCase{ "inside", { 140.0f, 30.0f }, { 0.7f, 0.7f } }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (CurveEditing, ShiftClickRemovesAPointFromTheSelectionWithoutMovingIt)
{
    setPoints ({ { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 1.0f, 1.0f } });
    click ({ 100.0f, 50.0f });
    // Pixel (0, 100) is the point (0, 0). The first shift-click adds to the selection, and the
    // second, on a point already in it, takes that point out again.
    click ({ 0.0f, 100.0f },
           juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
    ASSERT_EQ (editor.getSelection().size(), 2);
    click ({ 100.0f, 50.0f },
           juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
    ASSERT_EQ (editor.getSelection().size(), 1);
    EXPECT_FLOAT_EQ (editor.getSelection()[0]->x, 0.0f);
    EXPECT_EQ (points()[1], juce::Point<float> (0.5f, 0.5f));
}

TEST_F (CurveEditing, AClickWithoutMovingOnOneOfManySelectsItAlone)
{
    setPoints ({ { 0.0f, 0.0f }, { 0.3f, 0.3f }, { 0.5f, 0.5f }, { 1.0f, 1.0f } });
    // The band spans x from 40 to 190 and y from 40 to 95. It holds the points at (60, 70) and
    // (100, 50) and leaves out the end points at (0, 100) and (200, 0).
    editor.mouseDown (mouse (editor, { 190.0f, 95.0f }, { 190.0f, 95.0f }));
    editor.mouseDrag (mouse (editor, { 40.0f, 40.0f }, { 190.0f, 95.0f }));
    editor.mouseUp (mouse (editor, { 40.0f, 40.0f }, { 190.0f, 95.0f }));
    ASSERT_EQ (editor.getSelection().size(), 2);
    click ({ 100.0f, 50.0f });
    ASSERT_EQ (editor.getSelection().size(), 1);
    EXPECT_FLOAT_EQ (editor.getSelection()[0]->x, 0.5f);
}

// ---- Keys ------------------------------------------------------------------------------------------

TEST_F (CurveEditing, PasteReplacesThePointsInTheSpanItCovers)
{
    setPoints ({ { 0.0f, 0.0f },
                 { 0.1f, 0.9f },
                 { 0.2f, 0.8f },
                 { 0.6f, 0.3f },
                 { 0.65f, 0.4f },
                 { 0.9f, 0.1f },
                 { 1.0f, 1.0f } });
    // The band runs from x = 20 to 50 in pixels. The point at 0.1 sits at pixel 20, right on its
    // left edge, and still has to be selected.
    editor.mouseDown (mouse (editor, { 20.0f, 90.0f }, { 20.0f, 90.0f }));
    editor.mouseDrag (mouse (editor, { 50.0f, 1.0f }, { 20.0f, 90.0f }));
    editor.mouseUp (mouse (editor, { 50.0f, 1.0f }, { 20.0f, 90.0f }));
    ASSERT_EQ (editor.getSelection().size(), 2); // 0.1 and 0.2
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0), &editor));

    click ({ 118.0f, 99.0f }); // press position x = 0.59, on empty space
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0), &editor));
    const auto after = points();
    // The copied points keep their spacing and heights: the first lands at 0.59 and the second at
    // 0.59 + (0.2 - 0.1) = 0.69. The old points at 0.6 and 0.65 lie in that span and go, while 0.9
    // stays, so the count is 7 - 2 + 2 = 7.
    const std::vector<juce::Point<float>> expected = { { 0.0f, 0.0f },  { 0.1f, 0.9f }, { 0.2f, 0.8f }, { 0.59f, 0.9f },
                                                       { 0.69f, 0.8f }, { 0.9f, 0.1f }, { 1.0f, 1.0f } };
    ASSERT_EQ (after.size(), expected.size());
    for (size_t i = 0; i < after.size(); ++i)
    {
        EXPECT_NEAR (after[i].x, expected[i].x, 1e-5f) << i;
        EXPECT_NEAR (after[i].y, expected[i].y, 1e-5f) << i;
    }
    EXPECT_EQ (editor.getSelection().size(), 2);
}

// After an edit the press position is gone: a paste then starts at the left edge, not left of it.
TEST_F (CurveEditing, APasteAfterAnEditStaysInsideTheCurve)
{
    setPoints ({ { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 1.0f, 1.0f } });
    click ({ 100.0f, 50.0f });
    editor.keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0), &editor);
    // The click before the copy had set a press position at x = 0.5; this move to 0.6 is what
    // makes it lapse.
    drag ({ 100.0f, 50.0f }, { 120.0f, 50.0f }); // an edit
    editor.keyPressed (juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0), &editor);
    for (auto p : points())
        EXPECT_GE (p.x, 0.0f);
    // Points are kept sorted by x, so one pasted left of the curve would come first and show up
    // here with a negative x.
    EXPECT_FLOAT_EQ (points().front().x, 0.0f);
}

TEST_F (CurveEditing, DeleteRemovesTheSelectionAndEveryKeyIsConsumed)
{
    setPoints ({ { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 1.0f, 1.0f } });
    // A result of true tells JUCE that the key is used up, so it is not offered to parent
    // components. That must hold with nothing selected and for keys such as F5, too.
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), &editor)); // nothing selected
    EXPECT_EQ (points().size(), 3u);
    click ({ 100.0f, 50.0f });
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey), &editor));
    EXPECT_EQ (points().size(), 2u);
    EXPECT_TRUE (editor.getSelection().isEmpty());
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('x'), &editor));
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::F5Key), &editor));
}

// The stored form of a curve with these points, as a preset holds it.
juce::ValueTree storedCurve (std::initializer_list<juce::Point<float>> points)
{
    // A separate curve is filled and saved, so the fixture's own curve is untouched. The points
    // are stored in the order given, since nothing sorts them here; callers pass them with rising
    // x.
    Curve source;
    {
        const juce::ScopedLock sl (source.getLock());
        source.points.clear();
        for (auto p : points)
        {
            auto* point = source.points.add (new CurvePoint());
            point->x = p.x;
            point->y = p.y;
        }
    }
    juce::ValueTree tree ("curve");
    source.saveState (tree);
    return tree;
}

// A preset load restores the curve in place and may delete its points: what the editor had
// pressed, selected or was dragging belongs to the curve as it was, and is let go. A drag, copy or
// Delete after the load changes none of the loaded points.
TEST_F (CurveEditing, APresetLoadLetsGoOfThePointsItReplaced)
{
    const auto loaded = { juce::Point<float> (0.2f, 0.3f), juce::Point<float> (0.7f, 0.6f) };
    setPoints ({ { 0.1f, 0.2f }, { 0.5f, 0.5f }, { 0.9f, 0.8f } });
    // The load comes between press and drag and leaves two points where there were three, so a
    // pointer kept from the press would refer to a deleted point. The drag would otherwise carry
    // it to (0.5, 0.1).
    editor.mouseDown (mouse (editor, { 180.0f, 20.0f }, { 180.0f, 20.0f })); // on the last point
    curve.restoreState (storedCurve (loaded));                               // which the load deletes
    editor.mouseDrag (mouse (editor, { 100.0f, 90.0f }, { 180.0f, 20.0f }));
    editor.mouseUp (mouse (editor, { 100.0f, 90.0f }, { 180.0f, 20.0f }));
    const std::vector<juce::Point<float>> expected (loaded);
    EXPECT_EQ (points(), expected);

    // The same number of points: the load rewrites them where they are.
    const auto same = { juce::Point<float> (0.1f, 0.9f), juce::Point<float> (0.4f, 0.1f),
                        juce::Point<float> (0.8f, 0.5f) };
    setPoints ({ { 0.1f, 0.2f }, { 0.5f, 0.5f }, { 0.9f, 0.8f } });
    click ({ 100.0f, 50.0f });
    ASSERT_EQ (editor.getSelection().size(), 1);
    // Here a kept pointer would still be valid but would now mean the loaded point (0.4, 0.1).
    // Checking that a selected point still exists is therefore not enough; the selection has to
    // lapse with the load itself.
    curve.restoreState (storedCurve (same));
    // The order matters: a stale selection would be copied, then deleted, then pasted elsewhere.
    // Each key is still consumed, though none has anything to act on.
    for (const auto& key :
         { juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0), juce::KeyPress (juce::KeyPress::deleteKey),
           juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0) })
        EXPECT_TRUE (editor.keyPressed (key, &editor));
    EXPECT_EQ (points(), std::vector<juce::Point<float>> (same));
}

// The preset thread restores the curve while the user edits it: each edit keeps to the points the
// curve holds at that moment (a run the sanitizers watch), and the curve stays whole.
TEST_F (CurveEditing, EditsGoOnWhileTheLoadThreadRestoresTheCurve)
{
    // The presets hold three, two and four points, so successive loads both rewrite points in
    // place and add or delete some.
    const juce::ValueTree presets[] = { storedCurve ({ { 0.1f, 0.2f }, { 0.5f, 0.5f }, { 0.9f, 0.8f } }),
                                        storedCurve ({ { 0.2f, 0.3f }, { 0.7f, 0.6f } }),
                                        storedCurve (
                                            { { 0.05f, 0.1f }, { 0.3f, 0.9f }, { 0.6f, 0.4f }, { 0.95f, 0.7f } }) };
    std::atomic<bool> stop{ false };
    std::thread loader (
        [&]
        {
            for (int i = 0; !stop.load(); ++i)
                curve.restoreState (presets[i % 3]);
        });
    const juce::Point<float> step (6.0f, -4.0f);
    for (int i = 0; i < 300; ++i)
    {
        // The multipliers share no factor with 200 and 100, so the presses spread over the whole
        // editor. Adding the step can leave it, for example to x = 205 or y = -4, which also puts
        // the limits on dragged points to work.
        const juce::Point<float> at ((float) ((i * 37) % 200), (float) ((i * 53) % 100));
        editor.mouseDown (mouse (editor, at, at));
        editor.mouseDrag (mouse (editor, at + step, at));
        editor.mouseUp (mouse (editor, at + step, at));
        // The different intervals vary which keys follow a gesture: i = 35 copies and deletes, i =
        // 55 copies and pastes. No result is checked inside the loop, because it depends on how
        // the two threads interleave.
        if (i % 5 == 0)
            editor.keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0), &editor);
        if (i % 7 == 0)
            editor.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey), &editor);
        if (i % 11 == 0)
            editor.keyPressed (juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0), &editor);
        if (i % 13 == 0)
            editor.mouseDoubleClick (mouse (editor, at, at, juce::ModifierKeys::leftButtonModifier, 2));
    }
    // The loader only ends once it sees this flag, so setting it must come before the join.
    stop = true;
    loader.join();

    // Which points remain depends on timing, so only what must hold for any outcome is checked:
    // coordinates from 0 to 1 and a finite value.
    for (const auto& p : points())
    {
        EXPECT_TRUE (p.x >= 0.0f && p.x <= 1.0f) << p.x;
        EXPECT_TRUE (p.y >= 0.0f && p.y <= 1.0f) << p.y;
    }
    EXPECT_TRUE (std::isfinite (curve.evaluate (0.5f, false)));
}

TEST (CurveEditorWithoutCurve, IgnoresInputUntilGivenOne)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Curve curve; // outlives the editor
    CurveEditor editor (nullptr);
    editor.setSize (200, 100);
    const juce::Point<float> at (100.0f, 50.0f);
    editor.mouseDown (mouse (editor, at, at));
    editor.mouseDoubleClick (mouse (editor, at, at, juce::ModifierKeys::leftButtonModifier, 2));
    // Even without a curve the key is consumed, as it is with one.
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0), &editor));
    juce::Image image (juce::Image::ARGB, 200, 100, true);
    juce::Graphics g (image);
    // Painting has to cope with a missing curve as well, not just the input handlers.
    editor.paintEntireComponent (g, false);
    editor.setCurve (nullptr);
    EXPECT_EQ (editor.getCurve(), nullptr);

    editor.setCurve (&curve);
    // This repeats the double-click that was ignored above, now with a curve for it to reach.
    editor.mouseDoubleClick (mouse (editor, at, at, juce::ModifierKeys::leftButtonModifier, 2));
    const juce::ScopedLock sl (curve.getLock());
    EXPECT_EQ (curve.points.size(), 3);
}
} // namespace
