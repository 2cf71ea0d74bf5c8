#pragma once

#include "effect_ui/CircleScope.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/QM_Slider.h"

#include <array>
#include <memory>

class RingModProcessor;
class WaveGeneratorGraph;

// The panel of the "RingMod": Mix up the left, the circle scope of the output with the carrier's
// Freq below it, and on the right the carrier's wave with its Skew, Phase, Tone and Tone Depth, then
// the "Flanger", "Chorus" and "Stereo" switches with each section's knobs beneath. A switch turns
// its section on or off and greys its knobs; a preset or the host doing the same moves the switch.
// Below its natural 620 x 400 (mini view) the scope alone fills the panel.
//
// Threads: message thread. The processor outlives the panel.
class RingModUI : public ColorShiftingComponent, public juce::Button::Listener, public juce::ChangeListener
{
public:
    explicit RingModUI (RingModProcessor* processor);
    ~RingModUI() override;

    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refresh(); }
    // Brings the wave selector, the switches and the knobs' enablement in line with the effect.
    void refresh();

    bool isScopeOnly() const noexcept { return getWidth() < 620 || getHeight() < 400; }
    QM_Slider& getSlider (int index) { return *sliders[index]; }
    int getNumSliders() const noexcept { return sliders.size(); }

    enum Section
    {
        flangerSection,
        chorusSection,
        stereoSection
    };
    juce::TextButton& getSectionButton (int section) { return sectionButtons[(size_t) section]; }

    std::unique_ptr<WaveGeneratorGraph> waveGraph;
    CircleScope scope;

private:
    void enableSectionKnobs (int section, bool on);

    RingModProcessor* processor;
    std::array<juce::TextButton, 3> sectionButtons;
    juce::OwnedArray<QM_Slider> sliders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RingModUI)
};
