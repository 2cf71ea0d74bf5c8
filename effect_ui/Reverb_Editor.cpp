/*
 * Builds sliders from the processor's parameters, adds two graphs and scales the layout with the
 * panel's height. Sliders are added in parameter order, so one Index constant addresses both a
 * parameter and its slider. A press of the filter button and a change message from the processor
 * both end in updateFilterViews, which reads the filter's parameter afresh and shows or hides the
 * two graphs together.
 */
#include "effect_ui/Reverb_Editor.h"

#include "effect_ui/PanelLfo.h"
#include "effects/ReverbProcessor.h"
#include "modulation_ui/WaveGeneratorGraph.h"
#include "widgets/StyleSheet.h"

namespace
{
// Sliders at the numbers skipped here, such as 5 to 7 and 10, are created as well, but resized
// gives them no bounds.
enum Index
{
    mixIndex = 0,
    preDelayIndex = 1,
    sizeIndex = 2,
    dampingIndex = 3,
    widthIndex = 4,
    freqIndex = 8,
    qIndex = 9,
    lfoRateIndex = 11,
    lfoDepthIndex = 12
};
} // namespace

Reverb_Editor::Reverb_Editor (ReverbProcessor* p)
    : processor (p)
    , filterGraph (&p->filter)
    , filterButton (p->filter.getParam (0))
{
    // Every parameter but the last has a slider; names follow the parameters' display names.
    for (int i = 0; i < processor->getNumParams() - 1; ++i)
    {
        auto* slider = sliders.add (new QM_Slider (processor->getParam (i)));
        const auto name = processor->getParam (i)->getName (100);
        if (name.isNotEmpty() && slider->getName() != name)
        {
            slider->setName (name);
            slider->updateNameLabel();
        }
        addAndMakeVisible (slider);
    }

    waveGraph = std::make_unique<WaveGeneratorGraph> (PanelLfo::driving (*processor, processor->getParam (freqIndex)));
    waveGraph->setHandleParameters (processor->getParam (lfoRateIndex), processor->getParam (lfoDepthIndex));
    addAndMakeVisible (*waveGraph);

    addAndMakeVisible (filterGraph);
    addAndMakeVisible (filterButton);
    // The parameter's own name shrinks to an ellipsis on a 15-pixel square; the strip beside the
    // button already says what it switches.
    filterButton.setLabelText ("On");
    filterButton.onPress = [this] { updateFilterViews(); };

    freezeButton.setButtonText ("Freeze");
    freezeButton.setClickingTogglesState (true);
    addAndMakeVisible (freezeButton);

    processor->addChangeListener (this);
    // Has to follow the creation of the children: setting the size runs resized, which
    // dereferences waveGraph.
    setSize (800, 400);
}

Reverb_Editor::~Reverb_Editor()
{
    processor->removeChangeListener (this);
}

void Reverb_Editor::updateFilterViews()
{
    const bool on = filterButton.getOrCreateParameter()->getNormalisedValue() != 0.0f;
    filterGraph.setVisible (on);
    waveGraph->setVisible (on);
}

void Reverb_Editor::resized()
{
    const int w = getWidth(), h = getHeight();
    auto place = [this] (int index, float x, float y, float size)
    {
        if (index < sliders.size())
            sliders[index]->setBounds ((int) x, (int) y, (int) size, (int) size);
    };
    // Two rows of square knobs, the upper one shifted by half a knob. At 400 x 200 s is 66: Mix
    // and Size start at x 33 and 99, the lower three at 0, 66 and 132, and their row begins at y
    // 59, a tenth of a knob higher than a full step.
    const float s = (float) (h / 3);
    place (mixIndex, s * 0.5f, 0.0f, s);
    place (sizeIndex, s * 0.5f + s, 0.0f, s);
    place (widthIndex, 0.0f, s * 0.9f, s);
    place (dampingIndex, s, s * 0.9f, s);
    place (preDelayIndex, 2.0f * s, s * 0.9f, s);

    // The bottom row takes a quarter of the height: at 200 pixels, four 50-pixel knobs from y 150,
    // ending at x 200.
    const float q = (float) (h / 4);
    const int bottom = h - (int) q;
    place (freqIndex, 0.0f, (float) bottom, q);
    place (qIndex, q, (float) bottom, q);
    place (lfoRateIndex, 2.0f * q, (float) bottom, q);
    place (lfoDepthIndex, 3.0f * q, (float) bottom, q);

    filterButton.setBounds (0, 3 * h / 4 - 15, 15, 15);
    // The graphs start 4 pixels right of the PreDelay knob, the rightmost of the upper group: at
    // 400 x 200 that is 198 + 4 = 202, which also clears the bottom row.
    const int x1 = (preDelayIndex < sliders.size() ? sliders[preDelayIndex]->getRight() : 0) + 4;
    filterGraph.setBounds (x1, 0, w - x1, 3 * h / 4);
    waveGraph->setBounds (x1, filterGraph.getBottom(), w - x1, h / 4);
    freezeButton.setBounds (x1, 20, w / 2, 20);
    freezeButton.setVisible (false);
}

juce::Rectangle<int> Reverb_Editor::getFilterCaptionArea() const
{
    return { filterButton.getX(), filterButton.getY(), juce::jmax (0, filterGraph.getX() - filterButton.getX() - 2),
             filterButton.getHeight() };
}

void Reverb_Editor::paint (juce::Graphics& g)
{
    shiftColours();
    const auto strip = getFilterCaptionArea();
    g.setColour (findColour (StyleSheet::fillColourId).withAlpha (0.25f));
    g.fillRect (strip);
    g.setColour (findColour (StyleSheet::foregroundColourId).withAlpha (0.66f));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText ("Filter", strip, juce::Justification::centred, true);
}
