#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

class ObjectWithParamArray;

// The state that every processor, strip, editor and widget of a process shares. One instance per
// process, handed out as a shared pointer; the last holder destroys it and a later request builds
// a fresh one.
class MySharedData
{
public:
    // Any thread: the live instance, or a new one.
    static std::shared_ptr<MySharedData> getInstance();

    ~MySharedData();

    // The process-wide sample rate and block size. The top-level processor's prepareToPlay and the
    // standalone application write them; processors and strips read them on any thread.
    std::atomic<double> sampleRate{ 44100.0 };
    std::atomic<int> blockSize{ 512 };

    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    int getBlockSize() const noexcept { return blockSize.load (std::memory_order_relaxed); }
    void setSampleRateAndBlockSize (double newSampleRate, int newBlockSize) noexcept;

    // Message thread: makes a StyleSheet the default look and feel unless one already is (and not
    // inside Apple's validation tool, whose executable name contains "auval").
    void installStyleSheet();

    // The parameter owners alive in the process (the live processors). Not owned.
    // Any thread; the list is guarded by livePluginsLock.
    void registerPlugin (ObjectWithParamArray* owner);
    void unregisterPlugin (ObjectWithParamArray* owner);
    juce::CriticalSection livePluginsLock;
    juce::Array<ObjectWithParamArray*> livePlugins;

    static bool isRunningInAuval();

private:
    MySharedData();

    JUCE_DECLARE_NON_COPYABLE (MySharedData)
};
