#include "modulation/ModulatorList.h"

#include "modulation/ADSRMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/MidiMod.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"
#include "parameters/SessionEdits.h"

#include <array>
#include <cmath>
#include <vector>

#if defined(__SSE4_1__)
    #include <immintrin.h>
#endif

namespace
{
const juce::Identifier numOfModsID ("numOfMods");
const juce::Identifier modTypeID ("modType");
const juce::Identifier midiTypeID ("midiType");

bool isValidType (int type) noexcept
{
    return type >= blankModulator && type <= midiModulator;
}

juce::String childName (int index)
{
    return "mod" + juce::String (index);
}

#if defined(__SSE4_1__)
bool hasEightLaneFloats() noexcept
{
    static const bool hasAvx = __builtin_cpu_supports ("avx");
    return hasAvx;
}

// The widened squares of count samples (a multiple of eight, at most 64), eight at a time.
__attribute__ ((target ("avx"))) void widenedSquares (const float* data, int count, double* squares) noexcept
{
    for (int i = 0; i < count; i += 8)
    {
        const __m256 x = _mm256_loadu_ps (data + i);
        const __m256 square = _mm256_mul_ps (x, x);
        _mm256_storeu_pd (squares + i, _mm256_cvtps_pd (_mm256_castps256_ps128 (square)));
        _mm256_storeu_pd (squares + i + 4, _mm256_cvtps_pd (_mm256_extractf128_ps (square, 1)));
    }
}
#endif

#if defined(__SSE4_1__)
// FloatVectorOperations::addWithMultiply's values (each dest + src x multiplier), eight at a time
// on processors with AVX; returns how many it added (whole eights).
__attribute__ ((target ("avx"))) int addWithMultiplyWide (float* dest, const float* src, float multiplier,
                                                          int count) noexcept
{
    const __m256 m = _mm256_set1_ps (multiplier);
    int i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps (dest + i,
                          _mm256_add_ps (_mm256_loadu_ps (dest + i), _mm256_mul_ps (m, _mm256_loadu_ps (src + i))));
    return i;
}
#endif

void addWithMultiply (float* dest, const float* src, float multiplier, int count) noexcept
{
    int i = 0;
#if defined(__SSE4_1__)
    if (hasEightLaneFloats())
        i = addWithMultiplyWide (dest, src, multiplier, count);
#endif
    if (i < count)
        juce::FloatVectorOperations::addWithMultiply (dest + i, src + i, multiplier, count - i);
}

// AudioBuffer::getRMSLevel (0, 0, n), to the bit: the same squares (single precision, widened)
// summed one after another in the same order; only the squares are worked out several at a time.
float rmsLevelOfFirstChannel (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (numSamples <= 0 || buffer.getNumChannels() < 1 || buffer.hasBeenCleared())
        return 0.0f;
    const float* data = buffer.getReadPointer (0);
    double sum = 0.0;
    int i = 0;
#if defined(__SSE4_1__)
    if (hasEightLaneFloats())
    {
        constexpr int pieceLength = 64;
        double squares[pieceLength];
        while (i + 8 <= numSamples)
        {
            const int count = juce::jmin (pieceLength, (numSamples - i) & ~7);
            widenedSquares (data + i, count, squares);
            for (int k = 0; k < count; k += 8)
                sum = sum + squares[k] + squares[k + 1] + squares[k + 2] + squares[k + 3] + squares[k + 4] +
                      squares[k + 5] + squares[k + 6] + squares[k + 7];
            i += count;
        }
    }
#endif
    for (; i < numSamples; ++i)
    {
        const float sample = data[i];
        sum += sample * sample;
    }
    return (float) std::sqrt (sum / numSamples);
}

// Stored counts come from files and hosts: non-numbers and absurd values get safe ones.
int readCount (const juce::ValueTree& tree)
{
    if (!tree.hasProperty (numOfModsID))
        return ModulatorList::defaultStoredCount;
    const double stored = (double) tree.getProperty (numOfModsID);
    if (!std::isfinite (stored))
        return ModulatorList::defaultStoredCount;
    return (int) juce::jlimit (1.0, (double) ModulatorList::maxModulators, stored);
}
} // namespace

ModulatorList::ModulatorList (ObjectWithParamArray& ownerToUse)
    : owner (ownerToUse)
{
    // Fixed capacity: inserting never reallocates the array the audio thread walks.
    entries.ensureStorageAllocated (maxModulators);
}

ModulatorList::~ModulatorList()
{
    const juce::ScopedLock el (editLock);
    const juce::SpinLock::ScopedLockType rl (renderLock);
    for (auto& e : entries)
        if (e.modulator != nullptr)
            e.modulator->removeState (e.state.get());
    entries.clear();
}

AutoMod::Ptr ModulatorList::makeModulator (int type)
{
    switch (type)
    {
        case blankModulator:
            return new AutoMod();
        case metaModulator:
            return new MetaMod();
        case lfoModulator:
            return new WaveGenMod();
        case envelopeFollowerModulator:
            return new EnvFollMod();
        case adsrModulator:
            return new ADSRMod();
        case stepSequencerModulator:
            return new SeqMod();
        case curveModulator:
            return new CurveMod();
        case midiModulator:
            return new MidiMod();
        default:
            return nullptr;
    }
}

AutoMod::ModState::Ptr ModulatorList::makeState() const
{
    AutoMod::ModState::Ptr s = new AutoMod::ModState();
    s->reserve (preparedBlockSize);
    return s;
}

// ---- Reads ------------------------------------------------------------------------------------------

int ModulatorList::size() const
{
    const juce::ScopedLock el (editLock);
    return entries.size();
}

AutoMod::Ptr ModulatorList::getModulator (int index) const
{
    const juce::ScopedLock el (editLock);
    return juce::isPositiveAndBelow (index, entries.size()) ? entries.getReference (index).modulator : nullptr;
}

juce::ReferenceCountedArray<AutoMod> ModulatorList::getSnapshot() const
{
    juce::ReferenceCountedArray<AutoMod> snapshot;
    const juce::ScopedLock el (editLock);
    for (auto& e : entries)
        snapshot.add (e.modulator);
    return snapshot;
}

bool ModulatorList::tryGetSnapshot (juce::ReferenceCountedArray<AutoMod>& snapshot) const
{
    const juce::ScopedTryLock el (editLock);
    if (!el.isLocked())
        return false;
    snapshot.clear();
    for (auto& e : entries)
        snapshot.add (e.modulator);
    return true;
}

AutoMod::ModState::Ptr ModulatorList::getState (int index) const
{
    const juce::ScopedLock el (editLock);
    return juce::isPositiveAndBelow (index, entries.size()) ? entries.getReference (index).state : nullptr;
}

int ModulatorList::indexOfModulator (const AutoMod* modulator) const
{
    const juce::ScopedLock el (editLock);
    for (int i = 0; i < entries.size(); ++i)
        if (entries.getReference (i).modulator.get() == modulator)
            return i;
    return -1;
}

// ---- Depth columns ---------------------------------------------------------------------------------

juce::Array<ParameterValueObject*> ModulatorList::uniqueValueObjects() const
{
    // Linked parameters share one value object (and so one depth list): move each list once.
    juce::Array<ParameterValueObject*> result;
    for (int i = 0; i < owner.getNumParams(); ++i)
        if (auto* p = owner.getParam (i))
            if (auto* vo = p->getValueObject())
                result.addIfNotAlreadyThere (vo);
    return result;
}

void ModulatorList::moveDepthColumn (int fromIndex, int toIndex)
{
    if (fromIndex == toIndex)
        return;
    const int lo = juce::jmin (fromIndex, toIndex);
    const int hi = juce::jmin (juce::jmax (fromIndex, toIndex), maxModulators - 1);
    if (lo < 0 || lo > hi)
        return;

    for (auto* vo : uniqueValueObjects())
    {
        std::vector<float> column;
        for (int k = lo; k <= hi; ++k)
            column.push_back (vo->getModScalar (k));
        if (fromIndex < toIndex)
            std::rotate (column.begin(), column.begin() + 1, column.end());
        else
            std::rotate (column.rbegin(), column.rbegin() + 1, column.rend());
        for (int k = lo; k <= hi; ++k)
            vo->setModScalar (k, column[(size_t) (k - lo)]);
    }
}

void ModulatorList::removeDepthColumn (int index)
{
    const int newSize = entries.size();
    for (auto* vo : uniqueValueObjects())
    {
        for (int i = index; i < newSize; ++i)
        {
            vo->setModScalar (i, vo->getModScalar (i + 1));
            vo->setModScalar (i + 1, 0.0f);
        }
    }
}

bool ModulatorList::anyDepthAt (int index) const
{
    for (auto* vo : uniqueValueObjects())
    {
        const float d = vo->getModScalar (index);
        if (d != 0.0f || std::isnan (d))
            return true;
    }
    return false;
}

void ModulatorList::moveEntry (int fromIndex, int toIndex)
{
    if (fromIndex == toIndex)
        return;
    entries.move (fromIndex, toIndex);
    moveDepthColumn (fromIndex, toIndex);
}

void ModulatorList::notifyChanged()
{
    {
        // Counted under the edit lock after every change, so the count left by the last of several
        // writers is that of the list as it stands.
        const juce::ScopedLock el (editLock);
        int count = 0;
        for (auto& e : entries)
        {
            const int type = e.modulator->getModType();
            count += type != blankModulator && type != midiModulator ? 1 : 0;
        }
        renderingModulators.store (count, std::memory_order_release);
    }
    SessionEdits::note (sessionPart.load (std::memory_order_acquire));
    modulatorListChanged.sendChangeMessage();
}

// ---- List operations ---------------------------------------------------------------------------------

AutoMod::Ptr ModulatorList::createModulator (int type)
{
    const juce::ScopedLock el (editLock);
    if (!isValidType (type) || entries.size() >= maxModulators)
        return nullptr;

    // Built before the render lock: a modulator may allocate or start a thread while it is made.
    auto modulator = makeModulator (type);
    auto state = makeState();
    modulator->addState (state.get());

    {
        const juce::SpinLock::ScopedLockType rl (renderLock);
        const int n = entries.size();
        if (n > 0 && type != midiModulator && entries.getReference (n - 1).modulator->getModType() == midiModulator)
        {
            // Before the trailing MIDI modulator, which keeps its own depths one place further up.
            entries.insert (n - 1, { modulator, state });
            for (auto* vo : uniqueValueObjects())
            {
                vo->setModScalar (n, vo->getModScalar (n - 1));
                vo->setModScalar (n - 1, 0.0f);
            }
        }
        else
        {
            entries.add ({ modulator, state });
        }
    }

    notifyChanged();
    return modulator;
}

void ModulatorList::setModulatorTypeLocked (int index, int type, AutoMod::Ptr& replacement)
{
    if (!juce::isPositiveAndBelow (index, entries.size()) || !isValidType (type))
        return;
    auto old = entries.getReference (index).modulator;
    if (old->isTypeLocked() || old->getModType() == type)
        return;

    replacement = makeModulator (type);
    auto state = entries.getReference (index).state;

    {
        const juce::SpinLock::ScopedLockType rl (renderLock);
        // The new kind carries on with the old one's render state (phase, stage, scratch values).
        old->removeState (state.get());
        replacement->addState (state.get());
        entries.getReference (index).modulator = replacement;

        // Keep a MIDI modulator last, with its depths.
        const int last = entries.size() - 1;
        if (type != midiModulator)
        {
            for (int i = 0; i < last; ++i)
            {
                if (entries.getReference (i).modulator->getModType() == midiModulator)
                {
                    moveEntry (i, last);
                    break;
                }
            }
        }
        else if (index != last)
        {
            moveEntry (index, last);
        }
    }
    // `old` is released here, on this thread, after the audio thread can no longer reach it.
}

void ModulatorList::setModulatorType (int index, int type)
{
    AutoMod::Ptr replacement;
    {
        const juce::ScopedLock el (editLock);
        setModulatorTypeLocked (index, type, replacement);
    }
    if (replacement != nullptr)
        notifyChanged();
}

AutoMod::Ptr ModulatorList::getOrCreateModulator (int type, MidiParam* parameter)
{
    const juce::ScopedLock el (editLock);
    if (!isValidType (type))
        return nullptr;

    auto* vo = parameter != nullptr ? parameter->getValueObject() : nullptr;
    auto assign = [&] (const AutoMod::Ptr& m)
    {
        if (parameter == nullptr || m == nullptr)
            return;
        const int at = indexOfModulator (m.get());
        if (vo != nullptr && at >= 0)
            vo->setModScalar (at, 1.0f);
        m->targetParameter = parameter;
    };

    if (parameter != nullptr)
        for (auto& e : entries)
            if (e.modulator->getModType() == type && e.modulator->targetParameter.get() == parameter)
                return e.modulator;

    for (int i = 0; i < entries.size(); ++i)
    {
        auto m = entries.getReference (i).modulator;
        if (m->getModType() == blankModulator)
        {
            AutoMod::Ptr made;
            setModulatorTypeLocked (i, type, made);
            if (made == nullptr)
                continue; // a locked blank slot
            notifyChanged();
            // A MIDI modulator may have moved to the end: assign at the new position.
            assign (made);
            return made;
        }

        if (m->getModType() != type)
            continue;
        auto* target = m->targetParameter.get();
        if (target != nullptr && target != parameter)
            continue;
        if (parameter == nullptr)
            return m;

        if (!anyDepthAt (i))
        {
            if (m->isTypeLocked())
                continue;
            m->targetParameter = parameter;
            return m;
        }
        const float own = vo != nullptr ? vo->getModScalar (i) : 0.0f;
        if (own != 0.0f || std::isnan (own))
        {
            m->targetParameter = parameter;
            return m;
        }
    }

    auto made = createModulator (type);
    assign (made);
    return made;
}

void ModulatorList::removeModulatorFromParams (int index)
{
    AutoMod::Ptr removed;
    AutoMod::ModState::Ptr removedState;
    {
        const juce::ScopedLock el (editLock);
        if (!juce::isPositiveAndBelow (index, entries.size()))
            return;

        const juce::SpinLock::ScopedLockType rl (renderLock);
        for (auto* vo : uniqueValueObjects())
            vo->setModScalar (index, 0.0f);

        if (entries.size() == 1)
        {
            // The list is never empty: the last modulator stays, switched off.
            entries.getReference (0).modulator->setModType (blankModulator);
        }
        else
        {
            removed = entries.getReference (index).modulator;
            removedState = entries.getReference (index).state;
            removed->removeState (removedState.get());
            entries.remove (index);
            removeDepthColumn (index);
        }
    }
    notifyChanged();
}

void ModulatorList::moveModulator (int fromIndex, int toIndex)
{
    {
        const juce::ScopedLock el (editLock);
        if (!juce::isPositiveAndBelow (fromIndex, entries.size()) ||
            !juce::isPositiveAndBelow (toIndex, entries.size()) || fromIndex == toIndex)
            return;
        const juce::SpinLock::ScopedLockType rl (renderLock);
        moveEntry (fromIndex, toIndex);
    }
    notifyChanged();
}

void ModulatorList::setNumModulators (int count)
{
    count = juce::jlimit (1, maxModulators, count);
    juce::Array<Entry> released;
    {
        const juce::ScopedLock el (editLock);
        juce::Array<Entry> added;
        for (int i = entries.size(); i < count; ++i)
        {
            Entry e{ makeModulator (blankModulator), makeState() };
            e.modulator->addState (e.state.get());
            added.add (e);
        }

        const juce::SpinLock::ScopedLockType rl (renderLock);
        while (entries.size() > count)
        {
            auto e = entries.removeAndReturn (entries.size() - 1);
            e.modulator->removeState (e.state.get());
            released.add (e);
        }
        entries.addArray (added);
    }
    notifyChanged();
}

// ---- State ---------------------------------------------------------------------------------------------

void ModulatorList::saveState (juce::ValueTree& tree) const
{
    SessionEdits::attribute (sessionPart);
    const juce::ScopedLock el (editLock);
    tree.setProperty (numOfModsID, entries.size(), nullptr);
    for (int i = 0; i < entries.size(); ++i)
    {
        const auto name = childName (i);
        auto old = tree.getChildWithName (name);
        if (old.isValid())
            tree.removeChild (old, nullptr);
        juce::ValueTree child (name);
        auto& m = *entries.getReference (i).modulator;
        child.setProperty (modTypeID, m.getModType(), nullptr);
        m.saveState (child);
        tree.appendChild (child, nullptr);
    }
}

void ModulatorList::restoreState (const juce::ValueTree& tree, const std::function<bool()>& shouldStop)
{
    const int count = readCount (tree);
    setNumModulators (count);

    for (int i = 0; i < count; ++i)
    {
        if (shouldStop != nullptr && shouldStop())
            return;

        const auto child = tree.getChildWithName (childName (i));
        auto current = getModulator (i);
        if (current == nullptr)
            return;

        int type = -1;
        if (child.hasProperty (modTypeID))
        {
            const double stored = (double) child.getProperty (modTypeID);
            // Range first: converting a number beyond int's range is undefined.
            if (!(stored >= blankModulator && stored <= midiModulator) || !isValidType ((int) stored))
                continue; // an unknown kind: keep the position as it is
            type = (int) stored;
            if (current->isTypeLocked() && current->getModType() != type)
                continue;
        }
        else if (child.getNumChildren() == 0)
        {
            if (!current->isTypeLocked())
                setModulatorType (i, blankModulator);
            continue;
        }
        else if (child.getChildWithName ("Phase").isValid())
            type = lfoModulator;
        else if (child.getChildWithName ("Attack").isValid())
            type = adsrModulator;
        else if (child.getChildWithName ("Steps").isValid())
            type = stepSequencerModulator;
        else if (child.hasProperty (midiTypeID))
            type = midiModulator;
        else
            continue;

        setModulatorType (i, type);
        // A MIDI modulator may have moved to the end: restore the object now holding the type.
        auto target = getModulator (i);
        if (target != nullptr && target->getModType() != type)
        {
            const juce::ScopedLock el (editLock);
            for (auto& e : entries)
                if (e.modulator->getModType() == type)
                    target = e.modulator;
        }
        if (target != nullptr)
            target->restoreState (child);
    }
}

void ModulatorList::prepare (int maxBlockSize)
{
    const juce::ScopedLock el (editLock);
    preparedBlockSize = juce::jmax ((int) AutoMod::ModState::reservedSamples, maxBlockSize);
    for (auto& e : entries)
    {
        const juce::SpinLock::ScopedLockType rl (renderLock);
        e.state->reserve (preparedBlockSize);
    }
}

std::unique_ptr<juce::Component> ModulatorList::createModulationWindowContent (MidiParam* parameter, int modulatorIndex)
{
    auto c = std::make_unique<juce::Component> ("AutoModLayout");
    int parameterIndex = 0;
    for (int i = 0; i < owner.getNumParams(); ++i)
        if (parameter != nullptr && owner.getParam (i) == parameter)
            parameterIndex = i;
    c->getProperties().set ("parameterIndex", parameterIndex);
    c->getProperties().set ("modulatorIndex", modulatorIndex);
    c->setSize (600, 400);
    return c;
}

// ---- Audio thread -------------------------------------------------------------------------------------

std::uint64_t ModulatorList::depthsReadPerSample() noexcept
{
    // Only modulators that take part can be read; the search ends once every one of them is found.
    std::uint64_t wanted = 0;
    for (int j = 0; j < entries.size() && j < maxModulators; ++j)
    {
        auto& m = *entries.getReference (j).modulator;
        const int type = m.getModType();
        if (m.enabled.load (std::memory_order_relaxed) && type != blankModulator && type != midiModulator)
            wanted |= std::uint64_t (1) << j;
    }
    // The routing count is read before the parameters: a change that lands during the search moves
    // it, and the next block searches again. Until then the pass leaves out what it finds too late.
    const auto routing = ParameterValueObject::getRoutingChangeCount();
    const int numParams = owner.getNumParams();
    if (wanted == perSampleWanted && routing == perSampleRoutingCount && numParams == perSampleNumParams)
        return perSampleFound;

    std::uint64_t found = 0;
    for (int p = 0; p < numParams && found != wanted; ++p)
    {
        auto* param = owner.getParam (p);
        if (param == nullptr || !param->perSampleModulation.load (std::memory_order_relaxed))
            continue;
        if (auto* vo = param->getValueObject())
            found |= vo->getModScalarMask() & wanted;
    }
    perSampleWanted = wanted;
    perSampleFound = found;
    perSampleRoutingCount = routing;
    perSampleNumParams = numParams;
    return found;
}

bool ModulatorList::process (const BlockContext& context) noexcept
{
    const int n = context.numSamples;
    if (n < 1)
        return false;

    const juce::SpinLock::ScopedTryLockType rl (renderLock);
    if (!rl.isLocked())
        return false;

    // The level is measured once, and only for a modulator that reads it.
    float inputLevel = context.inputLevel;
    bool isLevelKnown = context.measuredInput == nullptr;
    auto levelOfBlock = [&]
    {
        if (!isLevelKnown)
        {
            inputLevel = rmsLevelOfFirstChannel (*context.measuredInput, n);
            isLevelKnown = true;
        }
        return std::isfinite (inputLevel) ? inputLevel : 0.0f;
    };
    const std::uint64_t fullyRendered = depthsReadPerSample();

    // The transport, read once, and only when a kind that may read it renders: a list of blank
    // slots (every processor's list at rest) leaves it alone.
    double bpm = context.bpm, ppq = context.ppq;
    int beatsPerBar = context.beatsPerBar;
    if (context.transport != nullptr)
    {
        bool anyRenders = false;
        for (int j = 0; j < entries.size() && !anyRenders; ++j)
        {
            const int type = entries.getReference (j).modulator->getModType();
            anyRenders = type != blankModulator && type != midiModulator;
        }
        if (anyRenders)
        {
            if (auto position = context.transport->getPosition())
            {
                if (auto b = position->getBpm(); b.hasValue() && *b > 0.0)
                    bpm = *b;
                if (auto sig = position->getTimeSignature(); sig.hasValue() && sig->numerator > 0)
                    beatsPerBar = sig->numerator;
                ppq = position->getPpqPosition().orFallback (0.0);
            }
        }
    }

    for (int j = 0; j < entries.size(); ++j)
    {
        auto& e = entries.getReference (j);
        auto& m = *e.modulator;
        auto& s = *e.state;
        if (m.getModType() == midiModulator)
            continue;
        s.numSamples = n;
        s.isOnlyLastValueRead = j >= maxModulators || (fullyRendered & (std::uint64_t (1) << j)) == 0;
        s.inputLevel = m.readsInputLevel() ? levelOfBlock() : 0.0f;
        s.sampleRate = context.sampleRate;
        s.bpm = bpm;
        s.beatsPerBar = beatsPerBar;
        s.ppq = ppq;
        m.process (s);
    }

    // The modulators that take part in this block, found once rather than for every parameter.
    struct Source
    {
        int index;
        const float* values;
        float last;
        juce::uint32 colour; // ARGB: the array is left unset until filled
    };
    std::array<Source, maxModulators> sources;
    int numSources = 0;
    for (int j = 0; j < entries.size() && numSources < maxModulators; ++j)
    {
        auto& e = entries.getReference (j);
        auto& m = *e.modulator;
        const int type = m.getModType();
        if (!m.enabled.load (std::memory_order_relaxed) || type == blankModulator || type == midiModulator)
            continue;
        auto& out = e.state->output;
        if (out.size() < n)
            continue;
        sources[(size_t) numSources++] = { j, out.getRawDataPointer(), out.getLast(), m.colour.getARGB() };
    }

    // The depths the sources read, as one mask; and the length every depth list grows to, as
    // reading each source's depth would grow it.
    std::uint64_t sourceMask = 0;
    int depthsRead = 0;
    for (int k = 0; k < numSources; ++k)
    {
        const int index = sources[(size_t) k].index;
        if (index < ParameterValueObject::maxModScalars)
        {
            sourceMask |= std::uint64_t (1) << index;
            depthsRead = juce::jmax (depthsRead, index + 1);
        }
    }

    // A list at rest visits its parameters again only after something they derive from changed.
    const auto changesAtStart = ParameterValueObject::getDerivationChangeCount();
    if (numSources == 0 && lastVisitWasIdle && changesAtStart == idleVisitChangeCount)
        return true;
    bool isIdle = numSources == 0;
    bool leftOffsets = false;

    // Every pass of every list has its own number, so that a value object shared by several
    // parameters of the list is met once per pass without searching the list for it.
    static std::atomic<std::uint32_t> passCounter{ 0 };
    auto pass = passCounter.fetch_add (1, std::memory_order_relaxed) + 1;
    if (pass == 0)
        pass = passCounter.fetch_add (1, std::memory_order_relaxed) + 1;

    const int numParams = owner.getNumParams();
    for (int p = 0; p < numParams; ++p)
    {
        auto* param = owner.getParam (p);
        auto* vo = param != nullptr ? param->getValueObject() : nullptr;
        if (vo == nullptr)
            continue;

        // Linked parameters share one value object, and with it one offset: apply it once.
        if (!vo->claimForModulationPass (pass))
            continue;

        if (numSources > 0)
            vo->growModScalars (depthsRead);

        // A depth without its bit is zero, and a parameter whose depths are all zero gets no offset
        // and no tint: the sum below would be 0 and the colour unchanged. A per-sample parameter
        // leaves out a modulator that rendered only its last value, which happens only when the
        // depth was set after the render looked (as if it had been set after this block).
        const bool perSample = param->perSampleModulation.load (std::memory_order_relaxed);
        const std::uint64_t depthMask = vo->getModScalarMask() & sourceMask & (perSample ? fullyRendered : ~0ull);
        if (depthMask != 0)
        {
            float sum = 0.0f;
            const juce::Colour before = param->getColour();
            juce::Colour tint = before;
            for (int k = 0; k < numSources; ++k)
            {
                const auto& source = sources[(size_t) k];
                if (source.index >= ParameterValueObject::maxModScalars ||
                    (depthMask & (std::uint64_t (1) << source.index)) == 0)
                    continue;
                const float u = vo->readModScalar (source.index);
                if (u == 0.0f)
                    continue;
                if (perSample)
                {
                    const int count = juce::jmin (n, ParameterValueObject::maxModulationSamples);
                    addWithMultiply (vo->getBlockModulationForAdding (count), source.values, u, count);
                }
                float v = u * source.last;
                if (!std::isfinite (v))
                    v = 0.0f;
                tint = tint.interpolatedWith (juce::Colour (source.colour), juce::jmin (1.0f, std::abs (v) * 0.4f));
                sum += v;
            }
            if (tint != before)
                param->setColour (tint);
            param->addModulationOffset (sum);
        }
        // Only +0 leaves every normalised value as it is (-0 would turn a -0 into +0).
        const float offset = vo->getBlockModulationOffset();
        const bool isOffsetZero = offset == 0.0f && !std::signbit (offset);
        isIdle = isIdle && isOffsetZero;
        leftOffsets = leftOffsets || !isOffsetZero;
        vo->setValue (vo->convertFrom0to1Remembered (vo->getNormalisedValue() + offset), false);
    }

    lastVisitLeftOffsets = leftOffsets;
    lastVisitWasIdle = isIdle && ParameterValueObject::getDerivationChangeCount() == changesAtStart;
    idleVisitChangeCount = changesAtStart;
    return true;
}
