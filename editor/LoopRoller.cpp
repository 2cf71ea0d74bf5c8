/*
 * Builds the loop-roll row for one sample player by binding controls to the player's parameters,
 * looked up by index. Several parameters drive more than one control: the strip shares slice
 * length with the length slider and slice trigger with the trigger button, and the fader shares
 * speed with the small slider. The constructor does all the binding, and resized only places or
 * hides what it made.
 */
#include "editor/LoopRoller.h"

#include "engine/SamplePlayer.h"

namespace
{
// Yields null without a player or for an index past its list, which lets the row be built with
// unbound controls. Just the upper end is checked, so the index must not be negative.
MidiParam* playerParam (SamplePlayer* player, int index)
{
    return player != nullptr && index < player->getNumParams() ? player->ObjectWithParamArray::getParam (index)
                                                               : nullptr;
}
} // namespace

LoopRoller::LoopRoller (SamplePlayer* player)
    : loopControl (std::make_unique<TrackLoopControl> (playerParam (player, SamplePlayer::sliceLengthIndex),
                                                       playerParam (player, SamplePlayer::sliceTriggerIndex)))
    , speedFader (std::make_unique<QM_Slider> (playerParam (player, SamplePlayer::speedIndex)))
    , speedSlider (playerParam (player, SamplePlayer::speedIndex))
    , lengthSlider (playerParam (player, SamplePlayer::sliceLengthIndex))
    , triggerButton (playerParam (player, SamplePlayer::sliceTriggerIndex))
    , cueButton (playerParam (player, SamplePlayer::firstCueIndex))
    , syncButton (playerParam (player, SamplePlayer::resyncIndex))
    , syncLockButton (playerParam (player, SamplePlayer::syncLockIndex))
{
    speedFader->style = 1;
    speedFader->setNameAndRelabel ("Speed");
    lengthSlider.setNameAndRelabel ("length");

    setName ("Loop Roll");
    setComponentID ("LoopRoll" + juce::String (player != nullptr ? player->getIndex() : 0));
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    setFocusContainerType (FocusContainerType::none);
    setWantsKeyboardFocus (false);
    setInterceptsMouseClicks (false, true);
    addAndMakeVisible (*speedFader);
    addAndMakeVisible (speedSlider);
    addAndMakeVisible (*loopControl);
    addAndMakeVisible (lengthSlider);
    addAndMakeVisible (triggerButton);

    // The cue's button is meant as a toggle, but the mode belongs to the parameter: switching it
    // here would turn the deck's first cue into a toggle everywhere. The unplaced button keeps the
    // cue's own (momentary) mode.
    syncButton.setLabelText ("sync");
    syncButton.setTooltip ("Sync\nResync this turntables pitch, tempo and position");
    syncButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    syncButton.setColour (juce::TextButton::textColourOnId, juce::Colours::goldenrod);
    syncLockButton.setTooltip ("Slip Mode\nAutomatically resync this turntable whenever not scratching or looping");
    syncLockButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    addAndMakeVisible (cueButton);
    addAndMakeVisible (syncButton);
    addAndMakeVisible (syncLockButton);
    setSize (350, 200);
}

LoopRoller::~LoopRoller() = default;

void LoopRoller::resized()
{
    const int w = getWidth(), h = getHeight();
    // Leaves 45 px at the right for the 40 px fader and a gap, and 45 px below for the small
    // controls. At 350 x 200 the strip is 305 x 155, and the speed slider spans x 245 to 305.
    loopControl->setBounds (0, 0, w - 45, h - 45);
    lengthSlider.setBounds (0, h - 27, w / 4, 25);
    triggerButton.setBounds (lengthSlider.getRight() + 2, h - 27, 25, 25);
    speedFader->setBounds (w - 40, 0, 40, h);
    speedFader->updateNameLabel();
    speedSlider.setBounds (speedFader->getX() - 65, h - 25, 60, 20);
    speedSlider.updateNameLabel();
    // Raises the slider above its siblings without taking the keyboard focus.
    speedSlider.toFront (false);
    // The constructor adds both buttons as visible; its closing setSize runs this layout, so they
    // are hidden from the start.
    syncButton.setVisible (false);
    syncLockButton.setVisible (false);
}
