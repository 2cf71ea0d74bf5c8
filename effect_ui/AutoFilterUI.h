#pragma once

#include "modulation_ui/ModRow.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Slider.h"

#include <memory>

class AutoFilterProcessor;
class FilterGraph;

// The panel of the "AutoFilter" effect: the filter graph over two thirds of the height with a
// vertical mix bar beside it, the frequency and resonance sliders under it (and gain, while the
// filter type has one), and the effect's modulator row below. In a window smaller than its natural
// 600 x 500 only the graph is shown, over the whole panel.
//
// The "sync" toggle writes whether the effect follows the host's transport; the panel prepares it
// but does not show it.
//
// Threads: message thread. The processor outlives the panel.
class AutoFilterUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    explicit AutoFilterUI (AutoFilterProcessor* processor);
    ~AutoFilterUI() override;

    void resized() override;
    // Any change of the processor: the graph's vertical handle follows Gain while the filter type
    // enables it, else Res.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    bool isCompact() const noexcept { return getWidth() < 600 || getHeight() < 500; }
    FilterGraph& getGraph() { return *graph; }
    QM_Slider& getSlider (int index) { return *sliders[index]; }
    int getNumSliders() const noexcept { return sliders.size(); }
    ModRow& getModRow() noexcept { return modRow; }

    juce::TextButton syncButton{ "sync" };

private:
    bool isGainEnabled() const;

    AutoFilterProcessor* processor;
    ModRow modRow;
    juce::OwnedArray<QM_Slider> sliders;
    std::unique_ptr<FilterGraph> graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoFilterUI)
};
