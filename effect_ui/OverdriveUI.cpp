/*
 * Assembles the overdrive's panel from one slider per parameter, an output scope and the views of
 * the processor's compressor and equaliser members. resized() works from left to right, each
 * section taking its position from the edge of the one before, and paint() adds the captions above
 * the sections. The processor must not be null, since the constructor dereferences it.
 */
#include "effect_ui/OverdriveUI.h"

#include "effect_ui/EffectPanelDrawing.h"
#include "effect_ui/EffectPanelSliders.h"
#include "effect_ui/OscScope.h"
#include "effect_ui/TransferCurve.h"
#include "effects/OverdriveProcessor.h"

namespace
{
using P = OverdriveProcessor;
}

OverdriveUI::OverdriveUI (OverdriveProcessor* p)
    : processor (p)
    , scope (std::make_unique<OscScope> (p))
{
    // resized() looks sliders up by parameter index, so their order in the array has to follow the
    // processor's.
    EffectPanelSliders::addOnePerParameter (*this, *processor, sliders);
    for (int i = P::fattenIndex; i <= P::distEIndex && i < sliders.size(); ++i)
        sliders[i]->alwaysKnob = true;
    addAndMakeVisible (*scope);
    compressorView.reset (new TransferCurve (&processor->compressor));
    addAndMakeVisible (*compressorView);
    equaliserView.reset (processor->equaliser.createInternalUI());
    addAndMakeVisible (*equaliserView);
    setSize (naturalWidth, naturalHeight);
}

OverdriveUI::~OverdriveUI() = default;

juce::Rectangle<int> OverdriveUI::getCaptionBox (const juce::Component& section) const
{
    return { section.getX(), section.getY() - 10, section.getWidth(), 10 };
}

void OverdriveUI::paint (juce::Graphics& g)
{
    shiftColours();
    const std::pair<const juce::Component*, const char*> captions[] = { { scope.get(), "Distortion" },
                                                                        { equaliserView.get(), "Equalizer" },
                                                                        { compressorView.get(), "Compressor" } };
    for (const auto& [section, caption] : captions)
        EffectPanelDrawing::drawCaptionBox (g, *this, caption, getCaptionBox (*section).toFloat());
}

void OverdriveUI::resized()
{
    // OwnedArray gives null for an index past its end, so a short list is left unplaced.
    if (sliders.size() < P::numParameters)
        return;
    const float w = (float) getWidth(), h = (float) getHeight();

    sliders[P::driveIndex]->setBounds (0, 0, 20, getHeight());
    const float a = (float) sliders[P::driveIndex]->getRight() + 4.0f;

    scope->setBounds ((int) a, 12, (int) (0.4f * w), (int) (0.7f * h - 12.0f));
    const float f = (float) scope->getBottom() + 4.0f;
    // Five columns and a gap of 0.2 share the scope's width: at 700 pixels g is about 53.8, Fatten
    // starts at 24 and the first Dist knob at 88.
    const float g = 0.4f * w / 5.2f;
    const float e = h - f;
    sliders[P::fattenIndex]->setBounds ((int) a, (int) f, (int) g, (int) e);
    for (int k = 0; k < 4; ++k)
        sliders[P::distBIndex + k]->setBounds ((int) (a + (1.2f + (float) k) * g), (int) f, (int) g, (int) e);

    equaliserView->setBounds (scope->getRight() + 4, 12, (int) (0.2f * w), getHeight() - 17);
    const int o = equaliserView->getRight() + 24;
    // The 40 pixels kept free at the right hold Post Gain and Mix, which need 5 + 15 + 2 + 15 =
    // 37.
    compressorView->setBounds (o, 12, getWidth() - o - 40, getHeight() - 32);

    const auto curve = compressorView->getBounds();
    sliders[P::thresholdIndex]->setBounds (curve.getX() - 17, curve.getY(), 15, curve.getHeight());
    sliders[P::ratioIndex]->setBounds (curve.getX(), curve.getBottom(), curve.getWidth(), 15);
    const int x2 = sliders[P::ratioIndex]->getRight() + 5;
    sliders[P::postGainIndex]->setBounds (x2, curve.getY(), 15, curve.getHeight());
    sliders[P::mixIndex]->setBounds (x2 + 17, curve.getY(), 15, curve.getHeight());
}
