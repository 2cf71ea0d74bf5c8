/*
 * Gives a row its frame, its collapse and expand animation and its route to removal. A click
 * starts an animation that resizes the row itself, and each step passes through layOutFrame, which
 * remembers the size only while no animation runs, so the row can return to its former width. A
 * subclass that overrides resized has to call layOutFrame to keep this working. Removal goes
 * through requestRemoval, which calls the owner from the message queue rather than from the key
 * handler.
 */
#include "editor/DynamicControl.h"

#include "widgets/StyleSheet.h"

namespace
{
constexpr float hoverBrightness = 1.3f;
constexpr float desktopBrightness = 1.5f;
constexpr float cornerSize = 4.0f;
constexpr int minMovedPixels = 15;
const juce::String noChainTooltip = "Dynamic Control\n select a control to view";
} // namespace

DynamicControl::DynamicControl (const juce::String& name)
    : referencer (new EffectsReferencer (nullptr))
{
    setName (name);
    setComponentID (name);
    {
        // The lock allows this setup on a thread other than the message thread, and the braces
        // release it straight afterwards.
        const juce::MessageManagerLock mml;
        // Listening with nested children included means that presses on child components reach
        // mouseDown and mouseUp as well.
        addMouseListener (this, true);
        setRepaintsOnMouseActivity (true);
        setFocusContainerType (FocusContainerType::focusContainer);
        setWantsKeyboardFocus (true);
        setMouseClickGrabsKeyboardFocus (true);
        setInterceptsMouseClicks (true, false);
        addKeyListener (this);
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    }
    // These limits hold for drags of the resize corner, which uses the constrainer. The collapse
    // animation sets the bounds directly and can go down to 20 pixels.
    constrainer.setSizeLimits (200, 100, 500, 300);
    addAndMakeVisible (resizer);
    resizer.setWantsKeyboardFocus (false);
    // Runs this class's own resized, even for a subclass, since its constructor hasn't started
    // yet. That records 400 by 100 as the expanded size.
    setSize (400, 100);
    setColourShift (-0.05f, 1.05f);
}

DynamicControl::DynamicControl (const juce::String& name, EffectsHost* chain)
    : referencer (new EffectsReferencer (chain))
{
    setName (name);
    setComponentID (name);
    constrainer.setSizeLimits (200, 120, 600, 400);
    addAndMakeVisible (resizer);
    addMouseListener (this, true);
    setRepaintsOnMouseActivity (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);
    setSize (400, 100);
    expandedWidth = 400;
    setColourShift (-0.05f, 1.01f);
}

DynamicControl::~DynamicControl()
{
    removeKeyListener (this);
    removeMouseListener (this);
    // False leaves the row where it is instead of jumping to the animation's target.
    animator.cancelAllAnimations (false);
}

EffectsHost* DynamicControl::getControlledObject()
{
    return referencer != nullptr ? referencer->getHost() : nullptr;
}

void DynamicControl::setHeaderButton (juce::Component* newButton)
{
    // Deletes the previous button, which leaves its parent as it is destroyed; null just takes the
    // button away.
    headerButton.reset (newButton);
    if (newButton != nullptr)
        addAndMakeVisible (newButton);
    resized();
}

void DynamicControl::mouseDown (const juce::MouseEvent&)
{
    if (auto* chain = referencer != nullptr ? referencer->getHost() : nullptr)
        chain->selectOwner();
}

void DynamicControl::mouseUp (const juce::MouseEvent& e)
{
    auto* parent = dynamic_cast<CollapsingRowUI*> (getParentComponent());
    // Only a real click on the row itself counts, not a release on a child or one that ends 15 or
    // more pixels from the press.
    if (parent == nullptr || e.getDistanceFromDragStart() >= minMovedPixels || e.originalComponent != this)
        return;
    // Since the row listens to itself, JUCE delivers its own events twice. This turns away the
    // second mouseUp of the click that began the animation, and further clicks while it runs.
    if (animator.isAnimating())
    {
        parent->repaint (getBounds());
        return;
    }
    // A collapsed row expands on a click anywhere. An expanded one collapses only when pressed in
    // its left 20 pixels: x 12 collapses it, x 150 does nothing.
    auto target = getBounds().withWidth (collapsedWidth);
    if (getWidth() == collapsedWidth)
        target = target.withWidth (expandedWidth);
    else if (e.getMouseDownX() >= collapsedWidth)
        return;
    // Without a proxy the row itself is resized at each step. The speeds make it start fast and
    // slow down at the end.
    animator.animateComponent (this, target, 1.0f, animationMs, false, 1.0, 0.1);
}

void DynamicControl::paintFrame (juce::Graphics& g)
{
    shiftColours();
    auto fill = findColour (StyleSheet::raisedColourId);
    auto outline = findColour (StyleSheet::edgeColourId);
    float brightness = 1.0f;
    // True counts the children too, so the row stays lit while the mouse is over one of them. On
    // the desktop both factors apply: 1.3 * 1.5 = 1.95.
    if (isMouseOverOrDragging (true))
        brightness *= hoverBrightness;
    if (isOnDesktop())
        brightness *= desktopBrightness;
    if (brightness != 1.0f)
    {
        fill = fill.withMultipliedBrightness (brightness);
        outline = outline.withMultipliedBrightness (brightness);
    }
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (fill);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, cornerSize);
    g.setColour (outline);
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, cornerSize, 1.0f);
}

void DynamicControl::paint (juce::Graphics& g)
{
    paintFrame (g);
    if (animator.isAnimating (this))
        return;
    g.setColour (findColour (StyleSheet::accentBlend25ColourId));
    const int w = getWidth(), h = getHeight();
    // Text along the left strip, reading upwards.
    auto drawUpwards = [&] (const juce::String& text)
    {
        juce::Graphics::ScopedSaveState state (g);
        // About a quarter turn anticlockwise around a point near the bottom-left corner. The flat
        // rectangle along the bottom edge lands on x 0 to 20, running from h - 2 up to 18; the
        // saved state then undoes the turn.
        g.addTransform (juce::AffineTransform::rotation (-1.57f, 10.0f, (float) h - 10.0f));
        g.drawText (text, juce::Rectangle<int> (2, h - 20, h - 20, 20), juce::Justification::centred, true);
    };
    if (w > collapsedWidth)
    {
        g.setFont (juce::Font (12.0f, juce::Font::italic));
        g.drawText (getName(), juce::Rectangle<int> (20, 4, 100, 15), juce::Justification::centredLeft, true);
        if (referencer != nullptr && referencer->getHost() != nullptr)
        {
            g.setFont (juce::Font (12.0f));
            drawUpwards (referencer->getHostName());
        }
        return;
    }
    // The referencer's label is used only for a row without a name, and the null test comes first
    // so that it is never read through a null referencer.
    const auto text = getName().isNotEmpty() || referencer == nullptr ? getName() : referencer->label.toString();
    g.setFont (juce::Font (12.0f));
    // At 20 pixels or less the upward text would have a length of h - 20, zero or below, so it is
    // drawn flat.
    if (h > collapsedWidth)
        drawUpwards (text);
    else
        g.drawText (text, juce::Rectangle<int> (0, 0, w, 20), juce::Justification::centred, true);
}

void DynamicControl::layOutFrame()
{
    const int w = getWidth(), h = getHeight();
    if (w >= 50 && h >= 50)
    {
        // Otherwise a collapse from 400 would store widths it passes through, such as 300, and the
        // row would expand to the wrong size.
        if (!animator.isAnimating (this))
        {
            expandedWidth = w;
            expandedHeight = h;
        }
        resizer.setVisible (true);
    }
    else
    {
        resizer.setVisible (false);
    }
    resizer.setBounds (w - 12, h - 12, 12, 12);
    if (headerButton != nullptr)
        headerButton->setBounds (2, 2, 16, 16);
    repaint();
}

void DynamicControl::resized()
{
    layOutFrame();
}

juce::String DynamicControl::getTooltip()
{
    return noChainTooltip;
}

bool DynamicControl::isDeleteKey (const juce::KeyPress& key)
{
    return key.isKeyCode (juce::KeyPress::deleteKey) || key.isKeyCode (juce::KeyPress::backspaceKey);
}

void DynamicControl::requestRemoval()
{
    // Nothing is deleted on this path, so it can run at once inside the key handler.
    if (!onRemoveRequest)
    {
        if (auto* parent = getParentComponent())
            parent->removeChildComponent (this);
        return;
    }
    // The owner may delete the row: not while its key handler still runs.
    juce::Component::SafePointer<DynamicControl> self (this);
    juce::MessageManager::callAsync (
        [self]
        {
            // Checked again because the row may have been deleted, or its callback cleared,
            // between the key press and this message.
            auto* row = self.getComponent();
            if (row == nullptr || !row->onRemoveRequest)
                return;
            // A copy: the owner may delete the row, and with it its own callback.
            auto remove = row->onRemoveRequest;
            remove (*row);
        });
}

bool DynamicControl::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    if (originatingComponent == this && isDeleteKey (key))
        requestRemoval();
    // The key is reported as unused even after a removal request, so other handlers still get it.
    return false;
}
