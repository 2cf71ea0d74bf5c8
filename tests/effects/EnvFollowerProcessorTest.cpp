#include "effects/EnvFollowerProcessor.h"

#include "effects/EffectParameters.h"
#include "hosting/InternalEffectFactory.h"
#include "support/AllocationGuard.h"
#include "support/EffectTestSupport.h"
#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
using parvane::test::ScopedSharedRate;

constexpr double rate = 44100.0;
constexpr int block = 441;
constexpr double pi = 3.14159265358979323846;

// A block of a 1 kHz sine of the given RMS level (dBFS) in every channel.
juce::AudioBuffer<float> sineBlock (float rmsDb, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, block);
    const float peak = std::sqrt (2.0f) * std::pow (10.0f, rmsDb / 20.0f);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < block; ++i)
            b.setSample (c, i, peak * (float) std::sin (2.0 * pi * 1000.0 * i / rate));
    return b;
}

juce::AudioBuffer<float> silence (int channels = 2)
{
    juce::AudioBuffer<float> b (channels, block);
    b.clear();
    return b;
}

void feed (EnvFollowerProcessor& f, juce::AudioBuffer<float> b)
{
    juce::MidiBuffer midi;
    f.processInternal (b, midi);
}

struct ChangeCounter : public juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        ++count;
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    }
    int count = 0;
    bool onMessageThread = true;
};

// Runs the message loop until a timer started now has ticked a few times, so that any poller
// started earlier at the same interval has polled since.
void letPollersRun()
{
    struct Ticker : public juce::Timer
    {
        void timerCallback() override { ++ticks; }
        int ticks = 0;
    } ticker;
    ticker.startTimer (40);
    ASSERT_TRUE (parvane::test::runUntil ([&] { return ticker.ticks >= 3; }));
    ticker.stopTimer();
}

// Attack 10 ms, release 100 ms, linear slopes.
void quickTimes (EnvFollowerProcessor& f)
{
    parvane::test::setPlain (*f.getParam (EnvFollowerProcessor::attackIndex), 10.0f);
    parvane::test::setPlain (*f.getParam (EnvFollowerProcessor::releaseIndex), 100.0f);
    f.envelope.updateTimes();
}
} // namespace

TEST (EnvFollowerProcessor, ParametersMatchTheDesign)
{
    auto made = createInternalEffect (envelopeFollowerEffectType);
    ASSERT_NE (dynamic_cast<EnvFollowerProcessor*> (made.get()), nullptr);
    EnvFollowerProcessor f;
    EXPECT_EQ (f.getName(), "Envelope Follower");
    EXPECT_EQ (f.enabledParam->getCurrentValue(), 0.0f);
    const auto& e = f.envelope;
    // Linked rows take range, value and reset position from the envelope's own parameter.
    auto linked = [] (const char* name, const MidiParam* p) -> parvane::test::ParameterRow
    {
        return { name,
                 nullptr,
                 "",
                 p->getFullRange().start,
                 p->getFullRange().end,
                 p->getCurrentValue(),
                 p->getDefaultValue() };
    };
    const juce::String ids[] = { "Attack", "Decay", "Sustain", "Release", "AttackSlope", "ReleaseSlope" };
    const parvane::test::ParameterRow rows[] = {
        { "Mode", "Mode", "", 0.0f, 1.0f, 0.0f, 0.0f },
        { "Threshold", "Threshold", "dB", -100.0f, -6.0f, -40.0f, 0.5f },
        linked ("A", e.attackParam),
        linked ("D", e.decayParam),
        linked ("S", e.sustainParam),
        linked ("R", e.releaseParam),
        linked ("A Slope", e.attackSlopeParam),
        linked ("R Slope", e.releaseSlopeParam),
    };
    ASSERT_EQ (f.getNumParams(), 8);
    for (int i = 0; i < 8; ++i)
    {
        const auto& r = rows[i];
        auto* p = f.getParam (i);
        SCOPED_TRACE (r.name);
        EXPECT_EQ (p->getName(), juce::String (r.name));
        if (r.stateId != nullptr)
            EXPECT_EQ (p->getStateID().toString(), juce::String (r.stateId));
        else
            EXPECT_EQ (p->getStateID().toString(), ids[i - 2]);
        EXPECT_NEAR (p->getFullRange().start, r.start, 1.0e-4f);
        EXPECT_NEAR (p->getFullRange().end, r.end, 1.0e-4f);
        EXPECT_NEAR (p->getCurrentValue(), r.value, 1.0e-3f);
        EXPECT_NEAR (p->getDefaultValue(), r.defaultNormalised, 1.0e-4f);
    }
    // Stored one up: 0 means no trigger mode.
    EXPECT_EQ (f.getParam (EnvFollowerProcessor::modeIndex)->getTriggerMode(), 1);
    EXPECT_EQ (f.getParam (EnvFollowerProcessor::attackIndex)->getValueObject(), e.attackParam->getValueObject());
}

// A -20 dBFS sine over a -40 dB threshold starts the envelope in the first block; the audio passes
// through the whole frame unchanged.
TEST (EnvFollowerProcessor, ALoudBlockStartsTheEnvelopeAndAudioPasses)
{
    const ScopedSharedRate shared (rate, block);
    EnvFollowerProcessor f;
    quickTimes (f);
    f.prepareToPlay (rate, block);
    // Past the frame's fade-in after preparation.
    for (int k = 0; k < 20; ++k)
    {
        auto quiet = silence();
        juce::MidiBuffer none;
        f.processBlock (quiet, none);
    }
    ASSERT_FALSE (f.envelope.isRunning());
    auto b = sineBlock (-20.0f);
    const auto in = b;
    juce::MidiBuffer midi;
    f.processBlock (b, midi);
    EXPECT_TRUE (f.envelope.isRunning());
    EXPECT_GT (f.envelopeValue.load(), 0.0f);
    EXPECT_NEAR (20.0f * std::log10 (f.levelL.load()), -20.0f, 0.05f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
            ASSERT_EQ (b.getSample (c, i), in.getSample (c, i));

    float values[32] = {};
    ASSERT_EQ (f.levelQueue->read (values, 32), 21);
    EXPECT_EQ (values[0], EnvFollowerProcessor::silenceDb);
    EXPECT_NEAR (values[20], -20.0f, 0.05f);
    ASSERT_EQ (f.envelopeQueue->read (values, 32), 21);
    EXPECT_EQ (values[20], f.envelopeValue.load());
}

TEST (EnvFollowerProcessor, SilenceNeverTriggersAndReleasesARunningEnvelope)
{
    const ScopedSharedRate shared (rate, block);
    EnvFollowerProcessor f;
    quickTimes (f);
    parvane::test::setPlain (*f.getParam (EnvFollowerProcessor::thresholdIndex), -100.0f);
    f.prepareToPlay (rate, block);
    for (int k = 0; k < 10; ++k)
        feed (f, silence());
    EXPECT_FALSE (f.envelope.isRunning());

    parvane::test::setPlain (*f.getParam (EnvFollowerProcessor::thresholdIndex), -40.0f);
    feed (f, sineBlock (-20.0f));
    feed (f, silence());
    EXPECT_TRUE (f.isReleasing());
    // 100 ms of release is gone after twelve 10 ms blocks.
    for (int k = 0; k < 12; ++k)
        feed (f, silence());
    EXPECT_FALSE (f.envelope.isRunning());
    EXPECT_EQ (f.envelopeValue.load(), 0.0f);
}

// Attack 10 ms: after 20 ms the envelope holds; a drop starts the release, and a rise during it
// starts the attack again from zero: the first block after the rise is at the attack's first 10 ms.
TEST (EnvFollowerProcessor, ARiseDuringReleaseRestartsTheAttack)
{
    const ScopedSharedRate shared (rate, block);
    EnvFollowerProcessor f;
    quickTimes (f);
    f.prepareToPlay (rate, block);
    feed (f, sineBlock (-20.0f));
    const float firstBlock = f.envelopeValue.load();
    feed (f, sineBlock (-20.0f));
    feed (f, silence());
    ASSERT_TRUE (f.isReleasing());
    feed (f, sineBlock (-20.0f));
    EXPECT_FALSE (f.isReleasing());
    EXPECT_FLOAT_EQ (f.envelopeValue.load(), firstBlock);
}

// A mono block takes the left level and the right level measured last.
TEST (EnvFollowerProcessor, AMonoBlockKeepsTheLastRightLevel)
{
    const ScopedSharedRate shared (rate, block);
    EnvFollowerProcessor f;
    f.prepareToPlay (rate, block);
    auto b = sineBlock (-20.0f);
    b.clear (0, 0, block);
    feed (f, b);
    const float right = f.levelR.load();
    EXPECT_NEAR (right, 0.1f, 1.0e-3f);
    EXPECT_TRUE (f.envelope.isRunning());
    // Left silent, right as before: 0.5 x 0.1 is -26 dB, still above the threshold.
    feed (f, silence (1));
    EXPECT_EQ (f.levelR.load(), right);
    EXPECT_FALSE (f.isReleasing());
}

// A level exactly at the threshold neither starts nor releases.
TEST (EnvFollowerProcessor, ALevelAtTheThresholdChangesNothing)
{
    const ScopedSharedRate shared (rate, block);
    EnvFollowerProcessor f;
    f.prepareToPlay (rate, block);
    // DC of 0.5 has an RMS of exactly 0.5.
    juce::AudioBuffer<float> dc (2, block);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (dc.getWritePointer (c), 0.5f, block);
    EffectParameters::setExactValue (*f.getParam (EnvFollowerProcessor::thresholdIndex), 20.0f * std::log10 (0.5f));
    feed (f, dc);
    EXPECT_FALSE (f.envelope.isRunning());

    parvane::test::setPlain (*f.getParam (EnvFollowerProcessor::thresholdIndex), -40.0f);
    feed (f, dc);
    ASSERT_TRUE (f.envelope.isRunning());
    EffectParameters::setExactValue (*f.getParam (EnvFollowerProcessor::thresholdIndex), 20.0f * std::log10 (0.5f));
    feed (f, dc);
    EXPECT_FALSE (f.isReleasing());
}

// Attack and Release changes, once a rate is known, reach change listeners on the message thread,
// also when the host reports them on the audio thread, where nothing is allocated for them. Other
// parameters, and changes before preparation, send nothing.
TEST (EnvFollowerProcessor, AttackAndReleaseChangesReachListenersOnTheMessageThread)
{
    const ScopedSharedRate shared (rate, block);
    EnvFollowerProcessor f;
    letPollersRun();
    f.dispatchPendingMessages();
    ChangeCounter counter;
    f.addChangeListener (&counter);
    auto* attack = f.getParam (EnvFollowerProcessor::attackIndex);
    auto* release = f.getParam (EnvFollowerProcessor::releaseIndex);

    attack->sendValueChangedMessageToListeners (0.3f);
    letPollersRun();
    EXPECT_EQ (counter.count, 0) << "no rate yet";

    f.prepareToPlay (rate, block);
    letPollersRun();
    const int afterPrepare = counter.count;
    for (int index : { (int) EnvFollowerProcessor::thresholdIndex, (int) EnvFollowerProcessor::decayIndex,
                       (int) EnvFollowerProcessor::sustainIndex, (int) EnvFollowerProcessor::attackSlopeIndex })
        f.getParam (index)->sendValueChangedMessageToListeners (0.3f);
    letPollersRun();
    EXPECT_EQ (counter.count, afterPrepare) << "only Attack and Release announce themselves";

    std::size_t audioAllocations = 1;
    std::thread audio (
        [&]
        {
            const parvane::test::AllocationGuard guard;
            attack->sendValueChangedMessageToListeners (0.5f);
            audioAllocations = guard.allocations();
        });
    audio.join();
    EXPECT_EQ (audioAllocations, 0u);
    ASSERT_TRUE (parvane::test::runUntil ([&] { return counter.count > afterPrepare; }));

    const int afterAttack = counter.count;
    release->setNormalisedValue (0.6f, true, 0.0);
    ASSERT_TRUE (parvane::test::runUntil ([&] { return counter.count > afterAttack; }));
    EXPECT_TRUE (counter.onMessageThread);
    f.removeChangeListener (&counter);
}

// A step up and, later, down at 44.1 kHz in 10 ms blocks, with linear slopes and full sustain:
// the attack climbs 10 / A per block to 1, and the release falls from 1 to 0 over R ms.
class EnvFollowerStep : public testing::TestWithParam<std::pair<float, float>>
{
};

TEST_P (EnvFollowerStep, AttackAndReleaseTakeTheirTimes)
{
    const auto [attackMs, releaseMs] = GetParam();
    const ScopedSharedRate shared (rate, block);
    EnvFollowerProcessor f;
    EffectParameters::setExactValue (*f.getParam (EnvFollowerProcessor::attackIndex), attackMs);
    EffectParameters::setExactValue (*f.getParam (EnvFollowerProcessor::releaseIndex), releaseMs);
    EffectParameters::setExactValue (*f.getParam (EnvFollowerProcessor::sustainIndex), 100.0f);
    f.envelope.updateTimes();
    f.prepareToPlay (rate, block);

    const int attackBlocks = (int) std::ceil (attackMs / 10.0f);
    for (int k = 1; k <= attackBlocks + 3; ++k)
    {
        feed (f, sineBlock (-20.0f));
        EXPECT_NEAR (f.envelopeValue.load(), std::min (1.0f, 10.0f * (float) k / attackMs), 1.0e-4f) << k;
    }
    const int releaseBlocks = (int) std::ceil (releaseMs / 10.0f);
    for (int k = 1; k <= releaseBlocks; ++k)
    {
        feed (f, silence());
        const float expected = std::max (0.0f, 1.0f - 10.0f * (float) k / releaseMs);
        // The release may start up to a hundredth of its length in (it finds its place by level).
        EXPECT_NEAR (f.envelopeValue.load(), k < releaseBlocks ? expected : 0.0f, 0.011f) << k;
    }
    EXPECT_FALSE (f.envelope.isRunning());
}

INSTANTIATE_TEST_SUITE_P (Times, EnvFollowerStep,
                          testing::Values (std::pair{ 35.0f, 95.0f }, std::pair{ 100.0f, 250.0f },
                                           std::pair{ 5.0f, 1000.0f }));
