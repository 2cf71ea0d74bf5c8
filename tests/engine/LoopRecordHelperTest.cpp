#include "engine/LoopRecordHelper.h"

#include <gtest/gtest.h>

namespace
{
constexpr int bar = 96000;
constexpr int fade = bar / 32; // 3000

juce::AudioBuffer<float> constant (int length, float value)
{
    juce::AudioBuffer<float> audio (2, length);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (audio.getWritePointer (c), value, length);
    return audio;
}
} // namespace

// 2.5 bars recorded from 0: the loop is 2 bars; the half bar past its end is added onto its start.
TEST (LoopRecordHelper, FadesFoldsAndTrimsTwoAndAHalfBars)
{
    auto audio = constant (240000, 1.0f);
    LoopRecordHelper::foldLoop (audio, 0, 240000, 192000, fade, false);

    ASSERT_EQ (audio.getNumSamples(), 192000);
    for (int c = 0; c < 2; ++c)
    {
        // Fade-in i / F, plus the folded overhang (192000 + i, untouched by either fade) = 1.
        EXPECT_FLOAT_EQ (audio.getSample (c, 0), 1.0f);
        EXPECT_FLOAT_EQ (audio.getSample (c, 1500), 1.5f);
        EXPECT_FLOAT_EQ (audio.getSample (c, fade), 2.0f);
        // The folded fade-out: 45000 + i carries 1 + (1 - i / F) from sample 237000 + i.
        EXPECT_FLOAT_EQ (audio.getSample (c, 45000), 2.0f);
        EXPECT_FLOAT_EQ (audio.getSample (c, 46500), 1.5f);
        EXPECT_NEAR (audio.getSample (c, 47999), 1.0f + 1.0f / fade, 1.0e-6f);
        // Past the overhang only the recording itself.
        EXPECT_FLOAT_EQ (audio.getSample (c, 48000), 1.0f);
        EXPECT_FLOAT_EQ (audio.getSample (c, 191999), 1.0f);
    }
}

TEST (LoopRecordHelper, ClearBufferGetsNoFadesAndACopiedOverhang)
{
    auto audio = constant (240000, 0.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 240000; ++i)
            audio.setSample (c, i, (float) i);
    LoopRecordHelper::foldLoop (audio, 0, 240000, 192000, fade, true);

    ASSERT_EQ (audio.getNumSamples(), 192000);
    EXPECT_FLOAT_EQ (audio.getSample (0, 0), 192000.0f);
    EXPECT_FLOAT_EQ (audio.getSample (1, 47999), 239999.0f);
    EXPECT_FLOAT_EQ (audio.getSample (0, 48000), 48000.0f);
}

TEST (LoopRecordHelper, OutOfRangePositionsStayInsideTheBuffer)
{
    auto audio = constant (1000, 1.0f);
    LoopRecordHelper::foldLoop (audio, -50, 5000, 300, 64, false);
    EXPECT_EQ (audio.getNumSamples(), 300);
    EXPECT_TRUE (std::isfinite (audio.getMagnitude (0, 300)));
}

// The worker publishes the finished loop as the clip's audio and says so once.
TEST (LoopRecordHelper, WorkerPublishesTheLoopIntoTheClip)
{
    AudioClip clip;
    clip.setSampleRate (48000.0f);
    LoopRecordHelper helper (clip);
    helper.finishLoop (constant (240000, 1.0f), 0, 240000, 192000, bar);
    ASSERT_TRUE (helper.waitForThreadToExit (10000));
    EXPECT_TRUE (helper.takeFinished());
    EXPECT_FALSE (helper.takeFinished());
    ASSERT_EQ (clip.getNumSamples(), 192000);
    const AudioClip::AudioReadScope scope (clip);
    EXPECT_FLOAT_EQ (scope.getAudio()->getSample (1, 1500), 1.5f);
}
