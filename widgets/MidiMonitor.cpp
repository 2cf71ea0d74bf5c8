/*
 * Polls the shared MIDI history on a timer, keeps the last list it saw in shown, and draws from
 * that copy. Painting and clicks both read shown and not the shared data, so a click picks the
 * message the view last took over, even if more have arrived since. The clicked message is copied
 * into selected, which paint compares with each row through isSameControl.
 */
#include "widgets/MidiMonitor.h"

#include "context/MySharedData.h"
#include "widgets/StyleSheet.h"

namespace
{
// Compares the raw bytes only, so two messages that differ just in their timestamps count as
// equal.
bool sameMessages (const juce::Array<juce::MidiMessage>& a, const juce::Array<juce::MidiMessage>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].getRawDataSize() != b[i].getRawDataSize() ||
            std::memcmp (a[i].getRawData(), b[i].getRawData(), (size_t) a[i].getRawDataSize()) != 0)
            return false;
    return true;
}
} // namespace

MidiMonitor::MidiMonitor()
    : shared (MySharedData::getInstance())
{
    // Filled before the timer starts, so the first tick has a list to compare with.
    shown = getMessagesNewestFirst();
    startTimer (100);
}

MidiMonitor::~MidiMonitor()
{
    stopTimer();
}

juce::Array<juce::MidiMessage> MidiMonitor::getMessagesNewestFirst() const
{
    auto recent = shared->getReceivedMidi();
    std::reverse (recent.begin(), recent.end());
    return recent;
}

bool MidiMonitor::isSameControl (const juce::MidiMessage& a, const juce::MidiMessage& b)
{
    if (a.getChannel() != b.getChannel())
        return false;
    if (a.isController() && b.isController())
        return a.getControllerNumber() == b.getControllerNumber();
    // A note-on and a note-off of one note match, so selecting either highlights both.
    if (a.isNoteOnOrOff() && b.isNoteOnOrOff())
        return a.getNoteNumber() == b.getNoteNumber();
    return false;
}

void MidiMonitor::timerCallback()
{
    auto now = getMessagesNewestFirst();
    if (sameMessages (now, shown))
        return;
    shown = std::move (now);
    repaint();
}

void MidiMonitor::mouseDown (const juce::MouseEvent& e)
{
    if (shown.isEmpty())
        return;
    // Integer division gives the row: y = 45 falls in row 2, the third newest message.
    const int row = e.getPosition().y / rowHeight;
    if (juce::isPositiveAndBelow (row, shown.size()))
    {
        selected = shown.getReference (row);
        hasSelection = true;
        repaint();
    }
}

void MidiMonitor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::insetColourId));
    const auto foreground = findColour (StyleSheet::foregroundColourId);

    if (shown.isEmpty())
    {
        g.setColour (foreground.withAlpha (0.5f));
        g.setFont (juce::Font (12.0f, juce::Font::italic));
        g.drawFittedText (emptyText, getLocalBounds(), juce::Justification::centred, 1);
    }
    else if (getHeight() < 26)
    {
        // Too low for rows: only the newest message, at index 0, is drawn.
        g.setColour (foreground);
        g.drawFittedText (shown.getReference (0).getDescription(), getLocalBounds(), juce::Justification::centred, 1);
    }
    else
    {
        g.setFont (juce::Font (13.0f));
        for (int r = 0; r < juce::jmin (numRows, shown.size()); ++r)
        {
            const auto& message = shown.getReference (r);
            g.setColour (hasSelection && isSameControl (message, selected) ? findColour (StyleSheet::accentColourId)
                                                                           : foreground);
            g.drawFittedText (message.getDescription(), 4, rowHeight * r, getWidth() - 8, rowHeight,
                              juce::Justification::centredLeft, 1);
        }
    }

    g.setColour (findColour (StyleSheet::fillColourId));
    g.drawRect (getLocalBounds(), 2);
}
