#pragma once

#include "parameters/ObjectWithParamArray.h"
#include "parameters/MidiParam.h"

#include <juce_data_structures/juce_data_structures.h>

#include <limits>

// How the internal effects build the parameters of their lists from a table row: the range (whole
// numbers when the interval is 1), units, skew, default and starting value.
struct EffectParameters
{
    static constexpr float unset = std::numeric_limits<float>::quiet_NaN();

    struct Spec
    {
        const char* name;
        const char* displayName; // nullptr: the name
        float start, end;
        float interval = 0.0f;
        const char* units = "";
        float skewCentre = unset;   // the value placed at the middle of the travel
        float defaultValue = unset; // plain, or normalised with isDefaultNormalised
        bool isDefaultNormalised = false;
        float value = unset; // plain; unset starts at the default (else 0, clamped)
    };

    // Message thread. Appends the parameter to owner's list and returns it. A plain default is
    // stored as the position of that value on the (possibly skewed) travel, so that a host's reset
    // lands on it.
    static MidiParam* add (ObjectWithParamArray& owner, const Spec& spec);

    // Any non-audio thread. Sets the plain value exactly (a skewed round trip through the
    // normalised value would round it).
    static void setExactValue (MidiParam& p, float plainValue);

    // Any non-audio thread. A stored whole number clamped to lo..hi; a missing, non-numeric or
    // non-finite value gives fallback. Stored values often pick array entries on the audio thread,
    // so a damaged or crafted state must never reach past them.
    static int readClampedInt (const juce::ValueTree& tree, const juce::Identifier& key, int lo, int hi, int fallback);
};
