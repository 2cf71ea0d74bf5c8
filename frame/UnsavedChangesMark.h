#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "base/TreeDifference.h"
#include "parameters/SessionEdits.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class InternalPlugin;
class MidiParam;

// The unsaved mark of a processor's session. The preset selector marks a preset whose session has
// changed since it was last loaded or saved. Two comparisons make the mark:
// - the "state" tree against savedState: the session as applied, with the values of the
//   processor's own parameters carried into it as they move, against the session last loaded
//   or saved (or, after a session named a preset, that preset's). The two are compared whole
//   only when one of them is replaced; a move carried in compares the moved parameter's child.
// - what a save would write now against what it wrote, or would have written, when the session
//   was last loaded or saved and had settled. It is compared in parts: the parameters; the rest
//   of the processor's own (strips, modulators and depths, the subclass's own data, the effect
//   chain with the effects in it); and each processor it holds apart (the top processor's
//   decks). On the message thread, while a listener shows the mark, a part is written again
//   only once an edit touched it (SessionEdits), so that with nothing edited the mark costs a
//   look at a few counters. The processors held answer it with what they would save and change
//   nothing of theirs (see isPreviewingSave); a plug-in hosted in a chain is never asked for its
//   state, the counts of its own reports of a change and of its parameters' moves stand in for it.
//
// The processor owns one. The trees and their lock stay the processor's (stateTree, savedState,
// treeLock); what a save writes is the session's (ProcessorSession), which tells the mark when it
// replaced a tree, set a property or loaded or saved a session.
class UnsavedChangesMark
{
public:
    explicit UnsavedChangesMark (InternalPlugin& ownerToUse);

    // Any thread: the part of the edits' counts that this processor's session is.
    SessionEdits& getSessionEdits() noexcept { return edits; }
    // Any thread, the audio thread included; lock-free: the processor's parameter of this index
    // (-1 for its Enabled switch) moved. Only a bit is left; the value reaches the "state" tree when
    // a thread that may write it folds the moves in (followNotedParameters). The values a session
    // load sets, and tells the listeners of, are the session's: they are not noted (see
    // ProcessorSession::isApplyingSession).
    void noteParameterMoved (int index) noexcept;
    // Any thread but the audio thread: carries the moved parameters' values into the "state" tree,
    // unless a session load is outstanding (the tree then holds the session on its way in). True
    // when it carried a move.
    bool followNotedParameters();
    // Any non-audio thread: the mark (see above); the second comparison is brought up to date only
    // on the message thread, elsewhere its last result counts.
    bool hasUnsavedChanges();
    // Message thread (the processor's poller): folds the noted moves in and, while the mark has a
    // listener, tells it when the mark may have changed.
    void followSessionChanges();
    // Message thread: the listeners of the mark (the preset selectors).
    void addUnsavedMarkListener (juce::ChangeListener* listener);
    void removeUnsavedMarkListener (juce::ChangeListener* listener);
    // Any thread: true while the calling thread builds what a save would write only to compare it
    // (SamplePlayer then writes no recording and touches no library entry, nested processors keep
    // their own baselines, and a hosted plug-in's state stands as the counts of its own reports and
    // of its parameters' moves).
    static bool isPreviewingSave() noexcept;
    // Any thread: true while the calling thread writes, as isPreviewingSave says, what the session
    // last loaded or saved is compared against. What a save wrote may differ from what a save would
    // write when that is asked (the baseline is taken once the session has settled): a subclass whose
    // save remembers what it named writes that (SamplePlayer's audio).
    static bool isWritingBaseline() noexcept;
    // Any thread, while isWritingBaseline: what the calling thread writes is not what a save would
    // write now (a deck's audio that the save did not name): the part being written differs from its
    // baseline from the start, with no edit to wait for.
    static void noteBaselineDiffers() noexcept;
    // Any thread, while a save (not a preview) writes on the calling thread: what it writes leaves a
    // change of the session out (a deck's audio that no file holds), so the session it saves is
    // still marked once it counts as saved, before the baseline is taken.
    static void noteSaveLeavesChange() noexcept;
    // The notes noteSaveLeavesChange made on the calling thread over the scope's life (a save's
    // writing of its session, ProcessorSession::makeSessionTree). An inner scope (a processor saved
    // inside another's save) counts for the outer one too: its session is part of the outer's.
    class SaveNotes
    {
    public:
        SaveNotes() noexcept;
        ~SaveNotes();
        bool leavesChange() const noexcept;

        SaveNotes (const SaveNotes&) = delete;
        SaveNotes& operator= (const SaveNotes&) = delete;

    private:
        const bool outer;
    };
    // A preset file being written on the calling thread (the preset writer): the sessions its tree
    // takes (each save's makeSessionTree on this thread: the processor's own, and those of the
    // processors it holds that write theirs, such as the effects in its chains) count as saved, and
    // their marks clear, only once commit() says that the file was written whole. Destroyed without a
    // commit (a save refused or failed), it leaves every saved state and mark as it was. The moves
    // noted so far are carried into the "state" trees meanwhile, as any save carries them. An inner
    // one, on the same thread, stands for itself.
    class DeferredSave
    {
    public:
        DeferredSave() noexcept;
        ~DeferredSave();

        // The thread that writes the file: every session taken is the saved one now. One taken by a
        // processor that has gone since is passed over; off the message thread, the processors
        // other than the one writing are reached under the message thread's lock (their chains
        // remove them there), and passed over when it cannot be had.
        void commit (InternalPlugin& writer);

        // Any thread: the save being written on the calling thread, or null.
        static DeferredSave* current() noexcept;
        // Under the processor's treeLock: its session, as its "state" tree stands (saved), is part
        // of this save; takesBaseline: the save's tree was written from its live objects, and
        // leavesChange: it left a change out (see takeNewBaseline).
        void add (InternalPlugin& processor, juce::ValueTree saved, bool takesBaseline, bool leavesChange);

        DeferredSave (const DeferredSave&) = delete;
        DeferredSave& operator= (const DeferredSave&) = delete;

    private:
        struct Taken
        {
            // Compared as it is; reached only while the reference says it is there.
            InternalPlugin* processor = nullptr;
            juce::WeakReference<InternalPlugin> alive;
            juce::ValueTree saved;
            bool takesBaseline = false;
            bool leavesChange = false;
        };
        std::vector<Taken> taken;
        DeferredSave* outer = nullptr;
    };

    // Any non-audio thread: saved is the session as last saved; the state and the mark compare
    // against it from now on (and, with takesBaseline, against what a save writes once the session
    // has settled; see takeNewBaseline for leavesChange).
    void takeSavedState (juce::ValueTree saved, bool takesBaseline, bool leavesChange);

    // ---- What the session tells the mark ----
    // Under treeLock: the first comparison (see the unsaved mark). The "state" tree or savedState
    // was replaced; the two trees differ.
    void treesReplacedLocked() noexcept { stateTreesReplaced = true; }
    // Under treeLock: the "state" tree's property of this name was set.
    void statePropertySetLocked (const juce::Identifier& name);
    // Under treeLock: followNotedParameters.
    bool followNotedParametersLocked();
    // Any thread: once the session has settled, what a save writes becomes the new baseline; the
    // processors holding this one compare their part of it again. leavesChange: the save that
    // takes it left a change out (noteSaveLeavesChange): the mark stands meanwhile, where it would
    // otherwise clear until the baseline is taken.
    void takeNewBaseline (bool leavesChange = false) noexcept;

private:
    // Under treeLock.
    bool stateDiffersFromSavedLocked();
    // The parts of the second comparison, as it writes them: the parameters (all of them, or the
    // value state of one), the rest without the processors held apart, and held part i.
    juce::ValueTree writeComparedParameters();
    juce::ValueTree writeComparedParameter (MidiParam& parameter);
    juce::ValueTree writeComparedRest();
    juce::ValueTree writeComparedHeldPart (int i);
    // Message thread: brings the second comparison up to date where it is due (see above). True
    // when its result may have changed.
    bool compareWithBaseline();
    // Message thread: builds every part's baseline.
    void takeBaselines();

    // The session's, for the comparisons: its tree type, whether a load is on its way, and what a
    // save writes (ProcessorSession::writeParameterStates, writeRest).
    juce::Identifier getSessionType() const;
    bool isSessionLoadOutstanding() const noexcept;
    void writeParameterStates (juce::ValueTree session);
    void writeRest (juce::ValueTree session, bool withoutHeldParts);

    InternalPlugin& owner;

    // One bit per parameter index below movedBitsCapacity; the last flag stands for the Enabled
    // switch and for any index beyond (whose moves are then followed all at once).
    static constexpr int movedBitsCapacity = 1024;
    std::array<std::atomic<std::uint64_t>, movedBitsCapacity / 64> movedParameters{};
    std::atomic<bool> enabledOrBeyondMoved{ false };
    // This processor's session among the edits' counts.
    SessionEdits edits;
    // Under treeLock: the first comparison, and whether it must be made anew because a tree was
    // replaced. Also the parameters whose moves were carried into the "state" tree since the
    // second comparison last looked at them (-1 the Enabled switch).
    TreeDifference stateDifference;
    bool stateTreesReplaced = true;
    juce::Array<int> parametersToCompare;
    // Set when a load pass ends or a save is made; the baseline is taken once the session settles.
    std::atomic<bool> baselineWanted{ true };
    // The second comparison's last results (written on the message thread).
    std::atomic<bool> parametersDifferFromBaseline{ false }, restDiffersFromBaseline{ false };
    // A move was folded into the "state" tree since the parameters were last compared.
    std::atomic<bool> parametersCompareWanted{ false };
    // Message thread: the baselines, the last results by part, and the edits' counts the last
    // comparison of each part started from.
    struct HeldPart
    {
        SessionEdits::Part part = SessionEdits::unknownPart;
        juce::ValueTree baseline;
        std::uint64_t editsAtCompare = 0;
        bool differs = false;
    };
    juce::ValueTree baselineParameters, baselineRest;
    TreeDifference parametersDifference;
    std::vector<HeldPart> heldParts;
    bool ownRestDiffers = false;
    std::uint64_t ownEditsAtCompare = 0, allEditsAtCompare = 0, unknownEditsAtCompare = 0;
    juce::uint32 restComparedAtMs = 0;
    // Message thread: the mark as its listeners were last told it, and as it was last read there
    // by anyone (a listener may ask of its own accord).
    bool lastToldMark = false;
    bool lastReadMark = false;
    int markListeners = 0;
    juce::ChangeBroadcaster unsavedMarkChanges;

    JUCE_DECLARE_NON_COPYABLE (UnsavedChangesMark)
};
