#pragma once

#include "base/MessageThreadHandOff.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

// MIDI and keyboard triggers of one parameter: a learn mode that takes the next note or controller
// message, the learned mappings that move the parameter from then on, a mapped computer key, the
// learn pop-up menu and the "midiMap" tree in which all of it is stored.
//
// Threads: processMidi runs on the audio thread once per block; everything else runs on the
// message thread (or the settings loader). The audio thread reads the mapping list through an
// immutable snapshot: editors build a new list and swap it in, and free the old one only after the
// audio thread has left it, so "Clear Triggers" can never free an entry that is being read. A
// message learned on the audio thread is parked in a one-slot mailbox and handed to the message
// thread (without posting), which turns it into a mapping, writes the settings tree and shows the
// notice.
class MidiLearner : public juce::ChangeBroadcaster
{
public:
    // One learned mapping.
    class MapEntry
    {
    public:
        MapEntry() = default;
        // From a message and an input device name; value from the message.
        MapEntry (const juce::MidiMessage& message, const juce::String& deviceName);
        // From a message and a device description (the parameter editor's MIDI monitor):
        // controller values of 3 or less are stored as 0.
        MapEntry (const juce::MidiMessage& message, const juce::MidiDeviceInfo& device);
        MapEntry (const MapEntry& other);
        MapEntry& operator= (const MapEntry& other);

        juce::String device;
        juce::MidiMessage message;
        int deviceMode = 0;
        float value = 0.0f;

        // Written by the audio thread, read by editors.
        float getLastValue() const noexcept { return lastValue.load (std::memory_order_relaxed); }
        void setLastValue (float v) noexcept { lastValue.store (v, std::memory_order_relaxed); }
        bool isFine() const noexcept { return fine.load (std::memory_order_relaxed); }
        void setFine (bool shouldBeFine) noexcept { fine.store (shouldBeFine, std::memory_order_relaxed); }

        // Whether an incoming message moves this mapping: same size and either both note-on/off
        // with the same channel and note, or the same status and first data byte.
        bool matches (const juce::MidiMessage& incoming) const noexcept;
        // Whether a stored entry repeats this held one (also the device rule).
        bool isDuplicateOf (const MapEntry& held) const noexcept;

    private:
        std::atomic<float> lastValue{ -1.0f };
        std::atomic<bool> fine{ false };
    };

    MidiLearner();
    ~MidiLearner() override;

    // ---- Naming and flags (message thread) ---------------------------------------------------
    void setName (const juce::String& newName);
    juce::String getName() const { return name; }
    juce::Identifier getStateID() const { return stateID; }
    void setStateIDFromName (const juce::String& newName);
    // Any thread.
    void setInverted (bool isInverted) noexcept { inverted.store (isInverted); }
    bool isInverted() const noexcept { return inverted.load(); }
    bool isLearning() const noexcept { return learning.load(); }

    // Message thread.
    void startMidiLearn();

    // Audio thread, once per block. Returns true when a mapping moved the parameter. currentValue
    // is the parameter's normalised value: the base of fine controllers.
    bool processMidi (const juce::MidiBuffer& midi, const juce::String& deviceName, float currentValue);

    // ---- Mapping operations (message thread; MidiParam forwards them to a linked master) ------
    virtual bool hasMapping();
    virtual bool isWaitingForKey();
    virtual void setWaitingForKey (bool shouldWait);
    virtual juce::KeyPress getMappedKey();
    virtual void setMappedKey (const juce::KeyPress& key);
    // A copy of the mappings, in order.
    virtual std::vector<MapEntry> getMapEntries();
    virtual void addMapEntry (const MapEntry& entry);
    // Audio thread: the value a mapping delivers.
    virtual void setValueFromMidi (float value, double samplePosition);
    virtual int getMidiValue() { return 0; }
    virtual void clearMidiMap();

    int getNumMapEntries() const;
    // Audio thread: whether any mapping last received exactly this value.
    bool anyEntryLastReceived (float value);
    juce::StringArray getDevices() const;
    float getLastMidiValue() const noexcept { return lastMidiValue.load (std::memory_order_relaxed); }

    // Message thread.
    void setEntryFine (const juce::MidiMessage& message, bool fine);
    void loadMidiMap (juce::ValueTree tree);
    juce::ValueTree getSettings() const { return settings; }
    // Message thread (or a thread holding the message-manager lock): writes the mapped key and the
    // mappings held now into parent's child named childName, as loadMidiMap reads them, so that a
    // saved state holds the map whichever tree the learner was last bound to. The child is made only
    // when there is something to write; the tree the mappings are kept in is left as it is.
    void writeMidiMap (juce::ValueTree parent, const juce::Identifier& childName);

    // ---- Learn menu (message thread) ----------------------------------------------------------
    enum MenuIds
    {
        addMidiTriggerId = 221,
        clearTriggersId = 222,
        addKeyboardTriggerId = 223,
        mappedKeyItemId = 9999,
        firstEntryItemId = 3
    };
    bool showLearnMenu (const juce::MouseEvent& event, juce::Component* target);
    // The mapped triggers are listed under firstEntryId upwards (a menu with other actions picks ids
    // that cannot collide with them).
    void addLearnMenuItems (juce::PopupMenu& menu, int firstEntryId = firstEntryItemId);
    void handleLearnMenuResult (int id);

    // Message thread: turns a message learned on the audio thread into a mapping now (normally
    // done by an asynchronous update soon after processMidi parked it).
    void deliverPendingLearn();

    // The MIDI value of a message: controller value / 127, note-on velocity as 0..1, program
    // number, pitch-wheel position / 16129; note-off (or velocity 0) gives 0.
    static float getMidiValueOf (const juce::MidiMessage& message) noexcept;
    static juce::String getTypeName (const juce::MidiMessage& message);

protected:
    // Any thread but the audio thread: a learned message waiting for the message thread is dropped
    // and none is delivered any more. A subclass whose overrides the delivery calls does this first
    // in its destructor.
    void stopLearnDelivery() { learnDelivery.cancel(); }

    // The mapping operations without forwarding, for subclasses that forward.
    bool hasOwnMapping();
    std::vector<MapEntry> getOwnMapEntries();
    void addOwnMapEntry (const MapEntry& entry);
    void clearOwnMidiMap();
    void setOwnMappedKey (const juce::KeyPress& key);
    void setOwnWaitingForKey (bool shouldWait);
    // Message thread: gives holder the mapped key and the mappings held here that it lacks, and
    // keeps none here (nothing here is written to a tree; the holder stores what it takes).
    void handMapTo (MidiLearner& holder);

private:
    struct EntryList
    {
        std::vector<std::shared_ptr<MapEntry>> items;
    };

    // Holds the published list for the audio thread; writers free an old list only when no
    // reader is inside.
    class ReadScope;

    void publish (std::unique_ptr<EntryList> next);
    std::unique_ptr<EntryList> copyOfEntries() const;
    juce::ValueTree getStoredParent();
    static juce::ValueTree entryToTree (const MapEntry& entry);
    static bool entryFromTree (const juce::ValueTree& child, MapEntry& entry);

    std::atomic<bool> learning{ false };
    std::atomic<bool> waitingForKey{ false };
    juce::KeyPress mappedKey;
    juce::StringArray devices;
    std::atomic<float> lastMidiValue{ -1.0f };
    juce::Identifier stateID{ "none" };
    juce::ValueTree settings{ "settings" };
    juce::String name;
    std::atomic<bool> inverted{ false };

    // Serialises writers (message thread, settings loader).
    juce::CriticalSection writeLock;
    std::atomic<EntryList*> entries;
    std::atomic<int> activeReaders{ 0 };

    // One-slot mailbox from the audio thread: filled only while empty, emptied by the message thread.
    std::atomic<bool> pendingLearnReady{ false };
    juce::MidiMessage pendingLearnMessage;
    juce::String pendingLearnDevice;
    MessageThreadHandOff learnDelivery{ [this] { deliverPendingLearn(); } };

    JUCE_DECLARE_NON_COPYABLE (MidiLearner)
};
