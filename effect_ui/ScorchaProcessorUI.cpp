/*
 * Puts the equaliser's own panel on the left and a narrow column of two switches and two sliders
 * beside it. The constructor creates every child before its closing setSize, because that runs
 * resized, which dereferences the equaliser view.
 */
#include "effect_ui/ScorchaProcessorUI.h"

#include "effect_ui/EffectPanelSliders.h"
#include "effects/ScorchaProcessor.h"

namespace
{
using P = ScorchaProcessor;
}

ScorchaProcessorUI::ScorchaProcessorUI (ScorchaProcessor* p)
    : limitButton (p->getParam (P::limitIndex))
    , filterButton (p->getParam (P::filterIndex))
    , processor (p)
{
    EffectPanelSliders::addOnePerParameter (*this, *processor, sliders);
    for (auto* s : sliders)
        s->alwaysKnob = true;
    equaliserView.reset (processor->graphicEq.createInternalUI());
    addAndMakeVisible (*equaliserView);
    addAndMakeVisible (limitButton);
    addAndMakeVisible (filterButton);
    setSize (naturalWidth, naturalHeight);
}

ScorchaProcessorUI::~ScorchaProcessorUI() = default;

void ScorchaProcessorUI::resized()
{
    const int w = getWidth(), h = getHeight();
    equaliserView->setBounds (0, 4, w - 58, h - 4);
    const float a = (float) equaliserView->getRight() + 4.0f;
    const int b = (int) a;

    limitButton.setBounds (b, 4, 50, 22);
    filterButton.setBounds (b, limitButton.getBottom(), 50, 22);

    if (sliders.size() <= P::qIndex)
        return;
    int f = filterButton.getBottom() + 4;
    // Splits the height left under the switches in two, less two 4-pixel gaps: at 670 x 280, (280
    // - 52 - 8) / 2 = 110, so Q spans 52 to 162 and Mix 166 to 276.
    const int g = (h - f - 8) / 2;
    const int width = (int) ((float) w - a - 4.0f);
    sliders[P::qIndex]->setBounds (b, f, width, g);
    f += g + 4;
    sliders[P::mixIndex]->setBounds (b, f, width, g);
}
