#pragma once

#include "hosting/EffectsHost.h"
#include "widgets/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The container whose rows collapse to a 20-pixel strip and expand again on a click. Rows test
// their parent against it; nothing derives from it yet.
class CollapsingRowUI : public ColorShiftingComponent
{
};

// The base of a row that belongs to an effect chain: a rounded frame with the row's name and the
// chain's name along the left strip, a resize corner, a remembered expanded size, collapse and
// expand inside a CollapsingRowUI, and the chain's row-click hook on a press.
//
// Delete or Backspace on the row asks its owner to remove it (onRemoveRequest, called after the key
// handler has returned); without an owner callback the row only leaves its parent, so whoever made
// it still owns it and deletes it.
//
// Message thread only.
class DynamicControl : public ColorShiftingComponent,
                       public juce::ChangeBroadcaster,
                       public juce::TooltipClient,
                       public juce::KeyListener
{
public:
    static constexpr int collapsedWidth = 20;
    static constexpr int animationMs = 100;

    // A row with no chain (the base of slot rows).
    explicit DynamicControl (const juce::String& name);
    // A row of the chain.
    DynamicControl (const juce::String& name, EffectsHost* chain);
    ~DynamicControl() override;

    // The object the row controls: the chain, null once it is gone.
    virtual EffectsHost* getControlledObject();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    juce::String getTooltip() override;
    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    // Gives the row a small control kept at its top-left corner (the row owns it).
    void setHeaderButton (juce::Component* newButton);
    juce::Component* getHeaderButton() const noexcept { return headerButton.get(); }

    int getExpandedWidth() const noexcept { return expandedWidth; }
    int getExpandedHeight() const noexcept { return expandedHeight; }
    bool isAnimating() { return animator.isAnimating (this); }

    // Set by the owner: removes (and, as the owner sees fit, deletes) the row.
    std::function<void (DynamicControl&)> onRemoveRequest;

    EffectsReferencer::Ptr referencer;
    juce::ComponentAnimator animator;
    juce::ComponentBoundsConstrainer constrainer;
    juce::ResizableCornerComponent resizer{ this, &constrainer };

protected:
    static bool isDeleteKey (const juce::KeyPress& key);
    // Lays out the resize corner and the header button and remembers the size.
    void layOutFrame();
    // Hands the row to its owner for removal, after the current event.
    void requestRemoval();
    void paintFrame (juce::Graphics& g);

    int expandedWidth = 400, expandedHeight = 200;

private:
    std::unique_ptr<juce::Component> headerButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynamicControl)
};
