// The top processor's editor as a host opens it, with the header's "Automation Tools" on: the tile
// row of the processor's modulators (an LFO, an envelope, a step sequencer and the blank one it
// starts with, the envelope's tile closed) after a second of audio, so that the traces have moved,
// above the crossfader panel.

#include "SnapshotSheet.h"

#include "editor/AP_Editor.h"
#include "editor/AP_Layout.h"
#include "effects/InternalEffects.h"
#include "engine/ParvaneProcessor.h"
#include "modulation/ADSRMod.h"
#include "modulation/WaveGenMod.h"
#include "widgets/SettingsWindow.h"
#include "widgets/StyleSheet.h"

#include <memory>

namespace
{
class HeaderTileRowSheet : public juce::Component
{
public:
    HeaderTileRowSheet()
    {
        InternalEffects::keepAllLinked();
        processor->setTopLevel (true);
        processor->registerParametersAndUser();
        processor->prepareToPlay (44100.0, 512);

        // The LFO sways the crossfader a little; the envelope waits for a hit.
        auto lfo = processor->createModulator (1);
        auto envelope = processor->createModulator (3);
        processor->createModulator (4);
        if (auto* wave = dynamic_cast<WaveGenMod*> (lfo.get()))
            wave->freqParam->setNormalisedValue (0.6f, true, 0.0);
        processor->getParam (0)->getValueObject()->setModScalar (processor->indexOfModulator (lfo.get()), 0.2f);

        editor.reset (processor->createEditorIfNeeded());
        addAndMakeVisible (*editor);
        auto& header = dynamic_cast<AP_Editor&> (*editor).getLayout();
        header.automationButton.setToggleState (true, juce::sendNotificationSync);

        setOpaque (true);
        addToDesktop (0);
        setVisible (true);
        for (int i = 0; i < 90; ++i)
        {
            juce::AudioBuffer<float> buffer (4, 512);
            buffer.clear();
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
        }
        header.modRow.rebuildTiles();
        // The envelope's tile closed, to show both kinds of tile.
        for (int i = 0; i < header.modRow.getNumTiles(); ++i)
            if (auto* tile = header.modRow.getTile (i); tile->getModulator() == envelope.get())
                tile->pinButton.setToggleState (false, juce::sendNotificationSync);
        header.modRow.resized();
    }

    ~HeaderTileRowSheet() override
    {
        editor = nullptr;
        processor = nullptr;
    }

    void resized() override { editor->setTopLeftPosition (10, 10); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1b2426)); }

private:
    std::unique_ptr<ParvaneProcessor> processor = std::make_unique<ParvaneProcessor>();
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

const SnapshotSheet::Registration sheet ("header-tile-row", 880, 620,
                                         [] { return std::make_unique<HeaderTileRowSheet>(); });
} // namespace
