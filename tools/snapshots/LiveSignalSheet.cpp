/*
 * Generates a sheet's signal sample by sample and runs it through the sheet's processors before
 * the picture is taken. playSignalOnce drives the work: signalAt fills a stereo block, feedBlock
 * hands it to each processor, and paintFrame draws the sheet between blocks. position counts
 * samples across blocks, so time runs on without a jump at block edges.
 */
#include "LiveSignalSheet.h"

#include "frame/InternalPlugin.h"
#include "widgets/StyleSheet.h"
#include "widgets/SyncRepaintComponent.h"

#include <cmath>

void LiveSignalSheet::useSheetRate()
{
    shared->installStyleSheet();
    shared->setSampleRateAndBlockSize (sampleRate, blockSize);
}

void LiveSignalSheet::showOnDesktop()
{
    setOpaque (true);
    addToDesktop (0);
    setVisible (true);
}

void LiveSignalSheet::paint (juce::Graphics& g)
{
    shiftColours();
    g.fillAll (findColour (StyleSheet::panelColourId));
}

void LiveSignalSheet::place (juce::Label& caption, juce::Component& panel, int x, int y)
{
    caption.setBounds (x, y, 440, 22);
    panel.setTopLeftPosition (x, y + 24);
}

void LiveSignalSheet::markFramesDue (juce::Component& c)
{
    if (auto* sync = dynamic_cast<SyncRepaintComponent*> (&c))
        sync->frameDue = true;
    for (auto* child : c.getChildren())
        markFramesDue (*child);
}

// beat is the fraction of the current half second: t = 0.75 gives fmod (1.5, 1) = 0.5, where the
// level has fallen to exp (-4.5), about 0.011 of its start.
double LiveSignalSheet::kickAt (double t, double level, double baseHz, double sweepHz)
{
    const double tau = juce::MathConstants<double>::twoPi;
    const double beat = std::fmod (t * 2.0, 1.0);
    return level * std::exp (-9.0 * beat) * std::sin (tau * (baseHz + sweepHz * std::exp (-30.0 * beat)) * t);
}

bool LiveSignalSheet::playSignalOnce (double seconds, int seed)
{
    if (played)
        return false;
    // Set before the loop, so a call made while the signal is still playing also returns false.
    played = true;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (seed);
    juce::Image frame (juce::Image::ARGB, getWidth(), getHeight(), true);
    // Rounded down to whole blocks: 2 seconds give 88200 / 256 = 344 blocks, 86 of them painted.
    const int totalBlocks = (int) (seconds * sampleRate / blockSize);
    for (int block = 0; block < totalBlocks; ++block)
    {
        for (int i = 0; i < blockSize; ++i, ++position)
        {
            const auto [left, right] = signalAt ((double) position / sampleRate, random);
            buffer.setSample (0, i, (float) left);
            buffer.setSample (1, i, (float) right);
        }
        feedBlock (buffer);
        if (block % 4 == 0)
            paintFrame (frame);
    }
    return true;
}

void LiveSignalSheet::feedBlock (const juce::AudioBuffer<float>& block)
{
    for (auto* p : processors())
    {
        juce::AudioBuffer<float> copy (block);
        p->processBlock (copy, midi);
    }
}

void LiveSignalSheet::paintFrame (juce::Image& frame)
{
    juce::Graphics g (frame);
    paintEntireComponent (g, false);
}
