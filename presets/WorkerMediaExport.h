#pragma once

#include "content/API_Adaptor.h"

#include <functional>

// A processor whose media export waits for the service (an upload that the service may take many
// seconds to accept) offers it in this form as well, so that the content rescanner can wait on its
// own thread; a processor without it has its export run on the message thread, where it must not
// wait (InternalPlugin::exportMediaWithPreset).
class WorkerMediaExport
{
public:
    // Runs a function on the message thread and waits for it; false when it did not run (the worker
    // was asked to stop first; the function may still run later, and only while the processor lives).
    using MessageThreadRunner = std::function<bool (std::function<void()>)>;

    virtual ~WorkerMediaExport() = default;

    // A worker's thread: what exportMediaWithPreset does, with every read or change of the processor
    // run through onMessageThread, and every wait for the service on the calling thread through the
    // worker's client (whose requests the worker's stop cuts).
    virtual void exportMediaFromWorker (API_Adaptor& client, const MessageThreadRunner& onMessageThread) = 0;
};
