/*
 * Draws and wires the transport controls of one sample player: the launch button, play and stop,
 * the play-mode toggle, and the panel that lays them out under the waveform. The views reach the
 * player through a weak reference and test it for null before use, so they may outlive it. The
 * transport buttons are bound to parameters, taken from the player or made by the panel, while the
 * state they draw is read from the player at paint time. Change messages from the player repaint
 * the toggle and run the panel's layout again.
 */
#include "editor/SamplePlayerUI.h"

#include "content_ui/PresetSavePanel.h"
#include "context/MySharedData.h"
#include "editor/SamplerPad.h"
#include "engine/SamplePlayer.h"
#include "widgets/ButtonBody.h"
#include "widgets/StyleSheet.h"

namespace
{
constexpr int raisedColourId = 10001;
constexpr int foregroundColourId = 10006;
constexpr int accentColourId = 10020;
constexpr int stackingIcon = 27;
// Compared with the player's transport state as plain integers, so both must stay in step with its
// enumeration.
constexpr int recordStopStateA = 7;
constexpr int recordStopStateB = 8;

juce::Font italicFont (float height)
{
    return juce::Font (height, juce::Font::italic);
}
} // namespace

// ---- LaunchButton ------------------------------------------------------------------------------

LaunchButton::LaunchButton (MidiParam* launch, SamplePlayer* p)
    : QM_Button (launch)
    , player (p)
    , levelReading (p != nullptr ? p->outNode.addLevelReader() : ReaderCount::Registration{})
    , shared (MySharedData::getInstance())
{
    setMomentary (true);
}

LaunchButton::~LaunchButton()
{
    stopTimer();
}

// A beat of -1 means there is no beat to follow, and the elapsed time decides. With a start of
// 1000 and a period of 300, 1450 gives 450 / 300 = 1, which is on, and 1650 gives 2, which is off;
// the first 300 ms are therefore off. The unsigned subtraction stays right when the millisecond
// counter wraps. With a beat, odd ones are on: 5 is on, 6 is off.
bool LaunchButton::isBlinkOn (int beat, juce::uint32 now, juce::uint32 start)
{
    if (beat == -1)
        return ((now - start) / (juce::uint32) blinkPeriodMs) % 2 == 1;
    return beat % 2 == 1;
}

// Only the idle state has icons of its own here, chosen by whether the player is armed to record.
// Every other state takes the pad's choice, so the deck's button and the pad show the same icon.
int LaunchButton::iconIndexFor (const SamplePlayer& p)
{
    if (p.getTransportState() == SamplePlayer::Idle)
        return p.armToRec.load() ? 3 : 11;
    return SamplerPad::playModeIconIndex (p);
}

void LaunchButton::paint (juce::Graphics& g)
{
    shiftColours();
    if (player == nullptr)
        return;
    const int w = getWidth();
    const int h = getHeight();
    const float fw = (float) w;
    const float fh = (float) h;
    // Half the width serves as the radius of all four corners, so a square button becomes a circle
    // and a taller one a capsule. The angles below run clockwise from the top, and the outline
    // starts at the left end of the top left corner.
    const float r = (float) (w / 2);

    juce::Path shape;
    shape.startNewSubPath (1.0f, r + 1.0f);
    shape.addArc (1.0f, 1.0f, 2.0f * r, 2.0f * r, 1.5f * juce::MathConstants<float>::pi,
                  2.0f * juce::MathConstants<float>::pi);
    shape.lineTo (fw - 1.0f - r, 1.0f);
    shape.addArc (fw - 1.0f - 2.0f * r, 1.0f, 2.0f * r, 2.0f * r, 0.0f, juce::MathConstants<float>::halfPi);
    shape.lineTo (fw - 1.0f, fh - 1.0f - r);
    shape.addArc (fw - 1.0f - 2.0f * r, fh - 1.0f - 2.0f * r, 2.0f * r, 2.0f * r, juce::MathConstants<float>::halfPi,
                  juce::MathConstants<float>::pi);
    shape.lineTo (r + 1.0f, fh - 1.0f);
    shape.addArc (1.0f, fh - 1.0f - 2.0f * r, 2.0f * r, 2.0f * r, juce::MathConstants<float>::pi,
                  1.5f * juce::MathConstants<float>::pi);
    shape.closeSubPath();

    const auto raised = findColour (raisedColourId);
    const auto e = raised.darker (0.4f);
    // The body starts as the raised colour, which is also what the off phase of the blink shows.
    auto b = raised;
    const int state = (int) player->getTransportState();
    if (state == recordStopStateA || state == recordStopStateB)
    {
        // The timer is started from here because painting is where the waiting state is noticed.
        // The test keeps later paints from moving blinkStart while the timer runs, which would
        // hold the timed blink in its off phase.
        if (!isTimerRunning())
        {
            blinkStart = juce::Time::getMillisecondCounter();
            startTimer (blinkTimerMs);
        }
        // The beat of the program's own transport, which any thread may read; a host's play head
        // answers only on the audio thread, inside a block.
        int beat = -1;
        if (player->getPlayHead() != nullptr)
        {
            // The position in quarter notes is cut to a whole beat, so 5.75 counts as beat 5 and
            // is on. A play head without a position, or a position without a quarter-note count,
            // gives beat 0, which is off, rather than falling back to the timed blink.
            const auto position = shared->playHead.getPosition();
            beat = position.hasValue() ? (int) position->getPpqPosition().orFallback (0.0) : 0;
        }
        if (isBlinkOn (beat, juce::Time::getMillisecondCounter(), blinkStart))
            b = player->isRecording() || player->isStacking() ? juce::Colours::darkred.withAlpha (0.7f)
                                                              : juce::Colours::lightgreen.withAlpha (0.5f);
    }
    else
    {
        b = player->getStateColour();
    }
    if (isMouseOverOrDragging())
        b = b.withMultipliedBrightness (1.2f);
    // Stored after the hover brightening, so the value read back is the colour really drawn, not
    // the plain state colour.
    lastBody = b;

    g.setGradientFill (juce::ColourGradient (b, 0.0f, 0.0f, e, fw, fh, false));
    g.fillPath (shape);
    g.setGradientFill (juce::ColourGradient (b.darker (0.4f), 0.0f, 0.0f, e.darker (0.4f), fw, fh, false));
    g.strokePath (shape, juce::PathStrokeType (1.5f));

    const int iconIndex = iconIndexFor (*player);
    if (auto icon = StyleSheet::copyDefaultIcon (iconIndex))
    {
        // The stacking tint goes on this copy only: the shared icon keeps its colours for the other
        // views that draw it (the Track-mode playing state among them).
        if (iconIndex == stackingIcon && player->isStacking())
            icon->setStrokeFill (juce::Colours::darkred);
        icon->drawWithin (g, { fw / 5.0f, fh / 5.0f, 3.0f * fw / 5.0f, 3.0f * fh / 5.0f },
                          juce::RectanglePlacement::stretchToFit, 1.0f);
    }
}

void LaunchButton::timerCallback()
{
    if (player != nullptr && (int) player->getTransportState() == recordStopStateA)
        repaint();
    else
        stopTimer();
}

// ---- Play and stop -----------------------------------------------------------------------------

PlayButton::PlayButton (MidiParam* p, SamplePlayer* sp, bool stop)
    : QM_Button (p)
    , player (sp)
    , isStop (stop)
{
    // The lit look follows the player's state and not the button's own parameter, so the button
    // listens to the player as well.
    if (sp != nullptr)
        sp->addChangeListener (this);
}

PlayButton::~PlayButton()
{
    // A player deleted first has already cleared the reference, and there is nothing left to
    // unregister from.
    if (player != nullptr)
        player->removeChangeListener (this);
}

void PlayButton::paint (juce::Graphics& g)
{
    shiftColours();
    if (player == nullptr)
        return;
    const bool isPlaying = player->isPlaying();
    // The stop button reverses the test: it is lit while the player does not play. The same choice
    // picks the icon below, so body and icon agree.
    drawButtonBody (g, *this, isMouseOver(), false, isStop ? !isPlaying : isPlaying);
    const bool showsOnIcon = isStop ? !isPlaying : isPlaying;
    auto icon = showsOnIcon ? makeOnIcon() : makeIcon();
    if (icon == nullptr)
        return;
    // A fifth of the shorter side, in whole pixels, is left free on each edge: a 20 by 20 button
    // has a margin of 4 and a 12 by 12 icon.
    const float m = (float) std::min (getHeight() / 5, getWidth() / 5);
    icon->drawWithin (g, getLocalBounds().toFloat().reduced (m), juce::RectanglePlacement::centred, 1.0f);
}

// ---- PlayModeToggle ----------------------------------------------------------------------------

PlayModeToggle::PlayModeToggle (SamplePlayer* p)
    : player (p)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setRepaintsOnMouseActivity (true);
    if (p != nullptr)
        p->addChangeListener (this);
}

PlayModeToggle::~PlayModeToggle()
{
    if (player != nullptr)
        player->removeChangeListener (this);
}

void PlayModeToggle::mouseDown (const juce::MouseEvent&)
{
    if (player != nullptr)
        player->cyclePlayMode();
    repaint();
}

void PlayModeToggle::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    // Two thirds down is the centre line of the arrow and loop glyphs. The icon box is centred on
    // it too: with h = 36, t is 24 and the box runs from 16 to 32.
    const int t = 2 * h / 3;
    g.setColour (findColour (accentColourId).withAlpha (0.5f));
    g.drawRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 4.0f, 1.5f);
    const auto fg = findColour (foregroundColourId);
    g.setColour (fg);
    if (showsCaption)
    {
        g.setFont (italicFont (12.0f));
        g.drawText ("mode", 0, 0, w, 20, juce::Justification::centred, true);
    }
    if (player == nullptr)
        return;

    // The sizes are held at zero or more, because a toggle narrower than 8 pixels would otherwise
    // give the box a negative width.
    const int glyphH = std::min (h, t);
    const juce::Rectangle<float> box (4.0f, (float) (h - glyphH + 4), (float) std::max (0, w - 8),
                                      (float) std::max (0, glyphH - 8));
    const float ft = (float) t;
    // The play mode is read on each paint, so a mode changed elsewhere shows after the player's
    // change message.
    switch (player->getPlayMode())
    {
        case SamplePlayer::Track:
            if (auto icon = StyleSheet::copyDefaultIcon (26))
                icon->drawWithin (g, box, juce::RectanglePlacement::stretchToFit, 1.0f);
            break;
        case SamplePlayer::Sample:
        {
            juce::Path arrow;
            arrow.addArrow ({ 5.0f, ft, (float) w - 10.0f, ft }, 4.0f, 10.0f, 10.0f);
            g.fillPath (arrow);
            break;
        }
        case SamplePlayer::Loop:
            g.drawLine (7.0f, ft, (float) w - 7.0f, ft, 2.5f);
            g.drawLine (7.0f, ft - 5.0f, 7.0f, ft + 5.0f, 2.5f);
            g.drawLine ((float) w - 7.0f, ft - 5.0f, (float) w - 7.0f, ft + 5.0f, 2.5f);
            break;
        case SamplePlayer::Drum:
            if (auto icon = StyleSheet::copyDefaultIcon (41))
                icon->drawWithin (g, box, juce::RectanglePlacement::stretchToFit, 1.0f);
            break;
    }
}

// ---- SamplePlayerUI ----------------------------------------------------------------------------

MidiParam* SamplePlayerUI::paramOrPrivate (int i, const juce::String& name)
{
    // Indices are checked against the player's count, so a missing parameter, or a missing player,
    // leads to a private one with the range 0 to 1. The array owns it, and because the array is
    // declared before the buttons it is destroyed after them, so no button is left bound to a
    // deleted parameter.
    if (player != nullptr && player->getNumParams() > i)
        return player->getParam (i);
    return privateParams.add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
}

SamplePlayerUI::SamplePlayerUI (SamplePlayer* p)
    : player (p)
    , waveform (p)
    , playModeToggle (p)
    , launchButton (paramOrPrivate (SamplePlayer::launchIndex, "Launch"), p)
{
    setName ("Transport");
    playButton = std::make_unique<PlayButton> (paramOrPrivate (SamplePlayer::playIndex, "Play"), p, false);
    stopButton = std::make_unique<StopButton> (paramOrPrivate (SamplePlayer::stopIndex, "Stop"), p);
    recordButton = std::make_unique<QM_Button> (paramOrPrivate (SamplePlayer::recordIndex, "Record"));
    stackButton = std::make_unique<QM_Button> (paramOrPrivate (SamplePlayer::stackIndex, "Stack"));
    stopButton->setMomentary (true);

    playModeToggle.setTooltip ("Play mode\nIndicates the current play mode: Track, Sample, Loop or Drum");
    // The panel writes "mode" above the toggle; a second caption inside it would repeat it.
    playModeToggle.showsCaption = false;
    launchButton.setTooltip ("Launch the current default action on the player");
    playButton->setTooltip ("Play");
    stopButton->setTooltip ("Stop");
    recordButton->setTooltip ("Record");
    stackButton->setTooltip ("Stack - record new audio layer");

    addAndMakeVisible (waveform);
    addAndMakeVisible (playModeToggle);
    addAndMakeVisible (launchButton);
    for (juce::Component* c : { (juce::Component*) playButton.get(), (juce::Component*) stopButton.get(),
                                (juce::Component*) recordButton.get(), (juce::Component*) stackButton.get() })
        addAndMakeVisible (c);

    // The button keeps its own copies of the images, so the icon may go at the end of this
    // statement.
    if (auto icon = StyleSheet::copyDefaultIcon (20))
        saveButton.setImages (icon.get());
    saveButton.setTooltip ("save preset");
    saveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    saveButton.setWantsKeyboardFocus (false);
    saveButton.onClick = [this]
    {
        // The player is looked up at the click, not captured, since it may have gone since the
        // panel was built.
        if (player != nullptr)
            PresetSavePanel::open (*player.get());
    };
    addAndMakeVisible (saveButton);

    setRepaintsOnMouseActivity (true);
    if (p != nullptr)
        p->addChangeListener (this);
    // Setting the size calls resized at once, and that uses the four buttons held by pointer, so
    // this must stay after they are made.
    setSize (300, 180);
}

SamplePlayerUI::~SamplePlayerUI()
{
    if (player != nullptr)
        player->removeChangeListener (this);
}

juce::String SamplePlayerUI::getTooltip()
{
    return "Sampler \nthe basic building block of sets, this is a sample player capable of playing one-shots, loops "
           "and tracks";
}

void SamplePlayerUI::paint (juce::Graphics& g)
{
    shiftColours();
    const auto b = playModeToggle.getBounds();
    // The caption sits in the 12 pixels above the toggle and follows its bounds, so it needs no
    // layout of its own.
    g.setColour (findColour (foregroundColourId).withAlpha (0.6f));
    g.setFont (italicFont (12.0f));
    g.drawText ("mode", b.getX(), b.getY() - 12, b.getWidth(), 12, juce::Justification::centred, true);
}

void SamplePlayerUI::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // The top of the two button rows. In the default 300 by 180 panel f is 134, the launch button
    // covers 0 to 60 across and 120 to 180 down, Play and Stop start at 60 and 80, and Record and
    // Stack sit 20 lower.
    const int f = 4 * h / 5 - 10;
    if (w >= 100)
    {
        waveform.setVisible (true);
        waveform.setBounds (0, 0, w, h / 2 + 10);
        playModeToggle.setBounds (3 * w / 4, f, w / 4, h / 5);
    }
    else
    {
        waveform.setVisible (false);
    }

    launchButton.setVisible (true);
    launchButton.setBounds (0, 2 * h / 3, h / 3, h / 3);
    const int x = launchButton.getRight();
    playButton->setBounds (x, f, 20, 20);
    stopButton->setBounds (playButton->getRight(), f, 20, 20);
    recordButton->setBounds (x, f + 20, 20, 20);
    stackButton->setBounds (recordButton->getRight(), f + 20, 20, 20);

    // Away from the transport buttons, which are pressed in a hurry: left of the mode toggle, on the
    // Record and Stack row. A row too narrow to keep it clear of Stack leaves it out.
    saveButton.setBounds (playModeToggle.getX() - 24, f + 20, 20, 20);
    // At 300 by 180 the toggle starts at 225, so this button is at 201, well past Stack's right
    // edge at 100. At that height it disappears below a width of 171, where its left edge would
    // fall under 104.
    saveButton.setVisible (w >= 100 && player != nullptr && saveButton.getX() >= stackButton->getRight() + 4);
}

void SamplePlayerUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Play, Stop and the mode toggle listen to the player themselves; these two are plain buttons
    // and need the repaint from here. The layout depends only on the current size and on whether
    // the player exists, so running it again moves nothing by itself.
    recordButton->repaint();
    stackButton->repaint();
    resized();
}
