#include "engine/SamplePlayer.h"

#include "base/MessageThreadSetUp.h"
#include "base/ThreadChecks.h"
#include "content/LibraryManager.h"
#include "engine/LinkedTurntable.h"
#include "engine/LoopRecordHelper.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "engine/SamplePlayerMidiAdaptor.h"
#include "engine/ScannerPresetUploader.h"
#include "frame/ViewRegistry.h"
#include "presets/PresetSaveJob.h"

#include "base/SharedFolders.h"

#include <cmath>
#include <memory>

std::atomic<SamplePlayer*> SamplePlayer::activePlayer{ nullptr };

namespace
{
// The look and feel's panel and raised colours.
constexpr int panelColourId = 10000;
constexpr int raisedColourId = 10001;

constexpr int workTimerIntervalMs = 20;
// A recording keeps this much storage ahead of the writer.
constexpr double recordAheadSeconds = 4.0;
std::atomic<int> playerCounter{ 0 };

juce::NormalisableRange<float> plainRange (float start, float end)
{
    return juce::NormalisableRange<float> (start, end);
}

juce::Colour cueColour (int cueNumber)
{
    return juce::Colours::lime.withRotatedHue ((float) (cueNumber - 1) / 12.0f);
}

} // namespace

class SamplePlayer::WorkTimer : public juce::Timer
{
public:
    explicit WorkTimer (SamplePlayer& p)
        : owner (p)
    {
    }

    void timerCallback() override
    {
        const juce::ScopedLock sl (callbackLock);
        if (!isStopped)
            owner.dispatchPendingWork();
    }

    // Any thread. JUCE's stopTimer does not wait for a callback that is running on the message
    // thread: this does, so that the player may free what the work uses once it returns.
    void stopAndWait()
    {
        stopTimer();
        const juce::ScopedLock sl (callbackLock);
        isStopped = true;
    }

private:
    SamplePlayer& owner;
    // Held by the callback for the whole of its work (re-entrant: a player destroyed from its own
    // work does not wait for itself).
    juce::CriticalSection callbackLock;
    bool isStopped = false;
};

SamplePlayer::SamplePlayer()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , index (playerCounter.fetch_add (1))
{
    for (int i = 0; i < numCues; ++i)
        cuePoints[(size_t) i].store ((float) i / (float) numCues);

    enabledParam->setPlainValue (1.0f);
    enabledParam->setName ("enabled");
    outNode.mute->setPlainValue (0.0f);
    // Its chain's "Automation" row shows its modulators: they move its controls.
    modulatesWhenNested = true;

    buildParameters();
    registerParametersAndUser();
    idlePressStores[0] = param (playIndex)->getValueObject();
    idlePressStores[1] = param (launchIndex)->getValueObject();
    for (int cue = 0; cue < numCues; ++cue)
    {
        idlePressStores[(size_t) (2 + cue)] = param (firstCueIndex + cue)->getValueObject();
        idleClearCueStores[(size_t) cue] = param (firstClearCueIndex + cue)->getValueObject();
    }

    loopIn = std::make_unique<MidiParam> ("In", plainRange (0.0f, 1.0f));
    loopIn->setDefaultValue (0.0f, false);
    loopIn->setPlainValue (0.0f);
    loopOut = std::make_unique<MidiParam> ("Out", plainRange (0.0f, 1.0f));
    loopOut->setDefaultValue (1.0f, false);
    loopOut->setPlainValue (1.0f);

    envelope.setSampleRate (44100);
    stripMidi.ensureSize (midiScratchBytes);

    chain = std::make_unique<SamplePlayerEffectsHost> (*this);
    chain->setHostName ("Sampler" + juce::String (index.load()));
    chain->title = "Sampler " + juce::String (index.load() + 1);
    chainScratchMidi.ensureSize (midiScratchBytes);
    midiAdaptor = std::make_unique<SamplePlayerMidiAdaptor> (*this);
    loopRecorder = std::make_unique<LoopRecordHelper> (clip);
    // The broadcasters' listener lists belong to the message thread; a host may build the player
    // (with its top processor) on a thread of its own.
    MessageThreadSetUp::run (
        [weak = juce::WeakReference<InternalPlugin> (this)]
        {
            if (auto* player = dynamic_cast<SamplePlayer*> (weak.get()))
                player->listenToBroadcasters();
        });

    workTimer = std::make_unique<WorkTimer> (*this);
    workTimer->startTimer (workTimerIntervalMs);
}

void SamplePlayer::listenToBroadcasters()
{
    clip.addChangeListener (this);
    loopRecorder->addChangeListener (this);
    chain->addChangeListener (this);
    // The library's changes may make a store preview owned.
    if (sharedData->hasLibraryManager())
    {
        listenedLibrary = &sharedData->getLibraryManager();
        listenedLibrary->addChangeListener (this);
    }
}

SamplePlayer::~SamplePlayer()
{
    // The uploader drives this player from its thread: it ends while everything is still here.
    stopPresetUploader();
    // A save of this deck's that is writing its take ends, whole, before the passes stop (see
    // ParvaneProcessor).
    PresetSaveJob::finishFor (*this);
    // A load or save pass of this player uses its members.
    stopLoadSaveThread();
    // A host may destroy the player off the message thread while the timer's work runs there.
    workTimer->stopAndWait();
    // A host may destroy the player on a thread of its own while the message thread delivers a
    // change of the clip, the loop recorder, the chain or the library to it: it leaves their
    // listeners while the message thread is held between messages, so no callback reaches it once
    // its members go.
    {
        std::unique_ptr<juce::MessageManagerLock> lock;
        if (!ThreadChecks::mayUseMessageThreadState())
            lock = std::make_unique<juce::MessageManagerLock>();
        if (listenedLibrary != nullptr)
            listenedLibrary->removeChangeListener (this);
        loopRecorder->removeChangeListener (this);
        chain->removeChangeListener (this);
        clip.removeChangeListener (this);
    }
    loopRecorder.reset();
    midiAdaptor.reset();
    chain.reset();
    SamplePlayer* self = this;
    activePlayer.compare_exchange_strong (self, nullptr);
    if (linkedTurntable != nullptr)
        linkedTurntable->unlink (*this);
}

void SamplePlayer::buildParameters()
{
    auto add = [this] (const juce::String& name, juce::NormalisableRange<float> range, float value, float defaultValue)
    {
        auto* p = addParam (new MidiParam (name, range));
        p->setDefaultValue (defaultValue, false);
        p->setPlainValue (value);
        return p;
    };
    auto button = [&] (const juce::String& name) { return add (name, buttonRange(), 0.0f, 0.0f); };

    auto* launch = button ("Launch");
    launch->getValueObject()->setTimedEventsEnabled (true);
    launch->setColour (juce::Colours::green);
    ViewRegistry::giveIcon (*launch, ViewRegistry::TransportIcon::play);

    auto* record = button ("Record");
    record->setTriggerMode (0); // toggle
    record->setColour (juce::Colours::red);
    ViewRegistry::giveIcon (*record, ViewRegistry::TransportIcon::record);

    auto* play = add ("Play", plainRange (0.0f, 1.0f), 0.0f, 0.0f);
    play->setTriggerMode (1); // momentary
    play->getValueObject()->setTimedEventsEnabled (true);
    play->setColour (juce::Colours::green);
    ViewRegistry::giveIcon (*play, ViewRegistry::TransportIcon::play);

    auto* stop = button ("Stop");
    stop->setTriggerMode (1);
    stop->setColour (juce::Colours::blue);
    ViewRegistry::giveIcon (*stop, ViewRegistry::TransportIcon::stop);

    auto* stack = button ("Stack");
    stack->setTriggerMode (0);
    stack->setColour (juce::Colours::red);
    ViewRegistry::giveIcon (*stack, ViewRegistry::TransportIcon::stack);

    button ("Clear")->setTriggerMode (1);

    for (int n = 1; n <= numCues; ++n)
    {
        auto* cue = add ("Cue" + juce::String (n), plainRange (0.0f, 1.0f), 0.0f, 0.0f);
        cue->setTriggerMode (1);
        cue->getValueObject()->setTimedEventsEnabled (true);
        cue->setColour (cueColour (n));
    }
    for (int n = 1; n <= numCues; ++n)
    {
        auto* clearCue = add ("Clear Cue" + juce::String (n), plainRange (0.0f, 1.0f), 0.0f, 0.0f);
        clearCue->setTriggerMode (1);
        clearCue->setColour (cueColour (n));
    }

    // Second parameters on the output strip's value objects, so that hosts and MIDI reach the strip.
    for (auto* stripParam : { outNode.volume.get(), outNode.pan.get(), outNode.mute.get(), outNode.solo.get() })
        addParam (new MidiParam (stripParam->getName(), *stripParam));

    // Shown as 0..100 % with 20 % at the centre, but the button's snapping keeps the value at 0
    // (the new layer replaces the loop) or 1 (it is added on top).
    auto* stackDecay = add ("Stack Decay", buttonRange(), 0.0f, 0.0f);
    stackDecay->setCurrentRange (0.0f, 100.0f);
    stackDecay->setUnits ("%");
    stackDecay->setSkewForCentre (20.0f);
    stackDecay->setPlainValue (0.0f);

    for (auto* envelopeParam :
         { envelope.attackParam, envelope.decayParam, envelope.sustainParam, envelope.releaseParam })
        addParam (new MidiParam (envelopeParam->getName(), *envelopeParam));
    const float envelopeDefaults[] = { 0.0f, 0.0f, 1.0f, 0.02f };
    for (int i = 0; i < 4; ++i)
    {
        params[attackIndex + i]->setDefaultValue (envelopeDefaults[i], true);
        params[attackIndex + i]->setNormalisedValue (envelopeDefaults[i], false, 0.0);
    }

    auto* tempo = add ("Tempo", plainRange (0.125f, 8.0f), 1.0f, 1.0f);
    tempo->setSkew (0.4f);
    tempo->setPlainValue (1.0f);
    tempo->getValueObject()->setValue (1.0f, false); // exactly 1, not the skew's round trip

    auto* pitch = add ("PitchSemis", plainRange (-12.0f, 12.0f), 0.0f, 0.0f);
    pitch->setUnits ("semis");
    pitch->setModeRange (ParameterValueObject::pitchModeIndex, plainRange (-12.0f, 12.0f), 0, false);
    pitch->setUnitsMode (4095);

    auto* speed = add ("Speed", plainRange (-24.0f, 24.0f), 0.0f, 0.0f);
    speed->setUnits ("semis");
    speed->setModeRange (ParameterValueObject::pitchModeIndex, plainRange (-24.0f, 24.0f), 0, false);

    add ("Freq", plainRange (-64.0f, 64.0f), 1.0f, 1.0f);
    add ("Measure Length Base", plainRange (0.125f, 32.0f), 1.0f, 0.125f);

    auto* sliceTrigger = add ("Slice Trigger", plainRange (0.0f, 1.0f), 0.0f, 0.0f);
    sliceTrigger->setColour (juce::Colours::gold);

    auto* sliceLength = add ("Slice Length", plainRange (1.0f / 64.0f, 16.0f), 0.25f, 1.0f / 64.0f);
    sliceLength->setQuantiseType (3); // whole powers of two of a bar
    sliceLength->setSkew (0.2f);
    sliceLength->setUnits ("meas");
    sliceLength->prefix = "1/";
    sliceLength->setPlainValue (0.25f);

    add ("Slice Offset", plainRange (0.0f, 1.0f), 0.0f, 0.0f);

    auto* resyncParam = add ("Resync", plainRange (0.0f, 1.0f), 0.0f, 0.0f);
    resyncParam->setTriggerMode (0);
    resyncParam->setColour (juce::Colours::gold);

    auto* syncPosition = add ("Sync Position", plainRange (0.0f, 1.0f), 0.0f, 1.0f);
    syncPosition->setTriggerMode (0);
    syncPosition->setColour (juce::Colours::white);

    auto* syncLock = add ("Sync Lock", plainRange (0.0f, 1.0f), 1.0f, 1.0f);
    syncLock->setTriggerMode (0);
    syncLock->setColour (juce::Colours::gold);
    ViewRegistry::giveIcon (*syncLock, ViewRegistry::TransportIcon::lock);
    syncLock->setPlainValue (1.0f);

    jassert (params.size() == numPlayerParams);
}

juce::String SamplePlayer::getShortName (int paramIndex)
{
    if (paramIndex >= firstCueIndex && paramIndex < firstCueIndex + numCues)
        return juce::String (paramIndex - firstCueIndex + 1);
    if (paramIndex >= firstClearCueIndex && paramIndex < firstClearCueIndex + numCues)
        return "X";
    if (paramIndex == pitchSemisIndex)
        return "Pitch";
    return {};
}

// ---- Identity ----------------------------------------------------------------------------------

void SamplePlayer::setIndex (int newIndex)
{
    index.store (newIndex);
    chain->title = "Sampler " + juce::String (newIndex + 1);
}

SamplePlayer* SamplePlayer::getActivePlayer()
{
    return activePlayer.load();
}

void SamplePlayer::makeActive() noexcept
{
    activePlayer.store (this);
}

bool SamplePlayer::isLoading()
{
    // A write of the deck's audio is no load: the deck plays on from its audio while it is written.
    return InternalPlugin::isLoading() || clip.isLoading();
}

// ---- Queries -----------------------------------------------------------------------------------

bool SamplePlayer::isPlaying() const noexcept
{
    return clip.getNumSamples() > 0 && !clip.isLoading() && !recording.load() && !finishingRecording.load() &&
           transportState.load() == Playing;
}

bool SamplePlayer::hasAudio() const
{
    if (recording.load())
        return true;
    if (clip.isLoading())
        return false;
    return clip.getNumSamples() > 0 || (!ThreadChecks::isMessageThread() ? false : clip.getFile().existsAsFile());
}

juce::Colour SamplePlayer::getStateColour()
{
    // Before the program's look and feel is installed the colours are plain greys.
    const auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    auto themed = [&lookAndFeel] (int id, juce::Colour fallback)
    { return lookAndFeel.isColourSpecified (id) ? lookAndFeel.findColour (id) : fallback; };
    const auto raised = themed (raisedColourId, juce::Colour (0xff505050));
    auto colour = themed (panelColourId, juce::Colour (0xff303030));
    const int length = clip.isLoading() ? 0 : clip.getNumSamples();

    if (recording.load() || stacking.load())
    {
        colour = colour.interpolatedWith (juce::Colours::red, 0.66f);
    }
    else if (isPlaying() && position.load() < (double) length)
    {
        const auto green = getPlayMode() == Track ? juce::Colours::yellowgreen : juce::Colours::green;
        colour = green.withBrightness (0.2f + 0.3f * (outNode.getLevel (0) + outNode.getLevel (1)));
    }
    else if (hasAudio())
    {
        colour = colour.interpolatedWith (raised, 0.66f);
    }
    else if (isBusy())
    {
        colour = colour.interpolatedWith (juce::Colours::orange, 0.66f);
    }
    else if (isDownloading())
    {
        colour = colour.interpolatedWith (juce::Colours::skyblue, 0.66f);
    }

    if (isSelected())
        colour = colour.withBrightness (std::min (1.0f, colour.getBrightness() * 2.0f)).withRotatedHue (0.08f);
    return colour.interpolatedWith (raised.withBrightness (0.5f), 0.33f);
}

SamplePlayer::StateIcon SamplePlayer::getStateIcon() const
{
    if (!hasAudio())
        return armToRec.load() ? StateIcon::record : StateIcon::load;
    if (recording.load())
        return StateIcon::record;
    if (getPlayMode() != Track)
    {
        if (stacking.load())
            return StateIcon::stack;
        if (isPlaying())
            return isLongerThanAMinute() ? StateIcon::stop : StateIcon::retrigger;
        return StateIcon::play;
    }
    if (stacking.load())
        return StateIcon::stack;
    return isPlaying() ? StateIcon::loopPlaying : StateIcon::loopIdle;
}

bool SamplePlayer::isLongerThanAMinute() const noexcept
{
    const int length = clip.isLoading() ? 0 : clip.getNumSamples();
    return (double) length > sharedData->getSampleRate() * 60.0;
}

bool SamplePlayer::isPositionInClip() const noexcept
{
    if (clip.isLoading())
        return false;
    const double p = position.load();
    return p >= 0.0 && p < (double) clip.getNumSamples();
}

double SamplePlayer::getPositionProportion() const noexcept
{
    const int length = clip.getNumSamples();
    if (!isPlaying() || length <= 0)
        return 0.0;
    return std::min (1.0, position.load() / (double) length);
}

bool SamplePlayer::isSyncLocked() const noexcept
{
    return getParamValue (syncLockIndex) != 0.0f;
}

float SamplePlayer::getCuePoint (int cueIndex) const noexcept
{
    return juce::isPositiveAndBelow (cueIndex, numCues) ? cuePoints[(size_t) cueIndex].load() : -1.0f;
}

float SamplePlayer::velocityToGain (float velocity)
{
    const float g = juce::jlimit (0.0f, 1.0f, std::pow (std::max (0.0f, velocity), 0.2f));
    const float db = 80.0f * g - 80.0f;
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

// ---- Events ------------------------------------------------------------------------------------

void SamplePlayer::addLaunchEvent (double atPosition, double offset, float velocity)
{
    const juce::SpinLock::ScopedLockType lock (postLock);
    const auto scope = postedFifo.write (1);
    if (scope.blockSize1 > 0)
        postedEvents[(size_t) scope.startIndex1] = { (float) atPosition, (float) offset, velocity, false };
}

void SamplePlayer::addStopEvent (int offset)
{
    {
        const juce::SpinLock::ScopedLockType lock (postLock);
        const auto scope = postedFifo.write (1);
        if (scope.blockSize1 > 0)
            postedEvents[(size_t) scope.startIndex1] = { 0.0f, (float) std::max (0, offset), 0.0f, true };
    }
    stacking.store (false);
}

void SamplePlayer::takePostedEvents() noexcept
{
    if (postedFifo.getNumReady() == 0)
        return;
    const auto scope = postedFifo.read (postedFifo.getNumReady());
    auto take = [this] (int start, int count)
    {
        for (int i = start; i < start + count; ++i)
        {
            const auto& e = postedEvents[(size_t) i];
            if (e.isStop)
                queueStopEvent (e.offset);
            else
                queueLaunchEvent (e.position, e.offset, e.velocity);
        }
    };
    take (scope.startIndex1, scope.blockSize1);
    take (scope.startIndex2, scope.blockSize2);
}

void SamplePlayer::queueLaunchEvent (float atPosition, float offset, float velocity) noexcept
{
    for (int i = 0; i < numEvents; ++i)
        if (!events[(size_t) i].isStop && std::abs (events[(size_t) i].offset - offset) < 0.1f)
            return;
    if (numEvents < maxEventsPerBlock)
        events[(size_t) numEvents++] = { atPosition, offset, velocity, false };
}

void SamplePlayer::queueStopEvent (float offset, bool isRelease) noexcept
{
    offset = std::max (0.0f, offset);
    stacking.store (false);
    for (int i = 0; i < numEvents; ++i)
        if (events[(size_t) i].isStop && std::abs (events[(size_t) i].offset - offset) < 0.1f)
            return;
    if (numEvents < maxEventsPerBlock)
        events[(size_t) numEvents++] = { 0.0f, offset, 0.0f, true, isRelease };
}

void SamplePlayer::setTransportState (TransportState newState) noexcept
{
    if (transportState.exchange (newState) != newState)
        post (requestChangeMessage);
}

void SamplePlayer::setParamFromAudio (int paramIndex, float plainValue) noexcept
{
    auto* p = param (paramIndex);
    if (p->getCurrentValue() == plainValue)
        return;
    p->setNormalisedValue (p->getValueObject()->convertTo0to1 (plainValue), false, 0.0);
}

void SamplePlayer::processLaunchEvents (int numSamples)
{
    juce::ignoreUnused (numSamples);
    // The clock is read only in blocks that need it: most bring no press at all.
    juce::uint32 now = 0;
    bool hasNow = false;
    auto clock = [&now, &hasNow]
    {
        if (!hasNow)
        {
            now = juce::Time::getMillisecondCounter();
            hasNow = true;
        }
        return now;
    };

    for (int source : { playIndex, launchIndex })
    {
        const int count =
            param (source)->getValueObject()->takeTimedValues (timedScratch.data(), (int) timedScratch.size());
        for (int i = 0; i < count; ++i)
            handleTimedPress (timedScratch[(size_t) i].value, timedScratch[(size_t) i].time, clock(), -1);
    }

    // Cue parameters launch from their cue (an unset cue is set by a press while playing), so
    // that hosts and MIDI can play cues as well as the deck views.
    for (int cue = 0; cue < numCues; ++cue)
    {
        const int count = param (firstCueIndex + cue)
                              ->getValueObject()
                              ->takeTimedValues (timedScratch.data(), (int) timedScratch.size());
        for (int i = 0; i < count; ++i)
            handleTimedPress (timedScratch[(size_t) i].value, timedScratch[(size_t) i].time, clock(), cue);
    }

    for (int cue = 0; cue < numCues; ++cue)
    {
        if (getParamValue (firstClearCueIndex + cue) >= 0.5f)
        {
            cuePoints[(size_t) cue].store (-1.0f);
            setParamFromAudio (firstClearCueIndex + cue, 0.0f);
            post (requestChangeMessage);
        }
    }

    // Holding "Launch" clears a Track-mode player: only in the window, so that a hold that no
    // block saw inside it does nothing.
    if (getParamValue (launchIndex) == 0.0f || getPlayMode() != Track)
        return;
    const juce::uint32 held = clock() - param (launchIndex)->getValueObject()->getLastChangeTime();
    if (held > holdToClearMinMs && held < holdToClearMaxMs)
    {
        if (InternalPlugin::isLoading() || clip.isLoading())
            param (launchIndex)->setNormalisedValue (0.0f, false, 0.0);
        else
            post (requestClearSample);
    }
}

void SamplePlayer::handleTimedPress (float v, double sampleTime, juce::uint32 now, int cueIndex) noexcept
{
    const int length = clip.isLoading() ? 0 : clip.getNumSamples();
    auto s = (float) sampleTime;
    const PlayMode mode = getPlayMode();

    if (cueIndex >= 0)
    {
        const float cue = cuePoints[(size_t) cueIndex].load();
        if (v == 0.0f)
        {
            if (mode == Loop)
                queueStopEvent (s, true);
            return;
        }
        if (cue < 0.0f)
        {
            const double proportion = getPositionProportion();
            if (v == 1.0f && proportion > 0.0 && proportion < 1.0)
            {
                cuePoints[(size_t) cueIndex].store ((float) proportion);
                post (requestChangeMessage);
            }
            return;
        }
        if (length <= 0 || recording.load() || finishingRecording.load())
            return;
        float p = (float) length * cue;
        if (s < 0.0f && s >= -10000.0f)
        {
            p -= s;
            s = 0.0f;
        }
        lastTriggerParam.store (param (firstCueIndex + cueIndex));
        queueLaunchEvent (p, std::max (0.0f, s), v);
        makeActive();
        post (requestSelect);
        return;
    }

    const float cue0 = cuePoints[0].load();
    float p = length > 0 && cue0 >= 0.0f ? (float) length * cue0 : 0.0f;
    if (s < 0.0f)
    {
        // A late press starts as far into the clip as it is late.
        p -= s;
        s = 0.0f;
    }

    if (mode == Track && v > 0.0f && now - lastPressTime < doublePressMs)
    {
        const bool stackNow = !stacking.load();
        setStacking (stackNow, true);
        lastPressTime = now;
        return;
    }
    lastPressTime = now;

    if (v == 0.0f)
    {
        if (mode == Loop)
            queueStopEvent (s, true);
        return;
    }

    if (recording.load())
    {
        if (stacking.load())
        {
            stopRecordingNow();
            stacking.store (false);
        }
        else if (mode != Track)
        {
            stopRecordingNow();
        }
        else
        {
            recordStopArmed.store (true);
            setTransportState (RecordStopArmed);
        }
        return;
    }

    if (length <= 0 || finishingRecording.load())
    {
        // The frame's arm-to-record switch, kept with the per-name settings.
        if (length <= 0 && armToRec.load())
            post (requestStartRecording);
        return;
    }

    if (stacking.load())
    {
        setStacking (false, true);
        return;
    }

    if (mode == Track)
    {
        const bool requested = !playRequested.load();
        playRequested.store (requested);
        if (requested)
        {
            makeActive();
            post (requestSelect);
        }
        post (requestChangeMessage);
        return;
    }

    if (transportState.load() == Playing && isLongerThanAMinute())
    {
        queueStopEvent ((float) (int) s);
        return;
    }

    lastTriggerParam.store (param (launchIndex));
    queueLaunchEvent (p, s, v);
    makeActive();
    post (requestSelect);
}

// ---- Transport operations ----------------------------------------------------------------------

void SamplePlayer::triggerAt (int atPosition, float velocity, bool select)
{
    const int length = clip.getNumSamples();
    if (atPosition == -1)
        atPosition = (int) ((float) length * std::max (0.0f, cuePoints[0].load()));
    if (length <= 0 || clip.isLoading())
        return;

    addLaunchEvent (atPosition, 0.0, 1.0f);
    velocityGain.store (velocityToGain (velocity));
    outNode.setExtraGain (velocityGain.load());
    if (select)
        makeSelected();
    makeActive();
}

void SamplePlayer::stopIfLooping()
{
    if (getPlayMode() == Loop || getPositionProportion() >= 1.0)
        addStopEvent (-1);
}

void SamplePlayer::clearSample()
{
    forgetClipSettings();
    clip.clear();
    loopOrigin.store (0.0);

    if (transportState.exchange (Idle) != Idle)
        sendChangeMessage();
}

void SamplePlayer::forgetClipSettings()
{
    // A loop still being finished would otherwise land in the cleared clip.
    if (loopRecorder != nullptr)
        loopRecorder->cancel();
    param (launchIndex)->setPlainValue (0.0f);
    if (isPlaying())
        addStopEvent (-1);

    playRequested.store (false);
    engaged.store (false);
    envelope.reset();
    // The meta of the clip that goes (its title, store asset, ownership) goes with it.
    resetPresetTrees();
    reset();

    param (speedIndex)->setPlainValue (0.0f);
    param (pitchSemisIndex)->setPlainValue (0.0f);
    param (tempoIndex)->setPlainValue (1.0f);
    param (resyncIndex)->setPlainValue (0.0f);
    recordStopArmed.store (false);
    param (recordIndex)->setPlainValue (0.0f);
    param (stackIndex)->setPlainValue (0.0f);

    // A running recording ends at the next block and its take is thrown away.
    recordingReady.store (false);
    if (recording.load() || finishingRecording.load())
    {
        discardRecording.store (true);
        recordStopRequested.store (recording.load());
    }
    stacking.store (false);
    stackAfterRecording.store (false);
}

void SamplePlayer::startRecording()
{
    if (recording.load() || recordingReady.load() || finishingRecording.load())
        return;

    if (loopRecorder != nullptr)
        loopRecorder->cancel();
    clip.clear();
    const double rate = sharedData->getSampleRate();
    take.begin ((int) (recordAheadSeconds * rate) + 2 * sharedData->getSamplesPerBar());

    param (measureLengthIndex)->setPlainValue (1.0f);
    param (tempoIndex)->setPlainValue (1.0f);
    param (speedIndex)->setPlainValue (0.0f);
    param (pitchSemisIndex)->setPlainValue (0.0f);
    param (recordIndex)->setNormalisedValue (1.0f, false, 0.0);

    if (getPlayMode() == Track)
    {
        playRequested.store (true);
        engaged.store (true);
    }
    discardRecording.store (false);
    // A stop left from the previous recording must not end this one.
    recordStopRequested.store (false);
    // A take is the user's: a preset on its way from the store no longer replaces the deck.
    noteUsersWork();
    makeSelected();
    makeActive();
    // The audio thread begins writing at its next block, where it also notes the bar offset.
    recordingReady.store (true, std::memory_order_release);
    sendChangeMessage();
}

void SamplePlayer::stopRecording()
{
    if (recording.load() || recordingReady.load())
        recordStopRequested.store (true);
}

void SamplePlayer::handleRecordPress()
{
    if (stacking.load())
    {
        stopRecording();
        stacking.store (false);
    }
    else if (getPlayMode() != Track)
    {
        stopRecording();
    }
    else
    {
        recordStopArmed.store (true);
        if (transportState.exchange (RecordStopArmed) != RecordStopArmed)
            sendChangeMessage();
    }
}

void SamplePlayer::setStacking (bool on, bool fromPosition)
{
    if (on && clip.getNumSamples() <= 0)
        post (requestStackStorage);

    if (recording.load())
    {
        stackAfterRecording.store (true);
        return;
    }

    if (on)
    {
        if (fromPosition)
            recordWritePos.store (position.load());
        playRequested.store (true);
        engaged.store (true);
    }
    stacking.store (on);

    const float target = on ? 1.0f : 0.0f;
    for (int i : { recordIndex, stackIndex })
        if ((getParamValue (i) != 0.0f) != on)
            param (i)->setNormalisedValue (target, false, 0.0);
    post (requestChangeMessage);
}

void SamplePlayer::cyclePlayMode()
{
    switch (getPlayMode())
    {
        case Drum:
            break;
        case Track:
            playMode.store (Sample);
            outNode.setExtraGain (1.0f);
            break;
        case Sample:
            playMode.store (Loop);
            break;
        case Loop:
            if ((double) clip.getNumSamples() >= 0.8 * (double) sharedData->getSamplesPerBar())
                setTrackMode (true);
            else
                playMode.store (Sample);
            break;
    }
    updateModeSettings();
    sendChangeMessage();
}

void SamplePlayer::setTrackMode (bool on)
{
    if (on == (getPlayMode() == Track))
        return;
    playMode.store (on ? Track : Sample);
    outNode.setExtraGain (1.0f);
    if (on && isSyncLocked() && isPlaying())
        param (tempoIndex)->setPlainValue (computeTempoRatio());
}

void SamplePlayer::updateModeSettings()
{
    const double rate = sharedData->getSampleRate();
    if (rate <= 0.0)
        return;

    if ((double) clip.getNumSamples() / rate > 60.0)
    {
        playMode.store (Drum);
    }
    else
    {
        if (getPlayMode() == Drum)
            playMode.store (Sample);

        if (getPlayMode() == Track)
        {
            envelope.decayEnabled.store (false);
        }
        else
        {
            envelope.decayEnabled.store (true);
            for (int i : { (int) attackIndex, (int) attackIndex + 3 })
            {
                param (i)->setQuantiseType (0);
                param (i)->setRange (0.1f, 6000.0f);
                param (i)->setCurrentRange (0.1f, 6000.0f);
            }
        }
    }

    if (isSyncLocked() && !waveformHeld.load())
        resync();
}

void SamplePlayer::setCuePoint (int cueIndex, float proportion)
{
    if (!juce::isPositiveAndBelow (cueIndex, numCues) || !std::isfinite (proportion))
        return;
    cuePoints[(size_t) cueIndex].store (proportion);
    // The cues are saved with the deck: an edit of its session.
    SessionEdits::note (getSessionPart());
    sendChangeMessage();
}

void SamplePlayer::setPlayPosition (double samples)
{
    const int length = clip.isLoading() ? 0 : clip.getNumSamples();
    if (length <= 0 || !std::isfinite (samples))
        return;
    position.store (juce::jlimit (0.0, (double) length, samples));
}

void SamplePlayer::setLinkedTurntable (LinkedTurntable* turntable)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    linkedTurntable = turntable;
    // A scratch held on the old turntable is not this one's.
    setScratch (false, 0.0f);
}

void SamplePlayer::setScratch (bool isHeld, float speed) noexcept
{
    scratchSpeed.store (std::isfinite (speed) ? speed : 0.0f);
    scratchHeld.store (isHeld);
}

void SamplePlayer::scrubTowards (int targetSample)
{
    if (sharedData->getBlockSize() == 0)
        return;
    const double r = ((double) targetSample - position.load()) / (0.1 * getSampleRate());
    if (std::abs (r) > 32.0)
    {
        param (freqIndex)->setPlainValue ((float) juce::jlimit (-4.0, 4.0, r));
        triggerAt (targetSample, 1.0f, false);
    }
    else
    {
        param (freqIndex)->setPlainValue ((float) juce::jlimit (-16.0, 16.0, r));
    }
}

// ---- Message-thread work -----------------------------------------------------------------------

void SamplePlayer::dispatchPendingWork()
{
    const std::uint32_t requests = pendingRequests.exchange (0);

    midiAdaptor->dispatchPending();
    if (loopRecorder->takeFinished())
        launchFinishedLoop();
    if (assetChangePending.exchange (false))
        applyAssetChange();
    // What the deck plays is part of its session (see saveExtraState): new audio is an edit of it,
    // which the unsaved marks compare again. The same audio at a new rate is none.
    if (const auto version = clip.getContentVersion(); version != notedContentVersion)
    {
        notedContentVersion = version;
        SessionEdits::note (getSessionPart());
    }
    followAssetAudio();

    if ((requests & requestClearSample) != 0)
        clearSample();
    if ((requests & requestFinishRecording) != 0)
        finishRecording();
    if ((requests & requestStartRecording) != 0)
        startRecording();
    if ((requests & requestStackStorage) != 0 && clip.getNumSamples() <= 0)
    {
        juce::AudioBuffer<float> bar (2, std::max (1, sharedData->getSamplesPerBar()));
        bar.clear();
        clip.replaceAudio (std::move (bar), AudioClip::OverviewBy::loader);
    }
    if ((requests & requestSelect) != 0)
        makeSelected();
    if (recording.load() || recordingReady.load())
        take.topUp ((int) (recordAheadSeconds * sharedData->getSampleRate()));
    if ((requests & requestChangeMessage) != 0)
        sendChangeMessage();
}

bool SamplePlayer::isFinishingLoop() const noexcept
{
    return loopRecorder->isFinishing();
}

bool SamplePlayer::waitForLoop (int timeoutMs)
{
    if (!loopRecorder->waitForThreadToExit (timeoutMs))
        return false;
    if (loopRecorder->takeFinished())
        launchFinishedLoop();
    return true;
}

void SamplePlayer::launchFinishedLoop()
{
    // The loop plays at the tempo and key it was recorded in (its bars were counted when the
    // recording finished), as a Track-mode loop launched in time at its next entrance point.
    param (tempoIndex)->setPlainValue (1.0f);
    param (pitchSemisIndex)->setPlainValue (0.0f);
    setTrackMode (true);
    recordStopArmed.store (false);
    engaged.store (false);
    playRequested.store (true);
    sendChangeMessage();
}

void SamplePlayer::finishRecording()
{
    if (!finishingRecording.load())
        return;

    const int written = std::min (finishedRecordingLength.load(), take.getWrittenEnd());
    if (discardRecording.exchange (false))
    {
        take.takeAudio (0);
        finishingRecording.store (false);
        return;
    }

    // The take lands in the deck now (a preset asked for while it was recorded stays away from it).
    if (written > 0)
        noteUsersWork();
    const int bar = std::max (1, sharedData->getSamplesPerBar());
    if (getPlayMode() == Track && written >= bar)
    {
        // Whole bars become the loop; what ran past the last bar line is where the loop points
        // sit. The loop recorder's thread folds that overhang onto the loop start and fades the
        // edges; the loop launches once it is done (launchFinishedLoop).
        const int overhang = written % bar;
        const int full = written - overhang;
        const int bars = std::max (1, (int) std::lround ((double) full / bar));
        loopOrigin.store ((double) recordStartOffset.load());
        // Nothing plays until the loop is ready; it then launches at its next entrance point.
        engaged.store (false);
        playRequested.store (false);
        loopRecorder->finishLoop (take.takeAudio (written), 0, written, bars * bar, bar);
        param (measureLengthIndex)->setPlainValue ((float) bars);
        const float point = (float) overhang / (float) full;
        loopIn->setPlainValue (point);
        loopOut->setPlainValue (point);
    }
    else if (written > 0)
    {
        loopOrigin.store (0.0);
        // Here on the message thread: the loader goes through the recording for its overview.
        clip.replaceAudio (take.takeAudio (written), AudioClip::OverviewBy::loader);
    }
    else
    {
        take.takeAudio (0);
    }

    finishingRecording.store (false);
    param (recordIndex)->setNormalisedValue (0.0f, false, 0.0);
    if (stackAfterRecording.exchange (false))
        setStacking (true, true);
    sendChangeMessage();
}
