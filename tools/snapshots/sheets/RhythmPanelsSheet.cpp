// The rhythm and modulation panels with live signal: a beat with a chord runs for a few seconds
// through the chance gate, the glitch machine, the stutter, the five modulation effects, the ring
// modulator and the Vellicor while the shared transport plays, painting as the display would, so the
// step editors show a fired step and the position line, the glitch ring and the stutter bar fill with
// the recorded audio, and the scopes and histories carry their traces. The Vellicor panel edits a
// band in the middle of the spectrum, with bank B unlike bank A and morphing on halfway, so the
// ghost and blended curves show beside the curve's trail.

#include "LiveSignalSheet.h"
#include "SnapshotSheet.h"

#include "effect_ui/ChorusUI.h"
#include "effect_ui/FlangerUI.h"
#include "effect_ui/GaterMachineUI.h"
#include "effect_ui/GlitchMachineUI.h"
#include "effect_ui/RingModUI.h"
#include "effect_ui/StereoizerUI.h"
#include "effect_ui/StutterUI.h"
#include "effect_ui/TremoloUI.h"
#include "effect_ui/VellicorUI.h"
#include "effect_ui/VibratoUI.h"
#include "effects/ChorusProcessor.h"
#include "effects/FlangerProcessor.h"
#include "effects/GaterProcessor.h"
#include "effects/GlitchProcessor.h"
#include "effects/RingModProcessor.h"
#include "effects/StereoizerProcessor.h"
#include "effects/StutterProcessor.h"
#include "effects/TremoloProcessor.h"
#include "effects/VellicorAP.h"
#include "effects/VibratoProcessor.h"

#include <cmath>

namespace
{
using Caption = SnapshotCaption;

class RhythmPanelsSheet : public LiveSignalSheet
{
public:
    RhythmPanelsSheet()
    {
        useSheetRate();
        for (auto* p : processors())
            p->prepareToPlay (sampleRate, blockSize);

        // A gate that mostly opens on the beats, and a glitch machine eager to glitch.
        const float pattern[] = { 1.0f, 0.2f,  0.6f, 0.1f,  0.9f, 0.0f, 0.4f,  0.3f,
                                  1.0f, 0.25f, 0.7f, 0.05f, 0.8f, 0.5f, 0.35f, 0.15f };
        for (int i = 0; i < 16; ++i)
        {
            gater.sequence.setProbability (i, pattern[i]);
            glitch.sequence.setProbability (i, 0.3f + 0.6f * pattern[(i + 5) % 16]);
        }
        glitch.getParam (GlitchProcessor::lengthIndex)->setPlainValue (0.125f);
        stutter.getParam (StutterProcessor::enabledIndex)->setNormalisedValue (1.0f, false, 0.0);
        stutter.getParam (StutterProcessor::grainPositionIndex)->setNormalisedValue (0.3f, false, 0.0);

        gaterPanel = std::make_unique<GaterMachineUI> (&gater);
        glitchPanel = std::make_unique<GlitchMachineUI> (&glitch);
        glitchPanel->setSize (900, 380);
        stutterPanel = std::make_unique<StutterUI> (&stutter);
        chorusPanel = std::make_unique<ChorusUI> (&chorus);
        vibratoPanel = std::make_unique<VibratoUI> (&vibrato);
        tremoloPanel = std::make_unique<TremoloUI> (&tremolo);
        flangerPanel = std::make_unique<FlangerUI> (&flanger);
        flangerPanel->setSize (600, 300);
        stereoPanel = std::make_unique<StereoizerUI> (&stereo);
        // A ring modulator with its chorus on.
        ringMod.getParam (11)->setNormalisedValue (1.0f, false, 0.0);
        ringModPanel = std::make_unique<RingModUI> (&ringMod);
        setUpVellicor();
        vellicorPanel = std::make_unique<VellicorUI> (&vellicor);

        for (auto* c : std::initializer_list<juce::Component*>{
                 &gaterCaption,      &stutterCaption,    &glitchCaption,    &chorusCaption,    &vibratoCaption,
                 &tremoloCaption,    &flangerCaption,    &stereoCaption,    &ringModCaption,   ringModPanel.get(),
                 gaterPanel.get(),   stutterPanel.get(), glitchPanel.get(), chorusPanel.get(), vibratoPanel.get(),
                 tremoloPanel.get(), flangerPanel.get(), stereoPanel.get(), &vellicorCaption,  vellicorPanel.get() })
            addAndMakeVisible (c);

        showOnDesktop();
    }

    ~RhythmPanelsSheet() override { removeAllChildren(); }

    void resized() override
    {
        place (gaterCaption, *gaterPanel, 16, 8);
        place (stutterCaption, *stutterPanel, 500, 8);
        place (glitchCaption, *glitchPanel, 16, stutterPanel->getBottom() + 12);
        place (ringModCaption, *ringModPanel, 940, stutterPanel->getBottom() + 12);
        const int row = ringModPanel->getBottom() + 12;
        place (chorusCaption, *chorusPanel, 16, row);
        place (vibratoCaption, *vibratoPanel, 490, row);
        place (tremoloCaption, *tremoloPanel, 964, row);
        place (flangerCaption, *flangerPanel, 16, chorusPanel->getBottom() + 12);
        place (stereoCaption, *stereoPanel, 640, chorusPanel->getBottom() + 12);
        place (vellicorCaption, *vellicorPanel, 16, flangerPanel->getBottom() + 12);
        // Stops just past a beat, so that the stutter's write head stands inside the bar.
        playSignalOnce (5.3, 5);
    }

private:
    void setUpVellicor()
    {
        vellicor.getParam (VellicorAP::loCrossoverIndex)->setPlainValue (120.0f);
        vellicor.getParam (VellicorAP::hiCrossoverIndex)->setPlainValue (6000.0f);
        vellicor.getParam (VellicorAP::driveIndex)->setPlainValue (6.0f);
        vellicor.displayRate.store (300.0f);
        {
            auto& bankB = vellicor.banks[1];
            const juce::ScopedLock sl (bankB.getLock());
            bankB[1]->inDb->setPlainValue (-30.0f);
            bankB[1]->outDb->setPlainValue (-36.0f);
        }
        vellicor.setMorphEnabled (true);
        vellicor.getParam (VellicorAP::morphIndex)->setEnabled (true);
        vellicor.getParam (VellicorAP::morphIndex)->setNormalisedValue (0.5f, false, 0.0);
    }

    std::vector<InternalPlugin*> processors() override
    {
        return { &gater, &glitch, &stutter, &chorus, &vibrato, &tremolo, &flanger, &stereo, &ringMod, &vellicor };
    }

    // A kick on every beat over a chord that swells and fades.
    std::pair<double, double> signalAt (double t, juce::Random& random) override
    {
        const double tau = juce::MathConstants<double>::twoPi;
        const double kick = kickAt (t, 0.8, 55.0, 80.0);
        double chord = 0.0;
        for (double hz : { 220.0, 277.2, 329.6 })
            chord += std::sin (tau * hz * t) * (0.6 + 0.4 * std::sin (tau * 0.25 * t));
        const double v = kick + 0.12 * chord + 0.01 * (random.nextDouble() - 0.5);
        return { v, 0.7 * v + 0.08 * std::sin (tau * 440.0 * t + 0.3 * t) };
    }

    // The transport plays, as the top-level processor moves it on before its effects run.
    void feedBlock (const juce::AudioBuffer<float>& block) override
    {
        shared->playHead.advance (blockSize, (float) sampleRate);
        LiveSignalSheet::feedBlock (block);
    }

    // The panels' timers run at the display's pace.
    void paintFrame (juce::Image& frame) override
    {
        gaterPanel->sequenceEditor.timerCallback();
        glitchPanel->stutterViewer.timerCallback();
        stutterPanel->measureViewer.timerCallback();
        LiveSignalSheet::paintFrame (frame);
    }

    GaterProcessor gater;
    GlitchProcessor glitch;
    StutterProcessor stutter;
    ChorusProcessor chorus;
    VibratoProcessor vibrato;
    TremoloProcessor tremolo;
    FlangerProcessor flanger;
    StereoizerProcessor stereo;
    RingModProcessor ringMod;
    VellicorAP vellicor;
    std::unique_ptr<GaterMachineUI> gaterPanel;
    std::unique_ptr<GlitchMachineUI> glitchPanel;
    std::unique_ptr<StutterUI> stutterPanel;
    std::unique_ptr<ChorusUI> chorusPanel;
    std::unique_ptr<VibratoUI> vibratoPanel;
    std::unique_ptr<TremoloUI> tremoloPanel;
    std::unique_ptr<FlangerUI> flangerPanel;
    std::unique_ptr<StereoizerUI> stereoPanel;
    std::unique_ptr<RingModUI> ringModPanel;
    std::unique_ptr<VellicorUI> vellicorPanel;
    Caption gaterCaption{ "Chance Gate" }, stutterCaption{ "Stutter" }, glitchCaption{ "Glitch Machine" },
        chorusCaption{ "Chorus" }, vibratoCaption{ "Vibrato" }, tremoloCaption{ "Tremolo" },
        flangerCaption{ "Flanger" }, stereoCaption{ "Stereoizer" }, ringModCaption{ "RingMod" },
        vellicorCaption{ "Vellicor" };
};

const SnapshotSheet::Registration registration ("rhythm-panels", 1576, 1800,
                                                [] { return std::make_unique<RhythmPanelsSheet>(); });
} // namespace
