// The modulation editors: racks of a processor holding one modulator of each kind, opened on the
// LFO (with its wave display and controls), on a blank modulator (the kind chooser) and on the meta
// modulator, after a second of audio so that the tabs' traces and the depth bars have moved; and a
// wave display with a triangle wave beside depth sliders frozen at full, half and negative output.

#include "SnapshotSheet.h"

#include "frame/InternalPlugin.h"
#include "modulation/WaveGenMod.h"
#include "modulation_ui/AutoModLayout.h"
#include "modulation_ui/ModSlider.h"
#include "modulation_ui/ModulatorEditors.h"
#include "modulation_ui/WaveGeneratorGraph.h"
#include "widgets/StyleSheet.h"

namespace
{
// A small effect with a few parameters to modulate.
class ModulatedEffect : public InternalPlugin
{
public:
    ModulatedEffect()
        : InternalPlugin (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        for (const char* name : { "Cutoff", "Resonance", "Drive", "Mix" })
            addParam (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
        getParam (0)->setNormalisedValue (0.55f, false, 0.0);
        getParam (1)->setNormalisedValue (0.3f, false, 0.0);

        ModulatorEditors::install();
        for (int kind : { lfoModulator, envelopeFollowerModulator, adsrModulator, stepSequencerModulator, metaModulator,
                          curveModulator, midiModulator })
            createModulator (kind);
        // The list: blank, LFO, ENV, ADSR, SEQ, META, CURVE, MIDI; the LFO drives "Cutoff" at 60 %.
        getParam (0)->getValueObject()->setModScalar (1, 0.6f);
        getParam (0)->getValueObject()->setModScalar (5, -0.3f);
        if (auto* meta = dynamic_cast<MetaMod*> (getModulator (5).get()))
            meta->metaParam->setNormalisedValue (0.8f, false, 0.0);
        if (auto* lfo = dynamic_cast<WaveGenMod*> (getModulator (1).get()))
            lfo->freqParam->setNormalisedValue (0.35f, true, 0.0);

        prepareToPlay (44100.0, 512);
        juce::AudioBuffer<float> b (2, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 90; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    b.setSample (c, i,
                                 0.4f * std::sin (0.02f * (float) (block * 512 + i)) * (float) ((block / 20) % 2));
            processBlock (b, midi);
        }
    }

    const juce::String getName() const override { return "Modulated"; }
    void prepareInternal (double, int) override {}
    void processInternal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    ColorShiftingComponent* createInternalUI() override { return nullptr; }
};

using Caption = SnapshotCaption;

std::shared_ptr<WaveGenerator> triangle()
{
    auto generator = std::make_shared<WaveGenerator>();
    generator->setWaveType (3);
    generator->rerender();
    for (int i = 0; i < 500 && (generator->getInstalledCount() == 0 || generator->isRenderPending()); ++i)
        juce::Thread::sleep (10);
    generator->phaseIncrement = juce::MathConstants<float>::twoPi / 30000.0f;
    generator->displayPhase = 2.0f;
    return generator;
}

class ModulationSheet : public ColorShiftingComponent
{
public:
    ModulationSheet()
    {
        sheet.setSeedColour (juce::Colour (0xff7fffd4).withBrightness (0.33f));
        setLookAndFeel (&sheet);

        lfoRack = std::make_unique<AutoModLayout> (&effect, 0);
        lfoRack->currentModulatorIndex = 1;
        blankRack = std::make_unique<AutoModLayout> (&effect, 1);
        blankRack->currentModulatorIndex = 0;
        metaRack = std::make_unique<AutoModLayout> (&effect, 0);
        metaRack->currentModulatorIndex = 5;
        for (auto* rack : { lfoRack.get(), blankRack.get(), metaRack.get() })
        {
            rack->syncTabs();
            addAndMakeVisible (*rack);
        }
        metaRack->rightButton.onClick();
        metaRack->rightButton.onClick();

        for (int i = 0; i < 3; ++i)
        {
            AutoMod::Ptr m (new AutoMod());
            m->colour = juce::Colour::fromHSV (0.15f + 0.3f * (float) i, 0.9f, 0.9f, 1.0f);
            m->latestOutput = i == 0 ? 1.0f : (i == 1 ? 0.5f : -0.7f);
            auto* s = depths.add (new ModSlider (m));
            s->setValue (i == 0 ? 60.0 : (i == 1 ? 25.0 : -40.0), juce::dontSendNotification);
            addAndMakeVisible (s);
        }
        addAndMakeVisible (wave);
        for (auto* c : { &lfoCaption, &blankCaption, &metaCaption, &waveCaption })
            addAndMakeVisible (c);

        setOpaque (true);
        addToDesktop (0);
        setVisible (true);
    }

    ~ModulationSheet() override
    {
        lfoRack.reset();
        blankRack.reset();
        metaRack.reset();
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override
    {
        shiftColours();
        g.fillAll (findColour (StyleSheet::panelColourId));
    }

    void resized() override
    {
        auto area = getLocalBounds().reduced (16);
        auto top = area.removeFromTop (24 + 210);
        auto left = top.removeFromLeft (430);
        lfoCaption.setBounds (left.removeFromTop (24));
        lfoRack->setBounds (left.removeFromTop (210));
        top.removeFromLeft (16);
        blankCaption.setBounds (top.removeFromTop (24));
        blankRack->setBounds (top.removeFromTop (210).withWidth (430));

        area.removeFromTop (16);
        left = area.removeFromLeft (430);
        metaCaption.setBounds (left.removeFromTop (24));
        metaRack->setBounds (left.removeFromTop (210));
        area.removeFromLeft (16);
        waveCaption.setBounds (area.removeFromTop (24));
        auto row = area.removeFromTop (150);
        wave.setBounds (row.removeFromLeft (300));
        row.removeFromLeft (16);
        for (auto* s : depths)
        {
            s->setBounds (row.removeFromLeft (21));
            row.removeFromLeft (8);
        }
        wave.paintGraph();
    }

private:
    StyleSheet sheet;
    ModulatedEffect effect;
    std::unique_ptr<AutoModLayout> lfoRack, blankRack, metaRack;
    WaveGeneratorGraph wave{ triangle() };
    juce::OwnedArray<ModSlider> depths;
    Caption lfoCaption{ "Rack on the LFO: wave display, controls, depth 60 % on Cutoff" },
        blankCaption{ "Rack on a blank modulator: the kind chooser" },
        metaCaption{ "Rack on the meta modulator (tabs scrolled)" },
        waveCaption{ "Wave display (triangle), depth sliders at +1, +0.5, -0.7" };
};

const SnapshotSheet::Registration registration ("modulation", 908, 530,
                                                [] { return std::make_unique<ModulationSheet>(); });
} // namespace
