#include "context/CustomPlayHead.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace
{
using PositionInfo = juce::AudioPlayHead::PositionInfo;

static_assert (std::is_trivially_copyable_v<PositionInfo>, "positions are published word by word");

constexpr double defaultBpm = 120.0;
// 1/60 as a float: the per-block position increment is formed in single precision.
constexpr float minutesPerSecond = 0.016666668f;
const float noPendingBpm = std::numeric_limits<float>::quiet_NaN();

juce::Optional<double> finiteOrNone (juce::Optional<double> value)
{
    if (value.hasValue() && !std::isfinite (*value))
        return juce::nullopt;
    return value;
}
} // namespace

CustomPlayHead::CustomPlayHead()
    : pendingBpm (noPendingBpm)
{
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature{ 4, 4 });
    position.setFrameRate (juce::AudioPlayHead::FrameRate().withBaseRate (30));
    position.setPpqPositionOfLastBarStart (0.0);
    position.setPpqPosition (0.0);
    position.setBpm (defaultBpm);
    position.setIsPlaying (true);
    publish (noPendingBpm);
}

juce::Optional<PositionInfo> CustomPlayHead::getPosition() const
{
    PositionInfo info;
    // A slot being refilled is the older one (a newer position has been published), so trying the
    // latest slot again never waits for the writer.
    while (!slots[static_cast<size_t> (latestSlot.load (std::memory_order_acquire))].tryRead (info))
    {
    }

    // Read after the snapshot: the writer clears a pending tempo only once a snapshot holding it is
    // published, so every reader sees either the new tempo or the pending one.
    const float pending = pendingBpm.load (std::memory_order_acquire);
    if (!std::isnan (pending))
        info.setBpm (static_cast<double> (pending));

    return info;
}

void CustomPlayHead::setBpm (float bpm) noexcept
{
    if (std::isfinite (bpm))
        pendingBpm.store (bpm, std::memory_order_release);
}

bool CustomPlayHead::beginWrite() noexcept
{
    return !isWriting.exchange (true, std::memory_order_acquire);
}

void CustomPlayHead::endWrite() noexcept
{
    isWriting.store (false, std::memory_order_release);
}

float CustomPlayHead::adoptPendingBpm() noexcept
{
    const float pending = pendingBpm.load (std::memory_order_acquire);
    if (!std::isnan (pending))
        position.setBpm (static_cast<double> (pending));
    return pending;
}

void CustomPlayHead::publish (float adoptedBpm) noexcept
{
    const int next = 1 - latestSlot.load (std::memory_order_relaxed);
    slots[static_cast<size_t> (next)].write (position);

    latestSlot.store (next, std::memory_order_release);

    // A tempo set again since it was adopted stays pending for the next block.
    if (!std::isnan (adoptedBpm))
    {
        float expected = adoptedBpm;
        pendingBpm.compare_exchange_strong (expected, noPendingBpm, std::memory_order_acq_rel);
    }
}

void CustomPlayHead::advance (int numSamples, float sampleRate) noexcept
{
    if (!beginWrite())
        return;

    const float adoptedBpm = adoptPendingBpm();
    numSamples = std::max (numSamples, 0);

    position.setIsPlaying (true);

    // Whole samples as a 64-bit count: a float sum stops being exact after 2^24 samples (about six
    // minutes at 44.1 kHz) and would then lose samples every block.
    const std::int64_t timeInSamples = position.getTimeInSamples().orFallback (0) + numSamples;

    ppqAtBlockStart = position.getPpqPosition().orFallback (0.0);
    const double bpm = position.getBpm().orFallback (defaultBpm);
    position.setBpm (bpm);
    position.setTimeInSamples (timeInSamples);

    double ppq = ppqAtBlockStart;
    // Without a valid rate no time can be measured; the position stays put rather than become
    // infinite.
    if (sampleRate > 0.0f && std::isfinite (sampleRate))
    {
        const float increment =
            static_cast<float> (bpm) * minutesPerSecond * (1.0f / sampleRate) * static_cast<float> (numSamples);
        ppq += static_cast<double> (increment);
    }
    position.setPpqPosition (ppq);

    const double lastBarStart = position.getPpqPositionOfLastBarStart().orFallback (0.0);
    if (ppq - lastBarStart > static_cast<double> (getBeatsPerBar (position)))
        position.setPpqPositionOfLastBarStart (std::trunc (ppq));

    if (sampleRate > 0.0f && std::isfinite (sampleRate))
        position.setTimeInSeconds (static_cast<double> (timeInSamples) / static_cast<double> (sampleRate));

    publish (adoptedBpm);
    endWrite();
}

void CustomPlayHead::syncFromHost (juce::AudioPlayHead* host)
{
    if (host == nullptr || host == this)
        return;

    const auto hostPosition = host->getPosition();
    if (!hostPosition.hasValue())
        return;

    if (!beginWrite())
        return;

    const float adoptedBpm = adoptPendingBpm();

    if (const auto timeSignature = hostPosition->getTimeSignature())
        position.setTimeSignature (timeSignature);

    const auto hostBpm = finiteOrNone (hostPosition->getBpm());
    position.setBpm (hostBpm.hasValue() ? *hostBpm : position.getBpm().orFallback (defaultBpm));

    position.setIsPlaying (hostPosition->getIsPlaying());
    position.setIsRecording (hostPosition->getIsRecording());
    position.setIsLooping (hostPosition->getIsLooping());

    // A host that gives no position leaves it where the last block left it.
    ppqAtBlockStart = finiteOrNone (hostPosition->getPpqPosition()).orFallback (ppqAtBlockStart);
    position.setPpqPosition (ppqAtBlockStart);

    position.setPpqPositionOfLastBarStart (
        finiteOrNone (hostPosition->getPpqPositionOfLastBarStart()).orFallback (0.0));
    position.setFrameRate (hostPosition->getFrameRate());
    // A broken time counts as none, as for the tempo and the positions.
    position.setTimeInSeconds (finiteOrNone (hostPosition->getTimeInSeconds()));
    position.setTimeInSamples (hostPosition->getTimeInSamples());

    publish (adoptedBpm);
    endWrite();
}

int getBeatsPerBar (const juce::AudioPlayHead::PositionInfo& info)
{
    if (const auto timeSignature = info.getTimeSignature())
        return timeSignature->numerator;
    return 4;
}

int getBeatInBar (const juce::AudioPlayHead::PositionInfo& info)
{
    const int beatsPerBar = getBeatsPerBar (info);
    if (beatsPerBar <= 0)
        return 1;

    const auto ppq = static_cast<float> (info.getPpqPosition().orFallback (0.0));
    if (!std::isfinite (ppq))
        return 1;

    // Floor, not truncation, so that pre-roll positions still land on beats 1 .. beatsPerBar.
    double beatIndex = std::fmod (std::floor (static_cast<double> (ppq)), static_cast<double> (beatsPerBar));
    if (beatIndex < 0.0)
        beatIndex += beatsPerBar;
    return 1 + static_cast<int> (beatIndex);
}
