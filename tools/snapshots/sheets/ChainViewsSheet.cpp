// The effect chain views as a user opens them: a playing deck's chain (opened from its pad) with its
// mixing and transport rows, its controls showing the modulation rack, a chorus in its first slot
// and an empty second slot; and the top processor's own chain (opened from the header's "FX") with
// its master strip, its controls listing no sections, a gain, a delay (the tallest panel) and two empty
// slots. Each view takes the size of its rows, its own strip standing still at the left.

#include "SnapshotSheet.h"

#include "editor/ChainView.h"
#include "editor/ControlsContainer.h"
#include "effects/InternalEffects.h"
#include "engine/ParvaneProcessor.h"
#include "engine/SamplePlayer.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "hosting/InternalEffectFactory.h"
#include "widgets/SettingsWindow.h"
#include "widgets/StyleSheet.h"

#include <cmath>
#include <memory>

namespace
{
juce::AudioBuffer<float> pulseClip (int length)
{
    juce::AudioBuffer<float> audio (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            const float beat = std::exp (-(float) (i % 11025) / 1500.0f);
            audio.setSample (c, i, 0.7f * beat * std::sin (0.03f * (float) i));
        }
    return audio;
}

void load (EffectsHost& chain, int slot, int type)
{
    auto s = chain.getSlot (slot);
    s->loadPlugin (getNativeEffectDescription (type), true);
    s->loadRequests.dispatchPendingMessages();
}

class ChainViewsSheet : public juce::Component
{
public:
    ChainViewsSheet()
    {
        InternalEffects::keepAllLinked();
        if (auto* sheet = StyleSheet::getDefault())
            sheet->setSeedColour (juce::Colour (0xff7fffd4).withBrightness (0.33f));
        savedCheck = SettingsWindow::applicationIsActive();
        SettingsWindow::applicationIsActive() = [] { return true; };

        processor->setTopLevel (true);
        auto& player = *processor->players[0];
        player.clip.replaceAudio (pulseClip (44100 * 8));
        auto& deckChain = player.getPlayerChain();
        load (deckChain, 0, InternalEffectType::chorusEffectType);
        deckChain.getSlot (1);

        auto* top = processor->getEffectsHost();
        load (*top, 0, InternalEffectType::gainEffectType);
        load (*top, 1, InternalEffectType::delayEffectType);

        processor->prepareToPlay (44100.0, 512);
        player.makeSelected();
        processor->selectionChanged();
        player.triggerAt (0, 1.0f, false);

        deckView = new ChainView (processor->referencer);
        if (auto* controls = findControls (*deckView))
            controls->setContent (deckChain.createSectionComponent (SamplePlayerEffectsHost::automationSection));
        deckWindow = std::make_unique<SettingsWindow> ("Sampler 1", deckView, 1.0f);
        deckWindow->stopTimer();
        addAndMakeVisible (*deckWindow);

        topView = new ChainView (new EffectsReferencer (top));
        topWindow = std::make_unique<SettingsWindow> (top->title, topView, 1.0f);
        topWindow->stopTimer();
        addAndMakeVisible (*topWindow);

        for (auto* text : { "A deck's chain (its pad's menu: Effects Chain)", "The master chain (the header's FX)" })
            addAndMakeVisible (captions.add (new SnapshotCaption (text)));

        // Shown on the desktop, as in an editor (meters paint only while showing), with the deck
        // playing into its strip's meter.
        setOpaque (true);
        addToDesktop (0);
        setVisible (true);
        for (int i = 0; i < 40; ++i)
        {
            juce::AudioBuffer<float> buffer (4, 512);
            buffer.clear();
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
        }
        deckView->refresh();
        topView->refresh();
    }

    ~ChainViewsSheet() override
    {
        deckWindow = nullptr;
        topWindow = nullptr;
        processor = nullptr;
        SettingsWindow::applicationIsActive() = savedCheck;
    }

    static ControlsContainer* findControls (ChainView& view)
    {
        for (int i = 0; i < view.getNumRows(); ++i)
            if (auto* controls = dynamic_cast<ControlsContainer*> (view.getRow (i)))
                return controls;
        return nullptr;
    }

    void resized() override
    {
        captions[0]->setBounds (10, 6, 600, 20);
        deckWindow->setTopLeftPosition (10, 28);
        captions[1]->setBounds (10, deckWindow->getBottom() + 10, 600, 20);
        topWindow->setTopLeftPosition (10, deckWindow->getBottom() + 32);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1b2426)); }

private:
    std::unique_ptr<ParvaneProcessor> processor = std::make_unique<ParvaneProcessor>();
    ChainView *deckView = nullptr, *topView = nullptr;
    std::unique_ptr<SettingsWindow> deckWindow, topWindow;
    juce::OwnedArray<SnapshotCaption> captions;
    std::function<bool()> savedCheck;
};

const SnapshotSheet::Registration sheet ("chain-views", 1600, 820, [] { return std::make_unique<ChainViewsSheet>(); });
} // namespace
