/*
 * Shows a MidiParam as a knob, bar, fader or switch and turns mouse, typed and menu input into
 * changes of that parameter. setParameter makes the binding and registers for change messages,
 * which come back through refreshFromParameter. paint works out the colours and values, then
 * chooseDrawing picks the shape. mouseDown, mouseDrag and mouseUp work as one sequence that shares
 * dragStartValue and pressTakenByAssign. Menus open asynchronously and deliver their result later
 * through a safe pointer. A timer, which stops itself once the slider is hidden, repaints when the
 * modulation has moved.
 */
#include "widgets/QM_Slider.h"

#include "context/MySharedData.h"
#include "parameters/ObjectWithParamArray.h"
#include "widgets/ParameterPopupMenu.h"
#include "widgets/ShownInWindow.h"
#include "widgets/StyleSheet.h"

#include <cmath>
#include <utility>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
// A knob moves over its whole range for this many pixels of drag; modifiers divide the speed.
constexpr float knobDragPixels = 300.0f;
constexpr float fineDragDivisor = 10.0f;
constexpr int faderLabelHeight = 15;
} // namespace

// The label is added and configured before setParameter runs, because setParameter writes the
// name, parameter, text and colours into it. With a null p the slider starts unbound, and paint
// just fills it with a translucent inset colour.
QM_Slider::QM_Slider (MidiParam* p)
    : shared (MySharedData::getInstance())
{
    glow.setGlowProperties (0.0f, juce::Colour (0xffadd8e6));
    if (p != nullptr)
    {
        juce::Component::setName (p->getName());
        nameLabel.setName (p->getName());
    }

    setRepaintsOnMouseActivity (true);
    setComponentEffect (nullptr);
    setOpaque (false);
    setWantsKeyboardFocus (true);

    addAndMakeVisible (nameLabel);
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setWantsKeyboardFocus (false);
    nameLabel.addListener (this);

    setParameter (p, true);

    if (p != nullptr && p->getValueObject() != nullptr)
    {
        if (!isMouseButtonDown())
            setEnabled (p->isEnabled());
        repaint();
    }
}

// The component effect may point at the glow member and the parameter holds this object as a
// listener, so both ties are cut while the members still exist. Clearing masterReference makes
// weak references to the slider read null from here on.
QM_Slider::~QM_Slider()
{
    stopTimer();
    setComponentEffect (nullptr);
    nameLabel.removeListener (this);
    if (auto* p = parameter.get())
        p->removeChangeListener (this);
    masterReference.clear();
}

// ---- Binding -----------------------------------------------------------------------------------

void QM_Slider::setParameter (MidiParam* p, bool takeName)
{
    // The old parameter loses its listener before the new one gains it, so the slider listens to
    // one parameter at a time. Binding the same parameter again skips the swap, which avoids
    // registering twice, but can still take over its name below.
    if (p != parameter.get())
    {
        if (auto* old = parameter.get())
            old->removeChangeListener (this);
        parameter = p;
        if (p != nullptr)
        {
            p->addChangeListener (this);
            if (auto* valueObject = p->getValueObject())
            {
                refreshFromParameter();
                setEnabled (valueObject->isEnabled());
            }
            else
            {
                // A parameter without a value object has nothing to show, so the previous
                // parameter's name is dropped.
                setNameAndRelabel ({});
            }
        }
        refreshFromParameter();
    }

    if (auto* bound = parameter.get(); bound != nullptr && takeName)
        setNameAndRelabel (bound->getName());
    // setNameAndRelabel returns early when the name is unchanged, yet the label must still be
    // given the new parameter, so it is updated here in any case.
    updateNameLabel();
}

void QM_Slider::refreshFromParameter()
{
    auto* p = parameter.get();
    if (p == nullptr || p->getValueObject() == nullptr)
        return;
    // With a link target the name follows the parameter at each refresh; otherwise a name given to
    // the slider itself stays.
    if (linkTarget != nullptr)
    {
        setNameAndRelabel (p->getName());
        updateNameLabel();
    }
    // mouseDown enables a disabled slider for the length of a press. Putting the parameter's state
    // back while the button is down would make mouseDrag ignore the rest of the drag, so that
    // waits for mouseUp.
    if (!isMouseButtonDown())
        setEnabled (p->isEnabled());
    repaint();
}

void QM_Slider::updateNameLabel()
{
    auto* p = parameter.get();
    // The slider's own name wins; the parameter's name only fills in for an empty one.
    juce::String text = getName();
    if (text.isEmpty() && p != nullptr)
        text = p->getName();

    nameLabel.setName (text);
    nameLabel.setParameter (p);
    // Setting the text would close an entry the user is typing into.
    if (!nameLabel.isTimerRunning() && !nameLabel.isBeingEdited())
        nameLabel.setText (text, juce::dontSendNotification);
    nameLabel.setVisible (showNameLabel);
    copyColoursToLabel();
}

void QM_Slider::setNameAndRelabel (const juce::String& name)
{
    if (name == getName())
        return;
    juce::Component::setName (name);
    updateNameLabel();
}

void QM_Slider::hideNameLabel()
{
    // The flag is needed as well as the call below, because updateNameLabel and setVisible would
    // otherwise show the label again. Hiding it also turns off typed entry, which mouseDown allows
    // only with a visible label.
    showNameLabel = false;
    nameLabel.setVisible (false);
}

void QM_Slider::setDefaultValue (double plainValue)
{
    auto* p = parameter.get();
    if (p == nullptr)
        return;
    const auto full = p->getFullRange();
    const double span = (double) full.end - (double) full.start;
    // Written as a negated comparison so that a NaN span is refused along with an empty or
    // reversed range.
    if (!(span > 0.0) || !std::isfinite (plainValue))
        return;
    // The default is handed over as a linear share of the full range: with a range of 0 to 10, a
    // plain value of 2.5 becomes 0.25. mouseDoubleClick applies the skew when it reads the default
    // back.
    p->setDefaultValue ((float) ((plainValue - full.start) / span), true);
}

void QM_Slider::copyColoursToLabel()
{
    // Explicitly set colours live as "jcclr_<hex id>" properties of the component.
    const auto& properties = getProperties();
    for (int i = 0; i < properties.size(); ++i)
    {
        const auto key = properties.getName (i).toString();
        if (!key.startsWith ("jcclr_"))
            continue;
        const int id = key.substring (6).getHexValue32();
        // The property holds the ARGB bits as a signed int, so opaque colours are negative there:
        // 0xffff0000 is stored as -65536. Going through int to uint32 restores the same bits.
        nameLabel.setColour (id, juce::Colour ((juce::uint32) (int) properties.getValueAt (i)));
    }
}

// ---- Shape -------------------------------------------------------------------------------------

bool QM_Slider::isSwitch() const
{
    auto* p = parameter.get();
    if (p == nullptr || p->getValueObject() == nullptr)
        return false;
    // The current range decides, not the full one: an integer parameter that normally runs from 0
    // to 5 acts as a switch while it is narrowed to 0 to 1.
    const auto current = p->getCurrentRange();
    return current.start == 0.0f && current.end == 1.0f && p->getValueObject()->isIntegerValued();
}

QM_Slider::Drawing QM_Slider::chooseDrawing() const
{
    auto* p = parameter.get();
    if (p == nullptr || p->getValueObject() == nullptr)
        return Drawing::empty;
    // The order matters: a switch stays a switch in any style or shape, and a set style beats the
    // proportions. With the automatic style, 100 by 40 gives a bar, 40 by 100 a vertical bar and
    // 60 by 60 a knob, while alwaysKnob rules out both bars.
    if (isSwitch())
        return Drawing::switchIcon;
    if (style != automaticStyle)
        return Drawing::fader;
    if (getWidth() >= 2 * getHeight() && !alwaysKnob)
        return Drawing::bar;
    if (getHeight() > 2 * getWidth() && !alwaysKnob)
        return Drawing::verticalBar;
    return Drawing::knob;
}

void QM_Slider::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    // Leaving early also keeps the ratio below from dividing by a zero height.
    if (width == 0 || height == 0)
        return;

    if (style == automaticStyle)
    {
        knobLayers.markAllForRedraw();
        const float ratio = (float) width / (float) height;
        if (alwaysKnob || (height >= 35 && ratio > 0.5f && ratio < 2.0f))
        {
            // Puts the label just under the knob, whose size is limited by the shorter side. For
            // 60 wide by 80 high the smaller term is 60 - 8 = 52, and 52 * 0.97 + 2 = 52.44 gives
            // y = 52.
            const int y = (int) ((float) juce::jmin (height - 12 - 5, width - 8) * 0.97f + 2.0f);
            nameLabel.setBounds (0, y, width, 20);
        }
        else
        {
            // Bars and small sliders have no room below the drawing, so the label lies over the
            // whole slider.
            nameLabel.setBounds (0, 0, width, height);
        }
        nameLabel.setJustificationType (juce::Justification::centred);
    }
    else
    {
        nameLabel.setBounds (0, 0, width, faderLabelHeight);
    }
}

// ---- Painting ----------------------------------------------------------------------------------

SliderDrawing::Values QM_Slider::readValues() const
{
    // Without a parameter the default values are returned. The main colour and dark shade are not
    // set here; paint adds them, since they depend on hover and learning.
    SliderDrawing::Values values;
    auto* p = parameter.get();
    if (p == nullptr)
        return values;
    auto* valueObject = p->getValueObject();
    values.value = p->getValue();
    values.modulationOffset = p->getLastModulationOffset();
    values.recording = valueObject != nullptr && valueObject->recording.load();
    values.inverted = p->isInverted();
    values.modulationColour = p->getColour();

    const auto full = p->getFullRange();
    const auto current = p->getCurrentRange();
    values.rangeNarrowed = current.start != full.start || current.end != full.end;
    if (values.rangeNarrowed)
    {
        // The narrowed limits are given as positions within the full range, through that range's
        // own mapping. Clamping first keeps a limit outside the full range from being converted,
        // and clamping again keeps the result within 0 to 1.
        values.rangeStart =
            juce::jlimit (0.0f, 1.0f, full.convertTo0to1 (juce::jlimit (full.start, full.end, current.start)));
        values.rangeEnd =
            juce::jlimit (0.0f, 1.0f, full.convertTo0to1 (juce::jlimit (full.start, full.end, current.end)));
    }
    return values;
}

void QM_Slider::paint (juce::Graphics& g)
{
    // Comes before the early returns, so an unbound or tiny slider also gets its timer back once
    // it is painted.
    startTimerWhenShowing();
    auto* p = parameter.get();
    if (p == nullptr)
    {
        g.fillAll (findColour (StyleSheet::insetColourId).withAlpha (0.75f));
        return;
    }

    shiftColours();
    copyColoursToLabel();
    const int width = getWidth();
    const int height = getHeight();
    if (width < 5 || height < 5)
        return;

    const bool hover = isMouseOverOrDragging (true) && isEnabled();
    auto* valueObject = p->getValueObject();

    // A colour with zero alpha counts as not set and gives way to the style sheet's fill colour.
    // The brightness is then fixed at 0.75, so only hue and saturation tell sliders apart.
    auto base = valueObject != nullptr && valueObject->colour.getAlpha() > 0 ? valueObject->getColour()
                                                                             : findColour (StyleSheet::fillColourId);
    base = base.withBrightness (0.75f);
    if (!isEnabled())
        base = base.withMultipliedSaturation (0.5f);
    // The knob drawings follow the colour they are given and render again only when it changes,
    // so entering and leaving the slider re-renders them once each, not in every hovered paint.
    mainColour = base;
    fillShade = mainColour.withMultipliedBrightness (0.5f);
    darkShade = mainColour.withMultipliedBrightness (0.25f);
    auto shown = mainColour;
    auto shownFill = fillShade;
    auto shownDark = darkShade;
    // Only the local copies are brightened; the members keep the plain colours, and paintSwitch
    // reads mainColour directly.
    if (hover)
    {
        shown = shown.withMultipliedBrightness (1.3f);
        shownFill = shownFill.withMultipliedBrightness (1.3f);
        shownDark = shownDark.withMultipliedBrightness (1.3f);
    }

    if (valueObject == nullptr)
    {
        g.setColour (findColour (StyleSheet::insetColourId).withAlpha (0.5f));
        g.fillRect (2, 2, width - 4, height - 4);
        return;
    }

    if (p->isLearning())
    {
        // While learning, the colours move 30 percent towards orange if a mapping exists already,
        // or towards green if not.
        const auto target = p->hasMapping() ? juce::Colour (0xffffa500) : juce::Colour (0xff008000);
        shown = shown.interpolatedWith (target, 0.3f);
        shownFill = shownFill.interpolatedWith (target, 0.3f);
        shownDark = shownDark.interpolatedWith (target, 0.3f);
    }

    auto values = readValues();
    values.mainColour = shown;
    values.darkShade = shownDark;
    // timerCallback compares against this to decide whether a repaint is due.
    lastPaintedModulation = values.modulationOffset;

    switch (chooseDrawing())
    {
        case Drawing::switchIcon:
            paintSwitch (g);
            break;
        case Drawing::fader:
            SliderDrawing::paintFader (g, *this, values, faderLabelHeight);
            break;
        case Drawing::bar:
            paintBar (g, (float) width, (float) height, shownFill);
            break;
        case Drawing::verticalBar:
        {
            const juce::Graphics::ScopedSaveState state (g);
            // Turns the horizontal bar so that it fills upwards: a point (x, y) lands at (y,
            // height - x), which puts the bar's start at the bottom edge. Length and thickness are
            // therefore passed as height and width. The saved state undoes the transform
            // afterwards.
            g.addTransform (juce::AffineTransform::rotation (-pi / 2.0f).translated (0.0f, (float) height));
            paintBar (g, (float) height, (float) width, shownFill);
            break;
        }
        case Drawing::knob:
            knobLayers.paintKnob (g, *this, values);
            break;
        case Drawing::empty:
            break;
    }
}

// Draws in its own horizontal coordinates, so it serves both directions. It needs a bound
// parameter with a value object, which paint has checked before calling.
void QM_Slider::paintBar (juce::Graphics& g, float length, float thickness, juce::Colour shade)
{
    auto* p = parameter.get();
    const auto inset = findColour (StyleSheet::insetColourId);
    g.setColour (inset);
    g.fillRect (0.5f, 0.5f, juce::jmax (length - 1.0f, 0.0f), juce::jmax (thickness - 1.0f, 0.0f));

    const float v = p->getValue();
    const float m = p->getLastModulationOffset();
    // Kept inside the frame by a pixel at the far end: with a length of 101 and a value of 0.5 the
    // fill is 100 * 0.5 - 1 = 49 wide. Tiny values give 0, not a negative width.
    const float filled = juce::jmax (juce::jmax ((length - 1.0f) * v, 0.0f) - 1.0f, 0.0f);
    const juce::Rectangle<float> fill (0.5f, 0.5f, filled, juce::jmax (thickness - 1.0f, 0.0f));
    g.setColour (shade.withMultipliedBrightness (0.9f));
    g.fillRect (fill);

    // Recording tints the fill red and takes the place of the modulation display.
    if (p->getValueObject()->recording.load())
    {
        g.setColour (juce::Colour (0xffff0000).withAlpha (0.5f));
        g.fillRect (fill);
    }
    else if (m != 0.0f)
    {
        const float a = v * length;
        // The span is clamped to the bar but the gradient is not. With length 100, value 0.75 and
        // offset 0.5, the span runs from 75 to 100 while the gradient reaches on to 125, so the
        // colour is cut off, not squeezed. A negative offset swaps the two ends, hence the minimum
        // and the absolute width below.
        const float b = juce::jlimit (0.0f, 1.0f, v + m) * length;
        const auto colour = p->getColour();
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.0f), a, 0.0f, colour.withAlpha (0.33f),
                                                 (v + m) * length, 0.0f, false));
        const juce::Rectangle<float> span (juce::jmin (a, b), 0.0f, std::abs (b - a), thickness);
        g.fillRect (span);
        g.drawRect (span, 2.0f);
    }

    g.setColour (inset.withAlpha (0.33f));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, length, thickness), 3.0f);
}

void QM_Slider::paintSwitch (juce::Graphics& g)
{
    auto* p = parameter.get();
    auto* valueObject = p->getValueObject();
    // updateNameLabel may have shown the label again, so it is hidden in each paint. The name is
    // drawn directly instead, provided the switch is at least 25 pixels high. A hidden label also
    // means that Ctrl-click opens no text entry on a switch.
    nameLabel.setVisible (false);

    auto area = getLocalBounds().toFloat();
    if (getHeight() >= 25)
    {
        g.setFont (10.0f);
        g.setColour (findColour (StyleSheet::foregroundColourId).withMultipliedAlpha (0.7f));
        g.drawText (getName(), 0, 0, getWidth(), 10, juce::Justification::centred, true);
        area.removeFromTop ((float) juce::jmin (getHeight(), 12));
    }
    area = { area.getX() + 2.0f, area.getY() + 2.0f, juce::jmax (0.0f, area.getWidth() - 4.0f),
             juce::jmax (0.0f, area.getHeight() - 4.0f) };

    const bool isOn = p->getValue() == 1.0f;
    const auto& path = isOn ? valueObject->iconOn : valueObject->icon;
    if (path.isEmpty())
    {
        // No icon: a lamp that is lit while on.
        const float side = juce::jmin (area.getWidth(), area.getHeight(), 14.0f);
        const auto lamp = area.withSizeKeepingCentre (side, side);
        g.setColour (isOn ? mainColour.withBrightness (0.95f) : findColour (StyleSheet::insetColourId));
        g.fillEllipse (lamp);
        g.setColour (findColour (StyleSheet::edgeColourId));
        g.drawEllipse (lamp, 1.0f);
        return;
    }

    juce::DrawablePath icon;
    icon.setPath (path);
    icon.setFill (isOn ? valueObject->iconOnFill : valueObject->iconFill);
    icon.setStrokeType (juce::PathStrokeType (1.75f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    icon.setStrokeFill (isOn ? valueObject->iconOnStroke : valueObject->iconStroke);
    // Icons larger than the area are shrunk to fit; smaller ones keep their own size and are
    // centred.
    icon.drawWithin (g, area, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
}

// ---- Mouse and keyboard ------------------------------------------------------------------------

void QM_Slider::mouseEnter (const juce::MouseEvent& e)
{
    ColorShiftingComponent::mouseEnter (e);
    nameLabel.showValueFor (500);
    showAssignGlow (shared->modAssignMode.load());
}

void QM_Slider::showAssignGlow (bool show)
{
    if (show)
    {
        glow.setGlowProperties (3.0f, shared->modAssignColour);
        setComponentEffect (&glow);
    }
    else if (getComponentEffect() == &glow)
    {
        setComponentEffect (nullptr);
    }
}

void QM_Slider::mouseExit (const juce::MouseEvent& e)
{
    ColorShiftingComponent::mouseExit (e);
    if (getComponentEffect() != nullptr)
        setComponentEffect (nullptr);
}

void QM_Slider::mouseDown (const juce::MouseEvent& e)
{
    pressTakenByAssign = false;
    // A press wakes a disabled slider; mouseUp puts the parameter's own state back when it runs to
    // its end. isEnabled also depends on the parents, so the check below still refuses a press
    // inside a disabled panel.
    if (!isEnabled())
        setEnabled (true);
    auto* p = parameter.get();
    if (p == nullptr || p->getValueObject() == nullptr || !isEnabled())
        return;

    shared->setLastTouchedParameter (p);
    // The modulator tile that listens to the desktop links this press and usually ends the mode
    // before the button comes up, so the rest of the press is remembered as taken.
    pressTakenByAssign = shared->modAssignMode.load();
    if (pressTakenByAssign)
        return;

    // Tested before the popup check because on macOS a Ctrl-click also counts as a popup click;
    // with a visible label the text entry wins.
    if (e.mods.isCtrlDown() && nameLabel.isVisible())
    {
        // The entry opens with what the user would type: a ratio as it reads (4 for 4.0:1), since
        // that is how the entry is read back.
        entryStartText = typedEntryText (*p);
        nameLabel.setText (entryStartText, juce::dontSendNotification);
        nameLabel.showEditor();
        return;
    }

    if (e.mods.isPopupMenu())
    {
        showParameterMenu();
        return;
    }

    if (p->isLearning())
    {
        p->startMidiLearn();
        return;
    }

    if (isSwitch())
    {
        // A switch flips on the press itself, and mouseDrag skips switches, so moving the mouse
        // afterwards does not change it again.
        p->setNormalisedValue (p->getValue() > 0.0f ? 0.0f : 1.0f, true, 0.0);
        return;
    }

    // The gesture opens before the first change, and dragStartValue must be set before dragTo
    // reads it. A bar jumps to the pointer at once, while a knob keeps its value because the drag
    // distance is still 0.
    p->beginGesture();
    dragStartValue = p->getValue();
    dragTo (e);
}

void QM_Slider::mouseDrag (const juce::MouseEvent& e)
{
    auto* p = parameter.get();
    if (p == nullptr || p->getValueObject() == nullptr || !isEnabled() || shared->modAssignMode.load() ||
        pressTakenByAssign || isSwitch() || e.mods.isPopupMenu())
        return;
    dragTo (e);
}

void QM_Slider::dragTo (const juce::MouseEvent& e)
{
    auto* p = parameter.get();
    if (p == nullptr)
        return;

    const float width = (float) getWidth();
    const float height = (float) getHeight();
    const auto position = e.position;
    // Faders and bars take the pointer's absolute position, measured from the bottom when
    // vertical. A knob moves relative to its start, with right and up both adding: from 0.5, a
    // drag of 30 right and 60 up adds 90 / 300 and gives 0.8.
    float v;
    if (style == 1)
        v = (height - position.y) / height;
    else if (width >= 2.0f * height && !alwaysKnob)
        v = position.x / width;
    else if (height < 2.0f * width || alwaysKnob)
        v = dragStartValue + (float) (e.getDistanceFromDragStartX() - e.getDistanceFromDragStartY()) / knobDragPixels;
    else
        v = (height - position.y) / height;

    // Clamped before the fine division, so a fine drag covers at most a tenth of the way to either
    // end: from 0.5, pulling far past the top gives 1, then 0.5 + 0.5 / 10 = 0.55.
    v = juce::jlimit (0.0f, 1.0f, v);
    if (e.mods.isShiftDown() || e.mods.isCtrlDown() || e.mods.isAltDown())
        v = dragStartValue + (v - dragStartValue) / fineDragDivisor;

    p->setNormalisedValue (v, true, 0.0);
    setMouseCursor (juce::MouseCursor::NoCursor);
    repaint();
}

void QM_Slider::mouseUp (const juce::MouseEvent& e)
{
    auto* p = parameter.get();
    if (pressTakenByAssign)
    {
        pressTakenByAssign = false;
        // The assign mode may have ended during the press, so the glow is set again from its
        // present state.
        showAssignGlow (shared->modAssignMode.load());
        return;
    }
    if (shared->modAssignMode.load() || p == nullptr)
        return;

    const bool dragged = e.mouseWasDraggedSinceMouseDown();
    const bool plainClick = !dragged && !e.mods.isPopupMenu() && !e.mods.isCtrlDown();
    // The menu opens asynchronously, so the gesture below ends at once and does not wait for a
    // choice.
    if (plainClick && !p->valueNames.isEmpty())
        showValueNameMenu();

    p->endGesture();
    setEnabled (p->isEnabled());
    // dragTo hid the pointer, so it is put back where the press began before it is shown again.
    if (dragged)
        juce::Desktop::setMousePosition (e.getMouseDownScreenPosition());
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void QM_Slider::mouseDoubleClick (const juce::MouseEvent&)
{
    auto* p = parameter.get();
    if (!isEnabled() || p == nullptr || shared->modAssignMode.load() || pressTakenByAssign)
        return;
    // JUCE reports a double click after the second mouseUp, which has already ended the press's
    // gesture, so the reset needs a pair of its own.
    p->beginGesture();
    p->setNormalisedValue (p->skewProportion (p->getDefaultValue()), true, 0.0);
    p->endGesture();
    repaint();
}

juce::String QM_Slider::typedEntryText (const MidiParam& p)
{
    const double plain = p.getCurrentValue();
    if (p.prefix != ":1")
        return juce::String (plain);
    // The inverse of the conversion in editorHidden: a plain value of 0.75 reads as 4, and typing
    // 4 gives 1 - 1 / 4 = 0.75. A plain value of 1 has no finite ratio, so the entry opens empty.
    const double ratio = 1.0 / (1.0 - plain);
    return std::isfinite (ratio) ? juce::String (ratio) : juce::String();
}

void QM_Slider::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    auto* p = parameter.get();
    if (p == nullptr)
        return;

    // An entry left as it opened, or cancelled (the label then puts its opening text back), changes
    // nothing: reading the text back could move the value, or, for a ratio, turn it into another.
    const auto text = editor.getText().trim();
    // The start text is taken and cleared in one step, so it cannot be compared with a later
    // entry.
    const auto startText = std::exchange (entryStartText, juce::String()).trim();
    if (startText.isNotEmpty() && text == startText)
        return;

    // Only a plain number is taken; text such as "-" or "." has no digit and means nothing.
    if (!text.containsOnly ("0123456789.-") || !text.containsAnyOf ("0123456789"))
        return;

    double x = text.getDoubleValue();
    if (p->prefix == ":1")
        x = 1.0 - 1.0 / x;
    // Typing 0 for a ratio divides by zero and gives an infinite result, which is dropped here.
    if (std::isfinite (x))
        p->setPlainValue ((float) x);
}

void QM_Slider::focusLost (FocusChangeType)
{
    if (auto* p = parameter.get())
        p->endGesture();
}

// ---- Menus -------------------------------------------------------------------------------------

void QM_Slider::showParameterMenu()
{
    auto* p = parameter.get();
    if (p == nullptr)
        return;

    auto menu = buildParameterPopupMenu (p, shared->hasDeveloperRights());

    if (linkTarget != nullptr)
    {
        auto linkMenu = linkTarget->buildParamMenu (p);
        if (linkMenu.getNumItems() > 0)
        {
            std::unique_ptr<juce::Drawable> icon;
            // The default look and feel need not be a StyleSheet; in that case the submenu simply
            // has no icon.
            if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
                icon = sheet->icons[89].createCopy();
            menu.addSubMenu ("Parameter", linkMenu, true, std::move (icon));
        }
    }

    juce::Component::SafePointer<QM_Slider> safeThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [safeThis] (int result)
                        {
                            if (safeThis != nullptr)
                                safeThis->handleParameterMenuResult (result);
                        });
}

namespace
{
QM_Slider::ModMixerOpener& modMixerOpener()
{
    // One opener is shared by all sliders and created on first use. Until setModMixerOpener is
    // called it is empty, and the menu action then does nothing.
    static QM_Slider::ModMixerOpener opener;
    return opener;
}
} // namespace

void QM_Slider::setModMixerOpener (ModMixerOpener opener)
{
    modMixerOpener() = std::move (opener);
}

void QM_Slider::handleParameterMenuResult (int result)
{
    // Read again because the menu answers later, and the binding may have been cleared in the
    // meantime.
    auto* p = parameter.get();
    if (p == nullptr)
        return;

    switch (applyParameterMenuResult (*p, result, linkTarget))
    {
        case ParameterMenu::Action::refreshFromParameter:
            refreshFromParameter();
            break;
        case ParameterMenu::Action::repaint:
            repaint();
            break;
        case ParameterMenu::Action::openModMixer:
            if (auto& opener = modMixerOpener())
                opener (*this, *p);
            break;
        case ParameterMenu::Action::nothing:
            break;
    }
}

juce::PopupMenu QM_Slider::buildValueNameMenu() const
{
    juce::PopupMenu menu;
    auto* p = parameter.get();
    if (p == nullptr)
        return menu;
    const int count = p->valueNames.size();
    for (int c = 1; c <= count; ++c)
        menu.addItem (c, p->valueNames[(count - 1) * c / count]);
    return menu;
}

void QM_Slider::showValueNameMenu()
{
    juce::Component::SafePointer<QM_Slider> safeThis (this);
    buildValueNameMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                        [safeThis] (int result)
                                        {
                                            if (safeThis != nullptr)
                                                safeThis->selectValueName (result);
                                        });
}

void QM_Slider::selectValueName (int result)
{
    auto* p = parameter.get();
    if (result <= 0 || p == nullptr)
        return;
    const int count = p->valueNames.size();
    if (count == 0)
        return;

    // One name is the whole range: it stands for position 0 (dividing by count - 1 would not).
    const double position = count > 1 ? (double) (result - 1) / (double) (count - 1) : 0.0;
    // The small addition keeps rounding from dropping an index: with 4 names and result 3, the
    // position is 2 / 3, and 3 * (2 / 3) must floor to 2, not 1.
    const int index = juce::jlimit (0, count - 1, (int) std::floor ((count - 1) * position + 1.0e-9));
    const auto name = p->valueNames[index];

    if (!p->valueNamesAreNumbers)
    {
        p->setNormalisedValue ((float) position, true, 0.0);
        return;
    }
    // Numeric names set the plain value they spell, so "1/4" becomes 0.25. A zero or unreadable
    // denominator gives infinity and is refused below.
    const double number = name.startsWith ("1/") ? 1.0 / name.substring (2).getDoubleValue() : name.getDoubleValue();
    if (std::isfinite (number))
        p->setPlainValue ((float) number);
}

// ---- Other overrides ---------------------------------------------------------------------------

void QM_Slider::setVisible (bool shouldBeVisible)
{
    juce::Component::setVisible (shouldBeVisible);
    nameLabel.setVisible (shouldBeVisible && showNameLabel);
}

void QM_Slider::enablementChanged()
{
    // Also runs when a parent is enabled or disabled, since JUCE passes that change down to the
    // children.
    setAlpha (isEnabled() ? 1.0f : 0.5f);
}

void QM_Slider::lookAndFeelChanged()
{
    // The knob's layers are kept between paints, so a new look must mark them stale or the old
    // colours would stay.
    copyColoursToLabel();
    knobLayers.markAllForRedraw();
    repaint();
}

void QM_Slider::moved()
{
    // The highlight layer faces the top of the screen, so it depends on where the slider is.
    knobLayers.markForRedraw (SliderDrawing::highlightLayer);
    repaint();
}

void QM_Slider::visibilityChanged()
{
    startTimerWhenShowing();
}

void QM_Slider::parentHierarchyChanged()
{
    startTimerWhenShowing();
}

void QM_Slider::startTimerWhenShowing()
{
    // Called from paint and from the visibility and hierarchy callbacks; the running check keeps
    // those calls from restarting the interval. Stopping is left to timerCallback.
    if (!isTimerRunning() && isShownInWindow (*this))
        startTimer (timerIntervalMs);
}

void QM_Slider::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshFromParameter();
}

void QM_Slider::timerCallback()
{
    // A hidden slider costs nothing: the timer starts again when it is shown (or painted).
    if (!isShownInWindow (*this))
    {
        stopTimer();
        return;
    }
    auto* p = parameter.get();
    if (p == nullptr || p->getValueObject() == nullptr)
        return;

    // moved reports only changes relative to the parent. Comparing screen positions also catches a
    // move of the window or of a parent.
    const auto position = getScreenPosition();
    if (position != lastScreenPosition)
    {
        lastScreenPosition = position;
        knobLayers.markForRedraw (SliderDrawing::highlightLayer);
    }
    // Modulated sliders animate, but only when the modulation moved since the last paint.
    if (p->hasModulation() && p->getLastModulationOffset() != lastPaintedModulation)
        repaint();
}
