#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// A file sent with a request as multipart form data. A juce::URL keeps its attached files to itself,
// so requests carry theirs beside the URL.
struct ServiceUpload
{
    juce::String fieldName;
    juce::File file;
    juce::String mimeType;

    bool isEmpty() const { return fieldName.isEmpty(); }
};

// One HTTP exchange over libcurl, performed wholly on the caller's thread: a GET of a link (with
// its fields in the query), or a POST of a URL's fields (form-encoded, or multipart with an upload).
// Redirects are not followed: they could carry the fields to another host or down to plain http.
//
// It exists so that nothing ever has to close a connection from another thread while the transfer
// still uses it (which races curl inside JUCE's web streams). A stop is a question the exchange
// itself asks its owner at least every pollIntervalMs, whether bytes flow, the connection is still
// being made or the service is silent; the exchange then ends and tidies up on its own thread.
class ServiceExchange
{
public:
    static constexpr int pollIntervalMs = 50;

    // Takes the reply as it arrives, on the exchange's thread. start is told the status and the
    // announced length (-1 when none) before the first byte of the body, or at the end of a complete
    // exchange that had no body; write receives the body in pieces. Either returns false to end the
    // exchange (the outcome is then refused).
    struct Receiver
    {
        virtual ~Receiver() = default;
        virtual bool start (int statusCode, juce::int64 contentLength) = 0;
        virtual bool write (const char* data, size_t numBytes) = 0;
    };

    struct Options
    {
        bool isPost = true;
        ServiceUpload upload; // posted as multipart form data with the fields
        juce::String header;  // one extra header line, or empty
        int connectionTimeoutMs = 3000;
        int wholeTimeoutMs = 0; // bounds connecting plus transfer; 0: a transfer slower than
                                // 100 bytes a second for the connection time-out is given up
        // When above 0, a stall limit for transfers too long for a whole time-out (downloads): once
        // connected, an exchange that brings fewer than stallMinBytes of the reply in any stallMs
        // is given up (timedOut), whether nothing arrives or only a trickle.
        int stallMs = 0;
        juce::int64 stallMinBytes = 0;
        std::function<bool()> shouldCancel; // polled on the exchange's thread; true ends it
    };

    enum class Outcome
    {
        complete,  // the whole reply arrived (whatever its status)
        failed,    // no connection, or it broke
        timedOut,  // the time-out ran out
        cancelled, // the owner asked it to stop
        refused    // the receiver refused the reply
    };

    struct Result
    {
        Outcome outcome = Outcome::failed;
        int statusCode = 0;
    };

    static Result perform (const juce::URL& url, const Options& options, Receiver& receiver);

    // A URL's fields as a form-encoded body, in their order. Pure; any thread.
    static juce::String formBody (const juce::URL& url);
};
