/*
 * Drives a small processor built on InternalPlugin through its block callback and checks the
 * results: the blend of dry and processed sound, MIDI handling, modulation, gestures, registration
 * and freedom from allocations. The usual path is to build a TestProcessor, configure it, call
 * prepareToPlay, push constant buffers through processBlock, then read samples or parameter
 * values. Because its own processing is silent by default, whatever signal remains is the dry
 * share. Work that a block may merely request, such as a preset step, runs when the test calls
 * dispatchAudioRequests, so that call must come before such checks. Some state is held in
 * MySharedData, outside the processor under test, so its tests compare differences or set flags
 * back.
 */
#include "frame/InternalPlugin.h"

#include "hosting/EffectsHost.h"
#include "hosting/PluginReferencer.h"
#include "modulation/SeqMod.h"
#include "support/AllocationGuard.h"
#include "support/TestEffects.h"
#include "widgets/ColorShiftingComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace
{
// At this rate a block of 480 samples lasts exactly 10 ms, so block counts in the tests read
// directly as time: 5 blocks are 50 ms.
constexpr double rate = 48000.0;
constexpr int blockSize = 480;
// A constant, non-zero signal makes the expected output the same at each sample position, so only
// fades and ramps can vary it.
constexpr float input = 0.5f;

// A processor whose own processing multiplies by a gain (0 by default), so the output tells the
// dry share directly: output / input.
class TestProcessor : public InternalPlugin
{
public:
    explicit TestProcessor (const BusesProperties& buses = stereoBuses())
        : InternalPlugin (buses)
    {
    }

    static BusesProperties stereoBuses()
    {
        return BusesProperties()
            .withInput ("Input", juce::AudioChannelSet::stereo(), true)
            .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    }

    // Without an input bus the processor describes itself as an instrument, and its modulators
    // follow held keys; two tests depend on this.
    static BusesProperties outputOnlyBuses()
    {
        return BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    }

    const juce::String getName() const override { return "Test"; }
    void prepareInternal (double, int) override {}
    // The order matters: the gain comes first, so a test's hook sees the finished audio. The
    // second processMods call gets the block's own MIDI buffer, which exposes mappings that would
    // be applied twice.
    void processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        buffer.applyGain (gain);
        if (secondPass)
            processMods (buffer, midi);
        if (duringBlock)
            duringBlock (buffer.getNumSamples());
    }
    ColorShiftingComponent* createInternalUI() override { return new ColorShiftingComponent(); }
    // Preset steps are merely counted, so a test can tell how many were carried out and in which
    // direction.
    void loadNextPreset() override { ++nextSteps; }
    void loadPreviousPreset() override { ++previousSteps; }

    float gain = 0.0f;
    bool secondPass = false;
    // Called inside the block, after the processing (the block's length).
    std::function<void (int)> duringBlock;
    int nextSteps = 0, previousSteps = 0;
};

juce::AudioBuffer<float> constantBuffer (int channels, int samples, float value = input)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, samples);
    return b;
}

// Runs blocks until the 50 ms fade-in of the frame and the 100 ms fade-in of the strips are over.
void runPastFadeIn (InternalPlugin& p, int channels = 2)
{
    juce::MidiBuffer midi;
    // 12 blocks of 480 samples are 5760 samples, or 120 ms at 48 kHz, so the longer fade ends with
    // 20 ms to spare. The count holds just for a processor prepared with this file's rate.
    for (int i = 0; i < 12; ++i)
    {
        auto b = constantBuffer (channels, blockSize);
        p.processBlock (b, midi);
    }
}

// A negative sampleIndex picks the last sample of the block, where ramps have come furthest; 0
// picks the first, where a jump or an unfinished ramp would show. The input is built anew on each
// call, so output of one block never becomes input of the next. At least one sample is needed.
float processOne (InternalPlugin& p, int samples = blockSize, int sampleIndex = -1)
{
    auto b = constantBuffer (2, samples);
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
    return b.getSample (0, sampleIndex < 0 ? samples - 1 : sampleIndex);
}
} // namespace

TEST (InternalPlugin, StartsDryAndReachesTheProcessedSignalAfterFiftyMilliseconds)
{
    TestProcessor p;
    p.setTopLevel (true);
    p.prepareToPlay (rate, blockSize);
    // The strips fade in once, when first used; a later prepare restarts only the frame's fade.
    runPastFadeIn (p);
    p.prepareToPlay (rate, blockSize);

    // 48000 x 0.05 gives 2400 samples, or 5 blocks. The 8 blocks below yield 3840 samples, leaving
    // 1440 after the fade to check for steady silence.
    const int fadeSamples = (int) std::floor (rate * 0.05);
    std::vector<float> out;
    juce::MidiBuffer midi;
    for (int i = 0; i < 8; ++i)
    {
        auto b = constantBuffer (2, blockSize);
        p.processBlock (b, midi);
        for (int k = 0; k < blockSize; ++k)
            out.push_back (b.getSample (0, k));
    }

    // A fully dry first sample shows that the second prepareToPlay restarted the frame's fade,
    // since the blocks before it had already reached the processed signal.
    EXPECT_NEAR (out[0], input, 1e-6f);
    // The fade is linear in dB across blocks and a linear gain ramp within one: the middle of the
    // third block lies between -60 and -40 dB.
    const float wetShare = 0.5f * (std::pow (10.0f, -3.0f) + std::pow (10.0f, -2.0f));
    // Sample 2 x 480 + 240 = 1200 is halfway along the ramp from 0.001 (-60 dB) to 0.01 (-40 dB).
    // The wet share there is their mean, 0.0055, so 0.5 x (1 - 0.0055) = 0.49725 is expected. A
    // fade linear in dB within the block would give a different midpoint.
    EXPECT_NEAR (out[(size_t) blockSize * 2 + blockSize / 2], input * (1.0f - wetShare), 1e-5f);
    for (size_t k = (size_t) fadeSamples; k < out.size(); ++k)
        ASSERT_NEAR (out[k], 0.0f, 1e-6f) << "sample " << k;
}

TEST (InternalPlugin, KeepsTheHostsSampleRate)
{
    TestProcessor p;
    p.prepareToPlay (22050.0, 256);
    // The comparison is exact: the member and JUCE's own getter must both hold the host's rate
    // with no rounding or substitution.
    EXPECT_EQ (p.sampleRate, 22050.0);
    EXPECT_EQ (p.getSampleRate(), 22050.0);
}

struct MixCase
{
    // Becomes part of the GoogleTest name, so it must be unique within the table and use letters
    // and digits.
    const char* name;
    bool topLevel;
    // A plain value from 0 to 100, unlike the field after it, which is normalised to 0 or 1.
    float mixPercent;
    float enabled;
    float expectedDryShare; // at the end of a 5 ms ramp
};

class InternalPluginMix : public testing::TestWithParam<MixCase>
{
};

TEST_P (InternalPluginMix, MixAndEnabledGiveTheDryShare)
{
    const auto c = GetParam();
    TestProcessor p;
    p.setTopLevel (c.topLevel);
    p.prepareToPlay (rate, blockSize);
    runPastFadeIn (p);

    // Both values are set after the fades are over and the output is fully processed, so the next
    // block shows nothing but the ramp from a dry share of 0 to the expected one.
    p.mixParam->setPlainValue (c.mixPercent);
    p.enabledParam->setNormalisedValue (c.enabled, false, 0.0);

    const int rampSamples = (int) std::floor (rate * 0.005);
    // Within one 5 ms block the ramp reaches its target (the last sample is one step short).
    auto b = constantBuffer (2, rampSamples);
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
    // With the mix at 0 the dry share climbs from 0 to 1 in 240 samples. The last sample is one
    // step short, 239/240 x 0.5 = 0.4979, and the tolerance of 1.01 x 0.5 / 240 = 0.0021 just
    // covers that step.
    EXPECT_NEAR (b.getSample (0, rampSamples - 1), c.expectedDryShare * input, 1.01f * input / (float) rampSamples);
    // The first sample of the following block must already sit on the target, so the ramp may not
    // run longer than 5 ms.
    EXPECT_NEAR (processOne (p, blockSize, 0), c.expectedDryShare * input, 1e-5f);
}

// Mix and enabled change the blend for a top-level processor. The two nested cases keep a dry
// share of 0 whatever the parameters say.
INSTANTIATE_TEST_SUITE_P (Cases, InternalPluginMix,
                          testing::Values (MixCase{ "mix0", true, 0.0f, 1.0f, 1.0f },
                                           MixCase{ "mix50", true, 50.0f, 1.0f, 0.5f },
                                           MixCase{ "disabled", true, 100.0f, 0.0f, 1.0f },
                                           MixCase{ "nestedIgnoresMix", false, 0.0f, 1.0f, 0.0f },
                                           MixCase{ "nestedIgnoresEnabled", false, 100.0f, 0.0f, 0.0f }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (InternalPlugin, FourChannelHostBuffersRepeatChannelsZeroAndOne)
{
    TestProcessor p;
    // Unity gain makes the processed signal equal to the dry one, so samples come out as they went
    // in and the channel copies can be compared directly.
    p.gain = 1.0f;
    p.prepareToPlay (rate, blockSize);
    runPastFadeIn (p, 4);

    juce::AudioBuffer<float> b (4, blockSize);
    // Each channel has its own amplitude, 0.1 to 0.4, so channels 2 and 3 match 0 and 1 afterwards
    // only if they were really overwritten.
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < blockSize; ++k)
            b.setSample (c, k, 0.1f * (float) (c + 1) * std::sin (0.01f * (float) k));
    juce::MidiBuffer midi;
    {
        // The inner scope limits the guard to this one block, so allocations by the checks further
        // down do not count.
        parvane::test::AllocationGuard guard;
        p.processBlock (b, midi);
        EXPECT_EQ (guard.allocations(), 0u);
    }
    for (int k = 0; k < blockSize; ++k)
    {
        ASSERT_EQ (b.getSample (2, k), b.getSample (0, k));
        ASSERT_EQ (b.getSample (3, k), b.getSample (1, k));
    }
    // The copies would also match if everything were silent, so one sample is checked against its
    // source: 0.2 x sin (0.01 x 100) = 0.2 x sin (1), about 0.168.
    EXPECT_NEAR (b.getSample (1, 100), 0.2f * std::sin (1.0f), 1e-5f);

    // A mono host buffer passes too.
    auto mono = constantBuffer (1, blockSize);
    p.processBlock (mono, midi);
    EXPECT_NEAR (mono.getSample (0, blockSize - 1), input, 1e-5f);
}

TEST (InternalPlugin, MeasuresTheLoadOnlyForBlocksLongerThan64Samples)
{
    TestProcessor p;
    p.prepareToPlay (rate, 128);
    // The marker -1 cannot be mistaken for a measurement, which is 0 or more. It survives the
    // 64-sample block and is replaced by the one of 65, which pins the limit from both sides.
    p.cpuLoad.store (-1.0f);
    processOne (p, 64);
    EXPECT_EQ (p.cpuLoad.load(), -1.0f);
    processOne (p, 65);
    EXPECT_GE (p.cpuLoad.load(), 0.0f);
}

TEST (InternalPlugin, LiveModeEnablesWhileAParameterIsTouched)
{
    TestProcessor p;
    auto* a = p.addParam (new MidiParam ("A", juce::NormalisableRange<float> (0.0f, 1.0f)));
    auto* b = p.addParam (new MidiParam ("B", juce::NormalisableRange<float> (0.0f, 1.0f)));
    p.registerParametersAndUser();

    p.liveParam->setNormalisedValue (1.0f, true, 0.0);
    // The switch to live mode reaches the enabled parameter's trigger mode by way of this call, so
    // the check must follow it.
    p.dispatchAudioRequests();
    EXPECT_EQ (p.enabledParam->getTriggerMode(), 2);
    // Enabled is turned off first, so that a value of 1 afterwards can come only from the gesture.
    p.enabledParam->setNormalisedValue (0.0f, false, 0.0);

    a->beginGesture();
    EXPECT_EQ (p.enabledParam->getCurrentValue(), 1.0f);
    // The two gestures overlap on purpose. Ending A while B is still held must leave the processor
    // enabled; it goes off with the last release. Reacting to the first release alone would fail
    // here.
    b->beginGesture();
    a->endGesture();
    EXPECT_EQ (p.enabledParam->getCurrentValue(), 1.0f);
    b->endGesture();
    EXPECT_EQ (p.enabledParam->getCurrentValue(), 0.0f);

    // Leaving live mode puts the trigger mode back to 1, and from then on a gesture no longer
    // touches the enabled parameter.
    p.liveParam->setNormalisedValue (0.0f, true, 0.0);
    p.dispatchAudioRequests();
    EXPECT_EQ (p.enabledParam->getTriggerMode(), 1);
    a->beginGesture();
    EXPECT_EQ (p.enabledParam->getCurrentValue(), 0.0f);
    a->endGesture();
}

TEST (InternalPlugin, AcceptsOnlyEqualMonoOrStereoLayouts)
{
    TestProcessor p;
    auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_FALSE (
        p.checkBusesLayoutSupported (layout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo())));
    EXPECT_TRUE (
        p.checkBusesLayoutSupported (layout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono())));
    // Equal sides are not enough: four channels each way are refused as a layout, even though
    // processBlock copes with a four-channel buffer.
    EXPECT_FALSE (p.checkBusesLayoutSupported (
        layout (juce::AudioChannelSet::quadraphonic(), juce::AudioChannelSet::quadraphonic())));
}

TEST (InternalPlugin, NoAudioProcessingSilencesAndDropsMidi)
{
    TestProcessor p;
    p.prepareToPlay (rate, blockSize);
    // The flag belongs to the shared data and not to this processor, so it is set back right after
    // the block; otherwise other users of that data would stay silent too.
    p.sharedData->noAudioProcessing.store (true);
    auto b = constantBuffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    p.processBlock (b, midi);
    p.sharedData->noAudioProcessing.store (false);
    // The magnitude covers both channels over the whole block, so a single sample left over would
    // be found.
    EXPECT_EQ (b.getMagnitude (0, blockSize), 0.0f);
    EXPECT_TRUE (midi.isEmpty());
}

TEST (InternalPlugin, AnUnpreparedProcessorLeavesTheBufferUntouched)
{
    TestProcessor p;
    auto b = constantBuffer (2, blockSize);
    juce::MidiBuffer midi;
    p.processBlock (b, midi);
    // Exact equality works because nothing is computed. Had the block been processed, the default
    // gain of 0 would have pulled this sample away from its input value.
    EXPECT_EQ (b.getSample (1, 17), input);
}

TEST (InternalPlugin, WithoutAPlayHeadTheTopLevelProcessorRunsTheSharedTransport)
{
    TestProcessor p;
    p.setTopLevel (true);
    p.setPlayHead (nullptr);
    EXPECT_EQ (p.getPlayHead(), nullptr);
    p.prepareToPlay (rate, blockSize);

    // The shared transport may already have advanced, so the test compares positions before and
    // after one block. The fallback of 0 cannot hide a missing time: two fallbacks would differ by
    // 0 and not by 480.
    const auto before = p.sharedData->playHead.getPosition()->getTimeInSamples().orFallback (0);
    processOne (p);
    const auto after = p.sharedData->playHead.getPosition()->getTimeInSamples().orFallback (0);
    EXPECT_EQ (after - before, blockSize);
}

struct ProgramCase
{
    const char* name;
    std::vector<int> programs;
    // Expected number of steps in each direction once the requests are dispatched, followed by the
    // program number the processor should remember.
    int next, previous, last;
};

class InternalPluginProgramChange : public testing::TestWithParam<ProgramCase>
{
};

TEST_P (InternalPluginProgramChange, StepsPresetsWithinTen)
{
    const auto c = GetParam();
    TestProcessor p;
    p.setTopLevel (true);
    p.prepareToPlay (rate, blockSize);
    // Each program change travels in a block of its own, and all of them are waiting when the
    // single dispatch comes, so the counts show how pending steps add up.
    for (int program : c.programs)
    {
        auto b = constantBuffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::programChange (1, program), 3);
        p.processBlock (b, midi);
    }
    EXPECT_EQ (p.nextSteps, 0); // nothing happens on the audio thread
    p.dispatchAudioRequests();
    EXPECT_EQ (p.nextSteps, c.next);
    EXPECT_EQ (p.previousSteps, c.previous);
    EXPECT_EQ (p.getLastProgramChange(), c.last);
}

// The first program is just a reference and causes no step. After that a higher number is one step
// up and a lower one a step down, whatever the distance up to ten: 5 to 15 is one step, while 5 to
// 20 is a jump and gives none. Waiting steps are summed, so 5, 6, 8 gives 2, and 5, 15, 5 gives 1
// - 1 = 0. The last program is remembered even after a jump.
INSTANTIATE_TEST_SUITE_P (
    Cases, InternalPluginProgramChange,
    testing::Values (ProgramCase{ "up", { 4, 5 }, 1, 0, 5 }, ProgramCase{ "down", { 5, 4 }, 0, 1, 4 },
                     ProgramCase{ "jump", { 5, 20 }, 0, 0, 20 }, ProgramCase{ "first", { 7 }, 0, 0, 7 },
                     ProgramCase{ "upByTen", { 5, 15 }, 1, 0, 15 }, ProgramCase{ "twoUp", { 5, 6, 8 }, 2, 0, 8 },
                     ProgramCase{ "upAndBackIsNoStep", { 5, 15, 5 }, 0, 0, 5 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (InternalPlugin, MidiInputLevelDecaysToZero)
{
    TestProcessor p;
    p.prepareToPlay (rate, blockSize);
    p.midiInLevel.store (0.5f);
    processOne (p);
    EXPECT_NEAR (p.midiInLevel.load(), 0.45f, 1e-6f);
    for (int i = 0; i < 14; ++i)
        processOne (p);
    // Each block without MIDI multiplies the level by 0.9. After 1 + 14 = 15 blocks it is about
    // 0.103, still above the 0.1 floor; the next step would give 0.093, which is replaced by an
    // exact 0.
    EXPECT_NEAR (p.midiInLevel.load(), 0.5f * std::pow (0.9f, 15.0f), 1e-5f);
    processOne (p); // 0.5 x 0.9^16 < 0.1
    EXPECT_EQ (p.midiInLevel.load(), 0.0f);
}

TEST (InternalPlugin, RecordsRecentMidiOfTheTopLevelProcessor)
{
    TestProcessor p;
    p.setTopLevel (true);
    p.prepareToPlay (rate, blockSize);
    auto b = constantBuffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 99), 0);
    // This message comes after the controller in the same block, so if it were recorded it would
    // be the newest entry and the checks on getLast would fail.
    const juce::uint8 sysex[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex)), 1);
    p.processBlock (b, midi);

    const auto recent = p.sharedData->getRecentMidi();
    // The list comes back at its full fixed size although one event was recorded, with the newest
    // entry last.
    ASSERT_EQ (recent.size(), MySharedData::recentMidiSize);
    EXPECT_TRUE (recent.getLast().isControllerOfType (7));
    EXPECT_EQ (recent.getLast().getControllerValue(), 99);
}

TEST (InternalPlugin, ASecondPassInTheSameBlockAppliesMidiMappingsOnce)
{
    TestProcessor p;
    p.secondPass = true;
    auto* toggle = p.addParam (new MidiParam ("Toggle", juce::NormalisableRange<float> (0.0f, 1.0f)));
    // The parameter has to act as a toggle for this test to say anything: a mapping applied by
    // both passes would take it from 0 to 1 and back to 0, whereas a plain controller value would
    // look the same after one pass or two.
    toggle->setTriggerMode (0);
    p.registerParametersAndUser();
    toggle->addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 20, 127), ""));
    p.prepareToPlay (rate, blockSize);

    auto b = constantBuffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 0);
    p.processBlock (b, midi);
    EXPECT_EQ (toggle->getCurrentValue(), 1.0f);
}

TEST (InternalPlugin, AProcessorInASlotClearsItsModulationOffsetEveryBlock)
{
    TestProcessor p;
    p.hostedInSlot = true;
    auto* x = p.addParam (new MidiParam ("X", juce::NormalisableRange<float> (0.0f, 10.0f)));
    p.registerParametersAndUser();
    x->setPlainValue (4.0f);
    p.prepareToPlay (rate, blockSize);

    // The offset is added between blocks, standing for modulation left over from earlier. The next
    // block must drop it, and the parameter must read its own value of 4 again.
    x->getValueObject()->addBlockModulationOffset (0.3f);
    processOne (p);
    EXPECT_EQ (x->getModulationOffset(), 0.0f);
    EXPECT_NEAR (x->getCurrentValue(), 4.0f, 1e-5f);
}

TEST (InternalPlugin, DescribesItselfAsANativeEffect)
{
    TestProcessor p;
    p.typeId = 39;
    juce::PluginDescription d;
    p.fillInPluginDescription (d);
    EXPECT_EQ (d.name, "Test");
    EXPECT_EQ (d.pluginFormatName, "custom");
    EXPECT_EQ (d.category, "Native");
    EXPECT_EQ (d.manufacturerName, "Quenmoor Software");
    EXPECT_EQ (d.version, "9.16");
    EXPECT_EQ (d.uniqueId, 39);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_FALSE (d.isInstrument);

    // The same description object is filled a second time, so the flag has to change from false to
    // true in place.
    TestProcessor instrument (TestProcessor::outputOnlyBuses());
    instrument.fillInPluginDescription (d);
    EXPECT_TRUE (d.isInstrument);
}

TEST (InternalPlugin, ASlotsParameterIsNamedAfterTheProcessorItHosts)
{
    // Declared before the processor, so it is destroyed after it and the test effect outlives the
    // chain that hosts it.
    parvane::test::ScopedTestEffect effect;
    TestProcessor top;
    top.setTopLevel (true);
    top.prepareToPlay (rate, blockSize);
    auto* chain = top.getEffectsHost();
    ASSERT_NE (chain, nullptr);
    auto slot = chain->getSlot (1); // the second slot
    slot->loadPlugin (effect.description(), true);
    // The load is completed by delivering its pending messages by hand, so the hosted processor
    // can be checked at once without a running message loop.
    slot->loadRequests.dispatchPendingMessages();
    ASSERT_NE (chain->getHostedProcessor (1), nullptr);

    // These three are added last, so their indices are counted back from the end: own at count -
    // 3, linked at count - 2, the empty slot's at count - 1. Adding another parameter after them
    // would shift the checks.
    auto* own = top.addParam (new MidiParam ("Own", juce::NormalisableRange<float> (0.0f, 1.0f)));
    auto* linked = top.addParam (new MidiParam ("Time", *slot->getParam (0)));
    auto* ofEmptySlot = top.addParam (new MidiParam ("Spare", *chain->getSlot (2)->getParam (0)));
    const int count = top.getNumParams();
    // The prefix is taken from the processor hosted in the linked slot. A parameter with no slot,
    // or one whose slot is empty, keeps its bare name.
    EXPECT_EQ (top.getFullParameterName (count - 2), "(TestGainEffect) " + linked->getName (1024));
    EXPECT_EQ (top.getFullParameterName (count - 3), own->getName (1024));
    EXPECT_EQ (top.getFullParameterName (count - 1), ofEmptySlot->getName (1024));
    // The same name must come out of JUCE's older index-based call, reached through the base
    // class. The warning is silenced for this one check.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    EXPECT_EQ (static_cast<juce::AudioProcessor&> (top).getParameterName (count - 2),
               "(TestGainEffect) " + linked->getName (1024));
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

TEST (InternalPlugin, AGestureInRecordModeArmsTheParametersStepSequencer)
{
    TestProcessor p;
    auto* target = p.addParam (new MidiParam ("Target", juce::NormalisableRange<float> (0.0f, 1.0f)));
    p.registerParametersAndUser();
    p.prepareToPlay (rate, blockSize);
    // Both settings differ visibly in the sequencer made below: sync must arrive as 0 and the
    // length as 2.
    p.sequencerRecordSync = false;
    p.sequencerRecordLength = 2.0f;

    // Outside record mode a gesture makes nothing.
    const int before = p.getNumModulators();
    target->beginGesture();
    target->endGesture();
    EXPECT_EQ (p.getNumModulators(), before);

    p.setSequencerRecording (true);
    target->beginGesture();
    SeqMod* seq = nullptr;
    // The sequencer is found by its type, because its index depends on which modulators already
    // exist. The plain pointer relies on the processor keeping the modulator for the rest of the
    // test.
    for (int i = 0; i < p.getNumModulators() && seq == nullptr; ++i)
        seq = dynamic_cast<SeqMod*> (p.getModulator (i).get());
    ASSERT_NE (seq, nullptr);
    EXPECT_TRUE (seq->recording.load());
    EXPECT_FLOAT_EQ (seq->lenParam->getCurrentValue(), 2.0f);
    EXPECT_EQ (seq->syncParam->getCurrentValue(), 0.0f);
    // The link back to the touched parameter is what lets the recording act on the right control.
    EXPECT_EQ (seq->targetParameter.get(), target);
    target->endGesture();

    p.setSequencerRecording (false);
    EXPECT_FALSE (seq->recording.load());
}

TEST (InternalPlugin, AGestureRecordedInRecordModePlaysBackFromItsStepSequencer)
{
    TestProcessor p;
    auto* target = p.addParam (new MidiParam ("Target", juce::NormalisableRange<float> (0.0f, 1.0f)));
    p.registerParametersAndUser();
    // No play head is set, so being top level matters here: such a processor runs the transport
    // itself, and without a moving transport the bar would not advance.
    p.setTopLevel (true);
    p.prepareToPlay (rate, blockSize);
    p.sequencerRecordSync = false;
    p.sequencerRecordLength = 1.0f;
    target->setNormalisedValue (0.5f, true, 0.0);

    // One bar at 120 BPM in 4/4: 96000 samples, 200 blocks; 16 steps of 12.5 blocks each.
    constexpr int blocksPerBar = 200;
    // Record mode stays on to the end of the test; it is the end of the gesture that turns
    // recording into playback.
    p.setSequencerRecording (true);
    target->beginGesture();
    target->setNormalisedValue (0.9f, true, 0.0);
    // The user holds the control 0.4 up over the first half of the bar (steps 0 to 7) ...
    for (int block = 0; block < blocksPerBar / 2 - 1; ++block)
        processOne (p);
    // 99 blocks have run so far. The next one completes the first half of the bar, and in it the
    // parameter's own value drops from 0.9 back to 0.5.
    target->endGesture();
    // ... and lets go: it returns to where it was and plays back what was recorded.
    processOne (p);
    EXPECT_FLOAT_EQ (target->getValue(), 0.5f);

    std::vector<float> played;
    // Collects blocks 100 to 399, so index 0 is block 100 and the second bar starts at index 100.
    // A phase of 0.25 therefore reads index 100 + 50, which is block 250.
    for (int block = blocksPerBar / 2; block < 2 * blocksPerBar; ++block)
    {
        processOne (p);
        played.push_back (target->getCurrentValue());
    }
    // Mid-step values of the second bar (a step's slope runs to the next step's value).
    const auto at = [&] (double barPhase) { return played[(size_t) (blocksPerBar / 2 + barPhase * blocksPerBar)]; };
    // The phases keep away from 0.5 and from the end of the bar, where the slope of step 7 or 15
    // runs between 0.9 and 0.5 and neither value would hold.
    for (double phase : { 0.1, 0.25, 0.4 })
        EXPECT_NEAR (at (phase), 0.9f, 0.01f) << phase;
    for (double phase : { 0.6, 0.75, 0.85 })
        EXPECT_NEAR (at (phase), 0.5f, 0.01f) << phase;
    // Playback is laid over the parameter as modulation: getCurrentValue follows the recording
    // while getValue stays where the user left it.
    EXPECT_FLOAT_EQ (target->getValue(), 0.5f);
}

TEST (InternalPlugin, RegistersInTheLiveListOnlyOnceBuiltAndLeavesOnDestruction)
{
    auto shared = MySharedData::getInstance();
    ObjectWithParamArray* address = nullptr;
    {
        TestProcessor p;
        address = &p;
        // Construction alone does not enter the processor in the list. Registration is a separate
        // call made once the derived class is complete, so nobody walking the list meets a
        // half-built object.
        EXPECT_FALSE (shared->isRegistered (address));
        p.registerParametersAndUser();
        EXPECT_TRUE (shared->isRegistered (address));
        p.makeSelected();
        EXPECT_TRUE (p.isSelected());
    }
    // The address is now a mere key for the lookup, as its object is gone, and must not be
    // dereferenced. Destruction also has to clear the selection, or it would point to the dead
    // processor.
    EXPECT_FALSE (shared->isRegistered (address));
    EXPECT_EQ (shared->getSelectedPlugin(), nullptr);
}

TEST (InternalPlugin, CurrentParentIsRecordedAtConstruction)
{
    TestProcessor parent;
    // The parent is picked up by constructors running between this call and the restore. The old
    // value has to be put back before `parent` is destroyed, or processors built later would
    // record a dead one.
    auto* previous = InternalPlugin::setCurrentParent (&parent);
    TestProcessor child;
    InternalPlugin::restoreCurrentParent (previous);
    TestProcessor orphan;
    EXPECT_EQ (child.getParentPlugin(), &parent);
    EXPECT_EQ (orphan.getParentPlugin(), previous);
}

TEST (InternalPlugin, AThousandBlocksWithMidiLearnAllocateNothing)
{
    TestProcessor p;
    p.gain = 0.5f;
    for (int i = 0; i < 41; ++i)
        p.addParam (new MidiParam ("P" + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
    p.registerParametersAndUser();
    p.setTopLevel (true);
    // Parameters 0 and 1 are reserved for the controller and note mappings; the modulators below
    // use 2 + type, so the two influences stay apart.
    p.getParam (0)->addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 21, 0), ""));
    // Modulators of every rendering kind, each with a depth on one parameter.
    for (int type : { lfoModulator, envelopeFollowerModulator, adsrModulator, stepSequencerModulator, curveModulator })
    {
        auto m = p.createModulator (type);
        ASSERT_NE (m, nullptr);
        p.getParam (2 + type)->getValueObject()->setModScalar (p.indexOfModulator (m.get()), 0.5f);
    }
    p.getParam (1)->addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::noteOn (1, 60, 1.0f), ""));
    p.prepareToPlay (rate, 512);

    juce::AudioBuffer<float> b (2, 512);
    juce::MidiBuffer midi;
    // Space for the events is reserved in advance, because fill also runs while the guard is
    // counting and must not allocate either.
    midi.ensureSize (1024);
    auto fill = [&] (int block)
    {
        // The phase continues from block to block through block x 512 + k, so the sine has no jump
        // at block borders.
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 512; ++k)
                b.setSample (c, k, 0.25f * std::sin (0.03f * (float) (block * 512 + k)));
        midi.clear();
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, block % 128), 5);
        // The velocity runs from 1 to 100 and avoids 0, since a note-on with velocity 0 counts as
        // a note-off in MIDI.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) (1 + block % 100)), 9);
        midi.addEvent (juce::MidiMessage::programChange (1, block % 3), 11);
    };

    fill (0);
    p.processBlock (b, midi); // warm-up

    // Created after the warm-up block, so one-time allocations of the first block are not counted.
    parvane::test::AllocationGuard guard;
    for (int block = 1; block <= 1000; ++block)
    {
        fill (block);
        p.processBlock (b, midi);
    }
    EXPECT_EQ (guard.allocations(), 0u);
    // These two checks show that the run did real work: the last controller value is 1000 % 128 =
    // 104, which leaves the mapped parameter above 0, and the LFO has moved its own.
    EXPECT_GT (p.getParam (0)->getCurrentValue(), 0.0f);
    EXPECT_NE (p.getParam (2 + lfoModulator)->getLastModulationOffset(), 0.0f);
}

TEST (InternalPlugin, PerSampleModulationCoversTheFirst2048SamplesOfALongBlock)
{
    TestProcessor p;
    auto* x = p.addParam (new MidiParam ("X", juce::NormalisableRange<float> (0.0f, 1.0f)));
    auto* y = p.addParam (new MidiParam ("Y", juce::NormalisableRange<float> (0.0f, 1.0f)));
    p.registerParametersAndUser();
    p.setTopLevel (true);
    x->setNormalisedValue (0.5f, false, 0.0);
    y->setNormalisedValue (0.5f, false, 0.0);
    auto lfo = p.createModulator (lfoModulator);
    const int index = p.indexOfModulator (lfo.get());
    x->getValueObject()->setModScalar (index, 0.25f);
    p.prepareToPlay (rate, 4096);

    processOne (p, 4096);
    const auto state = p.modulators.getState (index);
    ASSERT_NE (state, nullptr);
    // Stops the test here if the output is too short, as the checks below read it up to index
    // 4095.
    ASSERT_GE (state->output.size(), 4096);
    const float* perSample = x->getValueObject()->getLastBlockModulation();
    for (int k = 0; k < ParameterValueObject::maxModulationSamples; ++k)
        ASSERT_NEAR (perSample[k], 0.25f * state->output[k], 1e-6f) << k;

    // The block's offset follows the last sample of the whole block, 4095, although the per-sample
    // values end at 2048. The current value is the base plus this offset, limited to the range 0
    // to 1.
    const float offset = 0.25f * state->output[4095];
    EXPECT_NEAR (x->getLastModulationOffset(), offset, 1e-6f);
    EXPECT_NEAR (x->getCurrentValue(), juce::jlimit (0.0f, 1.0f, 0.5f + offset), 1e-5f);

    // Depth 0: no per-sample values, no offset, no tint; the value stays its own.
    EXPECT_EQ (y->getLastModulationOffset(), 0.0f);
    EXPECT_EQ (y->getValueObject()->getLastBlockModulation()[100], 0.0f);
    EXPECT_EQ (y->getColour(), juce::Colours::white);
    EXPECT_EQ (y->getCurrentValue(), 0.5f);
}

// Parameters nobody modulates skip their per-sample arrays; a depth given mid-run shows from the
// next block, and once the depth is gone the arrays are clean again.
TEST (InternalPlugin, AParameterModulatedMidRunIsModulatedFromTheNextBlockAndCleanOnceTheDepthGoes)
{
    TestProcessor p;
    auto* x = p.addParam (new MidiParam ("X", juce::NormalisableRange<float> (0.0f, 1.0f)));
    p.registerParametersAndUser();
    p.setTopLevel (true);
    x->setNormalisedValue (0.5f, false, 0.0);
    // The follower hears the constant input, so its output is never zero.
    auto follower = p.createModulator (envelopeFollowerModulator);
    const int index = p.indexOfModulator (follower.get());
    p.prepareToPlay (rate, 512);
    const auto state = p.modulators.getState (index);
    ASSERT_NE (state, nullptr);
    const auto& vo = *x->getValueObject();

    auto countNonZero = [&vo]
    {
        // Counts over the full array and not just the current block's length, so values left
        // behind by an earlier, longer block are found as well.
        int count = 0;
        for (int k = 0; k < ParameterValueObject::maxModulationSamples; ++k)
            count += vo.getLastBlockModulation()[k] != 0.0f ? 1 : 0;
        return count;
    };

    // The follower is already running here, but with no depth on X its output must not reach the
    // arrays.
    for (int block = 0; block < 3; ++block)
        processOne (p, 512);
    EXPECT_EQ (countNonZero(), 0);

    x->getValueObject()->setModScalar (index, 0.25f);
    processOne (p, 512);
    ASSERT_GE (state->output.size(), 512);
    // Mismatches are added up and checked once, which gives one failure message in place of up to
    // 512.
    int wrong = 0;
    for (int k = 0; k < 512; ++k)
        wrong += std::abs (vo.getLastBlockModulation()[k] - 0.25f * state->output[k]) > 1e-6f ? 1 : 0;
    EXPECT_EQ (wrong, 0);
    // Guards against an empty success: if the follower were silent, zeros would match zeros above.
    // More than half of the 512 values must be non-zero.
    EXPECT_GT (countNonZero(), 256);

    // A shorter block, then the depth goes: nothing of the longer modulated block stays behind.
    processOne (p, 100);
    // The sequence is 512 modulated samples, then 100, then 512 without depth. Clearing just the
    // length of the latest modulated block would leave samples 100 to 511 of the earlier one
    // behind.
    x->getValueObject()->setModScalar (index, 0.0f);
    processOne (p, 512);
    EXPECT_EQ (countNonZero(), 0);
    EXPECT_EQ (x->getLastModulationOffset(), 0.0f);
}

// Block modulation written inside a block by anyone (here the processing itself, as another
// processor's modulators would), into the offset or either form of the arrays, shows as the last
// block's and is gone after the next block without it, however long the top-level frame rested
// before.
struct BlockModulationWrite
{
    const char* name;
    // A plain function pointer, so the lambdas in the table below must not capture anything.
    void (*write) (ParameterValueObject&, int numSamples);
};

class TopLevelModulationAfterRest : public testing::TestWithParam<BlockModulationWrite>
{
};

TEST_P (TopLevelModulationAfterRest, ShowsForOneBlockAndLeavesNothingBehind)
{
    TestProcessor p;
    auto* x = p.addParam (new MidiParam ("X", juce::NormalisableRange<float> (0.0f, 1.0f)));
    auto* y = p.addParam (new MidiParam ("Y", juce::NormalisableRange<float> (0.0f, 1.0f)));
    p.registerParametersAndUser();
    p.setTopLevel (true);
    p.prepareToPlay (rate, 256);
    auto& vo = *x->getValueObject();
    // True if the first `count` samples hold the value and the rest of the array is 0. Exact
    // comparison is fine because 0.125 has an exact binary form.
    auto lastArrayHolds = [&vo] (float value, int count)
    {
        int wrong = 0;
        for (int k = 0; k < ParameterValueObject::maxModulationSamples; ++k)
            wrong += vo.getLastBlockModulation()[k] != (k < count ? value : 0.0f) ? 1 : 0;
        return wrong == 0;
    };

    // Later rounds start from whatever the previous one left, so a residue that shows up only
    // after a second rest is caught too.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        p.duringBlock = nullptr;
        for (int block = 0; block < 5; ++block)
            processOne (p, 256);
        EXPECT_EQ (x->getLastModulationOffset(), 0.0f);
        EXPECT_TRUE (lastArrayHolds (0.0f, 0));

        // The hook runs inside processInternal, so the write lands in the middle of a block. It
        // holds a reference to X's value object and is removed again before the next block.
        p.duringBlock = [write = GetParam().write, &vo] (int n) { write (vo, n); };
        processOne (p, 256);
        // The case's name selects the expected result, so renaming the "Offset" entry in the table
        // would make the test expect array values from it.
        const bool writesOffset = std::string (GetParam().name) == "Offset";
        EXPECT_EQ (x->getLastModulationOffset(), writesOffset ? 0.125f : 0.0f);
        EXPECT_TRUE (lastArrayHolds (writesOffset ? 0.0f : 0.125f, writesOffset ? 0 : 256));
        EXPECT_EQ (y->getLastModulationOffset(), 0.0f);

        p.duringBlock = nullptr;
        processOne (p, 256);
        EXPECT_EQ (x->getLastModulationOffset(), 0.0f);
        EXPECT_TRUE (lastArrayHolds (0.0f, 0));
        EXPECT_EQ (vo.getBlockModulationOffset(), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Table, TopLevelModulationAfterRest,
    testing::Values (BlockModulationWrite{ "Offset", [] (ParameterValueObject& vo, int)
                                           { vo.addBlockModulationOffset (0.125f); } },
                     BlockModulationWrite{ "ArrayForAdding",
                                           [] (ParameterValueObject& vo, int n)
                                           {
                                               // The result of += has to be exactly 0.125, so this
                                               // form must hand out values that start at 0 over the
                                               // requested length.
                                               auto* values = vo.getBlockModulationForAdding (n);
                                               for (int k = 0; k < n; ++k)
                                                   values[k] += 0.125f;
                                           } },
                     BlockModulationWrite{ "WholeArray",
                                           [] (ParameterValueObject& vo, int n)
                                           {
                                               // With the whole-array form the writer fills
                                               // everything itself: zeros to the end first, then
                                               // the block's part, so nothing after n depends on
                                               // earlier contents.
                                               auto* values = vo.getBlockModulation();
                                               std::fill (values, values + ParameterValueObject::maxModulationSamples,
                                                          0.0f);
                                               std::fill (values, values + n, 0.125f);
                                           } }),
    [] (const testing::TestParamInfo<BlockModulationWrite>& info) { return std::string (info.param.name); });

TEST (InternalPlugin, AnInstrumentsModulatorsHearHeldKeys)
{
    TestProcessor p (TestProcessor::outputOnlyBuses());
    p.setTopLevel (true);
    auto follower = p.createModulator (envelopeFollowerModulator);
    const int index = p.indexOfModulator (follower.get());
    p.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> b (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (3, 64, 0.8f), 0);
    // JUCE does not clear a new buffer. Silence also makes sure that the level checked below comes
    // from the key and not from audio.
    b.clear();
    p.processBlock (b, midi);
    // The level is 1 and not the velocity of 0.8: a held key counts as full input however hard it
    // was struck.
    EXPECT_EQ (p.modulators.getState (index)->inputLevel, 1.0f);

    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (3, 64), 0);
    p.processBlock (b, midi);
    // Releasing the key brings the level to 0 within the same block that carries the note-off.
    EXPECT_EQ (p.modulators.getState (index)->inputLevel, 0.0f);
}
