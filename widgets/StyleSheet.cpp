/*
 * Expands one seed colour into a palette and publishes it to everything that draws. setSeedColour
 * is the centre: it stores the result of buildPalette, sets the program's own colour identifiers
 * and the scheme colours, then has the icons and the framework's identifiers rebuilt from the
 * stored palette, so that order must hold. The constructor runs the same path once, so a finished
 * object has a usable palette. The text faces are separate from the colours: all instances hold
 * one reference-counted pair, and text lookup falls back to the framework when a face is missing.
 * The static functions at the end reach the installed default instance, if there is one.
 */
#include "widgets/StyleSheet.h"

#include "BinaryData.h"
#include "widgets/HintedTypeface.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <cmath>

// The palette, the colour identifiers and the shared faces. The control drawing lives in
// StyleSheetControls.cpp, the icons in StyleSheetIcons.cpp.

namespace
{
const juce::Colour goldenrod (0xffdaa520);

// Returns null when the resource is absent or empty. Callers have to treat null as a face that
// could not be loaded, not as an error that stops start-up.
juce::Typeface::Ptr createFace (const char* resourceName)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (resourceName, size);
    if (data == nullptr || size <= 0)
        return nullptr;
    // Small text keeps the dots of "i" and "j" apart from their stems (see HintedTypeface).
    return HintedTypeface::createFor (data, (size_t) size);
}
} // namespace

StyleSheet::StyleSheet()
    : typefaces (getSharedTypefaces())
{
    juce::Logger::writeToLog (" ::::::: StyleSheet()");
    // This seed takes the dark branch of buildPalette: brightness 0.1 gives a panel colour of
    // about 0.1 * 0.3 + 0.1 = 0.13. Calling setSeedColour rather than setUserSeedColour leaves
    // userSeed empty, so the built-in colour is not mistaken for a choice of the user.
    setSeedColour (juce::Colour (0xff87ceeb).withBrightness (0.1f).withSaturation (0.25f));
    buildIcons();
    // With no regular face the framework's own default sans-serif stays in place.
    if (typefaces->regular != nullptr)
        setDefaultSansSerifTypeface (typefaces->regular);
}

StyleSheet::~StyleSheet() = default;

std::shared_ptr<StyleSheet::Typefaces> StyleSheet::getSharedTypefaces()
{
    // Any thread may ask, several at once: the check and the creation happen under one lock, so
    // the faces are loaded once per process while any StyleSheet holds them, and again after the
    // last one has gone.
    static juce::SpinLock lock;
    // Weak, so this static does not keep the faces alive by itself; ownership lies with the
    // StyleSheets and other callers that hold the returned pointer.
    static std::weak_ptr<Typefaces> shared;

    // The lock stays held while the faces load, so a second caller waits and then finds the
    // finished pair. It is not re-entrant: createFace must not lead back into this function.
    const juce::SpinLock::ScopedLockType hold (lock);
    if (auto alive = shared.lock())
        return alive;

    // The pair is kept even if a face in it is null, so a failed load is not tried again until all
    // holders have let go and a new pair is made.
    auto created = std::make_shared<Typefaces>();
    created->regular = createFace ("PoppinsSemiBold_ttf");
    created->italic = createFace ("PoppinsSemiBoldItalic_ttf");
    shared = created;
    return created;
}

juce::Typeface::Ptr StyleSheet::getTypefaceForFont (const juce::Font& font)
{
    // Whatever name, weight or size is asked for, the text is set in one of the two embedded faces.
    const auto& face = font.isItalic() ? typefaces->italic : typefaces->regular;
    // Null here means the embedded face did not load; the base class then picks a face from the
    // font's own name and style.
    if (face != nullptr)
        return face;
    return LookAndFeel_V4::getTypefaceForFont (font);
}

StyleSheet::Palette StyleSheet::buildPalette (juce::Colour seed)
{
    Palette p;
    p[0] = p[1] = seed.withAlpha (1.0f);
    const float brightness = p[1].getBrightness();
    const float saturation = p[1].getSaturation();

    // Both branches squeeze the seed's brightness into a narrow band for p[2] and derive the rest
    // from it. A light seed of 1.0 gives 0.5 * 0.33 + 0.5 = 0.665, and p[4] to p[6] step darker. A
    // dark seed lands between 0.1 and 0.25, and p[4] to p[6] step brighter; the added 0.1 keeps a
    // black seed from giving a black panel. Either way p[3] ends at a brightness of about 0.2 or
    // less.
    if (brightness >= 0.5f)
    {
        p[2] = p[1].withBrightness ((float) (((double) brightness - 0.5) * 0.33 + 0.5));
        p[3] = p[2].withMultipliedBrightness (0.3f);
        p[4] = p[2].darker (0.1f);
        p[5] = p[4].darker (0.25f);
        p[6] = p[5].darker (0.4f);
    }
    else
    {
        p[2] = p[1].withBrightness (brightness * 0.3f + 0.1f);
        p[3] = p[2].darker (0.25f);
        p[4] = p[2].brighter (0.1f);
        p[5] = p[4].brighter (0.25f);
        p[6] = p[5].brighter (0.1f);
    }

    // The foreground is taken from p[5] before its saturation and hue are changed below, so moving
    // this line would alter the text colour. The fixed lightness keeps it near white for light and
    // dark seeds alike.
    p[8] = p[9] = p[5].withLightness (0.95f).withAlpha (0.9f);

    // Saturation is set only after the brightness chain is complete, since brighter() washes a
    // colour out and each step would pass that on. Hue shifts are fractions of a full turn: 0.02
    // is 7.2 degrees and 0.04 is 14.4. A grey seed has saturation 0, so these entries stay grey.
    p[6] = p[6].withSaturation (saturation);
    p[5] = p[5].withSaturation (0.8f * saturation).withRotatedHue (0.02f);
    p[4] = p[4].withSaturation (0.8f * saturation).withRotatedHue (0.02f);
    p[2] = p[2].withSaturation (0.6f * saturation).withRotatedHue (0.04f);
    p[3] = p[3].withSaturation (0.6f * saturation).withRotatedHue (0.04f);

    // The accent sits opposite the seed and never goes grey, so markers stand out on any palette.
    // Built from hue, saturation and brightness at once: a grey seed has no hue to turn in RGB, and
    // its accent still takes the opposite of hue 0.
    const float accentHue = std::fmod (p[1].getHue() + 0.5f, 1.0f);
    // For a seed of hue 0.7 and saturation 0.2, the hue wraps from 1.2 to 0.2 and the saturation
    // is raised to 0.5, before 15 percent of goldenrod is mixed in.
    p[7] = juce::Colour::fromHSV (accentHue, juce::jlimit (0.5f, 1.0f, saturation), 0.8f, 1.0f)
               .interpolatedWith (goldenrod, 0.15f);

    // Three even steps from foreground to accent. The foreground has alpha 0.9 and the accent 1.0,
    // so the blends are slightly translucent too.
    p[10] = p[8].interpolatedWith (p[7], 0.25f);
    p[11] = p[8].interpolatedWith (p[7], 0.5f);
    p[12] = p[8].interpolatedWith (p[7], 0.75f);
    p[13] = p[8];
    p[14] = p[5];
    return p;
}

// Leaves userSeed untouched. Colours set by hand on this object under the identifiers assigned
// here or in applyPaletteToJuceColours are overwritten at each call.
void StyleSheet::setSeedColour (juce::Colour seed)
{
    juce::Logger::writeToLog ("COLOR " + seed.toString());
    palette = buildPalette (seed);
    juce::Logger::writeToLog ("PALETTE BUILT");

    setColour (seedColourId, palette[1]);
    setColour (panelColourId, palette[2]);
    setColour (raisedColourId, palette[4]);
    setColour (fillColourId, palette[5]);
    setColour (edgeColourId, palette[6]);
    setColour (accentColourId, palette[7]);
    setColour (foregroundColourId, palette[8]);
    setColour (foregroundCopyColourId, palette[9]);
    setColour (accentBlend25ColourId, palette[10]);
    setColour (accentBlend50ColourId, palette[11]);
    setColour (accentBlend75ColourId, palette[12]);

    setColour (whiteColourId, juce::Colour (0xffffffff));
    // Mostly a fixed pale blue, tinted 30 percent towards the foreground. It must be set before
    // applyPaletteToJuceColours runs, which reads it back.
    setColour (hyperlinkColourId, juce::Colour (0xffaaaaee).interpolatedWith (palette[8], 0.3f));
    setColour (insetColourId, palette[3]);
    setColour (redColourId, juce::Colour (0xffff0000));
    setColour (orangeRedColourId, juce::Colour (0xffff4500));
    setColour (greenColourId, juce::Colour (0xff008000));
    setColour (blueColourId, juce::Colour (0xff0000ff));
    setColour (greyColourId, juce::Colour (0xff808080));
    setColour (muteColourId, juce::Colour (0xffffff00));
    setColour (soloColourId, juce::Colour (0xffadd8e6));
    setColour (highlightColourId, palette[10].withAlpha (0.15f));
    setColour (paleAccentColourId, palette[11].withLightness (0.9f));
    setColour (raisedDarkColourId, palette[4].darker (0.4f));

    // Only the stock drawing routines that read the scheme while they draw see these; the scheme
    // is not re-applied, so it sets no colour identifier.
    auto& scheme = getCurrentColourScheme();
    // The scheme is held by reference, so these changes reach the look and feel itself; edits to a
    // copy would be lost.
    scheme.setUIColour (ColourScheme::windowBackground, palette[2]);
    scheme.setUIColour (ColourScheme::widgetBackground, palette[2]);
    scheme.setUIColour (ColourScheme::menuText, palette[8]);
    scheme.setUIColour (ColourScheme::defaultText, juce::Colour (0xffffff00));
    scheme.setUIColour (ColourScheme::defaultFill, juce::Colour (0xff008000));
    scheme.setUIColour (ColourScheme::menuBackground, juce::Colour (0xff008000));

    buildIcons();
    applyPaletteToJuceColours();
}

void StyleSheet::setUserSeedColour (juce::Colour seed)
{
    // Stored opaque to match palette[1], which drops the alpha as well, so the remembered colour
    // equals the one published as seedColourId.
    userSeed = seed.withAlpha (1.0f);
    setSeedColour (seed);
}

void StyleSheet::applyPaletteToJuceColours()
{
    const auto& p = palette;
    const auto clear = juce::Colours::transparentBlack;

    setColour (juce::TextButton::buttonColourId, p[5].withAlpha (0.5f));
    setColour (juce::TextButton::buttonOnColourId, p[5]);
    setColour (juce::TextButton::textColourOffId, p[8]);
    // The factor is clamped: the foreground's brightness is already about 0.95 or more, and 0.95 *
    // 1.3 exceeds 1, so the text ends at full brightness.
    setColour (juce::TextButton::textColourOnId, p[8].withMultipliedBrightness (1.3f));

    setColour (juce::TextEditor::backgroundColourId, p[2]);
    setColour (juce::TextEditor::textColourId, p[8]);
    setColour (juce::TextEditor::highlightColourId, p[8].withAlpha (0.4f));
    setColour (juce::TextEditor::highlightedTextColourId, p[8]);
    setColour (juce::TextEditor::outlineColourId, p[5]);
    setColour (juce::TextEditor::focusedOutlineColourId, p[6]);
    setColour (juce::CaretComponent::caretColourId, p[8]);

    setColour (juce::Label::backgroundColourId, clear);
    setColour (juce::Label::textColourId, p[8]);
    setColour (juce::Label::outlineColourId, clear);

    setColour (juce::ScrollBar::backgroundColourId, clear);
    setColour (juce::ScrollBar::thumbColourId, p[5]);
    setColour (juce::ScrollBar::trackColourId, clear);

    setColour (juce::TreeView::backgroundColourId, p[4]);
    setColour (juce::TreeView::selectedItemBackgroundColourId, p[5]);
    // Odd and even rows differ in hue alone, by 0.04 of a turn in total. With a grey palette they
    // look the same.
    setColour (juce::TreeView::oddItemsColourId, p[4].withRotatedHue (0.02f));
    setColour (juce::TreeView::evenItemsColourId, p[4].withRotatedHue (-0.02f));

    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, p[4]);
    setColour (juce::DirectoryContentsDisplayComponent::textColourId, p[8].withBrightness (0.8f));
    setColour (juce::FileChooserDialogBox::titleTextColourId, p[8]);
    setColour (juce::FileSearchPathListComponent::backgroundColourId, p[5]);

    setColour (juce::PopupMenu::backgroundColourId, p[3].withAlpha (0.99f));
    setColour (juce::PopupMenu::textColourId, p[8]);
    setColour (juce::PopupMenu::headerTextColourId, p[8].brighter (0.4f));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, p[6].withAlpha (0.5f));
    setColour (juce::PopupMenu::highlightedTextColourId, p[8].brighter (0.4f));

    setColour (juce::ComboBox::backgroundColourId, p[3].withAlpha (0.66f));
    setColour (juce::ComboBox::textColourId, p[8].withBrightness (0.8f));
    setColour (juce::ComboBox::outlineColourId, p[6]);
    setColour (juce::ComboBox::buttonColourId, p[6]);
    setColour (juce::ComboBox::arrowColourId, p[5]);

    setColour (juce::ListBox::backgroundColourId, p[3]);
    setColour (juce::ListBox::outlineColourId, p[6]);
    setColour (juce::ListBox::textColourId, p[8]);

    setColour (juce::Slider::backgroundColourId, p[3]);
    // Thumb and track take fixed brightness values, so they stand out from the p[3] background,
    // which is dark for any seed.
    setColour (juce::Slider::thumbColourId, p[2].withBrightness (0.8f));
    setColour (juce::Slider::trackColourId, p[2].withBrightness (0.66f));
    setColour (juce::Slider::rotarySliderFillColourId, p[4].brighter (0.4f));
    setColour (juce::Slider::rotarySliderOutlineColourId, p[4].brighter (0.4f));
    setColour (juce::Slider::textBoxTextColourId, p[8].darker (0.4f).withAlpha (0.85f));
    setColour (juce::Slider::textBoxBackgroundColourId, p[2].darker (0.4f).withAlpha (0.85f));
    setColour (juce::Slider::textBoxHighlightColourId, p[8].darker (0.4f).withAlpha (0.85f));
    setColour (juce::Slider::textBoxOutlineColourId, p[5].darker (0.4f).withAlpha (0.85f));

    setColour (juce::ResizableWindow::backgroundColourId, p[5]);
    setColour (juce::DocumentWindow::textColourId, p[8]);

    setColour (juce::AlertWindow::backgroundColourId, p[2]);
    setColour (juce::AlertWindow::textColourId, p[5]);
    setColour (juce::AlertWindow::outlineColourId, p[8]);
    setColour (juce::ProgressBar::backgroundColourId, p[2]);

    setColour (juce::TabbedButtonBar::tabOutlineColourId, p[4]);
    setColour (juce::TabbedButtonBar::tabTextColourId, p[8]);
    setColour (juce::TabbedButtonBar::frontOutlineColourId, p[4].withMultipliedBrightness (1.3f));
    setColour (juce::TabbedButtonBar::frontTextColourId, p[7]);
    setColour (juce::TabbedComponent::backgroundColourId, clear);
    setColour (juce::TabbedComponent::outlineColourId, clear);

    // Key brightness is pinned at 0.75 and 0.1, so white and black keys stay distinct under any
    // seed and only their tint follows the palette.
    setColour (juce::MidiKeyboardComponent::whiteNoteColourId, p[5].withBrightness (0.75f));
    setColour (juce::MidiKeyboardComponent::blackNoteColourId, p[5].withBrightness (0.1f));
    setColour (juce::MidiKeyboardComponent::keySeparatorLineColourId, p[3].withAlpha (0.5f));
    setColour (juce::MidiKeyboardComponent::shadowColourId, p[3].withAlpha (0.5f));
    // Both overlays are translucent so the key beneath shows through; a held key gets the stronger
    // one.
    setColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, p[7].withAlpha (0.4f));
    setColour (juce::MidiKeyboardComponent::keyDownOverlayColourId, p[7].withAlpha (0.7f));
    setColour (juce::KeyboardComponentBase::upDownButtonBackgroundColourId, p[4]);
    setColour (juce::KeyboardComponentBase::upDownButtonArrowColourId, p[8]);

    setColour (juce::TooltipWindow::backgroundColourId, p[2]);
    setColour (juce::TooltipWindow::textColourId, p[8]);
    setColour (juce::TooltipWindow::outlineColourId, p[8]);
    setColour (juce::HyperlinkButton::textColourId, findColour (hyperlinkColourId));
}

StyleSheet* StyleSheet::getDefault()
{
    // Casting the address rather than the reference yields null for another kind of look and feel
    // instead of throwing.
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

// The caller owns the result, which shares nothing with the sheet's icon. It therefore survives a
// later seed but keeps its old colours until a new copy is fetched.
std::unique_ptr<juce::DrawablePath> StyleSheet::copyDefaultIcon (int index)
{
    auto* sheet = getDefault();
    if (sheet == nullptr || index < 0 || index >= numIcons)
        return nullptr;
    // Only the path, the fills and the stroke type are carried over; other properties of the
    // drawable, such as its name or transform, start at their defaults.
    auto copy = std::make_unique<juce::DrawablePath>();
    const auto& source = sheet->icons[(size_t) index];
    copy->setPath (source.getPath());
    copy->setFill (source.getFill());
    copy->setStrokeFill (source.getStrokeFill());
    copy->setStrokeType (source.getStrokeType());
    return copy;
}
