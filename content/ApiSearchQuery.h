#pragma once

#include <juce_core/juce_core.h>

// One online search of the content store, as the browser fills it in and a content client turns it
// into requests. Copied by value; every field is plain data.
struct ApiSearchQuery
{
    // Which searches a query runs.
    static constexpr int clipsAndClipPacks = 0;
    static constexpr int clipPacks = 1;
    static constexpr int presetsAndPresetPacks = 2;
    static constexpr int presetPacks = 3;

    juce::String search;      // the search text
    juce::String productName; // product whose presets are searched (the browser's processor)
    juce::String artistName;  // used when artistId is -1
    int artistId = -1;        // -1: none
    juce::String genre;
    juce::String packName; // used when packId is -1
    int packId = -1;       // -1: none
    float bpmLow = 0.0f;
    float bpmHigh = 0.0f;
    juce::String type; // clip type filter
    bool searchOnline = true;
    bool searchLocal = true;
    bool ownedOnly = false;
    int page = 1;  // page to request
    int pages = 1; // page count the last reply announced
    int searchType = clipsAndClipPacks;
    juce::int64 owner = 0; // the owner its requests carry (see ApiTransport::addRequest); 0 = anyone
};
