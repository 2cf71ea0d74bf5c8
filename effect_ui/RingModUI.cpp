/*
 * Builds an effect's panel and keeps its switches in step with the parameters in both directions.
 * A click goes through buttonClicked to the section's enable parameter; change messages from the
 * processor or its carrier come back through refresh, which sets switches and knobs from the
 * current values. One row of sectionLooks gives a section's switch, its enable parameter and the
 * range of knobs to grey and to place. Sliders are added in parameter order, so the same index
 * serves for a parameter and its slider.
 */
#include "effect_ui/RingModUI.h"

#include "effects/RingModProcessor.h"
#include "modulation_ui/WaveGeneratorGraph.h"

namespace
{
constexpr int mixIndex = 1, freqIndex = 2, skewIndex = 3, phaseIndex = 4, toneIndex = 5, toneDepthIndex = 6;
constexpr int knobStyle = 7;

// Per section: its "Enable" parameter, its knobs and its colours.
struct SectionLook
{
    // The knobs are the half-open range from firstKnob to firstKnob + numKnobs: 8 and 3 mean
    // sliders 8, 9 and 10.
    const char* name;
    int enableIndex;
    int firstKnob, numKnobs;
    juce::uint32 button, text;
};

// The row order must match the Section enum and the order of sectionButtons, since all are
// addressed by the same section number.
const SectionLook sectionLooks[] = { { "Flanger", 7, 8, 3, 0xff8b0000, 0xffff0000 },
                                     { "Chorus", 11, 12, 3, 0xff006400, 0xff008000 },
                                     { "Stereo", 15, 16, 2, 0xff00008b, 0xff0000ff } };
} // namespace

RingModUI::RingModUI (RingModProcessor* p)
    : scope (p)
    , processor (p)
{
    waveGraph = std::make_unique<WaveGeneratorGraph> (processor->carrier.generator);
    waveGraph->setHandleParameters (processor->getParam (freqIndex), processor->getParam (mixIndex));
    waveGraph->selector.setVisible (true);
    addAndMakeVisible (*waveGraph);
    addAndMakeVisible (scope);

    for (int s = 0; s < 3; ++s)
    {
        auto& button = sectionButtons[(size_t) s];
        const auto& look = sectionLooks[s];
        button.setButtonText (look.name);
        button.setClickingTogglesState (true);
        button.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        button.addListener (this);
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (look.button));
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (look.button));
        button.setColour (juce::TextButton::textColourOnId, juce::Colour (look.text).withLightness (0.75f));
        addAndMakeVisible (button);
    }

    for (int i = 0; i < processor->getNumParams(); ++i)
    {
        auto* slider = sliders.add (new QM_Slider (processor->getParam (i)));
        slider->style = knobStyle;
        slider->alwaysKnob = i >= 8;
        addAndMakeVisible (slider);
    }
    const std::pair<int, const char*> labels[] = { { 8, "Mix" },   { 9, "Freq" },   { 10, "Feedback" }, { 12, "Mix" },
                                                   { 13, "Freq" }, { 14, "Depth" }, { 16, "Mix" },      { 17, "Width" },
                                                   { 18, "Min" },  { 19, "Max" } };
    for (auto [index, label] : labels)
        if (index < sliders.size())
            sliders[index]->setNameAndRelabel (label);
    // These two lie outside the stereo section's range of 16 and 17, so neither the greying nor
    // the layout reaches them.
    for (int hidden : { 18, 19 })
        if (hidden < sliders.size())
            sliders[hidden]->setVisible (false);

    // The carrier broadcasts separately from the processor, so both are observed; either one leads
    // to a full refresh.
    processor->carrier.addChangeListener (this);
    processor->addChangeListener (this);
    refresh();
    getProperties().set ("miniview", true);
    // Comes last because it triggers resized, which at this size dereferences the wave graph and
    // the sliders made above.
    setSize (620, 400);
}

RingModUI::~RingModUI()
{
    processor->removeChangeListener (this);
    processor->carrier.removeChangeListener (this);
    for (auto& button : sectionButtons)
        button.removeListener (this);
}

void RingModUI::enableSectionKnobs (int section, bool on)
{
    const auto& look = sectionLooks[section];
    // The second bound stops the loop early if the processor has fewer parameters than the table
    // expects.
    for (int index = look.firstKnob; index < look.firstKnob + look.numKnobs && index < sliders.size(); ++index)
        sliders[index]->setEnabled (on);
}

void RingModUI::refresh()
{
    waveGraph->syncWaveType();
    for (int s = 0; s < 3; ++s)
    {
        auto* enable = processor->getParam (sectionLooks[s].enableIndex);
        const bool on = enable != nullptr && enable->getCurrentValue() != 0.0f;
        // No notification, so that showing a value does not come back through buttonClicked and
        // write the parameter again.
        sectionButtons[(size_t) s].setToggleState (on, juce::dontSendNotification);
        enableSectionKnobs (s, on);
    }
}

void RingModUI::buttonClicked (juce::Button* button)
{
    for (int s = 0; s < 3; ++s)
        if (button == &sectionButtons[(size_t) s])
        {
            // The button toggles itself on a click, so this is already the new state, ready to be
            // written as 1 or 0.
            const bool on = button->getToggleState();
            if (auto* enable = processor->getParam (sectionLooks[s].enableIndex))
                enable->setNormalisedValue (on ? 1.0f : 0.0f, true, 0.0);
            enableSectionKnobs (s, on);
        }
}

void RingModUI::resized()
{
    const int w = getWidth(), h = getHeight();
    if (isScopeOnly())
    {
        scope.setBounds (getLocalBounds());
        // The other children stay visible with the bounds they had, so the scope is raised to
        // cover them.
        scope.toFront (false);
        return;
    }
    // The code below subscripts the sliders without further checks, up to index 17.
    if (sliders.size() < 20)
        return;
    sliders[mixIndex]->setBounds (0, 0, 13, h - 13);
    scope.setBounds (13, 0, 2 * w / 3, h - 13);
    sliders[freqIndex]->setBounds (13, h - 13, scope.getWidth(), 13);

    // At 620 x 400 the scope ends at x 426, so the right-hand part begins at 430 and is 190 wide.
    // The wave graph takes the top 100 pixels, and the four sliders below it form two columns of
    // 93.
    const float r = (float) scope.getRight();
    waveGraph->setBounds ((int) (r + 4.0f), 0, (int) ((float) w - r - 4.0f), h / 4);
    const float o = ((float) w - r - 8.0f) * 0.5f;
    const int t = (int) o;
    const int x0 = (int) (r + 4.0f), y0 = waveGraph->getBottom();
    sliders[skewIndex]->setBounds (x0, y0, t, 20);
    sliders[phaseIndex]->setBounds ((int) (o + (float) x0), y0, t, 20);
    sliders[toneIndex]->setBounds (x0, y0 + 22, t, 20);
    sliders[toneDepthIndex]->setBounds ((int) (o + (float) x0), y0 + 22, t, 20);

    const float d = r + 4.0f;
    float f = (float) (sliders[toneDepthIndex]->getBottom() + 8);
    const float columnWidth = ((float) w - d) / 3.0f;
    const int iw = (int) columnWidth;
    for (int s = 0; s < 3; ++s)
        sectionButtons[(size_t) s].setBounds ((int) ((float) s * columnWidth + d), (int) f, iw, 20);

    f += 20.0f;
    // Positions are computed in float and truncated only when set, so rounding does not add up
    // across rows. At height 400 the knobs start at y 170 and a row is 76.67 high: rows begin at
    // 170, 246 and 323.
    const float rowHeight = ((float) h - f) / 3.0f;
    const int p = (int) rowHeight;
    for (int s = 0; s < 3; ++s)
    {
        for (int row = 0; row < sectionLooks[s].numKnobs; ++row)
        {
            const int index = sectionLooks[s].firstKnob + row;
            // The stereo column's last knob fills the rest of the column.
            const int knobHeight = index == 17 ? (int) (2.0f * rowHeight) : p;
            sliders[index]->setBounds ((int) ((float) s * columnWidth + d), (int) ((float) row * rowHeight + f), iw,
                                       knobHeight);
        }
    }
}
