/*
 * Keeps the step probabilities within 0 to 1 on every write, so that draw can compare them
 * directly with a uniform random number; load goes through the same setter, and save writes what
 * the getter returns.
 */
#include "effects/ChanceSequence.h"

#include <cmath>

namespace
{
juce::Identifier keyOf (int step)
{
    return juce::Identifier ("prob" + juce::String (step));
}
} // namespace

ChanceSequence::ChanceSequence()
    : random (juce::Time::getCurrentTime().getMilliseconds())
{
    for (auto& p : probabilities)
        p.store (0.0f);
}

float ChanceSequence::getProbability (int step) const noexcept
{
    return step >= 0 && step < numSteps ? probabilities[(size_t) step].load (std::memory_order_relaxed) : 0.0f;
}

void ChanceSequence::setProbability (int step, float p) noexcept
{
    // The finite test is needed because NaN fails both comparisons in jlimit and would pass
    // through unchanged.
    if (step >= 0 && step < numSteps)
        probabilities[(size_t) step].store (std::isfinite (p) ? juce::jlimit (0.0f, 1.0f, p) : 0.0f);
}

bool ChanceSequence::draw (int step) noexcept
{
    const float q = getProbability (step);
    return q > random.nextFloat();
}

void ChanceSequence::load (const juce::ValueTree& tree) noexcept
{
    for (int i = 0; i < numSteps; ++i)
        setProbability (i, (float) (double) tree.getProperty (keyOf (i), 0.0));
}

void ChanceSequence::save (juce::ValueTree tree) const
{
    for (int i = 0; i < numSteps; ++i)
        tree.setProperty (keyOf (i), getProbability (i), nullptr);
}
