/*
 * Builds a sample player's turntable row and lays out its disc, knobs and toggles. The hidden
 * sliders and button are bound to the player's parameters once, in the constructor, while the
 * player itself is looked up again at each click. The row is the listener of both toggles, so a
 * click on either ends in the same change message.
 */
#include "editor/ttControlRowUI.h"

#include "context/MySharedData.h"
#include "engine/SamplePlayer.h"
#include "widgets/StyleSheet.h"

namespace
{
MidiParam* playerParam (SamplePlayer* player, int index)
{
    // A missing player or an index past the end of its list yields null, so the row can be built
    // for a player with fewer parameters.
    return player != nullptr && index < player->getNumParams() ? player->ObjectWithParamArray::getParam (index)
                                                               : nullptr;
}
} // namespace

ttControlRowUI::ttControlRowUI (SamplePlayer* p)
    : freqSlider (playerParam (p, SamplePlayer::freqIndex))
    , tempoSlider (playerParam (p, SamplePlayer::tempoIndex))
    , resyncButton (playerParam (p, SamplePlayer::resyncIndex))
    , player (p)
    , shared (MySharedData::getInstance())
{
    toggleOne.setButtonText ("I ");
    toggleTwo.setButtonText ("II");
    for (auto* b : { &toggleOne, &toggleTwo })
    {
        b->addListener (this);
        b->setColour (juce::TextButton::buttonOnColourId, findColour (StyleSheet::fillColourId));
        b->setColour (juce::TextButton::textColourOffId, findColour (StyleSheet::foregroundColourId));
        b->setColour (juce::TextButton::textColourOnId, findColour (StyleSheet::panelColourId));
        b->setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        addAndMakeVisible (b);
    }
    addAndMakeVisible (freqKnob);
    addAndMakeVisible (scratchKnob);
    addAndMakeVisible (disc);
    addAndMakeVisible (freqSlider);
    addAndMakeVisible (tempoSlider);
    freqKnob.setEnabled (false);
    scratchKnob.setEnabled (false);
    freqKnob.setDefaultValue (0.0);

    setName ("Turntable Link");
    // The flag asks for the mouse events of all nested children as well as the row's own.
    addMouseListener (this, true);
    setRepaintsOnMouseActivity (true);
    setSize (130, 100);
}

ttControlRowUI::~ttControlRowUI()
{
    removeMouseListener (this);
    toggleOne.removeListener (this);
    toggleTwo.removeListener (this);
}

void ttControlRowUI::buttonClicked (juce::Button*)
{
    // The player may be gone by the time of a click; the row then just repaints.
    if (auto* p = player.get())
        p->sendChangeMessage();
    repaint();
}

void ttControlRowUI::resized()
{
    const int w = getWidth(), h = getHeight();
    disc.setBounds (0, 0, w / 2, h);
    // At the initial width of 130 the disc takes 65, x0 is 69, x1 is 97 and cw is 28, so the two
    // columns meet at 97 and end at 125.
    const int x0 = w / 2 + 4, x1 = w / 2 + w / 4, cw = w / 4 - 4;
    freqKnob.setBounds (x0, 0, cw, h / 2);
    scratchKnob.setBounds (x1, 0, cw, h / 2);
    toggleOne.setBounds (x0, h - 24, cw, 22);
    toggleTwo.setBounds (x1, h - 24, cw, 22);
}
