/*
 * Paints the stock JUCE widgets in the program's own look: scrollbars, buttons, text fields,
 * menus, sliders, frames, tabs and table headers. JUCE calls these methods while a component
 * repaints; they read its state, pick colours by id and paint at once. A colour asked of a
 * component falls back to its look and feel when it has none of its own, so the colour ids must be
 * set up before painting starts. Button shapes are left to drawButtonBody, and single-value
 * sliders go on from drawLinearSlider to drawLinearSliderThumb. A few methods also change the
 * component they paint.
 */
#include "widgets/ButtonBody.h"
#include "widgets/StyleSheet.h"

// How the stock controls look. Several routines turn a palette colour's hue a little by the
// control's position, so that neighbouring controls differ slightly.

namespace
{
// Gives the share of a full colour-wheel turn that withRotatedHue expects. Both operands become
// float first, since an integer division would give 0 for every position from 0 up to the divisor.
// A position equal to the divisor is one whole turn and lands on the starting hue again.
float positionHue (int position)
{
    return (float) position / (float) StyleSheet::hueShiftDivisor;
}

// Decides the axis along which drawLinearSlider works. A style outside these four is laid out left
// to right, so a new vertical style has to be added here.
bool isVerticalStyle (juce::Slider::SliderStyle style)
{
    return style == juce::Slider::LinearVertical || style == juce::Slider::LinearBarVertical ||
           style == juce::Slider::TwoValueVertical || style == juce::Slider::ThreeValueVertical;
}
} // namespace

void StyleSheet::playAlertSound()
{
    // The program never beeps.
}

// At 10 pixels, drawScrollbar makes a track 8 wide with corner radius 4 and a thumb 6 wide with
// radius 3.
int StyleSheet::getDefaultScrollbarWidth()
{
    return 10;
}

// Layers the bar from back to front: background, track, track shading, thumb, thumb shading,
// outline. Each layer covers the ones before it, so the order matters. thumbStart already counts
// in the component's coordinates, which is why x or y is not added to it.
void StyleSheet::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                bool isVertical, int thumbStart, int thumbSize, bool, bool)
{
    g.fillAll (bar.findColour (juce::ScrollBar::backgroundColourId));

    const float thickness = (float) (isVertical ? width : height);
    juce::Path track;
    track.addRoundedRectangle ((float) x + 1.0f, (float) y + 1.0f, (float) width - 2.0f, (float) height - 2.0f,
                               (thickness - 2.0f) / 2.0f);
    juce::Path thumb;
    // A size of 0 leaves the path empty, and the fills and the stroke further down then paint
    // nothing.
    if (thumbSize > 0)
    {
        if (isVertical)
            thumb.addRoundedRectangle ((float) x + 2.0f, (float) thumbStart + 2.0f, (float) width - 4.0f,
                                       (float) thumbSize - 4.0f, ((float) width - 4.0f) / 2.0f);
        else
            thumb.addRoundedRectangle ((float) thumbStart + 2.0f, (float) y + 2.0f, (float) thumbSize - 4.0f,
                                       (float) height - 4.0f, ((float) height - 4.0f) / 2.0f);
    }

    g.setColour (bar.findColour (juce::ScrollBar::trackColourId));
    g.fillPath (track);

    // A faint shade towards the far edge gives the track and the thumb some depth.
    const auto shade = [&] (juce::Colour from, juce::Colour to)
    {
        // On a vertical bar at x = 0 that is 10 wide, the gradient runs from 6 to 10; pixels
        // before 6 take the first colour unchanged.
        if (isVertical)
            return juce::ColourGradient (from, (float) x + 0.6f * thickness, 0.0f, to, (float) (x + width), 0.0f,
                                         false);
        return juce::ColourGradient (from, 0.0f, (float) y + 0.6f * thickness, to, 0.0f, (float) (y + height), false);
    };
    g.setGradientFill (shade (juce::Colours::transparentBlack, juce::Colour (0x19000000)));
    g.fillPath (track);

    g.setColour (bar.findColour (juce::ScrollBar::thumbColourId));
    g.fillPath (thumb);

    {
        // The saved state confines the clip to this block; without it the outline below would
        // appear on one half of the thumb only. Using width - width / 2 keeps odd sizes whole: 11
        // gives a clip that starts at 5 and is 6 wide, so it reaches the edge.
        juce::Graphics::ScopedSaveState save (g);
        if (isVertical)
            g.reduceClipRegion (x + width / 2, y, width - width / 2, height);
        else
            g.reduceClipRegion (x, y + height / 2, width, height - height / 2);
        g.setGradientFill (shade (juce::Colour (0x10000000), juce::Colours::transparentBlack));
        g.fillPath (thumb);
    }

    g.setColour (juce::Colour (0x4c000000));
    g.strokePath (thumb, juce::PathStrokeType (0.4f));
}

// ----- Buttons ------------------------------------------------------------------------------------

void StyleSheet::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool isHighlighted,
                                       bool isDown)
{
    // The background colour that JUCE passes is dropped. The body gets the button and its toggle
    // state instead, through the same call as in drawDrawableButton, so both kinds of button share
    // one body.
    drawButtonBody (g, button, isHighlighted, isDown, button.getToggleState());
}

// Takes 70 percent of the height, up to 16: a button 20 high gets 14, and one 30 high would get 21
// but is held at 16. drawButtonText uses it as well, so a change here alters the painted text.
juce::Font StyleSheet::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return juce::Font (juce::jmin (0.7f * (float) buttonHeight, 16.0f));
}

// Starts from the on colour in every state, lifts it to a pale tone turned by the button's place
// in its parent, then dims it by state. Disabled is tested first, so a disabled button fades even
// when it is toggled on or marked alwaysOn.
void StyleSheet::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const int width = button.getWidth();
    const int height = button.getHeight();
    // The text box is inset by 4 on each side, so 12 pixels leave just 4 for the text.
    if (width < 12 || height < 12)
        return;

    g.setFont (getTextButtonFont (button, height));
    auto colour = button.findColour (juce::TextButton::buttonOnColourId)
                      .brighter (0.3f)
                      .withLightness (0.86f)
                      .withRotatedHue (positionHue (button.getX() + button.getY()));
    // A button drawn always on (an action such as "Login") has the text of an on button too.
    if (!button.isEnabled())
        colour = colour.withAlpha (0.33f).withMultipliedBrightness (0.5f);
    else if (!button.getToggleState() && !button.getProperties().contains ("alwaysOn"))
        colour = colour.withMultipliedBrightness (0.66f);
    g.setColour (colour);
    g.drawFittedText (button.getButtonText(), 4, 4, width - 8, height - 8, juce::Justification::centred, 2);
}

// Shows the state through colour, without a tick box: frame and text share one colour, fixed when
// on and a faded foreground when off. The text grows with the height until 12, which it reaches at
// a height of 16.
void StyleSheet::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const int width = button.getWidth();
    const int height = button.getHeight();
    const auto colour = button.getToggleState()
                            ? juce::Colour (0xffffd700)
                            : button.findColour (foregroundColourId).withAlpha (0.33f).withMultipliedSaturation (0.5f);
    g.setColour (colour);
    g.drawRoundedRectangle (1.0f, 1.0f, (float) width - 2.0f, (float) height - 2.0f, 5.0f, 0.7f);
    g.setFont (juce::Font (juce::jmin (0.75f * (float) height, 12.0f)));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 10);
}

void StyleSheet::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool isHighlighted, bool isDown)
{
    // The drawable is the button's child and paints itself.
    drawButtonBody (g, button, isHighlighted, isDown, button.getToggleState());
}

// ----- Text editors, trees, menus, combo boxes, labels ---------------------------------------------

void StyleSheet::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    // raisedColourId is not one of the TextEditor ids, yet the editor can be asked for it, because
    // a component without an override passes the question on to its look and feel.
    g.fillAll (editor.isEnabled() ? editor.findColour (juce::TextEditor::backgroundColourId)
                                  : editor.findColour (raisedColourId));
}

// Disabled wins over focus, and a read-only editor keeps the ordinary outline even when focused,
// so the focus colour marks a field that accepts typing. The argument true also counts focus held
// by a child component.
void StyleSheet::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    juce::Colour colour;
    if (!editor.isEnabled())
        colour = editor.findColour (juce::TextEditor::outlineColourId).withAlpha (0.5f);
    else if (editor.hasKeyboardFocus (true) && !editor.isReadOnly())
        colour = editor.findColour (juce::TextEditor::focusedOutlineColourId);
    else
        colour = editor.findColour (juce::TextEditor::outlineColourId);
    g.setColour (colour);
    g.drawRect (0, 0, width, height, 1);
}

// Builds a triangle in a unit square, pointing down for an open item and right for a closed one,
// then scales it into place. Hovering raises its opacity.
void StyleSheet::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area,
                                           juce::Colour background, bool isOpen, bool isMouseOver)
{
    juce::Path triangle;
    if (isOpen)
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f);
    else
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);
    // Leaves 2 pixels at each side and takes the middle half of the height: an area of 16 by 16 at
    // the origin gives a box of 12 by 8 at (2, 4). The transform keeps proportions, so the
    // triangle becomes 8 by 8, centred in that box.
    const juce::Rectangle<float> box (area.getX() + 2.0f, area.getY() + area.getHeight() / 4.0f, area.getWidth() - 4.0f,
                                      area.getHeight() / 2.0f);
    triangle.applyTransform (triangle.getTransformToScaleToFit (box, true));
    g.setColour (background.contrasting().withAlpha (isMouseOver ? 0.8f : 0.5f).withBrightness (0.5f));
    g.fillPath (triangle);
}

// The menu's position is not passed in, so its size turns the hue instead. Both gradients are
// radial around the top-left corner with the diagonal as radius, so the second colour is reached
// at the bottom-right corner.
void StyleSheet::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const float hue = (float) ((double) (width + height) * 1.1 / (double) hueShiftDivisor);
    const float w = (float) width;
    const float h = (float) height;
    g.setGradientFill (juce::ColourGradient (findColour (raisedColourId), 0.0f, 0.0f,
                                             findColour (panelColourId).darker (0.4f).withRotatedHue (hue), w, h,
                                             true));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setGradientFill (juce::ColourGradient (findColour (edgeColourId), 0.0f, 0.0f,
                                             findColour (edgeColourId).withRotatedHue (hue), w, h, true));
    // Moved in by half a pixel so that the one-pixel line falls on whole pixels and stays inside
    // the menu.
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 4.0f, 1.0f);
}

// Background and text turn by the same hue, so they keep matching. The text rests on the bottom of
// the upper 80 percent of the area: in a header 20 high that is at 16, with 4 pixels free below.
void StyleSheet::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                             const juce::String& sectionName)
{
    const float hue = positionHue (area.getX() / 2 + area.getY() / 2);
    g.setColour (findColour (raisedColourId).withRotatedHue (hue));
    g.fillRect (area);
    g.setFont (getPopupMenuFont().boldened());
    g.setColour (findColour (juce::PopupMenu::headerTextColourId).withRotatedHue (hue));
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int) ((float) area.getHeight() * 0.8f), juce::Justification::bottomLeft, 1);
}

void StyleSheet::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    g.fillAll (box.findColour (juce::ComboBox::backgroundColourId).withAlpha (0.5f));

    const auto edge = box.findColour (fillColourId);
    // The outline fades in from nothing at the top to half opacity at the bottom, the reverse of
    // the one in drawLabel.
    g.setGradientFill (
        juce::ColourGradient (edge.withAlpha (0.0f), 0.0f, 0.0f, edge.withAlpha (0.5f), 0.0f, (float) height, false));
    g.drawRect (0, 0, width, height, 1);

    // Combo boxes always centre their text, whatever the application asked for.
    box.setJustificationType (juce::Justification::centred);

    // The arrow sits in a square at the right end whose side is the smaller dimension. In a box of
    // 100 by 20 the square starts at 80, the tip is at (90, 13) and the upper corners are at (86,
    // 9) and (94, 9).
    const float m = (float) juce::jmin (width, height);
    const float left = (float) width - m;
    juce::Path arrow;
    arrow.addTriangle (left + 0.5f * m, 0.65f * m, left + 0.7f * m, 0.45f * m, left + 0.3f * m, 0.45f * m);
    g.setColour (
        box.findColour (foregroundColourId).withAlpha (0.15f).withMultipliedAlpha (box.isEnabled() ? 1.0f : 0.3f));
    g.fillPath (arrow);
}

// The background is filled in every case. A label under ten pixels in either direction has no real
// room inside the 3-pixel margins, and one being edited has its text shown by the editor; both
// stop there and get no outline either.
void StyleSheet::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    const int width = label.getWidth();
    const int height = label.getHeight();
    if (width <= 9 || height <= 9 || label.isBeingEdited())
        return;

    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (label.isEnabled() ? 1.0f : 0.25f));
    g.setFont (label.getFont());

    auto text = label.getText();
    // Masking goes by component name: each character becomes an asterisk, so abcd shows as ****.
    // Text equal to that name is drawn as it stands. Only the local copy changes, not the label.
    if (label.getName() == "password" && text != "password")
        text = juce::String::repeatedString ("*", text.length());
    // The line limit equals the text height in pixels, 20 for a label 26 high, so it is the font
    // size that decides how many lines fit.
    g.drawFittedText (text, 3, 3, width - 6, height - 6, label.getJustificationType(), juce::jmax (1, height - 6),
                      label.getMinimumHorizontalScale());

    const auto outline = label.findColour (juce::Label::outlineColourId);
    if (!outline.isTransparent())
    {
        g.setGradientFill (juce::ColourGradient (outline.withAlpha (0.5f), 0.0f, 0.0f, outline.withAlpha (0.0f), 0.0f,
                                                 (float) height, false));
        g.drawRect (0, 0, width, height, 1);
    }
}

// ----- Sliders ------------------------------------------------------------------------------------

void StyleSheet::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float, float minSliderPos,
                                   float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Alpha belongs to the component, so it fades the whole slider together with its text box.
    slider.setAlpha (slider.isEnabled() ? 1.0f : 0.5f);
    const bool vertical = isVerticalStyle (style);

    if (!slider.isTwoValue())
    {
        // A range that spans zero fills from zero, so a bipolar control shows its sign.
        const auto p = (float) slider.valueToProportionOfLength (slider.getValue());
        const auto range = slider.getRange();
        // p and z are shares of the length. In a linear range from -12 to 12 a value of 6 gives p
        // = 0.75 and z = 0.5, so on a width of 200 the bar starts at 100 and is 50 wide; -6 fills
        // from 50 to 100. In a range from 0 to 10, z is 0 and the bar grows from the low end.
        // Sorting into lo and hi keeps the width from turning negative.
        const auto z =
            range.getStart() < 0.0 && range.getEnd() > 0.0 ? (float) slider.valueToProportionOfLength (0.0) : 0.0f;
        const float lo = juce::jmin (p, z);
        const float hi = juce::jmax (p, z);
        const float w = (float) width;
        const float h = (float) height;

        if (vertical)
        {
            g.setColour (slider.findColour (juce::Slider::backgroundColourId));
            g.fillRect (width / 4, 0, width / 2, height);
            g.setColour (slider.findColour (juce::Slider::trackColourId));
            // y grows downwards, so the top comes from hi: with h = 100, lo = 0.5 and hi = 0.75
            // the bar starts at 25 and is 25 high.
            g.fillRect (juce::Rectangle<float> ((float) (width / 4), h - hi * h, (float) (width / 2), (hi - lo) * h));
        }
        else
        {
            g.setColour (slider.findColour (juce::Slider::backgroundColourId));
            g.fillRect (0, height / 4, width, height / 2);
            g.setColour (slider.findColour (juce::Slider::trackColourId));
            g.fillRect (juce::Rectangle<float> (lo * w, (float) (height / 4), (hi - lo) * w, (float) (height / 2)));
        }
        // The position is worked out afresh so that it matches the bar just drawn. LinearBar and
        // LinearHorizontal read it; for a vertical style the thumb method derives the place from
        // the value again.
        drawLinearSliderThumb (g, x, y, width, height, p * (vertical ? h : w), minSliderPos, maxSliderPos, style,
                               slider);
        return;
    }

    // Two-value sliders take these colours from the style sheet itself, so a colour set on a
    // single slider has no effect on them.
    auto bar = findColour (insetColourId).withAlpha (0.5f);
    auto range = findColour (foregroundColourId).withAlpha (0.5f);
    auto marker = findColour (foregroundColourId);
    if (!slider.isEnabled())
    {
        bar = bar.withMultipliedAlpha (0.5f);
        range = range.withMultipliedAlpha (0.5f);
        marker = marker.withMultipliedBrightness (0.5f);
    }

    g.setColour (bar);
    g.fillRoundedRectangle ((float) x, (float) y + (float) (height / 4), (float) width, (float) (height / 2), 4.0f);
    const float span = std::abs (maxSliderPos - minSliderPos);
    if (vertical)
    {
        g.setColour (range);
        g.fillRoundedRectangle ((float) (x + width / 4), minSliderPos, (float) (width / 2), span, 4.0f);
        g.setColour (marker);
        for (const float at : { minSliderPos, maxSliderPos })
            g.drawLine ((float) x, at, (float) (x + width), at, 3.0f);
    }
    else
    {
        g.setColour (range);
        g.fillRoundedRectangle (minSliderPos, (float) y + (float) (height / 4), span, (float) (height / 2), 4.0f);
        g.setColour (marker);
        for (const float at : { minSliderPos, maxSliderPos })
            g.drawLine (at, (float) y, at, (float) (y + height), 3.0f);
    }
}

void StyleSheet::drawLinearSliderBackground (juce::Graphics& g, int, int, int, int, float, float, float,
                                             juce::Slider::SliderStyle, juce::Slider&)
{
    // Kept for completeness: drawLinearSlider paints its own background and never calls this.
    g.fillAll (juce::Colour (0xff008000));
}

void StyleSheet::drawLinearSliderThumb (juce::Graphics& g, int, int y, int width, int height, float sliderPos, float,
                                        float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style == juce::Slider::LinearBar)
    {
        g.setColour (juce::Colours::white.withAlpha (0.66f));
        g.drawLine (sliderPos, (float) y + 2.0f, sliderPos, (float) height - 2.0f);
    }

    // Only x enters here, so sliders stacked in one column share a tint.
    const float hue = (float) ((double) slider.getX() * 1.1 / (double) hueShiftDivisor);
    const auto a = slider.findColour (panelColourId).withRotatedHue (hue);
    const auto b = slider.findColour (fillColourId).withRotatedHue (hue);
    const auto c = slider.findColour (raisedColourId).withRotatedHue (hue);
    const auto t = slider.findColour (foregroundColourId).withRotatedHue (hue);
    const float h = (float) height;

    if (style == juce::Slider::LinearHorizontal)
    {
        const int q = height / 4;
        // Keeps the whole thumb inside the slider: at a height of 20, q is 5 and the thumb 10
        // wide, so on a width of 100 the centre stays between 5 and 95. jmax comes last, so in a
        // very narrow slider the left limit wins.
        const int centre = juce::jmax (q, juce::jmin (width - q, (int) sliderPos));
        const float left = (float) (centre - q);
        const float thumbWidth = (float) (height / 2);

        juce::ColourGradient body (b, 0.0f, 0.0f, c, 0.0f, h, false);
        body.addColour (0.3, a);
        body.addColour (0.6, a);
        g.setGradientFill (body);
        g.fillRoundedRectangle (left, 0.0f, thumbWidth, h, 6.0f);

        // Spacing of the five grip lines. A height of 24 gives 2, so they lie at -4, -2, 0, 2 and
        // 4 from the centre; below a height of 12 the integer division gives 0 and they fall on
        // one line.
        const int d = (height / 2) / 6;
        g.setGradientFill (juce::ColourGradient (a, 0.0f, 0.0f, b, 0.0f, h, false));
        for (int i = -2; i <= 2; ++i)
            g.drawLine ((float) (centre + i * d), 4.0f, (float) (centre + i * d), h - 4.0f, 0.7f);

        g.setGradientFill (juce::ColourGradient (t, (float) (centre + q), 0.0f, a, (float) (centre + q), h, true));
        g.drawRoundedRectangle (left, 1.0f, thumbWidth, h - 2.0f, 6.0f, 0.5f);
        return;
    }

    const int thumb = juce::jmin (width, 35);
    const int u = thumb / 4;
    // The thumb is 2 * u high, 16 at the full width of 35. A slider no taller than that is left
    // without one, which also keeps the lower bound of the jlimit below under its upper bound.
    if (u >= height - u)
        return;
    // y grows downwards, hence 1 - p. In a slider 40 wide and 100 high with p = 0.75, centreY is
    // 25, inside the limits 8 and 92, and left is 20 - 17 = 3.
    const auto p = (float) slider.valueToProportionOfLength (slider.getValue());
    const float centreY = juce::jlimit ((float) u, (float) (height - u), (1.0f - p) * h);
    const float left = (float) (width / 2 - thumb / 2);
    const float quarter = (float) u;

    // Two halves meet at centreY. The upper ends in colour a and the lower starts with it, so no
    // seam shows; the outline drawn last is centred on that line.
    g.setGradientFill (juce::ColourGradient (t, 0.0f, centreY - quarter, a, 0.0f, centreY, false));
    g.fillRoundedRectangle (left, centreY - quarter, (float) thumb, quarter, 4.0f);
    g.setGradientFill (juce::ColourGradient (a, 0.0f, centreY, c, 0.0f, centreY + quarter, false));
    g.fillRoundedRectangle (left, centreY, (float) thumb, quarter, 4.0f);
    g.setColour (a);
    g.drawRoundedRectangle (left + 3.0f, centreY - quarter / 2.0f, (float) thumb - 6.0f, quarter, 4.0f, 1.0f);
}

void StyleSheet::drawRotarySlider (juce::Graphics& g, int, int, int width, int height, float sliderPos,
                                   float startAngle, float endAngle, juce::Slider& slider)
{
    // Knobs show their name and value inside the arc, never in a text box.
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    const float w = (float) width;
    const float h = (float) height;
    juce::Path track;
    // The inset of 3 is half the stroke width, so the arc's outer edge touches the bounds without
    // being cut off.
    track.addArc (3.0f, 3.0f, w - 6.0f, h - 6.0f, startAngle, endAngle, true);
    g.setColour (slider.findColour (insetColourId));
    g.strokePath (track, juce::PathStrokeType (6.0f));

    juce::Path value;
    // sliderPos is a share from 0 to 1, and angles are radians clockwise from the top. With a
    // start of 1.2 pi and an end of 2.8 pi, 0.5 ends the arc at 2 pi, straight up.
    value.addArc (3.0f, 3.0f, w - 6.0f, h - 6.0f, startAngle, startAngle + (endAngle - startAngle) * sliderPos, true);
    g.setColour (slider.findColour (fillColourId));
    g.strokePath (value, juce::PathStrokeType (6.0f));

    const auto text = slider.findColour (foregroundColourId);
    g.setColour (text.withAlpha (0.6f));
    // The name is centred in the upper half and the value in the whole area: at a height of 80
    // they sit around 20 and 40.
    g.drawText (slider.getName(), 0, 0, width, height / 2, juce::Justification::centred, true);
    g.setColour (text);
    g.drawText (slider.getTextFromValue (slider.getValue()), 0, 0, width, height, juce::Justification::centred, true);
}

// ----- Windows, tabs, table headers ---------------------------------------------------------------

void StyleSheet::drawCornerResizer (juce::Graphics& g, int w, int h, bool, bool)
{
    juce::Path corner;
    corner.addTriangle (0.0f, (float) h - 2.0f, (float) w - 2.0f, (float) h - 2.0f, (float) w - 2.0f, 0.0f);
    g.setColour (findColour (foregroundColourId).withAlpha (0.15f));
    g.fillPath (corner);
}

void StyleSheet::drawResizableFrame (juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border)
{
    if (border.isEmpty())
        return;
    const auto content = border.subtractedFrom (juce::Rectangle<int> (0, 0, w, h));
    juce::Graphics::ScopedSaveState save (g);
    // The line lies one pixel outside the content, and the clip keeps the content itself
    // untouched. With a border of 4 the content starts at 4 and the line runs at 3. The saved
    // state gives the caller its clip back.
    g.excludeClipRegion (content);
    g.setColour (findColour (panelColourId));
    g.drawRect (content.expanded (1), 1);
}

// Adds the overlap on both sides to the text width, holds the sum between 2 and 8 times the depth
// and then adds 20. The 20 comes after the limit, so a depth of 30 gives results from 80 to 260.
int StyleSheet::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    const juce::Font font ((float) tabDepth * 0.6f);
    const int textWidth = font.getStringWidth (button.getButtonText().trim());
    const int width = textWidth + getTabButtonOverlap (tabDepth) * 2;
    return juce::jlimit (tabDepth * 2, tabDepth * 8, width) + 20;
}

void StyleSheet::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    const float h = (float) header.getHeight();
    g.setGradientFill (
        juce::ColourGradient (findColour (raisedColourId), 0.0f, 0.0f, findColour (fillColourId), 0.0f, h, false));
    // Without an argument fillAll uses the current fill, here the gradient just set.
    g.fillAll();
    g.setColour (findColour (raisedColourId));
    g.drawLine (0.0f, h, (float) header.getWidth(), h, 1.0f);
}

void StyleSheet::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& columnName,
                                        int, int width, int height, bool, bool, int columnFlags)
{
    // Raises the first letter, so size becomes Size; an empty name stays empty. The test that
    // follows sees the changed text, so user_Name is shown as User too.
    auto text = columnName.substring (0, 1).toUpperCase() + columnName.substring (1);
    if (text == "User_Name")
        text = "User";

    g.setFont (juce::Font (13.0f, juce::Font::italic));
    // palette is indexed directly, so it needs at least nine entries before a header is painted.
    g.setColour (palette[8].withMultipliedAlpha (0.5f));
    g.drawText (text, 4, 4, width - 8, height - 8, juce::Justification::centredLeft, false);

    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
    if (forwards || backwards)
    {
        const float h = (float) height;
        const float d = (float) (width - height);
        // Choosing the inset turns the arrow over. In a column of 100 by 20 it spans x from 80 to
        // 90; forwards gives an inset of 7, with the base at y = 13 and the tip at 7, pointing up,
        // and backwards gives 13, which swaps the two.
        const float inset = (forwards ? 0.35f : 0.65f) * h;
        juce::Path triangle;
        triangle.addTriangle (d, h - inset, d + 0.25f * h, inset, d + 0.5f * h, h - inset);
        g.setColour (palette[7]);
        g.fillPath (triangle);
    }

    g.setColour (findColour (raisedColourId));
    g.drawLine ((float) width - 1.0f, 3.0f, (float) width - 1.0f, (float) height - 3.0f);
}
