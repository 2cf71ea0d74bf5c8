// Journeys to controls of the panels and decks: each starts from the top processor's editor made as a
// host makes it, reaches the control through what a user presses, and checks what the act changed
// (or left alone).

#include "JourneyTestSupport.h"

#include "editor/WaveformViewer.h"
#include "effect_ui/GraphicEQUI.h"
#include "hosting/PluginWindow.h"
#include "modulation/AutoMod.h"
#include "modulation_ui/BlankModUI.h"
#include "modulation_ui/ModRow.h"
#include "widgets/QM_Slider.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace parvane::test;

namespace
{
// Keyboard modifiers held down while the object lives, as the window system reports them with the
// mouse events that follow.
class HeldKeys
{
public:
    explicit HeldKeys (int flags)
        : saved (juce::ModifierKeys::currentModifiers)
    {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (flags);
    }
    ~HeldKeys() { juce::ModifierKeys::currentModifiers = saved; }

private:
    juce::ModifierKeys saved;
};

void closeScreens()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
            delete screen;
}

class ControlsJourney : public testing::Test
{
protected:
    ~ControlsJourney() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        closeScreens();
        PluginWindow::closeAllWindows();
        ModRow::currentModifiers = [] { return juce::ModifierKeys::getCurrentModifiersRealtime(); };
    }

    // The master chain's first slot row with the named effect chosen into it, once its panel shows.
    EffectRowUI* loadIntoMasterChain (const juce::String& name)
    {
        auto* view = host.openMasterChain();
        if (view == nullptr)
            return nullptr;
        auto* row = slotRows (*view).front();
        if (!host.chooseEffect (*row, name))
            return nullptr;
        auto* chain = host.processor->getEffectsHost();
        const bool shown = runUntil (
            [&]
            {
                auto* hosted = chain->getHostedProcessor (0);
                return hosted != nullptr && hosted->getName() == name && row->getPanel() != nullptr &&
                       row->getPanel()->isShowing();
            });
        return shown ? row : nullptr;
    }

    juce::AudioProcessor* hostedEffect() { return host.processor->getEffectsHost()->getHostedProcessor (0); }

    // The row's window button, then the window that opened for the slot's effect.
    PluginWindow* openWindow (EffectRowUI& row)
    {
        const int before = PluginWindow::getNumOpenWindows();
        if (!host.mouse.click (row.viewButton) ||
            !runUntil ([&] { return PluginWindow::getNumOpenWindows() == before + 1; }))
            return nullptr;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = dynamic_cast<PluginWindow*> (desktop.getComponent (i));
                window != nullptr && &window->getProcessor() == hostedEffect())
                return runUntil ([window] { return window->isShowing(); }) ? window : nullptr;
        return nullptr;
    }

    // In a header: "Automation Tools" (unless its row shows), "+", then the new tile's "lfo". The
    // new tile, showing its LFO, or null.
    ModRow::ModContainer* addLfoTile (AP_Layout& header)
    {
        if (!header.modRow.isShowing() && !host.mouse.click (header.automationButton))
        {
            ADD_FAILURE() << "Automation Tools";
            return nullptr;
        }
        auto& row = header.modRow;
        auto* owner = row.getModulatorOwner();
        if (owner == nullptr)
            return nullptr;
        const int index = owner->getNumModulators();
        if (!host.mouse.click (row.addButton) || !runUntil ([&] { return row.getNumTiles() == index + 1; }))
        {
            ADD_FAILURE() << "+";
            return nullptr;
        }
        auto* chooser = dynamic_cast<BlankModUI*> (row.getTile (index)->getEditor());
        auto* lfo = chooser != nullptr ? findByName (*chooser, "lfo") : nullptr;
        // In a narrow window the new tile may lie beyond the row's right edge.
        if (lfo == nullptr || !host.mouse.scrollIntoView (row.viewport, *lfo) || !host.mouse.click (*lfo))
        {
            ADD_FAILURE() << "lfo";
            return nullptr;
        }
        ModRow::ModContainer* tile = nullptr;
        const bool isLfo = runUntil (
            [&]
            {
                tile = row.getTile (index);
                return tile != nullptr && tile->getModulator() != nullptr && tile->getModulator()->getModType() == 1 &&
                       tile->isShowing();
            });
        return isLfo ? tile : nullptr;
    }

    // A press on the tile's body, which selects its modulator. A new tile may lie beyond the row's
    // right edge in a narrow window.
    bool pressTileBody (ModRow& row, ModRow::ModContainer& tile)
    {
        return host.mouse.scrollIntoView (row.viewport, tile) &&
               host.mouse.click (tile, { tile.getWidth() / 2, 10 }, Mouse::leftButton());
    }

    // In a header: a new LFO's tile (addLfoTile), a press on the tile that opens it, then its link
    // button. The tile, in link mode, or null.
    ModRow::ModContainer* startLinkingANewLfo (AP_Layout& header)
    {
        auto* tile = addLfoTile (header);
        auto& row = header.modRow;
        if (tile == nullptr || !pressTileBody (row, *tile))
        {
            ADD_FAILURE() << "the new tile";
            return nullptr;
        }
        if (!runUntil ([&] { return tile->linkButton.isShowing(); }) ||
            !host.mouse.scrollIntoView (row.viewport, tile->linkButton) || !host.mouse.click (tile->linkButton))
        {
            ADD_FAILURE() << "link";
            return nullptr;
        }
        return tile->linkButton.getToggleState() ? tile : nullptr;
    }

    HostedEditor host;
};

// ---- Graphic equaliser bars --------------------------------------------------------------------

class BandBarJourney : public ControlsJourney, public testing::WithParamInterface<const char*>
{
protected:
    // The panel's band bars, in the slot's row.
    GraphicEQUI* loadEqualiser()
    {
        auto* row = loadIntoMasterChain (GetParam());
        return row != nullptr ? findFirst<GraphicEQUI> (*row->getPanel()) : nullptr;
    }
};

// Only a plain press paints a band at the pointer's height: a right click opens the bar's menu, a
// press with Ctrl adjusts the bar finely (a tenth of the way), and a press in link mode links.
TEST_P (BandBarJourney, OnlyAPlainPressSetsABandToThePointersHeight)
{
    auto* eq = loadEqualiser();
    ASSERT_NE (eq, nullptr);
    auto* bar = eq->getBar (12);
    auto* band = bar->getParameter();
    ASSERT_NE (band, nullptr);
    band->setNormalisedValue (0.5f, true, 0.0);
    // Near the top of the bar: a plain press there sets the band near its maximum.
    const juce::Point<int> nearTop (bar->getWidth() / 2, 6);
    const float pointed = 1.0f - (float) eq->getLocalPoint (bar, nearTop).y / (float) eq->getHeight();
    ASSERT_GT (pointed, 0.9f);

    ASSERT_TRUE (host.mouse.click (*bar, nearTop, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (runUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }));
    EXPECT_FLOAT_EQ (band->getNormalisedValue(), 0.5f) << "right click";
    juce::PopupMenu::dismissAllActiveMenus();
    runUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });

    {
        const HeldKeys ctrl (juce::ModifierKeys::ctrlModifier);
        ASSERT_TRUE (host.mouse.click (*bar, nearTop, Mouse::leftButton()));
    }
    EXPECT_LE (band->getNormalisedValue() - 0.5f, 0.1f * (pointed - 0.5f) + 0.01f) << "Ctrl-click";

    // Link mode from the effect's own window: the press links the band's gain to the LFO.
    auto* window = openWindow (*eq->findParentComponentOfClass<EffectRowUI>());
    ASSERT_NE (window, nullptr);
    auto* frame = findFirst<AP_Editor> (*window);
    ASSERT_NE (frame, nullptr);
    auto* tile = startLinkingANewLfo (frame->getLayout());
    ASSERT_NE (tile, nullptr);
    const float beforeLink = band->getNormalisedValue();
    auto* windowEq = findFirst<GraphicEQUI> (*frame);
    ASSERT_NE (windowEq, nullptr);
    ASSERT_TRUE (host.mouse.click (*windowEq->getBar (12), nearTop, Mouse::leftButton()));
    EXPECT_FLOAT_EQ (band->getNormalisedValue(), beforeLink) << "link mode";
    EXPECT_FALSE (MySharedData::getInstance()->modAssignMode.load()) << "the press ends link mode";

    // A plain press still paints. The effect's window stays on top and opens centred on the screen,
    // where it may cover the chain's bar (how far depends on the sizes the editors restore): a press
    // there would reach the window, so the window is closed first, as a user would to reach the bar.
    auto* close = window->getCloseButton();
    ASSERT_NE (close, nullptr);
    ASSERT_TRUE (host.mouse.click (*close));
    ASSERT_TRUE (runUntil ([] { return PluginWindow::getNumOpenWindows() == 0; }));
    ASSERT_TRUE (bar->getPeer()->contains (bar->getPeer()->getComponent().getLocalPoint (bar, nearTop), true))
        << "another window covers the bar";
    ASSERT_TRUE (host.mouse.click (*bar, nearTop, Mouse::leftButton()));
    EXPECT_NEAR (band->getNormalisedValue(), pointed, 0.02f);
}

INSTANTIATE_TEST_SUITE_P (Equalisers, BandBarJourney, testing::Values ("Graphic Equalizer", "Scorcha"),
                          [] (const testing::TestParamInfo<const char*>& info)
                          { return juce::String (info.param).removeCharacters (" ").toStdString(); });
} // namespace

// ---- Scrubbing ---------------------------------------------------------------------------------

// The deck's clip goes while the mouse holds its waveform: letting go still ends the scrub, so the
// deck's speed is back at 1, nothing pulls it towards the old point and sync may follow again.
TEST_F (ControlsJourney, LettingGoOfTheWaveformEndsTheScrubAfterTheClipChanged)
{
    auto& player = *host.processor->players[0];
    auto* freq = player.param (SamplePlayer::freqIndex);
    const auto loaded = [&player] { return !player.clip.isLoading() && player.clip.getNumSamples() == 400000; };
    player.clip.replaceAudio (sineClipOf (400000));
    ASSERT_TRUE (runUntil (loaded));
    std::vector<WaveformViewer*> viewers;
    collect (*host.editor, viewers);
    WaveformViewer* viewer = nullptr;
    for (auto* v : viewers)
        if (v->getPlayer() == &player && v->isShowing())
            viewer = v;
    ASSERT_NE (viewer, nullptr);
    player.triggerAt (0, 1.0f, false);
    host.process (2);
    ASSERT_TRUE (player.isPlaying());

    // Pressed and dragged ahead of the head while it plays: the deck runs faster towards it.
    // Points of the waveform itself, beside the cue markers.
    const int y = viewer->getHeight() / 2;
    const auto waveAt = [viewer, y] (int x)
    {
        while (x < viewer->getWidth() && viewer->getComponentAt (x, y) != viewer)
            ++x;
        return juce::Point<int> (x, y);
    };
    ASSERT_TRUE (host.mouse.press (*viewer, waveAt (viewer->getWidth() / 5)));
    ASSERT_TRUE (host.mouse.moveTo (*viewer, waveAt (viewer->getWidth() / 2)));
    ASSERT_TRUE (runUntil ([&] { return freq->getCurrentValue() > 1.5f; }));
    EXPECT_TRUE (player.waveformHeld.load());

    player.clearSample();
    ASSERT_TRUE (host.mouse.release());
    EXPECT_FALSE (player.waveformHeld.load());
    EXPECT_FLOAT_EQ (freq->getCurrentValue(), 1.0f);
    EXPECT_EQ (viewer->pendingScrub, -1.0);

    // A new clip plays at its own speed.
    player.clip.replaceAudio (sineClipOf (400000));
    ASSERT_TRUE (runUntil (loaded));
    player.triggerAt (0, 1.0f, false);
    host.process (2);
    runUntil ([] { return false; }, 200);
    EXPECT_FLOAT_EQ (freq->getCurrentValue(), 1.0f);
}

// ---- Effect panels -----------------------------------------------------------------------------

#include "effect_ui/BandedAudioLevelIndicators.h"
#include "effect_ui/AutoFilterUI.h"
#include "effect_ui/FFTGraphView.h"
#include "effect_ui/LimiterControl.h"
#include "effect_ui/VellicorUI.h"
#include "effects/AutoFilterProcessor.h"
#include "effects/LimiterProcessor.h"
#include "effects/MBandCompressorProcessor.h"
#include "effects/VellicorAP.h"
#include "engine/SamplePlayerEffectsHost.h"

namespace
{
// Counts the changes of a parameter the host hears of, and those that came outside a gesture.
class GestureWatch : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureWatch (MidiParam& p)
        : param (p)
    {
        param.addListener (this);
    }
    ~GestureWatch() override { param.removeListener (this); }

    int changes = 0, outsideGesture = 0, gesturesBegun = 0, gesturesEnded = 0;

private:
    void parameterValueChanged (int, float) override
    {
        ++changes;
        if (!param.isGestureActive())
            ++outsideGesture;
    }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? gesturesBegun : gesturesEnded); }

    MidiParam& param;
};
} // namespace

// A drag that starts in the Hi row and ends in the Lo row: every threshold it moves, it moves
// inside a gesture on that threshold, and none is left open after the release.
TEST_F (ControlsJourney, ADragAcrossTheBandRowsMovesEachThresholdInsideAGesture)
{
    auto* row = loadIntoMasterChain ("Multiband Compressor");
    ASSERT_NE (row, nullptr);
    auto* bands = findFirst<BandedAudioLevelIndicators> (*row->getPanel());
    ASSERT_NE (bands, nullptr);
    std::vector<std::unique_ptr<GestureWatch>> watches;
    for (int r = 0; r < 3; ++r)
        watches.push_back (std::make_unique<GestureWatch> (*bands->thresholdOfRow (r)));

    const int rowHeight = bands->getHeight() / 3;
    ASSERT_TRUE (host.mouse.press (*bands, { bands->getWidth() / 10, rowHeight / 2 }));
    for (int step = 1; step <= 12; ++step)
        ASSERT_TRUE (host.mouse.moveTo (*bands, { bands->getWidth() / 10 + step * bands->getWidth() / 16,
                                                  rowHeight / 2 + step * 2 * rowHeight / 12 }));
    ASSERT_TRUE (host.mouse.release());

    int rowsMoved = 0;
    for (int r = 0; r < 3; ++r)
    {
        rowsMoved += watches[(size_t) r]->changes > 0 ? 1 : 0;
        EXPECT_EQ (watches[(size_t) r]->outsideGesture, 0) << "row " << r;
        EXPECT_FALSE (bands->thresholdOfRow (r)->isGestureActive()) << "row " << r;
    }
    EXPECT_EQ (rowsMoved, 3);
}

// A stroke down a bar and then sideways across the bars in one move: each band it crosses ends at
// the height where the stroke crossed the band's middle, the first at where the stroke left it, and
// the others keep theirs. The pointer stays visible and where the stroke ended, and each band
// touched moves inside one host gesture of its own.
TEST_P (BandBarJourney, AStrokeSetsEachBandItCrossesToTheHeightWhereItCrossed)
{
    auto* eq = loadEqualiser();
    ASSERT_NE (eq, nullptr);
    const int bands = eq->getNumBands();
    const auto band = [eq] (int b) { return eq->getBar (b)->getParameter(); };
    std::vector<std::unique_ptr<GestureWatch>> watches;
    for (int b = 0; b < bands; ++b)
    {
        band (b)->setNormalisedValue (0.5f, true, 0.0);
        watches.push_back (std::make_unique<GestureWatch> (*band (b)));
    }
    const float before = band (0)->getNormalisedValue();
    const auto middleOf = [eq] (int b) { return eq->getBar (b)->getBounds().getCentreX(); };
    const int h = eq->getHeight();
    const juce::Point<int> start (middleOf (3), h / 5), down (middleOf (3), h * 2 / 5), end (middleOf (12), h * 4 / 5);
    // The pointer itself waits where the stroke ends: a stroke that put it back would move it.
    juce::Desktop::setMousePosition (eq->localPointToGlobal (end));
    runUntil ([] { return false; }, 50);
    ASSERT_EQ (juce::Desktop::getMousePosition(), eq->localPointToGlobal (end));

    ASSERT_TRUE (host.mouse.press (*eq, start));
    ASSERT_TRUE (host.mouse.moveTo (*eq, down));
    ASSERT_TRUE (host.mouse.moveTo (*eq, end));
    for (int b : { 3, 12 })
        EXPECT_FALSE (eq->getBar (b)->getMouseCursor() == juce::MouseCursor::NoCursor) << b;
    ASSERT_TRUE (host.mouse.release());
    EXPECT_EQ (juce::Desktop::getMousePosition(), eq->localPointToGlobal (end));

    const auto heightAt = [h] (float y) { return 1.0f - y / (float) h; };
    EXPECT_NEAR (band (3)->getNormalisedValue(), heightAt ((float) down.y), 0.01f);
    for (int b = 4; b <= 12; ++b)
    {
        const float along = (float) (middleOf (b) - down.x) / (float) (end.x - down.x);
        EXPECT_NEAR (band (b)->getNormalisedValue(), heightAt ((float) down.y + along * (float) (end.y - down.y)),
                     0.02f)
            << b;
    }
    for (int b = 0; b < bands; ++b)
    {
        const bool touched = b >= 3 && b <= 12;
        if (!touched)
            EXPECT_EQ (band (b)->getNormalisedValue(), before) << b;
        EXPECT_EQ (watches[(size_t) b]->outsideGesture, 0) << b;
        EXPECT_EQ (watches[(size_t) b]->gesturesBegun, touched ? 1 : 0) << b;
        EXPECT_EQ (watches[(size_t) b]->gesturesEnded, touched ? 1 : 0) << b;
        EXPECT_FALSE (band (b)->isGestureActive()) << b;
    }
}

// A stored limiter setting outside the control's ranges (a threshold of -20 dB, a release of
// 200000 samples) is shown as the limiter uses it, and showing it writes nothing back.
TEST_F (ControlsJourney, TheLimiterControlShowsAStoredSettingOutsideItsRangeAsTheLimiterUsesIt)
{
    auto* row = loadIntoMasterChain ("Limiter");
    ASSERT_NE (row, nullptr);
    auto& limiter = dynamic_cast<LimiterProcessor&> (*hostedEffect()).effectLimiter;
    juce::ValueTree stored ("state");
    stored.setProperty ("limThreshold", -20.0f, nullptr);
    stored.setProperty ("limRel", 200000.0f, nullptr);
    limiter.loadState (stored);
    auto* control = findFirst<LimiterControl> (*row->getPanel());
    ASSERT_NE (control, nullptr);
    ASSERT_TRUE (runUntil ([&] { return control->thresholdSlider.getValue() != -6.0; }));
    runUntil ([] { return false; }, 50);

    EXPECT_DOUBLE_EQ (control->thresholdSlider.getValue(), -20.0);
    EXPECT_NEAR (control->releaseSlider.getValue(), 200000.0 * 1000.0 / HostedEditor::rate, 0.01);
    EXPECT_FLOAT_EQ (limiter.getThreshold(), -20.0f);
    EXPECT_FLOAT_EQ (limiter.getRelease(), 200000.0f);
}

// An AutoFilter's window has two rows of tiles for its modulators, its header's and its panel's.
// Link mode with Shift from the panel's row toggles the pressed parameter's depth once per press,
// and stays on.
TEST_F (ControlsJourney, LinkingWithShiftWhileTwoRowsShowTheProcessorTogglesTheDepthOncePerPress)
{
    auto* row = loadIntoMasterChain ("AutoFilter");
    ASSERT_NE (row, nullptr);
    auto* window = openWindow (*row);
    ASSERT_NE (window, nullptr);
    // A press on a deck's pad (outside its launch corner) turns the chain's view to that deck's
    // chain: the effect's window stays, with its header's and its panel's tile rows.
    auto* pad = host.find ("Pad 1");
    ASSERT_NE (pad, nullptr);
    ASSERT_TRUE (host.mouse.click (*pad, { pad->getWidth() * 4 / 5, pad->getHeight() * 4 / 5 }, Mouse::leftButton()));
    ASSERT_TRUE (host.chainViewShows (&host.processor->players[0]->getPlayerChain()));
    auto* panel = findFirst<AutoFilterUI> (*window);
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (runUntil ([&] { return panel->getModRow().isShowing() && panel->getModRow().getNumTiles() > 0; }));
    auto& tiles = panel->getModRow();
    ModRow::ModContainer* tile = nullptr;
    for (int i = 0; i < tiles.getNumTiles(); ++i)
        if (auto* t = tiles.getTile (i); t->getModulator() != nullptr && t->getModulator()->getModType() == 1)
            tile = t;
    ASSERT_NE (tile, nullptr);
    ASSERT_TRUE (host.mouse.scrollIntoView (tiles.viewport, *tile));
    ASSERT_TRUE (host.mouse.click (*tile, { tile->getWidth() / 2, 10 }, Mouse::leftButton()));
    ASSERT_TRUE (runUntil ([&] { return tile->linkButton.isShowing(); }));
    ASSERT_TRUE (host.mouse.scrollIntoView (tiles.viewport, tile->linkButton));
    ASSERT_TRUE (host.mouse.click (tile->linkButton));
    auto& filter = dynamic_cast<AutoFilterProcessor&> (*hostedEffect());
    const int k = filter.indexOfModulator (tile->getModulator());
    ASSERT_GE (k, 0);
    auto& res = panel->getSlider (3);
    auto* depths = res.getParameter()->getValueObject();
    ASSERT_EQ (depths->getModScalar (k), 0.0f);

    ModRow::currentModifiers = [] { return juce::ModifierKeys (juce::ModifierKeys::shiftModifier); };
    ASSERT_TRUE (host.mouse.click (res));
    EXPECT_EQ (depths->getModScalar (k), 1.0f);
    EXPECT_TRUE (MySharedData::getInstance()->modAssignMode.load());
    ASSERT_TRUE (host.mouse.click (res));
    EXPECT_EQ (depths->getModScalar (k), 0.0f);
}

namespace
{
// A slider of the main editor on one of the processor's own parameters that a press at its centre
// reaches (nothing lies over it there), outside the tile row; null when there is none.
QM_Slider* pressableSliderOf (juce::Component& editor, InternalPlugin& processor)
{
    std::vector<QM_Slider*> sliders;
    collect (editor, sliders);
    auto* top = editor.getTopLevelComponent();
    for (auto* s : sliders)
    {
        auto* p = s->getParameter();
        if (p == nullptr || !s->isShowing() || s->findParentComponentOfClass<ModRow>() != nullptr ||
            s->getWidth() < 20 || s->getHeight() < 20)
            continue;
        bool isOwn = false;
        for (int i = 0; i < processor.getNumParams() && !isOwn; ++i)
            isOwn = processor.getParam (i) == p;
        auto* at = top->getComponentAt (top->getLocalPoint (s, s->getLocalBounds().getCentre()));
        if (isOwn && (at == s || s->isParentOf (at)))
            return s;
    }
    return nullptr;
}
} // namespace

// Link mode started from one tile, then a press on another tile's body, which selects that tile's
// modulator: the next press on a slider gives its parameter full depth for the selected modulator,
// link mode ends, and the sliders move again.
TEST_F (ControlsJourney, APressOnAnotherTileInLinkModeLinksTheSelectedModulatorAndEndsTheMode)
{
    auto& header = host.header();
    auto* selected = addLfoTile (header);
    ASSERT_NE (selected, nullptr);
    auto* starter = startLinkingANewLfo (header);
    ASSERT_NE (starter, nullptr);
    ASSERT_TRUE (pressTileBody (header.modRow, *selected));
    auto shared = MySharedData::getInstance();
    ASSERT_EQ (shared->getSelectedModulator(), selected->getModulator());
    ASSERT_TRUE (shared->modAssignMode.load());

    auto& p = *host.processor;
    auto* slider = pressableSliderOf (*host.editor, p);
    ASSERT_NE (slider, nullptr);
    auto* depths = slider->getParameter()->getValueObject();
    const int k = p.indexOfModulator (selected->getModulator());
    const int other = p.indexOfModulator (starter->getModulator());
    ASSERT_GE (k, 0);
    ASSERT_GE (other, 0);
    const float before = slider->getParameter()->getNormalisedValue();
    ASSERT_TRUE (host.mouse.click (*slider));
    EXPECT_EQ (depths->getModScalar (k), 1.0f);
    EXPECT_EQ (depths->getModScalar (other), 0.0f);
    EXPECT_FLOAT_EQ (slider->getParameter()->getNormalisedValue(), before);
    EXPECT_FALSE (shared->modAssignMode.load());
    EXPECT_FALSE (starter->linkButton.getToggleState());

    // A drag on the slider moves it again.
    const auto centre = slider->getLocalBounds().getCentre();
    const juce::Point<int> away (before < 0.5f ? slider->getWidth() / 4 : -slider->getWidth() / 4,
                                 before < 0.5f ? -slider->getHeight() / 4 : slider->getHeight() / 4);
    ASSERT_TRUE (host.mouse.drag (*slider, centre, centre + away));
    EXPECT_NE (slider->getParameter()->getNormalisedValue(), before) << slider->getName();
}

// Link mode started from a tile in an effect's own window, which then closes: no tile is left to
// act on a press or to switch the mode off, so the mode ends with the window and the sliders of the
// main editor move again.
TEST_F (ControlsJourney, ClosingTheWindowWhoseTileStartedLinkModeEndsTheMode)
{
    auto* row = loadIntoMasterChain ("Gain");
    ASSERT_NE (row, nullptr);
    auto* window = openWindow (*row);
    ASSERT_NE (window, nullptr);
    auto* frame = findFirst<AP_Editor> (*window);
    ASSERT_NE (frame, nullptr);
    ASSERT_NE (startLinkingANewLfo (frame->getLayout()), nullptr);
    auto shared = MySharedData::getInstance();
    ASSERT_TRUE (shared->modAssignMode.load());

    auto* close = window->getCloseButton();
    ASSERT_NE (close, nullptr);
    ASSERT_TRUE (host.mouse.click (*close));
    ASSERT_TRUE (runUntil ([] { return PluginWindow::getNumOpenWindows() == 0; }));
    EXPECT_FALSE (shared->modAssignMode.load());

    auto* slider = pressableSliderOf (*host.editor, *host.processor);
    ASSERT_NE (slider, nullptr);
    const float before = slider->getParameter()->getNormalisedValue();
    const auto centre = slider->getLocalBounds().getCentre();
    const juce::Point<int> away (before < 0.5f ? slider->getWidth() / 4 : -slider->getWidth() / 4,
                                 before < 0.5f ? -slider->getHeight() / 4 : slider->getHeight() / 4);
    ASSERT_TRUE (host.mouse.drag (*slider, centre, centre + away));
    EXPECT_NE (slider->getParameter()->getNormalisedValue(), before) << slider->getName();
}

// Vellicor's band strip reads the analyser through the feed every view of it shares: once the
// strip has painted, another view of the same analyser still gets the spectrum.
TEST_F (ControlsJourney, VellicorsBandStripLeavesTheSpectrumToOtherViewsToo)
{
    auto* row = loadIntoMasterChain ("Vellicor");
    ASSERT_NE (row, nullptr);
    auto* window = openWindow (*row);
    ASSERT_NE (window, nullptr);
    auto* panel = findFirst<VellicorUI> (*window);
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (runUntil ([&] { return panel->bandStrip.isShowing(); }));
    auto& vellicor = dynamic_cast<VellicorAP&> (*hostedEffect());
    std::unique_ptr<FFTGraphView> other (dynamic_cast<FFTGraphView*> (vellicor.analyser.createInternalUI()));
    ASSERT_NE (other, nullptr);
    other->setSize (300, 100);
    other->setVisible (true);
    other->updateSpectrum();

    int strip = 0, both = 0;
    for (int round = 0; round < 6; ++round)
    {
        host.process (vellicor.analyser.getFFTSize() / HostedEditor::blockSize + 2, 0.5f);
        const auto picture = panel->bandStrip.createComponentSnapshot (panel->bandStrip.getLocalBounds());
        ++strip;
        both += other->updateSpectrum() ? 1 : 0;
        juce::ignoreUnused (picture);
    }
    EXPECT_EQ (both, strip);
}

// ---- The darkened overlay ----------------------------------------------------------------------

// A panel opened from an effect's window (which stays on top of other windows) comes on a darkened
// overlay that stays on top too, so the window never hides it.
TEST_F (ControlsJourney, AnOverlayOpenedFromAnEffectsWindowStaysOnTopAsTheWindowDoes)
{
    auto* row = loadIntoMasterChain ("Gain");
    ASSERT_NE (row, nullptr);
    auto* window = openWindow (*row);
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (window->isAlwaysOnTop());
    auto* frame = findFirst<AP_Editor> (*window);
    ASSERT_NE (frame, nullptr);
    auto& browse = frame->getLayout().browseButton;
    ASSERT_TRUE (host.mouse.click (browse));
    Screen* screen = nullptr;
    ASSERT_TRUE (runUntil (
        [&]
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* s = dynamic_cast<Screen*> (desktop.getComponent (i)); s != nullptr && !s->isClosing())
                    screen = s;
            return screen != nullptr;
        }));
    EXPECT_TRUE (screen->isOnDesktop());
    EXPECT_TRUE (screen->isAlwaysOnTop());
}

// ---- The crossfader's curve --------------------------------------------------------------------

#include "editor/CrossfaderCurveGraph.h"

// The curve graph under the crossfader takes a drag where it shows above the crossfader: a drag
// 40 pixels down sets the curve's sharpness, and the crossfader stays where it was.
TEST_F (ControlsJourney, TheCrossfaderCurveIsDraggedFromTheGraphAboveTheCrossfader)
{
    auto* graph = findFirst<CrossfaderCurveGraph> (*host.editor);
    ASSERT_NE (graph, nullptr);
    auto& p = *host.processor;
    auto* curve = p.getParam (ParvaneProcessor::crossfadeCurveIndex);
    auto* position = p.getParam (ParvaneProcessor::crossfadeIndex);
    const float curveBefore = curve->getCurrentValue(), positionBefore = position->getCurrentValue();
    const juce::Point<int> from (graph->getWidth() / 3, graph->getHeight() / 4);
    ASSERT_TRUE (host.mouse.drag (*graph, from, from + juce::Point<int> (0, 40)));
    EXPECT_NEAR (curve->getCurrentValue(), 40.0f / 50.0f, 1.0e-4f) << "from " << curveBefore;
    EXPECT_EQ (position->getCurrentValue(), positionBefore);
}

// Vellicor's window shows its band limiter's settings as the limiter has them.
TEST_F (ControlsJourney, VellicorsLimiterControlShowsItsLimitersSettings)
{
    auto* row = loadIntoMasterChain ("Vellicor");
    ASSERT_NE (row, nullptr);
    auto* window = openWindow (*row);
    ASSERT_NE (window, nullptr);
    auto* panel = findFirst<VellicorUI> (*window);
    ASSERT_NE (panel, nullptr);
    auto& limiter = dynamic_cast<VellicorAP&> (*hostedEffect()).bandLimiter;
    const auto& control = panel->limiterControl;
    EXPECT_DOUBLE_EQ (control.thresholdSlider.getValue(), limiter.getThreshold());
    EXPECT_NEAR (control.attackSlider.getValue(), limiter.getAttack() * 1000.0 / HostedEditor::rate, 0.01);
    EXPECT_NEAR (control.releaseSlider.getValue(), limiter.getRelease() * 1000.0 / HostedEditor::rate, 0.01);
}
