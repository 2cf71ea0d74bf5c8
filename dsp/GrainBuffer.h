#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// An overlap-add ring of short grains: grains read from a source at a given rate, shaped by a
// linear fall-off, are added into the ring, and the ring is played out sample by sample on top of
// the passing signal, whose own gain can be ducked and then glides back to 0 dB over one grain.
// Two channels. Its owner calls it on the audio thread only, except setGrainLength (see there).
class GrainBuffer
{
public:
    static constexpr int numChannels = 2;
    static constexpr int minimumGrainSamples = 50;
    // Grains longer than this would need a ring of more than 20 seconds at 192 kHz.
    static constexpr int maximumGrainSamples = 1 << 19;

    GrainBuffer();

    // Grain length := n (clamped to 1 .. maximumGrainSamples); the ring becomes 10 grain lengths
    // and is zeroed, and the pass-through gain is reset to 0 dB with a ramp of one grain. Allocates
    // when the ring's size changes: call it where the owner prepares (message thread).
    void setGrainLength (int lengthSamples);
    int getGrainLength() const noexcept { return grainLength; }

    // Adds one grain starting at the source position, read at the rate, at linear gain. Grains that
    // start outside the source, have (almost) no gain or rate, or would be shorter than 50 samples
    // are not added; only the first two source channels are read. Audio thread.
    void addGrain (double startPosition, const juce::AudioBuffer<float>& source, float gain, float rate) noexcept;

    // Ducks the passing signal to the given level at once; it glides back to 0 dB over one grain.
    // Audio thread.
    void setGainDb (float gainDb) noexcept;

    // Plays the ring out on top of the block's samples (start .. start + numSamples). Audio thread.
    void renderBlock (const juce::AudioSourceChannelInfo& block) noexcept;
    // Audio thread: whether renderBlock would leave every block as it is (nothing held, the pass
    // at unity); it then only moves the ring's position on.
    bool isResting() const noexcept
    {
        return heldSamples == 0 && !passGainDb.isSmoothing() && passGainDb.getTargetValue() == 0.0f;
    }
    // Audio thread: what renderBlock does to a block of numSamples while the ring rests (see
    // isResting): the position moves on.
    void moveOnResting (int numSamples) noexcept
    {
        jassert (isResting());
        const int ringLength = ring.getNumSamples();
        if (numSamples > 0 && ringLength > 0)
            writePosition = (int) (((juce::int64) writePosition + numSamples) % ringLength);
    }
    void renderNextBlock (juce::AudioBuffer<float>& buffer) noexcept;

private:
    juce::AudioBuffer<float> ring;
    int writePosition = 0;
    // How many samples from writePosition on may hold grains; beyond them the ring is silent. Most
    // blocks of a player have no fade-out in flight, and then render nothing from the ring.
    int heldSamples = 0;
    int grainLength = 2000;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> passGainDb;

    JUCE_DECLARE_NON_COPYABLE (GrainBuffer)
};
