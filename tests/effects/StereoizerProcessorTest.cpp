#include "effects/StereoizerProcessor.h"

#include "support/EffectTestSupport.h"
#include "support/ScopedSharedRate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using parvane::test::ScopedSharedRate;
using parvane::test::setPlain;

constexpr double rate = 48000.0;
constexpr int block = 256;

struct Stereo
{
    std::vector<float> left, right;
};

Stereo noise (int n, juce::Random& random, bool isCorrelated)
{
    Stereo s{ std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };
    for (int i = 0; i < n; ++i)
    {
        s.left[(size_t) i] = random.nextFloat() - 0.5f;
        s.right[(size_t) i] = isCorrelated ? s.left[(size_t) i] : random.nextFloat() - 0.5f;
    }
    return s;
}

// The widener's output for the input, in blocks of `pieces` samples.
Stereo process (StereoizerProcessor& s, const Stereo& in, int pieces)
{
    Stereo out = in;
    juce::MidiBuffer midi;
    const int n = (int) in.left.size();
    for (int start = 0; start < n; start += pieces)
    {
        float* channels[] = { out.left.data() + start, out.right.data() + start };
        juce::AudioBuffer<float> view (channels, 2, std::min (pieces, n - start));
        s.processInternal (view, midi);
    }
    return out;
}

double energy (const std::vector<float>& x, int from)
{
    double e = 0.0;
    for (size_t i = (size_t) from; i < x.size(); ++i)
        e += (double) x[i] * x[i];
    return e;
}

double db (double ratio)
{
    return 10.0 * std::log10 (ratio);
}

TEST (StereoizerProcessor, ParametersMatchTheDesign)
{
    StereoizerProcessor s;
    // The host's default is where the default frequency sits on the mel scale the knob travels.
    const auto position = [&s] (float hz) { return s.minFreqParam->getFullRange().convertTo0to1 (hz); };
    parvane::test::expectParameterTable (
        s, { { "Mix", "Mix", "%", 0.0f, 100.0f, 100.0f, 1.0f },
             { "Width", "Width", "", 0.0f, 1.0f, 0.5f, 0.5f },
             { "Min Freq", "MinFreq", "Hz", 20.0f, 20000.0f, 20.0f, position (200.0f) },
             { "Max Freq", "MaxFreq", "Hz", 20.0f, 20000.0f, 20000.0f, position (8000.0f) } });
    EXPECT_NEAR (s.minFreqParam->getFullRange().convertFrom0to1 (0.5f), 800.0f, 0.5f);
}

struct SizeCase
{
    int blockSize, fftSize;
};

class StereoizerSize : public testing::TestWithParam<SizeCase>
{
};

// N is the block size rounded up to a power of two, at least 512; the hop is N / 4 and the
// latency reported to the host N.
TEST_P (StereoizerSize, TransformFollowsTheBlockSize)
{
    StereoizerProcessor s;
    s.prepareToPlay (rate, GetParam().blockSize);
    EXPECT_EQ (s.getFftSize(), GetParam().fftSize);
    EXPECT_EQ (s.getHopSize(), GetParam().fftSize / 4);
    EXPECT_EQ (s.getLatencySamples(), GetParam().fftSize);
}

INSTANTIATE_TEST_SUITE_P (Sizes, StereoizerSize,
                          testing::Values (SizeCase{ 1, 512 }, SizeCase{ 256, 512 }, SizeCase{ 512, 512 },
                                           SizeCase{ 513, 1024 }, SizeCase{ 8192, 8192 }));

// At width 0 both outputs are the mono sum delayed by the reported latency, at unity gain, whatever
// the block sizes (the squared windows' overlap gain of 1.5 is divided out).
TEST (StereoizerProcessor, WidthZeroGivesTheMonoSumDelayedByTheLatency)
{
    ScopedSharedRate sharedRate (rate, block);
    StereoizerProcessor s;
    s.widthParam->setNormalisedValue (0.0f, false, 0.0);
    s.prepareToPlay (rate, block);
    juce::Random random (5);
    const auto in = noise (8192, random, false);
    const auto out = process (s, in, 100);
    const int latency = s.getLatencySamples();
    for (int i = 0; i + latency < 8192; i += 7)
    {
        const float mono = 0.5f * (in.left[(size_t) i] + in.right[(size_t) i]);
        ASSERT_NEAR (out.left[(size_t) (i + latency)], mono, 1.0e-4f) << i;
        ASSERT_NEAR (out.right[(size_t) (i + latency)], out.left[(size_t) (i + latency)], 1.0e-6f) << i;
    }
}

// Opposite channels sum to silence, so both outputs are silent.
TEST (StereoizerProcessor, OppositeChannelsGiveSilence)
{
    ScopedSharedRate sharedRate (rate, block);
    StereoizerProcessor s;
    s.widthParam->setNormalisedValue (1.0f, false, 0.0);
    s.prepareToPlay (rate, block);
    juce::Random random (6);
    auto in = noise (4096, random, true);
    for (auto& x : in.right)
        x = -x;
    const auto out = process (s, in, block);
    EXPECT_LT (energy (out.left, 0) + energy (out.right, 0), 1.0e-10);
}

struct BalanceCase
{
    const char* name;
    bool isCorrelated;
    float width;
    double sideBelowMidDb;     // mid energy over side energy
    double leftAgainstInputDb; // left output energy over one input channel's energy
    double toleranceDb;
    juce::int64 phaseSeed;
};

class StereoizerBalance : public testing::TestWithParam<BalanceCase>
{
};

// Mid and side energy of the output over the whole band. A bin's right phase turned by phi keeps
// |mid|^2 = (1 + cos phi) / 2 and |side|^2 = (1 - cos phi) / 2 of its energy; uniform offsets over
// the whole circle (width 1) average cos phi to 0, so mid and side come out equal. At width 0 the
// side is empty, and uncorrelated channels lose half their energy in the mono sum. Above 20 kHz
// (42 of the 256 bins at 48 kHz) nothing turns, which would leave mid ahead by
// 10 log10 (1.164 / 0.836) = 1.44 dB. The turned right output also loses energy where its frames
// overlap, while its unturned bins still match the left, which lifts mid over side further: across
// 200 phase seeds the wide balance came out 1.92 dB on average, 0.47 dB standard deviation, from
// 0.60 to 3.21 dB, because one seed's 214 turned offsets do not average cos phi exactly to 0. The
// wide cases run the lowest and highest of those seeds besides an ordinary one, so the bound holds
// for any table the processor may draw.
TEST_P (StereoizerBalance, MidAndSideEnergiesMatchTheAnalysis)
{
    const auto& c = GetParam();
    ScopedSharedRate sharedRate (rate, block);
    StereoizerProcessor s (c.phaseSeed);
    s.widthParam->setNormalisedValue (c.width, false, 0.0);
    s.prepareToPlay (rate, block);
    juce::Random random (21);
    const auto in = noise (1 << 16, random, c.isCorrelated);
    const auto out = process (s, in, block);

    const int skip = 2 * s.getLatencySamples();
    std::vector<float> mid (out.left.size()), side (out.left.size());
    for (size_t i = 0; i < mid.size(); ++i)
    {
        mid[i] = 0.5f * (out.left[i] + out.right[i]);
        side[i] = 0.5f * (out.right[i] - out.left[i]);
    }
    const double sideEnergy = energy (side, skip);
    if (c.width == 0.0f)
        EXPECT_LT (sideEnergy, 1.0e-12 * energy (mid, skip));
    else
        EXPECT_NEAR (db (energy (mid, skip) / sideEnergy), c.sideBelowMidDb, c.toleranceDb);
    EXPECT_NEAR (db (energy (out.left, skip) / energy (in.left, skip)), c.leftAgainstInputDb, c.toleranceDb);
    // The turned right side loses some energy where its shifted frames overlap; only the narrow
    // cases pin it.
    if (c.width == 0.0f)
    {
        EXPECT_NEAR (db (energy (out.right, skip) / energy (in.left, skip)), c.leftAgainstInputDb, c.toleranceDb);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, StereoizerBalance,
                          testing::Values (BalanceCase{ "CorrelatedNarrow", true, 0.0f, 0.0, 0.0, 0.05, 1 },
                                           BalanceCase{ "UncorrelatedNarrow", false, 0.0f, 0.0, -3.0103, 0.1, 1 },
                                           BalanceCase{ "CorrelatedWide", true, 1.0f, 1.9, 0.0, 1.5, 1 },
                                           BalanceCase{ "CorrelatedWideNarrowestSeed", true, 1.0f, 1.9, 0.0, 1.5, 155 },
                                           BalanceCase{ "CorrelatedWideWidestSeed", true, 1.0f, 1.9, 0.0, 1.5, 67 }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The phase table comes from the seed alone, so two processors given one seed widen alike.
TEST (StereoizerProcessor, OneSeedGivesOneWidening)
{
    ScopedSharedRate sharedRate (rate, block);
    StereoizerProcessor a (7), b (7);
    for (auto* s : { &a, &b })
    {
        s->widthParam->setNormalisedValue (1.0f, false, 0.0);
        s->prepareToPlay (rate, block);
    }
    juce::Random random (9);
    const auto in = noise (4096, random, true);
    const auto outA = process (a, in, block);
    const auto outB = process (b, in, block);
    EXPECT_EQ (outA.right, outB.right);
    EXPECT_GT (energy (outA.right, 0), 0.0);
}

// "Enabled" off leaves the block untouched.
TEST (StereoizerProcessor, DisabledLeavesTheBlockAlone)
{
    StereoizerProcessor s;
    s.prepareToPlay (rate, block);
    s.enabledParam->setNormalisedValue (0.0f, false, 0.0);
    juce::Random random (8);
    const auto in = noise (block, random, false);
    const auto out = process (s, in, block);
    EXPECT_EQ (out.left, in.left);
    EXPECT_EQ (out.right, in.right);
}

// The band edges stay at least 0.1 apart (normalised): a lower edge pushed past the upper edge
// takes it along, an upper edge pulled below the lower edge drags it down.
TEST (StereoizerProcessor, BandEdgesKeepTheirDistance)
{
    StereoizerProcessor s;
    s.maxFreqParam->setNormalisedValue (0.6f, true, 0.0);
    s.minFreqParam->setNormalisedValue (0.55f, true, 0.0);
    EXPECT_NEAR (s.maxFreqParam->getNormalisedValue(), 0.65f, 1.0e-5f);
    s.maxFreqParam->setNormalisedValue (0.3f, true, 0.0);
    EXPECT_NEAR (s.minFreqParam->getNormalisedValue(), 0.2f, 1.0e-5f);
    s.minFreqParam->setNormalisedValue (0.98f, true, 0.0);
    EXPECT_NEAR (s.maxFreqParam->getNormalisedValue(), 1.0f, 1.0e-5f);
    s.minFreqParam->setNormalisedValue (0.1f, true, 0.0);
    EXPECT_NEAR (s.maxFreqParam->getNormalisedValue(), 1.0f, 1.0e-5f);
}

// Hears an edge's notices and checks, from inside each, that the other edge's listener lock is
// free: another thread takes it while this one waits. Moving one edge from inside the other's
// notice would hold both locks in one order here and the other order there, so two threads moving
// the edges at once could deadlock.
class EdgeProbe : public juce::AudioProcessorParameter::Listener
{
public:
    explicit EdgeProbe (juce::AudioProcessorParameter& otherEdge)
        : other (otherEdge)
    {
    }
    ~EdgeProbe() override
    {
        for (auto& t : takers)
            t.join();
    }

    std::vector<float> heard;
    bool wasOtherLockHeld = false;

private:
    struct Quiet : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool) override {}
    };

    void parameterValueChanged (int, float value) override
    {
        heard.push_back (value);
        auto taken = std::make_shared<juce::WaitableEvent>();
        takers.emplace_back (
            [this, taken]
            {
                other.addListener (&quiet);
                other.removeListener (&quiet);
                taken->signal();
            });
        if (!taken->wait (2000))
            wasOtherLockHeld = true;
    }
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessorParameter& other;
    Quiet quiet;
    std::vector<std::thread> takers;
};

struct EdgeCase
{
    const char* name;
    bool isHostMove;
    bool movesMin;
    float from, to, otherExpected;
};

class StereoizerEdgeNotices : public testing::TestWithParam<EdgeCase>
{
};

// An edge moved by a panel or by the host still takes the other one along, and the host hears the
// other edge's new value, but never from inside the moved edge's notice.
TEST_P (StereoizerEdgeNotices, TheOtherEdgeFollowsOutsideTheMovedEdgesNotice)
{
    const auto& c = GetParam();
    StereoizerProcessor s;
    s.minFreqParam->setNormalisedValue (c.movesMin ? 0.2f : c.from, true, 0.0);
    s.maxFreqParam->setNormalisedValue (c.movesMin ? c.from : 0.8f, true, 0.0);
    auto& moved = c.movesMin ? *s.minFreqParam : *s.maxFreqParam;
    auto& other = c.movesMin ? *s.maxFreqParam : *s.minFreqParam;
    const float movedBefore = moved.getValue();

    EdgeProbe movedProbe (other), otherProbe (moved);
    moved.addListener (&movedProbe);
    other.addListener (&otherProbe);
    if (c.isHostMove)
        moved.setValueNotifyingHost (c.to);
    else
        moved.setNormalisedValue (c.to, true, 0.0);
    moved.removeListener (&movedProbe);
    other.removeListener (&otherProbe);

    ASSERT_NE (moved.getValue(), movedBefore);
    EXPECT_NEAR (moved.getValue(), c.to, 1.0e-5f) << "the moved edge stays where it was put";
    EXPECT_NEAR (other.getValue(), c.otherExpected, 1.0e-5f);
    ASSERT_EQ (otherProbe.heard.size(), 1u);
    EXPECT_NEAR (otherProbe.heard.front(), c.otherExpected, 1.0e-5f) << "the host hears the other edge";
    EXPECT_FALSE (movedProbe.wasOtherLockHeld);
    EXPECT_FALSE (otherProbe.wasOtherLockHeld);
}

INSTANTIATE_TEST_SUITE_P (Cases, StereoizerEdgeNotices,
                          testing::Values (EdgeCase{ "PanelPushesMaxUp", false, true, 0.6f, 0.55f, 0.65f },
                                           EdgeCase{ "HostPushesMaxUp", true, true, 0.6f, 0.55f, 0.65f },
                                           EdgeCase{ "HostPushesMaxToTheTop", true, true, 0.6f, 0.98f, 1.0f },
                                           EdgeCase{ "PanelDragsMinDown", false, false, 0.55f, 0.3f, 0.2f },
                                           EdgeCase{ "HostDragsMinDown", true, false, 0.55f, 0.3f, 0.2f }),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
