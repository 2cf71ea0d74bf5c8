#pragma once

#include "base/UnfinishedReads.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace parvane::test
{
// Starts a process (a fork of this one) that ends, killed, in the middle of reading the file, as a
// start whose read of a hostile file ended the process would; returns once it has ended, with its
// process id. Nothing but the note of the read is done in the fork.
inline pid_t endAProcessWhileItReads (const juce::File& file)
{
    const auto pid = ::fork();
    if (pid == 0)
    {
        const UnfinishedReads::Scope reading (file);
        ::raise (SIGKILL);
        ::_exit (1);
    }
    int status = 0;
    if (pid > 0)
        ::waitpid (pid, &status, 0);
    return pid;
}
} // namespace parvane::test
