#pragma once

#include <juce_core/juce_core.h>

// Which thread a call runs on, and the checks behind the thread contracts that headers document
// ("Message thread. ...").
//
// The check passes on the message thread, on a thread that holds the message-manager lock (a
// loader working on the message thread's objects), and when no message manager exists (start-up,
// shut-down, command-line tools): only a call that races a running message thread is a fault.
// Checks run in debug builds only; a broken contract goes to the violation handler, which by default
// raises JUCE's assertion (logged, and a break under a debugger). The test program installs one that
// fails the running test.
class ThreadChecks
{
public:
    using ViolationHandler = void (*) (const char* contract, const char* file, int line);

    // Any thread: true on the message thread; false when no message manager exists. Takes JUCE's
    // lock on the message thread's id: code the audio thread runs asks actsAsMessageThread.
    static bool isMessageThread() noexcept;

    // Any thread, wait-free: whether the calling thread is inside a processor's block. Such a thread
    // acts as the audio thread even where it is the message thread (a test, an offline render).
    static bool isInAudioBlock() noexcept;

    // Any thread: isMessageThread outside a processor's block, false inside one without asking
    // JUCE, so a block never waits for a lock to learn where it runs.
    static bool actsAsMessageThread() noexcept { return !isInAudioBlock() && isMessageThread(); }

    // Any thread, wait-free: whether the calling thread may do the message thread's work now (call
    // listeners, write the message thread's trees): it is the message thread or holds the
    // message-manager lock, and is not inside a processor's block; or no message manager exists.
    // Code that a host's audio thread runs outside a block (parameter automation before the block)
    // asks this, never isMessageThread; where it says no, the work is handed to the message thread.
    static bool mayDoMessageThreadWork() noexcept { return !isInAudioBlock() && mayUseMessageThreadState(); }

    // Audio thread: marks the calling thread as inside a block for the scope's life. Nests.
    class ScopedAudioBlock
    {
    public:
        ScopedAudioBlock() noexcept;
        ~ScopedAudioBlock();
        ScopedAudioBlock (const ScopedAudioBlock&) = delete;
        ScopedAudioBlock& operator= (const ScopedAudioBlock&) = delete;
    };

    // Any thread, wait-free: whether the calling thread may use what belongs to the message thread
    // (see above).
    static bool mayUseMessageThreadState() noexcept;

    // Any thread, though normally once at start-up. Null restores the default. Returns the handler
    // it replaces.
    static ViolationHandler setViolationHandler (ViolationHandler handler) noexcept;

    // Any thread: hands a broken contract to the handler.
    static void reportViolation (const char* contract, const char* file, int line) noexcept;
};

// At the top of a function documented for the message thread.
#if JUCE_DEBUG
    #define PARVANE_ASSERT_MESSAGE_THREAD()                                                                            \
        do                                                                                                             \
        {                                                                                                              \
            if (!ThreadChecks::mayUseMessageThreadState())                                                             \
                ThreadChecks::reportViolation ("message thread", __FILE__, __LINE__);                                  \
        } while (false)
#else
    #define PARVANE_ASSERT_MESSAGE_THREAD()                                                                            \
        do                                                                                                             \
        {                                                                                                              \
        } while (false)
#endif
