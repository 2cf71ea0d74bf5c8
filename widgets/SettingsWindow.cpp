#include "widgets/SettingsWindow.h"

#include "base/ThreadChecks.h"
#include "context/MySharedData.h"
#include "widgets/PanelBackground.h"
#include "widgets/Screen.h"
#include "widgets/StyleSheet.h"

namespace
{
// The components popped out to the desktop. Safe pointers: any component may be popped out, and
// one destroyed by its owner must not be reached through the list afterwards.
juce::Array<juce::Component::SafePointer<juce::Component>>& poppedOut()
{
    static juce::Array<juce::Component::SafePointer<juce::Component>> list;
    return list;
}

void forgetDeletedComponents()
{
    poppedOut().removeIf ([] (const auto& entry) { return entry.getComponent() == nullptr; });
}

// Every settings window alive, popped out or not; each adds and removes itself.
juce::Array<SettingsWindow*>& liveWindows()
{
    static juce::Array<SettingsWindow*> list;
    return list;
}
} // namespace

std::function<bool()>& SettingsWindow::applicationIsActive()
{
    static std::function<bool()> check = []
    { return juce::Component::getCurrentlyFocusedComponent() != nullptr && juce::Process::isForegroundProcess(); };
    return check;
}

SettingsWindow::SettingsWindow (juce::String windowTitle, juce::Component* panel, float contentScale,
                                const juce::AudioProcessor* processor)
    : shared (MySharedData::getInstance())
    , title (std::move (windowTitle))
    , content (panel)
    , scale (contentScale * juce::Desktop::getInstance().getGlobalScaleFactor())
    , owner (processor)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    liveWindows().add (this);
    jassert (content != nullptr);
    setName ("Settings Window");

    addAndMakeVisible (*content);
    content->addComponentListener (this);

    addAndMakeVisible (closeButton);
    closeButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    closeButton.onClick = [this] { closeSoon(); };

    addAndMakeVisible (desktopButton);
    if (auto icon = StyleSheet::copyDefaultIcon (StyleSheet::popOutIcon))
        desktopButton.setImages (icon.get());
    desktopButton.onClick = [this] { popOutToDesktop (this); };

    setOpaque (false);
    setVisible (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    startTimer (100);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    resized();
}

SettingsWindow::~SettingsWindow()
{
    stopTimer();
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    liveWindows().removeAllInstancesOf (this);
    poppedOut().removeIf ([this] (const auto& entry) { return entry.getComponent() == this; });
    forgetDeletedComponents();
    if (content != nullptr)
    {
        content->removeComponentListener (this);
        content.reset();
    }
}

void SettingsWindow::popOutToDesktop (juce::Component* c)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    if (c == nullptr || c->isOnDesktop())
        return;

    const auto screenBounds = c->getScreenBounds();
    if (auto* parent = c->getParentComponent())
        parent->removeChildComponent (c);
    c->setBounds (screenBounds);
    c->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    forgetDeletedComponents();
    poppedOut().addIfNotAlreadyThere (c);
    c->setVisible (true);
    c->toFront (true);
}

void SettingsWindow::removeAllFromDesktop()
{
    // A thread holding the message-manager lock may do it now, as the message thread does.
    if (!ThreadChecks::mayUseMessageThreadState())
    {
        // A host may destroy a processor off the message thread; the windows are the message
        // thread's.
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::callAsync ([] { removeAllFromDesktop(); });
        return;
    }

    auto list = poppedOut();
    poppedOut().clear();
    for (auto& entry : list)
    {
        auto* c = entry.getComponent();
        if (c == nullptr)
            continue;
        c->removeFromDesktop();
        // A popped-out settings window owns itself; its panel may point at the processor that is
        // going away, so it goes now rather than staying hidden.
        if (auto* window = dynamic_cast<SettingsWindow*> (c))
            delete window;
    }
}

void SettingsWindow::closeWindowsOf (const juce::Array<const juce::AudioProcessor*>& processors)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    // One at a time, the list read afresh each time: a window's panel may take others with it.
    for (;;)
    {
        SettingsWindow* window = nullptr;
        for (auto* w : liveWindows())
            if (w->owner != nullptr && processors.contains (w->owner))
                window = w;
        if (window == nullptr)
            return;
        // An overlay holding the window goes with it; it would only close itself later.
        if (auto* screen = dynamic_cast<Screen*> (window->getParentComponent());
            screen != nullptr && screen->getContent() == window)
            delete screen;
        else
            delete window;
    }
}

juce::Array<juce::Component*> SettingsWindow::getPoppedOutComponents()
{
    juce::Array<juce::Component*> result;
    for (auto& entry : poppedOut())
        if (auto* c = entry.getComponent())
            result.add (c);
    return result;
}

void SettingsWindow::setTitle (const juce::String& newTitle)
{
    if (title == newTitle)
        return;
    title = newTitle;
    repaint();
}

void SettingsWindow::closeSoon()
{
    if (closing)
        return;
    closing = true;
    juce::Component::SafePointer<SettingsWindow> self (this);
    juce::MessageManager::callAsync (
        [self]
        {
            if (auto* window = self.getComponent())
                delete window;
        });
}

void SettingsWindow::resized()
{
    if (content == nullptr)
        return;

    content->setTransform (juce::AffineTransform::scale (scale));
    content->setTopLeftPosition ((int) (4.0f / scale), (int) (28.0f / scale));

    const int width = (int) ((float) content->getWidth() * scale + 8.0f);
    const int height = (int) ((float) content->getHeight() * scale + (float) titleBarHeight + 8.0f);
    if (getWidth() != width || getHeight() != height)
        setSize (width, height);

    closeButton.setBounds (getWidth() - 22, 2, 20, 20);
    desktopButton.setBounds (closeButton.getX() - 22, 2, 20, 20);
    desktopButton.setVisible (!isOnDesktop());
}

void SettingsWindow::childBoundsChanged (juce::Component* child)
{
    if (child == content.get())
        resized();
}

void SettingsWindow::componentVisibilityChanged (juce::Component& c)
{
    // Panels close their window by hiding themselves.
    if (&c == content.get() && !c.isVisible())
        closeSoon();
}

void SettingsWindow::timerCallback()
{
    if (isOnDesktop())
        return;
    if (!applicationIsActive()())
    {
        stopTimer();
        popOutToDesktop (this);
        resized();
    }
}

void SettingsWindow::mouseDown (const juce::MouseEvent& e)
{
    if (e.originalComponent != this || e.getPosition().y >= 30)
        return;
    popOutToDesktop (this);
    resized();
    dragger.startDraggingComponent (this, e);
}

void SettingsWindow::mouseDrag (const juce::MouseEvent& e)
{
    if (isOnDesktop())
        dragger.dragComponent (this, e, nullptr);
}

void SettingsWindow::paint (juce::Graphics& g)
{
    // Embedded, the window takes its colours from the screen under it; on the desktop it has no
    // parent and keeps the ones it had.
    shiftColours();
    drawPanelBackground (g, getLocalBounds().toFloat(), findColour (StyleSheet::panelColourId));

    const auto fill = findColour (StyleSheet::fillColourId);
    g.setGradientFill (juce::ColourGradient (fill.withAlpha (0.6f), 0.0f, 0.0f, fill.withAlpha (0.33f), 0.0f,
                                             (float) titleBarHeight, false));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) getWidth(), (float) titleBarHeight, 4.0f);

    g.setColour (findColour (StyleSheet::foregroundColourId));
    g.setFont (juce::Font (15.0f));
    g.drawText (title, 0, 0, getWidth(), titleBarHeight, juce::Justification::centred, true);

    g.setColour (fill);
    g.drawRect (getLocalBounds(), 1);
}
