#include "editor/Parvane_Editor.h"

#include "DeckViewTestSupport.h"
#include "editor/AP_Editor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <tuple>
#include <vector>

using namespace parvane::test;

namespace
{
class Parvane_EditorTest : public testing::Test
{
protected:
    Parvane_EditorTest() { editor = std::make_unique<Parvane_Editor> (f.processor.get()); }

    // Runs the processor for about seconds of audio.
    void run (double seconds)
    {
        for (int i = 0; i < (int) (seconds * 44100.0 / 512.0) + 1; ++i)
            processBlock (*f.processor);
    }

    DeckFixture f;
    std::unique_ptr<Parvane_Editor> editor;
};

// The layout at the base size: (component, bounds).
TEST_F (Parvane_EditorTest, LayoutAt840By400)
{
    ASSERT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 840, 400));
    EXPECT_EQ (editor->getName(), "Container");
    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> table = {
        { editor->sliders[10], { 368, 168, 47, 47 } },
        { editor->sliders[11], { 368, 215, 47, 47 } },
        { editor->sliders[12], { 368, 263, 47, 47 } },
        { editor->sliders[13], { 368, 310, 47, 47 } },
        { editor->sliders[21], { 424, 168, 47, 47 } },
        { editor->sliders[24], { 424, 310, 47, 47 } },
        { editor->djFilterL.get(), { 144, 168, 224, 189 } },
        { editor->djFilterR.get(), { 475, 168, 224, 189 } },
        { editor->curveGraph.get(), { 308, 361, 224, 39 } },
        { editor->crossfadeSlider.get(), { 308, 380, 224, 19 } },
        { editor->channels[0], { 0, 0, 140, 160 } },
        { editor->channels[1], { 0, 160, 140, 240 } },
        { editor->channels[2], { 700, 0, 140, 160 } },
        { editor->channels[3], { 700, 160, 140, 240 } },
        { editor->pads[0], { 140, 4, 80, 80 } },
        { editor->viewers[0], { 220, 4, 196, 80 } },
        { editor->pads[1], { 140, 84, 80, 80 } },
        { editor->pads[2], { 420, 4, 80, 80 } },
        { editor->viewers[3], { 500, 84, 196, 80 } },
    };
    for (const auto& [component, bounds] : table)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName();
    // Every other parameter slider is there but has no size.
    EXPECT_EQ (editor->sliders.size(), f.processor->getNumParams());
    EXPECT_TRUE (editor->sliders[0]->getBounds().isEmpty());
    EXPECT_TRUE (editor->sliders[30]->getBounds().isEmpty());
    // The crossfader lies over its graph.
    EXPECT_GT (editor->getIndexOfChildComponent (editor->crossfadeSlider.get()),
               editor->getIndexOfChildComponent (editor->curveGraph.get()));
}

// The host lists the top processor's parameters by their identifiers ("Hi L", "Volume In 1"); the
// editor's controls keep the short labels.
TEST_F (Parvane_EditorTest, ControlsKeepTheShortLabelsWhileTheHostSeesTheIdentifiers)
{
    for (auto [index, label] : { std::pair<int, const char*>{ 3, "Volume" },
                                 { 10, "Hi" },
                                 { 13, "Low" },
                                 { 21, "Hi" },
                                 { 25, "Volume" },
                                 { 28, "S" } })
    {
        EXPECT_EQ (editor->sliders[index]->getName(), label) << index;
        EXPECT_NE (f.processor->getParameters()[index]->getName (128), label) << index;
    }
}

TEST_F (Parvane_EditorTest, StripsShowMuteAndSoloOrOneCentredMute)
{
    auto& strip = *editor->channels[0];
    ASSERT_TRUE (strip.solo.isVisible());
    EXPECT_EQ (strip.mute.getRight(), strip.solo.getX());

    AudioNode plain{ {} };
    ASSERT_FALSE (plain.soloable);
    Channel_UI lone (plain, "plain");
    lone.setBounds (0, 0, 140, 160);
    EXPECT_FALSE (lone.solo.isVisible());
    EXPECT_NEAR (lone.mute.getBounds().getCentreX(), 140 * 0.72, 1.0);
}

TEST_F (Parvane_EditorTest, FilterPadEngagesOnlyItsSideWhileHeldEvenWhenReleasedOutside)
{
    auto& pad = *editor->djFilterL;
    pad.mouseDown (mouseOn (pad, 100.0f, 100.0f));
    run (0.3);
    EXPECT_FLOAT_EQ (f.processor->getWetShare (0), 1.0f);
    EXPECT_FLOAT_EQ (f.processor->getWetShare (1), 0.0f);
    pad.mouseUp (mouseOn (pad, -400.0f, 500.0f, juce::ModifierKeys::leftButtonModifier, { 100.0f, 100.0f }));
    run (0.3);
    EXPECT_FLOAT_EQ (f.processor->getWetShare (0), 0.0f);
    EXPECT_FLOAT_EQ (f.processor->getWetShare (1), 0.0f);
}

// A held pad over many frames: the glow stays lit at the handle and the trail fades, so the pad
// never fills with black. The vignette adds 0.25 black at the corner each frame while the trail
// keeps 0.9 of the frame before: even where the zoom brings back a corner as dark as itself, it
// settles at 0.25 / (1 - 0.9 x 0.75) = 0.77 (the zoom brings back lighter pixels from further in).
TEST_F (Parvane_EditorTest, HeldFilterPadKeepsItsGlowAndNeverTurnsBlack)
{
    auto& pad = *editor->djFilterL;
    pad.mouseDown (mouseOn (pad, 100.0f, 100.0f));
    for (int i = 0; i < 120; ++i)
        pad.paintGraph();
    const auto& shown = pad.getBuffer (pad.isShowingSecondBuffer() ? 1 : 0);
    const auto* x = f.processor->getParam (8);
    const auto* y = f.processor->getParam (9);
    const int hx = juce::jlimit (0, shown.getWidth() - 1, (int) (x->getValue() * (float) shown.getWidth()));
    const int hy = juce::jlimit (0, shown.getHeight() - 1, (int) ((1.0f - y->getValue()) * (float) shown.getHeight()));
    const auto atHandle = shown.getPixelAt (hx, hy);
    // The glow's own colour (the highlight, hue-shifted: same brightness) shines at the handle.
    const float glowBrightness = pad.findColour (10021).getBrightness();
    EXPECT_GT (atHandle.getAlpha(), 200);
    EXPECT_GT (atHandle.getBrightness(), 0.7f * glowBrightness);
    const auto corner = shown.getPixelAt (shown.getWidth() - 1, shown.getHeight() - 1);
    EXPECT_LT (corner.getFloatAlpha(), 0.8f);
    EXPECT_GT (corner.getFloatAlpha(), 0.2f);
    EXPECT_EQ (pad.getCanvas().frameRate, DJ_Filter::heldFrameRate);
    pad.mouseUp (mouseOn (pad, 100.0f, 100.0f));
    EXPECT_EQ (pad.getCanvas().frameRate, DJ_Filter::idleFrameRate);
}

// The sides' levels are worked out only while someone reads them: each pad's glow does.
TEST_F (Parvane_EditorTest, EachFilterPadReadsItsSidesLevelWhileItLives)
{
    for (auto& side : f.processor->sides)
        EXPECT_TRUE (side.strip.isMetering());
    editor.reset();
    for (auto& side : f.processor->sides)
        EXPECT_FALSE (side.strip.isMetering());

    const DJ_Filter rightPad (f.processor.get(), 1);
    EXPECT_FALSE (f.processor->sides[0].strip.isMetering());
    EXPECT_TRUE (f.processor->sides[1].strip.isMetering());
}

TEST (DJ_Filter, GlowReachFollowsTheSideLevel)
{
    EXPECT_FLOAT_EQ (DJ_Filter::glowReach (0.0f), 5.0f);
    EXPECT_FLOAT_EQ (DJ_Filter::glowReach (1.0f), 30.0f);
    EXPECT_FLOAT_EQ (DJ_Filter::glowReach (0.001f), 5.0f + 25.0f * 0.4f);
    EXPECT_FLOAT_EQ (DJ_Filter::glowReach (4.0f), 30.0f);
}

TEST_F (Parvane_EditorTest, CrossfaderDefaultsToTheCentreAndMovesTheProcessorsCrossfade)
{
    auto* crossfade = f.processor->getParam (ParvaneProcessor::crossfadeIndex);
    EXPECT_FLOAT_EQ (crossfade->getDefaultValue(), 0.5f);
    // Opening another editor leaves a placed crossfader where it is.
    crossfade->setPlainValue (0.3f);
    Parvane_Editor second (f.processor.get());
    EXPECT_FLOAT_EQ (crossfade->getCurrentValue(), 0.3f);
    auto& slider = *editor->crossfadeSlider;
    slider.mouseDown (mouseOn (slider, 112.0f, 16.0f));
    slider.mouseDrag (mouseOn (slider, 212.0f, 16.0f, juce::ModifierKeys::leftButtonModifier, { 112.0f, 16.0f }));
    slider.mouseUp (mouseOn (slider, 212.0f, 16.0f));
    EXPECT_GT (crossfade->getCurrentValue(), 0.4f);
}

TEST_F (Parvane_EditorTest, PadPressPlaysTheDeckThroughTheProcessor)
{
    f.player (2).clip.replaceAudio (sineClip (88200));
    f.player (2).updateModeSettings();
    run (0.05);
    EXPECT_LT (processBlock (*f.processor), 1.0e-6f);
    auto& pad = *editor->pads[2];
    pad.mouseDown (mouseOn (pad, 10.0f, 10.0f));
    float peak = 0.0f;
    for (int i = 0; i < 8; ++i)
        peak = std::max (peak, processBlock (*f.processor));
    pad.mouseUp (mouseOn (pad, 10.0f, 10.0f));
    EXPECT_GT (peak, 0.01f);
}

// Every repaint request that reaches a window, in its coordinates; the window paints as usual.
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    explicit RepaintRecorder (juce::Component& window)
        : owner (window)
    {
    }
    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
    bool invalidateAll() override
    {
        areas.push_back (owner.getLocalBounds());
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return true;
    }
    void releaseResources() override {}

    std::vector<juce::Rectangle<int>> areas;

private:
    juce::Component& owner;
};

// The open editor against a live processor that plays nothing, ticked by the window's own display
// clock: once the first frames are shown, nothing asks for a repaint. A strip whose level moves
// every frame repaints its meter once per due frame.
TEST (Parvane_Editor, AnIdleOpenEditorRepaintsNothingAndAMovingMeterEveryDueFrame)
{
    DeckFixture f;
    std::unique_ptr<juce::AudioProcessorEditor> window (f.processor->createEditor());
    auto* panel = dynamic_cast<Parvane_Editor*> (static_cast<AP_Editor*> (window.get())->getPanel());
    ASSERT_NE (panel, nullptr);
    // Idle means untouched: a control under the pointer lights up and shows its value on entry,
    // and its name again half a second later. The pointer is shared by every test process on the
    // display, and theirs move it (a slider's drag ends by putting the pointer back where the drag
    // began), so this window takes no mouse at all.
    window->setInterceptsMouseClicks (false, false);
    window->setTopLeftPosition (0, 0);
    window->addToDesktop (0);
    window->setVisible (true);
    auto* recorder = new RepaintRecorder (*window);
    window->setCachedComponentImage (recorder);

    int frames = 0;
    std::function<void()> eachFrame;
    juce::VBlankAttachment clock (window.get(),
                                  [&]
                                  {
                                      ++frames;
                                      if (eachFrame)
                                          eachFrame();
                                  });
    auto runFrames = [&] (int n)
    {
        const int end = frames + n;
        return runUntil ([&] { return frames >= end; }, 20000);
    };

    // The first frames show everything once; the filter pads' opening glow settles.
    ASSERT_TRUE (runFrames (20));
    for (auto* pad : { panel->djFilterL.get(), panel->djFilterR.get() })
        while (pad->hasGraphChanged())
        {
        }
    ASSERT_TRUE (runFrames (5));
    recorder->areas.clear();
    ASSERT_TRUE (panel->channels[1]->meter.isShowing());

    ASSERT_TRUE (runFrames (60));
    for (const auto& area : recorder->areas)
        ADD_FAILURE() << "idle repaint of " << area.toString();

    // The first input strip ("In 1 & 2") fed a sine whose level steps by 3.5 dB every display
    // frame, through ten levels.
    auto& meter = panel->channels[1]->meter;
    const auto meterArea = window->getLocalArea (&meter, meter.getLocalBounds());
    eachFrame = [&]
    {
        const float amplitude = 0.01f * std::pow (1.5f, (float) (frames % 10));
        for (int b = 0; b < 4; ++b)
        {
            juce::AudioBuffer<float> buffer (4, 512);
            buffer.clear();
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, amplitude * std::sin (0.05f * (float) i));
            juce::MidiBuffer midi;
            f.processor->processBlock (buffer, midi);
        }
    };
    const auto start = juce::Time::getMillisecondCounterHiRes();
    recorder->areas.clear();
    ASSERT_TRUE (runFrames (60));
    const double seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    eachFrame = nullptr;
    int meterRepaints = 0;
    // (Other views follow the sound too: the side's filter pad glows with it.)
    for (const auto& area : recorder->areas)
        meterRepaints += meterArea.contains (area) ? 1 : 0;
    // At most 40 frames a second are due, and every due frame shows a new level.
    EXPECT_LE (meterRepaints, (int) (seconds * 40.0) + 1);
    EXPECT_GE (meterRepaints, juce::jmin (60, (int) (seconds * 40.0)) / 2);
    window->setCachedComponentImage (nullptr);
}

TEST (Parvane_Editor, OpensAndClosesAgainstALiveProcessorAndOutlivesIt)
{
    DeckFixture f;
    for (int i = 0; i < 100; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (f.processor->createEditor());
        ASSERT_NE (dynamic_cast<Parvane_Editor*> (static_cast<AP_Editor*> (editor.get())->getPanel()), nullptr);
        processBlock (*f.processor);
    }
    // The processor may go first: the panel holds it only weakly.
    auto panel = std::make_unique<Parvane_Editor> (f.processor.get());
    panel->setSize (1000, 500);
    f.processor.reset();
    juce::Image image (juce::Image::ARGB, 1000, 500, true);
    juce::Graphics g (image);
    panel->paintEntireComponent (g, false);
    panel.reset();
}
} // namespace
