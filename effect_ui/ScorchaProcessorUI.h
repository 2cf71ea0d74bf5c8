#pragma once

#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Button.h"
#include "widgets/QM_Slider.h"

#include <memory>

class ScorchaProcessor;

// The Scorcha panel: the graphic equaliser member's own panel, with the "Limit" and "Filter"
// switches and the equaliser's Q and the Mix beside it. 670 x 280 at construction. The band gains
// are edited in the equaliser view; the other sliders are not placed.
//
// Threads: message thread. The processor outlives the panel.
class ScorchaProcessorUI : public ColorShiftingComponent, public juce::Value::Listener
{
public:
    static constexpr int naturalWidth = 670;
    static constexpr int naturalHeight = 280;

    explicit ScorchaProcessorUI (ScorchaProcessor* processor);
    ~ScorchaProcessorUI() override;

    void resized() override;
    void valueChanged (juce::Value&) override {}

    QM_Slider* getSlider (int index) const { return sliders[index]; }
    juce::Component& getEqualiserView() { return *equaliserView; }

    QM_Button limitButton;
    QM_Button filterButton;

private:
    ScorchaProcessor* processor;
    juce::OwnedArray<QM_Slider> sliders;
    std::unique_ptr<juce::Component> equaliserView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScorchaProcessorUI)
};
