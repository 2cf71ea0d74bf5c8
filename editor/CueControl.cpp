/*
 * Edits a sample player's cue points on a waveform and lays out the row of cue buttons beneath it.
 * A press on the waveform leaves either a picked cue or a marked x, and the two small buttons act
 * on that state, while the cue points themselves stay in the player. The row polls on a timer and
 * may move to another player, and setPlayer then switches the listener, the waveform and the
 * buttons together.
 */
#include "editor/CueControl.h"

#include "editor/WaveNavigator.h"
#include "engine/SamplePlayer.h"

#include <cmath>

namespace
{
constexpr int panelColourId = 10000;
constexpr int foregroundColourId = 10006;
constexpr int accentColourId = 10020;
constexpr int backgroundColourId = 10034;
} // namespace

// ---- CueWaveform -------------------------------------------------------------------------------

CueWaveform::CueWaveform (SamplePlayer* p)
    : WaveformViewer (p)
{
    setName ("Cues");
    setWantsKeyboardFocus (true);
    for (auto* b : { &addButton, &removeButton })
    {
        b->setColour (juce::TextButton::buttonColourId, findColour (foregroundColourId));
        b->setColour (juce::TextButton::buttonOnColourId, findColour (foregroundColourId));
        // Added hidden; updateButtons shows them after the first press if the view is tall enough.
        addChildComponent (b);
    }
    addButton.onClick = [this] { addPendingCue(); };
    removeButton.onClick = [this] { removeSelectedCue(); };
}

CueWaveform::~CueWaveform() = default;

int CueWaveform::pickCue (const float* cues, int numCues, float x, float w, float visibleStart, float visibleLength)
{
    // Written as a negation so that a NaN length is refused along with zero and negative ones,
    // before it is used as a divisor.
    if (!(visibleLength > 0.0f))
        return -1;
    int picked = -1;
    // Negative proportions are unset cues. With w 400 and a view from 0.5 for 0.25, a cue at 0.6
    // lies at 400 * 0.1 / 0.25 = 160, so x from 151 to 169 picks it.
    for (int i = 0; i < numCues; ++i)
        if (cues[i] >= 0.0f && std::abs (x - w * (cues[i] - visibleStart) / visibleLength) < (float) pickPixels)
            picked = i;
    return picked;
}

float CueWaveform::proportionAt (int x) const
{
    // At least 1, so a view without width doesn't divide by zero. At width 200, x 50 in a view
    // from 0.25 for 0.5 gives 50 / 200 * 0.5 + 0.25 = 0.375 of the clip.
    const float w = (float) juce::jmax (1, getWidth());
    return juce::jlimit (0.0f, 1.0f, (float) x / w * visibleLength + visibleStart);
}

int CueWaveform::cueNear (int x) const
{
    // Needs a player; both callers check for one first.
    float cues[SamplePlayer::numCues];
    for (int i = 0; i < SamplePlayer::numCues; ++i)
        cues[i] = player->getCuePoint (i);
    return pickCue (cues, SamplePlayer::numCues, (float) x, (float) getWidth(), visibleStart, visibleLength);
}

void CueWaveform::mouseMove (const juce::MouseEvent& e)
{
    if (player == nullptr || !hasLoadedClip())
        return;
    // The pointing hand: JUCE 7's X11 dragging hand is decoded from a GIF its decoder overreads.
    setMouseCursor (cueNear (e.x) != -1 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void CueWaveform::mouseDown (const juce::MouseEvent& e)
{
    if (player == nullptr || !hasLoadedClip())
        return;
    const int picked = cueNear (e.x);
    if (picked != -1)
    {
        // A press on a cue only picks it: the play position stays where it is.
        selectedCue = picked;
        // A pick drops the mark and a press elsewhere drops the pick, so after a press exactly one
        // of the two buttons is enabled.
        pendingAddX = -1;
    }
    else
    {
        pendingAddX = e.x;
        selectedCue = -1;
        player->setPlayPosition ((double) proportionAt (pendingAddX) * (double) getClipLength());
    }
    updateButtons();
    repaint();
}

void CueWaveform::updateButtons()
{
    const int w = getWidth();
    // Views of 30 pixels or less have no room for the 20-pixel buttons.
    const bool isShown = getHeight() > 30;
    addButton.setVisible (isShown);
    removeButton.setVisible (isShown);
    addButton.setBounds (w - 44, 4, 20, 20);
    removeButton.setBounds (w - 24, 4, 20, 20);
    addButton.setEnabled (pendingAddX != -1);
    removeButton.setEnabled (selectedCue != -1);
}

void CueWaveform::mouseDrag (const juce::MouseEvent& e)
{
    if (player == nullptr)
        return;
    if (selectedCue != -1)
    {
        // Inside the visible range: a drag beyond the view's edge stops at the edge.
        player->setCuePoint (selectedCue, proportionAt (juce::jlimit (0, getWidth(), e.x)));
    }
    else
    {
        // Stored as it comes, even outside the view: proportionAt limits it to the clip, and
        // addPendingCue ignores a negative x.
        pendingAddX = e.x;
    }
    repaint();
}

void CueWaveform::addPendingCue()
{
    if (player == nullptr || pendingAddX < 0)
        return;
    for (int i = 0; i < SamplePlayer::numCues; ++i)
    {
        // A slot is free when it reads exactly -1, the value removeSelectedCue writes. The lowest
        // free slot is taken; with none free, the mark stays and nothing changes.
        if (player->getCuePoint (i) == -1.0f)
        {
            player->setCuePoint (i, proportionAt (pendingAddX));
            pendingAddX = -1;
            // The new cue becomes the picked one, so the next press on "-" takes it away again.
            selectedCue = i;
            updateButtons();
            repaint();
            return;
        }
    }
}

void CueWaveform::removeSelectedCue()
{
    if (player == nullptr || selectedCue == -1)
        return;
    player->setCuePoint (selectedCue, -1.0f);
    selectedCue = -1;
    // The layout pass also updates the indicators and the outline.
    resized();
}

void CueWaveform::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w < 70)
        return;
    shiftColours();
    g.fillAll (findColour (backgroundColourId));
    // An empty path is built here on demand, for a paint that comes before the path exists.
    if (waveformPath.isEmpty())
        rebuildWaveformPath();
    const auto accent = findColour (accentColourId);
    g.setColour (accent.withMultipliedAlpha (0.5f));
    g.fillPath (waveformPath);
    g.setColour (accent);
    g.strokePath (waveformPath, juce::PathStrokeType (1.2f));
    if (pendingAddX != -1)
    {
        g.setColour (juce::Colours::grey);
        g.drawVerticalLine (pendingAddX, 2.0f, (float) h - 2.0f);
    }
    if (addButton.isVisible())
    {
        // One backing for both buttons: they touch, so twice the width of "+" plus a one-pixel
        // margin covers them. A change to their spacing in updateButtons must be matched here.
        const auto plus = addButton.getBounds();
        g.setColour (findColour (panelColourId));
        g.fillRect (plus.getX() - 1, plus.getY() - 1, 2 * plus.getWidth() + 2, plus.getHeight() + 2);
    }
    if (dragOver)
    {
        g.setColour (juce::Colours::greenyellow);
        g.drawRect (getLocalBounds(), 2);
    }
}

void CueWaveform::resized()
{
    // CueControl creates its waveform with no player, so layouts before its setPlayer call end
    // here.
    if (player == nullptr)
        return;
    const int w = getWidth();
    const int h = getHeight();
    loadButton.setVisible (false);
    // The bottom quarter: at height 100 the navigator starts at 75 and is 25 high.
    if (navigator != nullptr)
        navigator->setBounds (1, 3 * h / 4, w - 2, h / 4);
    // The row shows the cues its mouse handling picks, and its outline follows its size.
    for (auto* m : indicators)
        m->updatePosition (visibleStart, visibleLength);
    rebuildWaveformPath();
}

// ---- CueControl --------------------------------------------------------------------------------

CueControl::CueControl (SamplePlayer* p)
{
    setName ("Sampler Cues");
    addAndMakeVisible (cueWaveform);
    startTimer (timerIntervalMs);
    // Calls resized while there are no buttons yet; setPlayer lays the row out again once it has
    // made them.
    setSize (350, 150);
    setPlayer (p);
}

CueControl::~CueControl()
{
    stopTimer();
    if (player != nullptr)
        player->removeChangeListener (this);
}

void CueControl::setPlayer (SamplePlayer* p)
{
    // The timer can offer the same player on each tick, and returning here avoids rebuilding all
    // the buttons each time.
    if (p == nullptr || p == player.get())
        return;
    if (player != nullptr)
        player->removeChangeListener (this);
    player = p;
    p->addChangeListener (this);
    cueWaveform.setPlayer (p);

    // The buttons go before the private parameters, since some may be built on them.
    cueButtons.clear();
    clearButtons.clear();
    privateParams.clear();
    auto paramOrPrivate = [this, p] (int i)
    {
        if (p->getNumParams() > i)
            return p->getParam (i);
        return privateParams.add (new MidiParam ("button", juce::NormalisableRange<float> (0.0f, 1.0f)));
    };
    for (int k = 0; k < SamplePlayer::numCues; ++k)
    {
        // Each pass adds one button to both arrays, which lets resized use one index for the two.
        for (auto [array, index] : { std::pair (&cueButtons, SamplePlayer::firstCueIndex + k),
                                     std::pair (&clearButtons, SamplePlayer::firstClearCueIndex + k) })
        {
            auto* b = array->add (new QM_Button (paramOrPrivate (index)));
            // The names ("Cue1", "Clear Cue1") don't fit the narrow buttons; their short names do.
            b->setLabelText (SamplePlayer::getShortName (index));
            b->setConnectedEdges (3);
            b->getProperties().set ("square", true);
            addAndMakeVisible (b);
        }
    }
    resized();
}

void CueControl::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    cueWaveform.setBounds (0, 0, w, 2 * h / 3);
    // One eighth of the width per cue, shared by its cue and clear buttons. At 350 by 150 a column
    // is 43.75 wide, each button is 21 by 46 at y 104, and the second pair starts at 43 and 65.
    // Another number of cues needs another factor.
    const float x = (float) w * 0.125f;
    const int top = (int) (2.0f * (float) h / 3.0f + 4.0f);
    const int bw = (int) (x * 0.5f);
    const int bh = (int) ((float) h / 3.0f - 4.0f);
    for (int k = 0; k < cueButtons.size(); ++k)
    {
        cueButtons[k]->setBounds ((int) ((float) k * x), top, bw, bh);
        clearButtons[k]->setBounds ((int) (x * 0.5f + (float) k * x), top, bw, bh);
    }
}

void CueControl::timerCallback()
{
    // Only a player that exists but is not selected gives way; a row whose player is gone waits
    // for a setPlayer call.
    if (player == nullptr || player->isSelected())
        return;
    // With no active player the row keeps the one it has.
    if (auto* active = SamplePlayer::getActivePlayer())
        setPlayer (active);
}
