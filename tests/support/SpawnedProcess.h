#pragma once

#include "support/MessageLoop.h"

#include <juce_core/juce_core.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace parvane::test
{
// A program started by a test with its own environment and its output in a file, known by its
// process id so that the test can ask exactly this process to end. The destructor asks it to end
// (SIGTERM) and waits; only a process that ignores that for 10 s is killed.
class SpawnedProcess
{
public:
    // environment: "NAME=value" entries added to (or replacing those of) this process's environment.
    SpawnedProcess (const juce::StringArray& command, const juce::StringArray& environment, const juce::File& output)
    {
        juce::StringArray env;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const juce::String entry (*e);
            bool replaced = false;
            for (const auto& wanted : environment)
                replaced = replaced || entry.upToFirstOccurrenceOf ("=", true, false) ==
                                           wanted.upToFirstOccurrenceOf ("=", true, false);
            if (!replaced)
                env.add (entry);
        }
        env.addArray (environment);

        // The pointers handed to the new process live in these copies.
        const juce::StringArray args (command);
        std::vector<char*> argv, envp;
        for (auto& s : args)
            argv.push_back (const_cast<char*> (s.toRawUTF8()));
        argv.push_back (nullptr);
        for (auto& s : env)
            envp.push_back (const_cast<char*> (s.toRawUTF8()));
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, output.getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
    }

    ~SpawnedProcess()
    {
        if (pid <= 0 || exitStatus)
            return;
        ::kill (pid, SIGTERM);
        if (!waitForExit (10000))
        {
            ::kill (pid, SIGKILL);
            waitForExit (10000);
        }
    }

    bool started() const noexcept { return pid > 0; }
    int getPid() const noexcept { return pid; }

    bool isRunning()
    {
        poll();
        return pid > 0 && !exitStatus;
    }

    // True once the process ended within the time; its exit code is then getExitCode().
    bool waitForExit (int timeoutMs)
    {
        return runUntil (
            [this]
            {
                poll();
                return pid <= 0 || exitStatus;
            },
            timeoutMs);
    }

    // The exit code, or 128 + the signal that ended it, or -1 while it runs.
    int getExitCode() const
    {
        if (!exitStatus)
            return -1;
        const int status = *exitStatus;
        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
    }

private:
    void poll()
    {
        if (pid <= 0 || exitStatus)
            return;
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid)
            exitStatus = status;
    }

    pid_t pid = -1;
    std::optional<int> exitStatus;
};

// A private JACK server on its dummy driver (no sound card needed), for tests that open a real
// audio device. Clients find it through JACK_DEFAULT_SERVER=getName().
class DummyJackServer
{
public:
    explicit DummyJackServer (const juce::File& log)
        : name ("parvane-test-" + juce::String (juce::Random::getSystemRandom().nextInt (1000000)))
    {
        const juce::File jackd ("/usr/bin/jackd");
        if (!jackd.existsAsFile())
            return;
        server =
            std::make_unique<SpawnedProcess> (juce::StringArray{ jackd.getFullPathName(), "-n", name, "--no-realtime",
                                                                 "-d", "dummy", "-r", "44100", "-p", "512" },
                                              juce::StringArray{}, log);
        // The server takes clients once its socket is there (JACK 2 keeps it in /dev/shm).
        const juce::File socket ("/dev/shm/jack_" + name + "_" + juce::String ((int) ::getuid()) + "_0");
        ready = server->started() && runUntil ([&] { return socket.exists() || !server->isRunning(); }, 20000) &&
                socket.exists();
    }

    bool isReady() const noexcept { return ready; }
    const juce::String& getName() const noexcept { return name; }

private:
    juce::String name;
    std::unique_ptr<SpawnedProcess> server;
    bool ready = false;
};
} // namespace parvane::test
