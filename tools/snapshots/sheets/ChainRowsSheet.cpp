// The rows of a sample player's effect chain: its "Control" container listing the chain's
// sections, a second container showing the "Cues" section of a playing deck, and a slot row
// collapsed to its strip inside a collapsing container, next to an expanded one.

#include "SnapshotSheet.h"

#include "editor/ControlsContainer.h"
#include "editor/PluginRow.h"
#include "engine/ParvaneProcessor.h"
#include "engine/SamplePlayer.h"
#include "engine/SamplePlayerEffectsHost.h"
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
    }

    ~ChainRowsSheet() override
    {
        collapsed.reset();
        expanded.reset();
        list.reset();
        withContent.reset();
        processor.reset();
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1b2426)); }
    void resized() override { strip.setBounds (getWidth() - 240, 10, 230, 150); }

    std::unique_ptr<ParvaneProcessor> processor;
    std::unique_ptr<ControlsContainer> list, withContent;
    CollapsingRowUI strip;
    std::unique_ptr<PluginRow> collapsed, expanded;
};

const SnapshotSheet::Registration sheet ("chain-rows", 860, 200, [] { return std::make_unique<ChainRowsSheet>(); });
} // namespace
