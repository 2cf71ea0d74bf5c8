#include "engine/SamplePlayer.h"

#include "base/ThreadChecks.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "support/AllocationGuard.h"
#include "support/MessageLoop.h"
#include "support/SharedDataRelease.h"
#include "support/ScopedSharedRate.h"
#include "support/SineFit.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
// Returns whatever info holds at the moment of the call, so a test moves the transport by editing
// info and syncing the shared play head again.
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

// A sample's value is its index divided by the length, so an output value tells which clip
// position was played: 0.25 in a 48000-sample ramp is sample 12000. Both channels are alike.
juce::AudioBuffer<float> makeRamp (int length)
{
    juce::AudioBuffer<float> audio (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, (float) i / (float) length);
    return audio;
}

// The peak is 0.5 and the phase is zero at index 0, so a recording that should begin with this
// sine can be compared index by index.
juce::AudioBuffer<float> makeSine (int length, double hz, double rate)
{
    juce::AudioBuffer<float> audio (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
    return audio;
}

// Each test starts with a prepared player whose gains have settled and a transport running at 120
// bpm in 4/4 from the start of a bar.
class SamplePlayerTest : public ::testing::Test
{
protected:
    // At this rate and 120 bpm a beat is 24000 samples and a 4/4 bar 96000, the figures many of
    // the expected values are built on.
    static constexpr double rate = 48000.0;
    // Divides the bars used for recording without remainder: 96000 is 192 blocks and the 90000 of
    // 128 bpm is 180, so an input can be fed in whole blocks.
    static constexpr int blockSize = 500;

    // The transport is set before the player exists, so the settling blocks already run at a known
    // tempo.
    void SetUp() override
    {
        setTransport (120.0, 4, 0.0, true);
        player = std::make_unique<SamplePlayer>();
        player->prepareToPlay (rate, blockSize);
        // Let the strips' gain ramps settle.
        for (int i = 0; i < 20; ++i)
            process();
        // The 20 settling blocks moved the transport on by 10000 samples, about 0.417 of a beat;
        // tests that count from the bar need it back at 0.
        setTransport (120.0, 4, 0.0, true);
    }

    void TearDown() override
    {
        // The player goes first, so the change of transport that follows no longer reaches it.
        player.reset();
        setTransport (120.0, 4, 0.0, true);
    }

    // The position is in quarter notes and the metre's denominator is fixed at 4, so a numerator
    // of 4 makes a bar of 4.0. Nothing reaches the player until the sync at the end.
    void setTransport (double bpm, int numerator, double ppq, bool playing)
    {
        head.info.setBpm (bpm);
        head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature{ numerator, 4 });
        head.info.setPpqPosition (ppq);
        head.info.setIsPlaying (playing);
        shared->playHead.syncFromHost (&head);
    }

    // One block with the given input; the transport then moves on by the block.
    void process (int n = blockSize, const juce::AudioBuffer<float>* input = nullptr, int inputStart = 0)
    {
        // The buffer is both input and output. When an input is given it must hold at least
        // inputStart + n samples; otherwise the player gets silence.
        juce::AudioBuffer<float> buffer (2, n);
        buffer.clear();
        if (input != nullptr)
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, *input, c, inputStart, n);
        juce::MidiBuffer midi;
        player->processBlock (buffer, midi);
        // The tempo is read back from the play head, so a test that changed it with setTransport
        // keeps its own tempo in the blocks that follow.
        const double bpm = *head.info.getBpm();
        // Moving on after processBlock means the player sees the position of the block's first
        // sample. At 120 bpm a block of 500 adds 500 / 24000 = 0.0208 quarter notes. The position
        // advances even if the transport is marked as stopped.
        setTransport (bpm, head.info.getTimeSignature()->numerator,
                      *head.info.getPpqPosition() + n / (60.0 / bpm * rate), head.info.getIsPlaying());
    }

    // The whole input recorded outside Track mode and finished, as the pad's record presses do; the
    // input's length is a whole number of blocks.
    void recordWhole (const juce::AudioBuffer<float>& input)
    {
        // A start or stop request takes effect in a processed block, so the request alone changes
        // no audio. The input must be a whole number of blocks, or the last copy would read past
        // its end.
        player->startRecording();
        for (int s = 0; s < input.getNumSamples(); s += blockSize)
            process (blockSize, &input, s);
        player->stopRecording();
        // This block lets the audio side see the stop; it adds nothing to the clip, whose length
        // stays that of the input. The dispatch after it completes the recording on the calling
        // thread.
        process();
        player->dispatchPendingWork();
    }

    // Runs blocks and collects the rendered channel 0.
    std::vector<float> render (int totalSamples, int n = blockSize)
    {
        // Samples come from the player's own render buffer, not from the buffer passed to
        // processBlock, so the expected values need no allowance for the gain of later stages.
        std::vector<float> out;
        while ((int) out.size() < totalSamples)
        {
            process (n);
            const auto& r = player->getRenderBuffer();
            for (int i = 0; i < n; ++i)
                out.push_back (r.getSample (0, i));
        }
        // Whole blocks are rendered and the surplus cut off here, but the player has moved on by
        // all of them: asking for 22050 samples in blocks of 500 advances it by 22500.
        out.resize ((size_t) totalSamples);
        return out;
    }

    // The recording holds the input sample for sample (through the input strip's steady gain).
    static void expectRecorded (const juce::AudioBuffer<float>& recorded, const juce::AudioBuffer<float>& input,
                                int start, int length)
    {
        // The gain is measured at the loudest sample of the range. A sine starts at 0, so dividing
        // by its first sample would give no usable gain.
        int reference = start;
        for (int i = start; i < start + length; ++i)
            if (std::abs (input.getSample (0, i)) > std::abs (input.getSample (0, reference)))
                reference = i;
        const float gain = recorded.getSample (0, reference) / input.getSample (0, reference);
        // Without this bound a silent recording would pass: its gain would be 0, and 0 times the
        // input matches silence everywhere.
        EXPECT_GT (gain, 0.5f);
        // Both channels are checked with the gain measured on channel 0. The step of 97 shares no
        // factor with the 160-sample period of a 300 Hz sine at 48 kHz, so the checks land on
        // changing phases.
        for (int c = 0; c < 2; ++c)
            for (int i = start; i < start + length; i += 97)
                ASSERT_NEAR (recorded.getSample (c, i), gain * input.getSample (c, i), 1.0e-4f) << c << " " << i;
    }

    // A value of 1 presses and 0 releases. The sample time is an offset into the next block and
    // may be negative for a press that came late. The press waits until processLaunchEvents or
    // processBlock takes it.
    void press (int paramIndex, float value, double sampleTime)
    {
        player->param (paramIndex)->setNormalisedValue (value, false, sampleTime);
    }

    // Declared first, so the shared rate is in force before the other members are made and this
    // object is destroyed after them, the player included.
    parvane::test::ScopedSharedRate sharedRate{ rate, blockSize };
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    FixedPlayHead head;
    std::unique_ptr<SamplePlayer> player;
};

// ---- Parameters --------------------------------------------------------------------------------

TEST_F (SamplePlayerTest, ParameterNamesAndShortNames)
{
    struct Case
    {
        int index;
        const char* name;
        const char* shortName;
    };
    // The indices are plain numbers, so a parameter that changes place fails here even if the
    // class's named constants move along with it.
    const Case cases[] = { { 0, "Launch", "" },
                           { 1, "Record", "" },
                           { 2, "Play", "" },
                           { 5, "Clear", "" },
                           { 6, "Cue1", "1" },
                           { 13, "Cue8", "8" },
                           { 14, "Clear Cue1", "X" },
                           { 21, "Clear Cue8", "X" },
                           { 26, "Stack Decay", "" },
                           { 31, "Tempo", "" },
                           { 32, "PitchSemis", "Pitch" },
                           { 34, "Freq", "" },
                           { 35, "Measure Length Base", "" },
                           { 37, "Slice Length", "" },
                           { 41, "Sync Lock", "" } };
    // Asserted before the loop, because the loop fetches parameters by index and a shorter list
    // would make those lookups meaningless.
    ASSERT_EQ (player->getNumParams(), SamplePlayer::numPlayerParams);
    for (const auto& c : cases)
    {
        EXPECT_EQ (player->param (c.index)->getName(), juce::String (c.name)) << c.index;
        EXPECT_EQ (SamplePlayer::getShortName (c.index), juce::String (c.shortName)) << c.index;
    }
}

TEST_F (SamplePlayerTest, NewPlayerDefaults)
{
    // Cue points are fractions of the clip, an eighth apart: the third is 0.25 and the eighth
    // 0.875. Later tests rely on these defaults when they press a cue without setting it.
    for (int i = 0; i < SamplePlayer::numCues; ++i)
        EXPECT_FLOAT_EQ (player->getCuePoint (i), 0.125f * i);
    EXPECT_EQ (player->getPlayMode(), SamplePlayer::Sample);
    EXPECT_EQ (player->getTransportState(), SamplePlayer::Idle);
    // Sync lock starts switched on, which is why the pitch tests must turn it off before they set
    // a tempo of their own.
    EXPECT_EQ (player->param (SamplePlayer::syncLockIndex)->getCurrentValue(), 1.0f);
    EXPECT_EQ (player->param (SamplePlayer::freqIndex)->getCurrentValue(), 1.0f);
    EXPECT_NEAR (player->param (SamplePlayer::freqIndex)->getNormalisedValue(), 0.5078125f, 1.0e-6f);
    EXPECT_EQ (player->param (SamplePlayer::tempoIndex)->getCurrentValue(), 1.0f);
}

TEST_F (SamplePlayerTest, StackDecaySnapsToOffOrOn)
{
    auto* decay = player->param (SamplePlayer::stackDecayIndex);
    // Shown over 0..100 %.
    EXPECT_EQ (decay->getValueObject()->getCurrentRange().start, 0.0f);
    EXPECT_EQ (decay->getValueObject()->getCurrentRange().end, 100.0f);
    // 20 % at the centre of the control's travel.
    EXPECT_NEAR (decay->getValueObject()->getFullRange().convertFrom0to1 (0.5f), 20.0f, 0.01f);
    // Anything below 0.5 is stored as 0, so 0.49 still means off.
    for (float v : { 0.2f, 0.49f })
    {
        decay->setPlainValue (v);
        EXPECT_EQ (decay->getCurrentValue(), 0.0f) << v;
    }
    // From 0.5 upwards the stored value is 1, whether the number was meant as a fraction or as a
    // percentage, so 20 and 100 also read back as 1.
    for (float v : { 0.5f, 0.9f, 20.0f, 100.0f })
    {
        decay->setPlainValue (v);
        EXPECT_EQ (decay->getCurrentValue(), 1.0f) << v;
    }
}

TEST_F (SamplePlayerTest, ChainIsTitledAfterThePlayersIndex)
{
    auto& chain = player->getPlayerChain();
    EXPECT_TRUE (chain.name.toString().startsWith ("Sampler"));
    // The index counts from 0 and the title from 1, so index 2 reads "Sampler 3".
    player->setIndex (2);
    EXPECT_EQ (player->getIndex(), 2);
    EXPECT_EQ (chain.title, "Sampler 3");
    player->setIndex (0);
    EXPECT_EQ (chain.title, "Sampler 1");
}

TEST_F (SamplePlayerTest, StateIconFollowsAudioRecordingModeAndPlayback)
{
    using Icon = SamplePlayer::StateIcon;
    EXPECT_EQ (player->getStateIcon(), Icon::load);
    // Without audio the icon depends on the arm switch alone: load when it is off, record when it
    // is on.
    player->armToRec.store (true);
    EXPECT_EQ (player->getStateIcon(), Icon::record);
    player->armToRec.store (false);

    player->clip.replaceAudio (makeRamp (48000));
    EXPECT_EQ (player->getStateIcon(), Icon::play);
    // The idle colour is kept as the yardstick for the two colour checks below, which compare the
    // balance of green and red and so allow the exact shades to change.
    const auto idle = player->getStateColour();
    player->triggerAt (0, 1.0f, false);
    process();
    ASSERT_TRUE (player->isPlaying());
    EXPECT_EQ (player->getStateIcon(), Icon::retrigger);
    // A playing pad is drawn green.
    const auto playing = player->getStateColour();
    EXPECT_GT (playing.getFloatGreen() - playing.getFloatRed(), idle.getFloatGreen() - idle.getFloatRed());

    // The player is still sounding from the trigger above, so switching to Track mode is enough to
    // change the icon from retrigger to loopPlaying.
    player->setTrackMode (true);
    EXPECT_EQ (player->getStateIcon(), Icon::loopPlaying);
    // The clip has to be gone, its pending work carried out and Track mode left before the
    // recording starts, so that the last icon comes from recording alone.
    player->clearSample();
    player->dispatchPendingWork();
    player->setTrackMode (false);
    player->startRecording();
    process();
    ASSERT_TRUE (player->isRecording());
    EXPECT_EQ (player->getStateIcon(), Icon::record);
    // A recording pad is drawn red.
    const auto recording = player->getStateColour();
    EXPECT_GT (recording.getFloatRed() - recording.getFloatGreen(), idle.getFloatRed() - idle.getFloatGreen());
}

// The level in dB is 80 times the fifth root of the velocity, less 80. For 0.5 the root is 0.8706,
// which gives -10.36 dB or a gain of about 0.304. Velocity 0 gives -80 dB, a gain of 0.0001 and
// not silence.
TEST (SamplePlayerVelocity, GainFollowsTheFifthRootCurve)
{
    EXPECT_FLOAT_EQ (SamplePlayer::velocityToGain (1.0f), 1.0f);
    EXPECT_NEAR (SamplePlayer::velocityToGain (0.5f), std::pow (10.0f, (80.0f * std::pow (0.5f, 0.2f) - 80.0f) / 20.0f),
                 1.0e-6f);
    EXPECT_NEAR (20.0f * std::log10 (SamplePlayer::velocityToGain (0.5f)), -10.36f, 0.01f);
    EXPECT_NEAR (SamplePlayer::velocityToGain (0.0f), 1.0e-4f, 1.0e-7f);
}

// ---- Bar and tempo tables ----------------------------------------------------------------------

struct BarCase
{
    // Samples per second; the table also holds a rate of 0, for which a fixed 44100 is expected.
    double rate;
    double bpm;    // 0 = a known tempo of 0; -1 = none
    int numerator; // 0 = no time signature
    int expected;
};

class SamplesPerBarTest : public ::testing::TestWithParam<BarCase>
{
};

TEST_P (SamplesPerBarTest, MatchesTable)
{
    const auto c = GetParam();
    juce::AudioPlayHead::PositionInfo info;
    // A tempo of 0 is set on purpose while -1 leaves the field empty, so a host that reports zero
    // and one that reports nothing are separate cases.
    if (c.bpm >= 0.0)
        info.setBpm (c.bpm);
    if (c.numerator > 0)
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature{ c.numerator, 4 });
    EXPECT_EQ (SamplePlayer::samplesPerBar (c.rate, info), c.expected);
}

// A bar is numerator x 60 / bpm x rate: 4 x 60 / 128 x 48000 = 90000. The 1/4 case does not follow
// this, since one beat at 120 bpm is 24000 samples and the expected bar is 48000.
INSTANTIATE_TEST_SUITE_P (Table, SamplesPerBarTest,
                          ::testing::Values (BarCase{ 48000, 120, 4, 96000 }, BarCase{ 48000, 120, 3, 72000 },
                                             BarCase{ 48000, 120, 1, 48000 }, BarCase{ 48000, 128, 4, 90000 },
                                             BarCase{ 0, 120, 4, 44100 },
                                             // A tempo of 0 or none counts as 120; no metre as 4/4.
                                             BarCase{ 48000, 0, 4, 96000 }, BarCase{ 48000, -1, 4, 96000 },
                                             BarCase{ 48000, 120, 0, 96000 }));

TEST_F (SamplePlayerTest, EstimateClipTempoTable)
{
    // The estimate turns samples into seconds with the shared rate, so it must match the rate used
    // to size the clips. At 48000 the 48510 samples of the 1.1 second clip would count as 1.01
    // seconds and give about 119 bpm.
    shared->setSampleRateAndBlockSize (44100.0, blockSize);
    // The expected tempos fit a power-of-two number of beats: 4 beats in 2 seconds, 2 in 1 second
    // and 8 in 4 seconds are all 120, 4 in 3 seconds are 80, and 2 in 1.1 seconds are 109.09. For
    // 65 seconds the answer is 0, no estimate.
    const std::pair<double, float> cases[] = { { 2.0, 120.0f }, { 1.0, 120.0f }, { 4.0, 120.0f },
                                               { 3.0, 80.0f },  { 65.0, 0.0f },  { 1.1, 109.0909f } };
    for (const auto& [seconds, tempo] : cases)
    {
        // The estimate is expected to depend on length alone, so the buffer's content does not
        // matter.
        player->clip.replaceAudio (juce::AudioBuffer<float> (2, (int) std::lround (seconds * 44100.0)));
        EXPECT_NEAR (player->estimateClipTempo(), tempo, 0.01f) << seconds;
    }
}

TEST_F (SamplePlayerTest, TempoRatioSpansMeasureLength)
{
    player->clip.replaceAudio (juce::AudioBuffer<float> (2, 192000));
    player->setTrackMode (true);
    // The ratio is the clip's length over the length it has to span. The clip is two bars of 96000
    // samples, so spanning 2 bars needs 1.0, spreading it over 4 halves the speed and squeezing it
    // into 1 doubles it.
    const std::pair<float, float> cases[] = { { 2.0f, 1.0f }, { 4.0f, 0.5f }, { 1.0f, 2.0f } };
    for (const auto& [bars, ratio] : cases)
    {
        player->param (SamplePlayer::measureLengthIndex)->setPlainValue (bars);
        EXPECT_FLOAT_EQ (player->computeTempoRatio(), ratio) << bars;
    }
}

// ---- Launching ---------------------------------------------------------------------------------

TEST_F (SamplePlayerTest, LatePressLaunchesAsFarIntoTheClipAsItIsLate)
{
    player->clip.replaceAudio (makeRamp (48000));
    player->setCuePoint (0, 0.25f);
    // The press belongs 64 samples before the block. It cannot sound in the past, so the launch
    // goes to offset 0 and the start moves from the cue at 0.25 x 48000 = 12000 to 12064.
    press (SamplePlayer::launchIndex, 1.0f, -64.0);
    // Called directly rather than through process, so that the queue can be examined before a
    // block plays it.
    player->processLaunchEvents (blockSize);
    ASSERT_EQ (player->getNumQueuedEvents(), 1);
    EXPECT_FLOAT_EQ (player->getQueuedEvent (0).position, 12000.0f + 64.0f);
    EXPECT_FLOAT_EQ (player->getQueuedEvent (0).offset, 0.0f);
}

TEST_F (SamplePlayerTest, PressesAtOneOffsetGiveOneLaunchButAStopStays)
{
    player->clip.replaceAudio (makeRamp (48000));
    player->cyclePlayMode(); // Loop
    ASSERT_EQ (player->getPlayMode(), SamplePlayer::Loop);
    // Two different parameters ask for a launch at the same sample; one queued event is expected,
    // otherwise the clip would be restarted on top of itself at offset 10.
    press (SamplePlayer::playIndex, 1.0f, 10.0);
    press (SamplePlayer::launchIndex, 1.0f, 10.0);
    player->processLaunchEvents (blockSize);
    ASSERT_EQ (player->getNumQueuedEvents(), 1);
    EXPECT_FALSE (player->getQueuedEvent (0).isStop);
}

TEST_F (SamplePlayerTest, LoopModeReleaseStops)
{
    player->clip.replaceAudio (makeRamp (48000));
    player->cyclePlayMode(); // Loop
    // In Loop mode the press and its release become two events, in time order and with their own
    // offsets, so both can act inside a single block.
    press (SamplePlayer::playIndex, 1.0f, 10.0);
    press (SamplePlayer::playIndex, 0.0f, 300.0);
    player->processLaunchEvents (blockSize);
    ASSERT_EQ (player->getNumQueuedEvents(), 2);
    EXPECT_FLOAT_EQ (player->getQueuedEvent (0).offset, 10.0f);
    EXPECT_FALSE (player->getQueuedEvent (0).isStop);
    EXPECT_FLOAT_EQ (player->getQueuedEvent (1).offset, 300.0f);
    EXPECT_TRUE (player->getQueuedEvent (1).isStop);
}

TEST_F (SamplePlayerTest, TrackModePressTogglesPlayRequestAndDoublePressStacks)
{
    player->clip.replaceAudio (makeRamp (96000));
    player->setTrackMode (true);
    // In Track mode a press does not queue a launch; it sets a request that the loop follows in
    // step with the transport, hence the empty queue.
    press (SamplePlayer::launchIndex, 1.0f, 0.0);
    player->processLaunchEvents (blockSize);
    EXPECT_TRUE (player->isPlayRequested());
    EXPECT_EQ (player->getNumQueuedEvents(), 0);
    // The release is needed for the next value of 1 to count as a new press.
    press (SamplePlayer::launchIndex, 0.0f, 0.0);
    // This press follows the first within the double-press time, so it starts stacking. An
    // ordinary second press would withdraw the play request, and the last check makes sure that it
    // did not.
    press (SamplePlayer::launchIndex, 1.0f, 5.0);
    player->processLaunchEvents (blockSize);
    EXPECT_TRUE (player->isStacking());
    EXPECT_TRUE (player->isPlayRequested());
}

TEST_F (SamplePlayerTest, CueParametersLaunchFromTheirCue)
{
    player->clip.replaceAudio (makeRamp (80000));
    // Two past the first cue is the third cue, whose default is a quarter of the clip: 0.25 x
    // 80000 = sample 20000.
    press (SamplePlayer::firstCueIndex + 2, 1.0f, 7.0);
    player->processLaunchEvents (blockSize);
    ASSERT_EQ (player->getNumQueuedEvents(), 1);
    EXPECT_FLOAT_EQ (player->getQueuedEvent (0).position, 0.25f * 80000.0f);
    EXPECT_FLOAT_EQ (player->getQueuedEvent (0).offset, 7.0f);
}

// A press on a player without audio records only while the processor's arm-to-record switch (the
// one its per-name settings keep) is on.
class SamplePlayerArmTest : public SamplePlayerTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P (SamplePlayerArmTest, PressOnAnEmptyPlayerRecordsOnlyWhenArmed)
{
    const bool armed = GetParam();
    // The arm switch is tested on a player without audio, where a press has nothing to launch; the
    // queue must stay empty whether armed or not.
    ASSERT_EQ (player->clip.getNumSamples(), 0);
    player->armToRec.store (armed);
    press (SamplePlayer::launchIndex, 1.0f, 0.0);
    player->processLaunchEvents (blockSize);
    // The press was taken in the call above; what it left for the message thread is run here,
    // before the block in which a recording would begin.
    player->dispatchPendingWork();
    process();
    EXPECT_EQ (player->isRecording(), armed);
    EXPECT_EQ (player->getNumQueuedEvents(), 0);
}

INSTANTIATE_TEST_SUITE_P (Arm, SamplePlayerArmTest, ::testing::Bool());

TEST_F (SamplePlayerTest, UnsetCueIsSetByAPressWhilePlaying)
{
    player->clip.replaceAudio (makeRamp (48000));
    // A negative cue point marks the cue as unset.
    player->setCuePoint (2, -1.0f);
    player->triggerAt (0, 1.0f, false);
    // 24 whole blocks, so playback stands exactly at sample 12000 when the next block takes the
    // press at offset 0. The cue becomes 12000 / 48000 = 0.25.
    render (12000);
    press (SamplePlayer::firstCueIndex + 2, 1.0f, 0.0);
    process();
    EXPECT_NEAR (player->getCuePoint (2), 12000.0f / 48000.0f, 1.0e-6f);
    // Nothing was launched: playback went on.
    EXPECT_NEAR (player->getPosition(), 12000.0 + blockSize, 1.0e-6);
}

TEST_F (SamplePlayerTest, TriggerAtSetsVelocityGain)
{
    player->clip.replaceAudio (makeRamp (48000));
    // Velocity 0.5 lies at -10.36 dB on the velocity curve, a gain of 0.304. With a position of -1
    // the start is left to the player, which begins a clip with default cues at sample 0.
    player->triggerAt (-1, 0.5f, false);
    EXPECT_NEAR (player->getVelocityGain(), 0.304f, 0.001f);
}

// ---- Play modes --------------------------------------------------------------------------------

TEST_F (SamplePlayerTest, OneShotPlaysTheClipAndStopsAtItsEnd)
{
    const int length = 20000;
    player->clip.replaceAudio (makeRamp (length));
    player->triggerAt (-1, 1.0f, false);
    // Rendering goes 4000 samples past the clip's end, so that the silence and the Stopped state
    // after it can be seen.
    const auto out = render (length + 4000);
    // After the fade-in the clip plays sample for sample.
    for (int i = 2000; i < length - 1; i += 997)
        EXPECT_NEAR (out[(size_t) i], (float) i / length, 1.0e-4f) << i;
    EXPECT_EQ (player->getTransportState(), SamplePlayer::Stopped);
    for (int i = length + 1; i < length + 4000; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << i;
    EXPECT_FALSE (player->isPlaying());
}

TEST_F (SamplePlayerTest, TrackModeLoopWraps)
{
    // With the clip exactly one bar long the loop runs at its own speed, and loop position and
    // transport position stay equal.
    const int length = 96000; // one bar at 120 bpm
    player->clip.replaceAudio (makeRamp (length));
    player->setTrackMode (true);
    player->updateModeSettings();
    press (SamplePlayer::launchIndex, 1.0f, 0.0);
    // 106000 samples are one full pass and 10000 more, so the position must read 10000, and output
    // sample 101000 must hold the ramp's value at 5000.
    const auto out = render (length + 10000);
    EXPECT_TRUE (player->isPlaying());
    EXPECT_NEAR (player->getPosition(), 10000.0, 1.0);
    EXPECT_NEAR (out[(size_t) length + 5000], 5000.0f / length, 1.0e-3f);
}

TEST_F (SamplePlayerTest, TrackLoopEntersAtInAndLeavesAtOut)
{
    const int bar = 96000;
    player->clip.replaceAudio (makeRamp (bar));
    player->setTrackMode (true);
    // Loop points are fractions of the clip: here the entry is at sample 24000 and the exit at
    // 48000.
    player->loopIn->setPlainValue (0.25f);
    player->loopOut->setPlainValue (0.5f);
    press (SamplePlayer::launchIndex, 1.0f, 0.0);
    auto out = render (100000);
    // Finds the first sample that is not exactly zero. The ramp is already at 0.25 at the entry
    // point, so its first sample there cannot be mistaken for silence.
    int first = 0;
    while (first < (int) out.size() && out[(size_t) first] == 0.0f)
        ++first;
    EXPECT_EQ (first, bar / 4);
    // In step with the transport.
    EXPECT_NEAR (out[30000], 30000.0f / bar, 1.0e-3f);

    // A second press (not a double press) lets the loop run to its exit point.
    juce::Thread::sleep ((int) SamplePlayer::doublePressMs + 20);
    press (SamplePlayer::launchIndex, 0.0f, 0.0);
    press (SamplePlayer::launchIndex, 1.0f, 0.0);
    out = render (100000);
    EXPECT_FALSE (player->isPlayRequested());
    EXPECT_EQ (player->getTransportState(), SamplePlayer::Stopped);
    const int exitAt = bar + bar / 2 - 100000; // transport offset of the exit within this render
    const int grain = (int) (rate / 50.0);
    // The exit comes at transport sample 96000 + 48000 = 144000, which is 44000 within this
    // render. Ten samples before it the ramp still stands at 47990 / 96000; after it a fade of 960
    // samples may follow.
    EXPECT_NEAR (out[(size_t) exitAt - 10], (bar / 2 - 10.0f) / bar, 1.0e-3f);
    for (int i = exitAt + grain; i < (int) out.size(); ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << i;
}

TEST_F (SamplePlayerTest, RestartWhilePlayingFadesOldAudioOutOverOneGrain)
{
    // A sine in the first half of the clip, silence in the second.
    auto audio = makeSine (48000, 1000.0, rate);
    // The restart goes to this silent half, so everything heard after it is the old audio fading
    // out.
    for (int c = 0; c < 2; ++c)
        audio.clear (c, 24000, 24000);
    // An untouched copy of the sine to compare with, since the clip's own buffer is half cleared
    // and then moved into the player.
    const auto sine = makeSine (48000, 1000.0, rate);
    player->clip.replaceAudio (std::move (audio));
    player->triggerAt (0, 1.0f, false);
    render (5000);
    player->triggerAt (30000, 1.0f, false);
    const auto out = render (3000);

    const int grain = (int) (rate / 50.0);
    for (int i = 0; i < grain; i += 7)
    {
        // The fade is linear from 1 at the restart to exactly 0 at the last sample of the grain,
        // index 959. Meanwhile the old audio goes on from sample 5000, where it was interrupted.
        const float fall = 1.0f - (float) i / (float) (grain - 1);
        // (The read heads' anti-alias filters shift the phase by a fraction of a sample.)
        ASSERT_NEAR (out[(size_t) i], sine.getSample (0, 5000 + i) * fall, 0.02f) << i;
    }
    for (int i = grain; i < 3000; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << i;
}

TEST_F (SamplePlayerTest, StartAndStopInOneBlockSegmentTheBlock)
{
    player->clip.replaceAudio (makeRamp (48000));
    player->cyclePlayMode(); // Loop: a release stops
    // In the middle of the ramp the clip's value is about 0.5, so sound before the press at offset
    // 100 would show at once; at the clip's start the ramp is near 0.
    player->setCuePoint (0, 0.5f);
    press (SamplePlayer::playIndex, 1.0f, 100.0);
    press (SamplePlayer::playIndex, 0.0f, 300.0);
    const auto out = render (2000);
    const int grain = (int) (rate / 50.0);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << i;
    // From the start point the clip plays from its cue, rising from -80 dB; the stop fades it
    // out from the level reached, without a jump.
    EXPECT_GT (out[299], out[101]);
    // Only 200 samples of the rise have passed when the stop arrives. A fade that began from full
    // level would jump here, so neighbouring samples may differ by no more than a tenth.
    EXPECT_NEAR (out[300], out[299], 0.1f * out[299]);
    for (int i = 300 + grain; i < 2000; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << i;
    EXPECT_EQ (player->getTransportState(), SamplePlayer::Stopped);
}

TEST_F (SamplePlayerTest, SlicesJumpBackEverySliceLengthExactly)
{
    // 96000 samples at 48 kHz: a clip tempo of 120, so a quarter bar is 24000 samples.
    player->clip.replaceAudio (makeRamp (96000));
    // After one block from 1000 the position is 1500, which becomes the slice's start. The slice
    // ends at 25500, well inside the clip.
    player->triggerAt (1000, 1.0f, false);
    process();
    player->param (SamplePlayer::sliceTriggerIndex)->setPlainValue (1.0f);
    const double sliceStart = player->getPosition();
    for (int block = 1; block <= 150; ++block)
    {
        process();
        // The 150 blocks cover 75000 samples, a little over three slices, so the jump back is seen
        // more than once.
        const int sinceSlice = block * blockSize;
        // Sample 24000 after the slice start is the slice start again.
        ASSERT_DOUBLE_EQ (player->getPosition(), sliceStart + (sinceSlice - 1) % 24000 + 1) << block;
    }
}

// ---- Sync and key ------------------------------------------------------------------------------

class SamplePlayerSyncTest : public SamplePlayerTest, public ::testing::WithParamInterface<double>
{
};

TEST_P (SamplePlayerSyncTest, TrackLoopFollowsTheTransportTempo)
{
    const double clipBpm = GetParam();
    const int length = (int) std::lround (4.0 * 60.0 / clipBpm * rate); // one bar at the clip's tempo
    player->clip.replaceAudio (makeRamp (length));
    player->setTrackMode (true);
    press (SamplePlayer::launchIndex, 1.0f, 0.0);
    process();
    // Clip samples to play per transport sample, with the transport at 120 bpm. A 90 bpm bar is
    // 128000 samples, so the ratio is 1.333; at 128 bpm it is 90000 / 96000 = 0.9375.
    const double ratio = length / 96000.0;
    EXPECT_NEAR (player->param (SamplePlayer::tempoIndex)->getCurrentValue(), ratio, 1.0e-3);
    // A bar of the transport later the loop has played exactly once through.
    for (int i = 1; i < 96000 / blockSize; ++i)
        process();
    // The position may be just short of the loop's end or just past its start. Taking the smaller
    // distance to either treats both as the same point.
    const double error = std::min (player->getPosition(), length - player->getPosition());
    EXPECT_LT (error, 2.0);
}

INSTANTIATE_TEST_SUITE_P (ClipTempos, SamplePlayerSyncTest, ::testing::Values (90.0, 120.0, 128.0, 174.0));

struct KeyCase
{
    float pitchSemis;
    float tempo;
};

class SamplePlayerKeyTest : public SamplePlayerTest, public ::testing::WithParamInterface<KeyCase>
{
};

TEST_P (SamplePlayerKeyTest, PitchFollowsPitchSemisNotTempo)
{
    const auto c = GetParam();
    // Four seconds of audio, so that even at a tempo of 1.25 one rendered second stays clear of
    // the clip's end.
    player->clip.replaceAudio (makeSine (4 * 48000, 440.0, rate));
    // Unlocked, so that a "Tempo" change is not resynced to the transport.
    player->param (SamplePlayer::syncLockIndex)->setPlainValue (0.0f);
    player->param (SamplePlayer::pitchSemisIndex)->setPlainValue (c.pitchSemis);
    player->param (SamplePlayer::tempoIndex)->setPlainValue (c.tempo);
    player->triggerAt (0, 1.0f, false);
    const auto out = render (48000);
    // Twelve semitones double the frequency: 3 semitones up turn 440 Hz into 523.3 Hz, and 5 down
    // give 329.6 Hz.
    const double expectedHz = 440.0 * std::pow (2.0, c.pitchSemis / 12.0);
    // Short frames: within one the shifter's two taps are sines of one frequency, so a fit at the
    // right frequency explains nearly all of the signal and one at the unshifted speed does not.
    auto explained = [&] (double hz)
    {
        // Both sums add up the mean square of each frame, so one minus their quotient is the share
        // of the signal's energy that a sine at the given frequency accounts for.
        double residual = 0.0, total = 0.0;
        const int frame = 960;
        // 25 frames of 20 ms, starting a quarter of a second in so that the beginning of playback
        // is left out.
        for (int start = 12000; start + frame <= 36000; start += frame)
        {
            const auto fit = parvane::test::fitSine (out.data() + start, frame, hz / rate);
            residual += fit.residualRms * fit.residualRms;
            for (int i = start; i < start + frame; ++i)
                total += (double) out[(size_t) i] * out[(size_t) i] / frame;
        }
        return 1.0 - residual / total;
    };
    EXPECT_GT (explained (expectedHz), 0.97);
    // The second check makes sense only if the two frequencies differ clearly; with equal ones it
    // would contradict the first. The closest pair in the table is 440 against 470.8 Hz.
    if (std::abs (expectedHz - 440.0 * c.tempo) > 10.0)
    {
        EXPECT_LT (explained (440.0 * c.tempo), 0.5);
    }
    // The tempo moves the play position.
    EXPECT_NEAR (player->getPosition(), 48000.0 * c.tempo, 0.03 * rate * std::abs (c.tempo - 1.0f) + 1.0);
}

INSTANTIATE_TEST_SUITE_P (Cases, SamplePlayerKeyTest,
                          ::testing::Values (KeyCase{ 3.0f, 1.0f }, KeyCase{ -5.0f, 1.0f }, KeyCase{ 0.0f, 1.07f },
                                             KeyCase{ 2.0f, 1.25f }));

// ---- Recording ---------------------------------------------------------------------------------

class SamplePlayerRecordTest : public SamplePlayerTest, public ::testing::WithParamInterface<double>
{
};

TEST_P (SamplePlayerRecordTest, RecordsOneBarInSampleMode)
{
    const double bpm = GetParam();
    setTransport (bpm, 4, 0.0, true);
    const int bar = shared->getSamplesPerBar();
    // The input is copied in whole blocks, so a bar with a remainder would make the last copy read
    // past the end of the input.
    ASSERT_EQ (bar % blockSize, 0);
    const auto input = makeSine (bar, 300.0, rate);

    player->startRecording();
    for (int s = 0; s < bar; s += blockSize)
        process (blockSize, &input, s);
    // Outside Track mode a full bar does not end the recording; it goes on until it is told to
    // stop.
    EXPECT_TRUE (player->isRecording());
    player->stopRecording();
    process();
    player->dispatchPendingWork();

    ASSERT_EQ (player->clip.getNumSamples(), bar);
    const AudioClip::AudioReadScope scope (player->clip);
    expectRecorded (*scope.getAudio(), input, 0, bar);
}

TEST_P (SamplePlayerRecordTest, TrackModeRecordingEndsOnTheBar)
{
    const double bpm = GetParam();
    setTransport (bpm, 4, 0.5, true); // an eighth of a bar in
    const int bar = shared->getSamplesPerBar();
    // Three bars of input leave room for the recording to run past the first bar and for the loop
    // below to find its end.
    const auto input = makeSine (3 * bar, 300.0, rate);
    player->setTrackMode (true);

    player->startRecording();
    int s = 0;
    for (; s < bar + 2 * blockSize; s += blockSize)
        process (blockSize, &input, s);
    // The recording is now 1000 samples past one bar, still short of the sixteenth by which it is
    // to overrun: 6000 samples at 120 bpm, 5625 at 128.
    press (SamplePlayer::launchIndex, 1.0f, 0.0); // arms the stop
    // The upper limit keeps the copies inside the input if the recording should not end; the
    // assertion after the loop then reports it.
    for (; s < 3 * bar - blockSize && !player->isFinishingRecording(); s += blockSize)
        process (blockSize, &input, s);
    ASSERT_TRUE (player->isFinishingRecording());
    // The recording ended a sixteenth of a bar (give or take the rounding of the bar offset) past
    // the bar offset it began at; that overhang is folded onto the loop's start and the rest is the
    // recording as it came.
    player->dispatchPendingWork();
    // The finished loop is not ready as soon as the dispatch returns, so its length and content
    // are examined only after this wait.
    ASSERT_TRUE (player->waitForLoop (10000));
    EXPECT_TRUE (player->isPlayRequested());
    EXPECT_EQ (player->clip.getNumSamples(), bar);
    EXPECT_FLOAT_EQ (player->param (SamplePlayer::measureLengthIndex)->getCurrentValue(), 1.0f);
    const AudioClip::AudioReadScope scope (player->clip);
    // Folding changes the first sixteenth of the bar, so the comparison starts just behind it,
    // with 8 samples to spare. From there a sample of the clip has the same index as in the input.
    expectRecorded (*scope.getAudio(), input, bar / 16 + 8, bar - bar / 16 - 8);
}

INSTANTIATE_TEST_SUITE_P (Tempos, SamplePlayerRecordTest, ::testing::Values (120.0, 128.0));

// A recording outside Track mode is finished on the message thread: it plays at once, and the
// clip's loader works out its overview, never the thread that finished it.
TEST_F (SamplePlayerTest, ARecordingsOverviewIsWorkedOutByTheLoader)
{
    const int length = 4 * 48000;
    const auto input = makeSine (length, 300.0, rate);
    recordWhole (input);
    ASSERT_EQ (player->clip.getNumSamples(), length);

    // The overview is made on another thread after the recording is complete, so the test waits
    // for it instead of expecting it at once.
    ASSERT_TRUE (parvane::test::runUntil ([&] { return player->clip.hasOverview(); }, 10000));
    EXPECT_NE (player->clip.getOverviewThread(), nullptr);
    EXPECT_NE (player->clip.getOverviewThread(), juce::Thread::getCurrentThreadId());
    // A 0.5 sine: RMS 0.3536.
    EXPECT_NEAR (player->clip.getOverviewLevel (2 * 48000, 1024, 0), 0.3536f, 0.01f);
}

TEST_F (SamplePlayerTest, SecondRecordingStartsAtItsOwnStart)
{
    const auto input = makeSine (4 * 96000, 300.0, rate);
    for (int take = 0; take < 2; ++take)
    {
        player->startRecording();
        // The second take is much shorter than the first. A length or write position left over
        // from the first would show as a wrong clip length or as audio that does not begin with
        // the input's start.
        const int length = take == 0 ? 3 * 96000 : 20000;
        for (int s = 0; s < length; s += blockSize)
            process (blockSize, &input, s);
        player->stopRecording();
        process();
        player->dispatchPendingWork();
        ASSERT_EQ (player->clip.getNumSamples(), length) << take;
    }
    const AudioClip::AudioReadScope scope (player->clip);
    expectRecorded (*scope.getAudio(), input, 0, 20000);
}

// A stop asked for before the audio thread began the recording ends it at that block, empty; it
// does not carry over to the next recording.
TEST_F (SamplePlayerTest, StopBeforeTheFirstBlockEndsTheRecordingEmpty)
{
    player->startRecording();
    player->stopRecording();
    process();
    EXPECT_FALSE (player->isRecording());
    // Finishing is completed here even for a recording without a single sample, which leaves an
    // empty clip and no finishing state behind.
    player->dispatchPendingWork();
    EXPECT_FALSE (player->isFinishingRecording());
    EXPECT_EQ (player->clip.getNumSamples(), 0);

    // Two blocks are run, so a stop request kept from before would have had its chance to end this
    // recording.
    player->startRecording();
    process();
    process();
    EXPECT_TRUE (player->isRecording());
}

TEST_F (SamplePlayerTest, LongRecordingGrowsItsStorageOnTheMessageThread)
{
    const int total = 10 * (int) rate; // more than the storage a recording starts with
    // Each block records these same 2000 samples, so the end of the recording can later be
    // compared with its beginning.
    const auto input = makeSine (2000, 250.0, rate);
    player->startRecording();
    for (int s = 0, block = 0; s < total; s += 2000, ++block)
    {
        process (2000, &input, 0);
        // Storage has to grow while recording goes on. With a dispatch every 20 blocks, at most
        // 40000 samples, under a second, arrive between two chances to enlarge it.
        if (block % 20 == 0)
            player->dispatchPendingWork(); // the message thread's timer
    }
    player->stopRecording();
    process();
    player->dispatchPendingWork();
    ASSERT_EQ (player->clip.getNumSamples(), total);
    const AudioClip::AudioReadScope scope (player->clip);
    expectRecorded (*scope.getAudio(), input, 0, 2000);
    // The last block repeats the first, so its sample 123 must equal sample 123 of the clip. A
    // difference would mean that audio was lost or shifted while the storage grew.
    const float tail = scope.getAudio()->getSample (0, total - 2000 + 123);
    EXPECT_NEAR (tail, scope.getAudio()->getSample (0, 123), 1.0e-6f);
}

struct StackCase
{
    float decay;
    bool isAdded; // the new layer goes on top of the loop (else it replaces it)
};

class SamplePlayerStackTest : public SamplePlayerTest, public ::testing::WithParamInterface<StackCase>
{
};

// Loop and input are constant, 0.5 and 0.25, so each written sample shows directly how the two
// were weighted at that moment.
TEST_P (SamplePlayerStackTest, StackDecayAddsOrReplaces)
{
    const auto c = GetParam();
    juce::AudioBuffer<float> loop (2, 96000);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (loop.getWritePointer (ch), 0.5f, 96000);
    player->clip.replaceAudio (std::move (loop));
    player->param (SamplePlayer::stackDecayIndex)->setPlainValue (c.decay);
    juce::AudioBuffer<float> input (2, blockSize);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (input.getWritePointer (ch), 0.25f, blockSize);

    player->setStacking (true, false);
    // Four blocks write the first 2000 samples of the loop: the fade-in, a stretch at full weight,
    // and beyond that a part that must still be the old loop.
    for (int i = 0; i < 4; ++i)
        process (blockSize, &input, 0);
    EXPECT_TRUE (player->isStacking());

    const AudioClip::AudioReadScope scope (player->clip);
    const auto* audio = scope.getAudio();
    // The input passes the input strip before it is written, so its gain is part of the expected
    // value.
    const float in = 0.25f * player->inNode.getGainLeft();
    // The layer's weight rises by 0.001 per written sample: full after 1000.
    const float level100 = 0.101f;
    // Sample 100 is the 101st written, hence a weight of 0.101. At unity gain the layer adds
    // 0.025: on top of the loop that makes 0.525, while replacing takes the loop down to 0.899 x
    // 0.5 and makes 0.475.
    const float expected100 = c.isAdded ? in * level100 + 0.5f : in * level100 + (1.0f - level100) * 0.5f;
    EXPECT_NEAR (audio->getSample (0, 100), expected100, 1.0e-3f);
    EXPECT_NEAR (audio->getSample (0, 1500), c.isAdded ? in + 0.5f : in, 1.0e-4f);
    EXPECT_EQ (audio->getSample (0, 2500), 0.5f); // not written yet
}

INSTANTIATE_TEST_SUITE_P (Decay, SamplePlayerStackTest,
                          ::testing::Values (StackCase{ 0.0f, false }, StackCase{ 1.0f, true }));

// Overdubbing writes the clip on the audio thread while a state save copies the clip into a file and
// the views read its overview on the message thread: neither may read a block the audio thread is
// writing.
TEST_F (SamplePlayerTest, SavesAndViewsReadTheClipSafelyWhileAnOverdubWritesIt)
{
    juce::AudioBuffer<float> loop (2, 96000);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (loop.getWritePointer (ch), 0.5f, 96000);
    player->clip.replaceAudio (std::move (loop));
    player->param (SamplePlayer::stackDecayIndex)->setPlainValue (1.0f);
    player->setStacking (true, false);

    std::atomic<bool> running{ true };
    std::atomic<int> blocksDone{ 0 };
    std::thread audioThread (
        [&]
        {
            // The thread has its own buffer and calls processBlock directly. The fixture's process
            // also edits the play head, which the test thread would then share with it.
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            while (running.load())
            {
                // Refilled for each block, because processBlock writes its output over the input.
                for (int ch = 0; ch < 2; ++ch)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, blockSize);
                player->processBlock (buffer, midi);
                blocksDone.fetch_add (1);
            }
        });

    const auto file = parvane::test::scratchDirectory().getNonexistentChildFile ("overdub", ".wav");
    for (int round = 0; round < 20; ++round)
    {
        // An expectation and not an assertion: an assertion would leave the test while the thread
        // is still running, and destroying a std::thread that was not joined ends the program.
        EXPECT_TRUE (player->clip.writeToFile (file)) << player->clip.getLastError();
        for (int point = 0; point < 96000; point += 4096)
            player->getAudioInfoForClip (point, 512, -1);
    }
    running.store (false);
    // The thread uses the player and this function's locals, so it must have ended before the
    // state is checked and the fixture is torn down.
    audioThread.join();
    // Shows that blocks were really processed; without them the saves and reads would have had
    // nothing to compete with.
    EXPECT_GT (blocksDone.load(), 0);
    EXPECT_TRUE (player->isStacking());
    file.deleteFile();
}

TEST_F (SamplePlayerTest, StackingOnAClearedClipIsHarmless)
{
    player->clip.replaceAudio (makeRamp (96000));
    player->setStacking (true, false);
    process();
    // The clip disappears while the new layer is still fading in: after one block of 500 samples
    // its weight is about half. The blocks that follow must bring the level down to 0 with no
    // audio to write to.
    player->clip.clear();
    player->setStacking (false, false);
    for (int i = 0; i < 4; ++i)
        process();
    EXPECT_EQ (player->getStackLevel(), 0.0f);
}

TEST_F (SamplePlayerTest, DrumModeLongClipPressStopsThenRestartsFromCueOne)
{
    // 90 seconds of audio; updateModeSettings is expected to choose Drum mode for a clip this
    // long.
    player->clip.replaceAudio (juce::AudioBuffer<float> (2, 90 * (int) rate));
    player->updateModeSettings();
    ASSERT_EQ (player->getPlayMode(), SamplePlayer::Drum);
    for (int round = 0; round < 2; ++round)
    {
        press (SamplePlayer::launchIndex, 1.0f, 0.0);
        process();
        EXPECT_TRUE (player->isPlaying()) << round;
        // One block from the first cue, at sample 0, gives 500. In the second round this also
        // shows that playback restarts and does not resume where it stopped.
        EXPECT_NEAR (player->getPosition(), blockSize, 1.0) << round;
        press (SamplePlayer::launchIndex, 0.0f, 0.0);
        press (SamplePlayer::launchIndex, 1.0f, 10.0);
        process();
        EXPECT_EQ (player->getTransportState(), SamplePlayer::Stopped) << round;
        // The button has to be let go, and a block has to see it, before the next round's press
        // can count as new.
        press (SamplePlayer::launchIndex, 0.0f, 0.0);
        process();
    }
}

TEST_F (SamplePlayerTest, CyclePlayModeGoesToTrackOnlyForABarOrMore)
{
    const std::pair<int, SamplePlayer::PlayMode> cases[] = { { 48000, SamplePlayer::Sample },
                                                             { 96000, SamplePlayer::Track } };
    for (const auto& [length, mode] : cases)
    {
        // A fresh player for each length, since the play mode reached in one case would otherwise
        // be the starting point of the next.
        player = std::make_unique<SamplePlayer>();
        player->prepareToPlay (rate, blockSize);
        player->clip.replaceAudio (juce::AudioBuffer<float> (2, length));
        player->cyclePlayMode(); // Sample -> Loop
        ASSERT_EQ (player->getPlayMode(), SamplePlayer::Loop);
        // From Loop the next mode depends on the clip's length. At 120 bpm 48000 samples are half
        // a bar, so the cycle returns to Sample; 96000 are a whole bar, so it goes to Track.
        player->cyclePlayMode();
        EXPECT_EQ (player->getPlayMode(), mode) << length;
    }
}

TEST_F (SamplePlayerTest, ScrubRunsTowardsTheTargetOrJumps)
{
    player->prepareToPlay (44100.0, blockSize);
    player->clip.replaceAudio (juce::AudioBuffer<float> (2, 200000));
    // Three of the speeds fit the distance divided by a tenth of a second, 4410 samples: 44100
    // gives 10, -4410 gives -1, and 88200 would give 20 but is held at 16. The farthest target
    // does not follow this and ends at 4.
    const std::pair<int, float> cases[] = { { 44100, 10.0f }, { 88200, 16.0f }, { 176400, 4.0f }, { -4410, -1.0f } };
    for (const auto& [target, freq] : cases)
    {
        player->scrubTowards (target);
        EXPECT_FLOAT_EQ (player->param (SamplePlayer::freqIndex)->getCurrentValue(), freq) << target;
    }
}

// ---- A new processing rate -----------------------------------------------------------------------

// Audio held only in memory (a recording not saved yet, or a clip whose file has gone since it was
// loaded) is converted to a new processing rate: it keeps its pitch and its length in seconds.
class SamplePlayerRateTest : public SamplePlayerTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P (SamplePlayerRateTest, AClipHeldOnlyInMemoryKeepsItsPitchAndLengthAtANewRate)
{
    const bool isFromGoneFile = GetParam();
    const int length = (int) rate; // one second
    const auto input = makeSine (length, 300.0, rate);
    // Runs the pending work and the message loop until the loader is idle and the clip has the
    // expected length. The length matters too, since an idle loader may just not have started yet.
    auto settled = [this] (int expectedLength)
    {
        return parvane::test::runUntil (
            [&]
            {
                player->dispatchPendingWork();
                return !player->clip.isLoaderBusy() && !player->clip.isLoading() &&
                       player->clip.getNumSamples() == expectedLength;
            },
            20000);
    };

    if (isFromGoneFile)
    {
        const auto file = parvane::test::scratchDirectory().getNonexistentChildFile ("gone", ".wav");
        {
            // The inner scope destroys the writer, which completes the WAV header and closes the
            // file before the player loads it.
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (input, 0, length));
        }
        player->loadMediaFile (file);
        // The file may be deleted only after it is fully loaded; from then on the clip's memory is
        // the sole source for the conversion.
        ASSERT_TRUE (settled (length));
        ASSERT_TRUE (file.deleteFile());
    }
    else
    {
        recordWhole (input);
        ASSERT_EQ (player->clip.getNumSamples(), length);
    }

    constexpr double newRate = 44100.0;
    // The shared rate is changed before prepareToPlay, so that both agree when the player looks at
    // its clip again.
    shared->setSampleRateAndBlockSize (newRate, blockSize);
    player->prepareToPlay (newRate, blockSize);
    // One second stays one second: 48000 samples become 44100.
    EXPECT_TRUE (settled ((int) newRate)) << player->clip.getNumSamples();

    // 300 Hz at the new rate, not 300 x 48 / 44.1.
    player->triggerAt (0, 1.0f, false);
    const auto out = render ((int) newRate / 2);
    // A window from 0.1 to 0.3 seconds, past the fade-in and exactly 60 periods of 300 Hz long. A
    // clip played without conversion would sound at 326.5 or 275.6 Hz and fit badly.
    const int start = 4410, count = 8820;
    double total = 0.0;
    for (int i = start; i < start + count; ++i)
        total += (double) out[(size_t) i] * out[(size_t) i] / count;
    const auto fit = parvane::test::fitSine (out.data() + start, count, 300.0 / newRate);
    // Silence would make the quotient below meaningless, so there must be a signal before its
    // pitch is judged.
    ASSERT_GT (total, 1.0e-4);
    EXPECT_GT (1.0 - fit.residualRms * fit.residualRms / total, 0.97);
}

INSTANTIATE_TEST_SUITE_P (Sources, SamplePlayerRateTest, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? "FileGone" : "Recording"; });

// ---- Real-time safety --------------------------------------------------------------------------

TEST_F (SamplePlayerTest, NoAllocationWhilePlayingFastWithKeySync)
{
    player->clip.replaceAudio (makeSine (10 * 48000, 440.0, rate));
    player->param (SamplePlayer::freqIndex)->setPlainValue (1.07f);
    player->param (SamplePlayer::pitchSemisIndex)->setPlainValue (2.0f);
    player->param (SamplePlayer::tempoIndex)->setPlainValue (1.07f);
    player->param (SamplePlayer::sliceTriggerIndex)->setPlainValue (1.0f);
    player->triggerAt (0, 1.0f, false);
    // Two blocks run before counting begins, so whatever the first blocks after the parameter
    // changes and the trigger have to set up is not counted.
    process();
    process();
    // Buffers are made before the guard and reused. The fixture's process would allocate a buffer
    // of its own for every block and spoil the count.
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    parvane::test::AllocationGuard guard;
    for (int i = 0; i < 50; ++i)
    {
        buffer.clear();
        player->processBlock (buffer, midi);
    }
    EXPECT_EQ (guard.allocations(), 0u);
}

TEST_F (SamplePlayerTest, NoAllocationWhileRecording)
{
    player->startRecording();
    // The recording begins in this block, before the guard exists, so its start is not part of the
    // count.
    process();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    parvane::test::AllocationGuard guard;
    // 100 blocks are 50000 samples, about a second. No pending work is dispatched meanwhile, so
    // the audio must fit into storage the recording already has.
    for (int i = 0; i < 100; ++i)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, blockSize);
        player->processBlock (buffer, midi);
    }
    EXPECT_EQ (guard.allocations(), 0u);
    // Rules out that the count stayed at zero merely because the recording had stopped.
    EXPECT_TRUE (player->isRecording());
}

TEST_F (SamplePlayerTest, LoadPlayAndClearWhileTheAudioThreadRuns)
{
    const auto file = parvane::test::scratchDirectory().getNonexistentChildFile ("player", ".wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        const auto audio = makeSine (24000, 440.0, rate);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    std::atomic<bool> running{ true };
    std::atomic<int> blocksDone{ 0 };
    std::thread audioThread (
        [&]
        {
            // These blocks of 256 samples are shorter than the 500 the player was prepared for.
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            while (running.load())
            {
                buffer.clear();
                player->processBlock (buffer, midi);
                blocksDone.fetch_add (1);
            }
        });

    for (int round = 0; round < 30; ++round)
    {
        player->loadMediaFile (file);
        // Waits up to 200 short sleeps for the loader and then goes on regardless, so a slow load
        // only means that the trigger and the clear meet a clip that is not ready.
        for (int wait = 0; wait < 200 && player->clip.isLoaderBusy(); ++wait)
            juce::Thread::sleep (1);
        player->triggerAt (-1, 1.0f, false);
        // The sample plays for a few blocks before it is cleared under the audio thread.
        for (const int until = blocksDone.load() + 3; blocksDone.load() < until;)
            std::this_thread::yield();
        // Clears the sample while the other thread may be inside processBlock; the dispatch then
        // completes the clear before the next round loads the file again.
        player->clearSample();
        player->dispatchPendingWork();
    }

    running.store (false);
    audioThread.join();
    file.deleteFile();
    // No values are compared: the test passes by getting through all rounds and joining the
    // thread.
    SUCCEED();
}
} // namespace

namespace
{
// A host may destroy a player on a thread of its own while the player's work timer is carrying out
// a parameter reaction on the message thread. Here the reaction ("Clear", set off the message
// thread) waits for the player's tree lock, which a third thread holds until the destroying thread
// has had plenty of time; the destruction must wait for the reaction instead of freeing what it
// uses under it.
TEST (SamplePlayerLifetime, DestroyedOffTheMessageThreadWaitsForItsRunningWork)
{
    // Shared data made on a host's thread, which makes its library only on first use: then no
    // listener of the library takes the message-manager lock on the way out (and happens to wait
    // for the work).
    ASSERT_TRUE (parvane::test::sharedDataIsReleased());
    std::shared_ptr<MySharedData> shared;
    // Joined on the spot, so the instance is complete before it is used here; the pointer outside
    // the thread keeps it alive afterwards.
    std::thread ([&] { shared = MySharedData::getInstance(); }).join();
    parvane::test::ScopedSharedRate sharedRate{ 48000.0, 512 };
    ASSERT_FALSE (MySharedData::getInstance()->hasLibraryManager());
    // What else of a processor reports message-thread contracts when destroyed here is not this
    // test's matter: only the player's own work counts.
    const auto previousHandler = ThreadChecks::setViolationHandler ([] (const char*, const char*, int) {});
    auto player = std::make_unique<SamplePlayer>();
    player->prepareToPlay (48000.0, 512);

    // The threads reach the player through this pointer, because the destroying thread resets the
    // unique_ptr while the holder is still using the object.
    auto* raw = player.get();
    std::atomic<bool> isTreeLocked{ false }, isDestroyed{ false };
    std::thread holder (
        [&]
        {
            // The lock belongs to the player, so the player has to outlive this scope. It does
            // because the destruction waits for the reaction, and the reaction waits for this
            // lock.
            const juce::ScopedLock tl (raw->treeLock);
            // Noted for the message thread, whose work timer reacts within 20 ms and then waits here.
            raw->param (SamplePlayer::clearIndex)->setNormalisedValue (1.0f, true, 0.0);
            isTreeLocked = true;
            // The lock is held for about 400 ms and the destruction begins after about 150, which
            // leaves some 250 ms in which the reaction is blocked and the player is being
            // destroyed.
            juce::Thread::sleep (400);
        });
    // Waits without running the message loop, so the reaction cannot start before the lock is held
    // and has to block on it.
    while (!isTreeLocked.load())
        std::this_thread::yield();
    std::thread destroyer (
        [&]
        {
            juce::Thread::sleep (150);
            player.reset();
            isDestroyed = true;
        });

    // Runs the message loop, and so the reaction, on this thread until the player is gone. A
    // failed expectation lets the test go on to the joins; returning early would destroy threads
    // that are still joinable.
    EXPECT_TRUE (parvane::test::runUntil ([&] { return isDestroyed.load(); }, 10000));
    holder.join();
    destroyer.join();
    // The handler is global, so it is put back for the tests that follow, once both threads have
    // ended.
    ThreadChecks::setViolationHandler (previousHandler);
}
} // namespace
