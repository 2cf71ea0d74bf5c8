/*
 * Creates a slider for each parameter from thresholdIndex on, so slider i stands for parameter
 * thresholdIndex + i, and sets them in a row under the graph.
 */
#include "effect_ui/EnvFollowerUI.h"

#include "effects/EnvFollowerProcessor.h"

EnvFollowerUI::EnvFollowerUI (EnvFollowerProcessor* p)
    : graph (p, nullptr)
    , processor (p)
{
    // "Mode" drives nothing in the processing: a slider on it would be a control that does nothing.
    if (processor != nullptr)
        for (int i = EnvFollowerProcessor::thresholdIndex; i < processor->getNumParams(); ++i)
        {
            auto* slider = sliders.add (new QM_Slider (processor->getParam (i)));
            slider->style = QM_Slider::automaticStyle;
            addAndMakeVisible (slider);
        }
    addAndMakeVisible (graph);
    // Last, because setSize calls resized, which lays out the sliders made above.
    setSize (naturalWidth, naturalHeight);
}

EnvFollowerUI::~EnvFollowerUI() = default;

void EnvFollowerUI::resized()
{
    const int w = getWidth(), h = getHeight(), n = sliders.size();
    graph.setBounds (0, 0, w, h / 2);
    if (n == 0)
        return;
    // Columns are whole pixels: seven sliders in 400 pixels get 57 each, leaving one pixel free at
    // the right.
    for (int i = 0; i < n; ++i)
    {
        sliders[i]->setVisible (true);
        sliders[i]->setBounds (i * (w / n), h / 2, w / n, h / 2);
    }
}
