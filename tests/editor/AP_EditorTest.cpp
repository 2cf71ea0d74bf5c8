/*
 * Opens plugin editors on test processors and on the real one, and checks size, scaling, mini
 * view, saved settings, seed colour, mouse and keys. The fixture fixes the display height and puts
 * the display function and seed colour back afterwards, because both are shared by the whole
 * program. Sizes follow one rule: the requested width sets the scale and the height is then fitted
 * to the scaled layout. Settings are found by processor name, written when an editor closes and
 * read when one opens, so tests set them up before opening.
 */
#include "editor/AP_Editor.h"

#include "editor/EditorTestSupport.h"
#include "engine/ParvaneProcessor.h"
#include "widgets/StyleSheet.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using parvane::test::EditorTestProcessor;

class AP_EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The height comes from a replaceable function. A fixed 2000 keeps the expected sizes
        // independent of the screen the tests run on.
        savedDisplay = AP_Editor::tallestDisplayHeight();
        AP_Editor::tallestDisplayHeight() = [] { return 2000; };
        // Held for the whole test so that the shared data, and the settings in it, outlive the
        // editors opened and closed meanwhile. The style sheet must be installed before
        // getDefault() is asked for it.
        shared = MySharedData::getInstance();
        shared->installStyleSheet();
        auto* sheet = StyleSheet::getDefault();
        ASSERT_NE (sheet, nullptr);
        savedSeed = sheet->findColour (StyleSheet::seedColourId);
    }

    void TearDown() override
    {
        AP_Editor::tallestDisplayHeight() = savedDisplay;
        StyleSheet::getDefault()->setSeedColour (savedSeed);
    }

    // A processor with a name of its own, so that no other test's saved settings reach it.
    std::unique_ptr<EditorTestProcessor> makeProcessor (bool miniView = false)
    {
        // The counter is static and goes on across tests, which keeps the names apart within one
        // run.
        auto p =
            std::make_unique<EditorTestProcessor> ("EditorFrame" + juce::String (++counter) +
                                                   juce::String (::testing::UnitTest::GetInstance()->random_seed()));
        p->allowsMiniView = miniView;
        return p;
    }

    // Gives null if the editor is of another type, so callers check it first. They declare the
    // processor before the editor, which makes the editor go first at the end of the scope.
    static std::unique_ptr<AP_Editor> open (EditorTestProcessor& p)
    {
        return std::unique_ptr<AP_Editor> (dynamic_cast<AP_Editor*> (p.createEditor()));
    }

    std::shared_ptr<MySharedData> shared;
    std::function<int()> savedDisplay;
    juce::Colour savedSeed;
    static inline int counter = 0;
};

TEST_F (AP_EditorTest, ASmallPanelGetsAHeaderOfAtLeast300By200AndOpensAtFullSize)
{
    for (bool miniView : { false, true })
    {
        auto p = makeProcessor (miniView);
        p->panelWidth = 120;
        p->panelHeight = 80;
        auto editor = open (*p);
        ASSERT_NE (editor, nullptr);
        auto& layout = editor->getLayout();
        // The panel of 120 x 80 is smaller than the minimum in both directions, so the base size
        // comes from the minimum.
        EXPECT_EQ (layout.baseWidth, 300.0f);
        EXPECT_EQ (layout.baseHeight, 200.0f);
        // A fresh editor shows the whole header and panel, never the mini view.
        EXPECT_FALSE (layout.miniview) << miniView;
        // 300 plus a margin of 4 on each side. The height adds the header row of 25 and two more
        // strips of 4 to the 200.
        EXPECT_EQ (editor->getWidth(), 308);
        EXPECT_EQ (editor->getHeight(), 25 + 200 + 4 + 4);
        EXPECT_TRUE (layout.enableButton.isVisible());
    }
}

// One resize: whether the processor allows the mini view, the size asked for, and then the size
// and view that must result.
struct ScaleCase
{
    bool miniView;
    int requestedWidth, requestedHeight;
    int width, height;
    bool inMiniView;
};

class AP_EditorScaleTest : public AP_EditorTest, public ::testing::WithParamInterface<ScaleCase>
{
};

// Panel 400 x 300: the layout is 408 x 329 (header row 25, margins 4), the editor at 1x 408 x 333.
TEST_P (AP_EditorScaleTest, ScalesTheWholeLayoutOrFallsBackToTheMiniViewOrTheLayoutSize)
{
    const auto c = GetParam();
    auto p = makeProcessor (c.miniView);
    auto editor = open (*p);
    ASSERT_NE (editor, nullptr);
    editor->setSize (c.requestedWidth, c.requestedHeight);
    EXPECT_EQ (editor->getWidth(), c.width);
    EXPECT_EQ (editor->getHeight(), c.height);
    auto& layout = editor->getLayout();
    EXPECT_EQ (layout.miniview, c.inMiniView);
    auto* panel = editor->getPanel();
    ASSERT_NE (panel, nullptr);
    if (c.inMiniView)
    {
        // In the mini view the panel takes the whole editor at exactly the size asked for, with no
        // header, margin or fitted height.
        EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, c.requestedWidth, c.requestedHeight));
        EXPECT_FALSE (layout.presetBox.isVisible());
    }
    else
    {
        // The scale comes from the width without its two margins: (808 - 8) / 400 = 2. At 408 it
        // is exactly 1, so the float comparison is sound, and the transform must then scale
        // nothing.
        const float a = (float) (c.width - 8) / 400.0f;
        EXPECT_TRUE (layout.getTransform().isOnlyTranslation() == (a == 1.0f));
        // Still 25 at any scale, because the layout keeps its own coordinates and the transform
        // does the scaling.
        EXPECT_EQ (panel->getY(), 25);
    }
}

// Heights are 329 times the scale plus 4: at 2x 658 + 4 = 662, and at 0.985 324 + 4 = 328. The
// 0.98 and 0.985 rows sit on either side of the switch to the mini view. In the last row the
// requested height of 100 has no effect, as the width alone gives scale 1.
INSTANTIATE_TEST_SUITE_P (Frame, AP_EditorScaleTest,
                          ::testing::Values (ScaleCase{ false, 300, 240, 408, 333, false }, // snaps back
                                             ScaleCase{ true, 102, 82, 102, 82, true },     // a quarter
                                             ScaleCase{ true, 400, 320, 400, 320, true },   // a = 0.98
                                             ScaleCase{ true, 402, 330, 402, 328, false },  // a = 0.985
                                             ScaleCase{ false, 808, 600, 808, 662, false }, // 2x
                                             ScaleCase{ true, 408, 100, 408, 333, false }));

TEST_F (AP_EditorTest, TheResizeLimitsFollowTheMiniViewProperty)
{
    for (bool miniView : { false, true })
    {
        auto p = makeProcessor (miniView);
        auto editor = open (*p);
        auto* constrainer = editor->getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        // A quarter of the normal 408 is allowed only where the mini view can take over; otherwise
        // the 1x width is the floor. The maximum is 2.5 times 408 in both cases.
        EXPECT_EQ (constrainer->getMinimumWidth(), miniView ? 102 : 408);
        EXPECT_EQ (constrainer->getMaximumWidth(), 1020);
        EXPECT_NEAR (constrainer->getFixedAspectRatio(), 408.0 / 329.0, 0.01);
    }
}

TEST_F (AP_EditorTest, AnOversizedSavedWidthIsCutToTheTallestDisplay)
{
    // Replaces the fixture's 2000, and TearDown still restores the original. The editor reads the
    // height while opening, so this comes before open().
    AP_Editor::tallestDisplayHeight() = [] { return 600; };
    auto p = makeProcessor();
    // A ValueTree is a handle to shared data, so writing through the returned tree changes the
    // stored settings.
    MySharedData::getInstance()->getAppSettings (p->getName()).setProperty ("width", 2000, nullptr);
    auto editor = open (*p);
    // 95% of the height is 570, and 570 * 408 / 329 = 706 after the cut to a whole number. The
    // scale is then (706 - 8) / 400 = 1.745, which makes the height 329 * 1.745 + 4 = 578, hence
    // the tolerance below.
    EXPECT_EQ (editor->getWidth(), (int) (408.0f / 329.0f * 0.95f * 600.0f));
    // The scaling pass then fits the height to the scaled layout.
    EXPECT_NEAR (editor->getHeight(), 570, 10);
    EXPECT_LE (editor->getHeight(), 600);
}

TEST_F (AP_EditorTest, SettingsAreWrittenOnCloseAndRestoredOnOpen)
{
    auto p = makeProcessor();
    p->setTopLevel (true);
    auto settings = MySharedData::getInstance()->getAppSettings (p->getName());
    {
        // The inner scope closes the editor, and closing is what writes the settings checked after
        // it.
        auto editor = open (*p);
        editor->setSize (808, 600);
        // The colour panel's choice.
        StyleSheet::getDefault()->setUserSeedColour (juce::Colour (0xff6b3a8e));
    }
    EXPECT_EQ ((int) settings.getProperty ("width"), 808);
    // The fitted height is stored, not the 600 that was asked for.
    EXPECT_EQ ((int) settings.getProperty ("height"), 662);
    EXPECT_EQ (settings.getProperty ("UISeedColor").toString(), juce::Colour (0xff6b3a8e).toString());
    // The look and feel keeps no contrast or saturation amounts: nothing is invented for them.
    EXPECT_FALSE (settings.hasProperty ("contrast"));
    EXPECT_FALSE (settings.hasProperty ("sat"));

    // Moves the seed away from the saved colour. Without this the last check would pass even if
    // nothing were restored.
    StyleSheet::getDefault()->setSeedColour (juce::Colour (0xff204060));
    auto editor = open (*p);
    EXPECT_EQ (editor->getWidth(), 808);
    EXPECT_EQ (StyleSheet::getDefault()->findColour (StyleSheet::seedColourId), juce::Colour (0xff6b3a8e));
}

TEST_F (AP_EditorTest, OnlyTheTopLevelEditorRestoresTheSavedSeed)
{
    // setTopLevel() is left out here, unlike in the test above, so the saved colour must be
    // ignored and the current one kept.
    auto p = makeProcessor();
    MySharedData::getInstance()->getAppSettings (p->getName()).setProperty ("UISeedColor", "ff6b3a8e", nullptr);
    StyleSheet::getDefault()->setSeedColour (juce::Colour (0xff204060));
    auto editor = open (*p);
    EXPECT_EQ (StyleSheet::getDefault()->findColour (StyleSheet::seedColourId), juce::Colour (0xff204060));
}

TEST_F (AP_EditorTest, LiveAtExactlyOneTurnsTheProcessorOnWhileTheMouseIsDown)
{
    auto p = makeProcessor();
    auto editor = open (*p);
    auto& enabled = *p->enabledParam;
    auto& live = *p->liveParam;
    auto* target = editor->getPanel();
    ASSERT_NE (target, nullptr);

    // Half-way and off must both leave the processor alone, which shows that live is not treated
    // as on from some threshold below 1.
    for (float liveValue : { 0.5f, 0.0f })
    {
        live.setPlainValue (liveValue);
        enabled.setPlainValue (0.0f);
        editor->mouseDown (parvane::test::mouseAt (*target, { 10.0f, 10.0f }));
        EXPECT_EQ (enabled.getCurrentValue(), 0.0f) << liveValue;
        editor->mouseUp (parvane::test::mouseAt (*target, { 10.0f, 10.0f }));
        EXPECT_EQ (enabled.getCurrentValue(), 0.0f) << liveValue;
    }

    // At exactly 1 the press switches enabled on and the release switches it off again.
    live.setPlainValue (1.0f);
    enabled.setPlainValue (0.0f);
    editor->mouseDown (parvane::test::mouseAt (*target, { 10.0f, 10.0f }));
    EXPECT_EQ (enabled.getCurrentValue(), 1.0f);
    editor->mouseUp (parvane::test::mouseAt (*target, { 10.0f, 10.0f }));
    EXPECT_EQ (enabled.getCurrentValue(), 0.0f);
    live.setPlainValue (0.0f);
}

TEST_F (AP_EditorTest, PlainCharactersAreConsumedModifiedAndFunctionKeysPass)
{
    auto p = makeProcessor();
    auto editor = open (*p);
    struct KeyCase
    {
        juce::KeyPress key;
        bool consumed;
    };
    // keyPressed returns true for a key it uses up. Shortcuts and function keys must give false so
    // that they can travel on to the host.
    const KeyCase cases[] = {
        { juce::KeyPress ('a'), true },
        { juce::KeyPress ('7'), true },
        { juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0), false },
        { juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::F1Key), false },
        { juce::KeyPress (juce::KeyPress::escapeKey), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (editor->keyPressed (c.key), c.consumed) << c.key.getTextDescription();
}

// With no width saved, the crossfader editor opens at its panel's width, 840, and the scaling pass
// fits the height to the scaled layout (848 x 429 at 1x): 840 x 428.
TEST_F (AP_EditorTest, TheMainEditorOpensAtItsPanelsWidthWithoutSavedSettings)
{
    auto p = std::make_unique<ParvaneProcessor>();
    p->setTopLevel (true);
    // This processor has a fixed name, so a width saved earlier under it would replace the default
    // being tested.
    shared->getAppSettings (p->getName()).removeProperty ("width", nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    EXPECT_EQ (frame->getLayout().baseWidth, 840.0f);
    EXPECT_FALSE (frame->getLayout().miniview);
    EXPECT_EQ (editor->getWidth(), 840);
    // The scale is (840 - 8) / 840 = 0.990, and 429 * 0.990 + 4 comes to just under 429, cut to
    // 428.
    EXPECT_EQ (editor->getHeight(), 428);
}

TEST_F (AP_EditorTest, TheTopEditorOpensAndClosesAHundredTimesAgainstALiveProcessor)
{
    auto p = std::make_unique<ParvaneProcessor>();
    p->setTopLevel (true);
    p->registerParametersAndUser();
    // Must come before the first processBlock, with a block size that matches the buffer below.
    p->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 100; ++i)
    {
        // createEditorIfNeeded hands back an editor that is still active, so each round gets a new
        // one only because the last was destroyed.
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<AP_Editor*> (editor.get()), nullptr);
        // processBlock writes its output into the same buffer, so it is cleared to keep one
        // round's output from becoming the next one's input.
        buffer.clear();
        p->processBlock (buffer, midi);
        editor.reset();
        // The processor must have dropped its pointer to the closed editor, or the next round
        // would be given a dangling one.
        EXPECT_EQ (p->getActiveEditor(), nullptr);
    }
}
} // namespace
