/*
 * Covers its parent with a dimmed sheet and a text box while the processor saves. The timer polls
 * getStatusText, and whether that text is empty decides the visibility, so nobody has to announce
 * the start or end of a save. Painting asks for the text again, as the state may have changed
 * since the tick.
 */
#include "editor/NotificationScreen.h"

#include "frame/InternalPlugin.h"
#include "widgets/PanelBackground.h"
#include "widgets/StyleSheet.h"

NotificationScreen::NotificationScreen (InternalPlugin* p)
    : processor (p)
{
    toFront (false);
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, false);
    setSize (10, 10);
    // Runs while the overlay is hidden too, since the timer is what brings it up.
    startTimer (100);
}

NotificationScreen::~NotificationScreen() = default;

juce::String NotificationScreen::getStatusText() const
{
    if (processor == nullptr)
        return {};
    // A download has its own progress display (the pads and the browser).
    if (processor->apiAdaptor != nullptr && processor->apiAdaptor->isDownloading ({}))
        return {};
    // Only a save covers the editor: background requests (searches, session reports) and loads run
    // all the time and must not dim the window.
    if (processor->isLoading() || !processor->isSaving())
        return {};
    if (processor->apiAdaptor != nullptr && processor->apiAdaptor->isBusy())
        return " Uploading ";
    return " Saving ";
}

void NotificationScreen::resized()
{
    // setBounds leads back into resized; the second pass finds the bounds equal and stops.
    if (auto* parent = getParentComponent(); parent != nullptr && getBounds() != parent->getLocalBounds())
        setBounds (parent->getLocalBounds());
}

void NotificationScreen::timerCallback()
{
    if (processor == nullptr)
    {
        setVisible (false);
        return;
    }
    const bool busy = getStatusText().isNotEmpty();
    if (busy != isVisible())
    {
        // Fits the overlay to the parent before it appears, as the parent may have changed size
        // while it was hidden.
        if (busy)
            resized();
        setVisible (busy);
    }
    if (isVisible())
    {
        // Cycles through 0 to 3, drawn as one to four dots on both sides of the text.
        dots = (dots + 1) % 4;
        repaint();
    }
}

void NotificationScreen::paint (juce::Graphics& g)
{
    const auto text = getStatusText();
    if (text.isEmpty())
        return;
    shiftColours();
    const int w = getWidth(), h = getHeight();
    // The box is at most 210 x 90 and shrinks to half the window: 150 x 50 in a window of 300 x
    // 100.
    const int c = juce::jmin (210, w / 2), m = juce::jmin (90, h / 2);
    const auto marks = juce::String::repeatedString (".", dots + 1);
    g.fillAll (findColour (StyleSheet::panelColourId).withAlpha (0.5f));
    drawPanelBackground (g, juce::Rectangle<int> (w / 2 - c / 2, h / 2 - m / 2, c, m).toFloat(),
                         findColour (StyleSheet::raisedColourId));
    g.setColour (findColour (StyleSheet::foregroundColourId));
    g.drawText (marks + text + marks, w / 2 - c / 2, h / 2 - 10, c, 20, juce::Justification::centred, true);
}
