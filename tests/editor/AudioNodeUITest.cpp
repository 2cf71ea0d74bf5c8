#include "editor/AudioNodeUI.h"

#include "DeckViewTestSupport.h"
#include "frame/AudioNode.h"

#include <gtest/gtest.h>

using namespace parvane::test;

namespace
{
class AudioNodeUITest : public testing::Test
{
protected:
    SamplePlayer& player() { return f.player (0); }

    // The output's peak per channel in one block after 350 ms, past the strip's 100 ms ramps.
    std::pair<float, float> channelPeaks()
    {
        for (int i = 0; i < 30; ++i)
            processBlock (*f.processor);
        juce::AudioBuffer<float> buffer (4, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        f.processor->processBlock (buffer, midi);
        return { buffer.getMagnitude (0, 0, 512), buffer.getMagnitude (1, 0, 512) };
    }

    DeckFixture f;
};
} // namespace

// 100 x 200: the meter down the left, mute over pan to its right; a wider row snaps back to 100.
TEST_F (AudioNodeUITest, TheRowIsLaidOutAtItsOwnWidth)
{
    AudioNodeUI row (&player().outNode, "deck one");
    for (const int width : { 100, 300, 60 })
    {
        row.setSize (width, 200);
        EXPECT_EQ (row.getWidth(), 100) << width;
        EXPECT_EQ (row.meter->getBounds(), juce::Rectangle<int> (5, 20, 40, 176)) << width;
        EXPECT_EQ (row.mute.getBounds(), juce::Rectangle<int> (59, 119, 25, 25)) << width;
        EXPECT_EQ (row.pan.getBounds(), juce::Rectangle<int> (47, 149, 51, 51)) << width;
    }
    EXPECT_EQ (row.pan.getParameter(), player().outNode.pan.get());
    EXPECT_EQ (row.mute.getParameter(), player().outNode.mute.get());
    EXPECT_EQ (row.solo.getParameter(), player().outNode.solo.get());
    ASSERT_NE (row.meter->getGainSlider(), nullptr);
    EXPECT_EQ (row.meter->getGainSlider()->getParameter(), player().outNode.volume.get());
}

// The pan knob turned fully right leaves the left channel silent, its double click centres it
// again, and the mute button silences the player; all heard in the top processor's output.
TEST_F (AudioNodeUITest, PanAndMuteAreHeard)
{
    f.startPlaying (0, 44100 * 4);
    AudioNodeUI row (&player().outNode, "deck one");
    row.setSize (100, 200);
    const auto [left, right] = channelPeaks();
    ASSERT_GT (left, 0.01f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (left / right), 0.0f, 0.1f);

    auto& pan = row.pan;
    pan.mouseDown (mouseOn (pan, 25.0f, 40.0f));
    pan.mouseDrag (mouseOn (pan, 25.0f, -2000.0f, juce::ModifierKeys::leftButtonModifier, { 25.0f, 40.0f }));
    pan.mouseUp (mouseOn (pan, 25.0f, -2000.0f, juce::ModifierKeys::leftButtonModifier, { 25.0f, 40.0f }));
    EXPECT_FLOAT_EQ (player().outNode.pan->getNormalisedValue(), 1.0f);
    const auto [panLeft, panRight] = channelPeaks();
    EXPECT_LT (juce::Decibels::gainToDecibels (panLeft / panRight), -60.0f);

    pan.mouseDoubleClick (mouseOn (pan, 25.0f, 25.0f));
    EXPECT_NEAR (player().outNode.pan->getNormalisedValue(), 0.5f, 1.0e-6f);

    row.mute.mouseDown (mouseOn (row.mute, 5.0f, 5.0f));
    row.mute.mouseUp (mouseOn (row.mute, 5.0f, 5.0f));
    EXPECT_EQ (player().outNode.mute->getCurrentValue(), 1.0f);
    const auto [mutedLeft, mutedRight] = channelPeaks();
    EXPECT_LT (juce::jmax (mutedLeft, mutedRight), 1.0e-6f);
}
