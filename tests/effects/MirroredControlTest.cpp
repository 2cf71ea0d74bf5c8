// Every control an effect mirrors from something it embeds (a handle that shares the embedded
// processor's, modulator's or strip's value object) acts while the effect plays as it does when set
// before, moved by a control or by a host: a move through the effect's own parameter reaches the
// embedded processor too, whatever that processor does when its parameter moves (an equaliser
// designs its filters again for a new Q, an oscillator draws its wave again for a new skew).

#include "effects/GaterProcessor.h"
#include "effects/GlitchProcessor.h"
#include "hosting/InternalEffectFactory.h"
#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
// The block the effect plays before the move: short, so that what the old value left in delays,
// tails and oscillator phases is small against what follows.
constexpr int firstBlock = 32;
constexpr int totalSamples = 8192;
// The output compared: the last 4096 samples (93 ms).
constexpr int measuredSamples = 4096;
// Long enough for the embedded processors' pollers (30 to 100 ms) to act on what they heard, and
// for an oscillator's wave table to be drawn again on its thread.
constexpr int pollersMs = 250;
// Controls played together.
constexpr size_t casesAtOnce = 8;
// Output levels within this of each other match. A move made while playing may take effect a little
// later than one made before (a rate glides to its value, a wave table is drawn again on its
// thread), which leaves an oscillator's phase a little apart and a modulated level a few tenths of
// a dB off; an embedded processor that misses the move differs by far more (Scorcha's equaliser at
// its old Q: about 19 dB on this noise).
constexpr double toleranceDb = 1.5;

enum class Route
{
    // A control on the message thread, as a slider moves it.
    control,
    // A host's automation, as JUCE's VST3 wrapper applies it (the value, then its listeners).
    host
};

// An effect switched on, with no default preset to load and its random draws repeatable.
std::unique_ptr<InternalPlugin> makeEffect (int type)
{
    auto effect = createInternalEffect (type);
    if (effect == nullptr)
        return effect;
    effect->presetsEnabled = false;
    effect->enabledParam->setNormalisedValue (1.0f, false, 0.0);
    if (auto* gater = dynamic_cast<GaterProcessor*> (effect.get()))
        gater->sequence.random.setSeed (11);
    if (auto* glitch = dynamic_cast<GlitchProcessor*> (effect.get()))
    {
        glitch->sequence.random.setSeed (11);
        glitch->drawRandom.setSeed (12);
    }
    return effect;
}

// The effect's parameters that share their value object with another parameter: one of a
// processor, modulator or strip the effect embeds, or of the frame.
std::vector<int> mirroredIndices (InternalPlugin& effect)
{
    std::vector<int> indices;
    for (int i = 0; i < effect.getNumParams(); ++i)
        if (effect.getParam (i)->getValueObject()->getReferenceCount() > 1)
            indices.push_back (i);
    return indices;
}

void moveTo (MidiParam& p, float value, Route route)
{
    if (route == Route::control)
        p.setNormalisedValue (value, true, 0.0);
    else
        p.setValueNotifyingHost (value);
}

double rmsDb (const juce::AudioBuffer<float>& output)
{
    double sum = 0.0;
    for (int c = 0; c < output.getNumChannels(); ++c)
        for (int i = totalSamples - measuredSamples; i < totalSamples; ++i)
            sum += (double) output.getSample (c, i) * output.getSample (c, i);
    return 10.0 * std::log10 (std::max (sum / (measuredSamples * output.getNumChannels()), 1.0e-20));
}

// One control of the effect: an instance with the value set before it plays, and one per route
// that plays and then has the value moved, each with its output (the same noise to begin with).
struct Case
{
    struct Run
    {
        std::unique_ptr<InternalPlugin> effect;
        juce::AudioBuffer<float> output;
    };

    int index = 0;
    float value = 0.0f;
    Run setBefore, byControl, byHost;
};

// Runs the message loop (the embedded processors' pollers) for the time given, one message at a
// time: with many processors their timers can keep the queue from ever running empty.
void runMessageLoopFor (int ms)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < until)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// Plays the cases together, so that one wait for the pollers serves them all.
void play (std::vector<Case>& cases)
{
    for (auto& c : cases)
        for (auto* run : { &c.setBefore, &c.byControl, &c.byHost })
            run->effect->prepareToPlay (rate, blockSize);

    juce::MidiBuffer midi;
    for (int start = 0; start < totalSamples;)
    {
        const int n = std::min (start == 0 ? firstBlock : blockSize, totalSamples - start);
        for (auto& c : cases)
            for (auto* run : { &c.setBefore, &c.byControl, &c.byHost })
            {
                juce::AudioBuffer<float> block (run->output.getArrayOfWritePointers(), 2, start, n);
                run->effect->processBlock (block, midi);
            }
        if (start == 0)
        {
            for (auto& c : cases)
            {
                moveTo (*c.byControl.effect->getParam (c.index), c.value, Route::control);
                moveTo (*c.byHost.effect->getParam (c.index), c.value, Route::host);
            }
            runMessageLoopFor (pollersMs);
        }
        start += n;
    }
}

class MirroredControl : public testing::TestWithParam<NativeEffectListEntry>
{
};

TEST_P (MirroredControl, MovedWhilePlayingSoundsAsSetBeforePlaying)
{
    const int type = GetParam().typeId;
    const parvane::test::ScopedSharedRate shared (rate, blockSize);

    juce::AudioBuffer<float> noise (2, totalSamples);
    juce::Random random (5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < totalSamples; ++i)
            noise.setSample (c, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));

    std::vector<std::pair<int, float>> controls;
    {
        auto probe = makeEffect (type);
        ASSERT_NE (probe, nullptr);
        for (const int index : mirroredIndices (*probe))
            controls.emplace_back (index, probe->getParam (index)->getValue() < 0.5f ? 0.85f : 0.15f);
    }

    // A few controls at a time: every case holds three effects, some of them large.
    for (size_t first = 0; first < controls.size(); first += casesAtOnce)
    {
        std::vector<Case> cases;
        for (size_t k = first; k < std::min (controls.size(), first + casesAtOnce); ++k)
        {
            Case c;
            std::tie (c.index, c.value) = controls[k];
            for (auto* run : { &c.setBefore, &c.byControl, &c.byHost })
            {
                run->effect = makeEffect (type);
                run->output.makeCopyOf (noise);
            }
            moveTo (*c.setBefore.effect->getParam (c.index), c.value, Route::control);
            cases.push_back (std::move (c));
        }
        play (cases);

        for (auto& c : cases)
        {
            const auto name = c.setBefore.effect->getParam (c.index)->getName (100);
            const double expected = rmsDb (c.setBefore.output);
            EXPECT_NEAR (rmsDb (c.byControl.output), expected, toleranceDb)
                << name << " (" << c.index << ") moved to " << c.value << " by a control";
            EXPECT_NEAR (rmsDb (c.byHost.output), expected, toleranceDb)
                << name << " (" << c.index << ") moved to " << c.value << " by a host";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (EveryEffect, MirroredControl, testing::ValuesIn (getNativeEffectList()),
                          [] (const auto& info)
                          {
                              return juce::String (info.param.name)
                                  .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
                                  .toStdString();
                          });
} // namespace
