#include "effects/ConvolutionProcessor.h"

#include "base/SharedFolders.h"
#include "effects/EffectTestSupport.h"
#include "effects/ImpulseStoreTest.h"
#include "hosting/InternalEffectFactory.h"
#include "support/MessageLoop.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using namespace parvane::test;

constexpr double rate = 44100.0;
constexpr int blockSize = 512;

// A short decaying impulse, loud enough at both ends that nothing is trimmed.
std::vector<float> makeImpulse (int length, int seed)
{
    juce::Random random (seed);
    std::vector<float> h ((size_t) length);
    for (int i = 0; i < length; ++i)
        h[(size_t) i] = (random.nextFloat() - 0.5f) * std::exp (-(float) i / (float) length);
    h[0] = 0.9f;
    h.back() = 0.1f;
    return h;
}

// JUCE normalises an impulse to 0.125 / sqrt (sum of squares).
std::vector<double> normalised (const std::vector<float>& h)
{
    double sum = 0.0;
    for (auto v : h)
        sum += (double) v * v;
    std::vector<double> out (h.size());
    for (size_t i = 0; i < h.size(); ++i)
        out[i] = h[i] * 0.125 / std::sqrt (sum);
    return out;
}

juce::File impulseFile (const juce::String& name, const std::vector<float>& h)
{
    auto file = scratchDirectory().getChildFile ("impulses").getChildFile (name);
    EXPECT_TRUE (writeWav (file, h, rate));
    return file;
}

// A mono WAV whose header claims the given rate and data chunk, followed by `bytesPresent` bytes of
// low noise: what a damaged or hostile file looks like to the reader.
juce::MemoryBlock forgedWav (int sampleRate, int bitsPerSample, juce::uint32 dataBytesClaimed, int bytesPresent)
{
    juce::MemoryOutputStream out;
    const int bytesPerFrame = bitsPerSample / 8;
    out.write ("RIFF", 4);
    // A RIFF length past the data chunk's claim, so that the reader goes on to the data chunk.
    out.writeInt ((int) (juce::uint32) std::min<juce::uint64> (0xffffffffu, (juce::uint64) dataBytesClaimed + 36));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (sampleRate);
    out.writeInt ((int) (juce::uint32) ((juce::uint64) sampleRate * (juce::uint64) bytesPerFrame));
    out.writeShort ((short) bytesPerFrame);
    out.writeShort ((short) bitsPerSample);
    out.write ("data", 4);
    out.writeInt ((int) dataBytesClaimed);
    juce::Random random (17);
    for (int i = 0; i < bytesPresent; ++i)
        out.writeByte ((char) (random.nextInt (16) + (bitsPerSample == 8 ? 120 : 0)));
    return out.getMemoryBlock();
}

// The convolution builds a new impulse on its own thread and fades it in: probes an impulse
// through the processor until the response is the expected one (then one silent block clears it).
bool waitForResponse (ConvolutionProcessor& c, const std::vector<double>& expected)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    return runUntil (
        [&]
        {
            block.clear();
            block.setSample (0, 0, 1.0f);
            block.setSample (1, 0, 1.0f);
            c.processBlock (block, midi);
            double error = 0.0;
            for (size_t i = 0; i < expected.size(); ++i)
                error = std::max (error, std::abs (block.getSample (1, (int) i) - expected[i]));
            block.clear();
            c.processBlock (block, midi);
            return error < 1.0e-6;
        },
        10000);
}

class ConvolutionProcessorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        getImpulseFolder().deleteRecursively();
        c.prepareToPlay (rate, blockSize);
    }
    void TearDown() override { getImpulseFolder().deleteRecursively(); }
    static juce::File getImpulseFolder() { return ConvolutionProcessor::getImpulseFolder(); }

    ConvolutionProcessor c;
};

// Against a direct convolution of the normalised impulse, in blocks of every size up to the
// prepared one: within -90 dB of the output's peak. The engine adds no latency and reports none.
TEST_F (ConvolutionProcessorTest, EqualsDirectConvolution)
{
    const auto h = makeImpulse (300, 1);
    const auto hn = normalised (h);
    ASSERT_TRUE (c.loadImpulse (impulseFile ("short.wav", h)).wasOk());
    ASSERT_TRUE (waitForResponse (c, hn));
    EXPECT_EQ (c.getLatencySamples(), 0);

    constexpr int length = 6000;
    juce::Random random (9);
    std::vector<std::vector<float>> input (2, std::vector<float> (length));
    for (auto& channel : input)
        for (auto& v : channel)
            v = random.nextFloat() * 2.0f - 1.0f;

    std::vector<std::vector<float>> out (2, std::vector<float> (length));
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int start = 0;
    for (const int n : { 1, 511, 512, 37, 300, 512, 129 })
        for (int k = 0; k < 3 && start < length; ++k)
        {
            const int count = std::min (n, length - start);
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, count);
            for (int ch = 0; ch < 2; ++ch)
                view.copyFrom (ch, 0, input[(size_t) ch].data() + start, count);
            c.processBlock (view, midi);
            for (int ch = 0; ch < 2; ++ch)
                std::copy (view.getReadPointer (ch), view.getReadPointer (ch) + count,
                           out[(size_t) ch].begin() + start);
            start += count;
        }

    for (int ch = 0; ch < 2; ++ch)
    {
        double peak = 0.0, error = 0.0;
        for (int i = 0; i < start; ++i)
        {
            double y = 0.0;
            for (int j = 0; j < (int) hn.size() && j <= i; ++j)
                y += hn[(size_t) j] * input[(size_t) ch][(size_t) (i - j)];
            peak = std::max (peak, std::abs (y));
            error = std::max (error, std::abs (y - out[(size_t) ch][(size_t) i]));
        }
        EXPECT_LT (toDb (error / peak), -90.0) << ch;
    }
}

// A file that is not audio keeps the impulse that plays and says so.
TEST_F (ConvolutionProcessorTest, AnUnreadableFileKeepsThePreviousImpulse)
{
    const auto h = makeImpulse (200, 2);
    const auto good = impulseFile ("good.wav", h);
    ASSERT_TRUE (c.loadImpulse (good).wasOk());
    ASSERT_TRUE (waitForResponse (c, normalised (h)));

    auto broken = scratchDirectory().getChildFile ("impulses").getChildFile ("broken.wav");
    ASSERT_TRUE (broken.replaceWithText ("not audio"));
    const auto result = c.loadImpulse (broken);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("broken.wav"));
    EXPECT_EQ (c.getImpulseFile(), good);
    EXPECT_TRUE (waitForResponse (c, normalised (h)));
}

struct ForgedCase
{
    const char* name;
    int sampleRate, bitsPerSample;
    juce::uint32 dataBytesClaimed;
    int bytesPresent;
};

class ConvolutionForgedHeader : public ConvolutionProcessorTest, public testing::WithParamInterface<ForgedCase>
{
};

// Headers that claim more than the file holds, or a rate no audio is recorded at: refused before
// anything is sized from them (an absurd rate once made the length wrap negative), and the impulse
// that plays stays.
TEST_P (ConvolutionForgedHeader, IsRefusedAndThePreviousImpulseStays)
{
    const auto h = makeImpulse (200, 6);
    const auto good = impulseFile ("before-forged.wav", h);
    ASSERT_TRUE (c.loadImpulse (good).wasOk());
    ASSERT_TRUE (waitForResponse (c, normalised (h)));

    const auto& p = GetParam();
    const auto forged = scratchDirectory().getChildFile ("impulses").getChildFile (juce::String (p.name) + ".wav");
    const auto bytes = forgedWav (p.sampleRate, p.bitsPerSample, p.dataBytesClaimed, p.bytesPresent);
    ASSERT_TRUE (forged.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto result = c.loadImpulse (forged);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains (forged.getFileName())) << result.getErrorMessage();
    EXPECT_EQ (c.getImpulseFile(), good);
    EXPECT_TRUE (waitForResponse (c, normalised (h)));
}

INSTANTIATE_TEST_SUITE_P (Cases, ConvolutionForgedHeader,
                          testing::Values (ForgedCase{ "HugeRateAndDataChunk", 0x7fffffff, 8, 0xfffffff0u, 4000 },
                                           ForgedCase{ "DataChunkPastTheEnd", 48000, 16, 48000u * 2u * 600u, 4000 },
                                           ForgedCase{ "AbsurdRate", 0x7fffffff, 16, 4000u, 4000 }),
                          [] (const auto& info) { return std::string (info.param.name); });

// Impulses chosen on the message thread and restored by a preset load on another thread while the
// audio thread runs: the convolution only ever hears from the audio thread, and the impulse loaded
// last is the one that plays.
TEST (ConvolutionLoads, FromTwoThreadsWhileTheAudioThreadRunsEndWithTheLastOnePlaying)
{
    ConvolutionProcessor c;
    c.prepareToPlay (rate, blockSize);
    const auto a = makeImpulse (200, 11);
    const auto b = makeImpulse (150, 12);
    const auto fileA = impulseFile ("race-a.wav", a);
    const auto fileB = impulseFile ("race-b.wav", b);

    std::atomic<bool> stop{ false };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            juce::Random random (3);
            while (!stop.load())
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (ch, i, random.nextFloat() - 0.5f);
                c.processBlock (block, midi);
            }
        });
    std::thread loader (
        [&]
        {
            for (int i = 0; i < 40; ++i)
                EXPECT_TRUE (c.loadImpulse (fileB).wasOk());
        });
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE (c.loadImpulse (fileA).wasOk());
    loader.join();
    EXPECT_TRUE (c.loadImpulse (fileA).wasOk());
    stop = true;
    audio.join();

    EXPECT_EQ (c.getImpulseFile(), fileA);
    EXPECT_TRUE (waitForResponse (c, normalised (a)));
}

TEST_F (ConvolutionProcessorTest, StateKeepsTheFileAndResetForgetsIt)
{
    const auto file = impulseFile ("kept.wav", makeImpulse (100, 3));
    ASSERT_TRUE (c.loadImpulse (file).wasOk());
    juce::ValueTree saved ("state");
    c.saveExtraState (saved);
    EXPECT_EQ (saved["file"].toString(), file.getFullPathName());

    ConvolutionProcessor restored;
    restored.loadExtraState (saved);
    EXPECT_EQ (restored.getImpulseFile(), file);

    c.reset();
    juce::ValueTree afterReset ("state");
    c.saveExtraState (afterReset);
    EXPECT_FALSE (afterReset.hasProperty ("file"));
}

struct StoredCase
{
    const char* name;
    const char* file;
    const char* presetName;
    const char* expectedLoaded; // below the impulse folder; empty: the impulse stays as it was
};

class ConvolutionStoredState : public ConvolutionProcessorTest, public testing::WithParamInterface<StoredCase>
{
};

// Relative names resolve below the impulse folder only; a missing one is found again under the
// preset's name (underscores read as blanks).
TEST_P (ConvolutionStoredState, FindsTheImpulseInsideItsFolderOnly)
{
    const auto& p = GetParam();
    const auto h = makeImpulse (64, 4);
    for (const char* name : { "Hall.wav", "Tolvey Underpass.wav" })
        ASSERT_TRUE (writeWav (getImpulseFolder().getChildFile (name), h, rate));
    ASSERT_TRUE (writeWav (userMediaFolder().getChildFile ("outside.wav"), h, rate));
    const auto previous = impulseFile ("previous.wav", h);
    ASSERT_TRUE (c.loadImpulse (previous).wasOk());

    juce::ValueTree state ("state");
    state.setProperty ("file", p.file, nullptr);
    if (juce::String (p.presetName).isNotEmpty())
        state.setProperty ("preset_name", p.presetName, nullptr);
    c.loadExtraState (state);

    const juce::String expected (p.expectedLoaded);
    EXPECT_EQ (c.getImpulseFile(), expected.isEmpty() ? previous : getImpulseFolder().getChildFile (expected));
    EXPECT_EQ (c.getPendingStoreRequest(), "");
    userMediaFolder().getChildFile ("outside.wav").deleteFile();
}

INSTANTIATE_TEST_SUITE_P (Cases, ConvolutionStoredState,
                          testing::Values (StoredCase{ "EmptyChangesNothing", "", "Hall", "" },
                                           StoredCase{ "RelativeName", "Hall.wav", "", "Hall.wav" },
                                           StoredCase{ "MissingNameFoundByPresetName", "Gone.wav", "Tolvey_Underpass",
                                                       "Tolvey Underpass.wav" },
                                           StoredCase{ "ParentFolderIsRefused", "../outside.wav", "", "" },
                                           StoredCase{ "NestedParentIsRefused", "sub/../../outside.wav", "", "" }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (ConvolutionProcessor, IsNotBuiltByTheFactory)
{
    EXPECT_EQ (createInternalEffect (convolutionEffectType), nullptr);
    ConvolutionProcessor c;
    EXPECT_EQ (c.getName(), "Impulse Tester");
    EXPECT_EQ (c.typeId, convolutionEffectType);
    ASSERT_EQ (c.getParameters().size(), 1);
    EXPECT_EQ (c.getParam (0)->getValueObject(), c.mixParam->getValueObject());
}

// Against the loopback store: a missing impulse is asked for by name, and its download lands in the
// impulse folder and plays. A refused or stalled download leaves the current impulse playing.
class ConvolutionStore : public ImpulseStoreTest
{
protected:
    static juce::ValueTree missingImpulseState()
    {
        juce::ValueTree state ("state");
        state.setProperty ("file", "Tolvey_Underpass.wav", nullptr);
        state.setProperty ("preset_name", "Tolvey Underpass", nullptr);
        return state;
    }
};

TEST_F (ConvolutionStore, AMissingImpulseIsFetchedAndLoaded)
{
    ConvolutionProcessor c;
    c.prepareToPlay (rate, blockSize);
    c.loadExtraState (missingImpulseState());
    const auto expected = ConvolutionProcessor::getImpulseFolder().getChildFile ("Tolvey Underpass.wav");
    ASSERT_TRUE (runUntil ([&] { return c.getImpulseFile() == expected; }, 10000));
    EXPECT_TRUE (expected.existsAsFile());

    const auto requests = requestsTo ("clip/get_audio_info/");
    ASSERT_EQ (requests.size(), 1);
    const auto fields = fieldsOf (requests[0]);
    EXPECT_TRUE (fields.contains ("filename=Tolvey Underpass"));
    EXPECT_TRUE (fields.contains ("pack=Mirebell"));
    EXPECT_EQ (requestsTo ("API/Media/5462/Mirebell/Tolvey_Underpass.wav").size(), 1);
}

// A download whose header claims more than it brings is refused where it lands; the impulse that
// plays stays.
TEST_F (ConvolutionStore, ADamagedDownloadIsRefusedAndTheCurrentImpulseStays)
{
    const auto h = makeImpulse (128, 8);
    ConvolutionProcessor c;
    c.prepareToPlay (rate, blockSize);
    const auto current = impulseFile ("current-before-damaged.wav", h);
    ASSERT_TRUE (c.loadImpulse (current).wasOk());
    ASSERT_TRUE (waitForResponse (c, normalised (h)));

    const auto path = juce::String ("API/Media/5462/Mirebell/Tolvey_Underpass.wav");
    serveFile (path, forgedWav (0x7fffffff, 8, 0xfffffff0u, 4000));
    c.loadExtraState (missingImpulseState());
    const auto landed = ConvolutionProcessor::getImpulseFolder().getChildFile ("Tolvey Underpass.wav");
    ASSERT_TRUE (runUntil ([&] { return requestsTo (path).size() == 1; }, 10000));
    ASSERT_TRUE (runUntil ([&] { return landed.existsAsFile() && !c.apiAdaptor->isDownloading (""); }, 10000));
    runUntil ([&] { return false; }, 300);
    EXPECT_EQ (c.getImpulseFile(), current);
    EXPECT_TRUE (waitForResponse (c, normalised (h)));
}

struct FailedCase
{
    const char* name;
    const char* reply;
    const char* download; // the transfer the reply starts; empty for none
};

class ConvolutionFailedStore : public ConvolutionStore, public testing::WithParamInterface<FailedCase>
{
};

TEST_P (ConvolutionFailedStore, LeavesTheCurrentImpulsePlaying)
{
    const auto h = makeImpulse (128, 5);
    ConvolutionProcessor c;
    c.prepareToPlay (rate, blockSize);
    const auto current = scratchDirectory().getChildFile ("impulses").getChildFile ("current.wav");
    ASSERT_TRUE (writeWav (current, h, rate));
    ASSERT_TRUE (c.loadImpulse (current).wasOk());
    ASSERT_TRUE (waitForResponse (c, normalised (h)));

    const auto& p = GetParam();
    scriptReply ("clip/get_audio_info/", p.reply);
    c.loadExtraState (missingImpulseState());
    ASSERT_TRUE (runUntil ([&] { return requestsTo ("clip/get_audio_info/").size() == 1; }, 10000));
    ASSERT_TRUE (runUntil ([&] { return !c.apiAdaptor->isBusy() && c.apiAdaptor->getReplies().isEmpty(); }, 10000));
    if (juce::String (p.download).isNotEmpty())
    {
        ASSERT_TRUE (runUntil ([&] { return requestsTo (p.download).size() == 1; }, 10000));
    }
    // A stalled transfer is still under way, a refused one has ended: either way the impulse that
    // plays stays.
    runUntil ([&] { return !c.apiAdaptor->isDownloading (""); }, 500);
    EXPECT_EQ (c.getImpulseFile(), current);
    EXPECT_TRUE (waitForResponse (c, normalised (h)));
}

INSTANTIATE_TEST_SUITE_P (
    Cases, ConvolutionFailedStore,
    testing::Values (
        FailedCase{ "NotFound", R"({"error_message": "Clip not found"})", "" },
        FailedCase{ "MissingFile", R"({"clip": {"id": 9, "download_link": "API/Media/5462/Mirebell/None.wav"}})",
                    "API/Media/5462/Mirebell/None.wav" },
        FailedCase{
            "Stalled",
            R"({"clip": {"id": 9, "download_link": "API/Media/5462/Mirebell/Tolvey_Underpass.wav?behaviour=stall"}})",
            "API/Media/5462/Mirebell/Tolvey_Underpass.wav" }),
    [] (const auto& info) { return std::string (info.param.name); });
} // namespace
