#include "engine/ParvaneProcessor.h"

#include "base/MessageThreadSetUp.h"
#include "base/ThreadChecks.h"
#include "dsp/BlockSum.h"
#include "dsp/SteppedGainRamp.h"
#include "content/LibraryManager.h"
#include "effects/AutoFilterProcessor.h"
#include "effects/MultiBandEQProcessor.h"
#include "engine/SamplePlayer.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "frame/ViewRegistry.h"
#include "presets/PresetSaveJob.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
    #include <immintrin.h>
#endif

namespace
{
// C = ln(0.5) / ln(0.05), computed in single precision as stored sessions and the curve's feel
// were tuned with it; 1 / C = log2(20).
const double curveScale = (double) (std::log (0.5f) / std::log (0.05f));

// Positions below this count as the end stop, so that a fader resting a hair above 0 gives exactly
// the end's mix.
constexpr double endStop = 0.001;
// The fall of a side spans this many dB from its base 0 to its base 1 (before the curve).
constexpr double fallDb = -120.0;
constexpr double silenceDb = -100.0;

int rampLength (double sampleRate, double seconds) noexcept
{
    return (int) std::floor (sampleRate * seconds);
}

// The crossfade gain of a side past its rest (base above 0). Kept out of line: a moving fader works
// the law out for both sides on every run of its positions, and a side at rest, mostly one of them,
// is answered before this without the call.
[[gnu::noinline]] double crossfadeLevel (double base, double curve) noexcept
{
    const double u = std::exp (std::log (std::pow (base, curve)) / curveScale);
    const double levelDb = fallDb * u;
    if (!(levelDb > silenceDb))
        return 0.0;
    return juce::jlimit (0.0, 1.0, std::pow (10.0, levelDb / 20.0));
}

// The end of the run of values equal to values[from] (at least from + 1: a NaN never equals
// itself, so it makes a run of its own).
int endOfRun (const float* values, int from, int numValues) noexcept
{
    const float value = values[from];
    int end = from + 1;
#if defined(__SSE2__)
    // Four at a time over the long stretches a position mostly holds.
    const __m128 value4 = _mm_set1_ps (value);
    while (end + 4 <= numValues && _mm_movemask_ps (_mm_cmpeq_ps (_mm_loadu_ps (values + end), value4)) == 0xf)
        end += 4;
#endif
    while (end < numValues && values[end] == value)
        ++end;
    return end;
}

// Calls visit (from, end) for each run of equal values, in order, each run's end found by findEnd.
template <typename FindEnd, typename Visit>
__attribute__ ((always_inline)) inline void visitRuns (const float* values, int numValues, FindEnd findEnd,
                                                       Visit& visit) noexcept
{
    for (int k = 0; k < numValues;)
    {
        const int end = findEnd (values, k, numValues);
        visit (k, end);
        k = end;
    }
}

// Capacity of the block buffers: the frame accepts blocks of up to four times the prepared size.
constexpr int blockHeadroom = 4;

void ensureSize (juce::AudioBuffer<float>& buffer, int channels, int samples)
{
    if (buffer.getNumChannels() != channels || buffer.getNumSamples() < samples)
        buffer.setSize (channels, samples);
    buffer.clear();
}

// Sets the buffer to channels x samples within its prepared storage. The content is not kept:
// keeping it would make JUCE allocate whenever the block grows, and every block overwrites or
// clears these buffers before reading them.
void useLength (juce::AudioBuffer<float>& buffer, int channels, int samples) noexcept
{
    buffer.setSize (channels, samples, false, false, true);
}

// The two sounding players of a channel summed into it, as clearing the channel and adding each
// player's pair in turn leaves it: JUCE copies the first left into the cleared buffer and adds the
// first right to its zeros (which turns -0 into +0), then the second pair is added.
__attribute__ ((always_inline)) inline void sumPlayersBody (float* __restrict left, float* __restrict right,
                                                            const float* __restrict firstLeft,
                                                            const float* __restrict firstRight,
                                                            const float* __restrict secondLeft,
                                                            const float* __restrict secondRight, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        left[k] = firstLeft[k] + secondLeft[k];
        right[k] = (0.0f + firstRight[k]) + secondRight[k];
    }
}

// A side's two channels times the crossfade's gains of a block: each product as the buffer's own
// multiply gives it.
__attribute__ ((always_inline)) inline void multiplyPairBody (float* __restrict left, float* __restrict right,
                                                              const float* __restrict gains, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        left[k] *= gains[k];
        right[k] *= gains[k];
    }
}

#if defined(__x86_64__) || defined(__i386__)
bool hasAvxForSums() noexcept
{
    static const bool isSupported = __builtin_cpu_supports ("avx");
    return isSupported;
}

// The same sums eight at a time (chosen when the program runs): each lane adds as the scalar form.
__attribute__ ((target ("avx"), noinline)) void sumPlayersAvx (float* left, float* right, const float* firstLeft,
                                                               const float* firstRight, const float* secondLeft,
                                                               const float* secondRight, int n) noexcept
{
    sumPlayersBody (left, right, firstLeft, firstRight, secondLeft, secondRight, n);
}

// The same products eight at a time (chosen when the program runs), both channels in one pass.
__attribute__ ((target ("avx"), noinline)) void multiplyPairAvx (float* left, float* right, const float* gains,
                                                                 int n) noexcept
{
    multiplyPairBody (left, right, gains, n);
}

void multiplyPair (float* left, float* right, const float* gains, int n) noexcept
{
    if (hasAvxForSums())
        multiplyPairAvx (left, right, gains, n);
    else
        multiplyPairBody (left, right, gains, n);
}

// endOfRun eight at a time, taking the run's end straight from the first lane that differs (the
// same comparison: a NaN equals nothing). Runs of the crossfader's positions last a few dozen
// samples, so the run is mostly found in a few passes.
__attribute__ ((target ("avx"))) int endOfRunEightLanes (const float* values, int from, int numValues) noexcept
{
    const float value = values[from];
    const __m256 value8 = _mm256_set1_ps (value);
    int end = from + 1;
    for (; end + 8 <= numValues; end += 8)
    {
        const int equal = _mm256_movemask_ps (_mm256_cmp_ps (_mm256_loadu_ps (values + end), value8, _CMP_EQ_OQ));
        if (equal != 0xff)
            return end + __builtin_ctz ((unsigned) ~equal);
    }
    while (end < numValues && values[end] == value)
        ++end;
    return end;
}

int endOfRunWide (const float* values, int from, int numValues) noexcept
{
    return hasAvxForSums() ? endOfRunEightLanes (values, from, numValues) : endOfRun (values, from, numValues);
}

// visitRuns with the runs found eight values at a time, and visit compiled into the same pass.
template <typename Visit>
__attribute__ ((target ("avx"))) void forEachRunEightLanes (const float* values, int numValues, Visit& visit) noexcept
{
    visitRuns (values, numValues, endOfRunEightLanes, visit);
}

template <typename Visit>
void forEachRun (const float* values, int numValues, Visit& visit) noexcept
{
    if (hasAvxForSums())
        forEachRunEightLanes (values, numValues, visit);
    else
        visitRuns (values, numValues, endOfRun, visit);
}
#else
int endOfRunWide (const float* values, int from, int numValues) noexcept
{
    return endOfRun (values, from, numValues);
}

template <typename Visit>
void forEachRun (const float* values, int numValues, Visit& visit) noexcept
{
    visitRuns (values, numValues, endOfRun, visit);
}

void multiplyPair (float* left, float* right, const float* gains, int n) noexcept
{
    multiplyPairBody (left, right, gains, n);
}
#endif

// Whether a player takes the host input this block: it records or overdubs it. Otherwise it gets
// silence, so that what its frame passes as dry (while it loads or fades in) is never the host
// input a second time.
bool takesInput (SamplePlayer& player) noexcept
{
    return player.isRecording() || player.isStacking() || player.getStackLevel() > 0.0f ||
           player.param (SamplePlayer::recordIndex)->getCurrentValue() > 0.5f;
}

// Player i's child of the session's "Parvane" child, made with the children that are missing. Each
// player keeps its mappings and its own state in the same child, "playerMidi" + index; an empty
// "player" + index child stands next to it.
juce::ValueTree playerStateOf (juce::ValueTree tree, int i)
{
    auto state = tree.getOrCreateChildWithName ("Parvane", nullptr);
    auto playerState = state.getOrCreateChildWithName ("playerMidi" + juce::String (i), nullptr);
    state.getOrCreateChildWithName ("player" + juce::String (i), nullptr);
    return playerState;
}

// Calls visit with each player's index and its child (playerStateOf).
template <typename Visit>
void forEachPlayerState (juce::ValueTree tree, int numPlayers, Visit&& visit)
{
    for (int i = 0; i < numPlayers; ++i)
        visit (i, playerStateOf (tree, i));
}
} // namespace

juce::String ParvaneProcessor::getChannelName (int channel)
{
    static const char* const names[] = { "Samples L", "In 1 & 2", "Samples R", "IN 3 & 4" };
    return channel >= 0 && channel < numChannels ? names[channel] : "";
}

// ---- Crossfade law -----------------------------------------------------------------------------

double ParvaneProcessor::crossfadeBase (double t, double offset, int side) noexcept
{
    // The base runs from 0 (side untouched) to 1 (side faded out) past the offset.
    if (side == 0)
        return t > offset ? (t - offset) / (1.0 - offset) : 0.0;
    return 1.0 - t >= offset ? (1.0 - t - offset) / (1.0 - offset) : 0.0;
}

double ParvaneProcessor::crossfadeGain (double t, double curve, double offset, int side) noexcept
{
    if (!(t >= endStop)) // also takes a NaN position to the end stop
        t = 0.0;

    const double base = crossfadeBase (t, offset, side);

    // An offset of exactly 1 at the far end divides 0 by 0: that side is silent, never NaN.
    if (!std::isfinite (base))
        return 0.0;
    // A side at rest plays at full gain for every curve. (0^0 would be 1 and silence it: a curve of
    // 0 would mute the whole output at every position.)
    if (base <= 0.0)
        return 1.0;
    return crossfadeLevel (base, curve);
}

// ---- Construction ------------------------------------------------------------------------------

ParvaneProcessor::Turntable::Turntable() = default;
ParvaneProcessor::Turntable::~Turntable() = default;

ParvaneProcessor::ParvaneProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("Left In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Right In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    typeId = 25;
    // The mixer blends nothing into the frame's dry copy itself.
    readsDryCopy = false;

    // Only displays read these strips' levels (the sides' also light the DJ filter pads, which
    // register as their readers).
    for (auto& channel : channels)
        channel.strip.setMeteredOnDemand (true);
    for (auto& side : sides)
        side.strip.setMeteredOnDemand (true);

    // The nested processors know this one as their parent while they are built.
    auto* previousParent = InternalPlugin::setCurrentParent (this);
    for (auto& side : sides)
    {
        side.djFilter = std::make_unique<AutoFilterProcessor>();
        side.equaliser = std::make_unique<MultiBandEQProcessor>();
        // Their values are the session's through the side parameters that share them.
        holdSession (*side.djFilter, false);
        holdSession (*side.equaliser, false);
    }
    for (int i = 0; i < numPlayers; ++i)
    {
        auto* player = players.add (new SamplePlayer());
        player->setIndex (i);
        holdSession (*player, true);
    }
    InternalPlugin::restoreCurrentParent (previousParent);

    referencer = new EffectsReferencer (nullptr);
    referencer->label = "Selected Item";

    createParameters();

    // What the editors see (the referencer's listeners, the selected player) belongs to the message
    // thread; a host may build the processor on a thread of its own.
    MessageThreadSetUp::run (
        [weak = juce::WeakReference<InternalPlugin> (this)]
        {
            if (auto* p = dynamic_cast<ParvaneProcessor*> (weak.get()))
            {
                p->referencer->addChangeListener (p);
                p->players[0]->makeSelected();
                // Not yet registered with the shared data, this processor heard nothing of that
                // selection.
                p->selectionChanged();
            }
        });
    registerParametersAndUser();
    prepareToPlay (44100.0, 512);
}

ParvaneProcessor::~ParvaneProcessor()
{
    // A save of the whole session, or of a deck, that is writing its files ends first, whole: a
    // host may delete the instance (or the program quit) just after the user asked for it. Before
    // the passes stop: a load cut short would leave a session half applied to write.
    PresetSaveJob::finishFor (*this);
    for (auto* player : players)
        PresetSaveJob::finishFor (*player);
    // A load or save pass reaches the players, the sides and the referencer.
    stopLoadSaveThread();
    // Windows opened for this instance (for it, its players or the effects in its chains, popped
    // out or not) show what is about to go: they go now, while the players are whole; the frame
    // would reach them only afterwards. Other instances in the same host keep theirs. Both belong to
    // the message thread; editors share the referencer; a host may destroy the processor on a thread
    // of its own.
    const auto closeAndStopListening = [this]
    {
        if (isTopLevel())
            ViewRegistry::closeWindowsOf (getOwnProcessors());
        referencer->removeChangeListener (this);
    };
    if (ThreadChecks::mayUseMessageThreadState())
    {
        closeAndStopListening();
    }
    else
    {
        const juce::MessageManagerLock lock;
        closeAndStopListening();
    }
    referencer = nullptr;
    // Players first: they read the shared transport and their parent while they stop.
    players.clear();
}

juce::Array<const juce::AudioProcessor*> ParvaneProcessor::getOwnProcessors() const
{
    juce::Array<const juce::AudioProcessor*> own{ this };
    const auto addHostedBy = [&own] (const EffectsHost* chain)
    {
        if (chain != nullptr)
            for (int i = 0; i < chain->getNumSlots(); ++i)
                if (auto* hosted = chain->getHostedProcessor (i))
                    own.add (hosted);
    };
    addHostedBy (getEffectsHost());
    for (auto* player : players)
    {
        own.add (player);
        addHostedBy (&player->getPlayerChain());
    }
    return own;
}

void ParvaneProcessor::createParameters()
{
    crossfade = addParam (new MidiParam ("Crossfade", ParameterValueObject::PlainRange{ 0.0f, 1.0f }));
    // Automation of the crossfader is read sample by sample; on before the first value, so that
    // the mix starts from it.
    crossfade->getValueObject()->setTimedEventsEnabled (true);
    crossfade->setDefaultValue (0.5f, false);
    crossfade->setPlainValue (0.5f);

    crossfadeCurve = addParam (new MidiParam ("crossfadeCurve", ParameterValueObject::PlainRange{ 0.0f, 10.0f }));
    crossfadeCurve->setDefaultValue (4.5f, false);
    crossfadeCurve->setPlainValue (4.5f);

    crossfadeOffset = addParam (new MidiParam ("crossfadeOffset", ParameterValueObject::PlainRange{ 0.0f, 4.0f }));
    crossfadeOffset->setDefaultValue (0.6f, false);
    crossfadeOffset->setPlainValue (0.6f);

    for (int s = 0; s < numSides; ++s)
        addSideParameters (s);
    for (int k = 0; k < numChannels; ++k)
        addChannelParameters (k);

    // The six strips show the same short labels ("Volume", "S", "Hi"): a host lists each parameter
    // under its identifier instead ("Volume L", "Solo 3", "Hi R"), so that its automation lanes can
    // be told apart. Hosts and stored sessions find parameters by index and identifier, which stay.
    for (int i = 0; i < getNumParams(); ++i)
        getParam (i)->hostSeesParameterID = true;

    jassert (getNumParams() == numHostParameters);
}

void ParvaneProcessor::addSideParameters (int s)
{
    auto& side = sides[(size_t) s];
    const juce::String letter = s == 0 ? "L" : "R";

    side.strip.soloable = false;
    side.djFilter->presetsEnabled = false;
    side.djFilter->setFilterType (3); // band pass
    side.djFilter->setOrder (4);

    addParam (new MidiParam ("Volume " + letter, *side.strip.volume));
    addParam (new MidiParam ("Pan " + letter, *side.strip.pan));
    addParam (new MidiParam ("Mute " + letter, *side.strip.mute));
    addParam (new MidiParam ("Solo " + letter, *side.strip.solo));

    const juce::String filter = "Filter " + letter;
    addParam (new MidiParam (filter + "On", *side.djFilter->getParam (0)))->setName (filter + "On");
    addParam (new MidiParam (filter + "Freq", *side.djFilter->getParam (2)))->setName (filter + "Freq");

    auto* res = addParam (new MidiParam (filter + "Res", *side.djFilter->getParam (3)));
    res->setName (filter + "Res");
    // These act on the shared value store: the DJ filter's own "Res" takes the narrower range too.
    res->setRange (0.1f, 1.25f);
    res->setCurrentRange (0.1f, 1.25f);
    res->setSkewForCentre (0.2f);
    res->setDefaultValue (0.1f, false);
    res->setPlainValue (0.1f);
    resonance[(size_t) s] = res;

    addParam (new MidiParam ("Hi " + letter, *side.equaliser->getParam (4)));
    addParam (new MidiParam ("Mid Hi " + letter, *side.equaliser->getParam (3)));
    addParam (new MidiParam ("Mid " + letter, *side.equaliser->getParam (2)));
    addParam (new MidiParam ("Lo " + letter, *side.equaliser->getParam (1)));
}

void ParvaneProcessor::addChannelParameters (int k)
{
    auto& strip = channels[(size_t) k].strip;
    const juce::String number (k + 1);
    addParam (new MidiParam ("Volume In " + number, *strip.volume));
    addParam (new MidiParam ("Pan " + number, *strip.pan));
    addParam (new MidiParam ("Mute " + number, *strip.mute));
    addParam (new MidiParam ("Solo " + number, *strip.solo));
    strip.soloable = true;
}

// ---- JUCE overrides ----------------------------------------------------------------------------

bool ParvaneProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const int in = layout.getMainInputChannelSet().size();
    const int out = layout.getMainOutputChannelSet().size();
    return (in == 2 || in == 4) && (out == 2 || out == 4);
}

void ParvaneProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    auto* forNested = newPlayHead != nullptr ? newPlayHead : &sharedData->playHead;
    for (auto* player : players)
        player->setPlayHead (forNested);
    for (auto& side : sides)
    {
        side.equaliser->setPlayHead (forNested);
        side.djFilter->setPlayHead (forNested);
    }
}

void ParvaneProcessor::selectionChanged()
{
    auto* selected = sharedData->getSelectedPlugin();
    if (referencer == nullptr || selected == nullptr)
        return;
    if (selected == this)
    {
        if (auto* own = getEffectsHost())
            referencer->setHost (own);
        return;
    }
    for (auto* player : players)
        if (player == selected)
            referencer->setHost (&player->getPlayerChain());
}

LibraryManager& ParvaneProcessor::getLibraryManager()
{
    return sharedData->getLibraryManager();
}

// ---- DJ filter pads ----------------------------------------------------------------------------

void ParvaneProcessor::setDJFilterEngaged (int side, bool on)
{
    if (side < 0 || side >= numSides)
        return;
    // Only the share decides what is heard: the block sets the filtered copy's gain from the
    // resonance every time.
    sides[(size_t) side].wetTarget.store (on ? 1.0f : 0.0f, std::memory_order_release);
}

// ---- Preparation -------------------------------------------------------------------------------

void ParvaneProcessor::prepareInternal (double rate, int blockSize)
{
    for (auto* player : players)
        player->prepareToPlay (rate, blockSize);

    const int capacity = blockHeadroom * juce::jmax (1, blockSize);
    for (auto& channel : channels)
        ensureSize (channel.buffer, 2, capacity);
    for (auto& b : playerBuffers)
        ensureSize (b, maxPreparedChannels, capacity);

    const int ramp = rampLength (rate, djFilterRampSeconds);
    for (auto& side : sides)
    {
        ensureSize (side.buffer, 2, capacity);
        side.equaliser->prepareToPlay (rate, blockSize);
        side.djFilter->prepareToPlay (rate, blockSize);
        side.wet.setLengthAndJump (ramp);
        side.wet.setCurrentAndTargetValue (side.wetTarget.load (std::memory_order_acquire));
        side.filterGain.setLengthAndJump (ramp);
        side.filterGain.setCurrentAndTargetValue (1.0f);
        side.gains.assign ((size_t) capacity, 0.0f);
    }
    for (auto& copy : filterCopies)
        ensureSize (copy, 2, capacity);
}

// ---- The block ---------------------------------------------------------------------------------

void ParvaneProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (n <= 0)
        return;

    for (auto& channel : channels)
        useLength (channel.buffer, 2, n);
    for (auto& side : sides)
        useLength (side.buffer, 2, n);

    // Host inputs: "In 1 & 2" always; "IN 3 & 4" only when the host gives four channels (with two
    // it stays silent). Where the host's channels can serve as they are, the input strips work on
    // them in place (the block is cleared for the output only after the sides took their share);
    // otherwise they work on copies.
    const int hostChannels = buffer.getNumChannels();
    const bool isInputInPlace = hostChannels >= 2 && !buffer.hasBeenCleared();
    std::array<juce::AudioBuffer<float>*, numChannels> inputs{};
    for (int k = 0; k < numChannels; ++k)
        inputs[(size_t) k] = &channels[(size_t) k].buffer;
    if (isInputInPlace)
    {
        float* const* host = buffer.getArrayOfWritePointers();
        hostInputs[0].setDataToReferTo (host, 2, n);
        inputs[1] = &hostInputs[0];
        if (hostChannels > 3)
        {
            hostInputs[1].setDataToReferTo (host + 2, 2, n);
            inputs[3] = &hostInputs[1];
        }
    }
    else
    {
        auto& in12 = channels[1].buffer;
        for (int c = 0; c < 2; ++c)
            in12.copyFrom (c, 0, buffer, juce::jmin (c, hostChannels - 1), 0, n);
    }
    if (inputs[3] == &channels[3].buffer)
    {
        auto& in34 = channels[3].buffer;
        if (hostChannels > 3)
            for (int c = 0; c < 2; ++c)
                in34.copyFrom (c, 0, buffer, 2 + c, 0, n);
        else
            in34.clear();
    }

    // Players resting on zeros leave their channel flagged clear, holding +0 zeros that count as
    // sound. Its strip then passes them as silence: the same samples, since a strip's gains (volume,
    // pan and mute, never below +0) keep +0 zeros as they are, and the same meters and queues.
    const auto zeroChannels = mixPlayers (buffer, midi);

    // Strips, then the sides: L = "Samples L" + "In 1 & 2", R = "Samples R" + "IN 3 & 4". A side
    // takes a copy of its first strip that has sound and adds the other (what adding both to a
    // cleared side gives); a side without sound is cleared. Zeros then an input give the input
    // plus +0 in one pass (what adding it to the copied zeros gives: -0 turns into +0).
    std::array<bool, numSides> hasSound{};
    std::array<bool, numSides> holdsZeros{};
    for (int k = 0; k < numChannels; ++k)
    {
        auto& input = *inputs[(size_t) k];
        const auto s = (size_t) (k / 2);
        channels[(size_t) k].strip.process (input);
        if (input.hasBeenCleared())
        {
            if (k % 2 == 0 && zeroChannels[s])
                hasSound[s] = holdsZeros[s] = true;
            continue;
        }
        auto& side = sides[s].buffer;
        for (int c = 0; c < 2; ++c)
        {
            if (holdsZeros[s])
                BlockSum::addConstant (side.getWritePointer (c), input.getReadPointer (c), 0.0f, n);
            else if (hasSound[s])
                BlockSum::addFrom (side, c, input, c, n);
            else
                side.copyFrom (c, 0, input, c, 0, n);
        }
        hasSound[s] = true;
        holdsZeros[s] = false;
    }
    for (int s = 0; s < numSides; ++s)
    {
        auto& side = sides[(size_t) s].buffer;
        if (!hasSound[(size_t) s])
            side.clear();
        else if (holdsZeros[(size_t) s])
        {
            // Nothing but the zeros: a side that holds +0 zeros as sound.
            side.clear();
            side.setNotClear();
        }
    }

    applyCrossfade (n);

    buffer.clear();
    // Each side's equaliser, then its copy for the DJ filter. The two DJ filters run side by side
    // in one pass (each side's result is exactly what it would be alone: the sides share nothing).
    for (int s = 0; s < numSides; ++s)
    {
        auto& side = sides[(size_t) s];
        side.equaliser->processBlock (side.buffer, midi);
        auto& copy = filterCopies[(size_t) s];
        useLength (copy, side.buffer.getNumChannels(), n);
        if (side.buffer.hasBeenCleared())
            copy.clear();
        else
            for (int c = 0; c < side.buffer.getNumChannels(); ++c)
                std::memcpy (copy.getWritePointer (c), side.buffer.getReadPointer (c), (size_t) n * sizeof (float));
    }
    // A DJ filter whose share is 0 and stays 0 over the block is not heard (mixSide leaves it out).
    for (auto& side : sides)
    {
        side.wet.setTargetValue (side.wetTarget.load (std::memory_order_acquire));
        side.djFilter->setOutputDiscarded (!side.wet.isRamping() && side.wet.getCurrentValue() == 0.0f);
    }
    sides[0].djFilter->processBlockWithPartner (filterCopies[0], *sides[1].djFilter, filterCopies[1], midi);
    for (int s = 0; s < numSides; ++s)
        mixSide (sides[(size_t) s], s, buffer, n);
}

void ParvaneProcessor::sumPlayers (float* left, float* right, const float* firstLeft, const float* firstRight,
                                   const float* secondLeft, const float* secondRight, int n) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (hasAvxForSums())
    {
        sumPlayersAvx (left, right, firstLeft, firstRight, secondLeft, secondRight, n);
        return;
    }
#endif
    sumPlayersBody (left, right, firstLeft, firstRight, secondLeft, secondRight, n);
}

ParvaneProcessor::ZeroChannels ParvaneProcessor::mixPlayers (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Each player runs its whole frame (transport, MIDI, rendering, effect chain, output strip) on
    // a block of its own, and that processed output is what reaches its channel: a player's effects
    // and fader are heard. A player at rest (SamplePlayer::processRestingBlock) only does what its
    // block changes; its buffer then holds what its full block would, or stays cleared where the
    // full block would have handed back zeros as sound (restsOnZeros).
    const int n = buffer.getNumSamples();
    const int hostChannels = buffer.getNumChannels();
    std::array<bool, numPlayers> restsOnZeros{};
    ZeroChannels zeroChannels{};
    for (int i = 0; i < players.size(); ++i)
    {
        auto* player = players.getUnchecked (i);
        auto& out = playerBuffers[(size_t) i];
        useLength (out, hostChannels, n);
        if (takesInput (*player))
        {
            for (int c = 0; c < hostChannels; ++c)
                out.copyFrom (c, 0, buffer, c, 0, n);
        }
        else
        {
            out.clear();
            const auto rest = player->processRestingBlock (out, midi);
            if (rest != SamplePlayer::RestingBlock::none)
            {
                restsOnZeros[(size_t) i] = rest == SamplePlayer::RestingBlock::zeros;
                continue;
            }
        }
        player->processBlock (out, midi);
    }

    for (int target = 0; target < 2; ++target)
    {
        auto& channel = channels[(size_t) (target * 2)].buffer;
        const int first = target * 2, second = first + 1;
        auto sounds = [&] (int i)
        {
            const auto& out = playerBuffers[(size_t) i];
            return !restsOnZeros[(size_t) i] && !out.hasBeenCleared() && out.getNumChannels() > 0;
        };
        if (second < players.size() && sounds (first) && sounds (second))
        {
            // Both players sound (the usual case while playing): one pass instead of a clear and
            // four passes of copying and adding.
            const auto& a = playerBuffers[(size_t) first];
            const auto& b = playerBuffers[(size_t) second];
            sumPlayers (channel.getWritePointer (0), channel.getWritePointer (1), a.getReadPointer (0),
                        a.getReadPointer (juce::jmin (1, a.getNumChannels() - 1)), b.getReadPointer (0),
                        b.getReadPointer (juce::jmin (1, b.getNumChannels() - 1)), n);
            continue;
        }
        channel.clear();
        // Whether the channel holds nothing but the +0 zeros of a cleared buffer.
        bool holdsZeros = true;
        auto& zerosAsSound = zeroChannels[(size_t) target];
        for (int i = target * 2; i < target * 2 + 2 && i < players.size(); ++i)
        {
            const auto& out = playerBuffers[(size_t) i];
            if (restsOnZeros[(size_t) i])
            {
                // Adding zeros: a cleared channel holds zeros already and only counts as sound
                // now (it stays flagged clear for its strip, see processInternal), and zeros plus
                // zeros stay zeros; sound gets the addition all the same (x + 0 turns -0 into +0).
                if (channel.hasBeenCleared())
                    zerosAsSound = true;
                else if (!holdsZeros)
                    for (int c = 0; c < 2; ++c)
                        juce::FloatVectorOperations::add (channel.getWritePointer (c), out.getReadPointer (0), n);
                continue;
            }
            if (out.hasBeenCleared())
                continue;
            // Sound after zeros is added to them, as to any sound (the zeros are there already).
            if (zerosAsSound)
                channel.setNotClear();
            zerosAsSound = false;
            for (int c = 0; c < 2; ++c)
                channel.addFrom (c, 0, out, juce::jmin (c, out.getNumChannels() - 1), 0, n);
            holdsZeros = false;
        }
    }
    return zeroChannels;
}

void ParvaneProcessor::applyCrossfade (int numSamples) noexcept
{
    // The gains hold the prepared capacity; the host may hand over a longer block, which is then
    // faded in pieces (the positions continue from piece to piece as over one block).
    const int capacity = juce::jmax (1, (int) sides[0].gains.size());
    for (int start = 0; start < numSamples; start += capacity)
        applyCrossfade (start, juce::jmin (capacity, numSamples - start));
}

void ParvaneProcessor::applyCrossfade (int start, int n) noexcept
{
    const float* positions = crossfade->getValueObject()->getBlockValues (n, (int) sharedData->getSampleRate());
    const double curve = crossfadeCurve->getCurrentValue();
    const double offset = crossfadeOffset->getCurrentValue();

    // The position mostly holds still over a whole block: the law is then worked out once per side
    // and a side at unity is left alone. (A NaN never equals itself, so it takes the general path.)
    if (endOfRunWide (positions, 0, n) == n)
    {
        for (int s = 0; s < numSides; ++s)
        {
            auto& side = sides[(size_t) s];
            const auto gain = (float) crossfadeGain (positions[0], curve, offset, s);
            if (side.buffer.hasBeenCleared() || gain == 1.0f)
                continue;
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::multiply (side.buffer.getWritePointer (c, start), gain, n);
        }
        return;
    }

    // The position mostly holds still over a block: the law is worked out once per run of equal
    // positions and side, and the run's gains are filled in whole. While the fader moves, one side
    // mostly stays at rest at unity: a side's gains are filled only from its first run that is not
    // unity on (with the ones before it), and a silent side's are not worked out at all.
    std::array<bool, numSides> isUnity{};
    for (int s = 0; s < numSides; ++s)
        isUnity[(size_t) s] = !sides[(size_t) s].buffer.hasBeenCleared();
    auto fillRun = [&] (int k, int end)
    {
        for (int s = 0; s < numSides; ++s)
        {
            auto& side = sides[(size_t) s];
            if (side.buffer.hasBeenCleared())
                continue;
            const auto gain = (float) crossfadeGain (positions[k], curve, offset, s);
            float* g = side.gains.data();
            if (isUnity[(size_t) s])
            {
                if (gain == 1.0f)
                    continue;
                std::fill (g, g + k, 1.0f);
                isUnity[(size_t) s] = false;
            }
            std::fill (g + k, g + end, gain);
        }
    };
    forEachRun (positions, n, fillRun);
    for (int s = 0; s < numSides; ++s)
    {
        auto& side = sides[(size_t) s];
        if (side.buffer.hasBeenCleared() || isUnity[(size_t) s])
            continue;
        multiplyPair (side.buffer.getWritePointer (0, start), side.buffer.getWritePointer (1, start), side.gains.data(),
                      n);
    }
}

void ParvaneProcessor::mixSide (Turntable& side, int s, juce::AudioBuffer<float>& out, int n) noexcept
{
    const auto& filterCopy = filterCopies[(size_t) s];
    // The share's target was taken before the DJ filters ran.
    const float w0 = side.wet.getCurrentValue();
    const float w1 = side.wet.skip (n);

    // 0 to +12 dB with the resonance: a narrow band-pass loses level, the gain gives it back. The
    // resonance mostly holds still, so its normalised value comes from the remembered conversion.
    auto* res = resonance[(size_t) s];
    auto* resValue = res->getValueObject();
    const float r = resValue != nullptr ? resValue->convertTo0to1Remembered (res->getCurrentValue()) : 0.0f;
    side.filterGain.setTargetValue (std::pow (10.0f, 12.0f * r / 20.0f));

    if (w0 != 0.0f || w1 != 0.0f)
    {
        const float a0 = side.filterGain.getCurrentValue();
        const float a1 = side.filterGain.skip (n);
        // While the share moves, both ramps step their gains as the buffer's own ramps do, once for
        // both channels; steady gains keep the buffer's own paths.
        const float dry0 = 1.0f - w0;
        const float dry1 = 1.0f - w1;
        const float wet0 = a0 * w0;
        const float wet1 = a1 * w1;
        // Steadily fully wet (an engaged filter at rest): the dry share clears the side and the
        // wet share is then added to those zeros. One pass of wet x gain + 0 gives the same (the
        // +0 turns -0 into +0 as that sum does).
        if (dry0 == 0.0f && dry1 == 0.0f && wet0 == wet1 && wet0 != 0.0f && !side.buffer.hasBeenCleared() &&
            side.buffer.getNumChannels() == 2)
        {
            for (int c = 0; c < 2; ++c)
            {
                if (wet0 == 1.0f)
                    BlockSum::addConstant (side.buffer.getWritePointer (c), filterCopy.getReadPointer (c), 0.0f, n);
                else
                    BlockSum::copyScaledPlus (side.buffer.getWritePointer (c), filterCopy.getReadPointer (c), wet0,
                                              0.0f, n);
            }
        }
        else if (wet0 != wet1 && !side.buffer.hasBeenCleared() && side.buffer.getNumChannels() == 2)
        {
            // The dry share's gain and the wet share's ramp in one pass over the side.
            const float* wetChannels[] = { filterCopy.getReadPointer (0), filterCopy.getReadPointer (1) };
            // Fully wet while the strip's gains both ramp (its fader or pan moving): the share, the
            // strip's gains and the sum into the output in one pass. The side is made straight into
            // the strip's meters when nothing else reads it, and otherwise metered as process does.
            AudioNode::PairRamps ramps{};
            if (dry0 == 0.0f && dry1 == 0.0f && out.getNumChannels() >= 2 &&
                BlockSum::areSameOrApart (out.getReadPointer (0), out.getReadPointer (1), n) &&
                side.strip.takeRampsOfPair (n, ramps))
            {
                const bool isOutputClear = out.hasBeenCleared();
                float* outputs[] = { out.getWritePointer (0), out.getWritePointer (1) };
                float* rings[2];
                const bool keepsInMeters = side.strip.findRingsOfPair (n, rings);
                float peaks[2];
                SteppedGainRamp::addRampedAndMix (keepsInMeters ? rings : side.buffer.getArrayOfWritePointers(),
                                                  wetChannels, outputs, n, wet0, wet1, ramps.starts, ramps.steps,
                                                  isOutputClear, peaks);
                if (keepsInMeters)
                    side.strip.finishKeptBlock (n, peaks);
                else
                    side.strip.finishBlock (side.buffer);
                return;
            }
            SteppedGainRamp::applyAndAdd (side.buffer.getArrayOfWritePointers(), wetChannels, 2, n, dry0, dry1, wet0,
                                          wet1);
        }
        else
        {
            if (!side.buffer.hasBeenCleared())
            {
                if (dry0 == dry1)
                    for (int c = 0; c < side.buffer.getNumChannels(); ++c)
                        side.buffer.applyGainRamp (c, 0, n, dry0, dry1);
                else
                    SteppedGainRamp::apply (side.buffer.getArrayOfWritePointers(), side.buffer.getNumChannels(), n,
                                            dry0, dry1);
            }
            if (wet0 == wet1)
            {
                for (int c = 0; c < 2; ++c)
                    side.buffer.addFromWithRamp (c, 0, filterCopy.getReadPointer (c), n, wet0, wet1);
            }
            else
            {
                const float* wetChannels[] = { filterCopy.getReadPointer (0), filterCopy.getReadPointer (1) };
                SteppedGainRamp::add (side.buffer.getArrayOfWritePointers(), wetChannels, 2, n, wet0, wet1);
            }
        }
    }

    side.strip.process (side.buffer);

    // The caller cleared the working buffer; the sides add into its channels 0 and 1, which the
    // frame repeats on every output pair.
    if (!side.buffer.hasBeenCleared())
        for (int c = 0; c < juce::jmin (2, out.getNumChannels()); ++c)
            BlockSum::addFrom (out, c, side.buffer, c, n);
}

// ---- State -------------------------------------------------------------------------------------

void ParvaneProcessor::saveExtraState (juce::ValueTree tree)
{
    for (int i = 0; i < players.size(); ++i)
        saveHeldSessionPart (i, tree);
}

int ParvaneProcessor::getNumHeldSessionParts() const
{
    return players.size();
}

SessionEdits::Part ParvaneProcessor::getHeldSessionPart (int i) const
{
    return juce::isPositiveAndBelow (i, players.size()) ? players[i]->getSessionPart() : SessionEdits::unknownPart;
}

void ParvaneProcessor::saveHeldSessionPart (int i, juce::ValueTree tree)
{
    if (!juce::isPositiveAndBelow (i, players.size()))
        return;
    auto playerState = playerStateOf (tree, i);
    players[i]->saveMidiMappings (playerState);
    players[i]->saveExtraState (playerState);
    players[i]->saveModulators (playerState);
}

bool ParvaneProcessor::startWritingMedia()
{
    bool isAnyStarted = false;
    for (int i = 0; i < players.size(); ++i)
    {
        mediaWritten[(size_t) i] = players[i]->startWritingMedia();
        isAnyStarted = isAnyStarted || mediaWritten[(size_t) i];
    }
    return isAnyStarted;
}

bool ParvaneProcessor::isWritingMedia()
{
    for (auto* player : players)
        if (player->isWritingMedia())
            return true;
    return false;
}

juce::String ParvaneProcessor::getMediaWriteProblem()
{
    juce::StringArray problems;
    for (int i = 0; i < players.size(); ++i)
        if (mediaWritten[(size_t) i])
            if (const auto reason = players[i]->getMediaWriteFailure(); reason.isNotEmpty())
                problems.add ("the recording of Sampler " + juce::String (i + 1) + " could not be written (" + reason +
                              ")");
    return problems.joinIntoString ("; ");
}

bool ParvaneProcessor::isSessionSettled()
{
    if (!InternalPlugin::isSessionSettled())
        return false;
    for (auto* player : players)
        if (!player->isSessionSettled() || player->isLoading() || player->getPlayerChain().isLoading() ||
            player->getPlayerChain().hasSlotLoadPending())
            return false;
    return true;
}

void ParvaneProcessor::forgetPendingPresets()
{
    InternalPlugin::forgetPendingPresets();
    for (auto* player : players)
        player->forgetPendingPresets();
}

std::uint64_t ParvaneProcessor::countUsersWork() const noexcept
{
    // The players are made with the processor and never replaced.
    auto work = InternalPlugin::countUsersWork();
    for (auto* player : players)
        work += player->countUsersWork();
    return work;
}

void ParvaneProcessor::loadExtraState (juce::ValueTree tree)
{
    forEachPlayerState (tree, players.size(),
                        [this] (int i, juce::ValueTree playerState)
                        {
                            players[i]->loadMidiMappings (playerState);
                            players[i]->loadExtraState (playerState);
                            players[i]->loadModulators (playerState);
                        });
}
