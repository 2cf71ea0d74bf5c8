#pragma once

#include <juce_core/juce_core.h>

// The display form of a preset, clip or file name: words separated by white space or "_" are joined
// by single blanks, each word starts upper-cased, and a blank goes between a lower-case letter and
// a following upper-case one ("my_presetName" -> "My Preset Name", "dark_pad one" -> "Dark Pad One").
// Store requests send names in this form and downloaded presets are stored under it.
// Pure; any thread.
juce::String makeDisplayName (const juce::String& name);
