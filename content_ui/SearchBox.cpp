/*
 * Draws and edits the browser's search text on top of juce::Label. A press swaps the placeholder
 * for a blank, the editor that opens drops that blank, and a text that ends up empty becomes the
 * placeholder again in textWasChanged. Listeners therefore have to treat the placeholder as "no
 * search". Painting and pressing take their positions from the static geometry functions, which
 * depend on the size alone.
 */
#include "content_ui/SearchBox.h"

#include "widgets/StyleSheet.h"

SearchBox::SearchBox()
    : juce::Label ("search", placeholder)
{
    setJustificationType (juce::Justification::centred);
    // A single click edits, a double click adds nothing, and losing the focus keeps what was
    // typed.
    setEditable (true, false, false);
    setBorderSize (juce::BorderSize<int> (4));
    setColour (juce::Label::textColourId, findColour (StyleSheet::foregroundColourId));
    setText (placeholder, juce::dontSendNotification);
}

juce::Rectangle<int> SearchBox::clearZone (int width, int height)
{
    // In a box of 200 by 30 the square is 24 wide and starts at 176. isInClearZone takes presses
    // from a little further left, beyond 170.
    const auto side = height - 6;
    return { width - side, 0, side, side };
}

juce::Rectangle<int> SearchBox::textArea (int width, int height)
{
    // At 200 by 30 the text runs from 12 to 176, just where the "X" square begins.
    const auto left = juce::roundToInt (0.4f * (float) height);
    return { left, 2, width - left - (height - 6), height - 4 };
}

juce::Rectangle<float> SearchBox::iconArea (int width, int height)
{
    // At 200 by 30 the icon is 15 square at x 173, which leaves 12 to its right, the same margin
    // the text has on the left.
    const auto side = (float) (height - 15);
    return { (float) width - side - 0.4f * (float) height, ((float) height - side) / 2.0f, side, side };
}

juce::Rectangle<int> SearchBox::placeholderTextArea (int width, int height)
{
    const auto left = juce::roundToInt (0.4f * (float) height);
    const auto side = height - 15;
    return { left, 2, width - left - side, height - 4 };
}

bool SearchBox::showsPlaceholderLook (const juce::String& text)
{
    return text.isEmpty() || text == " ";
}

void SearchBox::mouseDown (const juce::MouseEvent& event)
{
    // A blank is used and not an empty text, because textWasChanged would turn an empty one
    // straight back into the placeholder. Listeners are not told, as nothing was searched for.
    if (getText() == placeholder)
        setText (" ", juce::dontSendNotification);
    if (isInClearZone (event.x, getWidth(), getHeight()))
        setText ({}, juce::sendNotification);
    juce::Label::mouseDown (event);
}

void SearchBox::textWasChanged()
{
    // This sets the text from within a text change. It ends after one round, since the placeholder
    // is not empty.
    if (getText().isEmpty())
        setText (placeholder, juce::sendNotification);
}

void SearchBox::editorShown (juce::TextEditor* editor)
{
    if (editor == nullptr)
        return;
    // Only the blank left by the first press is cleared, so a typed "Searchlight" stays editable.
    if (showsPlaceholderLook (editor->getText()))
        editor->setText ({}, juce::dontSendNotification);
    // The editor is see-through, so the pill painted by this component stays visible behind the
    // typed text.
    editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::textColourId, findColour (StyleSheet::foregroundColourId));
    editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    const auto height = getHeight();
    const auto fontHeight = (int) editor->getFont().getHeight();
    // At height 30 the left indent is 12, equal to that of textArea, so the text does not jump
    // when editing starts. A font taller than the box gets a top indent of 0.
    editor->setIndents ((int) ((float) height * 0.5f * 0.8f), juce::jmax (0, (height - fontHeight) / 2));
}

juce::Path SearchBox::searchIconPath() const
{
    if (auto icon = StyleSheet::copyDefaultIcon (StyleSheet::searchIcon))
        if (!icon->getPath().isEmpty())
            return icon->getPath();
    // Without the style sheet's icon: a lens and its handle.
    juce::Path path;
    path.addEllipse (0.0f, 0.0f, 10.0f, 10.0f);
    path.startNewSubPath (8.5f, 8.5f);
    path.lineTo (14.0f, 14.0f);
    return path;
}

void SearchBox::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    setColour (juce::TextEditor::textColourId, findColour (StyleSheet::foregroundColourId));

    g.setColour (findColour (StyleSheet::insetColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, (float) h / 2.0f);
    g.setColour (findColour (StyleSheet::panelColourId).withBrightness (0.8f));

    // While an editor is open it draws the text itself; drawing it here as well would show it
    // twice.
    if (getCurrentTextEditor() == nullptr)
    {
        const auto font = getFont();
        g.setFont (font);
        if (showsPlaceholderLook (getText()))
        {
            auto path = searchIconPath();
            const auto square = iconArea (w, h);
            // The path is scaled first and stroked afterwards, so the line stays 1.3 thick at any
            // box size.
            path.applyTransform (path.getTransformToScaleToFit (square, true));
            g.strokePath (path, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
            g.drawText ("Search", placeholderTextArea (w, h), juce::Justification::centredLeft, false);
        }
        else
        {
            g.drawText (getText(), textArea (w, h), juce::Justification::centredLeft, false);
            g.setColour (juce::Colours::darkred.interpolatedWith (juce::Colours::darkgrey, 0.66f));
            g.setFont (juce::Font ((float) (h - 4)));
            g.drawText ("X", clearZone (w, h), juce::Justification::centred, false);
        }
    }

    if (w < 8 || h < 8)
        return;
    auto top = findColour (StyleSheet::fillColourId);
    top = top.withMultipliedBrightness (0.5f);
    // The hue moves slightly with the width: 300 pixels turn it by 0.02.
    auto bottom = findColour (StyleSheet::raisedColourId).withRotatedHue ((float) w / 15000.0f);
    if (isMouseOverOrDragging (true))
    {
        top = top.withMultipliedBrightness (1.2f);
        bottom = bottom.withMultipliedBrightness (1.25f);
    }
    if (hasKeyboardFocus (true))
    {
        bottom = bottom.withMultipliedBrightness (1.5f);
        top = top.withMultipliedBrightness (1.4f);
    }
    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, (float) h, false));
    // The outline is inset by half a pixel, so its one-pixel line lies fully inside the component.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f, (float) h / 2.0f, 1.0f);
}
