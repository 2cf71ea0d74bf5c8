// The delay, the reverb and the two impulse effects on the audio thread: no heap allocation at any
// rate and block size while parameters sweep, the tempo changes and states load on another thread;
// a finite output for any parameter values with silence, DC or full-scale noise in; and damaged
// states that load as defaults.

#include "effects/ConvolutionProcessor.h"
#include "effects/DelayProcessor.h"
#include "effects/MirebellProcessor.h"
#include "effects/ReverbProcessor.h"

#include "effects/EffectTestSupport.h"
#include "support/AllocationGuard.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

namespace
{
using namespace parvane::test;

// One row per effect under test, so that each test body is written once. The name becomes part of
// the test names and so must consist of letters, digits or underscores. The pointers from members
// belong to the effect and are valid only as long as it lives.
struct EffectKind
{
    const char* name;
    std::function<std::unique_ptr<InternalPlugin>()> make;
    // The embedded processors load their own states on their own threads.
    std::function<std::vector<InternalPlugin*> (InternalPlugin&)> members;
};

// The cast is to a reference, so a row that pairs the wrong type with its effect throws
// std::bad_cast instead of yielding a null pointer.
template <typename T>
T& as (InternalPlugin& p)
{
    return dynamic_cast<T&> (p);
}

// The test cases refer to these rows by index, 0 for the delay to 3 for Mirebell. A new or moved
// row also needs the case lists below changed: the real-time cases, the bound in allExtremes and
// the values of the state test.
const EffectKind effectKinds[] = {
    { "Delay", [] { return std::unique_ptr<InternalPlugin> (new DelayProcessor()); },
      [] (InternalPlugin& p) -> std::vector<InternalPlugin*> {
          return { &as<DelayProcessor> (p).getTap (0).filter, &as<DelayProcessor> (p).getTap (1).filter };
      } },
    { "Reverb", [] { return std::unique_ptr<InternalPlugin> (new ReverbProcessor()); },
      [] (InternalPlugin& p) -> std::vector<InternalPlugin*> { return { &as<ReverbProcessor> (p).filter }; } },
    { "ImpulseTester", [] { return std::unique_ptr<InternalPlugin> (new ConvolutionProcessor()); },
      [] (InternalPlugin&) { return std::vector<InternalPlugin*>(); } },
    { "Mirebell", [] { return std::unique_ptr<InternalPlugin> (new MirebellProcessor()); },
      [] (InternalPlugin& p) -> std::vector<InternalPlugin*> { return { &as<MirebellProcessor> (p).equaliser }; } },
};

// Waits until the effect and its members have applied every state asked of them.
bool waitForLoads (const EffectKind& kind, InternalPlugin& effect)
{
    // Loading finishes later than the call that asks for it, so the flags are polled. The effect's
    // own flag is not enough: an embedded processor can still be loading. The result is that of
    // runUntil, and the state test asserts it before reading anything back.
    return runUntil (
        [&]
        {
            auto all = kind.members (effect);
            all.push_back (&effect);
            return std::none_of (all.begin(), all.end(), [] (auto* p) { return p->isSessionLoadOutstanding(); });
        });
}

void fillNoise (juce::AudioBuffer<float>& b, juce::Random& random, float amplitude)
{
    // nextFloat lies in [0, 1), so the samples lie in [-amplitude, amplitude): a draw of 0.75 at
    // amplitude 0.5 gives 0.25.
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
}

juce::MemoryBlock stateOf (InternalPlugin& effect)
{
    juce::MemoryBlock block;
    effect.getStateInformation (block);
    return block;
}

struct RealTimeCase
{
    int kind;
    double rate;
};

class TimeEffectsRealTime : public testing::TestWithParam<RealTimeCase>
{
};

// Blocks of 1 to 4096 samples; meanwhile another thread moves every parameter, changes the tempo
// and loads saved states. The audio thread never touches the heap.
TEST_P (TimeEffectsRealTime, NoAllocationWhileEverythingMoves)
{
    const auto& c = GetParam();
    constexpr int maxBlock = 4096;
    auto effect = effectKinds[c.kind].make();
    // Prepared for 4096 samples, the largest block in the list below, so no block exceeds the
    // announced size.
    effect->prepareToPlay (c.rate, maxBlock);
    // Taken before the second thread starts, so the state it loads over and over is the one from
    // before any parameter moved.
    const auto saved = stateOf (*effect);

    juce::AudioBuffer<float> storage (2, maxBlock);
    juce::MidiBuffer midi;
    juce::Random random (11);
    fillNoise (storage, random, 0.5f);
    // One block is processed outside the count, so work done once on first use is not part of the
    // measurement.
    effect->processBlock (storage, midi);

    std::atomic<bool> isDone{ false };
    std::thread changer (
        [&]
        {
            // The thread has its own generator because juce::Random must not be shared between
            // threads without a lock.
            juce::Random r (5);
            auto shared = MySharedData::getInstance();
            for (int k = 0; !isDone.load(); ++k)
            {
                const auto& params = effect->getParameters();
                // Parameters of another type are skipped for this round; the tempo still changes.
                if (auto* p = dynamic_cast<MidiParam*> (params[r.nextInt (params.size())]))
                    p->setNormalisedValue (r.nextFloat(), false, 0.0);
                // Tempos from 60 up to 180 bpm. The play head belongs to the shared instance, not
                // to this effect, so the value outlasts the test unless it is put back.
                shared->playHead.setBpm (60.0f + 120.0f * r.nextFloat());
                // True for k = 0 as well, so the first load is asked for at once, even if the
                // audio loop is over quickly.
                if (k % 50 == 0)
                    effect->setStateInformation (saved.getData(), (int) saved.getSize());
                std::this_thread::yield();
            }
        });

    size_t allocations = 0;
    float peak = 0.0f;
    // Six rounds of eight sizes, 48 blocks. Neighbouring sizes differ widely, for example 4096
    // after 512 and 2 after 1000.
    for (int round = 0; round < 6; ++round)
        for (const int n : { 1, 17, 64, 511, 512, 4096, 1000, 2 })
        {
            // The previous block was processed in place, so without a refill the effect would be
            // fed its own output.
            fillNoise (storage, random, 0.5f);
            // Wraps the first n samples of the storage without copying. It is built before the
            // guard, so that only processBlock falls into the count.
            juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, n);
            AllocationGuard guard;
            effect->processBlock (block, midi);
            allocations += guard.allocations();
            peak = std::max (peak, block.getMagnitude (0, n));
        }
    // The order matters: once the thread has stopped and joined it can no longer overwrite the
    // tempo put back for later tests, nor ask for another load. The last loads are then waited for
    // while the effect still exists.
    isDone.store (true);
    changer.join();
    MySharedData::getInstance()->playHead.setBpm (120.0f);
    waitForLoads (effectKinds[c.kind], *effect);

    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (std::isfinite (peak));
}

INSTANTIATE_TEST_SUITE_P (
    Cases, TimeEffectsRealTime,
    testing::Values (RealTimeCase{ 0, 44100.0 }, RealTimeCase{ 0, 48000.0 }, RealTimeCase{ 0, 96000.0 },
                     RealTimeCase{ 1, 44100.0 }, RealTimeCase{ 1, 48000.0 }, RealTimeCase{ 1, 96000.0 },
                     RealTimeCase{ 2, 44100.0 }, RealTimeCase{ 2, 48000.0 }, RealTimeCase{ 2, 96000.0 },
                     RealTimeCase{ 3, 44100.0 }, RealTimeCase{ 3, 48000.0 }, RealTimeCase{ 3, 96000.0 }),
    [] (const auto& info)
    { return std::string (effectKinds[info.param.kind].name) + "At" + std::to_string ((int) info.param.rate); });

struct ExtremeCase
{
    int kind;
    int setting; // 0 every parameter at its lowest, 1 at its highest, 2 random
    int input;   // 0 silence, 1 DC at full scale, 2 full-scale noise
};

class TimeEffectsExtremes : public testing::TestWithParam<ExtremeCase>
{
};

TEST_P (TimeEffectsExtremes, OutputStaysFinite)
{
    const auto& c = GetParam();
    auto effect = effectKinds[c.kind].make();
    effect->prepareToPlay (44100.0, 512);
    // Each pair of setting and input has its own fixed seed, such as 2 * 7 + 1 = 15 for random
    // values with DC, so a failing case can be repeated exactly.
    juce::Random random (c.setting * 7 + c.input);
    for (auto* parameter : effect->getParameters())
        if (auto* p = dynamic_cast<MidiParam*> (parameter))
            p->setNormalisedValue (c.setting == 2 ? random.nextFloat() : (float) c.setting, false, 0.0);

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int k = 0; k < 60; ++k)
    {
        // The input is written again for every block, since processing leaves the output in the
        // same buffer.
        if (c.input == 0)
            block.clear();
        else if (c.input == 1)
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), 1.0f, 512);
        else
            fillNoise (block, random, 1.0f);
        effect->processBlock (block, midi);
        // The level sums the squares of all samples, so a single NaN or infinity makes it
        // non-finite. One check per channel therefore covers the whole block, and the assertion
        // stops at the first bad one.
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_TRUE (std::isfinite (block.getRMSLevel (ch, 0, 512))) << "block " << k;
    }
}

// The full product: 4 effects, 3 settings and 3 inputs make 36 cases.
std::vector<ExtremeCase> allExtremes()
{
    std::vector<ExtremeCase> cases;
    for (int kind = 0; kind < 4; ++kind)
        for (int setting = 0; setting < 3; ++setting)
            for (int input = 0; input < 3; ++input)
                cases.push_back ({ kind, setting, input });
    return cases;
}

std::string extremeName (const testing::TestParamInfo<ExtremeCase>& info)
{
    // Both tables are indexed by the numbers in ExtremeCase and must keep their order. Kind 1,
    // setting 2, input 1 becomes "ReverbRandomDC".
    static const char* const settings[] = { "Lowest", "Highest", "Random" };
    static const char* const inputs[] = { "Silence", "DC", "Noise" };
    return std::string (effectKinds[info.param.kind].name) + settings[info.param.setting] + inputs[info.param.input];
}

INSTANTIATE_TEST_SUITE_P (Cases, TimeEffectsExtremes, testing::ValuesIn (allExtremes()), extremeName);

class TimeEffectsState : public testing::TestWithParam<int>
{
};

// Save, load into a fresh effect, save again: the same extra state. A damaged or foreign tree
// loads without harm and leaves the effect at its defaults.
TEST_P (TimeEffectsState, RoundTripsAndSurvivesDamage)
{
    const auto& kind = effectKinds[GetParam()];
    auto source = kind.make();
    juce::ValueTree first ("extra");
    source->saveExtraState (first);

    auto target = kind.make();
    // A ValueTree is a handle to shared data. The copy keeps the target from changing the tree
    // that is compared below.
    target->loadExtraState (first.createCopy());
    // Saving before the loads are done could record values from before the load.
    ASSERT_TRUE (waitForLoads (kind, *target));
    juce::ValueTree second ("extra");
    target->saveExtraState (second);
    // The same keys and values of the effect's own settings, and of the top-level records of the
    // embedded processors' sessions.
    EXPECT_EQ (first.getNumProperties(), second.getNumProperties());
    // With equal counts, finding each key of the first tree with its value in the second means
    // that the second has no extra keys.
    for (int i = 0; i < first.getNumProperties(); ++i)
        EXPECT_EQ (first[first.getPropertyName (i)], second[first.getPropertyName (i)])
            << first.getPropertyName (i).toString();
    ASSERT_EQ (first.getNumChildren(), second.getNumChildren());
    for (int i = 0; i < first.getNumChildren(); ++i)
    {
        const auto a = first.getChild (i);
        // Children are matched by type, so their order may differ. Only their own properties are
        // compared, not what is nested below them.
        const auto b = second.getChildWithName (a.getType());
        ASSERT_TRUE (b.isValid()) << a.getType().toString();
        for (int j = 0; j < a.getNumProperties(); ++j)
            EXPECT_EQ (a[a.getPropertyName (j)], b[a.getPropertyName (j)]) << a.getPropertyName (j).toString();
    }

    auto damaged = kind.make();
    juce::ValueTree junk ("extra");
    // Wrong kinds of values under several keys: a number, text where a parameter has its value,
    // and text as a nested state.
    junk.setProperty ("file", "\x01\x02../../..", nullptr);
    junk.setProperty ("convFile", 42, nullptr);
    junk.appendChild (juce::ValueTree ("Mix").setProperty ("value", "nonsense", nullptr), nullptr);
    junk.appendChild (juce::ValueTree ("filter0").setProperty ("state", "zz", nullptr), nullptr);
    damaged->loadExtraState (junk);
    const char garbage[] = "definitely not a state";
    // Both ways in are tried on the same effect, first the tree and then raw bytes. The size
    // includes the closing zero of the text, 23 bytes in all.
    damaged->setStateInformation (garbage, (int) sizeof (garbage));
    ASSERT_TRUE (waitForLoads (kind, *damaged));

    // An untouched effect supplies the expected values, so the test needs no list of defaults and
    // follows them when they change.
    auto fresh = kind.make();
    for (int i = 0; i < fresh->getParameters().size(); ++i)
        EXPECT_NEAR (damaged->getParam (i)->getNormalisedValue(), fresh->getParam (i)->getNormalisedValue(), 1.0e-6f)
            << kind.name << " parameter " << i;
}

INSTANTIATE_TEST_SUITE_P (Kinds, TimeEffectsState, testing::Values (0, 1, 2, 3),
                          [] (const auto& info) { return std::string (effectKinds[info.param].name); });
} // namespace
