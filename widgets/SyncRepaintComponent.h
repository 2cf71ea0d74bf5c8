#pragma once

#include "widgets/ColorShiftingComponent.h"
#include "widgets/EdgeFadeFilter.h"

#include <memory>

class MySharedData;

// The base of meters, scopes and animated graphs: they repaint in step with the display's refresh
// instead of on timers, but never more than frameRate times a second. The throttle only asks for a
// repaint, and only when the view says its picture would change (hasFrameChanged): an idle meter
// costs no paint at all. A disabled view (or one inside a disabled parent) costs nothing. Views that want soft
// edges install edgeFade as their component effect (setComponentEffect (&edgeFade)).
//
// Threads: message thread only (display-refresh callbacks and paint run there).
class SyncRepaintComponent : public ColorShiftingComponent
{
public:
    SyncRepaintComponent();
    ~SyncRepaintComponent() override;

    // One display refresh at nowSeconds: when enabled and the next frame's slot (1 / frameRate
    // seconds after the last one's) has begun, repaints if the view's picture would change. True
    // when it repainted.
    bool refresh (double nowSeconds);

    // Whether a refresh at nowSeconds is due after the frame slot that began at lastSeconds (the
    // reciprocal in float, the comparison in double, within slotTolerance). Pure.
    static bool isRepaintDue (double nowSeconds, double lastSeconds, float framesPerSecond);

    // The slot a due refresh at nowSeconds serves, after the slot that began at lastSeconds: the
    // next one in step, or nowSeconds after a pause of a whole period or more. Pure.
    static double slotServed (double nowSeconds, double lastSeconds, float framesPerSecond);

    static constexpr double slotTolerance = 1.0e-4;

    EdgeFadeFilter edgeFade;
    // When the last due frame's slot began.
    double lastRepaintTime = 0.0;
    float frameRate = 40.0f;
    // Set by every throttled repaint; a subclass may test and clear it in paint to compute a new
    // frame only when one is due.
    bool frameDue = true;

protected:
    // Asked once per due frame: whether the next paint would show something else than the last one
    // (a value that moved by a pixel or more). A view whose picture moves on its own keeps the
    // default; a view that answers false must keep whatever state its paint would have advanced.
    virtual bool hasFrameChanged() { return true; }

    std::shared_ptr<MySharedData> shared;

private:
    // Last member: detached before anything the callback reads goes.
    juce::VBlankAttachment vBlank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncRepaintComponent)
};

// The same throttle for a component that cannot derive from SyncRepaintComponent (a plain member of
// its owner). It also pauses while the process-wide noGraphPainting switch is on.
//
// Threads: message thread only.
class SyncRepaintProxy
{
public:
    // The target must outlive the proxy (owners hold the proxy as a member).
    explicit SyncRepaintProxy (juce::Component* target);
    ~SyncRepaintProxy();

    // One display refresh at nowSeconds. True when it repainted the target.
    bool refresh (double nowSeconds);

    double lastRepaintTime = 0.0;
    float frameRate = 40.0f;

private:
    juce::Component* target;
    std::shared_ptr<MySharedData> shared;
    juce::VBlankAttachment vBlank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncRepaintProxy)
};
