#include "effect_ui/TappedGoniometer.h"

#include "effect_ui/QueueTap.h"

TappedGoniometer::TappedGoniometer (LockFreeQueue::Ptr x, LockFreeQueue::Ptr y)
    : Goniometer (nullptr, nullptr)
    , xTap (QueueTap::forQueue (std::move (x)))
    , yTap (QueueTap::forQueue (std::move (y)))
{
    // A scope opened while another shows the effect starts from now, not from the taps' history.
    xSeen = xTap != nullptr ? xTap->getTotal() : 0;
    ySeen = yTap != nullptr ? yTap->getTotal() : 0;
}

TappedGoniometer::~TappedGoniometer() = default;

int TappedGoniometer::takeSamples (juce::Array<float>& x, juce::Array<float>& y)
{
    if (xTap == nullptr || yTap == nullptr)
        return 0;
    const auto unseen = juce::jmin (xTap->countUnseen (xSeen), yTap->countUnseen (ySeen));
    if (unseen < (juce::uint64) minSamplesPerFrame)
        return 0;

    const int n = (int) juce::jmin (unseen, (juce::uint64) QueueTap::historySize);
    if (x.size() < n)
        x.resize (n);
    if (y.size() < n)
        y.resize (n);
    // Both channels are pushed together, so the newest n of each are one set of pairs.
    int xIndex = 0, yIndex = 0;
    const int xRead = xTap->readNew (x, xIndex, xSeen);
    const int yRead = yTap->readNew (y, yIndex, ySeen);
    return juce::jmin (xRead, yRead, n);
}
