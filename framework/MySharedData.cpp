/*
 * Hands out the shared instance through a weak pointer, which lets it die with its last holder,
 * and carries out the changes to its state. Stream settings are atomics, while the list of plug-in
 * owners is changed under its own lock.
 */
#include "framework/MySharedData.h"

#include "widgets/StyleSheet.h"

namespace
{
struct Holder
{
    juce::SpinLock lock;
    std::weak_ptr<MySharedData> instance;
};

Holder& holder()
{
    // Built on the first call; the language makes that initialisation thread-safe.
    static Holder h;
    return h;
}
} // namespace

std::shared_ptr<MySharedData> MySharedData::getInstance()
{
    auto& h = holder();
    const juce::SpinLock::ScopedLockType lock (h.lock);
    if (auto live = h.instance.lock())
        return live;

    // Built inside the lock, so two threads never make two instances.
    std::shared_ptr<MySharedData> fresh (new MySharedData());
    h.instance = fresh;
    return fresh;
}

MySharedData::MySharedData() = default;
MySharedData::~MySharedData() = default;

void MySharedData::setSampleRateAndBlockSize (double newSampleRate, int newBlockSize) noexcept
{
    // Two separate relaxed stores: a reader may briefly see the new rate with the old block size.
    sampleRate.store (newSampleRate, std::memory_order_relaxed);
    blockSize.store (newBlockSize, std::memory_order_relaxed);
}

bool MySharedData::isRunningInAuval()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getFileName()
        .containsIgnoreCase ("auval");
}

void MySharedData::installStyleSheet()
{
    if (isRunningInAuval())
        return;
    if (dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr)
        return;
    juce::LookAndFeel::setDefaultLookAndFeel (new StyleSheet());
}

void MySharedData::registerPlugin (ObjectWithParamArray* owner)
{
    if (owner == nullptr || isRunningInAuval())
        return;
    const juce::ScopedLock lock (livePluginsLock);
    livePlugins.addIfNotAlreadyThere (owner);
}

// Needs no auval check, because removing an owner that was never added changes nothing.
void MySharedData::unregisterPlugin (ObjectWithParamArray* owner)
{
    const juce::ScopedLock lock (livePluginsLock);
    livePlugins.removeAllInstancesOf (owner);
    livePlugins.minimiseStorageOverheads();
}
