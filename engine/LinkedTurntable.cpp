/*
 * Keeps a two-way link between a turntable and its sample players: the players array here and a
 * back pointer in each player. An entry in the array is not enough, so the passes over it act only
 * on players whose back pointer names this turntable. Scratch changes are stored in the atomics
 * first and then pushed to those players, while fillDiscLevels pulls clip levels from them for
 * display.
 */
#include "engine/LinkedTurntable.h"

#include "engine/SamplePlayer.h"

#include <cmath>

LinkedTurntable::LinkedTurntable()
    : InternalPlugin (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    for (int i = 0; i < numTurntableParams; ++i)
    {
        const juce::String name = i == scratchingIndex     ? "Scratching"
                                  : i == scratchScaleIndex ? "Scratch Scale"
                                                           : "TT" + juce::String (i);
        addParam (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
    }
    // Has to follow the loop, since the parameter exists only once it has been added.
    ObjectWithParamArray::getParam (scratchScaleIndex)->setNormalisedValue (0.5f, false, 0.0);
}

LinkedTurntable::~LinkedTurntable()
{
    // A player left pointing here would hold a dangling pointer.
    for (auto* player : players)
        if (player != nullptr && player->getLinkedTurntable() == this)
            player->setLinkedTurntable (nullptr);
}

void LinkedTurntable::link (SamplePlayer& player)
{
    // The old turntable's unlink clears the player's back pointer, so it runs before the new one
    // is set.
    if (auto* previous = player.getLinkedTurntable(); previous != nullptr && previous != this)
        previous->unlink (player);
    players.addIfNotAlreadyThere (&player);
    player.setLinkedTurntable (this);
    // passScratchOn runs only on a change, so a player joining mid-scratch gets the current state
    // here.
    player.setScratch (scratching.load(), scratchSpeed.load());
}

void LinkedTurntable::unlink (SamplePlayer& player)
{
    players.removeAllInstancesOf (&player);
    if (player.getLinkedTurntable() == this)
        player.setLinkedTurntable (nullptr);
}

int LinkedTurntable::getIndexInOwner() const
{
    if (owner == nullptr)
        return 0;
    return owner->indexOf (const_cast<LinkedTurntable*> (this));
}

bool LinkedTurntable::isScratching() const
{
    return ObjectWithParamArray::getParam (scratchingIndex)->getCurrentValue() != 0.0f;
}

void LinkedTurntable::setScratching (bool isOn)
{
    // The atomic feeds passScratchOn and the parameter feeds isScratching, so both are set.
    scratching.store (isOn);
    ObjectWithParamArray::getParam (scratchingIndex)->setPlainValue (isOn ? 1.0f : 0.0f);
    passScratchOn();
}

void LinkedTurntable::setScratchSpeed (float speed)
{
    scratchSpeed.store (speed);
    passScratchOn();
}

void LinkedTurntable::passScratchOn()
{
    for (auto* player : players)
        if (player != nullptr && player->getLinkedTurntable() == this)
            player->setScratch (scratching.load(), scratchSpeed.load());
}

void LinkedTurntable::fillDiscLevels (int count, float bars)
{
    count = juce::jmax (0, count);
    levels.clearQuick();
    levels.insertMultiple (0, 0.0f, count);
    levelBars = bars;
    auto shared = MySharedData::getInstance();
    const double rate = shared->getSampleRate();
    // Leaves count zeros in levels; the negated comparison also catches a NaN rate.
    if (count == 0 || !(rate > 0.0) || !std::isfinite (bars) || bars <= 0.0f)
        return;
    auto window = (juce::int64) ((double) shared->getSamplesPerBar() * (double) bars);
    // A window below one sample, as with a bar length of zero, becomes sixteen seconds.
    if (window <= 0)
        window = (juce::int64) (rate * 16.0);
    const auto per = juce::jmax ((juce::int64) 1, window / count);

    for (auto* player : players)
    {
        if (player == nullptr || player->getLinkedTurntable() != this || !player->isPlaying() || player->isRecording())
            continue;
        const auto length = (juce::int64) player->clip.getNumSamples();
        if (length <= 0)
            continue;
        const auto position = (juce::int64) player->getPosition();
        const bool isTrack = player->getPlayMode() == SamplePlayer::Track;
        for (int j = 0; j < count; ++j)
        {
            const auto p = position - window / 2 + j * per;
            if (!isTrack && (p < 0 || p >= length))
                continue;
            // The second addition lifts C++'s negative remainder: p = -10 with length 100 gives
            // -10, then 90.
            const auto wrapped = (int) (((p % length) + length) % length);
            const float level = 0.5f * (player->clip.getOverviewLevel (wrapped, (int) per, 0) +
                                        player->clip.getOverviewLevel (wrapped, (int) per, 1));
            levels.getReference (j) += level;
        }
    }

    for (auto& x : levels)
    {
        // Silence skips the logarithm and takes the -100 dB floor. A summed level of 1 is 0 dB and
        // gives 48 / 51, about 0.94.
        const float db = x > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (x)) : -100.0f;
        x = juce::jlimit (0.0f, 1.0f, (db + 48.0f) / 51.0f);
    }
}
