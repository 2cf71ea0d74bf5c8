#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>

// Sixteen steps, each with the probability (0..1) that it fires, and the random draw that decides.
// The chance gate and the glitch machine own one each; their step editor reads and writes the
// probabilities directly and highlights currentStep.
//
// Threads: the audio thread draws and writes currentStep; the editor and the state load write the
// probabilities. Each entry is a lone atomic float, so a reader sees either the old or the new value.
struct ChanceSequence
{
    static constexpr int numSteps = 16;

    // Seeded from the wall clock's milliseconds, so two instances rarely play the same pattern.
    ChanceSequence();

    // Any thread: entry i, 0 for an index outside the steps.
    float getProbability (int step) const noexcept;
    // Any thread but the audio thread: entry i := p held within 0..1 (non-finite reads as 0).
    void setProbability (int step, float p) noexcept;

    // Audio thread: whether step fires: its probability is above the next uniform draw in [0, 1),
    // so 0 never fires and 1 always does. One draw per call.
    bool draw (int step) noexcept;

    // Loader or message thread: "prob0".."prob15"; a missing, damaged or out-of-range value reads as
    // the nearest valid probability (0 when missing or not a number).
    void load (const juce::ValueTree& tree) noexcept;
    void save (juce::ValueTree tree) const;

    std::array<std::atomic<float>, numSteps> probabilities;
    juce::Random random;
    // The last step that fired; -1 before any (and, in the glitch machine, while none plays).
    std::atomic<int> currentStep{ -1 };
};
