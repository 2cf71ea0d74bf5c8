/*
 * Shows the shared transport's tempo and beat and lets the user set the tempo by tapping or
 * typing. Both ways end in setTempo, which limits the value and writes it to the shared play head;
 * after a tap the label catches up when the 50 ms timer reads the tempo back. A tapStartMs of 0
 * means that no tap is pending.
 */
#include "editor/MetronomeWidget.h"

#include "context/MySharedData.h"
#include "widgets/StyleSheet.h"

#include <cmath>

// ---- MetronomeDisplay --------------------------------------------------------------------------

MetronomeDisplay::MetronomeDisplay()
    : shared (MySharedData::getInstance())
{
}

MetronomeDisplay::~MetronomeDisplay() = default;

// Runs on visibility and on hierarchy changes, because isShowing depends on the parents as well as
// on this component.
void MetronomeDisplay::updateTimer()
{
    // The beats move only while someone can see them.
    if (isShowing())
        startTimer (50);
    else
        stopTimer();
}

int MetronomeDisplay::filledCells (const juce::AudioPlayHead::PositionInfo& position)
{
    // Just a reported tempo of exactly 0 empties the display; a position without a tempo still
    // counts its beats.
    if (auto bpm = position.getBpm(); bpm.hasValue() && *bpm == 0.0)
        return 0;
    const double ppq = position.getPpqPosition().orFallback (0.0);
    int numerator = 4;
    if (auto signature = position.getTimeSignature(); signature.hasValue() && signature->numerator > 0)
        numerator = signature->numerator;
    // Clamped first, since a position before the start would give a negative remainder. At ppq 5.7
    // in 4/4 the whole part is 5, 5 % 4 is 1, and two cells are filled.
    const auto whole = (long long) std::floor (juce::jmax (0.0, ppq));
    return (int) (whole % numerator) + 1;
}

void MetronomeDisplay::paint (juce::Graphics& g)
{
    // Without a position the empty one stands in: no tempo and no ppq, which fills one cell of
    // four.
    const auto position = shared->playHead.getPosition().orFallback (juce::AudioPlayHead::PositionInfo());
    const int beats = filledCells (position);
    if (beats == 0)
        return;
    // Must follow the same fallback as filledCells; otherwise the number of filled cells could
    // exceed the cells the width is divided into.
    int numerator = 4;
    if (auto signature = position.getTimeSignature(); signature.hasValue() && signature->numerator > 0)
        numerator = signature->numerator;

    // Whole pixels, so a remainder stays empty at the right: 130 px in 4/4 gives cells of 32 px
    // and leaves 2.
    const int cell = getWidth() / numerator;
    auto colour = findColour (StyleSheet::accentColourId);
    const auto* sheet = StyleSheet::getDefault();
    const bool outlined = sheet != nullptr && sheet->findColour (StyleSheet::seedColourId).getBrightness() >= 0.5f;
    for (int i = 0; i < beats; ++i)
    {
        // The colour carries over from cell to cell, so the shift builds up: by the fourth cell
        // the hue has turned by 0.08 and the brightness is at about 81 percent.
        colour = colour.withRotatedHue (0.02f).withMultipliedBrightness (0.95f);
        const juce::Rectangle<int> r (i * cell, 0, cell - 1, getHeight());
        g.setColour (colour);
        g.fillRect (r);
        if (outlined)
        {
            g.setColour (colour.withMultipliedBrightness (0.5f));
            g.drawRect (r, 1);
        }
    }
}

// ---- MetronomeWidget ---------------------------------------------------------------------------

MetronomeWidget::MetronomeWidget()
    : shared (MySharedData::getInstance())
{
    // Matches the initial lastShownBpm. The timer rewrites the text only when the tempo differs
    // from that value, so the two must agree from the start.
    tempoLabel.setText ("120", juce::dontSendNotification);
    // A click elsewhere applies what was typed, as Return does: a tempo typed and left is meant.
    tempoLabel.setEditable (true, false, false);
    tempoLabel.addListener (this);
    addAndMakeVisible (tempoLabel);

    tapButton.setConnectedEdges (3);
    tapButton.addListener (this);
    addAndMakeVisible (tapButton);
    showTapIdle();

    addAndMakeVisible (display);
}

MetronomeWidget::~MetronomeWidget()
{
    tapButton.removeListener (this);
    tempoLabel.removeListener (this);
}

void MetronomeWidget::updateTimer()
{
    if (isShowing())
        startTimer (50);
    else
        stopTimer();
}

void MetronomeWidget::setTempo (double bpm)
{
    shared->playHead.setBpm ((float) juce::jlimit (minBpm, maxBpm, bpm));
}

void MetronomeWidget::showTapIdle()
{
    tapButton.setColour (juce::TextButton::buttonOnColourId, findColour (StyleSheet::raisedColourId));
    tapButton.setColour (juce::TextButton::textColourOffId, findColour (StyleSheet::foregroundColourId));
}

// Taps at 10000 and 10500 ms are 500 apart and give 60000 / 500 = 120 bpm. A distance of 150 ms
// would give 400, which setTempo limits to 300. The second tap also ends the measure, so a third
// starts a new one.
void MetronomeWidget::tap (double nowMs)
{
    if (tapStartMs == 0.0)
    {
        tapStartMs = nowMs;
        tapButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffffd700));
        tapButton.setColour (juce::TextButton::textColourOffId, juce::Colours::black);
        return;
    }
    const double distance = nowMs - tapStartMs;
    tapStartMs = 0.0;
    showTapIdle();
    // Two taps at the same instant would give an infinite tempo; the fastest allowed stands for it.
    setTempo (distance > 0.0 ? 60000.0 / distance : maxBpm);
}

// tap does not check the timeout itself and relies on the timer calling this. A distance of
// exactly 2000 ms still counts and gives 30 bpm.
void MetronomeWidget::expirePendingTap (double nowMs)
{
    if (tapStartMs != 0.0 && nowMs - tapStartMs > tapTimeoutMs)
    {
        tapStartMs = 0.0;
        showTapIdle();
    }
}

void MetronomeWidget::applyTypedTempo (const juce::String& text)
{
    // Anything but a number would read as 0 and silently set the slowest tempo.
    const auto trimmed = text.trim();
    // The character test refuses signs, exponents and units, such as "-90", "1e2" or "128 bpm". A
    // lone "." passes it but reads as 0, which the last test refuses.
    if (trimmed.isEmpty() || !trimmed.containsOnly ("0123456789.") || trimmed.getDoubleValue() <= 0.0)
        return;
    setTempo (trimmed.getDoubleValue());
}

void MetronomeWidget::buttonClicked (juce::Button* b)
{
    if (b == &tapButton)
        tap (juce::Time::getMillisecondCounterHiRes());
}

void MetronomeWidget::labelTextChanged (juce::Label* l)
{
    if (l != &tempoLabel)
        return;
    applyTypedTempo (tempoLabel.getText());
    // The entry has ended: refused text, or a tempo beyond the limits, gives way to the tempo in
    // force at once; the timer would only show it once the tempo next moved.
    showTempo (transportTempo());
}

double MetronomeWidget::transportTempo() const
{
    const auto position = shared->playHead.getPosition();
    const auto bpm = position.hasValue() ? position->getBpm() : juce::Optional<double>();
    return bpm.hasValue() ? *bpm : 120.0;
}

void MetronomeWidget::showTempo (double bpm)
{
    // Keeps the full value although the label drops the fraction: 127.9 shows as 127. Comparing
    // against the label's number instead would find a difference on every tick.
    lastShownBpm = bpm;
    tempoLabel.setText (juce::String ((int) bpm), juce::dontSendNotification);
}

void MetronomeWidget::timerCallback()
{
    const double shown = transportTempo();
    // Setting the text would close an entry the user is typing into; the tempo shows once it ends.
    if (shown != lastShownBpm && !tempoLabel.isBeingEdited())
        showTempo (shown);
    expirePendingTap (juce::Time::getMillisecondCounterHiRes());
}

void MetronomeWidget::resized()
{
    const int h = getHeight();
    tapButton.setBounds (25, 2, 30, h - 4);
    tempoLabel.setBounds (tapButton.getRight(), 3, 40, h - 6);
    // Takes what is left after the "BPM" text, the button and the label, less 3 px: at a width of
    // 200 it starts at 95 and is 102 wide.
    display.setBounds (tempoLabel.getRight(), 4, getWidth() - tempoLabel.getRight() - 3, h - 8);
}

void MetronomeWidget::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::panelColourId));
    g.setColour (findColour (StyleSheet::raisedColourId));
    g.drawRect (getLocalBounds(), 1);
    g.setColour (findColour (StyleSheet::foregroundColourId));
    g.setFont (juce::Font (11.0f, juce::Font::italic));
    g.drawText ("BPM", 3, 0, 25, getHeight(), juce::Justification::centredLeft);
}
