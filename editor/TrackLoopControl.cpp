/*
 * Draws a strip of loop lengths that double from cell to cell and turns presses on it into values
 * of two parameters. A press or drag goes from x through cellIndexAt and cellLength to the length
 * parameter, while the trigger parameter is raised by a press on a cell and dropped by the
 * release. Painting reads both parameters back and compares lengths exactly, so cell lengths must
 * stay powers of two times minBaseLength. The arrows change baseLength alone, which moves the
 * window without touching the parameters.
 */
#include "editor/TrackLoopControl.h"

#include "parameters/MidiParam.h"
#include "widgets/StyleSheet.h"

#include <cmath>

TrackLoopControl::TrackLoopControl (MidiParam* length, MidiParam* trigger)
    : lengthParam (length)
    , triggerParam (trigger)
{
    // paint picks its arrow and cell highlights from the mouse state, so the mouse entering or
    // leaving must cause a repaint.
    setRepaintsOnMouseActivity (true);
    setOpaque (true);
    for (auto* p : { length, trigger })
        if (p != nullptr)
            p->addChangeListener (this);
}

TrackLoopControl::~TrackLoopControl()
{
    // The references are weak: a parameter destroyed before this control reads as null here and is
    // skipped.
    for (auto* p : { lengthParam.get(), triggerParam.get() })
        if (p != nullptr)
            p->removeChangeListener (this);
}

int TrackLoopControl::getNumCells() const noexcept
{
    // Integer division: a width of 200 leaves 180 between the arrows and gives 6 cells; a width of
    // 0 gives -20 / 30 = 0, not a negative count.
    return juce::jmin ((getWidth() - 2 * arrowWidth) / 30, 11);
}

float TrackLoopControl::cellWidth() const noexcept
{
    const int n = getNumCells();
    return n > 0 ? (float) (getWidth() - 2 * arrowWidth) / (float) n : 0.0f;
}

int TrackLoopControl::cellIndexAt (int x) const noexcept
{
    const float cw = cellWidth();
    // Without cells the width is in effect infinite: every press lands in cell 0.
    if (cw <= 0.0f)
        return 0;
    // Truncated towards zero, so a drag left of the strip gives lengths below baseLength; kept in a
    // range that converts safely.
    return (int) juce::jlimit (-64.0f, 64.0f, std::trunc ((float) (x - arrowWidth) / cw));
}

float TrackLoopControl::cellLength (int index) const noexcept
{
    // Scaling by a whole power of two is exact in floats here, which the == tests in labelFor and
    // paint rely on. A negative index halves: with baseLength 1/16, index -2 gives 1/64.
    return baseLength * std::exp2 ((float) index);
}

juce::String TrackLoopControl::labelFor (float length)
{
    static const char* const names[] = { "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "1", "2", "4", "8", "16" };
    for (int i = 0; i < 11; ++i)
        if (length == minBaseLength * std::exp2 ((float) i))
            return names[i];
    return {};
}

void TrackLoopControl::mouseDown (const juce::MouseEvent& e)
{
    const int w = getWidth();
    if (e.x < arrowWidth)
    {
        if (baseLength > minBaseLength)
            baseLength *= 0.5f;
    }
    else if (e.x > w - arrowWidth)
    {
        // The whole count of cells, not c / cw in floats: that rounds below n at some widths and
        // let the last cell pass 16.
        if (cellLength (getNumCells() - 1) < maxCellLength)
            baseLength *= 2.0f;
    }
    else
    {
        if (triggerParam != nullptr)
            triggerParam->setPlainValue (1.0f);
        if (lengthParam != nullptr)
            lengthParam->setPlainValue (cellLength (cellIndexAt (e.x)));
    }
    repaint();
}

void TrackLoopControl::mouseDrag (const juce::MouseEvent& e)
{
    // At width 200 a drag to x = 80 gives (80 - 10) / 30, cell 2, so four times baseLength; x =
    // -50 gives cell -2, a quarter of it.
    if (lengthParam != nullptr)
        lengthParam->setPlainValue (cellLength (cellIndexAt (e.x)));
    repaint();
}

void TrackLoopControl::mouseUp (const juce::MouseEvent&)
{
    // The length parameter keeps the last cell's value after the release.
    if (triggerParam != nullptr)
        triggerParam->setPlainValue (0.0f);
}

void TrackLoopControl::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 30 || h < 30)
        return;
    g.fillAll (findColour (StyleSheet::panelColourId));
    const auto foreground = findColour (StyleSheet::foregroundColourId);
    const auto accent = findColour (StyleSheet::accentColourId);
    const float mid = (float) h / 2.0f;
    g.setColour (foreground);
    g.drawArrow ({ (float) arrowWidth, mid, 0.0f, mid }, 0.0f, 10.0f, 10.0f);
    g.drawArrow ({ (float) (w - arrowWidth), mid, (float) w, mid }, 0.0f, 10.0f, 10.0f);

    const bool isOver = isMouseOver();
    if (isOver)
    {
        const int x = getMouseXYRelative().x;
        g.setColour (foreground.withAlpha (0.3f));
        if (x < arrowWidth)
            g.fillRect (0, 0, arrowWidth, h);
        else if (x > w - arrowWidth)
            g.fillRect (w - arrowWidth, 0, arrowWidth, h);
    }

    // Cell lengths are positive, so -1 matches no cell when there is no length parameter.
    const float current = lengthParam != nullptr ? lengthParam->getCurrentValue() : -1.0f;
    const bool isTriggered = triggerParam != nullptr && triggerParam->getCurrentValue() != 0.0f;
    const float cw = cellWidth();
    g.setFont (11.0f);
    for (int i = 0; i < getNumCells(); ++i)
    {
        const float length = cellLength (i);
        const int x = (int) (arrowWidth + (float) i * cw), width = (int) cw;
        const juce::Rectangle<float> cell ((float) x, 4.0f, (float) width, (float) (h - 8));
        auto labelColour = foreground;
        if (length == current)
        {
            if (isTriggered)
            {
                g.setColour (accent.withBrightness (0.1f));
                g.fillRoundedRectangle (cell, 6.0f);
                g.setColour (accent.withBrightness (1.0f));
                g.drawRoundedRectangle (cell, 6.0f, 1.0f);
                labelColour = accent;
            }
            else
            {
                g.setColour (foreground.withAlpha (0.3f));
                if (isOver)
                    g.fillRoundedRectangle (cell, 6.0f);
                else
                    g.drawRoundedRectangle (cell, 6.0f, 1.0f);
            }
        }
        g.setColour (labelColour);
        g.drawFittedText (labelFor (length), x, 0, width, h, juce::Justification::centred, 1, 1.0f);
    }
    g.setColour (findColour (StyleSheet::edgeColourId));
    g.drawRect (0, 0, w, h, 1);
}
