/*
 * Assembles the glitch panel by giving each child view its own part of the processor: the
 * sequence, the dry and wet nodes, the filter and the envelope. The constructor reaches into all
 * of these, so the processor must not be null. It then adds one slider per parameter, relabels
 * some, and sets the size last, which runs the layout. Painting adds captions whose boxes are
 * computed from the knob bounds that the layout left.
 */
#include "effect_ui/GlitchMachineUI.h"

#include "effect_ui/EffectPanelDrawing.h"
#include "effect_ui/EffectPanelSliders.h"
#include "effect_ui/PanelLfo.h"
#include "effects/GlitchProcessor.h"
#include "modulation_ui/WaveGeneratorGraph.h"

namespace
{
// Positions in the processor's parameter list, used for the sliders too. Indices 4 and 5 have no
// name here and are reached by counting on from lengthIndex.
enum Index
{
    thruIndex = 1,
    wetIndex = 2,
    lengthIndex = 3,
    panIndex = 6,
    reverseIndex = 7,
    chanceIndex = 8,
    rampIndex = 10,
    filterFreqIndex = 13,
    filterResIndex = 14,
    lfoFreqIndex = 16,
    lfoAmpIndex = 17,
    lfoSkewIndex = 18
};
} // namespace

GlitchMachineUI::GlitchMachineUI (GlitchProcessor* p)
    : stutterViewer (p)
    , sequenceEditor (&p->sequence)
    , thruMeter (&p->dryNode, "Thru")
    , glitchMeter (&p->wetNode, "Glitches")
    , filterGraph (&p->filter)
    , envelopeEditor (&p->envelope)
    , processor (p)
{
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);

    addAndMakeVisible (stutterViewer);
    addAndMakeVisible (sequenceEditor);
    sequenceEditor.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);

    // The meters carry the dry and wet gains under the panel's own names.
    thruMeter.setGainParameter (processor->getParam (thruIndex), true);
    addAndMakeVisible (thruMeter);
    glitchMeter.setGainParameter (processor->getParam (wetIndex), true);
    addAndMakeVisible (glitchMeter);

    addAndMakeVisible (filterGraph);
    filterGraph.adoptByOwner();

    // The effect made its filter LFO itself; the panel only looks it up.
    waveGraph = std::make_unique<WaveGeneratorGraph> (
        PanelLfo::driving (*processor, processor->getParam (GlitchProcessor::filterFreqIndex)));
    addAndMakeVisible (*waveGraph);
    waveGraph->syncWaveType();
    waveGraph->selector.setVisible (true);
    waveGraph->setHandleParameters (processor->getParam (lfoFreqIndex), processor->getParam (lfoAmpIndex));

    EffectPanelSliders::addOnePerParameter (*this, *processor, sliders);
    const std::pair<int, const char*> labels[] = {
        { thruIndex, "Thru" },     { wetIndex, "Wet" },         { chanceIndex, "Chance" }, { 9, "Amount" },
        { rampIndex, "Ramp" },     { reverseIndex, "Reverse" }, { lfoAmpIndex, "%" },      { filterFreqIndex, "Freq" },
        { filterResIndex, "Res" }, { lfoFreqIndex, "Freq" },    { lfoSkewIndex, "Skew" }
    };
    // A label whose index has no slider is skipped. "Freq" appears twice because the filter and
    // its LFO each have a frequency.
    for (auto [index, label] : labels)
        if (index < sliders.size())
            sliders[index]->setNameAndRelabel (label);
    // Covers the grain and pitch controls, indices 3 to 10, and runs before setSize so that the
    // first layout already finds them marked as knobs.
    for (int i = lengthIndex; i <= rampIndex && i < sliders.size(); ++i)
        sliders[i]->alwaysKnob = true;

    addAndMakeVisible (envelopeEditor);
    setSize (720, 300);
}

GlitchMachineUI::~GlitchMachineUI() = default;

void GlitchMachineUI::resized()
{
    const float W = (float) getWidth(), H = (float) getHeight();
    if (W < 50.0f || H < 50.0f || sliders.size() <= lfoSkewIndex)
        return;

    const int mh = (int) (H * 0.67f);
    thruMeter.setBounds (0, 0, 40, mh);
    glitchMeter.setBounds ((int) (W - 40.0f), 0, 40, mh);

    const float left = (float) (thruMeter.getWidth() + 4);
    // The middle column gets two thirds of the width between the meters: at 720 wide, (720 - 88) *
    // 2 / 3, about 421 pixels.
    const float mainW = (W - 2.0f * left) * 2.0f / 3.0f;
    stutterViewer.setBounds ((int) left, 0, (int) mainW, (int) (2.0f * H / 9.0f - 4.0f));
    sequenceEditor.setBounds ((int) left, stutterViewer.getBottom() + 4, (int) mainW, (int) (H * 0.5f));

    // Eight knobs and one 4 pixel gap between the two groups fill the column exactly.
    const float kw = (mainW - 4.0f) * 0.125f;
    // The 20 pixels under the editor hold the captions, which are 10 high and sit directly on top
    // of the knobs.
    const float y0 = (float) (sequenceEditor.getBottom() + 8 + 12);
    const float kh = H - y0;
    auto knob = [&] (int index, float x) { sliders[index]->setBounds ((int) x, (int) y0, (int) kw, (int) kh); };
    for (int k = 0; k < 4; ++k)
        knob (lengthIndex + k, left + (float) k * kw);
    const float x2 = left + 4.0f * kw + 4.0f;
    knob (chanceIndex, x2);
    knob (9, x2 + kw);
    knob (rampIndex, x2 + 2.0f * kw);
    knob (reverseIndex, x2 + 3.0f * kw);

    const float gx = (float) (sequenceEditor.getRight() + 4);
    const float gw = W - gx - 40.0f - 4.0f;
    auto& wave = *waveGraph;
    // The 15 pixels kept free on the left and below are for the sliders placed around the wave
    // next.
    wave.setBounds ((int) (gx + 15.0f), 0, (int) (gw - 15.0f), stutterViewer.getHeight() - 15);
    const int half = wave.getWidth() / 2 - 2;
    sliders[lfoFreqIndex]->setBounds (wave.getX(), wave.getBottom(), half, 15);
    sliders[lfoSkewIndex]->setBounds (wave.getX() + half + 4, wave.getBottom(), half, 15);
    sliders[lfoAmpIndex]->setBounds (wave.getX() - 15, wave.getY(), 15, wave.getHeight());

    // Starts level with the step editor and is 15 pixels shorter, which leaves its frequency
    // slider ending level with the editor's bottom.
    filterGraph.setBounds (wave.getX() + 2, sequenceEditor.getY(), (int) (gw - 15.0f), sequenceEditor.getHeight() - 15);
    filterGraph.adoptByOwner();
    sliders[filterFreqIndex]->setBounds (filterGraph.getX(), filterGraph.getBottom(), filterGraph.getWidth(), 15);
    sliders[filterResIndex]->setBounds (filterGraph.getX() - 15, filterGraph.getY(), 15, filterGraph.getHeight());

    // Skips the 15 pixel slider and a 4 pixel gap; the envelope then takes all the height that
    // remains. At 300 high it starts at y 220 and is 80 tall.
    const int envelopeY = filterGraph.getBottom() + 15 + 4;
    envelopeEditor.setBounds (filterGraph.getX() - 15, envelopeY, (int) gw, (int) (H - (float) envelopeY));
}

// Spans from the left edge of the first grain knob to the right edge of the last, so it follows
// any layout. The sliders up to panIndex must exist.
juce::Rectangle<float> GlitchMachineUI::getGrainCaption() const
{
    const auto first = sliders[lengthIndex]->getBounds(), last = sliders[panIndex]->getBounds();
    return juce::Rectangle<int> (first.getX(), first.getY() - 10, last.getRight() - first.getX(), 10).toFloat();
}

// Ends at rampIndex: the Reverse knob stands to the right of Ramp in the same row but is not a
// pitch control, so it stays outside the box.
juce::Rectangle<float> GlitchMachineUI::getPitchCaption() const
{
    const auto first = sliders[chanceIndex]->getBounds(), last = sliders[rampIndex]->getBounds();
    return juce::Rectangle<int> (first.getX(), first.getY() - 10, last.getRight() - first.getX(), 10).toFloat();
}

void GlitchMachineUI::paint (juce::Graphics& g)
{
    shiftColours();
    // Also covers a panel that was never laid out: resized returns early below 50 pixels, and the
    // knobs then have empty bounds with nothing to caption.
    if (sliders.size() <= rampIndex || sliders[lengthIndex]->getBounds().isEmpty())
        return;
    EffectPanelDrawing::drawCaptionBox (g, *this, "Grain", getGrainCaption());
    EffectPanelDrawing::drawCaptionBox (g, *this, "Pitch Shift", getPitchCaption());
}
