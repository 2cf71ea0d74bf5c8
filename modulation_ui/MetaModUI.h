#pragma once

#include "modulation_ui/AutoModUI.h"
#include "widgets/QM_Slider.h"

// The meta modulator's editor: one knob on "Meta", 60 x 60, centred. Message thread.
class MetaModUI : public AutoModUI
{
public:
    explicit MetaModUI (AutoMod::Ptr metaModulator);

    void paint (juce::Graphics&) override;
    void resized() override;

    QM_Slider knob{ nullptr };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetaModUI)
};
