/*
 * Checks the gain-ramped transfers between a short block and a circular buffer, in both
 * directions, adding or replacing. Each case carries its transfer as a callable, and the test
 * works out the expected samples from copies taken before the call. A separate test covers the
 * copy into the ring, which accepts starts outside the ring instead of ignoring them.
 */
#include "dsp/RingBuffer.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Gives samples distinct values, so a wrong index or swapped channel shows: with first 1000 and 10
// samples, channel 0 holds 1000 to 1009 and channel 1 holds 1100 to 1109.
juce::AudioBuffer<float> ramp (int channels, int n, float first)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, first + (float) i + 100.0f * (float) c);
    return b;
}

using Transfer = std::function<void (juce::AudioBuffer<float>& ring, juce::AudioBuffer<float>& block)>;

// The flags must agree with what transfer does: isIntoRing picks which buffer is the destination,
// and isAdding whether its old content stays in the sum.
struct RingCase
{
    const char* name;
    int start;
    bool isIntoRing;
    bool isAdding;
    Transfer transfer;
};

class RingTransfers : public testing::TestWithParam<RingCase>
{
};

// Each sample lands at (start + i) mod length with gain 0.5 + i x (1.5 - 0.5) / n, the wrap
// included; a start outside the ring changes nothing.
TEST_P (RingTransfers, WrapAtTheEndWithAContinuousRamp)
{
    const auto& c = GetParam();
    constexpr int length = 10, n = 6;
    auto ring = ramp (2, length, 1000.0f);
    auto block = ramp (2, n, 1.0f);
    const auto ringBefore = ring;
    const auto blockBefore = block;

    c.transfer (ring, block);

    const bool isInside = c.start >= 0 && c.start < length;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
        {
            // Adding length before the second remainder keeps the index valid for negative starts:
            // -1 gives -1, then 9.
            const int r = ((c.start + i) % length + length) % length;
            // The end gain belongs to the sample after the block: i = 3 gets 1.0 and the last, i =
            // 5, about 1.33.
            const float gain = 0.5f + (float) i * (1.0f / (float) n);
            const float moved = (c.isIntoRing ? blockBefore.getSample (ch, i) : ringBefore.getSample (ch, r)) * gain;
            const float old = c.isIntoRing ? ringBefore.getSample (ch, r) : blockBefore.getSample (ch, i);
            // For example, adding from start 7 at i = 3 on channel 0 reads ring sample 0: 4 + 1000
            // x 1.0 = 1004.
            const float expected = !isInside ? old : (c.isAdding ? old + moved : moved);
            const float actual = c.isIntoRing ? ring.getSample (ch, r) : block.getSample (ch, i);
            EXPECT_FLOAT_EQ (actual, expected) << "channel " << ch << " sample " << i;
        }
}

Transfer addFrom (int start)
{
    // Captures start by value, because the callable outlives this function's parameter.
    return [start] (auto& ring, auto& block) { RingBuffer::addFromRingWithRamp (block, ring, start, 0.5f, 1.5f); };
}
Transfer copyFrom (int start)
{
    return [start] (auto& ring, auto& block) { RingBuffer::copyFromRingWithRamp (block, ring, start, 0.5f, 1.5f); };
}
Transfer addInto (int start)
{
    return [start] (auto& ring, auto& block) { RingBuffer::addIntoRingWithRamp (ring, start, block, 0.5f, 1.5f); };
}

// Each start appears twice and both must match, since the expected values use the field and the
// transfer its captured copy. With 6 samples in a ring of 10, starts 5 to 9 wrap.
INSTANTIATE_TEST_SUITE_P (Cases, RingTransfers,
                          testing::Values (RingCase{ "AddFromWithoutWrap", 2, false, true, addFrom (2) },
                                           RingCase{ "AddFromAcrossTheEnd", 7, false, true, addFrom (7) },
                                           RingCase{ "AddFromAtLengthIsANoOp", 10, false, true, addFrom (10) },
                                           RingCase{ "AddFromNegativeIsANoOp", -1, false, true, addFrom (-1) },
                                           RingCase{ "CopyFromAcrossTheEnd", 8, false, false, copyFrom (8) },
                                           RingCase{ "AddIntoAcrossTheEnd", 9, true, true, addInto (9) },
                                           RingCase{ "AddIntoBeyondIsANoOp", 12, true, true, addInto (12) }),
                          [] (const auto& info) { return std::string (info.param.name); });

// The copy into the ring reduces its start modulo the length, negative starts included.
TEST (RingBuffer, CopyIntoReducesTheStartModuloTheLength)
{
    for (const int start : { 13, -3 })
    {
        juce::AudioBuffer<float> ring (1, 10);
        ring.clear();
        auto block = ramp (1, 4, 1.0f);
        // Unity gain at both ends keeps the samples exact, so they can be compared without
        // tolerance.
        RingBuffer::copyIntoRingWithRamp (ring, start, block, 1.0f, 1.0f);
        // 13 becomes 3 and fills 3 to 6; -3 becomes 7 and fills 7, 8, 9 and 0, so it also crosses
        // the end.
        const int first = ((start % 10) + 10) % 10;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (ring.getSample (0, (first + i) % 10), 1.0f + (float) i) << start;
    }
}

} // namespace
