#include "frame/UnsavedChangesMark.h"

#include "base/MessageThreadLock.h"
#include "base/ThreadChecks.h"
#include "frame/InternalPlugin.h"
#include "frame/ProcessorSession.h"

#include <utility>

namespace
{
// Plain thread_local ints: constant-initialised, so reading them never allocates or locks.
thread_local int previewDepth = 0;
thread_local int baselineDepth = 0;
// Set by noteBaselineDiffers while a part's baseline is written on this thread.
thread_local bool baselineDiffers = false;
// Set by noteSaveLeavesChange while a save writes on this thread (SaveNotes).
thread_local bool saveLeavesChange = false;
// The preset file being written on this thread (DeferredSave), or null; a plain pointer for the same
// reason.
thread_local UnsavedChangesMark::DeferredSave* deferredSave = nullptr;

// The calling thread builds what a save would write only to compare it (see isPreviewingSave).
struct PreviewScope
{
    PreviewScope() noexcept { ++previewDepth; }
    ~PreviewScope() { --previewDepth; }
    PreviewScope (const PreviewScope&) = delete;
    PreviewScope& operator= (const PreviewScope&) = delete;
};

// How often the second comparison of the mark looks again at most at the parts beyond the
// parameters (a deck, the chain with its effects), while an edit of theirs goes on.
constexpr juce::uint32 restCompareMinIntervalMs = 200;

const juce::Identifier modScalarsID ("mod_scalars");

// What a save writes, made fit to compare: depths of zero at the end of a parameter's list are no
// depths (a modulator added and removed again leaves them behind, and a save writes them).
juce::ValueTree comparable (juce::ValueTree tree)
{
    if (tree.hasProperty (modScalarsID))
    {
        auto depths = juce::StringArray::fromTokens (tree.getProperty (modScalarsID).toString(), " ", {});
        depths.removeEmptyStrings();
        while (!depths.isEmpty() && depths[depths.size() - 1].getFloatValue() == 0.0f)
            depths.remove (depths.size() - 1);
        tree.setProperty (modScalarsID, depths.joinIntoString (" "), nullptr);
    }
    for (auto child : tree)
        comparable (child);
    return tree;
}

// One part of the session as a save would write it now, made fit to compare; the edits its writing
// makes are the part's own.
template <typename Write>
juce::ValueTree writtenToCompare (const juce::Identifier& type, SessionEdits::Part part, Write&& write)
{
    const PreviewScope preview;
    const SessionEdits::ScopedWriter writer (part);
    juce::ValueTree tree (type);
    write (tree);
    return comparable (tree);
}
} // namespace

UnsavedChangesMark::UnsavedChangesMark (InternalPlugin& ownerToUse)
    : owner (ownerToUse)
{
}

bool UnsavedChangesMark::isPreviewingSave() noexcept
{
    return previewDepth > 0;
}

bool UnsavedChangesMark::isWritingBaseline() noexcept
{
    return baselineDepth > 0;
}

void UnsavedChangesMark::noteBaselineDiffers() noexcept
{
    if (baselineDepth > 0)
        baselineDiffers = true;
}

void UnsavedChangesMark::noteSaveLeavesChange() noexcept
{
    if (previewDepth == 0)
        saveLeavesChange = true;
}

UnsavedChangesMark::SaveNotes::SaveNotes() noexcept
    : outer (std::exchange (saveLeavesChange, false))
{
}

UnsavedChangesMark::SaveNotes::~SaveNotes()
{
    saveLeavesChange = outer || saveLeavesChange;
}

bool UnsavedChangesMark::SaveNotes::leavesChange() const noexcept
{
    return saveLeavesChange;
}

bool UnsavedChangesMark::followNotedParameters()
{
    // The poller asks every 40 ms: the lock only when there is something to follow.
    bool anyNoted = enabledOrBeyondMoved.load (std::memory_order_acquire);
    for (const auto& word : movedParameters)
        anyNoted = anyNoted || word.load (std::memory_order_acquire) != 0;
    if (!anyNoted)
        return false;
    const juce::ScopedLock tl (owner.treeLock);
    return followNotedParametersLocked();
}

void UnsavedChangesMark::noteParameterMoved (int index) noexcept
{
    if (index >= 0 && index < movedBitsCapacity)
        movedParameters[(size_t) (index / 64)].fetch_or (std::uint64_t (1) << (index % 64), std::memory_order_release);
    else
        enabledOrBeyondMoved.store (true, std::memory_order_release);
}

bool UnsavedChangesMark::followNotedParametersLocked()
{
    // While a load is outstanding the tree holds the session on its way in, and the parameters may
    // still hold the old one: the moves wait for the load to end.
    if (isSessionLoadOutstanding())
        return false;

    // Only the parameters that moved: one whose value a load could not take exactly (a stored
    // number the parameter snapped) would otherwise mark the session though nobody touched it.
    // Each followed parameter is compared again, by its own child, in both comparisons.
    const auto follow = [this] (MidiParam* p, int index)
    {
        if (p == nullptr || p->persistence != 0 || p->isMetaParameter())
            return;
        if (p->followValueIn (owner.stateTree))
            stateDifference.compareChildren (owner.stateTree, owner.savedState, p->getStateChildName());
        parametersToCompare.addIfNotAlreadyThere (index);
    };
    bool moved = false;
    const int count = owner.params.size();
    for (size_t word = 0; word < movedParameters.size(); ++word)
    {
        auto bits = movedParameters[word].exchange (0, std::memory_order_acq_rel);
        moved = moved || bits != 0;
        for (int bit = 0; bits != 0; ++bit, bits >>= 1)
            if (const int index = (int) word * 64 + bit; (bits & 1) != 0 && index < count)
                follow (owner.params[index], index);
    }
    if (enabledOrBeyondMoved.exchange (false, std::memory_order_acq_rel))
    {
        moved = true;
        follow (owner.enabledParam.get(), -1);
        for (int i = movedBitsCapacity; i < count; ++i)
            follow (owner.params[i], i);
    }
    if (moved)
        parametersCompareWanted = true;
    return moved;
}

bool UnsavedChangesMark::hasUnsavedChanges()
{
    bool differs = false;
    {
        const juce::ScopedLock tl (owner.treeLock);
        followNotedParametersLocked();
        differs = stateDiffersFromSavedLocked();
    }
    if (!ThreadChecks::mayDoMessageThreadWork())
        return differs || parametersDifferFromBaseline.load (std::memory_order_acquire) ||
               restDiffersFromBaseline.load (std::memory_order_acquire);
    compareWithBaseline();
    lastReadMark = differs || parametersDifferFromBaseline.load (std::memory_order_acquire) ||
                   restDiffersFromBaseline.load (std::memory_order_acquire);
    return lastReadMark;
}

bool UnsavedChangesMark::stateDiffersFromSavedLocked()
{
    if (stateTreesReplaced)
    {
        // Once for each tree replaced (a load, a save): a session as large as what it holds, a
        // hosted plug-in's state among it, is compared whole here, and from then on only by the
        // children of the parameters that move.
        stateTreesReplaced = false;
        stateDifference.compareAll (owner.stateTree, owner.savedState);
    }
    return stateDifference.differs();
}

juce::ValueTree UnsavedChangesMark::writeComparedParameters()
{
    return writtenToCompare (getSessionType(), edits.getPart(),
                             [this] (juce::ValueTree& tree) { writeParameterStates (tree); });
}

juce::ValueTree UnsavedChangesMark::writeComparedParameter (MidiParam& parameter)
{
    return writtenToCompare (getSessionType(), edits.getPart(),
                             [&] (juce::ValueTree& tree) { parameter.saveValueState (tree); });
}

juce::ValueTree UnsavedChangesMark::writeComparedRest()
{
    return writtenToCompare (getSessionType(), edits.getPart(),
                             [this] (juce::ValueTree& tree) { writeRest (tree, true); });
}

juce::ValueTree UnsavedChangesMark::writeComparedHeldPart (int i)
{
    return writtenToCompare (getSessionType(), owner.getHeldSessionPart (i),
                             [this, i] (juce::ValueTree& tree) { owner.saveHeldSessionPart (i, tree); });
}

void UnsavedChangesMark::takeNewBaseline (bool leavesChange) noexcept
{
    baselineWanted.store (true, std::memory_order_release);
    parametersDifferFromBaseline.store (false, std::memory_order_release);
    restDiffersFromBaseline.store (leavesChange, std::memory_order_release);
    // A session loaded or saved here is what the processors holding this one now carry.
    SessionEdits::noteFollowedMove (edits.getPart());
}

void UnsavedChangesMark::takeBaselines()
{
    const juce::ScopedValueSetter<int> writingBaseline (baselineDepth, baselineDepth + 1);
    // The counts first: an edit made while the parts are written is compared again.
    ownEditsAtCompare = SessionEdits::getOwnEdits (edits.getPart());
    allEditsAtCompare = SessionEdits::getAllEdits (edits.getPart());
    unknownEditsAtCompare = SessionEdits::getUnknownEdits();
    restComparedAtMs = juce::Time::getMillisecondCounter();
    parametersCompareWanted = false;

    baselineParameters = writeComparedParameters();
    parametersDifference = {};
    {
        const juce::ScopedLock tl (owner.treeLock);
        parametersToCompare.clearQuick();
    }
    // A part whose baseline is not what a save writes now (a deck's audio the save did not name) is a
    // change at once: nothing edits it for a comparison to find it.
    baselineDiffers = false;
    baselineRest = writeComparedRest();
    ownRestDiffers = std::exchange (baselineDiffers, false);
    heldParts.clear();
    for (int i = 0; i < owner.getNumHeldSessionParts(); ++i)
    {
        HeldPart held;
        held.part = owner.getHeldSessionPart (i);
        held.editsAtCompare = SessionEdits::getAllEdits (held.part);
        held.baseline = writeComparedHeldPart (i);
        held.differs = std::exchange (baselineDiffers, false);
        heldParts.push_back (std::move (held));
    }
}

bool UnsavedChangesMark::compareWithBaseline()
{
    // A session being loaded or saved (here or in a processor this one holds) is compared once it
    // has settled.
    if (!owner.isSessionSettled())
        return false;

    if (baselineWanted.exchange (false, std::memory_order_acq_rel))
    {
        takeBaselines();
        bool restDiffers = ownRestDiffers;
        for (const auto& held : heldParts)
            restDiffers = restDiffers || held.differs;
        const bool parametersDiffered = parametersDifferFromBaseline.exchange (false);
        const bool restDiffered = restDiffersFromBaseline.exchange (restDiffers);
        return parametersDiffered || restDiffered || restDiffers;
    }

    const auto ownEdits = SessionEdits::getOwnEdits (edits.getPart());
    const auto allEdits = SessionEdits::getAllEdits (edits.getPart());
    const auto unknownEdits = SessionEdits::getUnknownEdits();
    // An edit of unknown place may have touched any part.
    const bool anywhere = unknownEdits != unknownEditsAtCompare;
    const bool ownEdited = ownEdits != ownEditsAtCompare || anywhere;

    bool mayHaveChanged = false;
    if (parametersCompareWanted.exchange (false) || ownEdited)
    {
        juce::Array<int> moved;
        {
            const juce::ScopedLock tl (owner.treeLock);
            moved.swapWith (parametersToCompare);
        }
        // An edit of the processor's own (a depth, the user's gesture) may have touched any of
        // them; a move, the parameter moved.
        if (ownEdited)
        {
            parametersDifference.compareAll (writeComparedParameters(), baselineParameters);
        }
        else
        {
            for (const int index : moved)
                if (auto* p = index < 0 ? owner.enabledParam.get() : owner.params[index])
                    parametersDifference.compareChildren (writeComparedParameter (*p), baselineParameters,
                                                          p->getStateChildName());
        }
        const bool differs = parametersDifference.differs();
        mayHaveChanged = parametersDifferFromBaseline.exchange (differs) != differs;
    }

    // Nothing edited beyond the parameters, or an edit too soon after the last look: the rest waits.
    const auto now = juce::Time::getMillisecondCounter();
    if ((allEdits == allEditsAtCompare && !anywhere) || now - restComparedAtMs < restCompareMinIntervalMs)
        return mayHaveChanged;
    restComparedAtMs = now;
    allEditsAtCompare = allEdits;
    unknownEditsAtCompare = unknownEdits;

    if (ownEdited)
    {
        ownEditsAtCompare = ownEdits;
        ownRestDiffers = !writeComparedRest().isEquivalentTo (baselineRest);
    }
    bool differs = ownRestDiffers;
    for (int i = 0; i < (int) heldParts.size(); ++i)
    {
        auto& held = heldParts[(size_t) i];
        if (const auto heldEdits = SessionEdits::getAllEdits (held.part); heldEdits != held.editsAtCompare || anywhere)
        {
            held.editsAtCompare = heldEdits;
            held.differs = !writeComparedHeldPart (i).isEquivalentTo (held.baseline);
        }
        differs = differs || held.differs;
    }
    return restDiffersFromBaseline.exchange (differs) != differs || mayHaveChanged;
}

void UnsavedChangesMark::followSessionChanges()
{
    const bool moved = followNotedParameters();
    if (markListeners == 0)
        return;
    // Nothing moved and nothing edited since the last look: the mark is what it was, unless someone
    // read it in between (a box refreshing on a plug-in's report, a host asking), whose look this
    // was: its listeners are still to be told.
    if (!moved && !baselineWanted.load (std::memory_order_acquire) && lastReadMark == lastToldMark &&
        SessionEdits::getAllEdits (edits.getPart()) == allEditsAtCompare &&
        SessionEdits::getUnknownEdits() == unknownEditsAtCompare)
        return;
    const bool mark = hasUnsavedChanges();
    if (moved || mark != lastToldMark)
    {
        lastToldMark = mark;
        unsavedMarkChanges.sendChangeMessage();
    }
}

void UnsavedChangesMark::addUnsavedMarkListener (juce::ChangeListener* listener)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    if (listener == nullptr)
        return;
    unsavedMarkChanges.addChangeListener (listener);
    ++markListeners;
}

void UnsavedChangesMark::removeUnsavedMarkListener (juce::ChangeListener* listener)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    if (listener == nullptr)
        return;
    unsavedMarkChanges.removeChangeListener (listener);
    markListeners = juce::jmax (0, markListeners - 1);
}

void UnsavedChangesMark::takeSavedState (juce::ValueTree saved, bool takesBaseline, bool leavesChange)
{
    {
        const juce::ScopedLock tl (owner.treeLock);
        owner.savedState = saved;
        treesReplacedLocked();
    }
    if (takesBaseline)
        takeNewBaseline (leavesChange);
}

// ---- Deferred saves -------------------------------------------------------------------------------

UnsavedChangesMark::DeferredSave::DeferredSave() noexcept
    : outer (deferredSave)
{
    deferredSave = this;
}

UnsavedChangesMark::DeferredSave::~DeferredSave()
{
    deferredSave = outer;
}

UnsavedChangesMark::DeferredSave* UnsavedChangesMark::DeferredSave::current() noexcept
{
    return deferredSave;
}

void UnsavedChangesMark::DeferredSave::add (InternalPlugin& processor, juce::ValueTree saved, bool takesBaseline,
                                            bool leavesChange)
{
    taken.push_back ({ &processor, &processor, std::move (saved), takesBaseline, leavesChange });
}

void UnsavedChangesMark::DeferredSave::commit (InternalPlugin& writer)
{
    // The writer is there: it is writing.
    bool hasOthers = false;
    for (auto& t : taken)
    {
        if (t.processor == &writer)
            writer.unsavedMark->takeSavedState (t.saved, t.takesBaseline, t.leavesChange);
        else
            hasOthers = true;
    }
    if (!hasOthers)
        return;

    const auto takeOthers = [this, &writer]
    {
        for (auto& t : taken)
            if (t.processor != &writer && t.alive.get() != nullptr)
                t.processor->unsavedMark->takeSavedState (t.saved, t.takesBaseline, t.leavesChange);
    };
    if (ThreadChecks::mayUseMessageThreadState())
    {
        takeOthers();
        return;
    }
    const MessageThreadLock mml (juce::Thread::getCurrentThread());
    if (mml.lockWasGained())
        takeOthers();
}

void UnsavedChangesMark::statePropertySetLocked (const juce::Identifier& name)
{
    stateDifference.compareProperty (owner.stateTree, owner.savedState, name);
}

juce::Identifier UnsavedChangesMark::getSessionType() const
{
    return owner.sessionHandler->getSessionType();
}

bool UnsavedChangesMark::isSessionLoadOutstanding() const noexcept
{
    return owner.sessionHandler->isSessionLoadOutstanding();
}

void UnsavedChangesMark::writeParameterStates (juce::ValueTree session)
{
    owner.sessionHandler->writeParameterStates (session);
}

void UnsavedChangesMark::writeRest (juce::ValueTree session, bool withoutHeldParts)
{
    owner.sessionHandler->writeRest (session, withoutHeldParts);
}
