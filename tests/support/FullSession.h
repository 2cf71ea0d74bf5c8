#pragma once

#include "effects/AutoFilterProcessor.h"
#include "effects/MultiBandEQProcessor.h"
#include "engine/ParvaneProcessor.h"
#include "engine/SamplePlayer.h"
#include "hosting/EffectsHost.h"
#include "hosting/InternalEffectFactory.h"
#include "hosting/PluginEffect.h"
#include "hosting/PluginReferencer.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <utility>

namespace parvane::test
{
// A busy session of the top processor, the one the full-session tests and benchmark run: four
// modulators (LFO, envelope follower, step sequencer with a pattern, curve), each moving one input
// pan; both DJ filters engaged; two internal effects loaded in the master chain; four players
// looping noise clips synced to the transport (Track mode wraps at the clip's end), two of them at
// 1.07 times the tempo with their key kept. moveCrossfader sweeps the crossfader as host
// automation does.
// Every LFO (the session's own, each DJ filter's and the master AutoFilter's) reads wave tables that
// its generator renders on a thread of its own, and is silent until they arrive. build returns only
// once every one has them, so that the session sounds the same from its first block however the
// threads were scheduled.
class FullSession
{
public:
    static constexpr int firstModulatedPan = 26; // "Pan 1"; the others follow every four indices
    static constexpr int numModulators = 4;
    static constexpr int loopBars = 8;

    // The tempo the sync gives player i.
    static float tempoOf (int i) { return i < 2 ? 1.07f : 1.0f; }

    // Message thread. Builds the session into a top processor that registered its parameters and
    // prepares it; an empty result means every part is in place, otherwise it says what is missing.
    static juce::String build (ParvaneProcessor& p, double sampleRate, int blockSize)
    {
        int pan = firstModulatedPan;
        for (int type : { lfoModulator, envelopeFollowerModulator, stepSequencerModulator, curveModulator })
        {
            auto m = p.createModulator (type);
            if (m == nullptr)
                return "modulator " + juce::String (type) + " was not created";
            if (auto* seq = dynamic_cast<SeqMod*> (m.get()))
            {
                // A pattern, so that the sequencer moves its pan (its steps start at 0).
                const int steps = 16;
                for (int k = 0; k < steps; ++k)
                    seq->writeStep (((float) k + 0.5f) / (float) steps,
                                    (k % 2 == 0 ? 0.8f : -0.6f) * (float) (k % 5) / 4.0f);
                seq->rebuildSlopes();
            }
            p.getParam (pan)->getValueObject()->setModScalar (p.indexOfModulator (m.get()), 0.5f);
            pan += 4;
        }
        p.setDJFilterEngaged (0, true);
        p.setDJFilterEngaged (1, true);

        auto* chain = p.getEffectsHost();
        if (chain == nullptr)
            return "no master chain";
        for (int type : { autoFilterEffectType, multiBandEQEffectType })
            if (!chain->addPlugin (getNativeEffectDescription (type)))
                return "the master chain refused an effect";
        for (int i = 0; i < chain->getNumSlots(); ++i)
            chain->getSlot (i)->loadRequests.dispatchPendingMessages();
        for (int i = 0; i < 2; ++i)
            if (chain->getNumSlots() <= i || !chain->getSlot (i)->isPluginLoaded())
                return "master effect " + juce::String (i) + " is not loaded";

        p.prepareToPlay (sampleRate, blockSize);

        // Synced loops of eight bars: two clips are 1.07 times as long as eight bars of the
        // transport, so that sync plays them at 1.07 times their tempo (the key kept).
        const double bar = SamplePlayer::samplesPerBar (sampleRate, {});
        for (int i = 0; i < 4; ++i)
        {
            auto* player = p.players[i];
            const int length = (int) std::lround (tempoOf (i) * loopBars * bar);
            juce::AudioBuffer<float> clip (2, length);
            juce::Random random (i + 2);
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < length; ++k)
                    clip.setSample (c, k, 0.2f * (random.nextFloat() * 2.0f - 1.0f));
            player->clip.replaceAudio (std::move (clip));
            player->setTrackMode (true);
            player->param (SamplePlayer::measureLengthIndex)->setPlainValue ((float) loopBars);
            player->resync();
            player->triggerAt (0, 1.0f, false);
        }
        for (int i = 0; i < 4; ++i)
            if (std::abs (p.players[i]->param (SamplePlayer::tempoIndex)->getCurrentValue() - tempoOf (i)) > 1.0e-3f)
                return "player " + juce::String (i) + " is not synced to its tempo";
        if (!waitForWaveTables (p))
            return "an LFO's wave tables did not arrive";
        return {};
    }

    // Calls f with the wave generator of every LFO modulator of the plug-in and of every internal
    // effect in its chain, nested chains included.
    template <typename Function>
    static void forEachWaveGenerator (InternalPlugin& plugin, Function&& f)
    {
        for (int m = 0; m < plugin.getNumModulators(); ++m)
            if (auto* lfo = dynamic_cast<WaveGenMod*> (plugin.getModulator (m).get()))
                f (*lfo->generator);
        if (auto* chain = plugin.getEffectsHost())
            for (int i = 0; i < chain->getNumSlots(); ++i)
                if (auto slot = chain->getSlot (i); slot != nullptr && slot->getEffect() != nullptr)
                    if (auto* effect = slot->getEffect()->getNativeEffect())
                        forEachWaveGenerator (*effect, f);
    }

    // Calls f with every wave generator of the session: the processor's, the sides' and the
    // players'.
    template <typename Function>
    static void forEachWaveGenerator (ParvaneProcessor& p, Function&& f)
    {
        forEachWaveGenerator (static_cast<InternalPlugin&> (p), f);
        for (auto& side : p.sides)
        {
            if (side.djFilter != nullptr)
                forEachWaveGenerator (*side.djFilter, f);
            if (side.equaliser != nullptr)
                forEachWaveGenerator (*side.equaliser, f);
        }
        for (auto* player : p.players)
            forEachWaveGenerator (*player, f);
    }

    // Message thread: whether every wave generator of the session has its tables and nothing left to
    // render.
    static bool hasAllWaveTables (ParvaneProcessor& p)
    {
        bool all = true;
        forEachWaveGenerator (p, [&all] (const WaveGenerator& g)
                              { all = all && g.getInstalledCount() > 0 && !g.isRenderPending(); });
        return all;
    }

    // Message thread: sleeps until every wave generator of the session has its tables; false after a
    // minute (sanitiser builds are slow). It sleeps rather than spinning, so that the renderers run
    // even when they share one processor with this thread, and it dispatches no message, so that the
    // session is left as it would be without the wait.
    static bool waitForWaveTables (ParvaneProcessor& p)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 60000u;
        while (!hasAllWaveTables (p))
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            juce::Thread::sleep (1);
        }
        return true;
    }

    // Audio thread, before a block: the crossfader's next automation point, a triangle sweep over
    // the whole travel every four seconds.
    static void moveCrossfader (ParvaneProcessor& p, double seconds)
    {
        const double phase = std::fmod (seconds / 4.0, 1.0);
        const auto position = (float) (phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase);
        p.getParam (ParvaneProcessor::crossfadeIndex)->setNormalisedValue (position, false, 0.0);
    }

    // Any thread: whether every player still plays at its tempo.
    static bool allPlayersPlay (ParvaneProcessor& p)
    {
        for (int i = 0; i < 4; ++i)
        {
            auto* player = p.players[i];
            const float tempo = player->param (SamplePlayer::tempoIndex)->getCurrentValue();
            if (!player->isPlaying() || std::abs (tempo - tempoOf (i)) > 1.0e-3f)
                return false;
        }
        return true;
    }
};
} // namespace parvane::test
