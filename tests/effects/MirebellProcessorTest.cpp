#include "effects/MirebellProcessor.h"

#include "base/SharedFolders.h"
#include "content/MediaUpload.h"

#include "effects/EffectTestSupport.h"
#include "effects/ImpulseStoreTest.h"
#include "hosting/InternalEffectFactory.h"
#include "support/MessageLoop.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace parvane::test;

TEST (MirebellProcessor, ParametersMatchTheTable)
{
    MirebellProcessor m;
    ASSERT_EQ (m.getParameters().size(), 8);
    const ParameterRow rows[] = {
        { 0, "Mix", "Mix", 0.0f, 100.0f, 85.0f, "%" },           { 1, "PreGain", "Push", 0.0f, 20.0f, anyValue, "dB" },
        { 2, "PreDelay", "PreDelay", 0.0f, 200.0f, 0.0f, "ms" }, { 3, "Hi", "Hi", -80.0f, 6.0f, anyValue, "dB" },
        { 4, "MidHi", "Mid Hi", -80.0f, 6.0f, anyValue, "dB" },  { 5, "Mid", "Mid", -80.0f, 6.0f, anyValue, "dB" },
        { 6, "Low", "Lo", -80.0f, 6.0f, anyValue, "dB" },        { 7, "Volume", "Out", -80.0f, 6.0f, 0.0f, "dB" },
    };
    for (const auto& row : rows)
        expectParameterMatches (m, row);
    EXPECT_EQ (m.getParam (3)->getValueObject(),
               m.equaliser.gainParams[MultiBandEQProcessor::hiBand]->getValueObject());
    EXPECT_EQ (m.getParam (6)->getValueObject(),
               m.equaliser.gainParams[MultiBandEQProcessor::lowBand]->getValueObject());
    EXPECT_EQ (m.getParam (7)->getValueObject(), m.outNode.volume->getValueObject());

    auto built = createInternalEffect (mirebellEffectType);
    ASSERT_NE (built, nullptr);
    EXPECT_EQ (built->getName(), "Mirebell");
}

struct MixCase
{
    const char* name;
    float mixPercent;
    float preDelayMs;
    float outDb;
};

class MirebellMix : public testing::TestWithParam<MixCase>
{
};

// Mix 0 passes the dry signal only, scaled once by "Out"; Mix 100 removes it, so nothing comes
// out before the pre-delayed wet path (200 ms at 48 kHz: 9600 samples).
TEST_P (MirebellMix, DryAndWetShares)
{
    const auto& c = GetParam();
    constexpr double rate = 48000.0;
    MirebellProcessor m;
    m.prepareToPlay (rate, 480);
    setExact (*m.mixMirror, c.mixPercent);
    setExact (*m.preDelayParam, c.preDelayMs);
    setPlain (*m.outMirror, c.outDb);
    settle (m, rate, 480);

    const int length = 24000;
    std::vector<std::vector<float>> input (2, std::vector<float> ((size_t) length));
    juce::Random random (4);
    for (int i = 0; i < length; ++i)
        input[0][(size_t) i] = input[1][(size_t) i] = 0.5f * (random.nextFloat() - 0.5f);
    const auto out = runThrough (m, input, 480);

    const int expectedDelay = (int) std::lround (c.preDelayMs * rate / 1000.0);
    if (c.mixPercent == 0.0f)
    {
        // Past the strip's own glide the dry signal is scaled by Out once.
        const double gain = std::pow (10.0, c.outDb / 20.0);
        for (int i = length / 2; i < length; ++i)
            ASSERT_NEAR (out[0][(size_t) i], gain * input[0][(size_t) i], 1.0e-5) << i;
        return;
    }
    float before = 0.0f, after = 0.0f;
    for (int i = 0; i < length; ++i)
        (i < expectedDelay ? before : after) =
            std::max (i < expectedDelay ? before : after, std::abs (out[0][(size_t) i]));
    EXPECT_EQ (before, 0.0f);
    EXPECT_GT (after, 0.01f);
}

INSTANTIATE_TEST_SUITE_P (Cases, MirebellMix,
                          testing::Values (MixCase{ "DryOnly", 0.0f, 0.0f, 0.0f },
                                           MixCase{ "DryOnlyOutMinusSixOnce", 0.0f, 0.0f, -6.0f },
                                           MixCase{ "WetOnlyPreDelayed", 100.0f, 200.0f, 0.0f }),
                          [] (const auto& info) { return std::string (info.param.name); });

// "Push" is the pre-gain of the wet path's compressor (threshold -16 dB): below the threshold it
// raises the wet level by exactly its amount, above it the compressor takes some of the rise back.
TEST (MirebellProcessor, PushDrivesTheWetPathsCompressor)
{
    MirebellProcessor m;
    auto& c = m.compressor;
    EXPECT_EQ (m.pushParam->getValueObject(), c.getParam (CompressorProcessor::preGainIndex)->getValueObject());
    EXPECT_NEAR (c.getParam (CompressorProcessor::thresholdIndex)->getCurrentValue(), -16.0f, 1.0e-4f);
    EXPECT_NEAR (c.getParam (CompressorProcessor::ratioIndex)->getNormalisedValue(), 0.75f, 1.0e-6f);
    EXPECT_EQ (c.getParam (CompressorProcessor::autoReleaseIndex)->getCurrentValue(), 1.0f);
    EXPECT_NEAR (c.getParam (CompressorProcessor::softClipIndex)->getCurrentValue(), 1.0f, 1.0e-4f);
    EXPECT_EQ (c.getParam (CompressorProcessor::postGainIndex)->getCurrentValue(), 0.0f);

    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    m.prepareToPlay (rate, blockSize);
    setExact (*m.mixMirror, 100.0f);
    const auto levelDb = [&] (float inputDb, float pushDb)
    {
        setExact (*m.pushParam, pushDb);
        settle (m, rate, blockSize);
        const int length = (int) rate;
        const float amplitude = (float) std::pow (10.0, inputDb / 20.0);
        std::vector<std::vector<float>> input (2, std::vector<float> ((size_t) length));
        for (int i = 0; i < length; ++i)
            input[0][(size_t) i] = input[1][(size_t) i] =
                amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate);
        const auto out = runThrough (m, input, blockSize);
        double sum = 0.0;
        for (int i = length / 2; i < length; ++i)
            sum += (double) out[0][(size_t) i] * out[0][(size_t) i];
        return toDb (std::sqrt (sum / (length / 2)));
    };
    EXPECT_NEAR (levelDb (-50.0f, 12.0f) - levelDb (-50.0f, 0.0f), 12.0, 0.1);
    EXPECT_LT (levelDb (-6.0f, 12.0f) - levelDb (-6.0f, 0.0f), 11.0);
}

// A non-finite sample in any channel silences the block.
TEST (MirebellProcessor, ANonFiniteBlockIsSilenced)
{
    MirebellProcessor m;
    m.prepareToPlay (44100.0, 256);
    setExact (*m.mixMirror, 0.0f);
    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    block.setSample (1, 100, std::numeric_limits<float>::quiet_NaN());
    block.setSample (0, 10, 0.5f);
    juce::MidiBuffer midi;
    m.processInternal (block, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (block.getSample (c, i), 0.0f);
}

// A user's own impulse comes back with the session; without one nothing is written and loading
// leaves the convolution without a file.
TEST (MirebellProcessor, StateKeepsTheUsersImpulse)
{
    const auto file = scratchDirectory().getChildFile ("impulses").getChildFile ("own.wav");
    ASSERT_TRUE (writeWav (file, { 0.5f, 0.25f, 0.1f }, 44100.0));

    MirebellProcessor empty;
    juce::ValueTree nothing ("Mirebell");
    empty.saveExtraState (nothing);
    EXPECT_FALSE (nothing.hasProperty ("convFile"));

    MirebellProcessor m;
    EXPECT_TRUE (m.setImpulse (file).wasOk());
    EXPECT_TRUE (m.setImpulse (file.getSiblingFile ("missing.wav")).failed());
    juce::ValueTree saved ("Mirebell");
    m.saveExtraState (saved);
    EXPECT_EQ (saved["convFile"].toString(), file.getFullPathName());

    MirebellProcessor restored;
    restored.loadExtraState (saved);
    EXPECT_EQ (restored.convolver.getImpulseFile(), file);

    restored.loadExtraState (nothing);
    EXPECT_EQ (restored.convolver.getImpulseFile(), juce::File());
}

// Against the loopback store: the preset's asset is looked up, its impulse downloaded into the
// content folders and loaded.
using MirebellStore = ImpulseStoreTest;

TEST_F (MirebellStore, ThePresetsImpulseIsFetchedAndLoaded)
{
    MirebellProcessor m;
    m.prepareToPlay (44100.0, 512);
    juce::ValueTree meta ("meta");
    meta.setProperty ("name", MirebellProcessor::initialPresetName, nullptr);
    meta.appendChild (juce::ValueTree ("asset").setProperty ("id", 401, nullptr), nullptr);
    m.adoptPresetMeta (meta);
    m.refreshAssetInfo (false);

    const auto expected = ConvolutionProcessor::getImpulseFolder().getChildFile ("Tolvey Underpass.wav");
    ASSERT_TRUE (runUntil ([&] { return m.convolver.getImpulseFile() == expected; }, 10000));
    EXPECT_TRUE (expected.isAChildOf (userDownloadsFolder()));
    EXPECT_EQ (m.getAssetFile(), expected);
}

// Exporting with a shared preset (the content tool, for the maker's accounts): a user's own impulse
// is uploaded into the pack "Mirebell" and the returned clip becomes the preset's asset in place of
// the one the preset had, so whoever receives the preset gets the impulse.
class MirebellExport : public ImpulseStoreTest
{
protected:
    void TearDown() override
    {
        shared->getAppSettings ("Parvane").removeProperty ("developerAccounts", nullptr);
        shared->logout();
        API_Adaptor::clearSessionToken();
        ImpulseStoreTest::TearDown();
    }

    // A maker's account: the service lets it publish into the store's packs, and the program knows
    // it for one.
    void logInAsDeveloper (MirebellProcessor& m)
    {
        const auto reply = m.apiAdaptor->login (loopbackAccounts::devEmail, loopbackAccounts::devPassword);
        ASSERT_TRUE (reply.hasProperty ("id"));
        shared->getUserData()
            .setProperty ("id", reply["id"], nullptr)
            .setProperty ("email", loopbackAccounts::devEmail, nullptr);
        shared->getAppSettings ("Parvane").setProperty ("developerAccounts", loopbackAccounts::devEmail, nullptr);
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
};

TEST_F (MirebellExport, TheOwnImpulseIsUploadedAndBecomesTheAsset)
{
    MirebellProcessor m;
    logInAsDeveloper (m);

    // Without an impulse there is nothing to send.
    EXPECT_EQ (m.getMediaToUpload().file, juce::File());

    juce::ValueTree meta ("meta");
    meta.setProperty ("name", "Own Room", nullptr);
    meta.appendChild (juce::ValueTree ("asset").setProperty ("id", 401, nullptr), nullptr);
    m.adoptPresetMeta (meta);
    const auto file = scratchDirectory().getChildFile ("impulses").getChildFile ("Own Room.wav");
    ASSERT_TRUE (writeWav (file, { 0.5f, 0.25f, 0.1f }, 44100.0));
    ASSERT_TRUE (m.setImpulse (file).wasOk());

    const auto media = m.getMediaToUpload();
    ASSERT_EQ (media.file, file);
    const auto outcome = MediaUpload::run (*m.apiAdaptor, media.file, media.pack, m.apiAdaptor->accountId());
    ASSERT_TRUE (outcome.wasTaken()) << outcome.problem;
    ASSERT_TRUE (m.takeUploadedMedia (media, outcome.clip));
    const auto asset = m.getPresetMeta().getChildWithName ("asset");
    EXPECT_NE (m.getAssetId(), 401);
    EXPECT_GT (m.getAssetId(), 0);
    EXPECT_EQ (asset["title"].toString(), "Own Room");
    EXPECT_EQ (asset["pack"].toString(), "Mirebell");

    // The clip's local copy plays now: the impulse is the store's, and nothing is sent again.
    EXPECT_TRUE (m.getAssetFile().existsAsFile());
    EXPECT_EQ (m.convolver.getImpulseFile(), m.getAssetFile());
    EXPECT_EQ (m.getMediaToUpload().file, juce::File());
}
} // namespace
