// The test gain plug-in, loaded through JUCE's VST3 host the way an effect slot loads a plug-in:
// its parameters read as the slot mapping expects, and audio goes through it at the set gain.

#include "support/TestPlugins.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using parvane::test::loadTestGainPlugin;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

TEST (TestGainPlugin, ParametersReadAsNumericRangeOnOffAndManySpares)
{
    auto plugin = loadTestGainPlugin (sampleRate, blockSize);
    ASSERT_NE (plugin, nullptr);

    const auto& parameters = plugin->getParameters();
    // Gain, Invert and 40 spares; JUCE's VST3 wrapper may add its own bypass after them.
    ASSERT_GE (parameters.size(), 42);

    auto* gain = parameters[0];
    EXPECT_EQ (gain->getName (10), "Gain");
    EXPECT_EQ (gain->getText (0.0f, 10), "-12.0");
    EXPECT_EQ (gain->getText (1.0f, 10), "12.0");
    EXPECT_NEAR (gain->getDefaultValue(), 0.5f, 1.0e-6f);

    auto* invert = parameters[1];
    EXPECT_EQ (invert->getName (10), "Invert");
    EXPECT_EQ (invert->getText (0.0f, 10), "Off");
    EXPECT_EQ (invert->getText (1.0f, 10), "On");

    EXPECT_EQ (parameters[2]->getName (20), "Spare 1");
    EXPECT_EQ (parameters[41]->getName (20), "Spare 40");
}

struct GainCase
{
    float gainDb;
    bool isInverted;
};

class TestGainPluginAudio : public testing::TestWithParam<GainCase>
{
};

TEST_P (TestGainPluginAudio, OutputIsInputTimesGain)
{
    const auto [gainDb, isInverted] = GetParam();
    auto plugin = loadTestGainPlugin (sampleRate, blockSize);
    ASSERT_NE (plugin, nullptr);

    plugin->getParameters()[0]->setValue ((gainDb + 12.0f) / 24.0f);
    plugin->getParameters()[1]->setValue (isInverted ? 1.0f : 0.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto fill = [&buffer]
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, 0.25f * std::sin (0.05f * (float) (i + 1) * (float) (channel + 1)));
    };

    // The first block carries the parameter changes; the second shows the settled gain.
    fill();
    plugin->processBlock (buffer, midi);
    fill();
    juce::AudioBuffer<float> input (buffer);
    plugin->processBlock (buffer, midi);

    const float expectedGain = std::pow (10.0f, gainDb / 20.0f) * (isInverted ? -1.0f : 1.0f);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
        {
            const float in = input.getSample (channel, i);
            // 0.001 dB of the signal, plus a little for float rounding around zero crossings.
            ASSERT_NEAR (buffer.getSample (channel, i), in * expectedGain,
                         std::abs (in * expectedGain) * 1.2e-4f + 1.0e-7f)
                << "channel " << channel << " sample " << i;
        }
}

INSTANTIATE_TEST_SUITE_P (GainsAndPolarity, TestGainPluginAudio,
                          testing::Values (GainCase{ -12.0f, false }, GainCase{ 0.0f, false }, GainCase{ 6.0f, false },
                                           GainCase{ 12.0f, true }, GainCase{ -6.0f, true }),
                          [] (const auto& info)
                          {
                              const auto gain = juce::String (std::abs (info.param.gainDb), 0).toStdString();
                              return std::string (info.param.gainDb < 0.0f ? "Minus" : "Plus") + gain + "dB" +
                                     (info.param.isInverted ? "Inverted" : "");
                          });
} // namespace
