/*
 * Maps incoming notes and controllers, and one key, to a value, and keeps the mappings both in
 * memory and in a ValueTree. The audio thread reads the list through an atomic pointer; writers
 * build a new list under writeLock, swap the pointer and free the old list once no reader is left.
 * Learning goes the other way: processMidi parks one message in a single-slot mailbox and
 * deliverPendingLearn turns it into an entry on the message thread. loadMidiMap sets the tree that
 * later additions and removals are written to.
 */
#include "parameters/MidiLearner.h"

#include "base/ToastMessage.h"

#include <cmath>
#include <thread>

namespace
{
const juce::String allowedStateIDCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
const juce::Identifier midiMapID ("midiMap");
const juce::Identifier mapEntryID ("mapEntry");
const juce::Identifier mappedKeyID ("mappedKey");
const juce::Identifier deviceID ("device");
const juce::Identifier typeID ("type");
const juce::Identifier channelID ("channel");
const juce::Identifier numberID ("number");
const juce::Identifier midiValueNormalizedID ("midiValueNormalized");
const juce::Identifier deviceModeID ("deviceMode");
const juce::Identifier fineID ("fine");
const juce::Identifier controllerNumberID ("controllerNumber");
const juce::Identifier controllerValueID ("controllerValue");

constexpr float oneCoarseStep = 1.0f / 127.0f;

bool isNoteOnOrOff (const juce::MidiMessage& m) noexcept
{
    return m.isNoteOnOrOff();
}

// Audio thread: whether raw event bytes are a note-on, note-off or controller message. Only those
// are turned into a juce::MidiMessage (three bytes, which needs no heap).
bool isLearnableEvent (const juce::MidiMessageMetadata& event) noexcept
{
    if (event.numBytes != 3 || event.data == nullptr)
        return false;
    const auto status = event.data[0] & 0xf0;
    return status == 0x80 || status == 0x90 || status == 0xb0;
}
} // namespace

// ---- MapEntry ------------------------------------------------------------------------------------

MidiLearner::MapEntry::MapEntry (const juce::MidiMessage& m, const juce::String& deviceName)
    : device (deviceName)
    , message (m)
{
    // Controllers keep their raw 0 to 127 here, whereas getMidiValueOf scales them to 0 to 1. A
    // note-off matches no branch and leaves the member's default.
    if (m.isController())
        value = (float) m.getControllerValue();
    else if (m.isNoteOn())
        value = m.getFloatVelocity();
    else if (m.isProgramChange())
        value = (float) m.getProgramChangeNumber();
    else if (m.isPitchWheel())
        value = (float) m.getPitchWheelValue() / 16129.0f;
}

MidiLearner::MapEntry::MapEntry (const juce::MidiMessage& m, const juce::MidiDeviceInfo& info)
    : MapEntry (m, info.name)
{
    if (m.isController() && m.getControllerValue() <= 3)
        value = 0.0f;
}

MidiLearner::MapEntry::MapEntry (const MapEntry& other)
    : device (other.device)
    , message (other.message)
    , deviceMode (other.deviceMode)
    , value (other.value)
    , lastValue (other.getLastValue())
    , fine (other.isFine())
{
}

MidiLearner::MapEntry& MidiLearner::MapEntry::operator= (const MapEntry& other)
{
    device = other.device;
    message = other.message;
    deviceMode = other.deviceMode;
    value = other.value;
    setLastValue (other.getLastValue());
    setFine (other.isFine());
    return *this;
}

bool MidiLearner::MapEntry::matches (const juce::MidiMessage& incoming) const noexcept
{
    if (incoming.getRawDataSize() != message.getRawDataSize())
        return false;

    // A note-on and a note-off differ in their status byte, so the byte comparison below would
    // miss the release of a learned note.
    if (isNoteOnOrOff (incoming) && isNoteOnOrOff (message))
        return incoming.getChannel() == message.getChannel() && incoming.getNoteNumber() == message.getNoteNumber();

    if (message.getRawDataSize() < 2)
        return message.getRawDataSize() == 1 && incoming.getRawData()[0] == message.getRawData()[0];

    // Status and first data byte decide; the value byte is left out. A controller learned as B0 07
    // 40 matches B0 07 10, but not B1 07 40, which is another channel.
    return incoming.getRawData()[0] == message.getRawData()[0] && incoming.getRawData()[1] == message.getRawData()[1];
}

// Not symmetric: a held entry without a device covers the same message from every device, while a
// held entry for "Keys" does not cover a new one without a device.
bool MidiLearner::MapEntry::isDuplicateOf (const MapEntry& held) const noexcept
{
    return held.matches (message) && (held.device.isEmpty() || held.device == device);
}

// ---- Reading the published list --------------------------------------------------------------

class MidiLearner::ReadScope
{
public:
    explicit ReadScope (MidiLearner& l) noexcept
        : learner (l)
    {
        // The count goes up before the pointer is read; a writer that swapped the pointer waits
        // for the count to fall back before it frees the old list.
        learner.activeReaders.fetch_add (1);
        // Both steps use the default sequentially consistent order, as do the swap and the check
        // in publish. With weaker orders a writer could read a count of zero while this reader
        // still picks up the old list.
        list = learner.entries.load();
    }

    ~ReadScope() { learner.activeReaders.fetch_sub (1); }

    const EntryList& get() const noexcept { return *list; }

private:
    MidiLearner& learner;
    const EntryList* list = nullptr;
};

MidiLearner::MidiLearner()
    : entries (new EntryList())
{
}

MidiLearner::~MidiLearner()
{
    // Cancelled first, since a late delivery would copy the list that is freed next. No reader is
    // waited for here: processMidi must have stopped by now.
    learnDelivery.cancel();
    delete entries.exchange (nullptr);
}

// Call with writeLock held, or two writers could copy the same list and one change would be lost.
// Never call it inside a ReadScope: the loop waits for the count to reach zero and would wait for
// its own reader. This also rules out changing the mappings from setValueFromMidi, which
// processMidi calls within its scope.
void MidiLearner::publish (std::unique_ptr<EntryList> next)
{
    std::unique_ptr<EntryList> old (entries.exchange (next.release()));
    // The audio thread holds a list for one processMidi call at most.
    while (activeReaders.load() != 0)
        std::this_thread::yield();
    old.reset();
}

// Copies the list but shares the MapEntry objects, so a last value the audio thread sets during
// the swap shows in both lists.
std::unique_ptr<MidiLearner::EntryList> MidiLearner::copyOfEntries() const
{
    // Writers hold writeLock, so the current list cannot be freed under them.
    return std::make_unique<EntryList> (*entries.load());
}

// ---- Naming --------------------------------------------------------------------------------------

void MidiLearner::setName (const juce::String& newName)
{
    name = newName;
    // Only the first usable name sets the ID. A later rename keeps it, so mappings stored under
    // that ID are still found.
    if (newName.isNotEmpty() && stateID == juce::Identifier ("none"))
        setStateIDFromName (newName);
}

void MidiLearner::setStateIDFromName (const juce::String& newName)
{
    const auto filtered = newName.retainCharacters (allowedStateIDCharacters);
    if (filtered.isNotEmpty())
        stateID = juce::Identifier (filtered);
}

// ---- Learning ------------------------------------------------------------------------------------

void MidiLearner::startMidiLearn()
{
    learning.store (true);
    showToastMessage (" Waiting for Midi ");
    sendChangeMessage();
}

// Controller 64 gives about 0.504. A note-off falls through to 0, so releasing a mapped note takes
// the value back to 0. Program numbers stay unscaled.
float MidiLearner::getMidiValueOf (const juce::MidiMessage& m) noexcept
{
    if (m.isController())
        return (float) m.getControllerValue() / 127.0f;
    if (m.isNoteOn())
        return m.getFloatVelocity();
    if (m.isProgramChange())
        return (float) m.getProgramChangeNumber();
    if (m.isPitchWheel())
        return (float) m.getPitchWheelValue() / 16129.0f;
    return 0.0f;
}

// Each event is tried against the coarse entries first and against the fine ones only if none of
// those matched; within a pass the first match ends the search, so one event sets the value at
// most once. Returns whether anything moved it.
bool MidiLearner::processMidi (const juce::MidiBuffer& midi, const juce::String& deviceName, float currentValue)
{
    // Most blocks bring no MIDI: they touch nothing of the learner.
    if (midi.isEmpty())
        return false;

    // A fine move needs a starting point: this is the value the caller holds now, even if it was
    // last changed by other means than MIDI.
    lastMidiValue.store (currentValue, std::memory_order_relaxed);

    const ReadScope scope (*this);
    const auto& list = scope.get().items;
    // An empty list must not end the call while learning, or the first mapping could never be
    // learned.
    if (!learning.load() && list.empty())
        return false;

    bool moved = false;
    for (const auto event : midi)
    {
        if (!isLearnableEvent (event))
            continue;

        const auto message = event.getMessage();
        const double samplePosition = (double) event.samplePosition;

        // Must start as true for each event: a failed exchange writes false into it, and a second
        // try would then succeed while not learning. A learned message does not move the value,
        // and later events in the block are handled normally.
        bool wasLearning = true;
        if (learning.compare_exchange_strong (wasLearning, false))
        {
            // Park it for the message thread; a full mailbox means a learn is still being
            // delivered, and this message is dropped like any other while not learning.
            if (!pendingLearnReady.load (std::memory_order_acquire))
            {
                pendingLearnMessage = message;
                pendingLearnDevice = deviceName;
                pendingLearnReady.store (true, std::memory_order_release);
                learnDelivery.request();
            }
            continue;
        }

        const float midiValue = getMidiValueOf (message);
        bool done = false;

        for (const auto& entry : list)
        {
            if (entry->isFine() || !(deviceName.isEmpty() || entry->device == deviceName) || !entry->matches (message))
                continue;
            entry->setLastValue (midiValue);
            lastMidiValue.store (midiValue, std::memory_order_relaxed);
            setValueFromMidi (midiValue, samplePosition);
            moved = done = true;
            break;
        }

        if (done)
            continue;

        for (const auto& entry : list)
        {
            if (!(deviceName.isEmpty() || entry->device == deviceName) || !entry->matches (message))
                continue;
            entry->setLastValue (midiValue);
            // Inside the current coarse step of 1/127: the fine controller adds its own 1/127 of it.
            const float base = lastMidiValue.load (std::memory_order_relaxed);
            // With base 0.5 the step starts at 63/127, about 0.4961; a fine controller at 64 adds
            // 0.5039 / 127, about 0.0040, giving about 0.5000. lastMidiValue is not updated, so
            // several fine events in one block each start from the same step and do not add up.
            setValueFromMidi (base - std::fmod (base, oneCoarseStep) + midiValue / 127.0f, samplePosition);
            moved = true;
            break;
        }
    }

    return moved;
}

void MidiLearner::deliverPendingLearn()
{
    if (!pendingLearnReady.load (std::memory_order_acquire))
        return;

    // Copied out before the flag is cleared, as the audio thread may overwrite both slots from
    // then on.
    const auto message = pendingLearnMessage;
    const auto device = pendingLearnDevice;
    // Leave the empty string in the slot, so the audio thread's next assignment frees nothing.
    pendingLearnDevice = juce::String();
    pendingLearnReady.store (false, std::memory_order_release);

    addMapEntry (MapEntry (message, device));
    showToastMessage ("Mapped " + device + message.getDescription());
}

// ---- Mapping operations --------------------------------------------------------------------------

bool MidiLearner::hasMapping()
{
    return hasOwnMapping();
}

bool MidiLearner::hasOwnMapping()
{
    return mappedKey.isValid() || getNumMapEntries() > 0;
}

int MidiLearner::getNumMapEntries() const
{
    const juce::ScopedLock lock (writeLock);
    return (int) entries.load()->items.size();
}

bool MidiLearner::anyEntryLastReceived (float v)
{
    const ReadScope scope (*this);
    // An exact comparison works for a coarse entry, whose last value is the very float handed to
    // setValueFromMidi. A fine entry holds its controller's own reading, not the combined value.
    for (const auto& entry : scope.get().items)
        if (entry->getLastValue() == v)
            return true;
    return false;
}

juce::StringArray MidiLearner::getDevices() const
{
    const juce::ScopedLock lock (writeLock);
    return devices;
}

bool MidiLearner::isWaitingForKey()
{
    return waitingForKey.load();
}

void MidiLearner::setWaitingForKey (bool shouldWait)
{
    setOwnWaitingForKey (shouldWait);
}

void MidiLearner::setOwnWaitingForKey (bool shouldWait)
{
    waitingForKey.store (shouldWait);
    sendChangeMessage();
}

juce::KeyPress MidiLearner::getMappedKey()
{
    return mappedKey;
}

void MidiLearner::setMappedKey (const juce::KeyPress& key)
{
    setOwnMappedKey (key);
}

void MidiLearner::setOwnMappedKey (const juce::KeyPress& key)
{
    mappedKey = key;
    waitingForKey.store (false);
    getStoredParent().setProperty (mappedKeyID, key.getTextDescription(), nullptr);
    sendChangeMessage();
}

std::vector<MidiLearner::MapEntry> MidiLearner::getMapEntries()
{
    return getOwnMapEntries();
}

std::vector<MidiLearner::MapEntry> MidiLearner::getOwnMapEntries()
{
    const juce::ScopedLock lock (writeLock);
    std::vector<MapEntry> copies;
    for (const auto& entry : entries.load()->items)
        copies.push_back (*entry);
    return copies;
}

void MidiLearner::addMapEntry (const MapEntry& entry)
{
    addOwnMapEntry (entry);
}

void MidiLearner::addOwnMapEntry (const MapEntry& entry)
{
    {
        // Copy, swap and device list share one lock, so no other writer can publish in between and
        // have its change overwritten. Duplicates are not looked for here.
        const juce::ScopedLock lock (writeLock);
        auto next = copyOfEntries();
        next->items.push_back (std::make_shared<MapEntry> (entry));
        publish (std::move (next));
        devices.addIfNotAlreadyThere (entry.device);
    }

    learning.store (false);
    // Index 0 puts the newest first: learning A and then B stores B, A, so a reload holds B before
    // A, and the first match in processMidi follows that order.
    getStoredParent().getOrCreateChildWithName (midiMapID, nullptr).addChild (entryToTree (entry), 0, nullptr);
    sendChangeMessage();
}

void MidiLearner::setValueFromMidi (float, double) {}

void MidiLearner::clearMidiMap()
{
    clearOwnMidiMap();
}

void MidiLearner::clearOwnMidiMap()
{
    {
        const juce::ScopedLock lock (writeLock);
        publish (std::make_unique<EntryList>());
    }

    auto parent = getStoredParent();
    parent.getOrCreateChildWithName (midiMapID, nullptr).removeAllChildren (nullptr);
    parent.removeProperty (mappedKeyID, nullptr);
    learning.store (false);
    waitingForKey.store (false);
    mappedKey = juce::KeyPress();
    sendChangeMessage();
}

// Goes by kind and number alone: marking controller 1 as fine marks it on every channel and
// device. The flag is set on the shared entries in place, so no new list is published.
void MidiLearner::setEntryFine (const juce::MidiMessage& m, bool shouldBeFine)
{
    const bool isController = m.isController();
    const bool isNote = m.isNoteOnOrOff();
    if (!isController && !isNote)
        return;
    const int number = isController ? m.getControllerNumber() : m.getNoteNumber();

    {
        const juce::ScopedLock lock (writeLock);
        for (const auto& entry : entries.load()->items)
        {
            const auto& held = entry->message;
            if ((isController && held.isController() && held.getControllerNumber() == number) ||
                (isNote && held.isNoteOnOrOff() && held.getNoteNumber() == number))
                entry->setFine (shouldBeFine);
        }
    }

    // Every stored child of the same kind and number, as in memory, so the two never drift apart.
    auto map = getStoredParent().getOrCreateChildWithName (midiMapID, nullptr);
    for (auto child : map)
    {
        const auto type = child.getProperty (typeID).toString();
        // Notes are found by "NoteOn" even if learned from a note-off, since getTypeName stores
        // both as that. The default of -1 keeps a child without a number from passing as number 0.
        if ((isController && type == "Control" && (int) child.getProperty (controllerNumberID, -1) == number) ||
            (isNote && type == "NoteOn" && (int) child.getProperty (numberID, -1) == number))
            child.setProperty (fineID, shouldBeFine, nullptr);
    }
    sendChangeMessage();
}

// ---- Stored form ---------------------------------------------------------------------------------

juce::ValueTree MidiLearner::getStoredParent()
{
    return settings.getOrCreateChildWithName (stateID, nullptr);
}

juce::String MidiLearner::getTypeName (const juce::MidiMessage& m)
{
    if (m.isNoteOnOrOff())
        return "NoteOn";
    if (m.isController())
        return "Control";
    if (m.isProgramChange())
        return "Program";
    if (m.isPitchWheel())
        return "PitchWheel";
    return {};
}

juce::ValueTree MidiLearner::entryToTree (const MapEntry& entry)
{
    const auto& m = entry.message;
    juce::ValueTree child (mapEntryID);
    child.setProperty (deviceID, entry.device, nullptr);
    child.setProperty (typeID, getTypeName (m), nullptr);
    child.setProperty (channelID, m.getChannel(), nullptr);
    child.setProperty (numberID, m.getRawDataSize() > 1 ? (int) m.getRawData()[1] : 0, nullptr);
    child.setProperty (midiValueNormalizedID, entry.value, nullptr);
    child.setProperty (deviceModeID, entry.deviceMode, nullptr);
    child.setProperty (fineID, entry.isFine(), nullptr);
    if (m.isController())
    {
        child.setProperty (controllerNumberID, m.getControllerNumber(), nullptr);
        child.setProperty (controllerValueID, m.getControllerValue(), nullptr);
    }
    return child;
}

bool MidiLearner::entryFromTree (const juce::ValueTree& child, MapEntry& entry)
{
    entry.device = child.getProperty (deviceID).toString();
    entry.value = (float) child.getProperty (midiValueNormalizedID, 0.0f);
    // A NaN would slip through the jlimit below, as both of its comparisons would be false.
    if (!std::isfinite (entry.value))
        entry.value = 0.0f;
    entry.deviceMode = (int) child.getProperty (deviceModeID, 0);

    const auto type = child.getProperty (typeID).toString();
    const int channel = (int) child.getProperty (channelID, 1);
    const int number = (int) child.getProperty (numberID, 0);
    const bool isKnownType = type == "NoteOn" || type == "Control" || type == "Program" || type == "PitchWheel";

    // Checked before the message is built, since JUCE's factories expect channels 1 to 16 and
    // 7-bit data. An unknown type skips the check and is kept with an empty message, which no note
    // or controller event matches.
    if (isKnownType && (channel < 1 || channel > 16 || number < 0 || number > 127))
        return false; // damaged: skipped, the rest of the map still loads

    if (type == "NoteOn")
        entry.message = juce::MidiMessage::noteOn (channel, number, juce::jlimit (0.0f, 1.0f, entry.value));
    else if (type == "Control")
        entry.message = juce::MidiMessage::controllerEvent (
            channel, number, juce::jlimit (0, 127, (int) child.getProperty (controllerValueID, 0)));
    else if (type == "Program")
        entry.message = juce::MidiMessage::programChange (channel, number);
    else if (type == "PitchWheel")
        entry.message = juce::MidiMessage::pitchWheel (channel, number);
    else
        entry.message = juce::MidiMessage();

    entry.setFine ((bool) child.getProperty (fineID, false));
    return true;
}

void MidiLearner::loadMidiMap (juce::ValueTree tree)
{
    if (!stateID.isValid() || stateID.toString().isEmpty() || !tree.isValid())
        return;

    // A ValueTree is a reference to shared data, so later learning and clearing edits the caller's
    // own tree.
    settings = tree;
    // Reading adds nothing to the tree (learning creates what it stores): a session saved after a
    // load must be the session that was loaded.
    const auto parent = tree.getChildWithName (stateID);

    // If nothing was stored under this ID, parent is invalid; it then yields empty properties and
    // no children, and the load ends with no key and no mappings.
    const auto keyText = parent.getProperty (mappedKeyID).toString();
    mappedKey = keyText.isNotEmpty() ? juce::KeyPress::createFromDescription (keyText) : juce::KeyPress();

    const auto map = parent.getChildWithName (midiMapID);

    // The mappings in memory mirror the stored map: a reload replaces them. A stored entry that
    // repeats an earlier one is skipped and reading goes on, so one duplicate never drops the
    // mappings stored after it.
    auto next = std::make_unique<EntryList>();
    juce::StringArray nextDevices;
    for (const auto& child : map)
    {
        MapEntry entry;
        if (!entryFromTree (child, entry))
            continue;

        bool isDuplicate = false;
        for (const auto& held : next->items)
            isDuplicate = isDuplicate || entry.isDuplicateOf (*held);
        if (isDuplicate)
            continue;

        next->items.push_back (std::make_shared<MapEntry> (entry));
        nextDevices.addIfNotAlreadyThere (entry.device);
    }

    {
        const juce::ScopedLock lock (writeLock);
        publish (std::move (next));
        devices = nextDevices;
    }
    sendChangeMessage();
}

void MidiLearner::writeMidiMap (juce::ValueTree parent, const juce::Identifier& childName)
{
    if (!parent.isValid() || !childName.isValid())
        return;

    auto target = parent.getChildWithName (childName);
    // ValueTree compares by identity: this is true just for the very node in settings, not for
    // another with equal content.
    if (target.isValid() && target == settings.getChildWithName (stateID))
        return; // the tree the mappings are kept in mirrors them already

    const auto held = getOwnMapEntries();
    const auto key = mappedKey;
    if (!target.isValid())
    {
        if (held.empty() && !key.isValid())
            return;
        target = parent.getOrCreateChildWithName (childName, nullptr);
    }

    if (key.isValid())
        target.setProperty (mappedKeyID, key.getTextDescription(), nullptr);
    else
        target.removeProperty (mappedKeyID, nullptr);

    // In the order held, which is the order loadMidiMap gives back.
    auto map = target.getChildWithName (midiMapID);
    if (held.empty())
    {
        if (map.isValid())
            target.removeChild (map, nullptr);
        return;
    }
    if (!map.isValid())
    {
        map = juce::ValueTree (midiMapID);
        target.appendChild (map, nullptr);
    }
    // Emptied first, so writing twice into the same tree does not double the entries.
    map.removeAllChildren (nullptr);
    for (const auto& entry : held)
        map.appendChild (entryToTree (entry), nullptr);
}

void MidiLearner::handMapTo (MidiLearner& holder)
{
    // Without this, the learner would be emptied in memory and its entries stored a second time.
    if (&holder == this)
        return;

    // Taken under this learner's lock, which is released before the holder's is used, so two
    // learners handing to each other cannot block one another.
    std::vector<MapEntry> held;
    {
        const juce::ScopedLock lock (writeLock);
        for (const auto& entry : entries.load()->items)
            held.push_back (*entry);
        if (!held.empty())
            publish (std::make_unique<EntryList>());
        devices.clear();
    }
    const auto key = mappedKey;
    mappedKey = juce::KeyPress();

    if (key.isValid() && !holder.getMappedKey().isValid())
        holder.setOwnMappedKey (key);

    // A snapshot from before the transfer: handed entries are compared with what the holder had,
    // not with one another.
    const auto holderEntries = holder.getOwnMapEntries();
    for (const auto& entry : held)
    {
        bool isDuplicate = false;
        for (const auto& other : holderEntries)
            isDuplicate = isDuplicate || entry.isDuplicateOf (other);
        if (!isDuplicate)
            holder.addOwnMapEntry (entry);
    }
    if (!held.empty() || key.isValid())
        sendChangeMessage();
}

// ---- Learn menu ----------------------------------------------------------------------------------

void MidiLearner::addLearnMenuItems (juce::PopupMenu& menu, int firstEntryId)
{
    menu.addItem (addMidiTriggerId, "Add Midi Trigger");
    menu.addItem (addKeyboardTriggerId, "Add Keyboard Trigger");
    menu.addItem (clearTriggersId, "Clear Triggers");

    const auto key = getMappedKey();
    if (key.isValid())
    {
        menu.addSectionHeader ("Keyboard Shortcut:");
        menu.addColouredItem (mappedKeyItemId, "Key: " + key.getTextDescription(), juce::Colours::cyan, false);
    }

    const auto mapped = getMapEntries();
    if (!mapped.empty())
    {
        menu.addSectionHeader ("Mapped MIDI:");
        // Counts down so the last entry is listed first; the ID still follows the index, so with
        // three entries the items get firstEntryId + 2, + 1 and + 0. The range must stay clear of
        // the IDs of the three commands above.
        for (int i = (int) mapped.size(); --i >= 0;)
            menu.addColouredItem (i + firstEntryId, mapped[(size_t) i].message.getDescription(), juce::Colours::green,
                                  true);
    }
}

// Picking a listed entry, or closing the menu with result 0, matches no branch and does nothing.
void MidiLearner::handleLearnMenuResult (int id)
{
    if (id == addMidiTriggerId)
        startMidiLearn();
    else if (id == clearTriggersId)
        clearMidiMap();
    else if (id == addKeyboardTriggerId)
    {
        setWaitingForKey (true);
        showToastMessage ("Press any key to map it to this parameter");
    }
}

// Returns true when it showed the notice or the menu. While learning, any click just repeats the
// notice. The menu is asynchronous: true comes back before the user has chosen.
bool MidiLearner::showLearnMenu (const juce::MouseEvent&, juce::Component* target)
{
    const auto modifiers = juce::ModifierKeys::getCurrentModifiersRealtime();

    if (isLearning())
    {
        showToastMessage (" Waiting for Midi ");
        sendChangeMessage();
        return true;
    }

    if (!modifiers.isRightButtonDown())
        return false;

    juce::PopupMenu menu;
    addLearnMenuItems (menu);
    juce::Component::SafePointer<juce::Component> safeTarget (target);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target),
                        [this, safeTarget] (int result)
                        {
                            // The target is the widget of this parameter: gone means the parameter
                            // may be gone too.
                            if (safeTarget != nullptr)
                                handleLearnMenuResult (result);
                        });
    return true;
}
