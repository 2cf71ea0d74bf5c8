#pragma once

#include "widgets/Goniometer.h"

#include <memory>

class QueueTap;

// A stereo scope on display queues that other views may show at the same time: it reads them
// through their shared taps, so every open scope of one effect sees every sample.
//
// Threads: message thread. The taps keep the queues alive, so the scope may outlive its processor.
class TappedGoniometer : public Goniometer
{
public:
    TappedGoniometer (LockFreeQueue::Ptr xQueue, LockFreeQueue::Ptr yQueue);
    ~TappedGoniometer() override;

protected:
    int takeSamples (juce::Array<float>& x, juce::Array<float>& y) override;

private:
    std::shared_ptr<QueueTap> xTap, yTap;
    juce::uint64 xSeen = 0, ySeen = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TappedGoniometer)
};
