#include "editor/SyncControl.h"

#include "engine/SamplePlayer.h"
#include "widgets/StyleSheet.h"

#include <cmath>

namespace
{
MidiParam* playerParam (SamplePlayer* player, int index)
{
    return player != nullptr && index < player->getNumParams() ? player->ObjectWithParamArray::getParam (index)
                                                               : nullptr;
}

juce::String currentText (MidiParam* p)
{
    return p != nullptr ? p->getCurrentValueAsText() : juce::String();
}

// The chooser shows the parameter: its chosen item while the parameter holds that item's value, else
// nothing chosen and the value as text. appliedId is the choice the row has acted on: a choice the
// box has not yet told the row of (it tells asynchronously) is left alone, or it would be lost.
void follow (juce::ComboBox& box, int& appliedId, MidiParam* p, float chosenValue)
{
    if (p == nullptr)
        return;
    // The value went through the parameter's normalised form: a hair off is still the choice.
    const int id = box.getSelectedId();
    if (id != 0 && id == appliedId && std::abs (p->getCurrentValue() - chosenValue) > 1.0e-3f)
    {
        box.setSelectedId (0, juce::dontSendNotification);
        appliedId = 0;
    }
    box.setTextWhenNothingSelected (p->getCurrentValueAsText());
}
} // namespace

SyncControl::SyncControl (SamplePlayer* p)
    : freqSlider (playerParam (p, SamplePlayer::speedIndex))
    , pitchSlider (playerParam (p, SamplePlayer::pitchSemisIndex))
    , tempoSlider (playerParam (p, SamplePlayer::tempoIndex))
    , resyncButton (playerParam (p, SamplePlayer::resyncIndex))
    , syncLockButton (playerParam (p, SamplePlayer::syncLockIndex))
    , syncPositionButton (playerParam (p, SamplePlayer::syncPositionIndex))
    , player (p)
{
    for (auto* s : { &freqSlider, &pitchSlider, &tempoSlider })
        addAndMakeVisible (s);
    freqSlider.setNameAndRelabel ("Freq");
    pitchSlider.setNameAndRelabel ("Pitch");
    pitchSlider.setDefaultValue (0.0);
    tempoSlider.setDefaultValue (1.0);
    auto* syncLock = playerParam (p, SamplePlayer::syncLockIndex);
    tempoSlider.setEnabled (syncLock == nullptr || syncLock->getCurrentValue() == 0.0f);

    for (const int bars : { 1, 2, 3, 4, 6, 8, 12, 16 })
        lengthBox.addItem (juce::String (bars), bars);
    lengthBox.setTextWhenNothingSelected (currentText (playerParam (p, SamplePlayer::measureLengthIndex)));
    for (int id = 25; id >= 1; --id)
    {
        const int semitones = id - 13;
        keyBox.addItem ((id >= 14 ? " +" : " ") + juce::String (semitones), id);
    }
    keyBox.setTextWhenNothingSelected (currentText (playerParam (p, SamplePlayer::pitchSemisIndex)));
    for (auto* box : { &lengthBox, &keyBox })
    {
        box->addListener (this);
        addAndMakeVisible (box);
    }

    resyncButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    resyncButton.setTooltip ("Resync to master");
    syncLockButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    syncLockButton.setTooltip ("Always sync to master");
    addAndMakeVisible (resyncButton);
    addAndMakeVisible (syncLockButton);

    applyButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    syncPositionButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    addAndMakeVisible (applyButton);
    addAndMakeVisible (syncPositionButton);
    addAndMakeVisible (tempoLabel);
    addAndMakeVisible (keyLabel);

    setName ("Tempo & Key");
    setSize (180, 150);
    startTimer (timerIntervalMs);
}

SyncControl::~SyncControl()
{
    stopTimer();
    lengthBox.removeListener (this);
    keyBox.removeListener (this);
}

void SyncControl::comboBoxChanged (juce::ComboBox* box)
{
    const int id = box->getSelectedId();
    auto* p = player.get();
    if (id == 0 || p == nullptr)
        return;
    if (box == &lengthBox)
    {
        appliedLengthId = id;
        p->setMeasureLength ((float) id);
        return;
    }
    appliedKeyId = id;
    // A key is the player's pitch: item n stands for n - 13 semitones, as the pitch slider shows it.
    if (auto* pitch = playerParam (p, SamplePlayer::pitchSemisIndex))
    {
        pitch->beginGesture();
        pitch->setPlainValue ((float) (id - 13));
        pitch->endGesture();
    }
}

void SyncControl::timerCallback()
{
    followParameters();
}

void SyncControl::followParameters()
{
    auto* p = player.get();
    // Item n of the length box is n bars; item n of the key box is n - 13 semitones.
    follow (lengthBox, appliedLengthId, playerParam (p, SamplePlayer::measureLengthIndex),
            (float) lengthBox.getSelectedId());
    follow (keyBox, appliedKeyId, playerParam (p, SamplePlayer::pitchSemisIndex),
            (float) (keyBox.getSelectedId() - 13));
}

void SyncControl::resized()
{
    const int w = getWidth(), h = getHeight();
    const auto a = (float) (w / 2), e = (float) (w / 3), d = (float) (h - 62);
    resyncButton.setBounds (0, 0, (int) (0.7f * a), 20);
    syncLockButton.setBounds (resyncButton.getRight(), 0, (int) (0.3f * a), 20);
    tempoSlider.setBounds (0, 22, (int) e, (int) d);
    lengthBox.setBounds (0, tempoSlider.getBottom() + 20, (int) e, 20);
    pitchSlider.setBounds ((int) e, 22, (int) e, (int) d);
    keyBox.setBounds ((int) e, pitchSlider.getBottom() + 20, (int) e, 20);
    freqSlider.setBounds ((int) (2.0f * e), 22, (int) e, (int) d);
    applyButton.setVisible (false);
    syncPositionButton.setVisible (false);
    repaint();
}

void SyncControl::paint (juce::Graphics& g)
{
    shiftColours();
    g.setFont (juce::Font (13.0f, juce::Font::italic));
    g.setColour (findColour (StyleSheet::fillColourId));
    g.drawText ("measures", lengthBox.getX(), lengthBox.getY() - 15, lengthBox.getWidth(), 15,
                juce::Justification::centred, true);
    g.drawText ("key", keyBox.getX(), keyBox.getY() - 15, keyBox.getWidth(), 15, juce::Justification::centred, true);
}
