#include "engine/SamplePlayerMidiAdaptor.h"

#include "engine/SamplePlayer.h"
#include "support/AllocationGuard.h"
#include "support/ScopedSharedRate.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480;

class SamplePlayerMidiAdaptorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        player = std::make_unique<SamplePlayer>();
        player->prepareToPlay (rate, blockSize);
        adaptor = std::make_unique<SamplePlayerMidiAdaptor> (*player);
    }

    void TearDown() override
    {
        adaptor.reset();
        player.reset();
    }

    void loadClip()
    {
        juce::AudioBuffer<float> audio (2, 48000);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (audio.getWritePointer (c), 0.25f, 48000);
        player->clip.replaceAudio (std::move (audio));
    }

    void process (int blocks = 1)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, blockSize);
            player->processBlock (buffer, midi);
        }
    }

    // The change as the adaptor hears it from a parameter on the message thread.
    void change (int index, float value) { adaptor->parameterValueChanged (index, value); }

    parvane::test::ScopedSharedRate sharedRate{ rate, blockSize };
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    std::unique_ptr<SamplePlayer> player;
    std::unique_ptr<SamplePlayerMidiAdaptor> adaptor;
};
} // namespace

TEST_F (SamplePlayerMidiAdaptorTest, ClearCueUnsetsOnlyAtExactlyOne)
{
    const float before = player->getCuePoint (2);
    change (SamplePlayer::firstClearCueIndex + 2, 0.5f);
    EXPECT_FLOAT_EQ (player->getCuePoint (2), before);
    change (SamplePlayer::firstClearCueIndex + 2, 1.0f);
    EXPECT_FLOAT_EQ (player->getCuePoint (2), -1.0f);
    EXPECT_NE (player->getCuePoint (3), -1.0f);
}

TEST_F (SamplePlayerMidiAdaptorTest, StopAtAnyValueStopsAtTheNextBlock)
{
    loadClip();
    for (float value : { 0.0f, 0.3f, 1.0f })
    {
        player->triggerAt (0, 1.0f, false);
        process (2);
        ASSERT_TRUE (player->isPlaying()) << value;
        change (SamplePlayer::stopIndex, value);
        process();
        EXPECT_FALSE (player->isPlaying()) << value;
    }
}

TEST_F (SamplePlayerMidiAdaptorTest, RecordStartsRecordingOrStackingAndEndsARecording)
{
    // No clip: a recording starts.
    player->param (SamplePlayer::recordIndex)->setNormalisedValue (1.0f, false, 0.0);
    change (SamplePlayer::recordIndex, 1.0f);
    process (4);
    EXPECT_TRUE (player->isRecording());

    // While recording (Sample mode): the recording ends and becomes the clip.
    change (SamplePlayer::recordIndex, 0.0f);
    process();
    player->dispatchPendingWork();
    EXPECT_FALSE (player->isRecording());
    EXPECT_GT (player->clip.getNumSamples(), 0);

    // With a clip: stacking starts, and stops again.
    change (SamplePlayer::recordIndex, 1.0f);
    EXPECT_TRUE (player->isStacking());
    EXPECT_FALSE (player->isRecording());
    change (SamplePlayer::recordIndex, 0.0f);
    EXPECT_FALSE (player->isStacking());
}

// Changes heard on another thread (MIDI learn, automation) only leave a note there: the clip is
// cleared and the recording started by the message thread's next pass.
TEST_F (SamplePlayerMidiAdaptorTest, AudioThreadChangesAreCarriedOutOnTheMessageThread)
{
    loadClip();
    std::uint64_t allocations = 1;
    std::thread audio (
        [&]
        {
            parvane::test::AllocationGuard guard;
            adaptor->parameterValueChanged (SamplePlayer::clearIndex, 1.0f);
            allocations = guard.allocations();
        });
    audio.join();
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (player->clip.getNumSamples(), 48000);
    player->dispatchPendingWork(); // the player's own adaptor has nothing pending
    EXPECT_EQ (player->clip.getNumSamples(), 48000);
    adaptor->dispatchPending();
    EXPECT_EQ (player->clip.getNumSamples(), 0);
}

// Mapped notes play the pad while "Record", "Clear" and "Stop" move under automation, all on the
// audio thread: the pad plays and nothing is allocated there.
TEST_F (SamplePlayerMidiAdaptorTest, NoAllocationOnTheAudioThreadWhileRecordingAndPlayingPads)
{
    loadClip();
    auto* launch = player->param (SamplePlayer::launchIndex);
    for (int n = 0; n < 8; ++n)
        launch->addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::noteOn (1, 36 + n, (juce::uint8) 100), ""));
    process();
    std::uint64_t allocations = 1;
    int blocksStartedByACue = 0;
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (4096);
            process(); // warm-up on this thread
            parvane::test::AllocationGuard guard;
            for (int i = 0; i < 50; ++i)
            {
                midi.clear();
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + i % 8, (juce::uint8) 100), 10);
                midi.addEvent (juce::MidiMessage::noteOff (1, 36 + (i + 7) % 8), 200);
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, blockSize);
                // What MIDI learn and automation report on this thread.
                adaptor->parameterValueChanged (SamplePlayer::recordIndex, (float) (i % 2));
                adaptor->parameterValueChanged (SamplePlayer::clearIndex, 1.0f);
                adaptor->parameterValueChanged (SamplePlayer::stopIndex, 1.0f);
                player->lastTriggerParam.store (nullptr);
                player->processBlock (buffer, midi);
                if (player->lastTriggerParam.load() == launch && player->isPlaying())
                    ++blocksStartedByACue;
            }
            allocations = guard.allocations();
        });
    audio.join();
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (blocksStartedByACue, 50);
    player->dispatchPendingWork();
    // The last noted "Clear" reaches the message thread and clears the clip there.
    adaptor->dispatchPending();
    EXPECT_EQ (player->param (SamplePlayer::clearIndex)->getValue(), 0.0f);
    EXPECT_EQ (player->clip.getNumSamples(), 0);
}

TEST_F (SamplePlayerMidiAdaptorTest, AMidiNoteMappedToAPadPlaysThatPad)
{
    loadClip();
    auto* launch = player->param (SamplePlayer::launchIndex);
    launch->addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 127), ""));
    process (2);
    EXPECT_FALSE (player->isPlaying());

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 41, (juce::uint8) 127), 0); // not mapped
    buffer.clear();
    player->processBlock (buffer, midi);
    EXPECT_FALSE (player->isPlaying());

    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 127), 100);
    buffer.clear();
    player->processBlock (buffer, midi);
    EXPECT_TRUE (player->isPlaying());
    EXPECT_EQ (player->lastTriggerParam.load(), launch);
    // The clip is heard from the note's own sample on (rising over its 20 ms fade-in).
    EXPECT_EQ (player->getRenderBuffer().getMagnitude (0, 0, 100), 0.0f);
    EXPECT_GT (player->getRenderBuffer().getMagnitude (0, 100, blockSize - 100), 0.0f);
    process (2);
    EXPECT_NEAR (player->getRenderBuffer().getMagnitude (0, 0, blockSize), 0.25f, 0.01f);
}
