#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>

namespace parvane::test
{
// Lets the test program see the blocking mutex locks taken inside one loaded shared library: a
// hosted plug-in's module, which carries its own copy of JUCE and calls pthread_mutex_lock through
// its own global offset table, out of reach of the program's link-time wrapper. While the object
// lives, the module's entry for pthread_mutex_lock points at a function of the test program that
// counts the lock for the calling thread's ModuleLockGuard and then hands it to the program's
// wrapper (so a BlockingLockGuard counts it too); the entry is put back when the object goes.
// x86-64 ELF (the only target this project builds); a module that is not loaded, or whose table has
// no such entry, is left alone and isCounting() says so.
//
// Message thread, while no thread runs code of the module that locks (the entry is swapped with one
// aligned store, which a concurrent call would see whole, but a test should not rely on that).
class ScopedModuleLockCounting
{
public:
    // moduleBinary is the shared library itself (for a VST3 bundle, the file under Contents/).
    explicit ScopedModuleLockCounting (const juce::File& moduleBinary);
    ~ScopedModuleLockCounting();

    ScopedModuleLockCounting (const ScopedModuleLockCounting&) = delete;
    ScopedModuleLockCounting& operator= (const ScopedModuleLockCounting&) = delete;

    bool isCounting() const noexcept { return slot != nullptr; }

    // Any thread: the calling thread's next lock taken inside a counted module (and only that one)
    // runs whileHeld once it holds the lock, and is let go only when whileHeld returns. A test uses
    // it to hold a lock of the module that it cannot name, at the moment the module takes it.
    static void holdNextModuleLock (std::function<void()> whileHeld);

    // The binary inside a VST3 bundle for this platform (Contents/x86_64-linux/<name>.so).
    static juce::File binaryOfBundle (const juce::File& vst3Bundle);

private:
    void** slot = nullptr;
    void* original = nullptr;
    bool slotIsReadOnly = false;
};

// Counts the locks that the current thread takes inside modules counted by a
// ScopedModuleLockCounting, while the guard is alive: the module's own locks only, not those of the
// program that calls into it. Nests: an inner guard counts into its own total only.
class ModuleLockGuard
{
public:
    ModuleLockGuard() noexcept;
    ~ModuleLockGuard();

    ModuleLockGuard (const ModuleLockGuard&) = delete;
    ModuleLockGuard& operator= (const ModuleLockGuard&) = delete;

    std::size_t locks() const noexcept { return lockCount; }

private:
    ModuleLockGuard* previous;
    std::size_t lockCount = 0;

    friend struct ModuleLockCounter;
};
} // namespace parvane::test
