/*
 * Checks the play head that supplies tempo and position, either by counting its own blocks or by
 * following a host. Advance moves samples, seconds and beats on by one block; syncFromHost takes
 * over what the host reports and falls back on earlier values for part of the rest. Other threads
 * may call getPosition meanwhile, so a published position must be whole, and neither writing nor
 * reading it may allocate. The last group covers getBeatInBar, which derives a beat number from a
 * position alone.
 */
#include "context/CustomPlayHead.h"

#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
using PositionInfo = juce::AudioPlayHead::PositionInfo;

// Uses EXPECT because ASSERT cannot appear in a function that returns a value. The default
// position then avoids dereferencing an empty optional after the failure is noted.
PositionInfo positionOf (const CustomPlayHead& playHead)
{
    const auto position = playHead.getPosition();
    EXPECT_TRUE (position.hasValue());
    return position.hasValue() ? *position : PositionInfo();
}

// A host play head that reports whatever the test puts in it.
struct FakeHost : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> reported;
    juce::Optional<PositionInfo> getPosition() const override { return reported; }
};

TEST (CustomPlayHead, StartsAt120BpmFourFourPlayingAtZero)
{
    CustomPlayHead playHead;
    const auto p = positionOf (playHead);
    // The fallback differs from the expected value, here and for the position below, so a missing
    // value fails the test.
    EXPECT_EQ (p.getBpm().orFallback (0.0), 120.0);
    EXPECT_EQ (getBeatsPerBar (p), 4);
    EXPECT_EQ (p.getPpqPosition().orFallback (-1.0), 0.0);
    ASSERT_TRUE (p.getFrameRate().hasValue());
    EXPECT_EQ (p.getFrameRate()->getBaseRate(), 30);
    EXPECT_TRUE (p.getIsPlaying());
}

TEST (CustomPlayHead, AdvanceMovesByTheTempo)
{
    CustomPlayHead playHead;
    playHead.advance (441, 44100.0f); // 10 ms at 2 beats per second
    const auto p = positionOf (playHead);
    EXPECT_NEAR (*p.getPpqPosition(), 0.02, 1.0e-7);
    EXPECT_EQ (*p.getTimeInSamples(), 441);
    EXPECT_NEAR (*p.getTimeInSeconds(), 0.01, 1.0e-9);
}

TEST (CustomPlayHead, LastBarStartJumpsOnceMoreThanABarHasPassed)
{
    CustomPlayHead playHead;
    double ppq = 0.0;
    // Each block adds 4410 / 44100 x 2 = 0.2 beats, so the loop runs well past the bar line at
    // beat 4.
    while (ppq < 5.0)
    {
        playHead.advance (4410, 44100.0f); // a fifth of a beat per block
        const auto p = positionOf (playHead);
        ppq = *p.getPpqPosition();
        const double lastBarStart = *p.getPpqPositionOfLastBarStart();
        // Around beat 4 nothing is checked: rounding in the running sum decides whether that block
        // falls just before or just after the bar line.
        if (ppq < 3.999)
        {
            EXPECT_EQ (lastBarStart, 0.0) << "at " << ppq;
        }
        else if (ppq > 4.001)
        {
            EXPECT_EQ (lastBarStart, 4.0) << "at " << ppq;
        }
    }
}

TEST (CustomPlayHead, TimeInSamplesStaysExactPastSixMinutes)
{
    // 2^24 samples (6.3 minutes at 44.1 kHz) is where a float count starts losing samples.
    CustomPlayHead playHead;
    // 40000 x 511 = 20,440,000, beyond 2^24 = 16,777,216. Past that point a float holds even
    // integers only, so adding an odd 511 would round in a float count.
    constexpr int blocks = 40000;
    for (int i = 0; i < blocks; ++i)
        playHead.advance (511, 44100.0f);

    const auto p = positionOf (playHead);
    EXPECT_EQ (*p.getTimeInSamples(), int64_t{ blocks } * 511);
    EXPECT_NEAR (*p.getTimeInSeconds(), blocks * 511 / 44100.0, 1.0e-9);
}

TEST (CustomPlayHead, InvalidSampleRateLeavesThePositionFinite)
{
    CustomPlayHead playHead;
    // Samples divided by a rate of 0 would give an infinite or undefined time. The beat position
    // has to stand still instead, while the sample count still moves on by 512.
    playHead.advance (512, 0.0f);
    const auto p = positionOf (playHead);
    EXPECT_EQ (*p.getPpqPosition(), 0.0);
    EXPECT_EQ (*p.getTimeInSamples(), 512);
}

TEST (CustomPlayHead, SetBpmIsSeenAtOnceAndDrivesTheNextBlock)
{
    CustomPlayHead playHead;
    playHead.setBpm (60.0f);
    EXPECT_EQ (positionOf (playHead).getBpm().orFallback (0.0), 60.0);

    // One second at 60 beats per minute is one beat; at the initial 120 it would be two.
    playHead.advance (44100, 44100.0f);
    const auto p = positionOf (playHead);
    EXPECT_EQ (*p.getBpm(), 60.0);
    EXPECT_NEAR (*p.getPpqPosition(), 1.0, 1.0e-6);
}

TEST (CustomPlayHead, FollowsTheHostAndKeepsWhatTheHostLeavesOut)
{
    CustomPlayHead playHead;
    playHead.setBpm (90.0f);
    playHead.advance (44100, 44100.0f); // 1.5 beats

    FakeHost host;
    PositionInfo partial; // no tempo, no position, no times
    partial.setIsPlaying (false);
    partial.setIsRecording (true);
    partial.setTimeSignature (juce::AudioPlayHead::TimeSignature{ 3, 4 });
    host.reported = partial;

    playHead.syncFromHost (&host);
    auto p = positionOf (playHead);
    EXPECT_EQ (*p.getBpm(), 90.0);
    // The block of 44100 samples had moved the head from 0 to 1.5 beats. A host that gives no
    // position gets the start of that block, 0, not its end.
    EXPECT_NEAR (*p.getPpqPosition(), 0.0, 1.0e-9) << "the position of the last block's start";
    EXPECT_EQ (*p.getPpqPositionOfLastBarStart(), 0.0);
    EXPECT_FALSE (p.getIsPlaying());
    EXPECT_TRUE (p.getIsRecording());
    EXPECT_EQ (getBeatsPerBar (p), 3);
    // Sample time and frame rate follow another rule than tempo and position: what the host leaves
    // out is reported as absent, even though advance had counted 44100 samples.
    EXPECT_FALSE (p.getTimeInSamples().hasValue());
    EXPECT_FALSE (p.getFrameRate().hasValue());

    PositionInfo full;
    full.setBpm (133.0);
    full.setPpqPosition (17.25);
    full.setPpqPositionOfLastBarStart (15.0);
    full.setTimeInSamples (123456);
    full.setTimeInSeconds (2.8);
    host.reported = full;
    playHead.syncFromHost (&host);
    p = positionOf (playHead);
    EXPECT_EQ (*p.getBpm(), 133.0);
    EXPECT_EQ (*p.getPpqPosition(), 17.25);
    // The host's own bar start is taken over as given.
    EXPECT_EQ (*p.getPpqPositionOfLastBarStart(), 15.0);
    EXPECT_EQ (*p.getTimeInSamples(), 123456);
    EXPECT_EQ (getBeatsPerBar (p), 3) << "a missing time signature keeps the previous one";

    // A host with no position at all, or a later block without a position, changes nothing.
    host.reported = juce::nullopt;
    playHead.syncFromHost (&host);
    playHead.syncFromHost (nullptr);
    EXPECT_EQ (*positionOf (playHead).getPpqPosition(), 17.25);

    // Unlike the two calls above, the host now does report a position, but one with every field
    // empty. The beat position of the last report still stands.
    host.reported = PositionInfo();
    playHead.syncFromHost (&host);
    EXPECT_EQ (*positionOf (playHead).getPpqPosition(), 17.25);
}

TEST (CustomPlayHead, ANonFiniteHostTimeCountsAsAbsent)
{
    CustomPlayHead playHead;
    FakeHost host;
    for (double broken : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        PositionInfo info;
        info.setTimeInSeconds (broken);
        info.setTimeInSamples (4410);
        host.reported = info;
        playHead.syncFromHost (&host);
        const auto p = positionOf (playHead);
        EXPECT_FALSE (p.getTimeInSeconds().hasValue()) << broken;
        // Each field is judged by itself: the unusable seconds are dropped, and the sample time
        // from the same report is kept.
        EXPECT_EQ (*p.getTimeInSamples(), 4410);
    }
}

TEST (CustomPlayHead, AdvanceAndSyncDoNotAllocate)
{
    CustomPlayHead playHead;
    FakeHost host;
    PositionInfo full;
    full.setBpm (100.0);
    full.setPpqPosition (1.0);
    host.reported = full;
    // Runs one block before the guard exists, so memory set up on first use is not counted.
    playHead.advance (512, 48000.0f);

    parvane::test::AllocationGuard guard;
    for (int i = 0; i < 8; ++i)
    {
        playHead.advance (512, 48000.0f);
        playHead.syncFromHost (&host);
        (void) playHead.getPosition();
    }
    // The guard counts from its construction, so this covers the eight rounds of advance, sync and
    // read.
    EXPECT_EQ (guard.allocations(), 0u);
}

TEST (CustomPlayHead, ReadersOnOtherThreadsNeverSeeAHalfWrittenPosition)
{
    // Every published position satisfies seconds = samples / rate and ppq = samples / 22050 (at
    // 120 bpm and 44.1 kHz), so a mix of two positions shows up as a mismatch.
    CustomPlayHead playHead;
    std::atomic<bool> done{ false };
    std::atomic<int> mismatches{ 0 };
    // Counted so that the writer can go on until real reading has happened; without reads, zero
    // mismatches would prove nothing.
    std::atomic<long> reads{ 0 };

    auto reader = [&]
    {
        while (!done.load (std::memory_order_acquire))
        {
            const auto p = *playHead.getPosition();
            const auto samples = static_cast<double> (p.getTimeInSamples().orFallback (0));
            // One block of 64 samples changes the seconds by about 0.00145 and the beats by about
            // 0.0029. Both exceed their tolerances, so even a mix of two neighbouring positions is
            // noticed.
            if (std::abs (p.getTimeInSeconds().orFallback (0.0) - samples / 44100.0) > 1.0e-9 ||
                std::abs (p.getPpqPosition().orFallback (0.0) - samples / 22050.0) > 1.0e-3)
                mismatches.fetch_add (1);
            reads.fetch_add (1);
        }
    };

    std::thread readerA (reader), readerB (reader);
    // Until the readers have had their share too: on a loaded machine they may start late.
    for (int i = 0; i < 200000 || reads.load() < 1000; ++i)
        playHead.advance (64, 44100.0f);
    // The release store pairs with the readers' acquire load. They leave their loops after it, so
    // the joins below can finish.
    done.store (true, std::memory_order_release);
    readerA.join();
    readerB.join();

    EXPECT_EQ (mismatches.load(), 0);
    EXPECT_GT (reads.load(), 0);
}

// One position and the beat expected for it. The numerator also encodes the two special cases, a
// signature that is absent and one that is present but 0.
struct BeatCase
{
    bool hasPosition;
    double ppq;
    int numerator; // 0 = no time signature given, -1 = a numerator of 0
    int expectedBeat;
};

class BeatInBar : public testing::TestWithParam<BeatCase>
{
};

TEST_P (BeatInBar, CountsFromOne)
{
    const auto& c = GetParam();
    PositionInfo p;
    if (c.hasPosition)
        p.setPpqPosition (c.ppq);
    if (c.numerator > 0)
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature{ c.numerator, 4 });
    else if (c.numerator < 0)
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature{ 0, 4 });
    EXPECT_EQ (getBeatInBar (p), c.expectedBeat);
}

// The beat is the whole part of the position within its bar, plus one: 5.5 in four is 1.5 beats
// into the second bar, so beat 2, and 7.0 in three is 1 beat into the third, so beat 2 too. Before
// zero the position is rounded down and wrapped: -0.5 goes to -1, then 3, giving beat 4; -5.5 goes
// to -6, then 2, giving beat 3. A missing signature counts as four; a missing position or a
// numerator of 0 gives beat 1.
INSTANTIATE_TEST_SUITE_P (Cases, BeatInBar,
                          testing::Values (BeatCase{ true, 5.5, 4, 2 }, BeatCase{ true, 5.5, 0, 2 },
                                           BeatCase{ true, 0.0, 4, 1 }, BeatCase{ true, 3.99, 4, 4 },
                                           BeatCase{ true, 7.0, 3, 2 }, BeatCase{ false, 0.0, 4, 1 },
                                           BeatCase{ true, 5.5, -1, 1 },
                                           // Pre-roll counts back through the previous bar.
                                           BeatCase{ true, -0.5, 4, 4 }, BeatCase{ true, -4.0, 4, 1 },
                                           BeatCase{ true, -5.5, 4, 3 }));
} // namespace
