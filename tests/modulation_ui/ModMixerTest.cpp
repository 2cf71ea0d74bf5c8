/*
 * Tests the popup that mixes the depths of all modulators for one parameter. Each modulator gets a
 * slider, which writes its depth into the parameter's value object, and a button, which replaces
 * the mixer with the rack opened on that modulator. An opened mixer is a desktop window that
 * deletes itself, so the tests watch it through SafePointer and run the message loop until it is
 * gone. One test deletes its mixer by hand because nothing there closes it.
 */
#include "modulation_ui/ModMixer.h"

#include "modulation_ui/AutoModLayout.h"
#include "modulation_ui/ModulatorEditors.h"
#include "support/MessageLoop.h"
#include "support/TestEffects.h"
#include "widgets/ParameterPopupMenu.h"
#include "widgets/QM_Slider.h"
#include "widgets/Screen.h"
#include "widgets/SettingsWindow.h"

#include <gtest/gtest.h>

namespace
{
using parvane::test::runUntil;
using parvane::test::TestGainEffect;

class DepthMixer : public testing::Test
{
protected:
    void SetUp() override
    {
        ModulatorEditors::install();
        // The processor starts with one modulator, so these three take indices 1 to 3 and make
        // four in all.
        for (int kind : { lfoModulator, adsrModulator, metaModulator })
            processor.createModulator (kind);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    TestGainEffect processor;
};

TEST_F (DepthMixer, OneSliderAndButtonPerModulatorAndGrowsWithTheList)
{
    ModMixer mixer (&processor, 1);
    EXPECT_EQ (mixer.getBounds().getWidth(), 130);
    EXPECT_EQ (mixer.getHeight(), 150);
    ASSERT_EQ (mixer.sliders.size(), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (mixer.sliders[i]->getBounds(), juce::Rectangle<int> (10 + 28 * i, 10, 21, 106)) << i;
        EXPECT_EQ (mixer.buttons[i]->getBounds(), juce::Rectangle<int> (10 + 28 * i, 120, 21, 26)) << i;
        EXPECT_EQ (mixer.buttons[i]->getName(), "mod " + juce::String (i + 1));
    }

    processor.createModulator (curveModulator);
    // The mixer learns of the new modulator through the message loop, so its fifth slider may
    // appear only after some messages have run.
    ASSERT_TRUE (runUntil ([&] { return mixer.sliders.size() == 5; }));
    EXPECT_EQ (mixer.getWidth(), 160);
}

// The mixer and the rack show one depth: set in the mixer, read in the rack.
TEST_F (DepthMixer, ASliderSetsItsModulatorsDepthOnTheParameter)
{
    ModMixer mixer (&processor, 1);
    mixer.sliders[2]->setValue (50.0, juce::sendNotificationSync);
    // The slider counts in percent and the parameter stores a factor, so 50 becomes 0.5. The
    // neighbouring modulator's depth has to stay at 0.
    EXPECT_FLOAT_EQ (processor.getParam (1)->getValueObject()->getModScalar (2), 0.5f);
    EXPECT_EQ (processor.getParam (1)->getValueObject()->getModScalar (1), 0.0f);

    AutoModLayout rack (&processor, 1);
    rack.currentModulatorIndex = 2;
    // The index was assigned directly, so the editors are rebuilt to make the depth slider show
    // modulator 2.
    rack.rebuildEditors();
    EXPECT_DOUBLE_EQ (rack.depthSlider.getValue(), 50.0);
}

TEST_F (DepthMixer, AButtonOpensTheRackOnItsModulatorAndTheMixerGoes)
{
    auto* mixer = ModMixer::open (&processor, 1, { 100, 100, 40, 20 });
    juce::Component::SafePointer<ModMixer> alive (mixer);
    // triggerClick() only posts the click; it is handled once the message loop runs below.
    mixer->buttons[2]->triggerClick();
    ASSERT_TRUE (runUntil ([&] { return alive == nullptr; }));

    AutoModLayout* rack = nullptr;
    juce::Component::SafePointer<Screen> screen;
    auto& desktop = juce::Desktop::getInstance();
    // The rack is not returned to the test, so it is looked up on the desktop: a Screen whose
    // content is a SettingsWindow titled "Mods", which in turn holds the rack.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* s = dynamic_cast<Screen*> (desktop.getComponent (i)))
            if (auto* w = dynamic_cast<SettingsWindow*> (s->getContent()))
                if (w->getTitle() == "Mods")
                {
                    rack = dynamic_cast<AutoModLayout*> (w->getContent());
                    screen = s;
                }
    ASSERT_NE (rack, nullptr);
    EXPECT_EQ (rack->currentModulatorIndex, 2);
    EXPECT_EQ (rack->parameterIndex, 1);
    // Hiding the rack makes its whole Screen go away. Waiting for that keeps the window from
    // outliving the test's GUI.
    rack->setVisible (false);
    EXPECT_TRUE (runUntil ([&] { return screen == nullptr; }));
}

// The parameter slider's "Mix Mods" opens the mixer of its own parameter, under the slider.
TEST_F (DepthMixer, TheSlidersMixModsItemOpensTheMixerOfItsParameter)
{
    processor.registerParametersAndUser();
    QM_Slider slider (processor.getParam (2));
    slider.setBounds (300, 200, 60, 60);
    slider.handleParameterMenuResult (ParameterMenu::modMixerId);

    ModMixer* mixer = nullptr;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* m = dynamic_cast<ModMixer*> (desktop.getComponent (i)))
            mixer = m;
    ASSERT_NE (mixer, nullptr);
    EXPECT_EQ (mixer->getProcessor(), &processor);
    EXPECT_EQ (mixer->getParameterIndex(), 2);
    EXPECT_EQ (mixer->sliders.size(), processor.getNumModulators());
    const auto under = slider.getScreenBounds();
    // The slider is 60 x 60 at (300, 200), so the mixer is centred on x = 330 and starts at y =
    // 262, 2 px below it.
    EXPECT_EQ (mixer->getScreenBounds().getCentreX(), under.getCentreX());
    EXPECT_EQ (mixer->getScreenY(), under.getBottom() + 2);
    delete mixer;
}

// A mixer that outlives its processor changes nothing and leaves on the next broadcast.
TEST (DepthMixerLifetime, OutlivingItsProcessorIsSafe)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto p = std::make_unique<TestGainEffect>();
    auto* mixer = ModMixer::open (p.get(), 0, { 0, 0, 10, 10 });
    juce::Component::SafePointer<ModMixer> alive (mixer);
    p.reset();
    // This slider still exists although its processor is gone, so the change has to be dropped
    // without touching the parameter.
    mixer->sliders[0]->setValue (40.0, juce::sendNotificationSync);
    mixer->refreshUI();
    EXPECT_EQ (mixer->sliders.size(), 0);
    // Stands in for the broadcast that the destroyed processor can no longer send.
    mixer->changeListenerCallback (nullptr);
    EXPECT_TRUE (runUntil ([&] { return alive == nullptr; }));
}
} // namespace
