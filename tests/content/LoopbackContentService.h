#pragma once

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <functional>

// Runs tools/content_service/server.py on a free loopback port for one test, points every content
// client at it through PARVANE_CONTENT_SERVICE_URL, and stops it afterwards.
class LoopbackContentService : public ::testing::Test
{
public:
    // Runs the message loop until the condition holds or the time-out passes; true when it held.
    static bool runUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

protected:
    void SetUp() override;
    void TearDown() override;

    // The service's base address, ending with "/".
    juce::String baseAddress() const { return base; }

    // The requests the service received, oldest first: objects with "method", "path", "fields"
    // (pairs in order) and "files".
    juce::Array<juce::var> requestLog() const;

    // The logged requests to one path.
    juce::Array<juce::var> requestsTo (const juce::String& path) const;

    // The form fields of a logged request as "name=value" lines, in order.
    static juce::StringArray fieldsOf (const juce::var& request);

private:
    juce::ChildProcess process;
    juce::String base;
};
