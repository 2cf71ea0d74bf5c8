/*
 * Checks a button bound to a MidiParam by calling its mouse handlers with made-up events and
 * reading the parameter's value, gesture and learn state afterwards. Toggle and momentary mode
 * share the same press and release path and differ in what the release does. The drawing tests
 * paint the button into an image or ask for its font and text colour. The shared data and the
 * default look and feel outlive a single test, so a test that changes the look puts it back.
 */
#include "widgets/QM_Button.h"

#include "context/MySharedData.h"
#include "widgets/StyleSheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{
// The press position and the current position are the same, so the event counts as a click and not
// as a drag.
juce::MouseEvent clickOn (juce::Component& c, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const juce::Point<float> where (5.0f, 5.0f);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &c, &c, juce::Time::getCurrentTime(), where, juce::Time::getCurrentTime(), 1, false);
}

// The image starts fully transparent, so a pixel with alpha 0 is one the component did not paint.
// isBlank and the corner test rely on this.
juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

class QM_ButtonTest : public testing::Test
{
protected:
    // The right-click test leaves its menu open, and an open menu would reach into the next test.
    ~QM_ButtonTest() override { juce::PopupMenu::dismissAllActiveMenus(); }

    void press (QM_Button& button, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        button.mouseDown (clickOn (button, mods));
    }
    void release (QM_Button& button, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        button.mouseUp (clickOn (button, mods));
    }

    // Declared first, so JUCE is running before the shared data and the parameter are made and
    // shuts down after they are gone.
    juce::ScopedJuceInitialiser_GUI gui;
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    MidiParam parameter{ "Mute", juce::NormalisableRange<float> (0.0f, 1.0f) };
};

// The value changes on the press: 0 to 1, kept through the release, then back to 0 on the second
// press. onPress counts presses and not releases, hence 2.
TEST_F (QM_ButtonTest, AToggleFlipsOnEachPressAndRecordsTheLastTouchedParameter)
{
    QM_Button button (&parameter);
    button.setMomentary (false);
    button.setSize (40, 20);
    int presses = 0;
    button.onPress = [&presses] { ++presses; };

    press (button);
    EXPECT_EQ (parameter.getValue(), 1.0f);
    release (button);
    EXPECT_EQ (parameter.getValue(), 1.0f);
    press (button);
    release (button);
    EXPECT_EQ (parameter.getValue(), 0.0f);
    EXPECT_EQ (presses, 2);
    EXPECT_FALSE (parameter.isGestureActive());
    EXPECT_EQ (shared->getLastTouchedParameter(), &parameter);
}

// The gesture stays open for as long as the button is held, and the release both returns the value
// to 0 and closes it.
TEST_F (QM_ButtonTest, AMomentaryButtonIsOnOnlyWhileHeld)
{
    QM_Button button (&parameter);
    button.setMomentary (true);
    ASSERT_TRUE (button.isMomentary());

    press (button);
    EXPECT_EQ (parameter.getValue(), 1.0f);
    EXPECT_TRUE (parameter.isGestureActive());
    release (button);
    EXPECT_EQ (parameter.getValue(), 0.0f);
    EXPECT_FALSE (parameter.isGestureActive());
}

TEST_F (QM_ButtonTest, AMomentaryButtonOnFromMidiSwitchesOffOnPressAndClosesItsGesture)
{
    QM_Button button (&parameter);
    button.setMomentary (true);
    // The parameter is on without a press, so the next press finds 1 and switches to 0. The
    // release must then leave 0 alone and still close the gesture.
    parameter.setNormalisedValue (1.0f, true, 0.0);

    press (button);
    EXPECT_EQ (parameter.getValue(), 0.0f);
    release (button);
    EXPECT_EQ (parameter.getValue(), 0.0f);
    EXPECT_FALSE (parameter.isGestureActive());
}

TEST_F (QM_ButtonTest, ARightClickOpensTheLearnMenuAndLeavesTheValue)
{
    QM_Button button (&parameter);
    button.setSize (40, 20);
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    press (button, right);
    release (button, right);
    EXPECT_EQ (parameter.getValue(), 0.0f);
    EXPECT_FALSE (parameter.isGestureActive());
}

TEST_F (QM_ButtonTest, WhileLearningAClickKeepsLearningAndGlows)
{
    QM_Button button (&parameter);
    parameter.startMidiLearn();
    // Called by hand, because change messages are delivered asynchronously and no message loop
    // runs here.
    button.changeListenerCallback (&parameter);
    EXPECT_NE (button.getComponentEffect(), nullptr);

    press (button);
    release (button);
    EXPECT_TRUE (parameter.isLearning());
    EXPECT_EQ (parameter.getValue(), 0.0f);
}

TEST_F (QM_ButtonTest, TextIsDarkOnALightLookAndLightOnADarkLook)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);
    const auto previousSeed = sheet->findColour (StyleSheet::seedColourId);

    QM_Button button (&parameter);
    // This colour has a brightness of 1.0, its blue channel being 255, so dark text on the light
    // look can't come from using the colour as it is.
    parameter.getValueObject()->colour = juce::Colour (0xff40c0ff);

    sheet->setSeedColour (juce::Colour (0xffe0e0d0));
    // The small margin covers rounding to 8 bits: 0.25 becomes 64 / 255, about 0.251.
    EXPECT_LE (button.getTextColour (true, false).getBrightness(), 0.25f + 1.0e-3f);
    sheet->setSeedColour (juce::Colour (0xff202030));
    EXPECT_GE (button.getTextColour (true, false).getBrightness(), 0.75f - 1.0e-3f);

    // The look is shared by all components. The checks since the change are EXPECTs, so this line
    // is reached even when one fails.
    sheet->setSeedColour (previousSeed);
}

TEST_F (QM_ButtonTest, ANameShrinksToFitAcrossDownToAReadableSizeThenEndsInAnEllipsis)
{
    struct Case
    {
        const char* name;
        int width, height;
        bool fitsWhole;
        float expectedHeight; // 0: between the smallest size and 14
    };
    const Case cases[] = {
        { "M", 21, 21, true, 14.0f },    // fits at the usual size
        { "Live", 60, 30, true, 14.0f }, // room enough
        { "Live", 21, 21, true, 0.0f },  // the header's square: smaller, but whole
        { "Live", 42, 42, true, 14.0f }, // a larger square: the usual size
        { "Mute", 12, 12, false, 6.0f }, // tiny buttons keep the usual rule
        { "Feedback Enabled", 21, 21, false, QM_Button::smallestNameHeight },
    };
    const juce::Font base;
    for (const auto& c : cases)
    {
        const auto font = QM_Button::fontForName (base, c.name, c.width, c.height);
        // Integer division, as the margin is in whole pixels: 21 by 21 leaves 21 - 4 = 17 for the
        // name, 60 by 30 leaves 60 - 6 = 54.
        const float room = (float) (c.width - std::min (c.height / 5, c.width / 5));
        if (c.expectedHeight > 0.0f)
            EXPECT_FLOAT_EQ (font.getHeight(), c.expectedHeight) << c.name << " " << c.width;
        else
            EXPECT_TRUE (font.getHeight() >= QM_Button::smallestNameHeight && font.getHeight() < 14.0f)
                << c.name << " " << c.width << " " << font.getHeight();
        // A name wider than the room at the chosen size is one that has to be cut when drawn. The
        // 0.01 allows for float rounding.
        EXPECT_EQ (font.getStringWidthFloat (c.name) <= room + 0.01f, c.fitsWhole) << c.name << " " << c.width;
    }
}

TEST_F (QM_ButtonTest, ConnectedEdgesDecideTheCorners)
{
    QM_Button button (&parameter);
    EXPECT_EQ (button.getConnectedEdges(), 12);
    button.setConnectedEdges (4);
    EXPECT_TRUE ((bool) button.getProperties()["square"]);
    button.setConnectedEdges (0);
    EXPECT_FALSE ((bool) button.getProperties()["square"]);

    // A rounded body leaves its corner pixel empty; a square one fills it.
    button.setSize (60, 30);
    // Switched on so that the body is filled and its corner can be told from an empty one.
    parameter.setNormalisedValue (1.0f, true, 0.0);
    EXPECT_EQ (render (button).getPixelAt (1, 1).getAlpha(), 0);
    button.setConnectedEdges (1);
    EXPECT_GT (render (button).getPixelAt (1, 1).getAlpha(), 0);
}

TEST_F (QM_ButtonTest, ANarrowButtonDrawsNothing)
{
    QM_Button button (&parameter);
    // On, so a blank image comes from the width of 8 and not from the off state.
    parameter.setNormalisedValue (1.0f, true, 0.0);
    button.setSize (8, 40);
    EXPECT_TRUE (isBlank (render (button)));
}

TEST_F (QM_ButtonTest, AParameterGoneFirstLeavesTheButtonHarmlessAndGetOrCreateMakesOne)
{
    auto owned = std::make_unique<MidiParam> ("Solo", juce::NormalisableRange<float> (0.0f, 1.0f));
    QM_Button button (owned.get());
    button.setSize (40, 20);
    // The button outlives its parameter here and must notice that the pointer is gone.
    owned.reset();

    press (button);
    release (button);
    EXPECT_TRUE (isBlank (render (button)));

    auto* made = button.getOrCreateParameter();
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->getName (10), "button");
    EXPECT_EQ (button.getOrCreateParameter(), made);
    // The button now works on the parameter it made itself, which starts at 0.
    press (button);
    EXPECT_EQ (made->getValue(), 1.0f);
}
} // namespace
