#pragma once

#include <juce_core/juce_core.h>

// The fixed folder locations, file-extension lists and parameter ranges that every part of the
// program shares. Each is built on first use inside a function (never as a namespace-scope global),
// so other static objects may use them during their own initialisation without an ordering fault.
// All are thread-safe to read from any thread once built; none of them creates anything on disk.

// ----- Folders ----------------------------------------------------------------------------------

// Any thread. Factory content installed for all users: the common application-data folder /
// "Application Support" / "Quenmoor Software". The environment variable PARVANE_COMMON_ROOT, when it
// holds an absolute path, replaces this whole folder (the Linux default under /opt is read-only, so
// installs and tests point it elsewhere).
const juce::File& commonRootFolder();
// Any thread. Factory presets, one folder per product and pack.
const juce::File& commonPresetsFolder();
// Any thread. Factory copies of store media, searched after the user's.
const juce::File& commonDownloadsFolder();

// Any thread. The user application-data folder / "Application Support" / "Quenmoor Software"
// ($XDG_CONFIG_HOME or ~/.config on Linux).
const juce::File& userRootFolder();
// Any thread. Local mirror of downloaded store files.
const juce::File& userDownloadsFolder();
// Any thread. Downloaded store media: userDownloadsFolder / "API" / "Media".
const juce::File& userMediaFolder();
// Any thread. The "user" file and the per-name settings files.
const juce::File& userSettingsFolder();
// Any thread. Downloaded installers.
const juce::File& userUpdatesFolder();
// Any thread. The content library's index files.
const juce::File& userLibraryFolder();
// Any thread. User and downloaded presets.
const juce::File& userPresetsFolder();

// ----- Extensions (lower case, with the dot) ----------------------------------------------------

// Any thread. ".wav", ".aif", ".aiff", ".flac", ".mp3", in the order full-length siblings of a
// preview are looked for.
const juce::StringArray& audioFileExtensions();
// Any thread. ".jpg", ".jpeg", ".png".
const juce::StringArray& imageFileExtensions();

// ----- Mel scale and ranges ---------------------------------------------------------------------

// Any thread. Mel values of 20 Hz, 800 Hz and 20 kHz (mel = 2595 x log10 (1 + Hz / 700)).
double melMin();
double melCentre();
double melMax();
// Any thread. The power that puts 800 Hz at the middle of the mel-scaled 20 Hz..20 kHz range.
float melSkew();

// Any thread. Normalised position 0..1 (clamped) to Hz on the skewed mel scale. The range start
// and end are ignored: the signature is the one juce::NormalisableRange expects.
float convertSpectrumFullRange_Mel (float rangeStart, float rangeEnd, float normalised);
// Any thread. Hz to normalised position 0..1 (clamped); the inverse of the function above inside
// 20 Hz..20 kHz. Frequencies at or below -700 Hz (no mel value) and NaN give 0.
float convertSpectrumNormalized_Mel (float rangeStart, float rangeEnd, float hz);
// Any thread. 1 when the value is at least 0.5, else 0.
float buttonSnap (float rangeStart, float rangeEnd, float value);

// Any thread. 20 Hz..20 kHz on the mel scale: the range of every frequency control and graph.
const juce::NormalisableRange<float>& melSpectrumRange();
// Any thread. 0..1 snapped to off or on: the range of toggle parameters.
const juce::NormalisableRange<float>& buttonRange();
