/*
 * Turns three sliders into a live palette seed. A slider change or a drag on the panel runs
 * updateColour(), which passes getColour() to the default StyleSheet and has the whole top-level
 * component pick up the new colours. Meanwhile a timer polls shouldStayOpen() and, once that
 * fails, detaches and deletes the panel, so a plain pointer to it can dangle at any later tick.
 */
#include "editor/ColorShifter.h"

#include "widgets/StyleSheet.h"

ColorShifter::ColorShifter (juce::Colour seed)
{
    const auto setUp = [this] (juce::Slider& s, double low, double high, double value)
    {
        s.setSliderStyle (juce::Slider::LinearHorizontal);
        s.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        s.setRange (low, high);
        // The seed is clamped into the slider's range, so a grey seed with saturation 0 starts at
        // 0.1 and getColour() may differ from it. No notification is sent: opening the panel
        // leaves the palette alone.
        s.setValue (juce::jlimit (low, high, value), juce::dontSendNotification);
        s.addListener (this);
        addAndMakeVisible (s);
    };
    setUp (hue, 0.0, 1.0, seed.getHue());
    setUp (saturation, minSaturation, maxSaturation, seed.getSaturation());
    setUp (brightness, minBrightness, maxBrightness, seed.getBrightness());

    // Drags on the sliders arrive here too, so the palette follows the mouse.
    removeMouseListener (this);
    addMouseListener (this, true);
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    // The first check comes about 100 ms from now, so the creator has to show the panel and give
    // it the focus before then or it closes at once.
    startTimer (100);
}

ColorShifter::~ColorShifter()
{
    removeMouseListener (this);
}

juce::Colour ColorShifter::getColour() const
{
    return juce::Colour ((float) hue.getValue(), (float) saturation.getValue(), (float) brightness.getValue(), 1.0f);
}

void ColorShifter::updateColour()
{
    if (auto* sheet = StyleSheet::getDefault())
        sheet->setUserSeedColour (getColour());
    repaint();
    // Told after the sheet has its new seed, because components look their colours up again on
    // this call.
    if (auto* top = getTopLevelComponent())
        top->sendLookAndFeelChange();
}

bool ColorShifter::shouldStayOpen() const
{
    if (hasKeyboardFocus (true))
        return true;
    for (auto* s : { &hue, &saturation, &brightness })
        if (s->isMouseButtonDown())
            return true;
    return false;
}

void ColorShifter::mouseDrag (const juce::MouseEvent&)
{
    updateColour();
}

void ColorShifter::sliderValueChanged (juce::Slider*)
{
    updateColour();
}

void ColorShifter::timerCallback()
{
    if (shouldStayOpen())
        return;
    stopTimer();
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
    // Must stay the last statement: no member may be touched after it.
    delete this;
}

void ColorShifter::resized()
{
    // Three equal bands, one per slider: a height of 128 gives x = 40 and sliders at y = 24, 64
    // and 104, leaving room above each for its caption.
    const float x = (float) (getHeight() - 8) / 3.0f;
    const int width = getWidth() - 20;
    hue.setBounds (10, (int) (x * 0.5f + 4.0f), width, 15);
    saturation.setBounds (10, (int) (x * 1.5f + 4.0f), width, 15);
    brightness.setBounds (10, (int) (x * 2.5f + 4.0f), width, 15);
    repaint();
}

void ColorShifter::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::raisedColourId));

    const juce::Colour red (0xffff0000);
    juce::ColourGradient rainbow (red, 0.0f, 0.0f, red, (float) getWidth(), 0.0f, false);
    // Hue is circular, so red stands at both ends and nine stops fill the tenths between; the
    // middle one (i = 5) is red turned halfway, cyan.
    for (int i = 1; i <= 9; ++i)
        rainbow.addColour (i / 10.0, red.withRotatedHue ((float) i / 10.0f));
    g.setGradientFill (rainbow);
    g.fillRect (hue.getX(), hue.getBottom(), hue.getWidth(), 4);

    g.setColour (findColour (StyleSheet::foregroundColourId));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    const auto label = [&g] (juce::Slider& s, const char* text)
    { g.drawText (text, s.getX(), s.getY() - 14, s.getWidth(), 12, juce::Justification::centred); };
    label (saturation, "Saturation");
    label (brightness, "Brightness");
    label (hue, "Color");

    drawPanelOutline (g, *this);
}

void drawPanelOutline (juce::Graphics& g, juce::Component& c)
{
    if (c.getWidth() < 8 || c.getHeight() < 8)
        return;
    auto top = c.findColour (StyleSheet::fillColourId).withMultipliedBrightness (0.5f);
    // The hue turns slightly with the width: 300 pixels give 0.02 of a full circle.
    auto bottom = c.findColour (StyleSheet::raisedColourId).withRotatedHue ((float) c.getWidth() / 15000.0f);
    if (c.isMouseOverOrDragging (true))
    {
        top = top.withMultipliedBrightness (1.2f);
        bottom = bottom.withMultipliedBrightness (1.25f);
    }
    // Multiplies on top of the mouse-over factors: with both, top is brightened by 1.2 * 1.4 =
    // 1.68.
    if (c.hasKeyboardFocus (true))
    {
        bottom = bottom.withMultipliedBrightness (1.5f);
        top = top.withMultipliedBrightness (1.4f);
    }
    g.setGradientFill (juce::ColourGradient::vertical (top, 0.0f, bottom, (float) c.getHeight()));
    g.drawRect (c.getLocalBounds().toFloat(), 2.0f);
}
