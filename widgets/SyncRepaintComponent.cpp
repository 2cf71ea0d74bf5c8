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
    return nowSeconds - lastSeconds >= (double) period;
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
    lastRepaintTime = nowSeconds;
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
    lastRepaintTime = nowSeconds;
    return true;
}
