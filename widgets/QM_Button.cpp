/*
 * Binds a clickable on/off button to a MidiParam and draws it from that parameter's state. A press
 * opens a gesture and sets the value to 0 or 1, and the release closes the gesture, so the two
 * handlers have to agree on which clicks they pass over. Change notices from the parameter lead to
 * applyParameterState, which picks the glow and body colours and repaints. Painting reads the
 * parameter afresh: body first, then either an icon or a fitted name. The parameter is held
 * weakly, so methods look it up again and check it for null.
 */
#include "widgets/QM_Button.h"

#include "context/MySharedData.h"
#include "widgets/ButtonBody.h"
#include "widgets/StyleSheet.h"

namespace
{
// Mode 1 toggles; mode 2 holds only while pressed.
constexpr int momentaryMode = 2;

std::unique_ptr<juce::DrawablePath> makeDrawable (const juce::Path& path, const juce::FillType& fill,
                                                  const juce::FillType& stroke)
{
    auto icon = std::make_unique<juce::DrawablePath>();
    icon->setPath (path);
    icon->setFill (fill);
    icon->setStrokeType (juce::PathStrokeType (1.75f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    icon->setStrokeFill (stroke);
    return icon;
}

// Whether the program's look is light: the seed colour of the default look and feel is bright.
bool isLightLook()
{
    auto& laf = juce::LookAndFeel::getDefaultLookAndFeel();
    // A default look without a seed colour counts as dark.
    if (!laf.isColourSpecified (StyleSheet::seedColourId))
        return false;
    return laf.findColour (StyleSheet::seedColourId).getBrightness() >= 0.5f;
}
} // namespace

QM_Button::QM_Button (MidiParam* p)
    : shared (MySharedData::getInstance())
{
    jassert (p != nullptr);
    if (p != nullptr)
    {
        setTooltip (p->getName());
        if (p->getValueObject() != nullptr)
            setName (p->getName());
    }
    parameter = p;

    setRepaintsOnMouseActivity (true);
    if (p != nullptr)
    {
        // Listening starts even when there is no value object yet; applyParameterState then
        // returns early on a notice until one exists.
        p->addChangeListener (this);
        if (p->getValueObject() != nullptr)
        {
            applyParameterState();
            repaint();
        }
    }
}

QM_Button::~QM_Button()
{
    // The component keeps a plain pointer to glow, a member that is destroyed before the Component
    // base, so the effect is detached first. The parameter may already be gone, hence the check
    // before unregistering.
    setComponentEffect (nullptr);
    if (auto* p = parameter.get())
        p->removeChangeListener (this);
    masterReference.clear();
}

// ---- Configuration -----------------------------------------------------------------------------

void QM_Button::setMomentary (bool momentary)
{
    auto* p = parameter.get();
    jassert (p != nullptr);
    if (p == nullptr)
        return;
    p->setTriggerMode (momentary ? 1 : 0);
    p->setRange (0.0f, 1.0f);
    p->setCurrentRange (0.0f, 1.0f);
    if (auto* valueObject = p->getValueObject())
        valueObject->setIntegerValued (true);
}

bool QM_Button::isMomentary() const
{
    auto* p = parameter.get();
    return p != nullptr && p->getTriggerMode() == momentaryMode;
}

void QM_Button::setConnectedEdges (int flags)
{
    if (flags != connectedEdges)
    {
        connectedEdges = flags;
        repaint();
    }
    // Written even when the flags are unchanged: a new button starts with connectedEdges at 12 but
    // without this property, so a first call with 12 must still set it.
    getProperties().set ("square", flags != 0);
}

// The substitute is owned by the button and becomes the bound parameter, so later calls return the
// same object. The button listens to it as it would to a given one.
MidiParam* QM_Button::getOrCreateParameter()
{
    if (parameter == nullptr)
    {
        ownParameter = std::make_unique<MidiParam> ("button", juce::NormalisableRange<float> (0.0f, 1.0f));
        parameter = ownParameter.get();
        ownParameter->addChangeListener (this);
    }
    return parameter.get();
}

std::unique_ptr<juce::DrawablePath> QM_Button::makeIcon() const
{
    auto* p = parameter.get();
    auto* valueObject = p != nullptr ? p->getValueObject() : nullptr;
    if (valueObject == nullptr)
        return makeDrawable ({}, juce::Colours::transparentBlack, juce::Colours::transparentBlack);
    return makeDrawable (valueObject->icon, valueObject->iconFill, valueObject->iconStroke);
}

// The path is empty when the value object has no on-icon. paint does not call this; it copies the
// same three fields over the result of makeIcon.
std::unique_ptr<juce::DrawablePath> QM_Button::makeOnIcon() const
{
    auto* p = parameter.get();
    auto* valueObject = p != nullptr ? p->getValueObject() : nullptr;
    if (valueObject == nullptr)
        return makeDrawable ({}, juce::Colours::transparentBlack, juce::Colours::transparentBlack);
    return makeDrawable (valueObject->iconOn, valueObject->iconOnFill, valueObject->iconOnStroke);
}

// ---- Parameter state ---------------------------------------------------------------------------

void QM_Button::changeListenerCallback (juce::ChangeBroadcaster*)
{
    applyParameterState();
}

void QM_Button::applyParameterState()
{
    auto* p = parameter.get();
    if (p == nullptr || p->getValueObject() == nullptr)
        return;

    // Learning wins over modulation when both apply. While learning, the glow is orange if a
    // mapping already exists and green if not. The effect pointer is the same glow object in both
    // cases, so a mere change of its colour shows through the repaint at the end.
    if (p->isLearning())
    {
        glow.setGlowProperties (3.0f, p->hasMapping() ? juce::Colour (0xffffa500) : juce::Colour (0xff008000));
        setComponentEffect (&glow);
    }
    else if (p->hasModulation())
    {
        glow.setGlowProperties (
            3.0f, findColour (StyleSheet::edgeColourId).interpolatedWith (juce::Colour (0xff0000ff), 0.5f));
        setComponentEffect (&glow);
    }
    else
    {
        glow.setGlowProperties (0.0f, juce::Colours::transparentBlack);
        setComponentEffect (nullptr);
    }

    const auto colour = p->getValueObject()->getColour();
    // The on colour has its brightness held between 0.1 and 0.66 and the off colour gets half of
    // that, so the two states differ even for black: 0.9 gives 0.66 and 0.33, and 0 gives 0.1 and
    // 0.05.
    const float t = juce::jlimit (0.1f, 0.66f, colour.getBrightness());
    setColour (juce::TextButton::buttonOnColourId, colour.withBrightness (t));
    setColour (juce::TextButton::buttonColourId, colour.withBrightness (t * 0.5f));

    if (linkTarget != nullptr)
        setName (p->getName());
    repaint();
}

// ---- Mouse -------------------------------------------------------------------------------------

void QM_Button::showLearnMenu()
{
    // Not checked for null here: mouseDown calls this after its own check. The result arrives
    // later, when the button or the parameter may be gone, so the callback looks both up again.
    auto* p = parameter.get();
    juce::PopupMenu menu;
    p->addLearnMenuItems (menu);
    juce::Component::SafePointer<QM_Button> safeThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [safeThis] (int result)
                        {
                            if (safeThis != nullptr)
                                if (auto* bound = safeThis->parameter.get())
                                    bound->handleLearnMenuResult (result);
                        });
}

void QM_Button::mouseDown (const juce::MouseEvent& e)
{
    auto* p = parameter.get();
    if (!isEnabled() || p == nullptr || p->getValueObject() == nullptr)
        return;

    // The learner's own check reads the pointer's buttons as the system reports them now; the
    // event says what this click was.
    if (e.mods.isPopupMenu())
    {
        showLearnMenu();
        return;
    }
    if (p->showLearnMenu (e, this))
        return;

    // Reached only after the learn menu had its chance, so a click that opens the menu does not
    // count as touching the parameter.
    shared->setLastTouchedParameter (p);

    // A momentary button that is already on goes to the other branch and is switched off, so its
    // release finds 0 and leaves the value alone.
    if (p->getTriggerMode() == momentaryMode && p->getValue() == 0.0f)
    {
        p->beginGesture();
        p->setNormalisedValue (1.0f, true, 0.0);
    }
    else
    {
        const float v = p->getValue();
        p->beginGesture();
        p->setNormalisedValue (v == 0.0f ? 1.0f : 0.0f, true, 0.0);
    }

    if (onPress)
        onPress();
    repaint();
}

void QM_Button::mouseUp (const juce::MouseEvent& e)
{
    auto* p = parameter.get();
    if (p == nullptr)
        return;
    // A press that opened the learn menu began no gesture, so its release must leave before
    // endGesture.
    if (e.mods.isPopupMenu() || p->showLearnMenu (e, this))
        return;

    if (p->getTriggerMode() == momentaryMode && p->getValue() != 0.0f)
        p->setNormalisedValue (0.0f, true, 0.0);
    // Every press began a gesture, including the press that switched off a momentary button that
    // MIDI had turned on; leaving that one open would keep the host's gesture open for good.
    p->endGesture();
    repaint();
}

// ---- Painting ----------------------------------------------------------------------------------

juce::Colour QM_Button::getTextColour (bool isOn, bool hasIcon) const
{
    auto* p = parameter.get();
    auto* valueObject = p != nullptr ? p->getValueObject() : nullptr;

    auto colour = findColour (StyleSheet::foregroundColourId);
    if (hasIcon && valueObject != nullptr)
        colour = (isOn && !valueObject->iconOn.isEmpty() ? valueObject->iconOnStroke : valueObject->iconStroke).colour;
    // A value object's own colour, unless fully transparent, overrides both the foreground and the
    // icon's stroke colour.
    if (valueObject != nullptr && valueObject->colour.getAlpha() > 0)
        colour = valueObject->getColour();

    const float b = colour.getBrightness();
    // Keeps contrast with the look: a brightness of 0.5 becomes 0.25 on a light look and 0.75 on a
    // dark one.
    colour = colour.withBrightness (isLightLook() ? juce::jmin (b, 0.25f) : juce::jmin (1.0f, juce::jmax (b, 0.75f)));

    if (!hasIcon && colour.getSaturation() > 0.33f)
        colour = colour.withSaturation (0.33f);
    if (!isOn)
        colour = colour.withMultipliedSaturation (0.3f);
    // Comes last so that its brightness of 0.8 replaces the limit set above, on a light look too.
    if (!isOn && p != nullptr && p->offHighlight)
        colour = colour.withRotatedHue (0.1f).withBrightness (0.8f);
    return colour;
}

void QM_Button::setLabelText (const juce::String& text)
{
    labelText = text;
    repaint();
}

juce::String QM_Button::getLabelText() const
{
    if (labelText.isNotEmpty())
        return labelText;
    auto* p = parameter.get();
    return p != nullptr ? p->getName() : juce::String();
}

// Shrinks the font by the ratio of the room to the name's natural width. On a 24 by 24 button the
// height starts at 14 and the room is 20: a name 28 wide gets 14 * 20 / 28 = 10, while one 70 wide
// would get 4 and is held at 8. On a button 12 high the font starts at 6, and the lower limit
// drops to 6 with it, so fitting never enlarges it.
juce::Font QM_Button::fontForName (const juce::Font& base, const juce::String& name, int width, int height)
{
    auto font = base.withHeight ((float) juce::jmin (height - 6, 14));
    const float room = (float) (width - juce::jmin (height / 5, width / 5));
    const float natural = font.getStringWidthFloat (name);
    if (natural > room && natural > 0.0f && room > 0.0f)
        font = font.withHeight (
            juce::jmax (juce::jmin (smallestNameHeight, font.getHeight()), font.getHeight() * room / natural));
    return font;
}

void QM_Button::paint (juce::Graphics& g)
{
    auto* p = parameter.get();
    auto* valueObject = p != nullptr ? p->getValueObject() : nullptr;
    if (valueObject == nullptr)
        return;

    const bool isOn = p->getCurrentValue() > 0.0f;
    auto icon = makeIcon();
    // Without an on-icon the normal icon stays while the button is on.
    if (isOn && !valueObject->iconOn.isEmpty())
    {
        icon->setPath (valueObject->iconOn);
        icon->setFill (valueObject->iconOnFill);
        icon->setStrokeFill (valueObject->iconOnStroke);
    }

    drawButtonBody (g, *this, isMouseOverOrDragging (true), isMouseButtonDown(), isOn);

    const bool hasIcon = icon->getPath().getLength() > 0.0f;
    const auto textColour = getTextColour (isOn, hasIcon);

    const int width = getWidth();
    const int height = getHeight();
    // Below 10 pixels either way just the body is drawn. This also keeps the font height, at most
    // height - 6, above zero.
    if (width < 10 || height < 10)
        return;
    const int inset = juce::jmin (height / 5, width / 5);

    if (!hasIcon)
    {
        // Only hue and saturation of the text colour survive here; the lightness follows the
        // look's foreground colour.
        g.setColour (textColour.withLightness (findColour (StyleSheet::foregroundColourId).getBrightness()));
        const auto name = getLabelText();
        g.setFont (fontForName (g.getCurrentFont(), name, width, height));
        g.drawText (name, inset / 2, inset / 2, width - inset, height - inset, juce::Justification::centred, true);
        return;
    }

    auto stroke = textColour.interpolatedWith (icon->getStrokeFill().colour, 0.5f);
    if (stroke.getLightness() > 0.66f)
        stroke = stroke.withLightness (0.66f);
    const auto iconFill = icon->getFill().colour;
    // A fully transparent fill is kept, since blending it with the text colour would fill in an
    // icon meant as an outline.
    const auto fill = iconFill.isTransparent() ? iconFill : textColour.interpolatedWith (iconFill, 0.5f);

    icon->setFill (fill);
    icon->setStrokeFill (stroke);
    icon->setStrokeType (juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    icon->drawWithin (g, juce::Rectangle<int> (inset, inset, width - 2 * inset, height - 2 * inset).toFloat(),
                      juce::RectanglePlacement::centred, 1.0f);
}
