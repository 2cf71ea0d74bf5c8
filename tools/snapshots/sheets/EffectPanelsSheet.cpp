// The effect panels with live signal: a few hundred blocks of a chord with a pulsing level run
// through each effect before the picture, so the scope, the spectra, the spectrogram and the
// envelope history show real material. The graphic equaliser carries a drawn smile curve. The
// effects follow the shared transport, which the sheet moves on by each block as the top-level
// processor would, so the spectrogram's bar fills and the tempo-synchronised effects run. The
// spectrum view, which paints no background of its own, is shown as the user meets it: in its
// effect's editor frame, under the header bar.

#include "LiveSignalSheet.h"
#include "SnapshotSheet.h"

#include "editor/AP_Editor.h"
#include "effect_ui/AudioVisualUI.h"
#include "effect_ui/AutoFilterUI.h"
#include "effect_ui/BitCrusherUI.h"
#include "effect_ui/DelayUI.h"
#include "effect_ui/EnvFollowerUI.h"
#include "effect_ui/FFTGraphView.h"
#include "effect_ui/GainUI.h"
#include "effect_ui/GraphicEQUI.h"
#include "effect_ui/MultiBandEQ_UI.h"
#include "effect_ui/Reverb_Editor.h"
#include "effect_ui/Spectrogram.h"
#include "effect_ui/VocoderUI.h"
#include "effects/AudioVisualAP.h"
#include "effects/AutoFilterProcessor.h"
#include "effects/BitCrusherProcessor.h"
#include "effects/DelayProcessor.h"
#include "effects/EnvFollowerProcessor.h"
#include "effects/FFTProcessor.h"
#include "effects/GainProcessor.h"
#include "effects/GraphicEQProcessor.h"
#include "effects/MultiBandEQProcessor.h"
#include "effects/ReverbProcessor.h"
#include "effects/Vocoder.h"

#include <cmath>

namespace
{
using Caption = SnapshotCaption;

class EffectPanelsSheet : public LiveSignalSheet
{
public:
    EffectPanelsSheet()
    {
        useSheetRate();
        for (auto* p : processors())
        {
            p->setPlayHead (&shared->playHead);
            p->prepareToPlay (sampleRate, blockSize);
            if (auto* enabled = p->getParam (0); enabled != nullptr && p == &follower)
                enabled->setNormalisedValue (1.0f, false, 0.0);
        }

        // A smile: lows and highs raised, the middle lowered.
        for (int band = 0; band < graphicEQ.getNumBands(); ++band)
        {
            const float t = (float) band / (float) (graphicEQ.getNumBands() - 1) - 0.5f;
            graphicEQ.getParam (band + 2)->setNormalisedValue (0.62f + 1.1f * t * t, false, 0.0);
        }
        multiBandEQ.getParam (1)->setNormalisedValue (0.85f, false, 0.0);
        multiBandEQ.getParam (3)->setNormalisedValue (0.6f, false, 0.0);
        gain.gainParam->setNormalisedValue (0.66f, false, 0.0);

        // A resonant low pass at 1.2 kHz; a crusher at 6 bits and an eighth of the rate with a
        // swept shelf on its noise; two echoes on band passes; a reverb with its filter on.
        autoFilter.setFilterType (MultiModeFilter::lowPass);
        setPlain (*autoFilter.freqParam, 1200.0f);
        autoFilter.resParam->setNormalisedValue (0.7f, false, 0.0);
        setPlain (*crusher.bitsParam, 6.0f);
        setPlain (*crusher.rateParam, 8.0f);
        crusher.filter.setFilterType (MultiModeFilter::highShelf);
        crusher.getParam (1)->setNormalisedValue (0.8f, false, 0.0);
        delay.getParam (4)->setNormalisedValue (0.6f, false, 0.0);
        delay.getParam (16)->setNormalisedValue (0.45f, false, 0.0);
        setPlain (*delay.getParam (8), 900.0f);
        setPlain (*delay.getParam (20), 3500.0f);
        setPlain (*reverb.sizeParam, 70.0f);
        setPlain (*reverb.getParam (8), 2500.0f);

        scopePanel = std::make_unique<AudioVisualUI> (&visual);
        spectrogramPanel = std::make_unique<AudioVisualUI> (&visual);
        spectrogramPanel->view.setSelectedId (3, juce::sendNotificationSync);
        fftEditor.reset (dynamic_cast<AP_Editor*> (fft.createEditor()));
        gainPanel = std::make_unique<GainUI> (&gain);
        graphicPanel = std::make_unique<GraphicEQUI> (&graphicEQ);
        multiPanel = std::make_unique<MultiBandEQ_UI> (&multiBandEQ);
        vocoderPanel = std::make_unique<VocoderUI> (&vocoder);
        followerPanel = std::make_unique<EnvFollowerUI> (&follower);
        autoFilterPanel.reset (dynamic_cast<AutoFilterUI*> (autoFilter.createInternalUI()));
        crusherPanel.reset (dynamic_cast<BitCrusherUI*> (crusher.createInternalUI()));
        delayPanel.reset (dynamic_cast<DelayUI*> (delay.createInternalUI()));
        reverbPanel.reset (dynamic_cast<Reverb_Editor*> (reverb.createInternalUI()));

        for (auto* c : std::initializer_list<juce::Component*>{
                 &scopeCaption,    &spectrogramCaption,    &vocoderCaption,    &graphicCaption,
                 &multiCaption,    &followerCaption,       &fftCaption,        &gainCaption,
                 scopePanel.get(), spectrogramPanel.get(), vocoderPanel.get(), graphicPanel.get(),
                 multiPanel.get(), followerPanel.get(),    fftEditor.get(),    gainPanel.get(),
                 &delayCaption,    &crusherCaption,        &reverbCaption,     &autoFilterCaption,
                 delayPanel.get(), crusherPanel.get(),     reverbPanel.get(),  autoFilterPanel.get() })
            addAndMakeVisible (c);

        showOnDesktop();
    }

    ~EffectPanelsSheet() override
    {
        removeAllChildren();
        visual.history.stop();
        for (auto* p : processors())
            p->setPlayHead (nullptr);
    }

    void resized() override
    {
        place (scopeCaption, *scopePanel, 16, 8);
        place (spectrogramCaption, *spectrogramPanel, 16, scopePanel->getBottom() + 8);
        place (vocoderCaption, *vocoderPanel, 16, spectrogramPanel->getBottom() + 8);
        place (graphicCaption, *graphicPanel, 640, 8);
        place (multiCaption, *multiPanel, 640, graphicPanel->getBottom() + 8);
        place (followerCaption, *followerPanel, 640, multiPanel->getBottom() + 8);
        place (fftCaption, *fftEditor, 640, followerPanel->getBottom() + 8);
        place (gainCaption, *gainPanel, 960, followerPanel->getBottom() + 8);
        place (delayCaption, *delayPanel, 1110, 8);
        place (crusherCaption, *crusherPanel, 1110, delayPanel->getBottom() + 8);
        place (reverbCaption, *reverbPanel, 1110, crusherPanel->getBottom() + 8);
        place (autoFilterCaption, *autoFilterPanel, 1880, 8);
        playSignal();
    }

private:
    std::vector<InternalPlugin*> processors() override
    {
        return { &visual,   &fft,        &gain,    &graphicEQ, &multiBandEQ, &vocoder,
                 &follower, &autoFilter, &crusher, &delay,     &reverb };
    }

    static void setPlain (MidiParam& p, float value)
    {
        p.setNormalisedValue (p.getValueObject()->convertTo0to1 (value), false, 0.0);
    }

    // A chord whose level pulses on every beat.
    std::pair<double, double> signalAt (double t, juce::Random& random) override
    {
        const double tau = juce::MathConstants<double>::twoPi;
        const double beat = std::fmod (t * 2.0, 1.0);
        const double level = 0.15 + 0.6 * std::exp (-5.0 * beat);
        double v = 0.0;
        for (double hz : { 110.0, 220.0, 277.2, 329.6, 440.0, 1318.5 })
            v += std::sin (tau * hz * t) / (1.0 + hz / 400.0);
        v = level * 0.55 * v + 0.01 * (random.nextDouble() - 0.5);
        return { v, v };
    }

    // The transport moves on once the effects have had the block.
    void feedBlock (const juce::AudioBuffer<float>& block) override
    {
        LiveSignalSheet::feedBlock (block);
        shared->playHead.advance (blockSize, (float) sampleRate);
    }

    // The displays take a new frame at every paint; the spectrogram's history thread gets a moment
    // to analyse what came in.
    void paintFrame (juce::Image& frame) override
    {
        markFramesDue (*this);
        LiveSignalSheet::paintFrame (frame);
        if (visual.history.isThreadRunning())
            juce::Thread::sleep (2);
    }

    // Two bars of the signal at the transport's 120 bpm.
    void playSignal()
    {
        if (!playSignalOnce (4.0, 7))
            return;
        // The history analyses a frame once the audio has passed its whole window; give it the
        // moment it needs to reach the last of them, so the picture ends at the write line.
        const auto target = FFT_History::getTargetFrame (*shared->playHead.getPosition());
        for (int wait = 0; wait < 500 && (target - visual.history.getCurrentFrame() + 128) % 128 > 8; ++wait)
            juce::Thread::sleep (2);
        markFramesDue (*this);
    }

    AudioVisualAP visual;
    FFTProcessor fft;
    GainProcessor gain;
    GraphicEQProcessor graphicEQ;
    MultiBandEQProcessor multiBandEQ;
    Vocoder vocoder;
    EnvFollowerProcessor follower;
    std::unique_ptr<AudioVisualUI> scopePanel, spectrogramPanel;
    std::unique_ptr<AP_Editor> fftEditor;
    std::unique_ptr<GainUI> gainPanel;
    std::unique_ptr<GraphicEQUI> graphicPanel;
    std::unique_ptr<MultiBandEQ_UI> multiPanel;
    std::unique_ptr<VocoderUI> vocoderPanel;
    std::unique_ptr<EnvFollowerUI> followerPanel;
    AutoFilterProcessor autoFilter;
    BitCrusherProcessor crusher;
    DelayProcessor delay;
    ReverbProcessor reverb;
    std::unique_ptr<AutoFilterUI> autoFilterPanel;
    std::unique_ptr<BitCrusherUI> crusherPanel;
    std::unique_ptr<DelayUI> delayPanel;
    std::unique_ptr<Reverb_Editor> reverbPanel;
    Caption scopeCaption{ "AudioVisual: Input (scope)" }, spectrogramCaption{ "AudioVisual: Histogram (spectrogram)" },
        vocoderCaption{ "Vocoder" }, graphicCaption{ "Graphic Equalizer" }, multiCaption{ "MultiBand EQ" },
        followerCaption{ "Envelope Follower" }, fftCaption{ "FFT Processor (in its editor frame)" },
        gainCaption{ "Gain" }, delayCaption{ "Delay" }, crusherCaption{ "BitCrusher" }, reverbCaption{ "Reverb" },
        autoFilterCaption{ "AutoFilter" };
};

const SnapshotSheet::Registration registration ("effect-panels", 2496, 1150,
                                                [] { return std::make_unique<EffectPanelsSheet>(); });
} // namespace
