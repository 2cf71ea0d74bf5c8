/*
 * Paints header strips and caption boxes, builds fillable shapes from curves, and measures combo
 * boxes. The functions keep no state of their own, but the two painting ones leave their last
 * colour and font set on the Graphics they are given.
 */
#include "effect_ui/EffectPanelDrawing.h"

#include <cmath>

void EffectPanelDrawing::drawSectionHeader (juce::Graphics& g, const juce::Component& colours,
                                            const juce::String& title, juce::Rectangle<float> area)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // The outer gradient point is the top left corner, so the glow's radius is half the width: 100
    // pixels for a strip 200 wide.
    g.setGradientFill (
        juce::ColourGradient (colours.findColour (10020), x + w * 0.5f, y, colours.findColour (10001), x, y, true));
    g.fillRect (area);

    g.setColour (colours.findColour (10008));
    g.setFont (juce::Font (10.0f, juce::Font::italic));
    g.drawText (title, area, juce::Justification::centred, true);

    g.setColour (colours.findColour (10006).withAlpha (0.5f));
    g.drawLine (x, y + h, x + w, y + h);
}

void EffectPanelDrawing::drawCaptionBox (juce::Graphics& g, const juce::Component& colours, const juce::String& caption,
                                         juce::Rectangle<float> box)
{
    g.setColour (colours.findColour (10031));
    g.fillRoundedRectangle (box, 4.0f);

    g.setFont (juce::Font (10.0f, juce::Font::italic));
    g.setColour (colours.findColour (10032));
    const juce::Rectangle<float> text (box.getX() + 10.0f, box.getY(), juce::jmax (0.0f, box.getWidth() - 20.0f),
                                       juce::jmax (0.0f, box.getHeight()));
    if (!text.isEmpty())
        g.drawText (caption, text, juce::Justification::centred, false);
}

juce::Path EffectPanelDrawing::closePathToBaseline (const juce::Path& curve, float baselineY)
{
    // A curve from (10, 5) to (90, 7) with baseline 50 becomes (10, 50), (10, 5), (90, 7), (90,
    // 50). The bounds cover the whole curve, control points included. An empty curve gives a line
    // of no length.
    const auto bounds = curve.getBounds();
    juce::Path out;
    out.startNewSubPath (bounds.getX(), baselineY);

    bool started = false;
    for (juce::Path::Iterator it (curve); it.next();)
    {
        using Type = juce::Path::Iterator::PathElementType;
        if (it.elementType == Type::startNewSubPath)
        {
            // A second start ends the copy; the line down to the baseline is still added after the
            // loop.
            if (started)
                break;
            started = true;
            out.lineTo (it.x1, it.y1);
        }
        else if (it.elementType == Type::lineTo)
            out.lineTo (it.x1, it.y1);
        else if (it.elementType == Type::quadraticTo)
            out.quadraticTo (it.x1, it.y1, it.x2, it.y2);
        else if (it.elementType == Type::cubicTo)
            out.cubicTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
    }

    out.lineTo (bounds.getRight(), baselineY);
    return out;
}

int EffectPanelDrawing::comboWidthToFit (juce::ComboBox& box, int minimumWidth)
{
    const auto font = box.getLookAndFeel().getComboBoxFont (box);
    float widest = 0.0f;
    for (int i = 0; i < box.getNumItems(); ++i)
        widest = juce::jmax (widest, font.getStringWidthFloat (box.getItemText (i)));
    // These margins count only when the box has no Label child to ask.
    juce::BorderSize<int> margins (1, 5, 1, 5);
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            margins = label->getBorderSize();
    // The look and feel leaves the text label the box's width less 30 pixels for the arrow, less one
    // pixel of inset at the left.
    const int needed = (int) std::ceil (widest) + margins.getLeftAndRight() + 30 + 2;
    // A widest text of 61.3 pixels with margins of 5 and 5 needs 62 + 10 + 30 + 2 = 104.
    return juce::jmax (minimumWidth, needed);
}
