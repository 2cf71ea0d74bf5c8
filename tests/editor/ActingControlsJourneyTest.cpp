// Every control a chain's views show acts: journeys from the top processor's editor made as a host
// makes it, through what a user presses, to a slot's preset buttons, the effects rack's browse
// button, the multiband compressor's Mix knobs and the envelope follower's sliders. A control that
// could only do nothing is not shown.

#include "JourneyTestSupport.h"

#include "content_ui/PresetBrowserLayout.h"
#include "editor/ControlsContainer.h"
#include "editor/EffectPanel.h"
#include "editor/EffectsRack.h"
#include "editor/SamplerPad.h"
#include "effect_ui/BandedAudioLevelIndicators.h"
#include "effect_ui/MBandCompressorUI.h"
#include "effects/EnvFollowerProcessor.h"
#include "effects/MBandCompressorProcessor.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "support/TestPlugins.h"
#include "widgets/QM_Slider.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace parvane::test;

namespace
{
void closeAllPanels()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
            delete screen;
}

double rmsDb (const std::vector<float>& samples, size_t last)
{
    double sum = 0.0;
    for (size_t i = samples.size() - last; i < samples.size(); ++i)
        sum += (double) samples[i] * (double) samples[i];
    return 10.0 * std::log10 (sum / (double) last + 1.0e-30);
}

class ActingControlsJourney : public testing::Test
{
protected:
    ActingControlsJourney()
    {
        // The user's plug-in scan found the test plug-in.
        juce::OwnedArray<juce::PluginDescription> found;
        juce::VST3PluginFormat format;
        shared->knownPlugins.scanAndAddFile (testGainPluginFile().getFullPathName(), false, found, format);
        if (found.size() == 1)
            external = *found.getFirst();
    }

    ~ActingControlsJourney() override
    {
        closeAllPanels();
        juce::PopupMenu::dismissAllActiveMenus();
    }

    // The chooser of a slot row, then the effect of that name.
    EffectRowUI* loadIntoMasterRow (int row, const juce::String& name)
    {
        auto* view = host.openMasterChain();
        if (view == nullptr)
            return nullptr;
        auto* slotRow = slotRows (*view)[(size_t) row];
        if (!host.chooseEffect (*slotRow, name))
            return nullptr;
        auto* chain = host.processor->getEffectsHost();
        if (!runUntil (
                [&]
                {
                    auto* hosted = chain->getHostedProcessor (row);
                    return hosted != nullptr && hosted->getName() == name && slotRow->getName() == name;
                }))
            return nullptr;
        return slotRow;
    }

    // The pad's right click, its "Effects Chain", then the controls' "Effects Rack".
    EffectsRack* openPlayersRack (int player)
    {
        auto* pad = dynamic_cast<SamplerPad*> (host.find ("Pad " + juce::String (player + 1)));
        if (pad == nullptr || !host.mouse.rightClick (*pad) || !chooseFromOpenMenu ({ "Effects Chain" }) ||
            !host.chainViewShows (&host.processor->players[player]->getPlayerChain()))
            return nullptr;
        auto* controls = findFirst<ControlsContainer> (*host.chainView());
        const int section =
            host.processor->players[player]->getPlayerChain().getSectionNames().indexOf ("Effects Rack");
        if (controls == nullptr || section < 0 || !host.mouse.click (*controls->sectionButtons[section]))
            return nullptr;
        auto* rack = dynamic_cast<EffectsRack*> (controls->getContent());
        return rack != nullptr && rack->isShowing() ? rack : nullptr;
    }

    // The rack panel's selector, then the effect of that name; true once the slot hosts it.
    bool loadIntoRackPanel (EffectPanel& panel, const juce::String& name)
    {
        const auto path = menuPathTo (EffectRowUI::buildEffectMenu(), name);
        if (path.isEmpty() || !host.mouse.click (panel.selector) || !chooseFromOpenMenu (path))
            return false;
        return runUntil (
            [&]
            {
                auto* effect = panel.getSlot()->getEffect();
                auto* hosted = effect != nullptr ? effect->getHostedProcessor() : nullptr;
                return hosted != nullptr && hosted->getName() == name && panel.viewButton.isEnabled();
            });
    }

    HostedEditor host;
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    juce::PluginDescription external;
};
} // namespace

// An external plug-in keeps no presets of the program's: its row shows no save or browse button,
// while an internal effect's row shows both and its browse button opens the effect's presets.
TEST_F (ActingControlsJourney, AnExternalPlugInsRowShowsNoPresetButtons)
{
    ASSERT_FALSE (external.name.isEmpty()) << "the test plug-in was not scanned";
    auto* row = loadIntoMasterRow (0, external.name);
    ASSERT_NE (row, nullptr) << openMenuTitles().joinIntoString (", ");
    EXPECT_TRUE (row->viewButton.isShowing());
    EXPECT_FALSE (row->saveButton.isShowing());
    EXPECT_FALSE (row->browseButton.isShowing());

    auto* internal = loadIntoMasterRow (1, "Gain");
    ASSERT_NE (internal, nullptr);
    ASSERT_TRUE (internal->saveButton.isShowing());
    ASSERT_TRUE (internal->browseButton.isShowing());
    ASSERT_TRUE (host.mouse.click (internal->browseButton));
    EXPECT_TRUE (runUntil ([] { return !openWindows<PresetBrowserLayout> ("Gain Presets").empty(); }));
    shared->knownPlugins.removeType (external);
}

// The effects rack's browse button shows the presets of an internal effect; with an external
// plug-in in the slot there are none to show, and the button is not there.
TEST_F (ActingControlsJourney, TheRacksBrowseButtonShowsOnlyWhereThereArePresets)
{
    ASSERT_FALSE (external.name.isEmpty()) << "the test plug-in was not scanned";
    auto* rack = openPlayersRack (0);
    ASSERT_NE (rack, nullptr);
    auto& first = *rack->panels[0];
    auto& second = *rack->panels[1];
    // An empty slot's button is there, but has nothing to browse yet.
    ASSERT_TRUE (first.browseButton.isShowing());
    EXPECT_FALSE (first.browseButton.isEnabled());

    ASSERT_TRUE (loadIntoRackPanel (first, external.name)) << openMenuTitles().joinIntoString (", ");
    EXPECT_FALSE (first.browseButton.isShowing());
    EXPECT_TRUE (first.viewButton.isShowing());

    ASSERT_TRUE (loadIntoRackPanel (second, "Gain")) << openMenuTitles().joinIntoString (", ");
    ASSERT_TRUE (second.browseButton.isShowing());
    ASSERT_TRUE (host.mouse.click (second.browseButton));
    EXPECT_TRUE (runUntil ([] { return !openWindows<PresetBrowserLayout> ("Gain Presets").empty(); }));
    shared->knownPlugins.removeType (external);
}

// The multiband compressor's "Mid Mix" knob (which moves "Hi Mix" with it) blends the compressed
// bands with the bands themselves: turned down, the host hears the uncompressed signal again.
TEST_F (ActingControlsJourney, TheMultibandCompressorsMixKnobBringsBackTheUncompressedSound)
{
    constexpr float amplitude = 0.5f;
    constexpr int blocks = 120;
    const size_t tail = 20 * HostedEditor::blockSize;
    // What the host hears of its signal without the effect.
    const double plainDb = rmsDb (host.capture (amplitude, blocks), tail);

    auto* row = loadIntoMasterRow (0, "Multiband Compressor");
    ASSERT_NE (row, nullptr);
    ASSERT_TRUE (runUntil ([&] { return row->getPanel() != nullptr && row->getPanel()->isShowing(); }));
    auto* panel = findFirst<MBandCompressorUI> (*row->getPanel());
    ASSERT_NE (panel, nullptr);
    auto* processor =
        dynamic_cast<MBandCompressorProcessor*> (host.processor->getEffectsHost()->getHostedProcessor (0));
    ASSERT_NE (processor, nullptr);

    // Each band's row dragged to the far left: every threshold at -60 dB.
    auto& bands = panel->bands;
    for (const int y : { 10, 60, 100 })
        ASSERT_TRUE (host.mouse.drag (bands, { 40, y }, { 0, y }));
    for (int band = 0; band < 3; ++band)
        ASSERT_FLOAT_EQ (
            processor->getCompressor (band).getParam (CompressorProcessor::thresholdIndex)->getCurrentValue(), -60.0f);

    ASSERT_LT (rmsDb (host.capture (amplitude, blocks), tail), plainDb - 10.0);

    // "Mid Mix" dragged all the way down.
    auto* midMix = panel->sliders[0];
    ASSERT_EQ (midMix->getParameter()->getName (20), "Mid Mix");
    const auto centre = midMix->getLocalBounds().getCentre();
    ASSERT_TRUE (host.mouse.drag (*midMix, centre, centre + juce::Point<int> (0, 400)));
    ASSERT_FLOAT_EQ (midMix->getParameter()->getCurrentValue(), 0.0f);
    EXPECT_FLOAT_EQ (panel->sliders[1]->getParameter()->getCurrentValue(), 0.0f);
    EXPECT_NEAR (rmsDb (host.capture (amplitude, blocks), tail), plainDb, 0.5);
}

// "Mode" drives nothing in the envelope follower: its panel has no slider on it, and one on every
// parameter that acts.
TEST_F (ActingControlsJourney, TheEnvelopeFollowersPanelShowsOnlyControlsThatAct)
{
    auto* row = loadIntoMasterRow (0, "Envelope Follower");
    ASSERT_NE (row, nullptr);
    ASSERT_TRUE (runUntil ([&] { return row->getPanel() != nullptr && row->getPanel()->isShowing(); }));
    auto* follower = dynamic_cast<EnvFollowerProcessor*> (host.processor->getEffectsHost()->getHostedProcessor (0));
    ASSERT_NE (follower, nullptr);

    std::vector<QM_Slider*> sliders;
    collect (*row->getPanel(), sliders);
    juce::Array<MidiParam*> shown;
    for (auto* s : sliders)
        if (s->isShowing())
            shown.add (s->getParameter());
    EXPECT_FALSE (shown.contains (follower->getParam (EnvFollowerProcessor::modeIndex)));
    for (int i = EnvFollowerProcessor::thresholdIndex; i < EnvFollowerProcessor::numParameters; ++i)
        EXPECT_TRUE (shown.contains (follower->getParam (i))) << i;
}
