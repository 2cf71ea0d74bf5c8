/*
 * Checks the slider bound to a MidiParam: which shape it draws, what value a mouse gesture or a
 * typed number gives, how its menus act on the parameter, and when it repaints. Tests call the
 * mouse handlers directly with made-up events, and the tables run one test body over many cases.
 * Link mode and the last touched parameter live in shared data, so the fixture resets them around
 * each test. The slider does not own its parameter, and one test destroys the parameter first.
 */
#include "widgets/QM_Slider.h"

#include "context/MySharedData.h"
#include "support/MessageLoop.h"
#include "widgets/ParameterPopupMenu.h"
#include "widgets/StyleSheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
// A drag is measured from downAt to where, so both are given; for a click they are equal. The
// dragged flag and the click count are set by the caller and not worked out from the points.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> where, juce::Point<float> downAt,
                          juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, bool dragged = false,
                          int clicks = 1)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &c, &c, juce::Time::getCurrentTime(), downAt, juce::Time::getCurrentTime(), clicks,
                             dragged);
}

juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

class QM_SliderTest : public testing::Test
{
protected:
    // The shared data is a single instance that other tests use too, so it is put into a known
    // state before the test as well as after it.
    QM_SliderTest()
    {
        shared->modAssignMode = false;
        shared->setLastTouchedParameter (nullptr);
    }
    ~QM_SliderTest() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        shared->modAssignMode = false;
        // Clears the pointer before the parameter member is destroyed, so that the shared data is
        // not left pointing at it.
        shared->setLastTouchedParameter (nullptr);
    }

    // Declared first: JUCE must be running before the other members are made and until they are
    // gone.
    juce::ScopedJuceInitialiser_GUI gui;
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    MidiParam parameter{ "Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f) };
};

// ---- What is drawn where -----------------------------------------------------------------------

struct ShapeCase
{
    int width, height, style;
    bool alwaysKnob;
    QM_Slider::Drawing expected;
};

// The fixture is already a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class SliderShape : public QM_SliderTest, public testing::WithParamInterface<ShapeCase>
{
};

// Style and alwaysKnob are set before the size, as a real layout would find them, and the choice
// is then read without painting.
TEST_P (SliderShape, FollowsStyleAndAspectRatio)
{
    const auto& c = GetParam();
    QM_Slider slider (&parameter);
    slider.style = c.style;
    slider.alwaysKnob = c.alwaysKnob;
    slider.setSize (c.width, c.height);
    EXPECT_EQ (slider.chooseDrawing(), c.expected);
}

// With style 7 the aspect ratio decides. A width of twice the height is already a bar (80 by 40)
// and one pixel less is a knob. Upright it takes more than twice: 40 by 80 is still a knob, 40 by
// 200 a vertical bar. alwaysKnob overrides the ratio, and styles 0 and 1 give a fader in either
// direction.
INSTANTIATE_TEST_SUITE_P (Table, SliderShape,
                          testing::Values (ShapeCase{ 200, 40, 7, false, QM_Slider::Drawing::bar },
                                           ShapeCase{ 80, 40, 7, false, QM_Slider::Drawing::bar },
                                           ShapeCase{ 79, 40, 7, false, QM_Slider::Drawing::knob },
                                           ShapeCase{ 40, 200, 7, false, QM_Slider::Drawing::verticalBar },
                                           ShapeCase{ 40, 80, 7, false, QM_Slider::Drawing::knob },
                                           ShapeCase{ 60, 60, 7, false, QM_Slider::Drawing::knob },
                                           ShapeCase{ 200, 40, 7, true, QM_Slider::Drawing::knob },
                                           ShapeCase{ 40, 200, 1, false, QM_Slider::Drawing::fader },
                                           ShapeCase{ 200, 40, 0, false, QM_Slider::Drawing::fader }));

TEST_F (QM_SliderTest, KnobLabelSitsUnderTheKnobAndBarLabelCoversTheBar)
{
    QM_Slider knob (&parameter);
    knob.setSize (60, 60);
    // 43 * 0.97 + 2 is 43.71, cut to 43 as the top of the label.
    EXPECT_EQ (knob.getNameLabel().getBounds(), juce::Rectangle<int> (0, (int) (43 * 0.97f + 2.0f), 60, 20));

    QM_Slider bar (&parameter);
    bar.setSize (200, 40);
    EXPECT_EQ (bar.getNameLabel().getBounds(), bar.getLocalBounds());

    QM_Slider fader (&parameter);
    fader.style = 1;
    fader.setSize (40, 200);
    // A fader keeps its label in a strip of 15 pixels at the top, over the whole width.
    EXPECT_EQ (fader.getNameLabel().getBounds(), juce::Rectangle<int> (0, 0, 40, 15));
}

// ---- Dragging ----------------------------------------------------------------------------------

struct DragCase
{
    const char* label;
    int width, height, style;
    bool alwaysKnob;
    float startValue;
    // Equal points mean a click, and no drag event is sent for it.
    juce::Point<float> down, to;
    juce::ModifierKeys::Flags modifier;
    float expected;
};

// GoogleTest prints the parameter of a failed case through this operator; without it the case
// would show as raw bytes.
std::ostream& operator<< (std::ostream& os, const DragCase& c)
{
    return os << c.label;
}

class SliderDrag : public QM_SliderTest, public testing::WithParamInterface<DragCase>
{
};

// Plays one whole gesture of press, optional drag and release, then checks the value and that the
// gesture was closed again.
TEST_P (SliderDrag, SetsTheValueTheGestureMeans)
{
    const auto& c = GetParam();
    parameter.setNormalisedValue (c.startValue, false, 0.0);
    QM_Slider slider (&parameter);
    slider.style = c.style;
    slider.alwaysKnob = c.alwaysKnob;
    slider.setSize (c.width, c.height);

    // The modifier is held through all three events, so fine dragging applies from the press on.
    const juce::ModifierKeys mods (juce::ModifierKeys::leftButtonModifier | c.modifier);
    slider.mouseDown (mouseAt (slider, c.down, c.down, mods));
    if (c.to != c.down)
        slider.mouseDrag (mouseAt (slider, c.to, c.down, mods, true));
    slider.mouseUp (mouseAt (slider, c.to, c.down, mods, c.to != c.down));

    EXPECT_NEAR (parameter.getValue(), c.expected, 1.0e-5f);
    EXPECT_FALSE (parameter.isGestureActive());
}

// A click on a bar sets the position: 50 / 200 = 0.25, and upright it counts from the bottom, 1 -
// 150 / 200 = 0.25. A knob adds the distance over 300 pixels: 150 to the right or up adds 0.5,
// while a click adds nothing. Shift divides the movement by ten: 0.05 for the knob, and 0.5 / 10
// for the bar, from 0.5 to 0.55. 0.9 + 1.0 is clamped to 1. The last argument turns labels into
// test names, which may not hold spaces or dashes.
INSTANTIATE_TEST_SUITE_P (
    Table, SliderDrag,
    testing::Values (
        DragCase{
            "bar click", 200, 40, 7, false, 0.9f, { 50, 20 }, { 50, 20 }, juce::ModifierKeys::noModifiers, 0.25f },
        DragCase{ "vertical bar click",
                  40,
                  200,
                  7,
                  false,
                  0.9f,
                  { 20, 150 },
                  { 20, 150 },
                  juce::ModifierKeys::noModifiers,
                  0.25f },
        DragCase{
            "knob drag right", 60, 60, 7, false, 0.2f, { 30, 30 }, { 180, 30 }, juce::ModifierKeys::noModifiers, 0.7f },
        DragCase{
            "knob drag up", 60, 60, 7, false, 0.2f, { 30, 30 }, { 30, -120 }, juce::ModifierKeys::noModifiers, 0.7f },
        DragCase{ "knob click keeps the value",
                  60,
                  60,
                  7,
                  false,
                  0.2f,
                  { 10, 50 },
                  { 10, 50 },
                  juce::ModifierKeys::noModifiers,
                  0.2f },
        DragCase{ "knob fine drag",
                  60,
                  60,
                  7,
                  false,
                  0.2f,
                  { 30, 30 },
                  { 180, 30 },
                  juce::ModifierKeys::shiftModifier,
                  0.25f },
        DragCase{ "knob drag clamps",
                  60,
                  60,
                  7,
                  false,
                  0.9f,
                  { 30, 30 },
                  { 330, 30 },
                  juce::ModifierKeys::noModifiers,
                  1.0f },
        DragCase{ "always-knob bar drags as a knob",
                  200,
                  40,
                  7,
                  true,
                  0.5f,
                  { 100, 20 },
                  { 130, 20 },
                  juce::ModifierKeys::noModifiers,
                  0.6f },
        DragCase{ "bar fine drag to the end",
                  200,
                  40,
                  7,
                  false,
                  0.5f,
                  { 100, 20 },
                  { 200, 20 },
                  juce::ModifierKeys::shiftModifier,
                  0.55f },
        DragCase{ "style 1 reads the height",
                  200,
                  40,
                  1,
                  false,
                  0.0f,
                  { 50, 30 },
                  { 50, 30 },
                  juce::ModifierKeys::noModifiers,
                  0.25f }),
    [] (const auto& info) { return juce::String (info.param.label).replaceCharacters (" -", "__").toStdString(); });

TEST_F (QM_SliderTest, DoubleClickResetsToTheDefault)
{
    parameter.setDefaultValue (0.3f, true);
    // Away from the default of 0.3, so the reset can be seen.
    parameter.setNormalisedValue (0.9f, false, 0.0);
    QM_Slider slider (&parameter);
    slider.setSize (60, 60);
    slider.mouseDoubleClick (mouseAt (slider, { 30, 30 }, { 30, 30 }, {}, false, 2));
    EXPECT_NEAR (parameter.getValue(), 0.3f, 1.0e-6f);
    EXPECT_FALSE (parameter.isGestureActive());
}

TEST_F (QM_SliderTest, SetDefaultValueConvertsAPlainValueThroughTheFullRange)
{
    MidiParam gain ("Gain", juce::NormalisableRange<float> (-60.0f, 6.0f));
    QM_Slider slider (&gain);
    slider.setDefaultValue (0.0);
    // The default is stored normalised: 0 in the range -60 to 6 is (0 + 60) / 66, about 0.909.
    EXPECT_NEAR (gain.getDefaultValue(), 60.0f / 66.0f, 1.0e-6f);
}

TEST_F (QM_SliderTest, ASwitchTogglesOnEachClick)
{
    // Trigger mode 0 turns the slider into a switch. Without it, a square of 40 by 40 would be
    // drawn as a knob.
    parameter.setTriggerMode (0);
    QM_Slider slider (&parameter);
    slider.setSize (40, 40);
    ASSERT_TRUE (slider.isSwitch());
    EXPECT_EQ (slider.chooseDrawing(), QM_Slider::Drawing::switchIcon);

    slider.mouseDown (mouseAt (slider, { 20, 20 }, { 20, 20 }));
    slider.mouseUp (mouseAt (slider, { 20, 20 }, { 20, 20 }));
    EXPECT_EQ (parameter.getValue(), 1.0f);
    slider.mouseDown (mouseAt (slider, { 20, 20 }, { 20, 20 }));
    slider.mouseUp (mouseAt (slider, { 20, 20 }, { 20, 20 }));
    EXPECT_EQ (parameter.getValue(), 0.0f);
}

// ---- Typed entry -------------------------------------------------------------------------------

struct TypedCase
{
    const char* text;
    const char* prefix;
    float expectedPlain;
};

class SliderTypedEntry : public QM_SliderTest, public testing::WithParamInterface<TypedCase>
{
};

TEST_P (SliderTypedEntry, TakesOnlyPlainNumbers)
{
    const auto& c = GetParam();
    // Runs up to 10 so that 2.5 and 7 are inside the range and are not clamped.
    MidiParam ratio ("Ratio", juce::NormalisableRange<float> (0.0f, 10.0f));
    ratio.prefix = c.prefix;
    // Refused entries must leave this 0.5, which is why it is the expected value for them in the
    // table.
    ratio.setPlainValue (0.5f);
    QM_Slider slider (&ratio);
    juce::TextEditor editor;
    editor.setText (c.text);
    // Called directly with an editor of our own, so no entry has to be opened on the label.
    slider.editorHidden (&slider.getNameLabel(), editor);
    EXPECT_NEAR (ratio.getCurrentValue(), c.expectedPlain, 1.0e-5f);
}

// With the prefix ":1" a typed ratio r is stored as 1 - 1 / r: 4 gives 0.75. A ratio of 0 would
// divide by zero and is refused, as are text without a number, a lone sign or point, and an empty
// entry. Spaces around a number are ignored.
INSTANTIATE_TEST_SUITE_P (Table, SliderTypedEntry,
                          testing::Values (TypedCase{ "4", ":1", 0.75f }, TypedCase{ "abc", ":1", 0.5f },
                                           TypedCase{ "0", ":1", 0.5f }, TypedCase{ "-", "", 0.5f },
                                           TypedCase{ ".", "", 0.5f }, TypedCase{ "", "", 0.5f },
                                           TypedCase{ "2.5", "", 2.5f }, TypedCase{ " 7 ", "", 7.0f }));

TEST_F (QM_SliderTest, ControlClickOpensTypedEntryWithTheCurrentValue)
{
    MidiParam gain ("Gain", juce::NormalisableRange<float> (-60.0f, 6.0f));
    gain.setPlainValue (-12.0f);
    QM_Slider slider (&gain);
    slider.setSize (60, 60);
    const juce::ModifierKeys ctrl (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    slider.mouseDown (mouseAt (slider, { 30, 30 }, { 30, 30 }, ctrl));
    ASSERT_TRUE (slider.getNameLabel().isBeingEdited());
    // The bare number, so that it can be read back as typed.
    EXPECT_EQ (slider.getNameLabel().getCurrentTextEditor()->getText(), "-12");

    slider.getNameLabel().getCurrentTextEditor()->setText ("3");
    // False means that the text is not discarded, so closing the editor takes over the 3.
    slider.getNameLabel().hideEditor (false);
    EXPECT_NEAR (gain.getCurrentValue(), 3.0f, 1.0e-4f);
}

// How a typed entry ends: Enter, Escape, or a click elsewhere (the editor loses focus). The editor
// acts on it through its own messages.
enum class EntryEnd
{
    enter,
    escape,
    clickAway
};

// The ASSERT leaves just this helper and not the test that called it, so the callers check that
// the entry is open before they come here.
void endEntry (QM_Slider& slider, EntryEnd how)
{
    auto* editor = slider.getNameLabel().getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    if (how == EntryEnd::enter)
        editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    else if (how == EntryEnd::escape)
        editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    else
        editor->focusLost (juce::Component::focusChangedByMouseClick);
    // The editor closes through a posted message, so messages have to run before the label is out
    // of editing.
    EXPECT_TRUE (parvane::test::runUntil ([&] { return !slider.getNameLabel().isBeingEdited(); }));
}

struct RatioEntryCase
{
    const char* typed; // null: left as it opened
    EntryEnd end;
    float expectedPlain;
};

class SliderRatioEntry : public QM_SliderTest, public testing::WithParamInterface<RatioEntryCase>
{
};

// A ratio (the compressor's "4.0:1") is typed as the ratio it reads: the entry opens with it, so an
// entry left as it opened, or cancelled, changes nothing.
TEST_P (SliderRatioEntry, AnUnchangedOrCancelledEntryChangesNothing)
{
    const auto& c = GetParam();
    // The parameter holds 0.75, which reads as the ratio 1 / (1 - 0.75) = 4.
    MidiParam ratio ("Ratio", juce::NormalisableRange<float> (0.1f, 1.0f));
    ratio.prefix = ":1";
    ratio.setPlainValue (0.75f);
    QM_Slider slider (&ratio);
    slider.setSize (60, 60);
    const juce::ModifierKeys ctrl (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    slider.mouseDown (mouseAt (slider, { 30, 30 }, { 30, 30 }, ctrl));
    ASSERT_TRUE (slider.getNameLabel().isBeingEdited());
    EXPECT_EQ (slider.getNameLabel().getCurrentTextEditor()->getText(), "4");
    // Null keeps the text the entry opened with, which is a different case from an empty text.
    if (c.typed != nullptr)
        slider.getNameLabel().getCurrentTextEditor()->setText (c.typed, false);
    endEntry (slider, c.end);
    EXPECT_NEAR (ratio.getCurrentValue(), c.expectedPlain, 1.0e-5f);
}

// However the untouched entry ends, reading "4" back must give 0.75 again. A typed 2 is dropped by
// Escape and taken by Enter, as 1 - 1 / 2 = 0.5.
INSTANTIATE_TEST_SUITE_P (Table, SliderRatioEntry,
                          testing::Values (RatioEntryCase{ nullptr, EntryEnd::enter, 0.75f },
                                           RatioEntryCase{ nullptr, EntryEnd::escape, 0.75f },
                                           RatioEntryCase{ nullptr, EntryEnd::clickAway, 0.75f },
                                           RatioEntryCase{ "2", EntryEnd::escape, 0.75f },
                                           RatioEntryCase{ "2", EntryEnd::enter, 0.5f }));

// Typing is not cut short: neither a change of the parameter (MIDI, automation, a preset) nor the
// pointer coming back over the slider closes the entry or takes the half-typed text.
TEST_F (QM_SliderTest, AParameterChangeOrThePointerReturningLeavesTheEntryOpen)
{
    MidiParam gain ("Gain", juce::NormalisableRange<float> (-60.0f, 6.0f));
    gain.setPlainValue (-12.0f);
    QM_Slider slider (&gain);
    slider.setSize (60, 60);
    const juce::ModifierKeys ctrl (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    slider.mouseDown (mouseAt (slider, { 30, 30 }, { 30, 30 }, ctrl));
    auto& label = slider.getNameLabel();
    ASSERT_TRUE (label.isBeingEdited());
    // A half-typed number, set without a change message.
    label.getCurrentTextEditor()->setText ("-2", false);

    gain.setPlainValue (-20.0f);
    // Called by hand, so that the label hears of the change now and not when messages are next
    // delivered.
    label.changeListenerCallback (&gain);
    slider.mouseEnter (mouseAt (slider, { 30, 30 }, { 30, 30 }, {}));
    ASSERT_TRUE (label.isBeingEdited());
    EXPECT_EQ (label.getCurrentTextEditor()->getText(), "-2");
    // The parameter did take the new value; just the text in the editor was left alone.
    EXPECT_NEAR (gain.getCurrentValue(), -20.0f, 1.0e-4f);

    label.getCurrentTextEditor()->setText ("-3", false);
    // Enter still works after the interruption and replaces the -20 with the typed value.
    endEntry (slider, EntryEnd::enter);
    EXPECT_NEAR (gain.getCurrentValue(), -3.0f, 1.0e-4f);
}

// ---- Value names -------------------------------------------------------------------------------

TEST_F (QM_SliderTest, ValueNameMenuPicksAnEvenlySpacedPosition)
{
    // Four names lie evenly from 0 to 1, at 0, 1/3, 2/3 and 1.
    parameter.setValueNames ({ "Sine", "Saw", "Square", "Noise" }, true);
    parameter.setNormalisedValue (0.0f, false, 0.0);
    QM_Slider slider (&parameter);

    const auto menu = slider.buildValueNameMenu();
    EXPECT_EQ (menu.getNumItems(), 4);

    // 0 is a dismissed menu; the ids of the names start at one.
    slider.selectValueName (0);
    EXPECT_EQ (parameter.getValue(), 0.0f);
    slider.selectValueName (3);
    // Id 3 is the third name, position 2 of 0 to 3, so 2 / 3.
    EXPECT_NEAR (parameter.getValue(), 2.0f / 3.0f, 1.0e-6f);
}

// With one name the even spacing would be 0 / 0. The slider has to write 0 instead, and the start
// at 0.4 shows that it was written.
TEST_F (QM_SliderTest, ASingleValueNameDoesNotWriteNaN)
{
    parameter.setValueNames ({ "Only" }, true);
    parameter.setNormalisedValue (0.4f, false, 0.0);
    QM_Slider slider (&parameter);
    slider.selectValueName (1);
    EXPECT_TRUE (std::isfinite (parameter.getValue()));
    EXPECT_EQ (parameter.getValue(), 0.0f);
}

// The name itself is read as the value: "1/4" sets 0.25 and "1" sets 1. Even spacing over the
// range of 0 to 4 would have given about 2.67 for the third name.
TEST_F (QM_SliderTest, NumericValueNamesSetPlainValues)
{
    MidiParam division ("Division", juce::NormalisableRange<float> (0.0f, 4.0f));
    division.setValueNames ({ "1/16", "1/8", "1/4", "1" }, true);
    division.valueNamesAreNumbers = true;
    QM_Slider slider (&division);
    slider.selectValueName (3);
    EXPECT_NEAR (division.getCurrentValue(), 0.25f, 1.0e-6f);
    slider.selectValueName (4);
    EXPECT_NEAR (division.getCurrentValue(), 1.0f, 1.0e-6f);
}

// ---- Parameter menu, learning, assign mode -----------------------------------------------------

TEST_F (QM_SliderTest, MenuResultsReachTheParameter)
{
    parameter.setNormalisedValue (0.4f, false, 0.0);
    QM_Slider slider (&parameter);

    // A dismissed menu must neither start learning nor invert.
    slider.handleParameterMenuResult (0);
    EXPECT_FALSE (parameter.isLearning());
    EXPECT_FALSE (parameter.isInverted());

    slider.handleParameterMenuResult (12);
    EXPECT_TRUE (parameter.isInverted());
    // The same entry switches inversion off again.
    slider.handleParameterMenuResult (12);
    EXPECT_FALSE (parameter.isInverted());

    // The slider carries out the shared parameter menu's results: a beat type, then a scale.
    slider.handleParameterMenuResult (ParameterMenu::beatTypeBaseId + 4);
    EXPECT_EQ (parameter.getValueObject()->getQuantiseType(), 4);
    // What is added to the base id comes back as the units mode, as the beat type does above.
    slider.handleParameterMenuResult (ParameterMenu::pitchScaleBaseId + 1257);
    EXPECT_EQ (parameter.getValueObject()->getUnitsMode(), 1257);

    slider.handleParameterMenuResult (MidiLearner::addMidiTriggerId);
    EXPECT_TRUE (parameter.isLearning());

    // While learning, a left click restarts learning instead of moving the value.
    slider.setSize (200, 40);
    // On a bar of 200 this click would otherwise set 190 / 200 = 0.95.
    slider.mouseDown (mouseAt (slider, { 190, 20 }, { 190, 20 }));
    slider.mouseUp (mouseAt (slider, { 190, 20 }, { 190, 20 }));
    EXPECT_TRUE (parameter.isLearning());
    EXPECT_NEAR (parameter.getValue(), 0.4f, 1.0e-6f);
}

// The press is on a spot that would set 0.95 with the left button. With the right one the
// parameter is still recorded as the last touched. The menu it may open is closed by the fixture.
TEST_F (QM_SliderTest, RightClickLeavesTheValueAlone)
{
    parameter.setNormalisedValue (0.4f, false, 0.0);
    QM_Slider slider (&parameter);
    slider.setSize (200, 40);
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    slider.mouseDown (mouseAt (slider, { 190, 20 }, { 190, 20 }, right));
    slider.mouseUp (mouseAt (slider, { 190, 20 }, { 190, 20 }, right));
    EXPECT_NEAR (parameter.getValue(), 0.4f, 1.0e-6f);
    EXPECT_EQ (shared->getLastTouchedParameter(), &parameter);
}

TEST_F (QM_SliderTest, AssignModeOnlyRecordsTheLastTouchedParameterAndGlows)
{
    parameter.setNormalisedValue (0.4f, false, 0.0);
    QM_Slider slider (&parameter);
    slider.setSize (200, 40);
    // Set before the pointer enters, because the glow is decided on entering.
    shared->modAssignMode = true;

    slider.mouseEnter (mouseAt (slider, { 190, 20 }, { 190, 20 }, {}));
    EXPECT_NE (slider.getComponentEffect(), nullptr);
    slider.mouseDown (mouseAt (slider, { 190, 20 }, { 190, 20 }));
    // Without the mode this drag would end at 10 / 200 = 0.05.
    slider.mouseDrag (mouseAt (slider, { 10, 20 }, { 190, 20 }, juce::ModifierKeys::leftButtonModifier, true));
    slider.mouseUp (mouseAt (slider, { 10, 20 }, { 190, 20 }));
    EXPECT_EQ (shared->getLastTouchedParameter(), &parameter);
    EXPECT_NEAR (parameter.getValue(), 0.4f, 1.0e-6f);

    slider.mouseExit (mouseAt (slider, { 190, 20 }, { 190, 20 }, {}));
    EXPECT_EQ (slider.getComponentEffect(), nullptr);
}

// The modulator tile that links a press ends link mode while the button is still down: the rest of
// that press must not turn into a drag or a click, and the glow goes with the mode.
TEST_F (QM_SliderTest, APressTakenByLinkModeMovesNothingWhenTheModeEnds)
{
    parameter.setNormalisedValue (0.4f, false, 0.0);
    QM_Slider slider (&parameter);
    slider.setSize (200, 40);
    // With the mode off, entering gives no glow; this is the state the test returns to at the end.
    slider.mouseEnter (mouseAt (slider, { 190, 20 }, { 190, 20 }, {}));
    EXPECT_EQ (slider.getComponentEffect(), nullptr);

    shared->modAssignMode = true;
    slider.mouseEnter (mouseAt (slider, { 190, 20 }, { 190, 20 }, {}));
    ASSERT_NE (slider.getComponentEffect(), nullptr);
    slider.mouseDown (mouseAt (slider, { 190, 20 }, { 190, 20 }));
    // A double click normally resets to the default value, so it has to be held back by the mode
    // as well.
    slider.mouseDoubleClick (
        mouseAt (slider, { 190, 20 }, { 190, 20 }, juce::ModifierKeys::leftButtonModifier, false, 2));
    // The mode ends between press and release. The slider must remember that the press was taken,
    // as the shared flag no longer tells it.
    shared->modAssignMode = false;
    slider.mouseDrag (mouseAt (slider, { 10, 20 }, { 190, 20 }, juce::ModifierKeys::leftButtonModifier, true));
    slider.mouseUp (mouseAt (slider, { 10, 20 }, { 190, 20 }, {}, true));
    EXPECT_NEAR (parameter.getValue(), 0.4f, 1.0e-6f);
    // Gone without a mouseExit, since the pointer is still over the slider when the mode ends.
    EXPECT_EQ (slider.getComponentEffect(), nullptr);

    // The next press is an ordinary one again.
    slider.mouseDown (mouseAt (slider, { 50, 20 }, { 50, 20 }));
    slider.mouseUp (mouseAt (slider, { 50, 20 }, { 50, 20 }, {}));
    EXPECT_NEAR (parameter.getValue(), 0.25f, 1.0e-6f);
}

// Disabled is a way of showing the slider and does not block the mouse: the click at 100 of 200
// sets 0.5, and the slider is still disabled and half transparent afterwards.
TEST_F (QM_SliderTest, ADisabledSliderStillTakesADragAndShowsDisabledAfterwards)
{
    parameter.setEnabled (false);
    QM_Slider slider (&parameter);
    slider.setSize (200, 40);
    ASSERT_FALSE (slider.isEnabled());

    slider.mouseDown (mouseAt (slider, { 100, 20 }, { 100, 20 }));
    slider.mouseUp (mouseAt (slider, { 100, 20 }, { 100, 20 }));
    EXPECT_NEAR (parameter.getValue(), 0.5f, 1.0e-6f);
    EXPECT_FALSE (slider.isEnabled());
    // The wide tolerance allows for JUCE storing a component's alpha in 8 bits.
    EXPECT_NEAR (slider.getAlpha(), 0.5f, 0.01f);
}

// ---- Lifetime ----------------------------------------------------------------------------------

TEST_F (QM_SliderTest, AParameterDestroyedFirstLeavesTheSliderHarmless)
{
    auto owned = std::make_unique<MidiParam> ("Gone", juce::NormalisableRange<float> (0.0f, 1.0f));
    QM_Slider slider (owned.get());
    slider.setSize (60, 60);
    // The slider stays alive without its parameter. From here on every handler called must find
    // the pointer empty and do nothing with it.
    owned.reset();

    EXPECT_EQ (slider.getParameter(), nullptr);
    EXPECT_EQ (slider.chooseDrawing(), QM_Slider::Drawing::empty);
    slider.mouseDown (mouseAt (slider, { 30, 30 }, { 30, 30 }));
    slider.mouseDrag (mouseAt (slider, { 60, 30 }, { 30, 30 }, juce::ModifierKeys::leftButtonModifier, true));
    slider.mouseUp (mouseAt (slider, { 60, 30 }, { 30, 30 }));
    slider.mouseDoubleClick (mouseAt (slider, { 30, 30 }, { 30, 30 }));
    slider.handleParameterMenuResult (12);
    slider.selectValueName (1);
    // A timer tick can still come after the parameter is gone.
    slider.timerCallback();

    // The empty fill: the inset colour over the whole slider.
    const auto image = render (slider);
    EXPECT_GT (image.getPixelAt (30, 30).getAlpha(), 0);
}

// Each turn makes a slider, paints it and destroys it while the parameter lives on, so a listener
// left behind would be called by a later value change.
TEST_F (QM_SliderTest, OpensAndClosesAHundredTimesOnALiveParameter)
{
    juce::Component parent;
    parent.setSize (400, 300);
    for (int i = 0; i < 100; ++i)
    {
        auto slider = std::make_unique<QM_Slider> (&parameter);
        parent.addAndMakeVisible (*slider);
        // Every third slider is a bar and the others are knobs, so both ways of drawing are opened
        // and closed.
        slider->setBounds (i % 3 == 0 ? juce::Rectangle<int> (0, 0, 200, 40) : juce::Rectangle<int> (0, 0, 60, 60));
        parameter.setNormalisedValue ((float) (i % 10) / 10.0f, true, 0.0);
        render (parent);
    }
    EXPECT_EQ (parameter.getNumMapEntries(), 0);
}

// ---- Knob layers and timer ---------------------------------------------------------------------

TEST_F (QM_SliderTest, MovingTheSliderRerendersOnlyTheHighlightLayer)
{
    // A parameter with a colour of its own: without one the knob takes the panel's fill colour,
    // which turns with the screen position, and a move then rightly re-renders every layer.
    parameter.getValueObject()->colour = juce::Colour (0xff40c0ff);
    juce::Component parent;
    parent.setSize (300, 300);
    QM_Slider slider (&parameter);
    parent.addAndMakeVisible (slider);
    slider.setBounds (10, 10, 60, 60);
    // The first painting fills the cached layers, and the counts taken below are the baseline for
    // the two checks that follow.
    render (parent);

    int before[SliderDrawing::numLayers];
    for (int i = 0; i < SliderDrawing::numLayers; ++i)
    {
        before[i] = slider.getKnobLayers().getLayer (i).renderCount;
        EXPECT_GE (before[i], 1) << "layer " << i;
    }

    // A value change only composes the cached layers.
    parameter.setNormalisedValue (0.8f, true, 0.0);
    // The value went to 0.8, so the knob is painted anew, but from layers that are already there.
    render (parent);
    for (int i = 0; i < SliderDrawing::numLayers; ++i)
        EXPECT_EQ (slider.getKnobLayers().getLayer (i).renderCount, before[i]) << "layer " << i;

    slider.setTopLeftPosition (120, 40);
    render (parent);
    // The highlight depends on where the knob sits, so a move costs one new rendering of that
    // layer and none of the others.
    for (int i = 0; i < SliderDrawing::numLayers; ++i)
        EXPECT_EQ (slider.getKnobLayers().getLayer (i).renderCount,
                   before[i] + (i == SliderDrawing::highlightLayer ? 1 : 0))
            << "layer " << i;
}

TEST_F (QM_SliderTest, TheTimerRunsOnlyWhileTheSliderShowsAndRepaintsOnlyModulatedSliders)
{
    juce::Component window;
    window.setBounds (100, 100, 200, 200);
    QM_Slider slider (&parameter);
    window.addAndMakeVisible (slider);
    slider.setBounds (10, 10, 60, 60);
    // A component counts as showing when its top-level window is on the desktop, so a plain parent
    // would not be enough here.
    window.addToDesktop (0);
    window.setVisible (true);
    EXPECT_TRUE (slider.isTimerRunning());

    window.setVisible (false);
    // Hiding the window does not stop the timer at once; the slider finds out on its next tick,
    // which is called here by hand.
    slider.timerCallback();
    EXPECT_FALSE (slider.isTimerRunning());

    window.setVisible (true);
    // Showing the window again sends no visibility change to its children. Hiding and showing the
    // slider itself does, and that starts the timer again.
    slider.setVisible (false);
    slider.setVisible (true);
    EXPECT_TRUE (slider.isTimerRunning());
    window.removeFromDesktop();
}
} // namespace
