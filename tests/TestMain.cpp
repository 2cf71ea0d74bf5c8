// Test entry point: gives the whole run a private HOME and common content root, so that no test
// reads or writes the real user's folders, then runs GoogleTest with JUCE's message manager alive.

#include "support/ConcurrencyLabel.h"
#include "support/LeftoverToasts.h"
#include "support/MessagePostGuard.h"
#include "support/TestEnvironment.h"
#include "support/ThreadCensus.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include "base/ThreadChecks.h"
#include "hosting/CustomPluginScanner.h"
#include "hosting/PluginEffect.h"
#include "hosting/PluginScannerWorker.h"
#include "views/ViewRegistration.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace
{
void pointHomeAtFreshFolder()
{
    char pattern[] = "/tmp/parvane-test-home-XXXXXX";
    if (const char* dir = ::mkdtemp (pattern))
    {
        ::setenv ("HOME", dir, 1);
        ::unsetenv ("XDG_CONFIG_HOME");
        const std::string common = std::string (dir) + "/common";
        ::setenv ("PARVANE_COMMON_ROOT", common.c_str(), 1);
        parvane::test::useClosedContentService();
    }
}

// The scanner tests start this executable as their plug-in scan worker, as the standalone program
// starts itself. Such a run serves scan requests until its coordinator goes, and nothing else.
bool isScanWorkerRun (int argc, char** argv)
{
    return argc > 1 && juce::String (argv[1]).startsWith ("--" + CustomPluginScanner::workerIdentifier() + ":");
}

// A function documented for the message thread that runs elsewhere fails the running test.
void failTheRunningTest (const char* contract, const char* file, int line)
{
    ADD_FAILURE_AT (file, line) << "called off the " << contract;
}

int runAsScanWorker (const char* commandLine)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    if (!runPluginScannerWorker (commandLine))
        return 1;

    juce::MessageManager::getInstance()->runDispatchLoop();
    endPluginScannerWorker();
    return 0;
}
} // namespace

// Windows need JUCE's X11 set-up of a standalone program (thread-safe Xlib, X errors logged rather
// than fatal: Xvfb has no window manager, so some window hints name atoms that do not exist). JUCE
// applies it when a program has an application factory; the test binary never creates the
// application, it only declares one.
// JUCE loads Xlib itself and unloads it at shut-down, before the leak check runs; Xlib's own
// process-lifetime allocations (locale and error-text tables) would then show as leaks from an
// unknown module. Keeping the library loaded lets the suppression for it apply.
void actAsStandaloneProgram()
{
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
}

int main (int argc, char** argv)
{
    actAsStandaloneProgram();

    if (isScanWorkerRun (argc, argv))
        return runAsScanWorker (argv[1]);

    parvane::test::noteTheSanitizersOwnThreads();
    // Must run before anything asks JUCE for a special location.
    pointHomeAtFreshFolder();

    testing::InitGoogleTest (&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append (parvane::test::makeConcurrencyLabelCheck());
    testing::UnitTest::GetInstance()->listeners().Append (parvane::test::makeLeftoverToastsRemover());
    ThreadChecks::setViolationHandler (failTheRunningTest);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        ViewRegistration::registerAll();
        // A failed plug-in load never opens a message box in a test run; tests that check the report
        // install their own.
        PluginEffect::errorReporter() = nullptr;
        // The message-post guard learns JUCE's queue here, so that no guarded thread ever posts to find
        // it out.
        parvane::test::MessagePostGuard::canCount();
        result = RUN_ALL_TESTS();
    }
    // A thread still running here is one that a test or JUCE's shut-down failed to end.
    if (const auto left = parvane::test::awaitTheOtherThreadsEnding(); !left.isEmpty())
    {
        std::fprintf (stderr, "Threads still running at exit: %s\n", left.joinIntoString (", ").toRawUTF8());
        result = 1;
    }

    if (const char* home = std::getenv ("HOME");
        home != nullptr && std::string (home).rfind ("/tmp/parvane-test-home-", 0) == 0)
        juce::File (home).deleteRecursively();

    return result;
}
