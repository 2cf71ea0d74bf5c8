#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Wraps one row of an effect chain's view: owns and shows its child, takes the child's size when
// made and keeps the child inset by insetPixels on every side. Message thread.
class SimpleHolder : public juce::Component
{
public:
    static constexpr int insetPixels = 4;

    // Takes ownership of the child (null gives an empty holder).
    explicit SimpleHolder (juce::Component* child);
    ~SimpleHolder() override;

    void resized() override;

    juce::Component* getChild() const noexcept { return child.get(); }

private:
    std::unique_ptr<juce::Component> child;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleHolder)
};
