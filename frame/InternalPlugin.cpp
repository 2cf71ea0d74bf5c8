#include "frame/InternalPlugin.h"

#include "base/MessageThreadSetUp.h"
#include "base/ThreadChecks.h"
#include "content/API_Adaptor.h"
#include "content/LibraryManager.h"
#include "hosting/EffectsHost.h"
#include "modulation/SeqMod.h"
#include "presets/InternalPluginPresetScanner.h"
#include "presets/PresetSearcher.h"
#include "presets/ProcessorPresets.h"
#include "frame/ViewRegistry.h"

#include <cmath>
#include <optional>

namespace
{
thread_local juce::WeakReference<InternalPlugin> currentParent;
// The logged-in user's data is asked for once per process.
std::atomic<bool> userInfoRequested{ false };

constexpr float silenceDb = -100.0f;
constexpr int bypassFadeMs = 50;
constexpr int wetRampMs = 5;
constexpr int pollerIntervalMs = 40;
// Program changes step presets only within this distance of the last one.
constexpr int maxProgramStep = 10;

const juce::Colour enabledGold (0xffffd700);
const juce::Colour liveLightBlue (0xffadd8e6);

float dbToGain (float db) noexcept
{
    return db > silenceDb ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

int rampLength (double rate, int milliseconds) noexcept
{
    return (int) std::floor (rate * (double) milliseconds / 1000.0);
}

// Multiplies dst by a ramp a0..a1 and adds src times a ramp b0..b1, per channel.
void crossfadeInPlace (juce::AudioBuffer<float>& dst, const juce::AudioBuffer<float>& src, int numSamples, float a0,
                       float a1, float b0, float b1) noexcept
{
    const int channels = juce::jmin (dst.getNumChannels(), src.getNumChannels());
    for (int c = 0; c < channels; ++c)
    {
        dst.applyGainRamp (c, 0, numSamples, a0, a1);
        if (b0 != 0.0f || b1 != 0.0f)
            dst.addFromWithRamp (c, 0, src.getReadPointer (c), numSamples, b0, b1);
    }
}

// The MIDI value that activity meters show for an event; false for events without one.
bool activityValueOf (const juce::MidiMessage& m, float& v) noexcept
{
    if (m.isNoteOn())
        v = m.getFloatVelocity();
    else if (m.isController())
        v = (float) m.getControllerValue() / 127.0f;
    else if (m.isPitchWheel())
        v = (float) m.getPitchWheelValue() / 16129.0f;
    else if (m.isAftertouch())
        v = (float) m.getAfterTouchValue() / 127.0f;
    else
        return false;
    return true;
}
} // namespace

// ---- Construction ------------------------------------------------------------------------------

InternalPlugin::InternalPlugin (const juce::AudioProcessor::BusesProperties& buses)
    : juce::AudioPluginInstance (buses)
    , sharedData (MySharedData::getInstance())
    , touchedFlags (new std::atomic<bool>[maxTrackedGestures])
{
    for (int i = 0; i < maxTrackedGestures; ++i)
        touchedFlags[i].store (false);
    // Weak references are taken on the message thread and on the load thread; the shared pointer
    // behind them is made lazily by the first, unguarded, so it is made here before either runs.
    masterReference.getSharedPointer (this);
    // Only displays read the strips' levels (the session tells whether audio is running from the
    // output strip's last block, which is known unmetered).
    inNode.setMeteredOnDemand (true);
    outNode.setMeteredOnDemand (true);

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr &&
        juce::MessageManager::getInstance()->isThisTheMessageThread())
        sharedData->installStyleSheet();

    enabledParam = std::make_unique<MidiParam> ("intPlugEnabled", juce::NormalisableRange<float> (0.0f, 1.0f));
    enabledParam->setName ("Enabled");
    enabledParam->setTriggerMode (0);
    enabledParam->setDefaultValue (1.0f, false);
    enabledParam->setNormalisedValue (1.0f, false, 0.0);
    enabledParam->setColour (enabledGold);

    mixParam = std::make_unique<MidiParam> ("Mix", juce::NormalisableRange<float> (0.0f, 100.0f));
    mixParam->setDefaultValue (100.0f, false);
    mixParam->setUnits ("%");
    mixParam->setNormalisedValue (1.0f, false, 0.0);

    liveParam = std::make_unique<MidiParam> ("Live", juce::NormalisableRange<float> (0.0f, 1.0f));
    liveParam->setTriggerMode (0);
    liveParam->setDefaultValue (0.0f, false);
    liveParam->setNormalisedValue (0.0f, false, 0.0);

    limiter.setThreshold (0.0f);
    limiter.setAttack (44.1f);
    limiter.setRelease (4410.0f);

    parentPlugin = currentParent.get();

    metaTree.addListener (this);
    stateTree.addListener (this);

    modulators.setNumModulators (1);
    apiAdaptor = std::make_unique<API_Adaptor>();
    apiAdaptor->setUserData (sharedData->getUserData());
    // A host may build the processor on a thread of its own: the broadcasters' listener lists
    // belong to the message thread, which registers this processor once it is whole.
    MessageThreadSetUp::run (
        [weak = juce::WeakReference<InternalPlugin> (this)]
        {
            if (auto* p = weak.get())
                p->listenToBroadcasters();
        });

    midiCopy.ensureSize (midiScratchBytes);
    passMidi.ensureSize (midiScratchBytes);
    passGenerated.ensureSize (midiScratchBytes);

    presetHandler = std::make_unique<ProcessorPresets> (*this);
    presetSearcher = std::make_unique<PresetSearcher> (*this);

    startTimer (pollerIntervalMs);
}

void InternalPlugin::listenToBroadcasters()
{
    enabledParam->addChangeListener (this);
    liveParam->addChangeListener (this);
    loadRequest.addChangeListener (this);
    saveRequest.addChangeListener (this);
    apiAdaptor->addChangeListener (this);
    // Replies of the shared library's client also start a pass over this processor's replies.
    if (sharedData->hasLibraryManager())
    {
        listenedLibraryClient = &sharedData->getLibraryManager().apiAdaptor;
        listenedLibraryClient->addChangeListener (this);
    }
}

void InternalPlugin::showModulationWindow (MidiParam* parameter, int modulatorIndex)
{
    ViewRegistry::openModulationWindow (*this, parameter, modulatorIndex);
}

InternalPlugin::~InternalPlugin()
{
    // First: a move passed on from a parameter that mirrors one of this processor's ends before
    // anything it reaches goes, and no later one reaches this processor.
    for (auto* p : params)
        if (p != nullptr)
            p->setOwner (nullptr);
    // The content tool works on this processor: it stops (cooperatively) before anything goes.
    contentScanner.reset();
    stopTimer();
    // A pass still running ends before anything it uses goes (cooperatively: it may hold
    // loadSaveLock or be writing a preset), the effect chain among them. Whoever deleted the
    // processor has ended it already, before the subclass went (see stopLoadSaveThread).
    stopLoadSaveThread();
    // First, while every member it touches is still whole.
    stopPresetSearcher();
    sharedData->unregisterPlugin (this);
    destroyEffectsHost();
    if (sharedData->getSelectedPlugin() == this)
        sharedData->setSelectedPlugin (nullptr);

    masterReference.clear();

    // The broadcasters that go with this processor need no farewell off the message thread (a host
    // may destroy the processor on a thread of its own); the shared library's client outlives it.
    const bool onMessageThread = ThreadChecks::mayUseMessageThreadState();
    if (onMessageThread)
    {
        loadRequest.removeChangeListener (this);
        saveRequest.removeChangeListener (this);
        enabledParam->removeChangeListener (this);
        liveParam->removeChangeListener (this);
        apiAdaptor->removeChangeListener (this);
    }
    metaTree.removeListener (this);
    stateTree.removeListener (this);
    if (listenedLibraryClient != nullptr)
    {
        if (onMessageThread)
        {
            listenedLibraryClient->removeChangeListener (this);
        }
        else
        {
            const juce::MessageManagerLock lock;
            listenedLibraryClient->removeChangeListener (this);
        }
    }

    // Stops the client's request thread and downloads before anything it reports to goes.
    apiAdaptor.reset();

    if (isTopLevel())
    {
        // Only the instance the host drives, and only its own windows: other instances in the same
        // host keep theirs. Both belong to the message thread; a host may destroy the processor on a
        // thread of its own (JUCE's VST3 wrapper does so holding the message thread's lock).
        const auto closeAndSave = [this]
        {
            ViewRegistry::closeWindowsOf ({ this });
            saveSettings();
        };
        if (onMessageThread)
        {
            closeAndSave();
        }
        else
        {
            const juce::MessageManagerLock lock;
            closeAndSave();
        }
    }

    // Parameters published to the host belong to the JUCE processor, which deletes them after
    // this destructor; the list gives them up so they are deleted once.
    const auto& published = getParameters();
    for (int i = params.size(); --i >= 0;)
        if (auto* p = params[i]; p != nullptr && published.contains (p))
        {
            p->removeListener (this);
            params.removeAndReturn (i);
        }
}

// ---- Registration and top level ----------------------------------------------------------------

void InternalPlugin::registerParametersAndUser()
{
    for (int i = getParameters().size(); i < params.size(); ++i)
        if (auto* p = params[i])
        {
            // AudioPluginInstance hides addParameter in favour of hosted parameters; the frame's
            // parameters are plain ones.
            static_cast<juce::AudioProcessor*> (this)->addParameter (p);
            p->addListener (this);
            // A move made through a parameter that mirrors this one reaches this processor too.
            p->setOwner (this);
        }

    // Registered only now that the subclass is complete: the live list is walked by other threads
    // (linked-parameter lookup), which must never see a half-built processor.
    sharedData->registerPlugin (this);

    if (const auto email = sharedData->getUserEmail();
        email.isNotEmpty() && email != MySharedData::notLoggedInEmail && !userInfoRequested.exchange (true))
        requestUserInfo (false);
}

void InternalPlugin::reportSessionStart()
{
    if (!isTopLevel() || sessionReported)
        return;
    sessionReported = true;
    apiAdaptor->startSession (getName(), 9.16f);
}

void InternalPlugin::setTopLevel (bool shouldBeTopLevel)
{
    topLevel.store (shouldBeTopLevel);
    if (!shouldBeTopLevel)
        return;

    sharedData->registerPlugin (this);
    for (auto* p : params)
        if (p != nullptr)
            p->perSampleModulation.store (true);
    ParameterValueObject::noteRoutingChange();

    createEffectsHost();
    startSettingsPass();
}

// ---- JUCE overrides ----------------------------------------------------------------------------

void InternalPlugin::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    juce::AudioPluginInstance::setPlayHead (newPlayHead);
}

bool InternalPlugin::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto in = layout.getMainInputChannelSet();
    const auto out = layout.getMainOutputChannelSet();
    return in == out && in.size() >= 1 && in.size() <= 2;
}

const juce::String InternalPlugin::getInputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

const juce::String InternalPlugin::getOutputChannelName (int channelIndex) const
{
    return juce::String (channelIndex + 1);
}

bool InternalPlugin::isInstrument() const
{
    return getTotalNumInputChannels() == 0 || wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

void InternalPlugin::fillInPluginDescription (juce::PluginDescription& d) const
{
    d.name = getName();
    d.descriptiveName = getName();
    d.fileOrIdentifier = getName();
    d.pluginFormatName = "custom";
    d.category = "Native";
    d.manufacturerName = "Quenmoor Software";
    d.version = "9.16";
    d.uniqueId = typeId;
    d.deprecatedUid = 0;
    d.lastFileModTime = juce::Time();
    d.lastInfoUpdateTime = juce::Time();
    d.numInputChannels = getTotalNumInputChannels();
    d.numOutputChannels = getTotalNumOutputChannels();
    d.isInstrument = isInstrument();
}

juce::AudioProcessorEditor* InternalPlugin::createEditor()
{
    return ViewRegistry::makeEditor (*this);
}

bool InternalPlugin::hasEditor() const
{
    return ViewRegistry::hasEditorFrame (*this);
}

ColorShiftingComponent* InternalPlugin::createInternalUI()
{
    return ViewRegistry::makePanel (*this);
}

// ---- Preparation -------------------------------------------------------------------------------

void InternalPlugin::prepareToPlay (double hostRate, int blockSize)
{
    // The host's real rate: running time constants at a raised rate would make every ramp, filter
    // and the transport run at the wrong speed.
    sampleRate = hostRate > 0.0 && std::isfinite (hostRate) ? hostRate : 44100.0;
    blockSize = juce::jmax (1, blockSize);

    const int channels = juce::jmax (maxPreparedChannels, getTotalNumInputChannels(), getTotalNumOutputChannels());
    if (workBuffer.getNumChannels() != channels || workBuffer.getNumSamples() != 4 * blockSize)
        workBuffer.setSize (channels, 4 * blockSize);
    if (dryBuffer.getNumChannels() != channels || dryBuffer.getNumSamples() != 4 * blockSize)
        dryBuffer.setSize (channels, 4 * blockSize);

    setRateAndBufferSizeDetails (sampleRate, blockSize);

    bypassFade.setLengthAndJump (rampLength (sampleRate, bypassFadeMs));
    bypassFade.setCurrentAndTargetValue (silenceDb);
    sessionHandler->noteFadeDb (silenceDb);
    wetRamp.setLengthAndJump (rampLength (sampleRate, wetRampMs));

    midiCopy.ensureSize (midiScratchBytes);
    passMidi.ensureSize (midiScratchBytes);
    passGenerated.ensureSize (midiScratchBytes);

    for (auto* p : params)
        if (p != nullptr && p->getValueObject() != nullptr)
            p->getValueObject()->setMaximumBlockSize (4 * blockSize);

    if (isTopLevel())
    {
        if (juce::PluginHostType().isBitwigStudio())
            MidiParam::hostGesturesEnabled.store (false);
        sharedData->setSampleRateAndBlockSize (sampleRate, blockSize);
        createEffectsHost();
    }
    prepareEffectsHost (sampleRate, blockSize);

    modulators.prepare (4 * blockSize);
    prepareInternal (sampleRate, blockSize);

    for (auto& word : heldNotes)
        word.store (0);
}

// ---- The block ---------------------------------------------------------------------------------

void InternalPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The outermost block sets the flush-to-zero mode for every processor nested in it: setting it
    // again in each of them costs two writes of the control register per processor and block.
    std::optional<juce::ScopedNoDenormals> noDenormals;
    if (!ThreadChecks::isInAudioBlock())
        noDenormals.emplace();
    const ThreadChecks::ScopedAudioBlock audioBlock;

    if (sharedData->noAudioProcessing.load (std::memory_order_relaxed))
    {
        midi.clear();
        if (!buffer.hasBeenCleared())
            buffer.clear();
        return;
    }
    if (getSampleRate() <= 0.0)
        return;

    sessionHandler->noteBlockStart();
    trackHeldNotes (midi);
    inNode.process (buffer);

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    // The block is worked on where the host put it: copying it in and out again cost every nested
    // processor two passes over the block. The view's pointers are taken without touching the host
    // buffer's "clear" flag, which is lowered at the end only if sound was written.
    const bool arrivedClear = buffer.hasBeenCleared();
    if (channels > 0)
    {
        inPlace.setDataToReferTo (const_cast<float* const*> (buffer.getArrayOfReadPointers()), channels, n);
        work = &inPlace;
    }
    else
    {
        workBuffer.setSize (1, n, false, false, true);
        work = &workBuffer;
    }
    if (arrivedClear || channels == 0)
        work->clear();

    if (n == 0)
        return;

    // Short blocks are not measured: their clock reads would cost more than the load they show.
    const bool isMeasured = n > 64;
    const auto startTicks = isMeasured ? juce::Time::getHighResolutionTicks() : 0;

    runProcessing (buffer, midi);

    const double rate = getSampleRate();
    if (isMeasured && rate > 0.0)
    {
        const auto ticks = juce::Time::getHighResolutionTicks() - startTicks;
        cpuLoad.store ((float) (juce::Time::highResolutionTicksToSeconds (ticks) / ((double) n / rate)),
                       std::memory_order_relaxed);
    }

    if (work == &inPlace)
    {
        // Further channels repeat channels 0 and 1.
        for (int c = 2; c < channels; ++c)
            juce::FloatVectorOperations::copy (inPlace.getWritePointer (c), inPlace.getReadPointer (c % 2), n);
        if (!inPlace.hasBeenCleared())
            buffer.getWritePointer (0);
    }

    if (isTopLevel())
        keepParameterModulation (n);
}

InternalPlugin::ModulationCounts InternalPlugin::readModulationCounts() noexcept
{
    return { ParameterValueObject::getDerivationChangeCount(), ParameterValueObject::getModulationArrayWriteCount() };
}

void InternalPlugin::resetParameterModulation (int numSamples) noexcept
{
    blockStartModulationCounts = readModulationCounts();
    if (isModulationResting && blockStartModulationCounts == restingModulationCounts)
        return;
    for (auto* p : params)
        if (auto* vo = p != nullptr ? p->getValueObject() : nullptr)
            vo->resetBlockModulation (numSamples);
}

void InternalPlugin::keepParameterModulation (int numSamples) noexcept
{
    const auto counts = readModulationCounts();
    if (isModulationResting && counts == restingModulationCounts)
        return;
    for (auto* p : params)
        if (auto* vo = p != nullptr ? p->getValueObject() : nullptr)
            vo->keepLastBlockModulation (numSamples);

    // A block that added no offset and handed out no array left every object as the reset did: see
    // whether all of them now rest. The counts were read before the look, so a change it misses
    // moves them.
    isModulationResting = false;
    if (counts == blockStartModulationCounts)
    {
        for (auto* p : params)
            if (auto* vo = p != nullptr ? p->getValueObject() : nullptr; vo != nullptr && !vo->holdsNoBlockModulation())
                return;
        restingModulationCounts = counts;
        isModulationResting = true;
    }
}

bool InternalPlugin::takeRestingBlock() noexcept
{
    // What processBlock would do here besides the strips: nothing while these hold, except the two
    // notes below (the fade rests on 0 dB, and no MIDI activity is left to decay from 0).
    const bool wantsMix = mixWhenNested && !mixesItself;
    if (isTopLevel() || hostedInSlot || wantsMix || getSampleRate() <= 0.0 ||
        sharedData->noAudioProcessing.load (std::memory_order_relaxed) ||
        reloadPending.load (std::memory_order_acquire) || isSessionLoadOutstanding() || bypassFade.isRamping() ||
        bypassFade.getCurrentValue() != 0.0f || audioEffectsHost.load (std::memory_order_acquire) != nullptr ||
        midiInLevel.load (std::memory_order_relaxed) != 0.0f || runsNestedModulation() || isLoading())
        return false;
    sessionHandler->noteBlockStart();
    sessionHandler->noteFadeDb (0.0f);
    return true;
}

void InternalPlugin::runProcessing (juce::AudioBuffer<float>& hostBuffer, juce::MidiBuffer& midi)
{
    juce::ignoreUnused (hostBuffer);
    auto& workBuffer = *work;
    const int n = workBuffer.getNumSamples();
    const bool top = isTopLevel();
    passRanThisBlock = false;

    if (top)
    {
        resetParameterModulation (n);

        // The default preset is requested from the message thread (the poller), not from here, so
        // that a failing load cannot make the audio thread post every block.
        hasProcessedAudio.store (true, std::memory_order_relaxed);

        auto* host = getPlayHead();
        if (host == nullptr || wrapperType == juce::AudioProcessor::wrapperType_Standalone ||
            !followHostTransport.load (std::memory_order_relaxed))
            sharedData->playHead.advance (n, (float) getSampleRate());
        else
            sharedData->playHead.syncFromHost (host);
    }

    const bool wantsMix = (mixWhenNested || top) && !mixesItself;
    const bool pending = reloadPending.load (std::memory_order_acquire);
    const bool loading = !pending && isLoading();
    // Between the fade and the start of the load pass (and while a load waits to start) the
    // processor stays on its dry signal rather than fading back in for a moment.
    const bool holdDry = pending || isSessionLoadOutstanding();
    bypassFade.setTargetValue (loading || holdDry ? silenceDb : 0.0f);

    // The dry copy serves the dry/wet mix and the bypass fade. A processor that never mixes, with
    // its fade resting at unity, blends nothing: it makes none (and shows subclasses an empty one).
    // Nor does one that mixes but reads no copy itself while its mix rests fully wet: the mix then
    // moves from the first block that has a copy (see applyDryWet).
    const bool isFadeResting = bypassFade.getCurrentValue() == 0.0f && bypassFade.getTargetValue() == 0.0f;
    const bool blendsWet = wantsMix && (readsDryCopy || wetRamp.getCurrentValue() != 1.0f ||
                                        wetRamp.getTargetValue() != 1.0f || wetShareAskedFor() != 1.0f);
    if (blendsWet || !isFadeResting)
    {
        dryBuffer.setSize (workBuffer.getNumChannels(), n, false, false, true);
        dryBuffer.makeCopyOf (workBuffer, true);
    }
    else
    {
        dryBuffer.setSize (dryBuffer.getNumChannels(), 0, false, false, true);
    }

    if (!loading)
    {
        processMods (workBuffer, midi);
        midiCopy.clear();
        if (!midi.isEmpty())
            midiCopy.addEvents (midi, 0, -1, 0);
        processInternal (workBuffer, midiCopy);
        if (wantsMix)
            applyDryWet (n);

        if (pending && bypassFade.getCurrentValue() <= silenceDb)
        {
            bool expected = true;
            if (reloadPending.compare_exchange_strong (expected, false))
                loadRequestPending.store (true, std::memory_order_release);
        }
    }
    else if (top)
    {
        // A preset picked from a controller while the one before still loads is the one wanted.
        for (const auto metadata : midi)
            followProgramChange (metadata.getMessage());
    }

    // A fade resting on 0 dB blends nothing (see applyBypassFade): most blocks leave the call out.
    if (!isFadeResting || bypassFade.isRamping())
        applyBypassFade (n);
    sessionHandler->noteFadeDb (bypassFade.getCurrentValue());

    processEffectsHost (midi);

    outNode.process (workBuffer);

    if (top)
    {
        limiter.process (workBuffer);
        midi.clear();
        if (!loading && !midiCopy.isEmpty())
            midi.addEvents (midiCopy, 0, -1, 0);
        midiOutLevel.store (updateActivityLevel (midiOutLevel.load (std::memory_order_relaxed), midi),
                            std::memory_order_relaxed);
    }
}

void InternalPlugin::applyBypassFade (int numSamples) noexcept
{
    const float d0 = bypassFade.getCurrentValue();
    const float d1 = bypassFade.skip (numSamples);
    // At rest on 0 dB (10^0 is exactly 1) there is nothing to blend, and no power to work out.
    if (d0 == 0.0f && d1 == 0.0f)
        return;
    const float g0 = dbToGain (d0);
    const float g1 = dbToGain (d1);
    if (g0 == 1.0f && g1 == 1.0f)
        return;
    crossfadeInPlace (*work, dryBuffer, numSamples, g0, g1, 1.0f - g0, 1.0f - g1);
}

void InternalPlugin::applyDryWet (int numSamples) noexcept
{
    // Without a copy of this block (its mix rested fully wet when the block began) the mix stays
    // where it is until the next block.
    if (isBusy() || dryBuffer.getNumChannels() == 0 || dryBuffer.getNumSamples() != numSamples)
        return;

    wetRamp.setTargetValue (wetShareAskedFor());
    const float w0 = wetRamp.getCurrentValue();
    const float w1 = wetRamp.skip (numSamples);
    if (w0 == 1.0f && w1 == 1.0f)
        return;
    if (work->hasBeenCleared())
        return;
    crossfadeInPlace (*work, dryBuffer, numSamples, w0, w1, 1.0f - w0, 1.0f - w1);
}

float InternalPlugin::wetShareAskedFor() const noexcept
{
    const bool enabled = enabledParam->getCurrentValue() != 0.0f;
    return enabled ? juce::jlimit (0.0f, 1.0f, mixParam->getCurrentValue() / 100.0f) : 0.0f;
}

// ---- MIDI and modulation pass ------------------------------------------------------------------

float InternalPlugin::updateActivityLevel (float level, const juce::MidiBuffer& midi) noexcept
{
    if (midi.isEmpty())
    {
        level *= 0.9f;
        return level < 0.1f ? 0.0f : level;
    }

    float v = 0.0f;
    for (const auto metadata : midi)
        activityValueOf (metadata.getMessage(), v);

    level = v > level ? v : 0.9f * level + 0.1f * v;
    return level < 0.05f ? 0.0f : level;
}

void InternalPlugin::trackHeldNotes (const juce::MidiBuffer& midi) noexcept
{
    for (const auto metadata : midi)
    {
        const auto m = metadata.getMessage();
        const int channel = m.getChannel() - 1;
        if (channel < 0 || channel >= 16)
            continue;
        if (m.isNoteOn() || m.isNoteOff())
        {
            const int note = m.getNoteNumber();
            auto& word = heldNotes[(size_t) (channel * 2 + note / 64)];
            const std::uint64_t bit = std::uint64_t (1) << (note % 64);
            if (m.isNoteOn())
                word.fetch_or (bit, std::memory_order_relaxed);
            else
                word.fetch_and (~bit, std::memory_order_relaxed);
        }
        else if (m.isAllNotesOff() || m.isAllSoundOff())
        {
            heldNotes[(size_t) (channel * 2)].store (0, std::memory_order_relaxed);
            heldNotes[(size_t) (channel * 2 + 1)].store (0, std::memory_order_relaxed);
        }
    }
}

bool InternalPlugin::isAnyNoteHeld() const noexcept
{
    for (const auto& word : heldNotes)
        if (word.load (std::memory_order_relaxed) != 0)
            return true;
    return false;
}

void InternalPlugin::processMods (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // A second pass in the same block (the sample player runs one from its own processing) sees no
    // MIDI, so mappings, toggles and the activity meter react once per event.
    const juce::MidiBuffer& incoming = passRanThisBlock ? emptyMidi : midi;
    passRanThisBlock = true;

    // Without MIDI, and with the activity meter already resting at 0, the strip, the meter and the
    // mappings have nothing to do (and the pass's buffers, used only here, need no clearing).
    if (!incoming.isEmpty() || midiInLevel.load (std::memory_order_relaxed) != 0.0f)
    {
        passMidi.clear();
        passGenerated.clear();
        passMidi.addEvents (incoming, 0, -1, 0);
        outNode.processMidi (passMidi, passGenerated);
        updateMidiInput (passMidi);

        if (!passMidi.isEmpty())
            for (auto* p : params)
                if (p != nullptr)
                    p->processMidi (passMidi, {}, p->getValue());
    }

    if (isTopLevel() || hostedInSlot || runsNestedModulation())
        runModulation (buffer);
}

bool InternalPlugin::runsNestedModulation() const noexcept
{
    // While no modulator can move anything and none has left an offset, a pass has nothing to add or
    // take away (it would only derive each value again from its normalised one). After the last
    // modulator that can move anything has gone, one more pass takes its offsets away.
    return modulatesWhenNested && !isTopLevel() && !hostedInSlot && !modulators.isResting();
}

void InternalPlugin::updateMidiInput (const juce::MidiBuffer& midi) noexcept
{
    midiInLevel.store (updateActivityLevel (midiInLevel.load (std::memory_order_relaxed), midi),
                       std::memory_order_relaxed);

    if (!isTopLevel())
        return;

    for (const auto metadata : midi)
    {
        const auto m = metadata.getMessage();
        followProgramChange (m);
        sharedData->recordRecentMidi (m);
    }
}

void InternalPlugin::followProgramChange (const juce::MidiMessage& message) noexcept
{
    if (!message.isProgramChange())
        return;
    const int p = message.getProgramChangeNumber();
    if (lastProgramChange != -1)
    {
        if (p > lastProgramChange && p <= lastProgramChange + maxProgramStep)
            pendingPresetSteps.fetch_add (1, std::memory_order_relaxed);
        else if (p < lastProgramChange && p >= lastProgramChange - maxProgramStep)
            pendingPresetSteps.fetch_sub (1, std::memory_order_relaxed);
    }
    lastProgramChange = p;
}

void InternalPlugin::runModulation (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();

    // Only the top-level frame clears offsets at the start of its block; a processor in a slot
    // clears its own here, so that they never add up from block to block.
    if (!isTopLevel())
        for (auto* p : params)
            if (auto* vo = p != nullptr ? p->getValueObject() : nullptr)
                vo->resetBlockModulation (n);

    ModulatorList::BlockContext context;
    context.numSamples = n;
    context.sampleRate = getSampleRate();

    // The modulators' input: held keys for an instrument, else the block's RMS on channel 0 (which
    // the list measures only when a modulator reads it).
    if (isInstrument())
        context.inputLevel = isAnyNoteHeld() ? 1.0f : 0.0f;
    else if (buffer.getNumChannels() > 0 && !buffer.hasBeenCleared() && n > 0)
        context.measuredInput = &buffer;

    context.transport = &sharedData->playHead;

    modulators.process (context);
}

// ---- Message-thread side -----------------------------------------------------------------------

void InternalPlugin::dispatchAudioRequests()
{
    for (int steps = pendingPresetSteps.exchange (0); steps != 0; steps += steps > 0 ? -1 : 1)
    {
        if (steps > 0)
            loadNextPreset();
        else
            loadPreviousPreset();
    }

    if (loadRequestPending.exchange (false))
        loadRequest.sendChangeMessage();

    // A top-level processor that has played audio, was asked for no preset and was handed no state
    // by its host loads the default once.
    if (isTopLevel() && presetsEnabled && !presetRequested.load() &&
        hasProcessedAudio.load (std::memory_order_relaxed) && !isBusy() && getPresetName().isEmpty())
        loadPresetByName (defaultPresetName, false);

    // Store replies that found the load/save lock busy are tried again.
    if (storeReplyHandler->takeWaitingFlag())
        handleServiceReplies();

    sessionHandler->pollStateRequests();
    unsavedMark->followSessionChanges();

    const bool liveOn = liveParam->getCurrentValue() != 0.0f;
    if (liveOn != liveWasOn.load())
        applyLiveModeSwitch (liveOn);
}

void InternalPlugin::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    const bool isStoreReply = source == apiAdaptor.get() || (sharedData->hasLibraryManager() &&
                                                             source == &sharedData->getLibraryManager().apiAdaptor);
    // The Enabled switch is saved with the session but is no host parameter; what the processor
    // hears of otherwise (its chain, a deck's clip and chain) may be an edit of the session.
    if (source == enabledParam.get())
    {
        unsavedMark->noteParameterMoved (-1);
        SessionEdits::noteFollowedMove (getSessionPart());
    }
    else if (!isStoreReply && source != &loadRequest && source != &saveRequest)
    {
        SessionEdits::note (getSessionPart());
    }

    if (source == liveParam.get())
        applyLiveModeSwitch (liveParam->getCurrentValue() != 0.0f);
    else if (source == &loadRequest)
        sessionHandler->startPass (PlugLoadSave::loadPass);
    else if (source == &saveRequest)
        sessionHandler->startPass (PlugLoadSave::savePass);
    if (effectsHost != nullptr && source == effectsHost.get())
        effectsHost->setPlayHead (getPlayHead());
    if (isStoreReply)
        handleServiceReplies();
    sendChangeMessage();
}

void InternalPlugin::applyLiveModeSwitch (bool isLive)
{
    liveWasOn.store (isLive);
    enabledParam->setColour (isLive ? liveLightBlue : enabledGold);
    enabledParam->setTriggerMode (isLive ? 1 : 0);
}

void InternalPlugin::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (parameterIndex >= 0 && parameterIndex < maxTrackedGestures)
    {
        const bool wasTouched = touchedFlags[parameterIndex].exchange (gestureIsStarting);
        if (gestureIsStarting && !wasTouched)
            touchedCount.fetch_add (1);
        else if (!gestureIsStarting && wasTouched)
            touchedCount.fetch_sub (1);
    }
    applyLiveModeGestures();

    // Gestures also come from the audio thread (MIDI learn); making a modulator allocates, so only
    // the message thread's (the user's and the host's) arm a recording.
    if (gestureIsStarting && sequencerRecording.load() && juce::MessageManager::existsAndIsCurrentThread())
        armSequencerRecording (parameterIndex);
}

void InternalPlugin::setSequencerRecording (bool on)
{
    if (sequencerRecording.exchange (on) == on || on)
        return;
    for (auto& m : armedSequencers)
        if (auto* seq = dynamic_cast<SeqMod*> (m.get()))
            seq->setRecordTarget (nullptr);
    armedSequencers.clear();
}

void InternalPlugin::armSequencerRecording (int parameterIndex)
{
    auto* p = dynamic_cast<MidiParam*> (getParameters()[parameterIndex]);
    if (p == nullptr || p->getValueObject() == nullptr || !params.contains (p))
        return;
    auto m = getOrCreateModulator (stepSequencerModulator, p);
    auto* seq = dynamic_cast<SeqMod*> (m.get());
    if (seq == nullptr)
        return;
    seq->lenParam->setPlainValue (sequencerRecordLength.load());
    seq->syncParam->setPlainValue (sequencerRecordSync.load() ? 1.0f : 0.0f);
    seq->setRecordTarget (p);
    const int at = indexOfModulator (seq);
    if (at >= 0)
        p->getValueObject()->setModScalar (at, 1.0f);
    armedSequencers.addIfNotAlreadyThere (m);
}

void InternalPlugin::applyLiveModeGestures() noexcept
{
    if (liveParam->getCurrentValue() != 1.0f)
        return;
    const bool anyTouched = touchedCount.load() > 0;
    const bool enabled = enabledParam->getCurrentValue() != 0.0f;
    // The frame's "intPlugEnabled" is not a host parameter, so a host gesture around it would
    // reach no host; the value is set without notifications (this may run on the audio thread) and
    // displays read it.
    if (enabled != anyTouched)
        enabledParam->setNormalisedValue (anyTouched ? 1.0f : 0.0f, false, 0.0);
}

// ---- Selection and parents ---------------------------------------------------------------------

void InternalPlugin::makeSelected()
{
    if (sharedData->getSelectedPlugin() == this)
        return;
    sharedData->setSelectedPlugin (this);
    sendChangeMessage();
}

bool InternalPlugin::isSelected() const
{
    return sharedData->getSelectedPlugin() == this;
}

InternalPlugin* InternalPlugin::setCurrentParent (InternalPlugin* plugin)
{
    auto* previous = currentParent.get();
    currentParent = plugin;
    return previous;
}

void InternalPlugin::restoreCurrentParent (InternalPlugin* previous)
{
    currentParent = previous;
}

// ---- Per-name settings (ProcessorSettings) ------------------------------------------------------

void InternalPlugin::startSettingsPass()
{
    settingsHandler->startSettingsPass();
}

void InternalPlugin::loadSettings()
{
    settingsHandler->loadSettings();
}

void InternalPlugin::saveSettings()
{
    settingsHandler->saveSettings();
}

juce::String InternalPlugin::getQuickPresetName (int index)
{
    return settingsHandler->getQuickPresetName (index);
}

void InternalPlugin::setQuickPresetName (int index, const juce::String& name)
{
    settingsHandler->setQuickPresetName (index, name);
}

// ---- Content rescanner -------------------------------------------------------------------------

bool InternalPlugin::startContentScan (int mode)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The tool publishes into store packs: only the maker's developer accounts reach it (and the
    // service checks the account's rights on every upload again).
    if (!sharedData->hasDeveloperRights())
        return false;

    if (contentScanner == nullptr)
        contentScanner = std::make_unique<Preset_Scanner> (*this);
    else if (!contentScanner->stopJob (10000))
        return false;

    contentScanner->mode = mode;
    return contentScanner->startThread (juce::Thread::Priority::low);
}

// ---- Store replies (ProcessorStoreReplies) ------------------------------------------------------

const juce::StringArray& InternalPlugin::presetEntryKeys()
{
    return ProcessorStoreReplies::presetEntryKeys();
}

bool InternalPlugin::checkPresetOwnership (juce::ValueTree meta, int userId)
{
    return ProcessorStoreReplies::checkPresetOwnership (meta, userId);
}

void InternalPlugin::handleServiceReplies()
{
    storeReplyHandler->handleServiceReplies();
}

bool InternalPlugin::loadPresetFromReply (juce::ValueTree entry, bool force)
{
    return storeReplyHandler->loadPresetFromReply (entry, force);
}

bool InternalPlugin::updateAssetFromReply (juce::ValueTree reply, bool force)
{
    return storeReplyHandler->updateAssetFromReply (reply, force);
}

int InternalPlugin::getAssetId()
{
    return storeReplyHandler->getAssetId();
}

bool InternalPlugin::takeUploadedMedia (const MediaToUpload&, const juce::ValueTree& clip)
{
    return storeReplyHandler->takeUploadedClip (clip);
}

juce::URL InternalPlugin::getAssetLink()
{
    return storeReplyHandler->getAssetLink();
}

void InternalPlugin::refreshAssetInfo (bool synchronous)
{
    storeReplyHandler->refreshAssetInfo (synchronous);
}

bool InternalPlugin::isPresetOwned()
{
    return storeReplyHandler->isPresetOwned();
}

void InternalPlugin::setOwned (bool shouldBeOwned)
{
    storeReplyHandler->setOwned (shouldBeOwned);
}

bool InternalPlugin::isAssetOwned()
{
    return storeReplyHandler->isAssetOwned();
}

void InternalPlugin::setAssetOwned (bool shouldBeOwned)
{
    storeReplyHandler->setAssetOwned (shouldBeOwned);
}

void InternalPlugin::requestUserInfo (bool synchronous)
{
    storeReplyHandler->requestUserInfo (synchronous);
}

// ---- Presets (ProcessorPresets) ----------------------------------------------------------------

juce::String InternalPlugin::getLastRequestedPreset()
{
    return ProcessorPresets::getLastRequestedPreset();
}

void InternalPlugin::clearLastRequestedPreset()
{
    ProcessorPresets::clearLastRequestedPreset();
}

juce::StringArray InternalPlugin::getPresetNames() const
{
    return presetHandler->getPresetNames();
}

juce::StringArray InternalPlugin::getLibraryPresetNames() const
{
    return presetHandler->getLibraryPresetNames();
}

juce::ValueTree InternalPlugin::getPresetsTree() const
{
    return presetHandler->getPresetsTree();
}

void InternalPlugin::startPresetSearch()
{
    presetHandler->startPresetSearch();
}

juce::StringArray InternalPlugin::getPresetNameList()
{
    return presetHandler->getPresetNameList();
}

void InternalPlugin::stopPresetSearcher()
{
    presetHandler->stopPresetSearcher();
}

juce::ValueTree InternalPlugin::getPresetEntry (const juce::String& name)
{
    return presetHandler->getPresetEntry (name);
}

void InternalPlugin::addPresetFromFile (const juce::File& file)
{
    presetHandler->addPresetFromFile (file);
}

bool InternalPlugin::savePresetFile()
{
    return presetHandler->savePresetFile();
}

void InternalPlugin::loadPresetByName (const juce::String& name, bool force)
{
    presetHandler->loadPresetByName (name, force);
}

void InternalPlugin::requestPresetFromStore (const juce::String& name)
{
    presetHandler->requestPresetFromStore (name);
}

void InternalPlugin::reloadCurrentPreset()
{
    presetHandler->reloadCurrentPreset();
}

void InternalPlugin::loadNextPreset()
{
    presetHandler->loadNextPreset();
}

void InternalPlugin::loadPreviousPreset()
{
    presetHandler->loadPreviousPreset();
}

void InternalPlugin::loadPresetAtIndex (int index)
{
    presetHandler->loadPresetAtIndex (index);
}

void InternalPlugin::notifyPresetChanged()
{
    presetHandler->notifyPresetChanged();
}

void InternalPlugin::requestPresetInfo (bool synchronous)
{
    presetHandler->requestPresetInfo (synchronous);
}

juce::ValueTree InternalPlugin::getPacksTree()
{
    return presetHandler->getPacksTree();
}

juce::StringArray InternalPlugin::getPackNames() const
{
    return presetHandler->getPackNames();
}

juce::StringArray InternalPlugin::getPackPresetNames (const juce::String& pack) const
{
    return presetHandler->getPackPresetNames (pack);
}

float InternalPlugin::getVersion() const
{
    return presetHandler->getVersion();
}

juce::String InternalPlugin::getPresetPluginVersion()
{
    return presetHandler->getPresetPluginVersion();
}
