/*
 * Builds the mixing row of one strip and fades its foreground colour after it opens. The
 * constructor reads the strip's parameters, adds the controls and starts the timer; its closing
 * setSize() runs resized(), which places the meter, mute and pan. Each tick moves the colour on
 * and repaints, until the timer stops itself.
 */
#include "editor/AudioNodeUI.h"

#include "frame/AudioNode.h"
#include "widgets/StyleSheet.h"

namespace
{
MidiParam* paramOf (AudioNode* node, std::unique_ptr<MidiParam> AudioNode::*member)
{
    // A null node gives a null parameter, so the controls can be built without a strip. The node
    // keeps ownership.
    return node != nullptr ? (node->*member).get() : nullptr;
}
} // namespace

AudioNodeUI::AudioNodeUI (AudioNode* node, const juce::String& name)
    : meter (std::make_unique<AudioLevelIndicator> (node, juce::String()))
    , pan (paramOf (node, &AudioNode::pan))
    , mute (paramOf (node, &AudioNode::mute))
    , solo (paramOf (node, &AudioNode::solo))
{
    setName (name);
    addAndMakeVisible (*meter);
    meter->setWantsKeyboardFocus (false);
    meter->setName ({});
    if (auto* fader = meter->getGainSlider())
        fader->getNameLabel().setName ({});

    addAndMakeVisible (pan);
    pan.setBounds (35, 90, 20, 20);
    pan.setDefaultValue (0.0);

    mute.setConnectedEdges (0);
    mute.setWantsKeyboardFocus (false);
    addAndMakeVisible (mute);
    addChildComponent (solo);
    solo.setVisible (node != nullptr && node->soloable);

    startTimer (timerIntervalMs);
    setSize (rowWidth, 100);
}

AudioNodeUI::~AudioNodeUI()
{
    stopTimer();
}

void AudioNodeUI::paint (juce::Graphics& g)
{
    const int w = getWidth();
    g.setColour (findColour (StyleSheet::highlightColourId));
    g.fillRoundedRectangle (10.0f, 0.0f, (float) (w - 20), 15.0f, 4.0f);
    g.setColour (findColour (StyleSheet::paleAccentColourId));
    g.setFont (juce::Font (10.0f, juce::Font::italic));
    g.drawText (getName().toUpperCase(), 20, 0, juce::jmax (w - 40, 0), 15, juce::Justification::centred, true);
}

void AudioNodeUI::resized()
{
    const int h = getHeight();
    if (getWidth() != rowWidth)
    {
        // The new size lays the row out again, at its own width.
        setSize (rowWidth, h);
        return;
    }
    const int w = rowWidth;
    meter->setBounds (5, 20, (int) (0.4 * w), (int) (h - 24));
    const double right = meter->getRight();
    // Width left beside the meter, less the margins. At height 100 the meter ends at 45, so d is
    // 51: mute lands at (59, 19), 25 wide, and pan at (47, 49), 51 wide, its lower edge on the
    // row's.
    const double d = rowWidth - right - 4.0;
    mute.setBounds ((int) (right + 2.0 + d / 4.0), (int) (h - 1.5 * d - 4.0), (int) (d / 2.0), (int) (d / 2.0));
    pan.setBounds ((int) (right + 2.0), (int) (h - 1.5 * d - 4.0 + d / 2.0 + 4.0), (int) d, (int) d);
}

void AudioNodeUI::timerCallback()
{
    const auto target =
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::foregroundColourId).darker (0.4f);
    const auto before = findColour (StyleSheet::foregroundColourId);
    setColour (StyleSheet::foregroundColourId, before.interpolatedWith (target, 0.1f));
    // Tests the hue from before this step, so the tick that stops the timer still moves the colour
    // and repaints.
    if (std::abs (before.getHue() - target.getHue()) < 0.1f)
        stopTimer();
    repaint();
}
