#include "widgets/SyncRepaintComponent.h"

#include "context/MySharedData.h"

namespace
{
// JUCE 7 hands the refresh callback no timestamp: the high-resolution clock stands in for it.
double nowInSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}
} // namespace

bool SyncRepaintComponent::isRepaintDue (double nowSeconds, double lastSeconds, float framesPerSecond)
{
    const float period = 1.0f / framesPerSecond;
    // A refresh a hair early (clock jitter, rounding) still serves its frame.
    return nowSeconds - lastSeconds >= (double) period - slotTolerance;
}

double SyncRepaintComponent::slotServed (double nowSeconds, double lastSeconds, float framesPerSecond)
{
    // The next frame is timed from this frame's slot, not from the refresh that served it: the
    // display's refreshes rarely divide the frame period (JUCE ticks every 16 ms on Linux), and
    // timing from the late refresh would lose up to one refresh per frame: 31 frames a second
    // instead of 40, 12 instead of 15. After a pause the slots start afresh rather than catch up.
    const double period = (double) (1.0f / framesPerSecond);
    const double slot = lastSeconds + period;
    return nowSeconds - slot >= period ? nowSeconds : slot;
}

SyncRepaintComponent::SyncRepaintComponent()
    : shared (MySharedData::getInstance())
    , vBlank (this, [this] { refresh (nowInSeconds()); })
{
}

SyncRepaintComponent::~SyncRepaintComponent()
{
    // A component effect must not outlive the component that points at it.
    if (getComponentEffect() == &edgeFade)
        setComponentEffect (nullptr);
}

bool SyncRepaintComponent::refresh (double nowSeconds)
{
    if (!isEnabled())
        return false;
    if (!isRepaintDue (nowSeconds, lastRepaintTime, frameRate))
        return false;
    lastRepaintTime = slotServed (nowSeconds, lastRepaintTime, frameRate);
    if (!hasFrameChanged())
        return false;
    frameDue = true;
    repaint();
    return true;
}

SyncRepaintProxy::SyncRepaintProxy (juce::Component* targetToRepaint)
    : target (targetToRepaint)
    , shared (MySharedData::getInstance())
    , vBlank (targetToRepaint, [this] { refresh (nowInSeconds()); })
{
}

SyncRepaintProxy::~SyncRepaintProxy() = default;

bool SyncRepaintProxy::refresh (double nowSeconds)
{
    if (shared->noGraphPainting.load() || target == nullptr || !target->isEnabled())
        return false;
    if (!SyncRepaintComponent::isRepaintDue (nowSeconds, lastRepaintTime, frameRate))
        return false;
    target->repaint();
    lastRepaintTime = SyncRepaintComponent::slotServed (nowSeconds, lastRepaintTime, frameRate);
    return true;
}
