// The rows of a sample player's effect chain: its "Control" container listing the chain's
// sections, a second container showing the "Cues" section of a playing deck, and a slot row
// collapsed to its strip inside a collapsing container, next to an expanded one. Below them the
// playing deck's mixing, tempo and key, loop roll (a 1/8 roll held) and turntable rows, a disc
// linked to the deck, and the effects rack at its default size with two internal effects and the
// tests' gain plug-in, then once more wider and lower, where its panels show their pads.

#include "SnapshotSheet.h"

#include "editor/AudioNodeUI.h"
#include "editor/ControlsContainer.h"
#include "editor/EffectsRack.h"
#include "editor/LoopRoller.h"
#include "editor/PluginRow.h"
#include "editor/SyncControl.h"
#include "editor/TT_DiscUI.h"
#include "editor/ttControlRowUI.h"
#include "effects/InternalEffects.h"
#include "engine/LinkedTurntable.h"
#include "engine/ParvaneProcessor.h"
#include "engine/SamplePlayer.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "hosting/InternalEffectFactory.h"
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

class ChainRowsSheet : public ColorShiftingComponent
{
public:
    ChainRowsSheet()
        : processor (std::make_unique<ParvaneProcessor>())
    {
        if (auto* sheet = StyleSheet::getDefault())
            sheet->setSeedColour (juce::Colour (0xff7fffd4).withBrightness (0.33f));
        auto& player = *processor->players[0];
        player.clip.replaceAudio (pulseClip (44100 * 8));
        player.setCuePoint (0, 0.125f);
        player.setCuePoint (1, 0.5f);
        auto& chain = player.getPlayerChain();
        chain.title = "Deck 1 FX";

        list = std::make_unique<ControlsContainer> (&chain);
        addAndMakeVisible (*list);
        list->setBounds (10, 10, 120, 150);

        withContent = std::make_unique<ControlsContainer> (&chain);
        addAndMakeVisible (*withContent);
        withContent->setBounds (220, 10, 120, 180);
        withContent->setContent (chain.createSectionComponent (SamplePlayerEffectsHost::cuesSection));

        addAndMakeVisible (strip);
        collapsed = std::make_unique<PluginRow> ("Reverb", chain.getSlot (0).get());
        expanded = std::make_unique<PluginRow> ("Delay", chain.getSlot (1).get());
        strip.addAndMakeVisible (*collapsed);
        strip.addAndMakeVisible (*expanded);
        collapsed->setBounds (0, 0, 20, 150);
        expanded->setBounds (24, 0, 200, 150);

        loadEffects (chain);
        processor->prepareToPlay (44100.0, 512);
        player.triggerAt (0, 1.0f, false);

        mixing.reset (chain.createSectionComponent (SamplePlayerEffectsHost::mixingSection));
        sync.reset (chain.createSectionComponent (SamplePlayerEffectsHost::tempoAndKeySection));
        loopRoll.reset (chain.createSectionComponent (SamplePlayerEffectsHost::loopRollSection));
        turntableRow.reset (chain.createSectionComponent (SamplePlayerEffectsHost::turntableSection));
        turntable = std::make_unique<LinkedTurntable>();
        turntable->players.add (&player);
        turntable->rotation = 0.15f;
        disc = std::make_unique<TT_DiscUI> (turntable.get());
        rack = std::make_unique<EffectsRack> (&chain);
        wideRack = std::make_unique<EffectsRack> (&chain);
        for (auto* c : std::initializer_list<juce::Component*>{
                 mixing.get(), sync.get(), loopRoll.get(), turntableRow.get(), disc.get(), rack.get(), wideRack.get() })
            addAndMakeVisible (c);
        mixing->setBounds (10, 220, 100, 200);
        sync->setBounds (120, 220, 180, 150);
        loopRoll->setBounds (310, 220, 350, 200);
        turntableRow->setBounds (670, 220, 130, 100);
        disc->setBounds (690, 330, 100, 100);
        rack->setBounds (10, 430, 400, 200);
        // Laid out tall once (which makes the macro sliders), then square with the pads.
        wideRack->setBounds (430, 430, 420, 200);
        wideRack->setBounds (430, 430, 420, 130);

        // Shown on the desktop, as in an editor (meters paint only while showing), with the deck
        // playing into the mixing row's meter.
        setOpaque (true);
        addToDesktop (0);
        setVisible (true);
        for (int i = 0; i < 20; ++i)
        {
            juce::AudioBuffer<float> buffer (4, 512);
            buffer.clear();
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
        }

        auto* roller = dynamic_cast<LoopRoller*> (loopRoll.get());
        roller->loopControl->mouseDown (juce::MouseEvent (
            juce::Desktop::getInstance().getMainMouseSource(), { 110.0f, 50.0f },
            juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, roller->loopControl.get(),
            roller->loopControl.get(), juce::Time(), { 110.0f, 50.0f }, juce::Time(), 1, false));
    }

    // Two internal effects and, when this build has it, the tests' gain plug-in, with their macros
    // moved off their defaults.
    static void loadEffects (EffectsHost& chain)
    {
        InternalEffects::keepAllLinked();
        const int types[] = { InternalEffectType::compressorEffectType, InternalEffectType::bitCrusherEffectType };
        for (int i = 0; i < 2; ++i)
            chain.getSlot (i)->loadPlugin (getNativeEffectDescription (types[i]), true);
#ifdef PARVANE_TEST_GAIN_VST3
        juce::OwnedArray<juce::PluginDescription> found;
        juce::VST3PluginFormat format;
        auto shared = MySharedData::getInstance();
        shared->knownPlugins.scanAndAddFile (PARVANE_TEST_GAIN_VST3, false, found, format);
        if (found.size() == 1)
            chain.getSlot (2)->loadPlugin (*found.getFirst(), true);
#endif
        for (int i = 0; i < 4; ++i)
            chain.getSlot (i)->loadRequests.dispatchPendingMessages();
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                if (auto* macro = chain.getSlot (i)->getParam (k))
                    macro->setNormalisedValue (0.2f + 0.25f * (float) ((i + k) % 3), false, 0.0);
    }

    ~ChainRowsSheet() override
    {
        rack.reset();
        wideRack.reset();
        disc.reset();
        turntable.reset();
        mixing.reset();
        sync.reset();
        loopRoll.reset();
        turntableRow.reset();
        collapsed.reset();
        expanded.reset();
        list.reset();
        withContent.reset();
        processor.reset();
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff1b2426));
    }
    void resized() override
    {
        strip.setBounds (getWidth() - 240, 10, 230, 150);
    }

    std::unique_ptr<ParvaneProcessor> processor;
    std::unique_ptr<ControlsContainer> list, withContent;
    CollapsingRowUI strip;
    std::unique_ptr<PluginRow> collapsed, expanded;
    std::unique_ptr<juce::Component> mixing, sync, loopRoll, turntableRow;
    std::unique_ptr<LinkedTurntable> turntable;
    std::unique_ptr<TT_DiscUI> disc;
    std::unique_ptr<EffectsRack> rack, wideRack;
};

const SnapshotSheet::Registration sheet ("chain-rows", 860, 640, [] { return std::make_unique<ChainRowsSheet>(); });
} // namespace
