/*
 * Ties six source buttons and a curve to one MIDI modulator. The constructor picks the modulator
 * through show, and a click writes the source to the modulator, tells its listeners and lights the
 * buttons again from the stored value. The buttons therefore keep no state of their own that
 * counts.
 */
#include "modulation_ui/MidiModUI.h"

#include "modulation/MidiMod.h"
#include "widgets/StyleSheet.h"

const char* const MidiModUI::sourceNames[MidiModUI::numSources] = { "Velocity", "Aftertouch", "MPE X",
                                                                    "MPE Y",    "Note",       "Release" };

namespace
{
// The look and feel's icon of each source.
constexpr int sourceIcons[MidiModUI::numSources] = {
    StyleSheet::arrowUpIcon,        StyleSheet::triggerIcon, StyleSheet::horizontalArrowsIcon,
    StyleSheet::verticalArrowsIcon, StyleSheet::noteIcon,    StyleSheet::arrowDownIcon
};

std::unique_ptr<juce::DrawablePath> filledIcon (int icon, juce::Colour colour)
{
    auto d = std::make_unique<juce::DrawablePath>();
    if (auto* laf = StyleSheet::getDefault())
        d->setPath (laf->icons[(size_t) icon].getPath());
    d->setFill (juce::FillType (colour));
    d->setStrokeFill (juce::FillType (juce::Colours::transparentBlack));
    d->setStrokeThickness (0.0f);
    return d;
}
} // namespace

MidiModUI::MidiModUI (AutoMod::Ptr midiModulator)
    : AutoModUI (midiModulator)
{
    editor = std::make_unique<CurveEditor> (nullptr);
    addAndMakeVisible (*editor);
    show (midiModulator);

    for (int i = 0; i < numSources; ++i)
    {
        auto b = std::make_unique<juce::DrawableButton> (sourceNames[i], juce::DrawableButton::ImageFitted);
        auto off = filledIcon (sourceIcons[i], juce::Colours::white.withAlpha (0.6f));
        auto on = filledIcon (sourceIcons[i], juce::Colour (128, 0, 128));
        b->setImages (off.get(), nullptr, nullptr, nullptr, on.get());
        b->setClickingTogglesState (true);
        b->setTooltip (juce::String (sourceNames[i]) + " Modulation Source");
        b->onClick = [this, i] { sourceClicked (i); };
        addAndMakeVisible (*b);
        buttons[(size_t) i] = std::move (b);
    }
    refreshButtons();
}

// A modulator of another kind leaves shown null: the editor then has no curve, no button lights
// and clicks change nothing. modulator's reference keeps shown alive.
void MidiModUI::show (AutoMod::Ptr m)
{
    auto* midi = dynamic_cast<MidiMod*> (m.get());
    if (midi == nullptr)
        return;
    shown = midi;
    modulator = m;
    editor->setCurve (&midi->curve);
}

void MidiModUI::sourceClicked (int i)
{
    // The buttons name the source the modulator follows, so a click sets it.
    if (shown != nullptr && i >= 0 && i < numSources)
    {
        shown->midiType = i;
        shown->sendChangeMessage();
    }
    // A click on the lit button has just toggled it off; taking the state from the source again
    // lights it.
    refreshButtons();
}

void MidiModUI::refreshButtons()
{
    const int source = shown != nullptr ? shown->midiType.load() : -1;
    for (int j = 0; j < numSources; ++j)
        buttons[(size_t) j]->setToggleState (j == source, juce::dontSendNotification);
}

void MidiModUI::resized()
{
    const int c = juce::jmax (getHeight() - 4, 0);
    const int b = juce::jmax (getWidth() - 4, 0);
    const int f = c / 6;
    const int m = juce::jmin (b, f);
    // At 250 by 210, f is 34 and m is 34, so the buttons are 30 by 30 at y 4, 38 and on to 174,
    // and the curve gets x 40, width 204 and height 198. Below m = 5 the buttons get no width.
    for (int k = 0; k < numSources; ++k)
        buttons[(size_t) k]->setBounds (4, 4 + k * f, m < 5 ? 0 : m - 4, juce::jmax (0, f - 4));
    editor->setBounds (m + 6, 6, juce::jmax (b - m - 8, 0), juce::jmax (c - 8, 0));
}
