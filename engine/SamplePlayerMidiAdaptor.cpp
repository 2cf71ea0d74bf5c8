/*
 * Turns parameter callbacks into calls on the player, with one switch in react deciding what each
 * parameter does. A change on the message thread goes straight to react, while one from another
 * thread is parked as a value plus a mask bit until dispatchPending collects it. Both paths end in
 * react on the message thread, so isReacting can be a plain bool.
 */
#include "engine/SamplePlayerMidiAdaptor.h"

#include "engine/SamplePlayer.h"

static_assert (SamplePlayer::numPlayerParams <= 64, "the pending mask holds one bit per parameter");

SamplePlayerMidiAdaptor::SamplePlayerMidiAdaptor (SamplePlayer& p)
    : player (p)
{
    for (int i = 0; i < player.getNumParams(); ++i)
        if (auto* param = player.ObjectWithParamArray::getParam (i))
            param->addListener (this);
}

SamplePlayerMidiAdaptor::~SamplePlayerMidiAdaptor()
{
    for (int i = 0; i < player.getNumParams(); ++i)
        if (auto* param = player.ObjectWithParamArray::getParam (i))
            param->removeListener (this);
}

void SamplePlayerMidiAdaptor::parameterValueChanged (int parameterIndex, float newValue)
{
    if (!juce::isPositiveAndBelow (parameterIndex, maxTracked))
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // A change made by a running reaction is dropped here, not deferred.
        if (!isReacting)
            react (parameterIndex, newValue);
        return;
    }
    // The value goes in before its bit: the release here pairs with the acquire in
    // dispatchPending, so whoever sees the bit also sees this value or a newer one. Changes
    // between two dispatches merge: 0.2 then 0.7 gives one reaction, with 0.7.
    pendingValues[(size_t) parameterIndex].store (newValue, std::memory_order_relaxed);
    pendingMask.fetch_or (std::uint64_t (1) << parameterIndex, std::memory_order_release);
}

void SamplePlayerMidiAdaptor::dispatchPending()
{
    // Taking and clearing the mask in one step means a change arriving during the loop sets its
    // bit again for the next call. Reactions run in index order: a mask of binary 101 handles
    // parameters 0 and 2, then stops.
    std::uint64_t mask = pendingMask.exchange (0, std::memory_order_acquire);
    for (int i = 0; mask != 0; ++i, mask >>= 1)
        if ((mask & 1u) != 0)
            react (i, pendingValues[(size_t) i].load (std::memory_order_relaxed));
}

void SamplePlayerMidiAdaptor::react (int index, float v)
{
    const juce::ScopedValueSetter<bool> reacting (isReacting, true);
    const bool clipHoldsSamples = player.clip.getNumSamples() > 0 && !player.clip.isLoading();

    switch (index)
    {
        case SamplePlayer::recordIndex:
            if (player.isRecording())
            {
                player.handleRecordPress();
            }
            else if (clipHoldsSamples)
            {
                // With a clip present, record acts as the stack switch. The stack parameter is set
                // to match, and isReacting keeps that from running the stack case below.
                player.param (SamplePlayer::stackIndex)->setNormalisedValue (v, false, 0.0);
                player.setStacking (v != 0.0f, true);
            }
            else if (player.param (SamplePlayer::recordIndex)->getValue() != 0.0f)
            {
                player.startRecording();
            }
            return;
        case SamplePlayer::stopIndex:
            // The value is not checked, so a return to 0 also adds a stop event.
            player.addStopEvent (-1);
            return;
        case SamplePlayer::stackIndex:
            player.setStacking (v != 0.0f, false);
            return;
        case SamplePlayer::clearIndex:
            if (v > 0.0f)
            {
                player.param (SamplePlayer::clearIndex)->setNormalisedValue (0.0f, false, 0.0);
                player.clearSample();
            }
            return;
        case SamplePlayer::tempoIndex:
        case SamplePlayer::pitchSemisIndex:
        case SamplePlayer::speedIndex:
            player.updateModeSettings();
            return;
        case SamplePlayer::measureLengthIndex:
            if (clipHoldsSamples && v != 0.0f && !player.isRecording())
                player.setMeasureLength (player.param (SamplePlayer::measureLengthIndex)->getCurrentValue());
            return;
        case SamplePlayer::resyncIndex:
            if (v > 0.0f)
                player.resync();
            else
                player.updateModeSettings();
            return;
        case SamplePlayer::syncLockIndex:
            if (player.param (SamplePlayer::syncLockIndex)->getCurrentValue() != 0.0f &&
                (player.getPlayMode() == SamplePlayer::Track || player.isLongerThanAMinute()))
            {
                player.resync();
                player.disableTempoControls();
            }
            return;
        default:
            break;
    }

    // Only a full 1.0 counts. The offset into the range is the cue number, so firstClearCueIndex +
    // 2 addresses cue 2.
    if (index >= SamplePlayer::firstClearCueIndex && index < SamplePlayer::firstClearCueIndex + SamplePlayer::numCues &&
        v == 1.0f)
        player.setCuePoint (index - SamplePlayer::firstClearCueIndex, -1.0f);
}
