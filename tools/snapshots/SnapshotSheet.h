#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// One sheet of the snapshot program: a component built with realistic content and rendered at its
// default size and at twice that scale. A sheet registers itself from its own file:
//
//     static const SnapshotSheet::Registration sheet ("standard-controls", 1180, 860,
//                                                     [] { return std::make_unique<MySheet>(); });
struct SnapshotSheet
{
    using Factory = std::function<std::unique_ptr<juce::Component>()>;

    juce::String name;
    int width = 0;
    int height = 0;
    Factory create;

    // Message thread (static initialisation): adds a sheet to the program.
    struct Registration
    {
        Registration (const juce::String& name, int width, int height, Factory create);
    };

    // The sheets in registration order of their files (sorted by name by the program).
    static std::vector<SnapshotSheet>& all();
};

// A sheet's caption over the component it names.
class SnapshotCaption : public juce::Label
{
public:
    explicit SnapshotCaption (const juce::String& text, float fontHeight = 14.0f,
                              juce::Justification justification = juce::Justification::centredLeft)
    {
        setText (text, juce::dontSendNotification);
        setFont (juce::Font (fontHeight));
        setJustificationType (justification);
    }
};
