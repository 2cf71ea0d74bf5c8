/*
 * Checks that a recording take accepts samples only up to the storage it holds and hands them back
 * as one continuous stereo buffer. The tests fill it at explicit positions with samples that carry
 * their own position as value.
 */
#include "engine/RecordingTake.h"

#include <gtest/gtest.h>

namespace
{
juce::AudioBuffer<float> makeCounting (int length, int from)
{
    juce::AudioBuffer<float> audio (2, length);
    for (int i = 0; i < length; ++i)
    {
        audio.setSample (0, i, (float) (from + i));
        audio.setSample (1, i, -(float) (from + i));
    }
    return audio;
}

TEST (RecordingTake, NeverWritesPastItsStorage)
{
    RecordingTake take;
    take.begin (1000);
    const int capacity = take.getCapacity();
    ASSERT_EQ (capacity, RecordingTake::chunkSamples);

    const auto input = makeCounting (capacity + 5000, 0);
    EXPECT_EQ (take.write (input, input.getNumSamples(), 0), capacity);
    EXPECT_EQ (take.getDroppedSamples(), 5000);
    EXPECT_EQ (take.getWrittenEnd(), capacity);
    // Starts ten samples past the end, so nothing fits and the count is 0.
    EXPECT_EQ (take.write (input, 10, capacity + 10), 0);

    const auto audio = take.takeAudio (capacity + 100);
    ASSERT_EQ (audio.getNumSamples(), capacity + 100);
    EXPECT_EQ (audio.getSample (0, capacity - 1), (float) (capacity - 1));
    EXPECT_EQ (audio.getSample (1, capacity - 1), -(float) (capacity - 1));
    // Samples asked for beyond the storage come back as silence.
    EXPECT_EQ (audio.getSample (0, capacity + 50), 0.0f);
}

TEST (RecordingTake, GrowsAheadOfTheWriterAcrossChunks)
{
    RecordingTake take;
    take.begin (10);
    const int total = 3 * RecordingTake::chunkSamples + 123;
    for (int at = 0; at < total; at += 1000)
    {
        // Comes before each write, so that room is there before the samples arrive.
        ASSERT_TRUE (take.topUp (2000));
        const int n = std::min (1000, total - at);
        ASSERT_EQ (take.write (makeCounting (n, at), n, at), n);
    }
    const auto audio = take.takeAudio (total);
    for (int i = 0; i < total; i += 777)
        ASSERT_EQ (audio.getSample (0, i), (float) i) << i;
    // Handing the audio over leaves the take without storage.
    EXPECT_EQ (take.getCapacity(), 0);
}
} // namespace
