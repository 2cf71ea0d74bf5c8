// The modulation editors: racks of a processor holding one modulator of each kind, opened on the
// LFO (with its wave display and controls), on a blank modulator (the kind chooser), on the meta
// modulator, on the envelope (releasing), the envelope follower (with a scrolled history), the curve
// and the MIDI modulator, all on "Cutoff", after two seconds of audio so that the tabs' traces and the
// depth bars have moved; a wave display with a triangle wave beside depth sliders frozen at full, half and negative
// output; and the tile row with the envelope's tile open and the others closed with their traces.

#include "SnapshotSheet.h"

#include "context/MySharedData.h"
#include "frame/InternalPlugin.h"
#include "modulation/ADSRMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/MidiMod.h"
#include "modulation/WaveGenMod.h"
#include "modulation_ui/AutoModLayout.h"
#include "modulation_ui/ModRow.h"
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
        // The list: blank, LFO, ENV, ADSR, SEQ, META, CURVE, MIDI; the LFO drives "Cutoff" at 60 %,
        // the others at depths of their own.
        const std::pair<int, float> cutoffDepths[] = {
            { 1, 0.6f }, { 2, 0.5f }, { 3, 0.8f }, { 5, -0.3f }, { 6, 0.4f }
        };
        for (auto [modulator, depth] : cutoffDepths)
            getParam (0)->getValueObject()->setModScalar (modulator, depth);
        if (auto* meta = dynamic_cast<MetaMod*> (getModulator (5).get()))
            meta->metaParam->setNormalisedValue (0.8f, false, 0.0);
        if (auto* lfo = dynamic_cast<WaveGenMod*> (getModulator (1).get()))
            lfo->freqParam->setNormalisedValue (0.35f, true, 0.0);
        if (auto* env = dynamic_cast<ADSRMod*> (getModulator (3).get()))
        {
            env->triggerLevel = 0.05f;
            env->attackParam->setPlainValue (150.0f);
            env->decayParam->setPlainValue (300.0f);
            env->releaseParam->setPlainValue (900.0f);
            env->attackSlopeParam->setNormalisedValue (0.25f, true, 0.0);
        }
        if (auto* follower = dynamic_cast<EnvFollMod*> (getModulator (2).get()))
            follower->setRange (-36.0f, -6.0f);
        if (auto* curve = dynamic_cast<CurveMod*> (getModulator (6).get()))
            shapeCurve (curve->curve,
                        { { 0.0f, 0.1f }, { 0.25f, 0.85f }, { 0.5f, 0.4f }, { 0.8f, 0.95f }, { 1.0f, 0.2f } });
        if (auto* midiMod = dynamic_cast<MidiMod*> (getModulator (7).get()))
        {
            midiMod->midiType = 4;
            shapeCurve (midiMod->curve, { { 0.0f, 0.0f }, { 0.35f, 0.2f }, { 0.7f, 0.75f }, { 1.0f, 1.0f } });
        }

        // Modulators run in the pass of a top-level processor or of an effect in a slot; this
        // one stands in for an effect in a slot.
        hostedInSlot = true;
        prepareToPlay (44100.0, 512);
        for (int block = 0; block < 90; ++block)
            runBlock (block);
    }

    // One block of a sine switched on and off every 20 blocks.
    void runBlock (int block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i,
                                  0.4f * std::sin (0.02f * (float) (block * 512 + i)) * (float) ((block / 20) % 2));
        processBlock (buffer, midi);
    }

    static void shapeCurve (Curve& curve, std::initializer_list<juce::Point<float>> points)
    {
        {
            const juce::ScopedLock sl (curve.getLock());
            curve.points.clear();
            for (auto p : points)
            {
                auto* point = curve.points.add (new CurvePoint());
                point->x = p.x;
                point->y = p.y;
            }
            curve.points[1]->curve_y = 0.2f;
        }
        curve.resamplePoints (0.0f, 1.0f);
        curve.evaluate (0.62f, true);
    }

    juce::AudioBuffer<float> buffer{ 2, 512 };
    juce::MidiBuffer midi;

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

        const int kinds[4] = { 3, 2, 6, 7 };
        for (int k = 0; k < 4; ++k)
        {
            auto* rack = kindRacks.add (new AutoModLayout (&effect, 2));
            rack->currentModulatorIndex = kinds[k];
            rack->syncTabs();
            rack->setBounds (0, 0, 430, 210);
            addAndMakeVisible (rack);
        }
        for (int k = 0; k < 2; ++k)
            for (int press = 0; press < 4; ++press)
                kindRacks[2 + k]->rightButton.onClick();

        tiles = std::make_unique<ModRow> (&effect);
        tiles->rebuildTiles();
        for (int i = 0; i < tiles->getNumTiles(); ++i)
            if (i != 3)
                tiles->getTile (i)->pinButton.setToggleState (false, juce::sendNotificationSync);
        addAndMakeVisible (*tiles);

        // Audio with the follower's editor open, so its history scrolls along with it; posted so that
        // it runs after the racks have settled their editors.
        juce::Component::SafePointer<ModulationSheet> self (this);
        juce::MessageManager::callAsync (
            [self]
            {
                if (self == nullptr)
                    return;
                // Every rack follows the parameter last touched in its processor: "Cutoff", after
                // the racks' own choosers have had their say.
                MySharedData::getInstance()->setLastTouchedParameter (self->effect.getParam (0));
                for (auto* rack : { self->lfoRack.get(), self->blankRack.get(), self->metaRack.get() })
                    rack->timerCallback();
                for (auto* rack : self->kindRacks)
                    rack->timerCallback();

                // The history scrolls 2 pixels a paint: two paints a block fill its width.
                juce::Image scratch (juce::Image::ARGB, 430, 210, true);
                for (int block = 90; block < 190; ++block)
                {
                    self->effect.runBlock (block < 180 ? block : 80);
                    for (int paint = 0; paint < 2; ++paint)
                    {
                        juce::Graphics g (scratch);
                        self->kindRacks[1]->paintEntireComponent (g, false);
                    }
                }
            });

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
        for (auto* c : { &lfoCaption, &blankCaption, &metaCaption, &waveCaption, &adsrCaption, &followerCaption,
                         &curveCaption, &midiCaption, &tilesCaption })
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
        kindRacks.clear();
        tiles.reset();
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

        area = getLocalBounds().reduced (16).withTrimmedTop (2 * (24 + 210) + 16);
        SnapshotCaption* captions[4] = { &adsrCaption, &followerCaption, &curveCaption, &midiCaption };
        for (int pair = 0; pair < 2; ++pair)
        {
            area.removeFromTop (16);
            auto band = area.removeFromTop (24 + 210);
            for (int k = 0; k < 2; ++k)
            {
                auto cell = band.removeFromLeft (430);
                band.removeFromLeft (16);
                captions[2 * pair + k]->setBounds (cell.removeFromTop (24));
                kindRacks[2 * pair + k]->setBounds (cell.removeFromTop (210));
            }
        }
        area.removeFromTop (16);
        tilesCaption.setBounds (area.removeFromTop (24));
        tiles->setBounds (area.removeFromTop (210));
    }

private:
    StyleSheet sheet;
    ModulatedEffect effect;
    std::unique_ptr<AutoModLayout> lfoRack, blankRack, metaRack;
    juce::OwnedArray<AutoModLayout> kindRacks;
    std::unique_ptr<ModRow> tiles;
    WaveGeneratorGraph wave{ triangle() };
    juce::OwnedArray<ModSlider> depths;
    Caption lfoCaption{ "Rack on the LFO: wave display, controls, depth 60 % on Cutoff" },
        blankCaption{ "Rack on a blank modulator: the kind chooser" },
        metaCaption{ "Rack on the meta modulator (tabs scrolled)" },
        waveCaption{ "Wave display (triangle), depth sliders at +1, +0.5, -0.7" },
        adsrCaption{ "Rack on the envelope: releasing, trigger at -26 dB" },
        followerCaption{ "Rack on the envelope follower: range -36..-6 dB, history" },
        curveCaption{ "Rack on the curve modulator, playing: depth 40 % on Cutoff" },
        midiCaption{ "Rack on the MIDI modulator: source \"Note\"" },
        tilesCaption{ "Tile row: the envelope's tile pinned open, the others closed with their traces" };
};

const SnapshotSheet::Registration registration ("modulation", 908, 1266,
                                                [] { return std::make_unique<ModulationSheet>(); });
} // namespace
