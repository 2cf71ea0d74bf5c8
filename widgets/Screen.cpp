#include "widgets/Screen.h"

Screen::Screen (juce::Component* newContent)
    : content (newContent)
{
    setName ("Screen");

    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        content->addComponentListener (this);
        if (content->getWidth() == 0)
            content->setSize (defaultPanelWidth, defaultPanelHeight);
    }

    setOpaque (false);
    setInterceptsMouseClicks (true, true);

    juce::Rectangle<int> area (0, 0, 800, 600);
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        area = display->userArea;
    setBounds (area);

    // Before the window exists: on some systems a window takes its stacking from its creation
    // flags, and the overlay must stay above the always-on-top plug-in windows it is opened from.
    setAlwaysOnTop (true);
    if (usesDesktopWindow)
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
    setVisible (true);
    toFront (false);

    if (content != nullptr)
    {
        content->setAlwaysOnTop (true);
        centreContent();
        content->toFront (true);
    }
    repaint();
}

Screen::~Screen()
{
    if (content != nullptr)
    {
        content->removeComponentListener (this);
        // Deleted here while this is still a whole component, so childrenChanged sees nothing left.
        auto panel = std::move (content);
        panel.reset();
    }
}

void Screen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.7f));
}

void Screen::centreContent()
{
    if (content != nullptr)
        content->setCentrePosition (getLocalBounds().getCentre());
}

void Screen::resized()
{
    centreContent();
    repaint();
}

void Screen::mouseDown (const juce::MouseEvent& e)
{
    // Clicks inside the panel reach the panel; only the darkened area lands here.
    if (e.eventComponent == this)
        closeSoon();
}

void Screen::childrenChanged()
{
    if (content != nullptr && content->getParentComponent() != this)
    {
        releaseContent();
        closeSoon();
    }
}

void Screen::componentParentHierarchyChanged (juce::Component& c)
{
    if (&c == content.get() && c.getParentComponent() != this)
    {
        releaseContent();
        closeSoon();
    }
}

void Screen::componentVisibilityChanged (juce::Component& c)
{
    if (&c == content.get() && !c.isVisible())
        closeSoon();
}

void Screen::componentBeingDeleted (juce::Component& c)
{
    if (&c == content.get())
    {
        releaseContent();
        closeSoon();
    }
}

void Screen::releaseContent()
{
    if (content != nullptr)
    {
        content->removeComponentListener (this);
        content.release();
    }
}

void Screen::closeSoon()
{
    if (closing)
        return;
    closing = true;
    setVisible (false);
    juce::Component::SafePointer<Screen> self (this);
    juce::MessageManager::callAsync (
        [self]
        {
            if (auto* screen = self.getComponent())
                delete screen;
        });
}
