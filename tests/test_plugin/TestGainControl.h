#pragma once

// The C functions the test plug-in's module exports for the tests that host it in this process
// (found with dlsym). They act on every instance the module has made.
extern "C"
{
    // Any thread: how many times an instance was asked for its state (getStateInformation).
    long long parvaneTestGainStateReads();
    // Any thread: the zero bytes every state written from now on ends with.
    void parvaneTestGainSetStatePadding (long long bytes);
    // Message thread: every instance counts a change of its own (kept in its state) and tells its
    // host, as a plug-in does when the user loads a file in its own window. Returns how many
    // instances did.
    int parvaneTestGainReportOwnChange();
}
