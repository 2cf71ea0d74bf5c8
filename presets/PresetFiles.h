#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <map>

class InternalPlugin;

// Preset files: ".fx" files holding the XML text of a processor's preset tree, filed as
// product / pack / name ".fx" below the user and the factory presets folders.
//
// Names that reach these functions come from the user, from saved sessions, from downloaded preset
// files and from the content store, so every one is checked before it becomes part of a path: a
// name or a pack is a single plain file name (no separators, no "." or "..", no drive marker, no
// control characters, no wildcards), and the result must lie inside its presets folder.
//
// All functions here do file I/O: any thread but the audio thread.

// "/" becomes the platform's separator (when the text holds one). On Windows a text that then
// starts with the separator gets "C:" in front; elsewhere a leading separator is already a full path.
juce::String makeNativePath (juce::String path);

// Why a preset or pack name cannot name a file of its own, or empty text when it can.
juce::String checkPresetName (const juce::String& name);

// The preset file of a name (taken in its display form): the files of that name anywhere below the
// user's own folder (user presets folder / product / userPresetPack), else anywhere below the user
// presets folder / product, else below the factory presets folder / product; of several in one of
// these, the newest (a later one replaces an earlier only when strictly newer). In each of these, a
// file whose name only turns into the display form ("SlotsNeg.fx" for "Slots Neg", one the index
// pass could not rename) is taken when none has the name itself. So a pack never hides a preset of
// the user's own, and a preset listed by its display name loads whatever its file is called. Empty
// when there is none or when the product or the name cannot name a file.
juce::File findPresetFile (const juce::String& product, const juce::String& name);

// The first file called name ".fx" (the name as given) anywhere below the user presets folder /
// the processor's name, one in the user's own folder first; empty when none. The user folder only.
juce::File findPresetFileByName (InternalPlugin* processor, const juce::String& name);

// Parses a preset file into its tree with BoundedXmlReader, which refuses a hostile file as it reads
// it, in time linear in its size: files above maxPresetFileBytes, nested deeper than
// maxPresetNesting, holding more than maxPresetElements elements (as many as a state's tree may hold
// children; a CDATA section, of which JUCE's reader makes a text element, counts as one), more than
// maxPresetAttributes attributes, an element of more attributes than
// BoundedTreeReader::maxPropertiesPerTree, more different names than a state may hold
// (BoundedTreeReader::maxDistinctNames) or a document type declaration. Invalid when the file is
// refused or is not XML; the reason goes to error.
juce::ValueTree parsePresetTree (const juce::File& file, juce::String& error);

// The preset tree of a file: invalid when the file is missing, does not parse or its root has no
// child element. Such a file is never deleted: it is renamed aside ("<name>.fx.unreadable-<time>",
// which no search finds any more) so the user can still recover it, and the reason is logged.
juce::ValueTree readPresetFile (const juce::File& file);

// Renames a preset file aside as "<name>.fx.<label>-<time>" (see readPresetFile) and logs why.
// Returns its new place (the file itself when it could not be moved).
juce::File setPresetFileAside (const juce::File& file, const juce::String& reason,
                               const juce::String& label = "unreadable");

// The pack folder of the user's own presets.
constexpr const char* userPresetPack = "User";

constexpr juce::int64 maxPresetFileBytes = 32 * 1024 * 1024;
constexpr int maxPresetNesting = 256;
constexpr juce::int64 maxPresetElements = 100000;
constexpr juce::int64 maxPresetAttributes = 1000000;

// Renames a preset file without ever replacing another file: false (nothing changed) when the
// target exists or the rename fails. On file systems that ignore letter case, a target that differs
// from the source only in case is the same file and is renamed.
bool movePresetFileWithoutReplacing (const juce::File& source, const juce::File& target);

// The preset files of a product, listed once, for passes that look up many names: find gives what
// findPresetFile gives, as the folders were when the index was built.
class PresetFileIndex
{
public:
    // shouldStop is polled between files; a stopped build leaves the index partial.
    void build (const juce::String& product, const std::function<bool()>& shouldStop = {});
    juce::File find (const juce::String& name) const;

private:
    struct Found
    {
        juce::File file;
        juce::Time time;
        bool isOwn = false; // in the user's own folder
    };
    using Files = std::map<juce::String, Found>;
    // By file name, and by the display form of the file name.
    struct Side
    {
        Files exact, displayed;
    };

    static juce::String keyOf (const juce::String& fileName);
    Side user, factory;
};
