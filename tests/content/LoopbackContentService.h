#pragma once

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <functional>

// The accounts of the service's fixture (tools/content_service/fixtures/users.json): a customer
// and a developer.
namespace loopbackAccounts
{
constexpr const char* adaEmail = "ada@example.test";
constexpr const char* adaPassword = "correct horse battery";
constexpr const char* devEmail = "dev@example.test";
constexpr const char* devPassword = "developer pass phrase";
} // namespace loopbackAccounts

// Runs tools/content_service/server.py on a free loopback port for a test suite, points every
// content client at it through PARVANE_CONTENT_SERVICE_URL during each test, resets its store and
// log before each test, and stops it after the suite.
namespace parvane::test
{
class SpawnedProcess;
}

class LoopbackContentService : public ::testing::Test
{
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

public:
    // Runs the message loop until the condition holds or the time-out passes; true when it held.
    static bool runUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

protected:
    void SetUp() override;
    void TearDown() override;

    // The service's base address, ending with "/".
    static juce::String baseAddress() { return base; }

    // The requests the service received, oldest first: objects with "method", "path", "fields"
    // (pairs in order) and "files".
    static juce::Array<juce::var> requestLog();

    // The logged requests to one path.
    static juce::Array<juce::var> requestsTo (const juce::String& path);

    // The form fields of a logged request as "name=value" lines, in order.
    static juce::StringArray fieldsOf (const juce::var& request);

    // The next request to the path is answered with this text as it is (empty, malformed JSON, an
    // error reply); several calls queue several answers.
    static void scriptReply (const juce::String& path, const juce::String& body);

    // Downloads of the path (below the service, without a leading "/") answer these bytes.
    static void serveFile (const juce::String& path, const juce::MemoryBlock& bytes);

    // Turns on one of the service's hostile modes (see server.py, POST /__hostile) until the next test.
    static void setHostileMode (const juce::String& name, const juce::String& value);

private:
    static parvane::test::SpawnedProcess* process;
    static juce::File processOutput;
    static juce::String base;
};
