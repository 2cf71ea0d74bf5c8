// The dynamics panels with live signal: a drum-like pulse with a sustained chord runs through each
// compressor and the limiter for a few seconds before the picture, painting as the display would,
// so the histories scroll, the transfer curves carry their trails and the limiter shows its
// reduction. One compressor per view (history, response, input with mid/side routing), and the
// parametric equaliser with four bands over its spectra.

#include "LiveSignalSheet.h"
#include "SnapshotSheet.h"

#include "dsp/SimpleLimiter.h"
#include "editor/AP_Editor.h"
#include "effect_ui/CompressorUI.h"
#include "effect_ui/FIRImpulseFilterUI.h"
#include "effect_ui/LimiterControl.h"
#include "effect_ui/MBandCompressorUI.h"
#include "effect_ui/TarnwellEditor.h"
#include "effects/CompressorProcessor.h"
#include "effects/ConvolutionProcessor.h"
#include "effects/LimiterProcessor.h"
#include "effects/MBandCompressorProcessor.h"
#include "effects/TarnwellEQAP.h"

#include <cmath>

namespace
{
using Caption = SnapshotCaption;

// The constructor configures the effects first and builds their panels afterwards; resized then
// lays the panels out and plays the signal through signalAt and feedBlock. A new effect needs
// preparing, a panel, a caption and a place, and an entry in processors() or a call in feedBlock
// if it is to get the signal.
class DynamicsPanelsSheet : public LiveSignalSheet
{
public:
    DynamicsPanelsSheet()
    {
        useSheetRate();
        for (auto* c : compressors())
        {
            c->prepareToPlay (sampleRate, blockSize);
            c->getParam (CompressorProcessor::thresholdIndex)->setPlainValue (-24.0f);
            c->getParam (CompressorProcessor::ratioIndex)->setPlainValue (0.7f);
        }
        response.setCompressorMode (0);
        response.getParam (CompressorProcessor::kneeIndex)->setPlainValue (0.3f);
        input.useMidSideMode.store (true);
        input.sideCompBy.store (1);
        convolution.prepareToPlay (sampleRate, blockSize);
        multiband.prepareToPlay (sampleRate, blockSize);
        // The high band's threshold lies 22 below the low band's, so the bands react differently
        // to the same signal.
        multiband.hi.getParam (CompressorProcessor::thresholdIndex)->setPlainValue (-30.0f);
        multiband.lo.getParam (CompressorProcessor::thresholdIndex)->setPlainValue (-8.0f);
        // A low cut, a presence lift, a narrow notch-like cut and a high shelf.
        eq.prepareToPlay (sampleRate, blockSize);
        // Each row holds frequency, gain and Q, in the order in which the loop below writes them
        // to bands 0 to 3. The first has no gain, as it becomes a high pass.
        const float settings[][3] = {
            { 60.0f, 0.0f, 0.9f }, { 2500.0f, 7.0f, 1.2f }, { 450.0f, -9.0f, 4.0f }, { 9000.0f, 4.0f, 0.8f }
        };
        for (int b = 0; b < 4; ++b)
        {
            eq.bands[(size_t) b].freqParam->setPlainValue (settings[b][0]);
            eq.bands[(size_t) b].gainParam->setPlainValue (settings[b][1]);
            eq.bands[(size_t) b].qParam->setPlainValue (settings[b][2]);
        }
        // The filter type and order are set on the filter itself, not through a parameter, so the
        // band is told to update afterwards. The same goes for the shelf in band 3; bands 1 and 2
        // keep the type they came with.
        eq.bands[0].filter.setFilterType (MultiModeFilter::highPass);
        eq.bands[0].filter.setOrder (2);
        eq.updateBandRanges (0);
        eq.bands[3].filter.setFilterType (MultiModeFilter::highShelf);
        eq.updateBand (3);
        eq.selectBand (1);
        limiter.setThreshold (-9.0f);

        // Each compressor's view is chosen by a property in its settings tree, written before its
        // panel is built so that the panel can find it there from the start.
        history.settingsTree.setProperty ("viewHistFull", true, nullptr);
        response.settingsTree.setProperty ("viewRespOpts", true, nullptr);
        input.settingsTree.setProperty ("viewInOpts", true, nullptr);
        historyPanel = std::make_unique<CompressorUI> (&history);
        responsePanel = std::make_unique<CompressorUI> (&response);
        inputPanel = std::make_unique<CompressorUI> (&input);
        limiterControl = std::make_unique<LimiterControl> (&limiter);
        // The threshold was set on the limiter directly, so the control is told to take over the
        // limiter's present values.
        limiterControl->updateFromLimiter();
        impulsePanel = std::make_unique<FIRImpulseFilterUI> (&convolution);
        eqPanel = std::make_unique<TarnwellEditor> (&eq);
        multibandPanel = std::make_unique<MBandCompressorUI> (&multiband);
        limiterEffect.prepareToPlay (sampleRate, blockSize);
        limiterEffect.effectLimiter.setThreshold (-9.0f);
        // The sheet owns the editor that createEditor returns. The cast has to succeed, since
        // resized dereferences the pointer without a check.
        limiterEditor.reset (dynamic_cast<AP_Editor*> (limiterEffect.createEditor()));

        for (auto* c : std::initializer_list<juce::Component*>{
                 &historyCaption, &responseCaption, &inputCaption, &limiterCaption, &impulseCaption, &eqCaption,
                 &multibandCaption, historyPanel.get(), responsePanel.get(), inputPanel.get(), limiterControl.get(),
                 impulsePanel.get(), eqPanel.get(), multibandPanel.get(), &limiterEffectCaption, limiterEditor.get() })
            addAndMakeVisible (c);

        showOnDesktop();
    }

    // The panels and captions are members, so they are taken off the sheet while all of them still
    // exist.
    ~DynamicsPanelsSheet() override { removeAllChildren(); }

    // Tops are worked out from the bottoms of panels already placed, so the order of the calls
    // matters: the input panel needs the history panel above it, and the equaliser needs the input
    // panel. Every panel must exist before the sheet gets a size.
    void resized() override
    {
        place (historyCaption, *historyPanel, 16, 8);
        place (responseCaption, *responsePanel, 760, 8);
        place (inputCaption, *inputPanel, 16, historyPanel->getBottom() + 8);
        // The limiter control is given its size here, before it is placed.
        limiterControl->setSize (80, 300);
        place (limiterCaption, *limiterControl, 760, responsePanel->getBottom() + 8);
        place (impulseCaption, *impulsePanel, 880, responsePanel->getBottom() + 8);
        place (eqCaption, *eqPanel, 16, inputPanel->getBottom() + 8);
        place (multibandCaption, *multibandPanel, 860, inputPanel->getBottom() + 8);
        place (limiterEffectCaption, *limiterEditor, 860, multibandPanel->getBottom() + 8);
        // Five seconds, painted as on screen so that the trails and histories build up.
        playSignalOnce (5.0, 11);
    }

private:
    std::vector<CompressorProcessor*> compressors() { return { &history, &response, &input }; }

    // The limiters are left out because feedBlock runs them itself on a louder copy. The
    // convolution is left out too: it is prepared for its panel but gets none of this signal.
    std::vector<InternalPlugin*> processors() override { return { &history, &response, &input, &eq, &multiband }; }

    // A kick-like pulse on every beat over a quiet chord.
    std::pair<double, double> signalAt (double t, juce::Random& random) override
    {
        const double tau = juce::MathConstants<double>::twoPi;
        const double kick = kickAt (t, 0.9, 55.0, 80.0);
        double chord = 0.0;
        // An A major chord. Three sines at 0.08 each peak at 0.24 at most, well under the kick.
        for (double hz : { 220.0, 277.2, 329.6 })
            chord += std::sin (tau * hz * t);
        const double v = kick + 0.08 * chord + 0.01 * (random.nextDouble() - 0.5);
        // The right channel is a quieter left plus a tone of its own. With equal channels the side
        // signal would be zero; here half the difference is 0.1 v less 0.025 of the 660 Hz tone,
        // so the mid/side view has something to show.
        return { v, 0.8 * v + 0.05 * std::sin (tau * 660.0 * t) };
    }

    // The limiters take the block made louder, so that they show their reduction.
    void feedBlock (const juce::AudioBuffer<float>& block) override
    {
        // The listed effects get the block at its normal level, before the louder copies are made.
        LiveSignalSheet::feedBlock (block);
        juce::AudioBuffer<float> loud (block);
        // A gain of 1.6 is about 4.1 dB.
        loud.applyGain (1.6f);
        // Copied before the first limiter runs, because process changes its buffer in place and
        // the second limiter would otherwise receive audio that is already limited.
        juce::AudioBuffer<float> loudForEffect (loud);
        limiter.process (loud);
        juce::MidiBuffer midi;
        limiterEffect.processBlock (loudForEffect, midi);
    }

    // Members are destroyed in reverse order, so the effects, declared ahead of their panels and
    // the limiter's editor, outlive the objects that point to them. Keep new effects above the
    // panels.
    CompressorProcessor history, response, input;
    ConvolutionProcessor convolution;
    TarnwellEQAP eq;
    MBandCompressorProcessor multiband;
    SimpleLimiter limiter;
    LimiterProcessor limiterEffect;
    std::unique_ptr<AP_Editor> limiterEditor;
    std::unique_ptr<CompressorUI> historyPanel, responsePanel, inputPanel;
    std::unique_ptr<LimiterControl> limiterControl;
    std::unique_ptr<FIRImpulseFilterUI> impulsePanel;
    std::unique_ptr<TarnwellEditor> eqPanel;
    std::unique_ptr<MBandCompressorUI> multibandPanel;
    Caption historyCaption{ "Compressor: history view" }, responseCaption{ "Compressor: response view" },
        inputCaption{ "Compressor: input view (mid/side)" }, limiterCaption{ "Limiter control" },
        impulseCaption{ "Impulse Tester" }, eqCaption{ "Tarnwell EQ" }, multibandCaption{ "Multiband Compressor" },
        limiterEffectCaption{ "Limiter effect in its window" };
};

const SnapshotSheet::Registration registration ("dynamics-panels", 1490, 1610,
                                                [] { return std::make_unique<DynamicsPanelsSheet>(); });
} // namespace
