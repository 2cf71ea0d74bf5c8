#include "engine/ParvaneProcessor.h"

#include "base/MessageThreadHandOff.h"
#include "editor/AP_Editor.h"
#include "editor/ChainView.h"
#include "editor/Parvane_Editor.h"
#include "engine/SamplePlayer.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "effects/GlitchProcessor.h"
#include "hosting/InternalEffectFactory.h"
#include "hosting/PluginEffect.h"
#include "hosting/PluginReferencer.h"

#include "support/AllocationGuard.h"
#include "support/BlockingLockGuard.h"
#include "support/FullSession.h"
#include "support/MessageLoop.h"
#include "support/MessagePostGuard.h"
#include "support/StateTestProcessor.h"
#include "support/TestEffects.h"
#include "support/TopProcessor.h"
#include "widgets/StyleSheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <utility>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

std::unique_ptr<ParvaneProcessor> makeTop()
{
    return parvane::test::makeTopProcessor (rate, blockSize);
}

MidiParam* param (ParvaneProcessor& p, const juce::String& id)
{
    for (int i = 0; i < p.getNumParams(); ++i)
        if (p.getParam (i)->getParameterID() == id)
            return p.getParam (i);
    ADD_FAILURE() << "no parameter " << id;
    return nullptr;
}

float toDb (float gain)
{
    return 20.0f * std::log10 (juce::jmax (gain, 1.0e-9f));
}

// Host buffer of the given channel count: channels 0/1 hold a, channels 2/3 hold b.
juce::AudioBuffer<float> hostBlock (int channels, float a, float b)
{
    juce::AudioBuffer<float> buffer (channels, blockSize);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), c < 2 ? a : b, blockSize);
    return buffer;
}

// Gives a player a clip of constant value (long enough for every test) and starts it.
void startPlayer (ParvaneProcessor& p, int index, float value, int lengthSamples = 10 * 44100)
{
    juce::AudioBuffer<float> clip (2, lengthSamples);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (clip.getWritePointer (c), value, lengthSamples);
    auto* player = p.players[index];
    player->clip.replaceAudio (std::move (clip));
    player->triggerAt (-1, 1.0f, false);
}

// Runs blocks of constant input until the frame's and the strips' fades have settled; returns the
// last sample of each output channel.
std::vector<float> settle (ParvaneProcessor& p, int channels, float a, float b, int blocks = 24)
{
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer;
    for (int i = 0; i < blocks; ++i)
    {
        buffer = hostBlock (channels, a, b);
        p.processBlock (buffer, midi);
    }
    std::vector<float> out;
    for (int c = 0; c < channels; ++c)
        out.push_back (buffer.getSample (c, blockSize - 1));
    return out;
}
} // namespace

// ---- Crossfade law -------------------------------------------------------------------------------

struct LawCase
{
    double t, offset, curve;
    int side;
    double expected, tolerance;
};

class CrossfadeLaw : public ::testing::TestWithParam<LawCase>
{
};

TEST_P (CrossfadeLaw, GivesTheGainOfTheSide)
{
    const auto& c = GetParam();
    const double g = ParvaneProcessor::crossfadeGain (c.t, c.curve, c.offset, c.side);
    ASSERT_TRUE (std::isfinite (g));
    EXPECT_NEAR (g, c.expected, c.tolerance)
        << "t " << c.t << " o " << c.offset << " c " << c.curve << " side " << c.side;
}

INSTANTIATE_TEST_SUITE_P (Table, CrossfadeLaw,
                          ::testing::Values (
                              // End stops and centre at the defaults.
                              LawCase{ 0.0, 0.6, 4.5, 0, 1.0, 0.0 }, LawCase{ 0.0, 0.6, 4.5, 1, 0.0, 0.0 },
                              LawCase{ 1.0, 0.6, 4.5, 0, 0.0, 0.0 }, LawCase{ 1.0, 0.6, 4.5, 1, 1.0, 0.0 },
                              LawCase{ 0.5, 0.6, 4.5, 0, 1.0, 0.0 }, LawCase{ 0.5, 0.6, 4.5, 1, 1.0, 0.0 },
                              // Just above 0 is the end stop.
                              LawCase{ 0.0005, 0.6, 4.5, 0, 1.0, 0.0 }, LawCase{ 0.0005, 0.6, 4.5, 1, 0.0, 0.0 },
                              // Base 0.5: u = 0.5^(4.5 log2 20) = 1.4e-6, -0.00017 dB.
                              LawCase{ 0.8, 0.6, 4.5, 0, 0.999981, 1.0e-6 },
                              // A higher curve keeps the level up longer.
                              LawCase{ 0.8, 0.6, 10.0, 0, 1.0, 1.0e-9 },
                              // Base 0.9, curve 0.1: u = 0.955, -114.7 dB, below the silence floor.
                              LawCase{ 0.9, 0.0, 0.1, 0, 0.0, 0.0 },
                              // Base 1 is silent for any curve.
                              LawCase{ 1.0, 0.6, 0.1, 0, 0.0, 0.0 }, LawCase{ 1.0, 0.6, 10.0, 0, 0.0, 0.0 },
                              // Offsets above 1 leave both sides full everywhere.
                              LawCase{ 0.0, 1.5, 4.5, 0, 1.0, 0.0 }, LawCase{ 0.0, 1.5, 4.5, 1, 1.0, 0.0 },
                              LawCase{ 1.0, 1.5, 4.5, 0, 1.0, 0.0 }, LawCase{ 1.0, 1.5, 4.5, 1, 1.0, 0.0 },
                              // Offset exactly 1 at the far end: 0/0, silent rather than NaN.
                              LawCase{ 0.0, 1.0, 4.5, 1, 0.0, 0.0 }, LawCase{ 0.0, 1.0, 4.5, 0, 1.0, 0.0 },
                              // Curve 0 cuts hard but never silences a side at rest.
                              LawCase{ 0.5, 0.6, 0.0, 0, 1.0, 0.0 }, LawCase{ 0.5, 0.6, 0.0, 1, 1.0, 0.0 },
                              LawCase{ 0.0, 0.6, 0.0, 0, 1.0, 0.0 }, LawCase{ 0.8, 0.6, 0.0, 0, 0.0, 0.0 },
                              LawCase{ 0.8, 0.6, 0.0, 1, 1.0, 0.0 }));

TEST (CrossfadeLawSweep, EveryPositionCurveAndOffsetGivesAFiniteGainWithinUnity)
{
    for (double o = 0.0; o <= 4.0; o += 0.125)
        for (double c = 0.0; c <= 10.0; c += 0.25)
            for (double t = 0.0; t <= 1.0; t += 1.0 / 64.0)
            {
                const double l = ParvaneProcessor::crossfadeGain (t, c, o, 0);
                const double r = ParvaneProcessor::crossfadeGain (t, c, o, 1);
                ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << t << " " << c << " " << o;
                ASSERT_TRUE (l >= 0.0 && l <= 1.0 && r >= 0.0 && r <= 1.0) << t << " " << c << " " << o;
                // From offset 0.5 up some side is always heard, at every curve.
                if (o >= 0.5)
                {
                    ASSERT_GT (juce::jmax (l, r), 0.0) << t << " " << c << " " << o;
                }
            }
}

// Two sounding players summed into a channel in one pass give, to the bit, what clearing the
// channel and adding each player with addFrom gives: signed zeros (the first right channel is
// added to the cleared zeros, the first left copied), infinities, NaNs and subnormals, at lengths
// around the vector width and a block's.
TEST (ParvaneProcessor, SummingTwoPlayersMatchesClearingAndAddingThemInTurn)
{
    const float specials[] = { -0.0f,
                               0.0f,
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(),
                               -std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::denorm_min(),
                               -1.0e-40f,
                               1.0f,
                               -0.5f };
    juce::Random random (17);
    auto bitsOf = [] (float x)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    };

    for (int n : { 0, 1, 3, 7, 8, 9, 15, 16, 17, 31, 33, 512 })
    {
        juce::AudioBuffer<float> first (2, juce::jmax (1, n)), second (2, juce::jmax (1, n));
        for (auto* b : { &first, &second })
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < n; ++k)
                    b->setSample (c, k,
                                  random.nextInt (3) == 0 ? specials[random.nextInt ((int) std::size (specials))]
                                                          : random.nextFloat() * 2.0f - 1.0f);

        juce::AudioBuffer<float> expected (2, juce::jmax (1, n)), actual (2, juce::jmax (1, n));
        expected.setNotClear();
        expected.clear();
        for (const auto* b : { &first, &second })
            for (int c = 0; c < 2; ++c)
                expected.addFrom (c, 0, *b, c, 0, n);
        ParvaneProcessor::sumPlayers (actual.getWritePointer (0), actual.getWritePointer (1), first.getReadPointer (0),
                                      first.getReadPointer (1), second.getReadPointer (0), second.getReadPointer (1),
                                      n);

        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < n; ++k)
                ASSERT_EQ (bitsOf (actual.getSample (c, k)), bitsOf (expected.getSample (c, k)))
                    << "length " << n << ", channel " << c << ", sample " << k;
    }
}

// ---- Buses and parameters ----------------------------------------------------------------------

struct LayoutCase
{
    int inputs, outputs;
    bool accepted;
};

class TopLayouts : public ::testing::TestWithParam<LayoutCase>
{
protected:
    static void SetUpTestSuite() { processor = std::make_unique<ParvaneProcessor>(); }
    static void TearDownTestSuite() { processor.reset(); }
    static std::unique_ptr<ParvaneProcessor> processor;
};

std::unique_ptr<ParvaneProcessor> TopLayouts::processor;

TEST_P (TopLayouts, AcceptTwoOrFourChannelsEachWay)
{
    auto set = [] (int n)
    {
        return n == 1 ? juce::AudioChannelSet::mono()
                      : (n == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::discreteChannels (n));
    };
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set (GetParam().inputs));
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (set (GetParam().outputs));
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor->isBusesLayoutSupported (layout), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P (Table, TopLayouts,
                          ::testing::Values (LayoutCase{ 2, 2, true }, LayoutCase{ 2, 4, true },
                                             LayoutCase{ 4, 2, true }, LayoutCase{ 4, 4, true },
                                             LayoutCase{ 1, 2, false }, LayoutCase{ 2, 1, false },
                                             LayoutCase{ 6, 2, false }, LayoutCase{ 2, 6, false }));

TEST (ParvaneProcessor, PublishesItsBusesAndFortyOneHostParametersWithStableIds)
{
    auto p = makeTop();
    EXPECT_EQ (p->getBus (true, 0)->getName(), "Left In");
    EXPECT_EQ (p->getBus (true, 1)->getName(), "Right In");
    EXPECT_EQ (p->getBusCount (false), 2);
    EXPECT_EQ (p->getTotalNumInputChannels(), 4);

    const juce::StringArray ids{
        "Crossfade",   "crossfadeCurve", "crossfadeOffset", //
        "Volume L",    "Pan L",          "Mute L",          "Solo L", "Filter LOn",  "Filter LFreq",
        "Filter LRes", "Hi L",           "Mid Hi L",        "Mid L",  "Lo L", //
        "Volume R",    "Pan R",          "Mute R",          "Solo R", "Filter ROn",  "Filter RFreq",
        "Filter RRes", "Hi R",           "Mid Hi R",        "Mid R",  "Lo R", //
        "Volume In 1", "Pan 1",          "Mute 1",          "Solo 1", "Volume In 2", "Pan 2",
        "Mute 2",      "Solo 2",         "Volume In 3",     "Pan 3",  "Mute 3",      "Solo 3",
        "Volume In 4", "Pan 4",          "Mute 4",          "Solo 4"
    };
    const auto& published = p->getParameters();
    ASSERT_EQ (published.size(), ParvaneProcessor::numHostParameters);
    ASSERT_EQ (ids.size(), ParvaneProcessor::numHostParameters);
    for (int i = 0; i < ids.size(); ++i)
    {
        auto* hosted = dynamic_cast<juce::AudioProcessorParameterWithID*> (published[i]);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), ids[i]) << i;
        // A host lists each under its identifier, so that no two automation lanes look alike; the
        // editor's controls keep the short display names.
        EXPECT_EQ (hosted->getName (128), ids[i]) << i;
    }

    EXPECT_FLOAT_EQ (p->getParam (0)->getCurrentValue(), 0.5f);
    EXPECT_FLOAT_EQ (p->getParam (0)->getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ (p->getParam (1)->getCurrentValue(), 4.5f);
    EXPECT_FLOAT_EQ (p->getParam (2)->getCurrentValue(), 0.6f);
    // The DJ filter's resonance is narrowed on the shared store: the filter's own control follows.
    for (int s = 0; s < 2; ++s)
    {
        auto* res = p->getParam (9 + 11 * s);
        EXPECT_EQ (res->getFullRange().start, 0.1f);
        EXPECT_EQ (res->getFullRange().end, 1.25f);
        EXPECT_FLOAT_EQ (res->getCurrentValue(), 0.1f);
        EXPECT_EQ (res->getName (20), s == 0 ? "Filter LRes" : "Filter RRes");
        EXPECT_EQ (p->getParam (3 + 11 * s)->getName(), "Volume");
        EXPECT_EQ (p->getParam (6 + 11 * s)->getName(), "S");
    }
}

TEST (ParvaneProcessor, ConstructionSelectsTheFirstPlayerAndTitlesEachPlayersChain)
{
    auto p = makeTop();
    EXPECT_TRUE (p->players[0]->isSelected());
    EXPECT_FALSE (p->isSelected());
    for (int i = 0; i < ParvaneProcessor::numPlayers; ++i)
    {
        EXPECT_EQ (p->players[i]->getIndex(), i);
        EXPECT_EQ (p->players[i]->getPlayerChain().title, "Sampler " + juce::String (i + 1));
    }
}

TEST (ParvaneProcessor, InstancesShareTheProcessesOneLibrary)
{
    auto a = makeTop();
    auto b = makeTop();
    // Held for the whole test: the library belongs to the shared data and goes with its last holder.
    const auto sharedData = MySharedData::getInstance();
    auto& library = sharedData->getLibraryManager();
    EXPECT_EQ (&a->getLibraryManager(), &library);
    EXPECT_EQ (&b->getLibraryManager(), &library);
}

// ---- Routing -------------------------------------------------------------------------------------

struct RouteCase
{
    const char* name;
    int channels;
    float crossfade;
    const char* parameterId; // null: none changed
    float plainValue;
    float expected; // on every output channel, for inputs a = 0.25 (channels 0/1), b = 0.125 (2/3)
};

class TopRouting : public ::testing::TestWithParam<RouteCase>
{
};

TEST_P (TopRouting, SendsEachInputThroughItsStripAndSide)
{
    const auto& c = GetParam();
    auto p = makeTop();
    param (*p, "Crossfade")->setPlainValue (c.crossfade);
    if (c.parameterId != nullptr)
        param (*p, c.parameterId)->setPlainValue (c.plainValue);

    const auto out = settle (*p, c.channels, 0.25f, 0.125f);
    for (int ch = 0; ch < c.channels; ++ch)
        EXPECT_NEAR (out[(size_t) ch], c.expected, 1.0e-4f) << c.name << " channel " << ch;
}

INSTANTIATE_TEST_SUITE_P (Table, TopRouting,
                          ::testing::Values (
                              // A stereo host: "In 1 & 2" on side L, "IN 3 & 4" silent.
                              RouteCase{ "stereo at L", 2, 0.0f, nullptr, 0.0f, 0.25f },
                              RouteCase{ "stereo at R", 2, 1.0f, nullptr, 0.0f, 0.0f },
                              // Four host channels feed both sides; the mix repeats on outputs 2 and 3.
                              RouteCase{ "quad at L", 4, 0.0f, nullptr, 0.0f, 0.25f },
                              RouteCase{ "quad at R", 4, 1.0f, nullptr, 0.0f, 0.125f },
                              RouteCase{ "quad centre", 4, 0.5f, nullptr, 0.0f, 0.375f },
                              // Input strips.
                              RouteCase{ "In 1 & 2 muted", 4, 0.5f, "Mute 2", 1.0f, 0.125f },
                              RouteCase{ "IN 3 & 4 at -6 dB", 4, 0.5f, "Volume In 4", -6.0206f, 0.3125f },
                              RouteCase{ "Samples L strip leaves inputs alone", 4, 0.5f, "Mute 1", 1.0f, 0.375f },
                              // Side strips.
                              RouteCase{ "side L at -6 dB", 4, 0.5f, "Volume L", -6.0206f, 0.25f },
                              RouteCase{ "side R muted", 4, 0.5f, "Mute R", 1.0f, 0.25f },
                              // Offset above 1: both sides at full gain at the ends too.
                              RouteCase{ "offset 2 at R", 4, 1.0f, "crossfadeOffset", 2.0f, 0.375f }));

TEST (ParvaneProcessor, CrossfaderAutomationIsSampleAccurate)
{
    // Two equal processors, automated to the far end at samples 256 and 300 of the same block: the
    // outputs agree exactly up to the first automation point and part there.
    auto run = [] (double automationSample)
    {
        auto p = makeTop();
        param (*p, "Crossfade")->setPlainValue (0.0f);
        settle (*p, 4, 0.25f, 0.125f);
        auto buffer = hostBlock (4, 0.25f, 0.125f);
        juce::MidiBuffer midi;
        param (*p, "Crossfade")->setNormalisedValue (1.0f, false, automationSample);
        p->processBlock (buffer, midi);
        return buffer;
    };
    const auto early = run (256.0);
    const auto late = run (300.0);
    int firstDifference = -1;
    for (int k = 0; k < blockSize && firstDifference < 0; ++k)
        if (std::abs (early.getSample (0, k) - late.getSample (0, k)) > 1.0e-6f)
            firstDifference = k;
    EXPECT_EQ (firstDifference, 256);
}

struct CrossfadeJump
{
    int sample;
    float position; // 1: both sides change their gains there; 0.5: side L stays at unity throughout
};

class CrossfaderJump : public ::testing::TestWithParam<CrossfadeJump>
{
};

// The crossfader rests at L (side L at unity, side R silent) and jumps at one sample of a block.
// Before the jump the block is exactly the block of a fader that never moved; the jump lands on its
// own sample. The samples lie about the eight-sample steps in which the positions' runs are found.
TEST_P (CrossfaderJump, LandsOnItsSampleAndLeavesTheSamplesBeforeItAsAStillFaderDoes)
{
    const auto& c = GetParam();
    auto run = [&c] (int jumpSample)
    {
        auto p = makeTop();
        param (*p, "Crossfade")->setPlainValue (0.0f);
        settle (*p, 4, 0.25f, 0.125f);
        auto buffer = hostBlock (4, 0.25f, 0.125f);
        juce::MidiBuffer midi;
        if (jumpSample >= 0)
            param (*p, "Crossfade")->setNormalisedValue (c.position, false, (double) jumpSample);
        p->processBlock (buffer, midi);
        return buffer;
    };
    const auto still = run (-1);
    const auto jump = run (c.sample);
    const auto later = run (c.sample + 1);
    for (int ch = 0; ch < 4; ++ch)
    {
        for (int k = 0; k < c.sample; ++k)
            ASSERT_EQ (jump.getSample (ch, k), still.getSample (ch, k)) << "channel " << ch << ", sample " << k;
        EXPECT_NE (jump.getSample (ch, c.sample), later.getSample (ch, c.sample)) << "channel " << ch;
        for (int k = 0; k <= c.sample; ++k)
            ASSERT_EQ (later.getSample (ch, k), still.getSample (ch, k)) << "channel " << ch << ", sample " << k;
    }
}

INSTANTIATE_TEST_SUITE_P (Table, CrossfaderJump,
                          ::testing::Values (CrossfadeJump{ 1, 1.0f }, CrossfadeJump{ 7, 1.0f },
                                             CrossfadeJump{ 8, 1.0f }, CrossfadeJump{ 9, 1.0f },
                                             CrossfadeJump{ 16, 1.0f }, CrossfadeJump{ 17, 1.0f },
                                             CrossfadeJump{ 250, 1.0f }, CrossfadeJump{ 503, 1.0f },
                                             CrossfadeJump{ 510, 1.0f }, CrossfadeJump{ 2, 0.5f },
                                             CrossfadeJump{ 9, 0.5f }, CrossfadeJump{ 504, 0.5f }));

TEST (ParvaneProcessor, CrossfaderAutomationIsSampleAccurateInABlockFiveTimesThePreparedSize)
{
    // The host may hand over a block longer than the processor's prepared buffers: the crossfade
    // still moves at its automation point, here past four times the prepared size.
    constexpr int longBlock = 5 * blockSize;
    auto run = [] (double automationSample)
    {
        auto p = makeTop();
        param (*p, "Crossfade")->setPlainValue (0.0f);
        settle (*p, 4, 0.25f, 0.125f);
        juce::AudioBuffer<float> buffer (4, longBlock);
        for (int c = 0; c < 4; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), c < 2 ? 0.25f : 0.125f, longBlock);
        juce::MidiBuffer midi;
        param (*p, "Crossfade")->setNormalisedValue (1.0f, false, automationSample);
        p->processBlock (buffer, midi);
        return buffer;
    };
    const auto early = run (2200.0);
    const auto late = run (2300.0);
    int firstDifference = -1;
    for (int k = 0; k < longBlock && firstDifference < 0; ++k)
        if (std::abs (early.getSample (0, k) - late.getSample (0, k)) > 1.0e-6f)
            firstDifference = k;
    EXPECT_EQ (firstDifference, 2200);
}

struct PlayerCase
{
    int player;
    float crossfade;
    float playerVolumeDb;
    float expected;
};

class TopPlayers : public ::testing::TestWithParam<PlayerCase>
{
};

TEST_P (TopPlayers, EachPlayersProcessedOutputReachesItsSide)
{
    const auto& c = GetParam();
    auto p = makeTop();
    param (*p, "Crossfade")->setPlainValue (c.crossfade);
    p->players[c.player]->param (SamplePlayer::stripVolumeIndex)->setPlainValue (c.playerVolumeDb);
    startPlayer (*p, c.player, 0.5f);

    // Host inputs silent: what is heard is the player alone.
    const auto out = settle (*p, 4, 0.0f, 0.0f);
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_NEAR (out[(size_t) ch], c.expected, 1.0e-3f) << "player " << c.player << " channel " << ch;
}

INSTANTIATE_TEST_SUITE_P (Table, TopPlayers,
                          ::testing::Values (
                              // Players 0 and 1 feed "Samples L", players 2 and 3 "Samples R".
                              PlayerCase{ 0, 0.0f, 0.0f, 0.5f }, PlayerCase{ 1, 0.0f, 0.0f, 0.5f },
                              PlayerCase{ 2, 0.0f, 0.0f, 0.0f }, PlayerCase{ 3, 1.0f, 0.0f, 0.5f },
                              PlayerCase{ 1, 1.0f, 0.0f, 0.0f },
                              // The player's own output strip is heard in the mix.
                              PlayerCase{ 0, 0.0f, -6.0206f, 0.25f }, PlayerCase{ 2, 1.0f, -80.0f, 0.0f }));

// ---- Player envelope and chain through the top output ---------------------------------------------

namespace
{
// Runs the top processor on silent host input for the given milliseconds and returns channel 0.
std::vector<float> runSilent (ParvaneProcessor& p, double ms)
{
    std::vector<float> out;
    juce::MidiBuffer midi;
    const auto total = (size_t) (ms * rate / 1000.0);
    while (out.size() < total)
    {
        auto buffer = hostBlock (2, 0.0f, 0.0f);
        p.processBlock (buffer, midi);
        for (int k = 0; k < blockSize; ++k)
            out.push_back (buffer.getSample (0, k));
    }
    out.resize (total);
    return out;
}

float at (const std::vector<float>& out, double ms)
{
    return out[(size_t) (ms * rate / 1000.0)];
}
} // namespace

TEST (ParvaneProcessor, PadPressRisesOverTheAttackAndItsReleaseFadesOverTheReleaseTime)
{
    auto p = makeTop();
    param (*p, "Crossfade")->setPlainValue (0.0f);
    auto* player = p->players[0];
    juce::AudioBuffer<float> clip (2, 10 * 44100);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (clip.getWritePointer (c), 0.5f, clip.getNumSamples());
    player->clip.replaceAudio (std::move (clip));
    player->cyclePlayMode(); // Loop: the pad is a gate
    ASSERT_EQ (player->getPlayMode(), SamplePlayer::Loop);
    player->param (SamplePlayer::attackIndex)->setPlainValue (100.0f);
    player->param (SamplePlayer::attackIndex + 3)->setPlainValue (200.0f);
    runSilent (*p, 500.0);

    auto* launch = player->param (SamplePlayer::launchIndex);
    launch->setNormalisedValue (1.0f, false, 0.0);
    const auto attack = runSilent (*p, 300.0);
    // A straight rise from silence to the clip's level over 100 ms (within 4 ms; the first 20 ms
    // also carry the start's fade-in).
    EXPECT_NEAR (at (attack, 30.0), 0.15f, 0.02f);
    EXPECT_NEAR (at (attack, 50.0), 0.25f, 0.02f);
    EXPECT_NEAR (at (attack, 75.0), 0.375f, 0.02f);
    EXPECT_NEAR (at (attack, 120.0), 0.5f, 0.005f);
    EXPECT_NEAR (at (attack, 290.0), 0.5f, 0.005f);

    launch->setNormalisedValue (0.0f, false, 0.0);
    const auto release = runSilent (*p, 400.0);
    EXPECT_NEAR (at (release, 1.0), 0.5f, 0.01f);
    EXPECT_NEAR (at (release, 50.0), 0.375f, 0.01f);
    EXPECT_NEAR (at (release, 100.0), 0.25f, 0.01f);
    EXPECT_NEAR (at (release, 150.0), 0.125f, 0.01f);
    EXPECT_NEAR (at (release, 250.0), 0.0f, 1.0e-4f);
    EXPECT_EQ (player->getTransportState(), SamplePlayer::Stopped);
}

TEST (ParvaneProcessor, AnEffectInAPlayersOwnChainIsHeardInTheTopOutput)
{
    parvane::test::ScopedTestEffect effect; // output = -input
    auto p = makeTop();
    param (*p, "Crossfade")->setPlainValue (0.0f);
    startPlayer (*p, 1, 0.5f);
    EXPECT_NEAR (settle (*p, 2, 0.0f, 0.0f)[0], 0.5f, 1.0e-3f);

    auto& chain = p->players[1]->getPlayerChain();
    chain.getSlot (0)->loadPlugin (effect.description(), true);
    chain.getSlot (0)->loadRequests.dispatchPendingMessages();
    ASSERT_NE (chain.getEffect (0), nullptr);
    const auto out = settle (*p, 2, 0.0f, 0.0f, 60); // past the slot's and the effect's fades
    EXPECT_NEAR (out[0], -0.5f, 1.0e-3f);
    EXPECT_NEAR (out[1], -0.5f, 1.0e-3f);
}

// ---- DJ filter pads --------------------------------------------------------------------------------

class DJFilterPad : public ::testing::TestWithParam<int>
{
};

TEST_P (DJFilterPad, EngageAndReleaseRampTheFilteredShareOverAQuarterSecond)
{
    const int side = GetParam();
    auto p = makeTop();
    const int rampSamples = (int) std::floor (rate * 0.25);
    juce::MidiBuffer midi;
    auto run = [&] (int samples)
    {
        for (int done = 0; done < samples; done += blockSize)
        {
            auto b = hostBlock (4, 0.25f, 0.125f);
            p->processBlock (b, midi);
        }
    };

    p->setDJFilterEngaged (side, true);
    EXPECT_EQ (p->getWetShare (side), 0.0f); // taken up by the audio thread at its next block
    run (10 * blockSize);
    EXPECT_NEAR (p->getWetShare (side), (float) (10 * blockSize) / (float) rampSamples, 1.0e-4f);
    EXPECT_EQ (p->getWetShare (1 - side), 0.0f);
    run (rampSamples);
    EXPECT_EQ (p->getWetShare (side), 1.0f);

    p->setDJFilterEngaged (side, false);
    run (10 * blockSize);
    EXPECT_NEAR (p->getWetShare (side), 1.0f - (float) (10 * blockSize) / (float) rampSamples, 1.0e-4f);
    run (rampSamples);
    EXPECT_EQ (p->getWetShare (side), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (BothSides, DJFilterPad, ::testing::Values (0, 1));

TEST (ParvaneProcessor, HeldPadAtFullResonancePlaysOnlyTheFilteredCopyTwelveDbUp)
{
    auto p = makeTop();
    param (*p, "Crossfade")->setPlainValue (0.0f);
    param (*p, "Filter LFreq")->setPlainValue (1000.0f);
    param (*p, "Filter LRes")->setNormalisedValue (1.0f, false, 0.0);

    // A 1 kHz sine at the band's centre on "In 1 & 2".
    const float amplitude = 0.05f;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> b (2, blockSize);
    long long sample = 0;
    auto run = [&] (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            for (int k = 0; k < blockSize; ++k, ++sample)
                for (int c = 0; c < 2; ++c)
                    b.setSample (c, k,
                                 amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 *
                                                               (double) sample / rate));
            p->processBlock (b, midi);
        }
    };

    run (30);
    // The side's equaliser is in both paths; only the share of the filtered copy changes.
    const float dryRms = b.getRMSLevel (0, 0, blockSize);
    EXPECT_NEAR (toDb (dryRms), toDb (amplitude / std::sqrt (2.0f)), 1.0f);

    p->setDJFilterEngaged (0, true);
    run (40); // past the quarter-second ramps
    EXPECT_EQ (p->getWetShare (0), 1.0f);
    EXPECT_NEAR (p->getFilterGain (0), std::pow (10.0f, 12.0f / 20.0f), 1.0e-4f);
    EXPECT_NEAR (toDb (b.getRMSLevel (0, 0, blockSize)) - toDb (dryRms), 12.0f, 0.5f);

    p->setDJFilterEngaged (0, false);
    run (40);
    EXPECT_EQ (p->getWetShare (0), 0.0f);
    EXPECT_NEAR (toDb (b.getRMSLevel (0, 0, blockSize)), toDb (dryRms), 0.1f);
}

// ---- State -----------------------------------------------------------------------------------------

TEST (ParvaneProcessor, ExtraStateKeepsEachPlayerInItsOwnChildren)
{
    auto p = makeTop();
    juce::ValueTree session ("Parvane");
    p->saveExtraState (session);
    const auto state = session.getChildWithName ("Parvane");
    ASSERT_TRUE (state.isValid());
    for (int i = 0; i < 4; ++i)
    {
        const auto playerMidi = state.getChildWithName ("playerMidi" + juce::String (i));
        ASSERT_TRUE (playerMidi.isValid()) << i;
        EXPECT_TRUE (playerMidi.getChildWithName ("samplePlayer" + juce::String (i)).isValid()) << i;
        const auto empty = state.getChildWithName ("player" + juce::String (i));
        ASSERT_TRUE (empty.isValid()) << i;
        EXPECT_EQ (empty.getNumChildren() + empty.getNumProperties(), 0) << i;
    }

    // Saving again into the loaded tree gives the same tree.
    auto copy = session.createCopy();
    p->loadExtraState (copy);
    p->saveExtraState (copy);
    const auto once = copy.createCopy();
    p->loadExtraState (copy);
    p->saveExtraState (copy);
    EXPECT_TRUE (copy.isEquivalentTo (once));
}

TEST (ParvaneProcessor, ExtraStateRestoresEachPlayersMappings)
{
    // Loading binds each player's mappings to its child of the session: what is learned later is
    // kept there.
    auto p = makeTop();
    juce::ValueTree session ("Parvane");
    p->loadExtraState (session);
    p->players[1]
        ->param (SamplePlayer::launchIndex)
        ->addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 21, 0), ""));
    p->saveExtraState (session);

    auto restored = makeTop();
    restored->loadExtraState (session);
    EXPECT_TRUE (restored->players[1]->param (SamplePlayer::launchIndex)->hasMapping());
    EXPECT_FALSE (restored->players[0]->param (SamplePlayer::launchIndex)->hasMapping());
    EXPECT_FALSE (restored->players[2]->param (SamplePlayer::launchIndex)->hasMapping());
}

TEST (ParvaneProcessor, ASessionWithoutItsChildGetsEmptyOnes)
{
    auto p = makeTop();
    juce::ValueTree session ("Parvane");
    p->loadExtraState (session);
    const auto state = session.getChildWithName ("Parvane");
    ASSERT_TRUE (state.isValid());
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE (state.getChildWithName ("playerMidi" + juce::String (i)).isValid());
        EXPECT_TRUE (state.getChildWithName ("player" + juce::String (i)).isValid());
    }
}

// The first place where two trees differ (a type, a property or its value, a child), as a path of
// types; empty when they are alike. Values are compared exactly, as a host compares the bytes.
juce::String firstDifference (const juce::ValueTree& a, const juce::ValueTree& b, const juce::String& path = {})
{
    const auto here = path + "/" + a.getType().toString();
    if (a.getType() != b.getType())
        return here + " against " + b.getType().toString();
    for (int i = 0; i < juce::jmax (a.getNumProperties(), b.getNumProperties()); ++i)
    {
        const auto name = a.getPropertyName (i);
        if (name != b.getPropertyName (i))
            return here + ": property " + juce::String (i) + " is " + name.toString() + " against " +
                   b.getPropertyName (i).toString();
        if (!a[name].equalsWithSameType (b[name]))
            return here + "/" + name.toString() + " = " + juce::String ((double) a[name], 15) + " (" +
                   a[name].toString() + ") against " + juce::String ((double) b[name], 15) + " (" + b[name].toString() +
                   ")";
    }
    if (a.getNumChildren() != b.getNumChildren())
        return here + ": " + juce::String (a.getNumChildren()) + " children against " +
               juce::String (b.getNumChildren());
    for (int i = 0; i < a.getNumChildren(); ++i)
        if (auto difference = firstDifference (a.getChild (i), b.getChild (i), here); difference.isNotEmpty())
            return difference;
    return {};
}

juce::ValueTree treeOf (const juce::MemoryBlock& block)
{
    return juce::ValueTree::readFromData (block.getData(), block.getSize());
}

// A host that reopens a project compares the state it gets with the one it stored, and calls the
// project changed when they differ: the state saved after a load is the one loaded, bit for bit.
TEST (ParvaneProcessor, SavesTheStateItLoadedBitForBit)
{
    auto fresh = makeTop();
    juce::MemoryBlock first;
    fresh->getStateInformation (first);

    auto reopened = makeTop();
    reopened->setStateInformation (first.getData(), (int) first.getSize());
    ASSERT_TRUE (parvane::test::runUntil ([&] { return !reopened->isSessionLoadOutstanding(); }, 10000));
    juce::MemoryBlock again;
    reopened->getStateInformation (again);
    EXPECT_EQ (firstDifference (treeOf (again), treeOf (first)), juce::String());
    EXPECT_TRUE (again == first);
}

// A host state of many children of thousands of properties each, every child within the limits and
// few names in all: JUCE would take seconds to build it on the host's thread. It is refused from one
// pass over its bytes, and the processor keeps its state.
TEST (ParvaneProcessor, AHostStateOfManyWideTreesIsRefusedAndTheStateKept)
{
    auto p = makeTop();
    juce::MemoryBlock before;
    p->getStateInformation (before);

    juce::MemoryOutputStream hostile;
    hostile.writeString ("state");
    hostile.writeCompressedInt (0);
    hostile.writeCompressedInt (50);
    for (int c = 0; c < 50; ++c)
    {
        hostile.writeString ("c");
        hostile.writeCompressedInt (3000);
        for (int i = 0; i < 3000; ++i)
        {
            hostile.writeString ("p" + juce::String (i));
            juce::var (i).writeToStream (hostile);
        }
        hostile.writeCompressedInt (0);
    }

    struct Capture : juce::Logger
    {
        void logMessage (const juce::String& message) override
        {
            const juce::ScopedLock sl (lock);
            lines.add (message);
        }
        juce::CriticalSection lock;
        juce::StringArray lines;
    } capture;
    juce::Logger::setCurrentLogger (&capture);
    p->setStateInformation (hostile.getData(), (int) hostile.getDataSize());
    juce::Logger::setCurrentLogger (nullptr);

    EXPECT_TRUE (capture.lines.joinIntoString ("\n").contains ("kept its state"))
        << capture.lines.joinIntoString ("\n");
    EXPECT_FALSE (p->isSessionLoadOutstanding());
    juce::MemoryBlock after;
    p->getStateInformation (after);
    EXPECT_EQ (firstDifference (treeOf (after), treeOf (before)), juce::String());
}

TEST (ParvaneProcessor, CanBeDeletedWhileItsStateLoads)
{
    // A host that restores a project and closes it at once: the load pass is still applying the
    // session to the players when the processor goes.
    for (int run = 0; run < 8; ++run)
    {
        auto p = makeTop();
        juce::MemoryBlock state;
        p->getStateInformation (state);
        p->setStateInformation (state.getData(), (int) state.getSize());
        p.reset();
    }
}

// ---- Real time -------------------------------------------------------------------------------------

namespace
{
// The four host input channels of one block: slow sines that differ per channel.
void fillHostInput (juce::AudioBuffer<float>& b, juce::int64 firstSample)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int k = 0; k < b.getNumSamples(); ++k)
            b.setSample (c, k, 0.25f * std::sin (0.01f * (float) (c + 1) * (float) (firstSample + k)));
}
} // namespace

// ---- Every path a live set takes, from a real audio thread -------------------------------------

namespace
{
// The host's transport as a live set moves it: the tempo ramps a little every block and the
// position jumps now and then (audio thread only).
struct LiveHostTransport : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature{ 4, 4 });
        info.setIsPlaying (true);
        return info;
    }

    void advance (int block, int n)
    {
        bpm = 100.0 + 0.05 * (double) (block % 2000);
        ppq += (double) n * bpm / (60.0 * rate);
        if (block % 97 == 96)
            ppq = std::fmod (ppq * 7.3, 64.0);
    }

    double bpm = 100.0, ppq = 0.0;
};

// What the host hears of the processor, and on which thread.
struct HostListener : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        check();
        if (index == ParvaneProcessor::crossfadeIndex)
            ++crossfadeChanges;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { check(); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override
    {
        check();
        ++gestures;
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override
    {
        check();
        --gestures;
    }
    void check()
    {
        if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++offMessageThread;
    }

    std::atomic<int> offMessageThread{ 0 };
    int crossfadeChanges = 0;
    int gestures = 0;
};

struct ChangeCounter : public juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
    int changes = 0;
};
} // namespace

// A live set on a real audio thread while the message thread runs the open editor and the master
// chain's view: MIDI mapped to parameters (controllers coarse and fine, a note on a toggle, a note
// on a player's pad, the output strip, a macro of the master chain; a computer key mapped; learn
// armed on one), every host parameter automated before every block, the session's modulators, a
// glitch machine in the master chain, a tempo ramp with position jumps, and the block size changing
// every block between 1 and the prepared size. The audio thread allocates nothing, takes no
// blocking lock and posts no message; the host, the listeners and the learned mapping hear of it
// all on the message thread.
TEST (ParvaneProcessor, ALiveSetAllocatesNothingWaitsForNoLockAndPostsNoMessageOnTheAudioThread)
{
    ASSERT_TRUE (parvane::test::MessagePostGuard::canCount());
    auto p = std::make_unique<ParvaneProcessor>();
    p->setTopLevel (true);
    p->registerParametersAndUser();
    ASSERT_EQ (parvane::test::FullSession::build (*p, rate, blockSize), juce::String());
    auto* chain = p->getEffectsHost();
    ASSERT_TRUE (chain->addPlugin (getNativeEffectDescription (glitchEffectType)));
    chain->getSlot (2)->loadRequests.dispatchPendingMessages();
    auto* glitch = dynamic_cast<GlitchProcessor*> (chain->getSlot (2)->getEffect()->getNativeEffect());
    ASSERT_NE (glitch, nullptr);
    for (int step = 0; step < ChanceSequence::numSteps; ++step)
        glitch->sequence.setProbability (step, 0.5f);
    LiveHostTransport host;
    p->setPlayHead (&host);
    p->prepareToPlay (rate, blockSize);

    using Entry = MidiLearner::MapEntry;
    auto* crossfade = p->getParam (ParvaneProcessor::crossfadeIndex);
    crossfade->addMapEntry (Entry (juce::MidiMessage::controllerEvent (1, 7, 0), ""));
    Entry fine (juce::MidiMessage::controllerEvent (1, 39, 0), "");
    fine.setFine (true);
    crossfade->addMapEntry (fine);
    auto* mute1 = p->getParam (ParvaneProcessor::firstChannelIndex + 2);
    mute1->addMapEntry (Entry (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), ""));
    p->players[0]
        ->param (SamplePlayer::launchIndex)
        ->addMapEntry (Entry (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), ""));
    p->outNode.volume->addMapEntry (Entry (juce::MidiMessage::controllerEvent (1, 11, 0), ""));
    // A macro of the master chain's first slot.
    ASSERT_GT (chain->getSlot (0)->getNumParams(), 0);
    chain->getSlot (0)->getParam (0)->addMapEntry (Entry (juce::MidiMessage::controllerEvent (1, 12, 0), ""));
    p->getParam (ParvaneProcessor::firstSideIndex + ParvaneProcessor::sidePan)->setMappedKey (juce::KeyPress ('k'));
    auto* learner = p->getParam (ParvaneProcessor::firstChannelIndex + 5); // "Pan 2"
    learner->startMidiLearn();

    HostListener hostSide;
    p->addListener (&hostSide);
    ChangeCounter crossfadeViews;
    crossfade->addChangeListener (&crossfadeViews);

    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditor());
    editor->setInterceptsMouseClicks (false, false);
    editor->addToDesktop (0);
    editor->setVisible (true);
    // The master chain's view, in its own window, as "FX" opens it.
    auto* chainWindow = ChainView::showChainOf (*p, *editor);
    ASSERT_NE (chainWindow, nullptr);
    auto* chainView = ChainView::findOpenView (p->referencer.get());
    ASSERT_NE (chainView, nullptr);

    std::atomic<bool> finished{ false };
    std::size_t allocations = 0, locks = 0, posts = 0;
    // The modulators move their pans: the block offset of one takes different values over the run.
    float lowestOffset = 1.0e9f, highestOffset = -1.0e9f;
    auto* modulated = p->getParam (parvane::test::FullSession::firstModulatedPan)->getValueObject();
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> storage (4, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (4096);
            juce::Random random (53);
            juce::int64 samples = 0;
            auto& parameters = p->getParameters();
            for (int block = 0; block < 2500; ++block)
            {
                const int n = 1 + random.nextInt (blockSize);
                juce::AudioBuffer<float> b (storage.getArrayOfWritePointers(), 4, n);
                fillHostInput (b, samples);
                midi.clear();
                const auto at = [&] { return random.nextInt (n); };
                const auto value = [&] (int period) { return (juce::uint8) ((block * 3 / period) % 128); };
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, value (1)), at());
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 39, value (2)), at());
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 11, value (3)), at());
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 12, value (5)), at());
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, value (7)), at());
                if (block % 8 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), at());
                if (block % 8 == 4)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 36), at());
                if (block % 200 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), at());
                if (block % 200 == 100)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 60), at());
                host.advance (block, n);

                const parvane::test::AllocationGuard allocationGuard;
                const parvane::test::BlockingLockGuard lockGuard;
                const parvane::test::MessagePostGuard postGuard;
                // The host's automation of every parameter, then the block.
                for (int i = 0; i < parameters.size(); ++i)
                    parameters[i]->setValue (0.5f + 0.45f * std::sin (0.002f * (float) (block * (i + 1)) + (float) i));
                p->processBlock (b, midi);
                allocations += allocationGuard.allocations();
                locks += lockGuard.locks();
                posts += postGuard.posts();
                samples += n;
                lowestOffset = std::min (lowestOffset, modulated->getLastBlockModulationOffset());
                highestOffset = std::max (highestOffset, modulated->getLastBlockModulationOffset());
            }
            finished = true;
        });

    // Meanwhile the message thread runs as in a live set: the editor and the chain view paint, what
    // the blocks left is delivered, and learn is armed again whenever a message was learned.
    juce::Image canvas (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    juce::Image chainCanvas (juce::Image::ARGB, juce::jmax (1, chainView->getWidth()),
                             juce::jmax (1, chainView->getHeight()), true);
    int learned = 0;
    const auto live = [&]
    {
        {
            juce::Graphics g (canvas);
            editor->paintEntireComponent (g, false);
        }
        {
            juce::Graphics g (chainCanvas);
            chainView->paintEntireComponent (g, false);
        }
        if (learner->getNumMapEntries() > 0)
        {
            ++learned;
            learner->clearMidiMap();
            learner->startMidiLearn();
        }
        return finished.load();
    };
    const bool ran = parvane::test::runUntil (live, 300000);
    audio.join();
    ASSERT_TRUE (ran);
    parvane::test::runUntil ([&] { return !crossfade->isGestureActive() && hostSide.gestures == 0; }, 2000);
    MessageThreadHandOff::runPending();

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
    EXPECT_EQ (posts, 0u);
    EXPECT_GT (learned, 0);
    EXPECT_GT (hostSide.crossfadeChanges, 0);
    EXPECT_EQ (hostSide.gestures, 0);
    EXPECT_EQ (hostSide.offMessageThread.load(), 0);
    EXPECT_GT (crossfadeViews.changes, 0);
    EXPECT_GT (highestOffset - lowestOffset, 0.01f);

    crossfade->removeChangeListener (&crossfadeViews);
    p->removeListener (&hostSide);
    editor.reset();
    p->setPlayHead (nullptr);
}

// A host may change the block size on every block, anywhere up to four times the prepared size:
// nothing is resized on the audio thread, and the session keeps playing.
TEST (ParvaneProcessor, AFullSessionWithTheBlockSizeChangingEveryBlockAllocatesNothing)
{
    constexpr int prepared = 128;
    constexpr int largest = 4 * prepared;
    auto p = std::make_unique<ParvaneProcessor>();
    p->setTopLevel (true);
    p->registerParametersAndUser();
    ASSERT_EQ (parvane::test::FullSession::build (*p, rate, prepared), juce::String());

    // The host's storage; each block is a view of its first n samples, as hosts pass them.
    juce::AudioBuffer<float> storage (4, largest);
    int lastSize = 0;
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    juce::int64 samples = 0;
    auto run = [&] (int n)
    {
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 4, n);
        fillHostInput (block, samples);
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), n / 2);
        parvane::test::FullSession::moveCrossfader (*p, (double) samples / rate);
        p->processBlock (block, midi);
        samples += n;
        lastSize = n;
    };
    run (prepared);

    // The extremes first (the smallest block, then growing straight to the largest), then sizes
    // drawn at random.
    juce::Random random (22);
    parvane::test::AllocationGuard guard;
    for (int n : { 1, largest, 1, 2, prepared + 1, largest, 3 })
        run (n);
    for (int block = 0; block < 1500; ++block)
        run (1 + random.nextInt (largest));
    EXPECT_EQ (guard.allocations(), 0u);
    EXPECT_TRUE (parvane::test::FullSession::allPlayersPlay (*p));
    EXPECT_GT (storage.getMagnitude (0, 0, lastSize), 0.0f);
}

TEST (ParvaneProcessor, TheEditorShowsTheSavedSeedColourAndAquamarineWithoutOne)
{
    auto p = makeTop();
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE (sheet, nullptr);

    p->settingsTree.removeProperty ("UISeedColor", nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditor());
    EXPECT_EQ (sheet->findColour (StyleSheet::seedColourId), juce::Colour (0xff7fffd4).withBrightness (0.33f));
    editor.reset();

    p->settingsTree.setProperty ("UISeedColor", "ff6b3a8e", nullptr);
    editor.reset (p->createEditor());
    EXPECT_EQ (sheet->findColour (StyleSheet::seedColourId), juce::Colour (0xff6b3a8e));
    editor.reset();
    p->settingsTree.removeProperty ("UISeedColor", nullptr);
}

TEST (ParvaneProcessor, TheEditorHandsThePanelsMetersToTheHeaderWhichPlacesThemAndLeavesThemHidden)
{
    auto p = makeTop();
    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditor());
    auto* frame = dynamic_cast<AP_Editor*> (editor.get());
    ASSERT_NE (frame, nullptr);
    auto* panel = dynamic_cast<Parvane_Editor*> (frame->getPanel());
    ASSERT_NE (panel, nullptr);
    auto& header = frame->getLayout();

    // In the order input label, input meter, output label, output meter, MIDI light, side by side
    // after the automation button.
    const auto handed = panel->getHeaderComponents();
    ASSERT_EQ (header.extraComponents.size(), (int) handed.size());
    int x = header.automationButton.getRight() + 8;
    for (size_t i = 0; i < handed.size(); ++i)
    {
        EXPECT_EQ (header.extraComponents[(int) i], handed[i]) << i;
        EXPECT_EQ (handed[i]->getParentComponent(), &header) << i;
        EXPECT_FALSE (handed[i]->isVisible()) << i;
        EXPECT_EQ (handed[i]->getPosition(), juce::Point<int> (x, 2)) << i;
        x += handed[i]->getWidth();
    }
    // They stay clear of the preset controls.
    EXPECT_LT (x, header.prevButton.getX());

    // Closing the editor takes them away with the panel that owns them.
    editor.reset();
}

// The editor's effect views show the chain of the "Selected Item": the selected deck's, or the top
// processor's own while it is the selected one. Another instance's selection leaves it alone.
TEST (ParvaneProcessor, TheSelectedItemFollowsTheSelectionToItsChain)
{
    auto p = makeTop();
    EXPECT_EQ (p->referencer->label.toString(), "Selected Item");
    EXPECT_EQ (p->referencer->getHost(), &p->players[0]->getPlayerChain());
    p->players[2]->makeSelected();
    EXPECT_EQ (p->referencer->getHost(), &p->players[2]->getPlayerChain());
    EXPECT_EQ (p->referencer->getHostName(), "Sampler 3");
    p->makeSelected();
    EXPECT_EQ (p->referencer->getHost(), p->getEffectsHost());
    EXPECT_EQ (p->referencer->getHostName(), "Effects Host");

    auto other = makeTop();
    other->players[1]->makeSelected();
    EXPECT_EQ (p->referencer->getHost(), p->getEffectsHost());
    EXPECT_EQ (other->referencer->getHost(), &other->players[1]->getPlayerChain());
}

// ---- MIDI maps of the chains ---------------------------------------------------------------------

namespace
{
// A parameter of a chain: the master chain's (player -1) or a player's, with an effect loaded in its
// first slot.
struct ChainMapCase
{
    const char* what;
    int player;
    MidiParam* (*find) (EffectsHost&);
    int controller;
};

void PrintTo (const ChainMapCase& c, std::ostream* os)
{
    *os << c.what << (c.player < 0 ? " of the master chain" : " of a player's chain");
}

EffectsHost& chainOf (ParvaneProcessor& p, int player)
{
    return player < 0 ? *p.getEffectsHost() : p.players[player]->getPlayerChain();
}

// One block of the top processor with one controller message at its input.
void sendController (ParvaneProcessor& p, int controller, int value)
{
    juce::AudioBuffer<float> audio (4, blockSize);
    audio.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, value), 0);
    p.processBlock (audio, midi);
}

bool loadFilterIntoFirstSlot (ParvaneProcessor& p, EffectsHost& chain)
{
    chain.getSlot (0)->loadPlugin (getNativeEffectDescription (autoFilterEffectType), true);
    return parvane::test::pumpUntil (p, [&] { return chain.getEffect (0)->isNativeEffect(); });
}

class ChainMidiMap : public ::testing::TestWithParam<ChainMapCase>
{
};
} // namespace

TEST_P (ChainMidiMap, AControllerLearntOnAChainParameterStillMovesItAfterTheSessionIsReopened)
{
    const auto& c = GetParam();
    auto top = makeTop();
    ASSERT_TRUE (loadFilterIntoFirstSlot (*top, chainOf (*top, c.player)));
    auto* learnt = c.find (chainOf (*top, c.player));
    ASSERT_NE (learnt, nullptr);
    learnt->startMidiLearn();
    sendController (*top, c.controller, 64);
    ASSERT_TRUE (parvane::test::pumpUntil (*top, [&] { return learnt->hasMapping(); }))
        << "the controller was not learnt";

    // Reopened twice: what a reopened session saves must hold the mapping again.
    auto state = parvane::test::stateOf (*top);
    for (int generation = 1; generation <= 2; ++generation)
    {
        auto reopened = makeTop();
        reopened->setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (parvane::test::finishLoading (*reopened));
        auto& chain = chainOf (*reopened, c.player);
        ASSERT_TRUE (parvane::test::pumpUntil (*reopened, [&] { return chain.getEffect (0)->isNativeEffect(); }));
        auto* restored = c.find (chain);
        ASSERT_NE (restored, nullptr);
        EXPECT_TRUE (restored->hasMapping()) << "generation " << generation;

        sendController (*reopened, c.controller, 0);
        EXPECT_LT (restored->getValue(), 0.01f) << "generation " << generation;
        sendController (*reopened, c.controller, 127);
        EXPECT_GT (restored->getValue(), 0.99f) << "generation " << generation;

        state = parvane::test::stateOf (*reopened);
    }
}

// A preset or session saved before the controller was learnt (a preset from the store, say) holds no
// mapping for the parameter; loading it keeps the one the user made.
TEST_P (ChainMidiMap, AControllerLearntAfterASessionWasSavedStillMovesItOnceThatSessionIsLoaded)
{
    const auto& c = GetParam();
    auto top = makeTop();
    auto& chain = chainOf (*top, c.player);
    ASSERT_TRUE (loadFilterIntoFirstSlot (*top, chain));
    const auto earlier = parvane::test::stateOf (*top);

    auto* learnt = c.find (chain);
    ASSERT_NE (learnt, nullptr);
    learnt->startMidiLearn();
    sendController (*top, c.controller, 64);
    ASSERT_TRUE (parvane::test::pumpUntil (*top, [&] { return learnt->hasMapping(); }));

    top->setStateInformation (earlier.getData(), (int) earlier.getSize());
    ASSERT_TRUE (parvane::test::finishLoading (*top));
    ASSERT_TRUE (parvane::test::pumpUntil (*top, [&] { return chain.getEffect (0)->isNativeEffect(); }));
    auto* kept = c.find (chain);
    ASSERT_NE (kept, nullptr);
    EXPECT_TRUE (kept->hasMapping());
    sendController (*top, c.controller, 0);
    EXPECT_LT (kept->getValue(), 0.01f);
    sendController (*top, c.controller, 127);
    EXPECT_GT (kept->getValue(), 0.99f);
}

INSTANTIATE_TEST_SUITE_P (
    Table, ChainMidiMap,
    ::testing::Values (
        ChainMapCase{ "Master FX Mix", -1, [] (EffectsHost& h) { return h.fxMix.get(); }, 20 },
        ChainMapCase{ "the first slot's Mix", -1, [] (EffectsHost& h) { return h.getEffect (0)->mixParam.get(); }, 21 },
        ChainMapCase{ "macro FX1.1", -1, [] (EffectsHost& h) { return h.getSlot (0)->getParam (1); }, 22 },
        ChainMapCase{ "the filter's second parameter", -1,
                      [] (EffectsHost& h) { return h.getEffect (0)->getParam (1); }, 23 },
        ChainMapCase{ "Master FX Mix", 1, [] (EffectsHost& h) { return h.fxMix.get(); }, 24 },
        ChainMapCase{ "the first slot's Mix", 1, [] (EffectsHost& h) { return h.getEffect (0)->mixParam.get(); },
                      25 }));
