#pragma once

#include "content/ConfinedPath.h"

// The local mirror of content-service links. A link maps to one file below the user download folder
// ("Downloads" in the user content root), or, for the service's preset-download address, to
// user presets folder / "product_name" / "preset_name" + ".fx". Every name taken from the link is
// decoded first and then confined (ConfinedPath), so no link can point outside those folders.

// The link's local file, or a refusal with its reason. Pure; any thread.
ConfinedPath localFileForLink (const juce::URL& link);

// The full path of the link's local file, or empty text when the link would leave its folder.
// Pure; any thread.
juce::String urlToLocalFile (const juce::URL& link);
