#pragma once

#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Slider.h"

#include <array>
#include <memory>

class FFTGraphView;
class MultiBandEQProcessor;

// The panel of the "MultiBand EQ": the live spectrum of the equaliser's analyser over the top 55 %
// and the four band gains ("Low", "Mid", "Mid Hi", "Hi") in equal columns below. The crossovers
// have no control here.
//
// Threads: message thread. The processor outlives the panel.
class MultiBandEQ_UI : public ColorShiftingComponent
{
public:
    explicit MultiBandEQ_UI (MultiBandEQProcessor* processor);
    ~MultiBandEQ_UI() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    QM_Slider& getBandSlider (int band) { return *bands[(size_t) band]; }
    FFTGraphView* getSpectrum() const noexcept { return spectrum.get(); }

private:
    MultiBandEQProcessor* processor;
    std::array<std::unique_ptr<QM_Slider>, 4> bands;
    std::unique_ptr<FFTGraphView> spectrum;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQ_UI)
};
