/*
 * Draws one threshold bar per compressor band and turns horizontal drags into threshold changes.
 * Painting reads the panel's parameters through bandParameter(), whereas the mouse writes to the
 * band compressor's own parameter through thresholdOfRow(). The member gestureOn holds the
 * parameter whose host gesture is open, and it links press, drag, release and destruction so that
 * each begun gesture is ended once.
 */
#include "effect_ui/BandedAudioLevelIndicators.h"

#include "effects/MBandCompressorProcessor.h"

BandedAudioLevelIndicators::BandedAudioLevelIndicators (MBandCompressorProcessor* p)
    : processor (p)
{
}

BandedAudioLevelIndicators::~BandedAudioLevelIndicators()
{
    stopTimer();
    // The widget can be destroyed in the middle of a drag; the open gesture must still be closed
    // for the host.
    if (gestureOn != nullptr)
        gestureOn->endGesture();
}

void BandedAudioLevelIndicators::visibilityChanged()
{
    // Showing depends on the parents too, which is why a change of hierarchy is also routed here.
    if (isShowing())
        startTimer (50);
    else
        stopTimer();
}

int BandedAudioLevelIndicators::rowAt (float y) const
{
    const int rowHeight = getHeight() / 3;
    // A height below 3 would lead to a division by zero, and a slightly negative y would be
    // truncated to row 0.
    if (rowHeight <= 0 || y < 0.0f)
        return -1;
    // At height 100 a row is 33 high: y = 40 gives row 1, while y = 99 gives 3 and so becomes -1.
    const int row = (int) (y / (float) rowHeight);
    return row >= 0 && row < 3 ? row : -1;
}

MidiParam* BandedAudioLevelIndicators::thresholdOfRow (int row) const
{
    if (row < 0 || row > 2)
        return nullptr;
    auto& compressor = row == 0 ? processor->hi : row == 1 ? processor->mid : processor->lo;
    return compressor.getParam (CompressorProcessor::thresholdIndex);
}

MidiParam* BandedAudioLevelIndicators::bandParameter (int row, int offset) const
{
    // The first three parameters belong to no band and the rest is split evenly. With 18
    // parameters, for example, the stride is 5, and row 0 with offset 1 is band 2, index 3 + 1 +
    // 10 = 14.
    const int stride = (processor->getNumParams() - 3) / 3;
    const int band = 2 - row; // rows run Hi, Mid, Lo; the list runs Lo, Mid, Hi
    const int index = 3 + offset + stride * band;
    return index >= 0 && index < processor->getNumParams() ? processor->getParam (index) : nullptr;
}

void BandedAudioLevelIndicators::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto fill = findColour (10020), panel = findColour (10000), inset = findColour (10034);
    g.setGradientFill (juce::ColourGradient (fill, 0.0f, 0.0f, panel, w, 0.0f, false));
    g.fillAll();
    for (int row = 2; row >= 0; --row)
    {
        auto* threshold = bandParameter (row, 0);
        auto* ratio = bandParameter (row, 1);
        if (threshold == nullptr || ratio == nullptr)
            continue;
        const float t = threshold->getNormalisedValue(), r = ratio->getCurrentValue();
        // With t = 0.25 and a width of 200 the bar is 150 long and starts at x = 50; with r = 0.5
        // its fade ends at 201 - 75 = 126.
        const float length = (1.0f - t) * w, top = (float) rowTops[row];
        g.setGradientFill (juce::ColourGradient (fill, w - length, 0.0f, inset, w + 1.0f - r * length, 0.0f, false));
        g.fillRect (w - length, top, length, 30.0f);
        g.setColour (fill);
        g.drawRect (w - length, top, length + 1.0f, 30.0f, 1.0f);
    }
    g.setColour (findColour (10006));
    g.drawRect (0.0f, 0.0f, w, h - 1.0f, 1.0f);
}

// A press only opens the gesture; the value first moves with a drag.
void BandedAudioLevelIndicators::mouseDown (const juce::MouseEvent& e)
{
    // One gesture per press, so that a host records the drag as automation.
    gestureOn = thresholdOfRow (rowAt ((float) e.y));
    if (gestureOn != nullptr)
        gestureOn->beginGesture();
}

void BandedAudioLevelIndicators::mouseDrag (const juce::MouseEvent& e)
{
    // Outside the rows this returns before touching gestureOn, so the gesture stays open until the
    // pointer enters another row or the button is released.
    auto* threshold = thresholdOfRow (rowAt ((float) e.y));
    if (threshold == nullptr || getWidth() <= 0)
        return;
    // The gesture follows the pointer into another row: each threshold the drag moves is moved
    // inside a gesture of its own, so a host records every one of them.
    if (threshold != gestureOn)
    {
        if (gestureOn != nullptr)
            gestureOn->endGesture();
        gestureOn = threshold;
        gestureOn->beginGesture();
    }
    // The pointer can leave the widget sideways during a drag, hence the limit. At width 200, x =
    // 50 sets 0.25.
    threshold->setNormalisedValue (juce::jlimit (0.0f, 1.0f, (float) e.x / (float) getWidth()), true, 0.0);
}

void BandedAudioLevelIndicators::mouseUp (const juce::MouseEvent&)
{
    if (gestureOn != nullptr)
        gestureOn->endGesture();
    // Cleared so that the destructor does not end the same gesture a second time.
    gestureOn = nullptr;
}
