#pragma once

#include "frame/InternalPlugin.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

// What the effect tests of the delay, the reverb and the impulse effects share: setting values,
// checking a parameter against its row of the effect's table, running signals through in blocks,
// and writing impulse files.
namespace parvane::test
{
inline void setPlain (MidiParam& p, float value)
{
    p.setNormalisedValue (p.getValueObject()->convertTo0to1 (value), false, 0.0);
}

// Sets a value exactly, bypassing quantisation (musical fractions snap when set from a control).
inline void setExact (MidiParam& p, float value)
{
    auto* vo = p.getValueObject();
    vo->setValue (value, false);
    vo->setNormalisedValueField (vo->convertTo0to1 (value));
}

constexpr float anyValue = std::numeric_limits<float>::quiet_NaN();

// One row of an effect's parameter table; anyValue (and a null units text) skips that check, for
// parameters whose range and units are those of the parameter they share.
struct ParameterRow
{
    int index;
    const char* hostId;
    const char* displayName;
    float start;
    float end;
    float defaultPlain;
    const char* units;
};

inline void expectParameterMatches (const InternalPlugin& effect, const ParameterRow& row)
{
    SCOPED_TRACE (row.hostId);
    ASSERT_LT (row.index, effect.getParameters().size());
    auto* p = effect.getParam (row.index);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getParameterID(), juce::String (row.hostId));
    EXPECT_EQ (p->getName (100), juce::String (row.displayName));
    const auto range = p->getFullRange();
    if (!std::isnan (row.start))
    {
        EXPECT_NEAR (range.start, row.start, 1.0e-5f);
        EXPECT_NEAR (range.end, row.end, 1.0e-5f);
    }
    if (!std::isnan (row.defaultPlain))
    {
        EXPECT_NEAR (p->getValueObject()->convertFrom0to1 (p->getDefaultValue()), row.defaultPlain,
                     1.0e-3f * juce::jmax (1.0f, std::abs (row.defaultPlain)));
    }
    if (row.units != nullptr)
    {
        EXPECT_EQ (p->getUnits(), juce::String (row.units));
    }
}

// Runs a signal (one vector per channel) through the effect's frame in blocks; returns the output.
inline std::vector<std::vector<float>> runThrough (InternalPlugin& effect, const std::vector<std::vector<float>>& input,
                                                   int blockSize)
{
    const int channels = (int) input.size();
    const int total = (int) input[0].size();
    std::vector<std::vector<float>> output (input.size(), std::vector<float> ((size_t) total));
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = juce::jmin (blockSize, total - start);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), channels, n);
        for (int c = 0; c < channels; ++c)
            view.copyFrom (c, 0, input[(size_t) c].data() + start, n);
        effect.processBlock (view, midi);
        for (int c = 0; c < channels; ++c)
            std::copy (view.getReadPointer (c), view.getReadPointer (c) + n, output[(size_t) c].begin() + start);
    }
    return output;
}

// Runs 100 ms of silence through the effect, past the frame's fade-in after preparation.
inline void settle (InternalPlugin& effect, double rate, int blockSize)
{
    const int n = (int) (0.1 * rate);
    runThrough (effect, std::vector<std::vector<float>> (2, std::vector<float> ((size_t) n)), blockSize);
}

// Writes a 32-bit float WAV file (exact samples) of one channel.
inline bool writeWav (const juce::File& file, const std::vector<float>& samples, double rate)
{
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    const float* channels[] = { samples.data() };
    return writer->writeFromFloatArrays (channels, 1, (int) samples.size());
}

inline double toDb (double gain)
{
    return 20.0 * std::log10 (std::max (gain, 1.0e-12));
}
} // namespace parvane::test
