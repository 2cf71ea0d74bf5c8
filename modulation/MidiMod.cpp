/*
 * Turns the block's input level into one control value through a curve and holds it for the whole
 * block; the curve and a type number are what gets saved and restored.
 */
#include "modulation/MidiMod.h"

#include <cmath>

namespace
{
const juce::Identifier curveID ("curve");
const juce::Identifier midiTypeID ("midiType");
} // namespace

MidiMod::MidiMod()
{
    modType = midiModulator;
    listenLater (curve, *this);
}

MidiMod::~MidiMod()
{
    curve.removeChangeListener (this);
}

void MidiMod::process (ModState& s)
{
    if (!enabled.load() || getModType() == blankModulator)
        return;
    // A NaN or infinite level counts as 0, so the curve is only evaluated at finite positions.
    const float v = curve.evaluate (std::isfinite (s.inputLevel) ? s.inputLevel : 0.0f, true);
    const int n = juce::jmax (0, s.numSamples);
    s.growOutput (n);
    juce::FloatVectorOperations::fill (s.output.getRawDataPointer(), v, n);
    pushToQueue (s);
}

void MidiMod::restoreState (const juce::ValueTree& tree)
{
    // A missing property gives 0; 9 is limited to 5, and 3.7 truncates to 3.
    const double stored = (double) tree.getProperty (midiTypeID, 0);
    // Clamped before the conversion: a huge stored number does not fit an int.
    midiType = std::isfinite (stored) ? (int) juce::jlimit (0.0, 5.0, stored) : 0;
    const auto child = tree.getChildWithName (curveID);
    // Without a stored child the present curve stays, whereas the type has already been
    // overwritten.
    if (child.isValid())
        curve.restoreState (child);
}

void MidiMod::saveState (juce::ValueTree& tree)
{
    tree.setProperty (midiTypeID, midiType.load(), nullptr);
    juce::ValueTree child (curveID);
    curve.saveState (child);
    // Appended, not replaced: restoreState reads the first match, so the tree should not already
    // hold a curve child.
    tree.appendChild (child, nullptr);
}

std::unique_ptr<juce::Component> MidiMod::createEditor()
{
    // The editor will read this modulator itself rather than an unset list.
    return makePlaceholderEditor ("MidiModUI");
}
