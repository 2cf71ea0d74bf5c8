#include "effect_ui/EnvFollowerUI.h"

#include "effect_ui/EffectPanelSliders.h"
#include "effects/EnvFollowerProcessor.h"

EnvFollowerUI::EnvFollowerUI (EnvFollowerProcessor* p)
    : graph (p, nullptr)
    , processor (p)
{
    if (processor != nullptr)
        EffectPanelSliders::addOnePerParameter (*this, *processor, sliders);
    addAndMakeVisible (graph);
    setSize (naturalWidth, naturalHeight);
}

EnvFollowerUI::~EnvFollowerUI() = default;

void EnvFollowerUI::resized()
{
    const int w = getWidth(), h = getHeight(), n = sliders.size();
    graph.setBounds (0, 0, w, h / 2);
    if (n == 0)
        return;
    for (int i = 0; i < n; ++i)
    {
        sliders[i]->setVisible (true);
        sliders[i]->setBounds (i * (w / n), h / 2, w / n, h / 2);
    }
}
