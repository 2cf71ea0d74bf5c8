// The audio side of the sample player: preparation, the block, rendering with click-free jumps,
// slicing, transport sync, recording and stacking input.

#include "engine/SamplePlayer.h"

#include "engine/SamplePlayerEffectsHost.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr double speedRampSeconds = 0.05;
constexpr float startFadeDb = -80.0f;

juce::AudioPlayHead::PositionInfo currentPosition (const MySharedData& shared)
{
    if (auto position = shared.playHead.getPosition())
        return *position;
    return {};
}

double positiveModulo (double x, double m) noexcept
{
    if (m <= 0.0)
        return 0.0;
    const double r = std::fmod (x, m);
    return r < 0.0 ? r + m : r;
}

// Beats in a bar: the time signature's numerator (2..20), 4 without one.
int beatsPerBar (const juce::AudioPlayHead::PositionInfo& info)
{
    if (auto signature = info.getTimeSignature())
        return juce::jlimit (2, 20, signature->numerator);
    return 4;
}

// The transport's position in samples at the given bar length.
double transportSamplePosition (const juce::AudioPlayHead::PositionInfo& info, double bar) noexcept
{
    return info.getPpqPosition().orFallback (0.0) / beatsPerBar (info) * bar;
}
} // namespace

// ---- Pure functions of a position --------------------------------------------------------------

int SamplePlayer::samplesPerBar (double rate, const juce::AudioPlayHead::PositionInfo& info)
{
    if (!(rate > 0.0) || !std::isfinite (rate))
        return 44100;

    // A tempo of 0 (a stopped host may report it) or a broken one counts as 120 instead of giving
    // an infinite bar.
    double bpm = 120.0;
    if (auto known = info.getBpm(); known.hasValue() && std::isfinite (*known) && *known > 0.0)
        bpm = juce::jlimit (1.0, 999.0, *known);

    // Without a time signature the bar has four beats, as the bar phase assumes.
    return (int) (60.0 / bpm * beatsPerBar (info) * rate);
}

double SamplePlayer::getBarPhase (const juce::Optional<juce::AudioPlayHead::PositionInfo>& info)
{
    if (!info.hasValue())
        return 0.0;
    if (auto bpm = info->getBpm(); bpm.hasValue() && *bpm == 0.0)
        return 0.0;

    const int numerator = beatsPerBar (*info);
    const double q = info->getPpqPosition().orFallback (0.0);
    const double f = std::fmod (q, (double) numerator) / numerator;
    return f < 0.0 || f >= 1.0 || !std::isfinite (f) ? 0.0 : f;
}

float SamplePlayer::estimateClipTempo() const noexcept
{
    const double length = clip.getNumSamples();
    const double rate = sharedData->getSampleRate();
    if (length > 60.0 * rate)
        return 0.0f;
    const int wholeRate = (int) rate;
    if (wholeRate == 0 || length == 0.0)
        return 120.0f;
    const double seconds = length / wholeRate;
    if (seconds == 0.0)
        return 0.0f;

    double t = 240.0 / seconds; // the tempo at which the clip is one 4/4 bar
    if (t == 0.0)
        return 120.0f;
    for (int step = 0; step < 20 && (t < 80.0 || t > 200.0); ++step)
        t = t < 80.0 ? t * 2.0 : t / 2.0;
    return t >= 80.0 && t <= 200.0 ? (float) t : 120.0f;
}

float SamplePlayer::computeTempoRatio() const noexcept
{
    const auto info = currentPosition (*sharedData);
    const auto bpm = info.getBpm();
    if (bpm.hasValue() && *bpm == 0.0)
        return 1.0f;

    if (getPlayMode() == Drum)
    {
        const float clipBpm = clipTempo.load();
        return clipBpm > 0.0f ? (float) (bpm.orFallback (120.0) / clipBpm) : 1.0f;
    }

    const int length = clip.isLoading() ? 0 : clip.getNumSamples();
    if (length <= 0 || getPlayMode() != Track || recording.load())
        return 1.0f;

    const double bars = getParamValue (measureLengthIndex);
    const double span = bars * samplesPerBar (sharedData->getSampleRate(), info);
    return span > 0.0 ? (float) juce::jlimit (0.125, 8.0, length / span) : 1.0f;
}

// ---- Sync controls -----------------------------------------------------------------------------

void SamplePlayer::resync()
{
    if (InternalPlugin::isLoading() || isSaving())
        return;
    if (getParamValue (resyncIndex) == 1.0f)
        return;

    setParamFromAudio (resyncIndex, 1.0f);
    setParamFromAudio (freqIndex, 1.0f);
    setParamFromAudio (speedIndex, 0.0f);
    setParamFromAudio (pitchSemisIndex, 0.0f);

    const int length = clip.isLoading() ? 0 : clip.getNumSamples();
    if (length <= 0 || recording.load())
        return;

    if (isLongerThanAMinute())
    {
        const double bpm = currentPosition (*sharedData).getBpm().orFallback (120.0);
        if (bpm != 0.0 && clipTempo.load() > 0.0f)
            setParamFromAudio (tempoIndex, (float) juce::jlimit (0.125, 8.0, bpm / clipTempo.load()));
        return;
    }
    setParamFromAudio (tempoIndex, getPlayMode() == Track ? computeTempoRatio() : 1.0f);
}

void SamplePlayer::setMeasureLength (float bars)
{
    if (bars == 0.0f || !std::isfinite (bars))
        return;
    setParamFromAudio (measureLengthIndex, juce::jlimit (0.125f, 32.0f, bars));
    if (isSyncLocked() && !isBusy())
    {
        setParamFromAudio (resyncIndex, 0.0f);
        resync();
    }
}

void SamplePlayer::disableTempoControls()
{
    if (isSyncLocked() && (getPlayMode() == Track || isLongerThanAMinute()))
        for (int i : { tempoIndex, pitchSemisIndex, speedIndex })
            param (i)->setEnabled (false);
}

// ---- Preparation -------------------------------------------------------------------------------

void SamplePlayer::prepareInternal (double newSampleRate, int blockSize)
{
    // The frame hands over blocks of up to four times the prepared size.
    preparedBlockSize = 4 * std::max (1, blockSize);
    chain->prepareToPlay (newSampleRate, preparedBlockSize);
    chain->setPlayHead (getPlayHead());

    speedRamp.setLengthAndJump ((int) std::floor (newSampleRate * speedRampSeconds));
    envelope.setSampleRate ((int) newSampleRate);

    renderBuffer.setSize (2, preparedBlockSize, false, false, true);
    renderBuffer.clear();
    envelopeGains.assign ((size_t) preparedBlockSize, 0.0f);

    const int grainLength = (int) (newSampleRate / 50.0);
    speeds.resize (preparedBlockSize);
    // A segment of a block, or the speeds of one grain of tail.
    segmentSpeeds.ensureStorageAllocated (std::max (preparedBlockSize, grainLength));
    segmentSpeeds.clearQuick();

    grainBuffer.setGrainLength (grainLength);
    tailBuffer.setSize (2, std::max (1, 2 * grainLength));
    tailBuffer.clear();
    pitchShifter.prepare (newSampleRate);

    for (auto* p : params)
        p->getValueObject()->setMaximumBlockSize (preparedBlockSize);

    // Layers held back while the clip was being copied (see layerStackInput).
    stackBacklog.setSize (2, stackBacklogBlocks * preparedBlockSize, false, false, true);
    stackBacklogSamples = 0;

    // The clip follows the rate: a clip as loaded from its file is read again at the new rate (and
    // one still being read is read again before it is published), audio held only in memory (a
    // recording, layers stacked onto a file, or a clip whose file has gone) is converted, and stays
    // unwritten. Only the samples change, not the audio: the deck keeps its cues, settings and meta,
    // its positions keep their place in the clip, and nothing counts as edited.
    const double previousRate = (double) clip.getSampleRate();
    if (clip.changeSampleRate ((float) newSampleRate))
    {
        {
            const juce::ScopedLock sl (handledClipLock);
            isRateReloadPending = true;
            rateReloadFile = clip.getFile();
            rateReloadPublication = 0;
        }
        if (previousRate > 0.0)
        {
            const double ratio = newSampleRate / previousRate;
            position.store (position.load() * ratio);
            recordWritePos.store (recordWritePos.load() * ratio);
            loopOrigin.store (loopOrigin.load() * ratio);
        }
    }
}

// ---- The block ---------------------------------------------------------------------------------

void SamplePlayer::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    numEvents = 0;

    if (clip.isLoading() || n > preparedBlockSize || n <= 0)
    {
        buffer.clear();
        return;
    }

    // The frame has run the MIDI and modulation pass; the output strip's MIDI learn follows.
    stripMidi.clear();
    outNode.processMidi (midi, stripMidi);

    // The transport's position is read once, where the block first needs it: a player at rest in
    // Sample, Loop or Drum mode with nothing waiting for a bar never does.
    juce::AudioPlayHead::PositionInfo info;
    bool hasInfo = false;
    auto transport = [this, &info, &hasInfo]() -> const juce::AudioPlayHead::PositionInfo&
    {
        if (!hasInfo)
        {
            info = currentPosition (*sharedData);
            hasInfo = true;
        }
        return info;
    };

    // Recording starts and stops asked for by the message thread take effect on a block boundary.
    // The start goes first: a stop asked for before the recording began ends it here, empty.
    if (recordingReady.exchange (false, std::memory_order_acquire))
    {
        const double bar = samplesPerBar (sharedData->getSampleRate(), transport());
        recordStartOffset.store (getPlayMode() == Track ? (int) (bar * getBarPhase (transport())) : 0);
        recordWritePos.store (0.0);
        recordStopOffset = -1;
        recording.store (true);
    }
    if (recordStopRequested.exchange (false) && recording.load())
        stopRecordingNow();

    if (getPlayMode() == Track && !transport().getIsPlaying())
    {
        buffer.clear();
        return;
    }

    takePostedEvents();
    if (isPlaying())
        applySlicing (n);
    processLaunchEvents (n);
    applyVelocity();
    if (hasTransportWork())
        syncToTransport (transport(), n);

    {
        const AudioClip::AudioReadScope scope (clip);
        renderClip (buffer, scope);
    }
    silentRenderSamples = 0;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, 0, renderBuffer, std::min (c, 1), 0, n);
    numEvents = 0;

    // The player's chain works on what the player plays (its tails ring on after a stop).
    chainScratchMidi.clear();
    chain->processMidiLearn (midi, chainScratchMidi);
    chain->process (buffer, midi);
}

bool SamplePlayer::isIdle() const noexcept
{
    // Nothing plays, records, overdubs, loads or fades out of the grain ring, no effect can ring
    // on, and nothing waits for this block: a posted launch or stop, a recording to begin or end,
    // an entrance or exit on the transport, or a press, cue or clear-cue value.
    if (transportState.load() == Playing || recording.load() || stacking.load() || stackLevel > 0.0f ||
        finishingRecording.load() || recordingReady.load() || recordStopRequested.load() || clip.isLoading() ||
        hasTransportWork() || postedFifo.getNumReady() > 0 || !grainBuffer.isResting() || chain->holdsAnyProcessor())
        return false;

    // The stores are read straight, not through the parameter list: this runs for every resting
    // player in every block.
    jassert (idlePressStores[1] == param (launchIndex)->getValueObject());
#pragma GCC unroll 10
    for (const auto* store : idlePressStores)
        if (store->hasTimedValues())
            return false;
#pragma GCC unroll 8
    for (const auto* store : idleClearCueStores)
        if (store->getValue() >= 0.5f)
            return false;
    // A held "Launch" may clear a Track-mode player (processLaunchEvents).
    return idlePressStores[1]->getValue() == 0.0f || getPlayMode() != Track;
}

SamplePlayer::RestingBlock SamplePlayer::processRestingBlock (juce::AudioBuffer<float>& silence,
                                                              const juce::MidiBuffer& midi)
{
    const int n = silence.getNumSamples();
    const int channels = silence.getNumChannels();
    auto notResting = [this]
    {
        restingBlocks = 0;
        return RestingBlock::none;
    };
    if (!restsWhenIdle.load (std::memory_order_relaxed) || !midi.isEmpty() || n <= 0 || n > preparedBlockSize ||
        channels <= 0 || !isIdle())
        return notResting();
    // processInternal stops early in Track mode while the transport stands: no render, no chain.
    const bool stopsEarly = getPlayMode() == Track && !currentPosition (*sharedData).getIsPlaying();
    if (!InternalPlugin::takeRestingBlock())
        return notResting();
    restingBlocks = std::min (restingBlocks + 1, 1 << 30);

    // The same calls as the full block, in its order, on what it would give them. The strips
    // pass, meter and queue a cleared block of silence just as the block of zeros the render
    // leaves (their meters keep the same samples either way).
    inNode.process (silence);
    if (!stopsEarly)
    {
        if (n > silentRenderSamples)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::clear (renderBuffer.getWritePointer (c), n);
            silentRenderSamples = n;
        }
        // At rest the ring only moves its position on (isIdle found it resting, and nothing since
        // has given it a grain).
        grainBuffer.moveOnResting (n);
        chain->process (silence, midi);
    }
    // An effect loaded into the chain since isIdle ran has just played its first block: that is
    // heard, as the full block would have made it (its input was the render's zeros).
    const bool chainPlayed = !stopsEarly && chain->holdsAnyProcessor();
    if (chainPlayed)
        silence.setNotClear();
    outNode.process (silence);
    // The frame measures blocks longer than 64 samples; this one cost next to nothing.
    if (n > 64)
        cpuLoad.store (0.0f, std::memory_order_relaxed);

    // The full block lowers the clear flag once the render has copied its zeros in, or once the
    // frame has repeated channels 0 and 1 on further channels.
    if (chainPlayed || (stopsEarly && channels <= 2))
        return RestingBlock::inBuffer;
    return RestingBlock::zeros;
}

void SamplePlayer::applySlicing (int numSamples) noexcept
{
    if (getParamValue (sliceTriggerIndex) <= 0.0f)
    {
        sliceStart = -1.0f;
        return;
    }

    if (sliceStart == -1.0f)
        sliceStart = (float) position.load();

    float tempo = estimateClipTempo();
    if (tempo == 0.0f)
        tempo = 120.0f;
    // The slice length in bars at the clip's tempo, in output samples (at least one grain, so
    // that retriggers stay click-free and bounded in number).
    const double bars = getParamValue (sliceLengthIndex);
    const double length = std::max ((double) grainBuffer.getGrainLength(), bars / (tempo / 240.0) * getSampleRate());

    double e = position.load();
    for (int i = 0; i < numSamples; ++i)
    {
        if ((double) sliceStart > e || e >= (double) sliceStart + length)
        {
            queueLaunchEvent (sliceStart, (float) i, 1.0f);
            e = sliceStart;
        }
        e += 1.0;
    }
}

void SamplePlayer::applyVelocity() noexcept
{
    const PlayMode mode = getPlayMode();
    if (numEvents == 0 || (mode != Sample && mode != Loop) || clip.getNumSamples() <= 0 || isLongerThanAMinute())
        return;

    float v = 0.0f;
    for (int i = 0; i < numEvents; ++i)
    {
        const auto& e = events[(size_t) i];
        if (e.velocity != 0.0f)
            v = e.velocity;
        else if (mode == Loop)
        {
            // The envelope's release starts at the stop's own sample, in the render.
            v = 0.0f;
            engaged.store (false);
        }
    }
    if (v != 0.0f)
    {
        velocityGain.store (velocityToGain (v));
        outNode.setExtraGain (velocityGain.load());
    }
}

bool SamplePlayer::hasTransportWork() const noexcept
{
    // Every act of syncToTransport needs an armed stop of a recording or a layer, or a request to
    // play that the engaged state has not followed yet (an entrance or an exit).
    return ((recording.load() || stacking.load()) && recordStopArmed.load()) || playRequested.load() != engaged.load();
}

void SamplePlayer::syncToTransport (const juce::AudioPlayHead::PositionInfo& info, int numSamples) noexcept
{
    const double bar = samplesPerBar (sharedData->getSampleRate(), info);
    const double phase = getBarPhase (info);
    const double a = std::floor (bar * phase); // samples into the bar at the block start
    const double freq = getParamValue (freqIndex);
    // |"Freq"| kept above 0 (the offsets below divide by it), and the distance it covers in this
    // block.
    const double step = std::max (1.0e-6, std::abs (freq));
    const double v = numSamples * step;
    const int length = clip.isLoading() ? 0 : clip.getNumSamples();
    const PlayMode mode = getPlayMode();

    // The offset within this block at which bar offset `target` passes, or -1.
    auto offsetOf = [&] (double target)
    {
        const double ahead = positiveModulo (target - a, bar);
        return ahead < v ? (int) std::floor (ahead / step) : -1;
    };

    // A Track-mode recording armed by a press ends a sixteenth of a bar after the bar offset it
    // started at, exactly at that sample.
    if (recording.load() && recordStopArmed.load())
    {
        const int at = offsetOf (recordStartOffset.load() + bar * 0.0625);
        if (at >= 0)
            recordStopOffset = std::min (at, numSamples);
    }

    if (stacking.load() && recordStopArmed.load())
    {
        const int w = (int) recordWritePos.load();
        if (w < (int) (numSamples * speedRamp.getCurrentValue()) || w > length)
        {
            recordStopArmed.store (false);
            setStacking (false, true);
        }
    }

    const double entrance =
        std::fmod ((double) loopIn->getCurrentValue() * getParamValue (measureLengthIndex), 1.0) * bar;
    // Where the loop stands when the transport is at the given bar offset of this block: the
    // clip spans "Measure Length Base" bars at the synced tempo, counted from the transport's zero.
    auto syncedPosition = [&] (int offset)
    {
        const double t = transportSamplePosition (info, bar) + offset * freq - loopOrigin.load();
        return (float) positiveModulo (t * getTempo(), length);
    };

    if (entranceType.load() == 0)
    {
        if (mode == Track && !engaged.load() && playRequested.load() && length > 0)
        {
            engaged.store (true);
            resync();
            queueLaunchEvent (syncedPosition (0), 0.0f, 1.0f);
            post (requestChangeMessage);
        }
    }
    else if (const int at = offsetOf (entrance); at >= 0)
    {
        if (mode == Track && playRequested.load() && !engaged.load() && length > 0)
        {
            engaged.store (true);
            resync();
            queueLaunchEvent (syncedPosition (at), (float) at, 1.0f);
            post (requestChangeMessage);
        }
        else if (isLongerThanAMinute())
        {
            if (playRequested.load() && !engaged.load())
            {
                engaged.store (true);
                post (requestChangeMessage);
            }
            else if (!playRequested.load() && engaged.load())
            {
                engaged.store (false);
                queueStopEvent ((float) at, true);
                post (requestChangeMessage);
            }
        }
    }

    if (isPlaying() && mode == Track && engaged.load() && !playRequested.load() && length > 0)
    {
        double exitPoint = (double) ((int) (loopOut->getCurrentValue() * length) % length);
        double h = position.load();
        if (entranceType.load() == 1)
        {
            exitPoint = std::fmod (exitPoint, bar);
            h = std::fmod (h, bar);
        }
        const double ahead = positiveModulo (exitPoint - h, entranceType.load() == 1 ? bar : (double) length);
        if (ahead < v)
        {
            engaged.store (false);
            queueStopEvent ((float) std::floor (ahead / step), true);
            post (requestChangeMessage);
        }
    }
}

float SamplePlayer::getTempo() const noexcept
{
    // A skewed parameter does not give back exactly 1 after a round trip through its normalised
    // value; "no tempo change" must stay exact (no pitch shifter, no drift against the transport).
    const float t = getParamValue (tempoIndex);
    return std::abs (t - 1.0f) < 1.0e-5f ? 1.0f : t;
}

void SamplePlayer::computeSpeeds (int numSamples, bool isStarting) noexcept
{
    if (scratchHeld.load())
    {
        // The hand moves the record: its speed at once, and the deck is out of step as after a
        // scrub. The ramp starts from here when the hand lets go.
        float r = scratchSpeed.load() * getTempo();
        if (!std::isfinite (r))
            r = 0.0f;
        setParamFromAudio (resyncIndex, 0.0f);
        speedRamp.setCurrentAndTargetValue (r);
        isSpeedHeld = true;
        heldSpeed = r;
        return;
    }

    float s = getParamValue (freqIndex) * std::pow (2.0f, getParamValue (speedIndex) / 12.0f) * getTempo();
    if (!std::isfinite (s))
        s = 0.0f;
    if (waveformHeld.load())
        setParamFromAudio (resyncIndex, 0.0f);

    // Speed changes glide while playing; a player that starts from rest starts at its speed, so a
    // synced loop is in step with the transport from its first sample.
    if (isStarting)
        speedRamp.setCurrentAndTargetValue (s);
    else
        speedRamp.setTargetValue (s);
    // A ramp at rest gives its target at every step and stays as it is.
    if (!speedRamp.isRamping())
    {
        isSpeedHeld = true;
        heldSpeed = speedRamp.getTargetValue();
        return;
    }
    isSpeedHeld = false;
    float* out = speeds.getRawDataPointer();
    for (int i = 0; i < numSamples; ++i)
        out[i] = speedRamp.getNextValue();
}

// ---- Rendering ---------------------------------------------------------------------------------

void SamplePlayer::renderClip (juce::AudioBuffer<float>& buffer, const AudioClip::AudioReadScope& scope) noexcept
{
    const int n = buffer.getNumSamples();
    auto* audio = scope.getAudio();
    const int length = scope.getNumSamples();
    const bool ready = audio != nullptr && length > 0;
    const bool isRecording = recording.load();
    const bool wasPlaying = ready && !isRecording && !finishingRecording.load() && transportState.load() == Playing;

    // A block that plays on with nothing launched, stopped or layered reads every one of its
    // samples (renderSegment over the whole block); any other starts from silence.
    if (!wasPlaying || numEvents > 0 || stacking.load() || stackLevel > 0.0f)
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::clear (renderBuffer.getWritePointer (c), n);

    if (numEvents > 0 || wasPlaying || stacking.load())
        computeSpeeds (n, !wasPlaying && !stacking.load());

    if (isRecording || stacking.load() || stackLevel > 0.0f)
    {
        for (int c = 0; c < 2; ++c)
        {
            if (buffer.getNumChannels() > 0)
                renderBuffer.copyFrom (c, 0, buffer, std::min (c, buffer.getNumChannels() - 1), 0, n);
        }
        if (isRecording)
            writeRecordingInput (renderBuffer, n);
        else
            layerStackInput (audio, n);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::clear (renderBuffer.getWritePointer (c), n);
    }
    // Input held back for a layer that has ended belongs to no later one.
    if (isRecording || (!stacking.load() && stackLevel <= 0.0f))
        stackBacklogSamples = 0;

    if (!ready || isRecording || finishingRecording.load() || (numEvents == 0 && !wasPlaying))
    {
        // What remains of earlier fade-outs.
        grainBuffer.renderBlock (juce::AudioSourceChannelInfo (&renderBuffer, 0, n));
        return;
    }

    // The envelope runs only from here on, so its times are read only in blocks that play.
    envelope.updateTimes();

    if (numEvents > 0 && transportState.load() != Playing)
        setTransportState (Playing);

    double c = position.load();
    int d = 0;
    int startAt = -samplesSinceStart; // block sample of the latest start
    bool fading = wasPlaying;
    bool isStopped = !wasPlaying;

    for (int i = 0; i < numEvents; ++i)
    {
        const auto& event = events[(size_t) i];
        const int m = juce::jlimit (0, n, (int) event.offset);
        if (m - d > 0)
            renderSegment (audio, d, m, c, isStopped);

        if (event.isRelease && !isStopped)
        {
            // A gate release keeps playing through the envelope's release; the render stops the
            // player once it has faded out.
            if (!isReleasing)
            {
                envelope.noteOff (true);
                isReleasing = true;
            }
            d = m;
            continue;
        }

        if (fading && !isStopped)
        {
            // The audio that would have followed fades out from the level it is heard at: a stop
            // during the fade-in of a start, or during the envelope, must not jump to full level.
            const int grain = grainBuffer.getGrainLength();
            const int since = m - startAt;
            const float levelDb = since >= grain ? 0.0f : startFadeDb * (1.0f - (float) since / (float) grain);
            readTail (audio, std::min (d, n - 1), c);
            grainBuffer.addGrain (0.0, tailBuffer,
                                  juce::Decibels::decibelsToGain (levelDb, -100.0f) * envelope.getCurrentLevel(), 1.0f);
        }

        isReleasing = false;
        if (event.isStop)
        {
            envelope.noteOff (false);
            setTransportState (Stopped);
            isStopped = true;
            fading = false;
        }
        else
        {
            // Every launch (pad, cue, note, play, slice, synced entrance) starts the envelope.
            envelope.noteOn (true);
            c = juce::jlimit (0.0, (double) length - 1.0, (double) event.position);
            startHeads (audio, c, speedAt (std::min (d, n - 1)));
            grainBuffer.setGainDb (startFadeDb);
            startAt = m;
            setTransportState (Playing);
            isStopped = false;
            fading = true;
        }
        d = m;
    }

    if (d < n)
        renderSegment (audio, d, n, c, isStopped);
    samplesSinceStart = (int) std::min<juce::int64> (n - (juce::int64) startAt, 1 << 30);

    position.store (c);

    const float ratio = std::pow (2.0f, getParamValue (pitchSemisIndex) / 12.0f) / getTempo();
    pitchShifter.process (renderBuffer, 0, n, ratio);
}

void SamplePlayer::renderSegment (const juce::AudioBuffer<float>* audio, int start, int end, double& c,
                                  bool& isStopped) noexcept
{
    const int count = end - start;
    if (!isStopped)
    {
        const int length = audio->getNumSamples();
        const bool wrap = getPlayMode() == Track;
        float* const outLeft = renderBuffer.getWritePointer (0, start);
        float* const outRight = renderBuffer.getWritePointer (1, start);
        const float* const sourceLeft = audio->getReadPointer (0);
        const float* const sourceRight = audio->getReadPointer (std::min (1, audio->getNumChannels() - 1));
        double advance = 0.0;
        if (isSpeedHeld)
        {
            advance =
                VarispeedReader::processPairAtSpeed (readHeads[0], readHeads[1], outLeft, outRight, sourceLeft,
                                                     sourceRight, length, c, heldSpeed, count, segmentSpeeds, wrap);
        }
        else
        {
            segmentSpeeds.clearQuick();
            segmentSpeeds.addArray (speeds.getRawDataPointer() + start, count);
            advance = VarispeedReader::processPairWithSpeedValues (
                readHeads[0], readHeads[1], outLeft, outRight, sourceLeft, sourceRight, length, c, segmentSpeeds, wrap);
        }

        if (wrap)
        {
            // Still inside the clip (the usual block, which does not pass its end): the remainder
            // would give the position back as it is (fmod is exact).
            const double next = c + advance;
            c = next >= 0.0 && next < (double) length ? next : positiveModulo (next, length);
        }
        else
        {
            // A one-shot ends at the clip's edge (its end forwards, its start backwards): the rest
            // of the segment is silent and the player stops.
            double p = c;
            for (int i = start; i < end; ++i)
            {
                p += speedAt (i);
                if (p >= (double) length || p < 0.0)
                {
                    for (int ch = 0; ch < 2; ++ch)
                        juce::FloatVectorOperations::clear (renderBuffer.getWritePointer (ch, i + 1), end - (i + 1));
                    setTransportState (Stopped);
                    isStopped = true;
                    p = juce::jlimit (0.0, (double) length, p);
                    break;
                }
            }
            c = p;
        }
        applyEnvelope (start, end, isStopped);
    }

    grainBuffer.renderBlock (juce::AudioSourceChannelInfo (&renderBuffer, start, count));
}

void SamplePlayer::applyEnvelope (int start, int end, bool& isStopped) noexcept
{
    const int count = end - start;
    float* gains = envelopeGains.data() + start;
    float held = 0.0f;
    if (envelope.fillGainsOrHold (gains, count, held))
    {
        // One level throughout: x 1 leaves every sample as it is (they are all results of
        // arithmetic, never signalling NaNs); any other level is the same product per sample.
        if (!(held == 1.0f))
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::multiply (renderBuffer.getWritePointer (ch, start), held, count);
    }
    else
    {
        // A level of exactly 1 throughout (a held sustain at full level, the usual case) would leave
        // every sample as it is: they are all results of arithmetic (never signalling NaNs) and x 1
        // gives them back to the bit. Checked on the gains' bits (1 has one encoding) without an early
        // exit, so that several go at once.
        std::uint32_t differences = 0;
        for (int i = 0; i < count; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, gains + i, sizeof (bits));
            differences |= bits ^ 0x3f800000u; // 1.0f
        }
        if (differences != 0)
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::multiply (renderBuffer.getWritePointer (ch, start), gains, count);
    }

    if (isReleasing && !envelope.isRunning())
    {
        // The release has faded out: the rest of the segment is already silent.
        isReleasing = false;
        setTransportState (Stopped);
        isStopped = true;
    }
}

void SamplePlayer::readTail (const juce::AudioBuffer<float>* audio, int atSample, double c) noexcept
{
    const int g = grainBuffer.getGrainLength();
    const float speed = speedAt (atSample);
    segmentSpeeds.clearQuick();
    for (int i = 0; i < g; ++i)
        segmentSpeeds.add (speed);
    const bool wrap = getPlayMode() == Track;
    VarispeedReader::processPairWithSpeedValues (readHeads[0], readHeads[1], tailBuffer.getWritePointer (0),
                                                 tailBuffer.getWritePointer (1), audio->getReadPointer (0),
                                                 audio->getReadPointer (std::min (1, audio->getNumChannels() - 1)),
                                                 audio->getNumSamples(), c, segmentSpeeds, wrap);
}

void SamplePlayer::startHeads (const juce::AudioBuffer<float>* audio, double c, float speed) noexcept
{
    const int length = audio->getNumSamples();
    const int start = juce::jlimit (0, length - 1, (int) (speed >= 0.0f ? std::ceil (c) : std::floor (c)));
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& head = readHeads[(size_t) ch];
        head.reset (audio->getSample (std::min (ch, audio->getNumChannels() - 1), start));
        head.setReadIndex (start);
    }
}

// ---- Recording and stacking --------------------------------------------------------------------

void SamplePlayer::stopRecordingNow() noexcept
{
    if (!recording.exchange (false))
        return;
    recordStopArmed.store (false);
    recordStopOffset = -1;
    finishedRecordingLength.store ((int) recordWritePos.load());
    finishingRecording.store (true);
    post (requestFinishRecording | requestChangeMessage);
}

void SamplePlayer::writeRecordingInput (const juce::AudioBuffer<float>& input, int numSamples) noexcept
{
    const int count = recordStopOffset >= 0 ? std::min (numSamples, recordStopOffset) : numSamples;
    const auto w = (int) recordWritePos.load();
    take.write (input, count, w);
    const int end = w + count;
    recordWritePos.store ((double) end);

    const double bar = std::max (1, sharedData->getSamplesPerBar());
    setParamFromAudio (measureLengthIndex, (float) std::min (32, (int) (end / bar) + 1));

    if (recordStopOffset >= 0)
        stopRecordingNow();
}

void SamplePlayer::layerStackInput (juce::AudioBuffer<float>* audio, int numSamples) noexcept
{
    if (audio == nullptr || audio->getNumSamples() <= 0)
    {
        // Nothing to layer onto (the clip was cleared): the layer just ends.
        stackBacklogSamples = 0;
        stackLevel = 0.0f;
        return;
    }

    // The clip's audio is shared with the threads that save it and draw its overview: the layer is
    // written only while none of them copies it. Turned away, the block's input waits for the next
    // block (the copier lets that one through); what does not fit the backlog is not layered.
    if (!clip.claimForWriting())
    {
        const int kept = std::min (numSamples, stackBacklog.getNumSamples() - stackBacklogSamples);
        for (int c = 0; c < 2 && kept > 0; ++c)
            stackBacklog.copyFrom (c, stackBacklogSamples, renderBuffer, c, 0, kept);
        stackBacklogSamples += std::max (0, kept);
        return;
    }
    bool changed = false;
    if (stackBacklogSamples > 0)
    {
        changed = writeStackInput (*audio, stackBacklog, stackBacklogSamples);
        stackBacklogSamples = 0;
    }
    changed = writeStackInput (*audio, renderBuffer, numSamples) || changed;
    // A layer of silence on top of the loop leaves its audio as it was: no save writes it again.
    clip.releaseForWriting (changed);
    // A layer is the user's (an atomic count: this is the audio thread).
    if (changed)
        noteUsersWork();
}

bool SamplePlayer::writeStackInput (juce::AudioBuffer<float>& clipAudio, const juce::AudioBuffer<float>& input,
                                    int numSamples) noexcept
{
    auto* audio = &clipAudio;
    const int length = audio->getNumSamples();
    if (length <= 0 || numSamples <= 0)
        return false;

    const bool isStacking = stacking.load();
    const double f = getTempo() * numSamples;
    const float k = isStacking ? (getParamValue (stackDecayIndex) >= 0.5f ? 1.0f : 0.0f) : 1.0f;
    const double w = recordWritePos.load();
    const int channels = std::min (2, audio->getNumChannels());
    bool changed = false;

    for (int j = 0; j < (int) std::ceil (f); ++j)
    {
        const auto index = (int) positiveModulo (std::floor (w + j), length);
        const double x = (j / f) * numSamples;
        const int i0 = juce::jlimit (0, numSamples - 1, (int) x);
        const int i1 = juce::jlimit (0, numSamples - 1, (int) (x + 1.0));
        const auto frac = (float) (x - std::floor (x));

        if (isStacking)
            stackLevel = std::min (1.0f, stackLevel + 0.001f);
        else
            stackLevel = std::max (0.0f, stackLevel - 0.001f);

        for (int ch = 0; ch < channels; ++ch)
        {
            const float* in = input.getReadPointer (ch);
            float* out = audio->getWritePointer (ch);
            const float sample = in[i0] + (in[i1] - in[i0]) * frac;
            const float layered = sample * stackLevel + (1.0f - stackLevel * (1.0f - k)) * out[index];
            changed = changed || layered != out[index];
            out[index] = layered;
        }
    }

    clip.updateOverview ((int) positiveModulo (w, length), (int) (10.0 * f));
    double next = w + f;
    if (next < 0.0)
        next += length;
    if (next >= length)
        next -= length;
    recordWritePos.store (next);
    return changed;
}
