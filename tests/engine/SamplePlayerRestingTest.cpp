#include "engine/ParvaneProcessor.h"

#include "engine/SamplePlayer.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "hosting/InternalEffectFactory.h"
#include "hosting/PluginReferencer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// A player with nothing to play and nothing waiting rests: its blocks cost next to nothing. These
// run the same session twice, with the players resting and with every block in full, and ask for
// the same output to the bit, a wake-up on the very sample of the event, and rest before and after.

namespace
{
constexpr double rate = 44100.0;
constexpr int preparedBlockSize = 32;

// A host transport at 120 bpm in 4/4 (a bar is 88200 samples) that starts or stands where told.
struct Transport : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (samples);
        info.setPpqPosition ((double) samples * 2.0 / rate);
        info.setBpm (120.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature{ 4, 4 });
        info.setIsPlaying (playing);
        return info;
    }
    juce::int64 samples = 0;
    bool playing = false;
};

enum class Wake
{
    midiNote,    // a mapped note in the block's MIDI
    press,       // "Launch" pressed at a sample of the block (a view or the host)
    cuePress,    // the last cue pressed at a sample of the block
    posted,      // a launch posted from the message thread, for the next block
    volumeRamp,  // the player's fader moves while it rests, then a press
    sizes,       // block sizes from 1 to 4x the prepared size while it rests, then a press
    barLaunch,   // Track mode: a press waits for the next bar
    transportOn, // Track mode with the transport standing: a press waits for it to start
    tail         // a delay in the player's chain rings on after the clip ends
};

struct RestCase
{
    const char* name;
    Wake wake;
    int hostChannels;
    int wakeBlock;
    int wakeSample;
    // The sample of the block at which the player is first heard, or -1 when not checked.
    int heardAt;
    // Player 1 plays a long clip into the same channel and the host inputs carry sound.
    bool withSound = false;
    // The host inputs carry sound with every third sample -0, and the top strips of "Samples L"
    // and "Samples R" move (volume down, then mute) while the players rest.
    bool signedZerosAndMovingStrips = false;
};

void PrintTo (const RestCase& c, std::ostream* os)
{
    *os << c.name;
}

struct Run
{
    std::array<std::vector<float>, 2> out; // the output's channels 0 and 1
    std::vector<int> rested;               // player 0's blocks rested in a row after each block
    std::vector<int> blockStarts;          // where each block begins in out
    int stoppedAt = -1;                    // the first block after which player 0 had stopped
    // Each side's two channels as its equaliser left them (what the output is mixed from).
    std::array<std::vector<float>, 4> sides;
};

int blockSizeOf (const RestCase& c, int block)
{
    // Sizes from 1 to four times the prepared size while resting.
    if (c.wake == Wake::sizes && block < c.wakeBlock)
        return 1 + (block * 37) % (4 * preparedBlockSize);
    return preparedBlockSize;
}

Run runSession (const RestCase& c, bool rests)
{
    auto p = std::make_unique<ParvaneProcessor>();
    p->setTopLevel (true);
    p->registerParametersAndUser();
    Transport transport;
    transport.playing = c.wake != Wake::transportOn;
    p->setPlayHead (&transport);
    p->prepareToPlay (rate, preparedBlockSize);
    for (auto* player : p->players)
        player->restsWhenIdle = rests;

    // A short one-shot of steady level: it ends within the run, and rest follows again.
    auto* player = p->players[0];
    juce::AudioBuffer<float> clip (2, 2000);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (clip.getWritePointer (ch), 0.5f, clip.getNumSamples());
    player->clip.replaceAudio (std::move (clip));
    // The button the case presses: "Launch", or the last cue.
    auto* pressed = player->param (c.wake == Wake::cuePress ? SamplePlayer::firstCueIndex + SamplePlayer::numCues - 1
                                                            : SamplePlayer::launchIndex);
    if (c.wake == Wake::midiNote)
        pressed->addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 127), ""));
    if (c.wake == Wake::barLaunch || c.wake == Wake::transportOn)
        player->setTrackMode (true);
    if (c.wake == Wake::tail)
    {
        auto& chain = player->getPlayerChain();
        EXPECT_TRUE (chain.addPlugin (getNativeEffectDescription (delayEffectType)));
        chain.getSlot (0)->loadRequests.dispatchPendingMessages();
        EXPECT_TRUE (chain.getSlot (0)->isPluginLoaded());
    }
    if (c.withSound)
    {
        juce::AudioBuffer<float> other (2, 10 * 44100);
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < other.getNumSamples(); ++k)
                other.setSample (ch, k, 0.3f * std::sin (0.02f * (float) (k * (ch + 1))));
        p->players[1]->clip.replaceAudio (std::move (other));
        p->players[1]->triggerAt (-1, 1.0f, false);
    }
    // The next bar begins this far into the wake block.
    if (c.wake == Wake::barLaunch)
        transport.samples = 88200 - (juce::int64) c.wakeBlock * preparedBlockSize - c.wakeSample;
    // In Track mode the press comes first, and waits.
    const bool pressWaits = c.wake == Wake::barLaunch || c.wake == Wake::transportOn;
    const int pressBlock = pressWaits ? c.wakeBlock - 20 : c.wakeBlock;

    Run run;
    juce::MidiBuffer midi;
    juce::int64 sample = 0;
    const int numBlocks = c.wakeBlock + (c.wake == Wake::tail ? 1000 : 200);
    for (int block = 0; block < numBlocks; ++block)
    {
        const int n = blockSizeOf (c, block);
        juce::AudioBuffer<float> buffer (c.hostChannels, n);
        for (int ch = 0; ch < c.hostChannels; ++ch)
            for (int k = 0; k < n; ++k)
                buffer.setSample (ch, k,
                                  c.withSound ? 0.2f * std::sin (0.013f * (float) (sample + k) + (float) ch) : 0.0f);
        if (c.signedZerosAndMovingStrips)
            for (int ch = 0; ch < c.hostChannels; ++ch)
                for (int k = 0; k < n; ++k)
                    buffer.setSample (
                        ch, k,
                        (sample + k) % 3 == 0 ? -0.0f : 0.2f * std::sin (0.017f * (float) (sample + k) + (float) ch));
        midi.clear();
        if (c.signedZerosAndMovingStrips && block == c.wakeBlock / 4)
        {
            p->channels[0].strip.volume->setPlainValue (-6.0f);
            p->channels[2].strip.mute->setPlainValue (1.0f);
        }
        if (c.signedZerosAndMovingStrips && block == c.wakeBlock / 2)
            p->channels[0].strip.mute->setPlainValue (1.0f);

        if (c.wake == Wake::volumeRamp && block == c.wakeBlock / 2)
            player->param (SamplePlayer::stripVolumeIndex)->setPlainValue (-6.0f);
        if (c.wake == Wake::midiNote && block == c.wakeBlock)
            midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 127), c.wakeSample);
        if (c.wake == Wake::posted && block == c.wakeBlock)
            player->addLaunchEvent (0.0, c.wakeSample, 1.0f);
        if (c.wake == Wake::transportOn && block == c.wakeBlock)
            transport.playing = true;
        if (c.wake != Wake::midiNote && c.wake != Wake::posted && c.wake != Wake::tail && block == pressBlock)
            pressed->setNormalisedValue (1.0f, false, pressWaits ? 0.0 : c.wakeSample);
        if (c.wake == Wake::tail && block == c.wakeBlock)
            pressed->setNormalisedValue (1.0f, false, 0.0);
        // The press lets go a block later.
        if (block == pressBlock + 1)
            pressed->setNormalisedValue (0.0f, false, 0.0);

        p->processBlock (buffer, midi);
        transport.samples += transport.playing ? n : 0;

        run.blockStarts.push_back ((int) run.out[0].size());
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < n; ++k)
                run.out[(size_t) ch].push_back (buffer.getSample (ch, k));
        for (int s = 0; s < ParvaneProcessor::numSides; ++s)
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto& side = p->sides[(size_t) s].buffer;
                for (int k = 0; k < n; ++k)
                    run.sides[(size_t) (2 * s + ch)].push_back (side.getSample (ch, k));
            }
        run.rested.push_back (player->getRestingBlocks());
        if (run.stoppedAt < 0 && block > c.wakeBlock && player->getTransportState() == SamplePlayer::Stopped)
            run.stoppedAt = block;
        player->dispatchPendingWork();
        sample += n;
    }
    return run;
}

class RestingPlayers : public ::testing::TestWithParam<RestCase>
{
};
} // namespace

TEST_P (RestingPlayers, WakeOnTheEventsSampleWithTheFullBlocksOutputToTheBit)
{
    const auto& c = GetParam();
    const auto resting = runSession (c, true);
    const auto full = runSession (c, false);

    // The delay in the tail case loads on threads of its own, so two sessions with it need not
    // agree to the bit; its player never rests (below). The sides are compared too: a sign of zero
    // the output's sums would hide shows there.
    auto expectSameBits = [] (const std::vector<float>& a, const std::vector<float>& b, const char* what, size_t ch)
    {
        ASSERT_EQ (a.size(), b.size());
        for (size_t k = 0; k < a.size(); ++k)
            if (std::memcmp (&a[k], &b[k], sizeof (float)) != 0)
            {
                ADD_FAILURE() << what << " channel " << ch << " parts at sample " << k << ": " << a[k] << " vs "
                              << b[k];
                break;
            }
    };
    for (size_t ch = 0; ch < 2 && c.wake != Wake::tail; ++ch)
        expectSameBits (resting.out[ch], full.out[ch], "output", ch);
    for (size_t ch = 0; ch < resting.sides.size() && c.wake != Wake::tail; ++ch)
        expectSameBits (resting.sides[ch], full.sides[ch], "side", ch);

    const auto w = (size_t) c.wakeBlock;
    const auto& out = resting.out[0];
    if (c.wake == Wake::tail)
    {
        // A chain with an effect never rests: the delay's tail rings on after the clip has ended.
        for (int r : resting.rested)
            EXPECT_EQ (r, 0);
        ASSERT_GT (resting.stoppedAt, 0);
        float tail = 0.0f;
        for (size_t k = (size_t) resting.blockStarts[(size_t) resting.stoppedAt + 1]; k < out.size(); ++k)
            tail = std::max (tail, std::abs (out[k]));
        EXPECT_GT (tail, 0.01f);
        return;
    }

    // At rest before the event (a Track-mode press keeps the player awake while it waits), woken in
    // its block, and, for one-shots, at rest again once the clip and its fade-out are over.
    const bool pressWaits = c.wake == Wake::barLaunch || c.wake == Wake::transportOn;
    EXPECT_GT (resting.rested[w - (pressWaits ? 21 : 1)], 0);
    EXPECT_EQ (resting.rested[w], 0);
    if (!pressWaits)
    {
        EXPECT_GT (resting.rested.back(), 0);
    }

    if (c.heardAt >= 0)
    {
        // Silent up to the sample, heard from it on.
        const auto at = (size_t) (resting.blockStarts[w] + c.heardAt);
        for (size_t k = (size_t) resting.blockStarts[w]; k < at; ++k)
            EXPECT_EQ (out[k], 0.0f) << "sample " << k - (size_t) resting.blockStarts[w];
        float heard = 0.0f;
        for (size_t k = at; k < at + 64; ++k)
            heard = std::max (heard, std::abs (out[k]));
        EXPECT_GT (heard, 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Table, RestingPlayers,
    ::testing::Values (RestCase{ "NoteAtSample17", Wake::midiNote, 4, 200, 17, 17 },
                       RestCase{ "PressAtSample5TwoChannels", Wake::press, 2, 200, 5, 5 },
                       RestCase{ "PressAtSample31", Wake::press, 4, 200, 31, 31 },
                       RestCase{ "LastCuePressedAtSample23", Wake::cuePress, 4, 200, 23, -1 },
                       RestCase{ "PostedLaunchAtTheNextBlock", Wake::posted, 4, 200, 0, 0 },
                       RestCase{ "FaderMovedWhileResting", Wake::volumeRamp, 4, 200, 9, 9 },
                       RestCase{ "BlockSizesChangeWhileResting", Wake::sizes, 2, 300, 3, 3 },
                       RestCase{ "LaunchOnTheNextBar", Wake::barLaunch, 4, 200, 11, -1 },
                       RestCase{ "TransportStartsWithAPressWaiting", Wake::transportOn, 2, 200, 0, -1 },
                       RestCase{ "ChainTailRingsAfterTheClip", Wake::tail, 4, 60, 0, -1 },
                       RestCase{ "BesideAPlayingPlayerAndHostSound", Wake::press, 4, 200, 13, -1, true },
                       RestCase{ "HostSoundWithSignedZerosWhileTheSampleStripsMove", Wake::press, 4, 200, 7, -1, false,
                                 true }),
    [] (const ::testing::TestParamInfo<RestCase>& info) { return std::string (info.param.name); });
