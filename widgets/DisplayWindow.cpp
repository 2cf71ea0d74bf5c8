/*
 * The constructor only prepares the toast and starts a timer; the rest happens on its ticks. The
 * first tick puts the component on the desktop and starts the animation. Later ticks advance a
 * counter, repaint, and delete the object once the animation has ended. paint turns the counter
 * into a fade of hue and fill brightness that runs beside the animator's fade of the whole window.
 */
#include "widgets/DisplayWindow.h"

#include "base/ThreadChecks.h"
#include "base/ToastMessage.h"
#include "widgets/ShownInWindow.h"
#include "widgets/StyleSheet.h"

namespace
{
juce::Rectangle<int> ownerArea (juce::Component* owner)
{
    // An owner that is not shown is treated like a null one.
    if (owner != nullptr && isShownInWindow (*owner))
        return owner->getScreenBounds();
    if (auto* window = juce::TopLevelWindow::getActiveTopLevelWindow())
        return window->getScreenBounds();
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;
    return { 0, 0, 800, 600 };
}
} // namespace

DisplayWindow::DisplayWindow (juce::String text, juce::Component* owner)
    : message (std::move (text))
    , animator (std::make_unique<juce::ComponentAnimator>())
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setAlwaysOnTop (true);
    // The width is estimated at 15 pixels per character, not measured: 10 characters give 230 x
    // 60.
    setSize (15 * message.length() + 80, 60);
    setCentrePosition (ownerArea (owner).getCentre());
    setVisible (true);
    startTimer (tickMs);
}

DisplayWindow::~DisplayWindow()
{
    stopTimer();
    animator->cancelAllAnimations (false);
}

void DisplayWindow::installAsToastPresenter()
{
    ToastMessage::setPresenter ([] (const juce::String& text) { new DisplayWindow (text); });
}

void DisplayWindow::timerCallback()
{
    if (!isOnDesktop())
    {
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
        toFront (false);
        const auto b = getBounds();
        // The quarter offsets keep the centre in place: 230 x 60 at (100, 100) ends as 115 x 30 at
        // (157, 115). No proxy component is used, so isAnimating can be asked about this object
        // itself.
        animator->animateComponent (
            this, { b.getX() + b.getWidth() / 4, b.getY() + b.getHeight() / 4, b.getWidth() / 2, b.getHeight() / 2 },
            0.0f, durationMs, false, 0.1, 1.0);
        return;
    }

    ticks += 1.0f;
    repaint();
    // The deletion must stay the last step, as no member may be touched after it.
    if (!animator->isAnimating (this))
        delete this;
}

void DisplayWindow::paint (juce::Graphics& g)
{
    shiftColours();
    // Falls from 1 to 0 in 15 ticks, about 750 ms, and the clamp holds it there: 3 ticks give t =
    // 0.8 and a hue turn of 0.16.
    const float t = juce::jmax (0.0f, 1.0f - ticks / 15.0f);
    const float h = 0.2f * t;
    const int width = getWidth();
    const int height = getHeight();

    const auto fill = findColour (StyleSheet::fillColourId).withRotatedHue (h);
    g.setGradientFill (juce::ColourGradient (fill.withMultipliedBrightness (0.8f * t), (float) (width / 3),
                                             (float) (height / 3), fill.withMultipliedBrightness (0.5f * t),
                                             (float) width, (float) height, true));
    g.fillAll();

    const auto edge = findColour (StyleSheet::edgeColourId).withRotatedHue (h);
    g.setGradientFill (juce::ColourGradient (edge, (float) (width / 3), (float) (height / 3),
                                             edge.withMultipliedBrightness (1.6f), (float) width, (float) height,
                                             true));
    g.drawRect (getLocalBounds(), 1);

    g.setColour (findColour (StyleSheet::foregroundColourId).withRotatedHue (h));
    g.setFont (juce::Font (0.5f * (float) height, juce::Font::bold));
    g.drawFittedText (message, getLocalBounds(), juce::Justification::centred, 1, 0.1f);
}
