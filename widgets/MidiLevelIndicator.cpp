/*
 * Draws a processor's activity level as a column of round lamps. paint() stores the rounded
 * brightnesses it draws, and hasFrameChanged() compares them with those of the present level, so
 * level changes too small to alter a lamp cause no repaint.
 */
#include "widgets/MidiLevelIndicator.h"

#include "frame/InternalPlugin.h"
#include "widgets/ShownInWindow.h"

MidiLevelIndicator::MidiLevelIndicator (InternalPlugin* p)
    : processor (p)
{
}

MidiLevelIndicator::~MidiLevelIndicator() = default;

int MidiLevelIndicator::lampCountFor (int w, int h)
{
    // A 20 x 130 indicator gets 6 lamps; a width of 0 gives 12 without dividing.
    return juce::jlimit (4, 12, w > 0 ? h / w : 12);
}

float MidiLevelIndicator::lampBrightness (float level, int i, int n)
{
    // With level 0.6 and 4 lamps, lamps 0 and 1 are full, lamp 2 gets (0.6 - 0.5) * 4 = 0.4 and
    // lamp 3 is dark.
    return juce::jlimit (0.0f, 1.0f, (level - (float) i / (float) n) * (float) n);
}

float MidiLevelIndicator::currentLevel() const
{
    auto* p = processor.get();
    return p == nullptr ? 0.0f : (useSecondLevel ? p->midiOutLevel : p->midiInLevel).load();
}

std::array<int, 12> MidiLevelIndicator::lampLook (float level) const
{
    const int n = lampCountFor (getWidth(), getHeight());
    std::array<int, 12> look{};
    for (int i = 0; i < (int) look.size(); ++i)
        look[(size_t) i] = i < n ? juce::roundToInt (lampBrightness (level, i, n) * 255.0f) : -1;
    return look;
}

bool MidiLevelIndicator::hasFrameChanged()
{
    // paintedOnce is needed because lastPainted starts as zeros, which equals the look of twelve
    // dark lamps.
    return isShownInWindow (*this) && (!paintedOnce || lampLook (currentLevel()) != lastPainted);
}

void MidiLevelIndicator::paint (juce::Graphics& g)
{
    shiftColours();
    const float level = currentLevel();
    // Taken from the same reading that is drawn below, so a later change of the level still shows
    // up as a difference.
    lastPainted = lampLook (level);
    paintedOnce = true;

    const int n = lampCountFor (getWidth(), getHeight());
    const float segment = (float) getHeight() / (float) n;
    const float x = (float) (getWidth() / 2) - segment * 0.5f + 0.5f;
    const float diameter = segment - 1.0f;
    if (diameter <= 0.0f)
        return;

    for (int i = 0; i < n; ++i)
    {
        g.setColour (juce::Colours::yellow.withMultipliedBrightness (lampBrightness (level, i, n)));
        g.fillEllipse (x, (float) getHeight() - (float) (i + 1) * segment + 0.5f, diameter, diameter);
    }
}
