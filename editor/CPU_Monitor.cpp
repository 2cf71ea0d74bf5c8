/*
 * Shows the processor's load as a bar and a percentage. The timer only asks for repaints; paint()
 * reads the load and advances the smoothing through update(), so the decay follows the number of
 * paints, not a clock.
 */
#include "editor/CPU_Monitor.h"

#include "frame/InternalPlugin.h"
#include "widgets/ShownInWindow.h"
#include "widgets/StyleSheet.h"

#include <cmath>

CPU_Monitor::CPU_Monitor (InternalPlugin* p)
    : processor (p)
{
    startTimer (100);
}

CPU_Monitor::~CPU_Monitor() = default;

float CPU_Monitor::update (float load)
{
    if (std::isnan (load))
        return smoothed;
    // Falling from 0.8 towards a load of 0.4, one step gives 0.76 + 0.02 = 0.78.
    const float next = load > smoothed ? load : smoothed * 0.95f + load * 0.05f;
    smoothed = juce::jlimit (0.0f, 1.0f, next);
    return smoothed;
}

void CPU_Monitor::timerCallback()
{
    if (!getLocalBounds().isEmpty() && isShownInWindow (*this))
        repaint();
}

void CPU_Monitor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::insetColourId));
    if (processor == nullptr)
        return;
    const float load = processor->cpuLoad.load (std::memory_order_relaxed);
    if (std::isnan (load))
        return;
    const float shown = update (load);

    auto colour = juce::Colour (0xff008000);
    // The blend takes the raw load: 0.75 gives 0.5, half way to red. While the bar decays the load
    // may already be below 0.5, and the clamp then keeps green.
    if (shown > 0.5f)
        colour = colour.interpolatedWith (juce::Colour (0xffff0000), juce::jlimit (0.0f, 1.0f, (load - 0.5f) * 2.0f));
    g.setColour (colour.withAlpha (shown));
    g.fillRect (0.0f, 0.0f, (float) getWidth() * shown, (float) getHeight());
    g.setColour (colour.withBrightness (1.0f - shown).withBrightness (0.95f));
    g.drawText (juce::String ((int) (shown * 100.0f)) + "%", getLocalBounds(), juce::Justification::centred);
}
