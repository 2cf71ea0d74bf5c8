#include "content/LoopbackContentService.h"
#include "support/TestEnvironment.h"
#include "support/MessageLoop.h"
#include "support/SpawnedProcess.h"

#include <cstdlib>
#include <string_view>

namespace
{
int servicePort = 0;

// One plain HTTP/1.0 exchange with the service's test controls over a socket. JUCE's URL streams
// sleep 100 ms while curl sets up each connection, which would dominate every test's run time.
struct Exchange
{
    bool isComplete = false; // a 200 answer whose announced body arrived whole
    juce::String body;
    juce::String problem; // why it is not complete
};

constexpr int exchangeTimeoutMs = 5000;

Exchange exchangeWhole (const juce::String& method, const juce::String& path, const juce::String& formBody = {})
{
    Exchange result;
    juce::StreamingSocket socket;

    if (!socket.connect ("127.0.0.1", servicePort, 2000))
    {
        result.problem = "no connection";
        return result;
    }

    const auto body = formBody.toStdString();
    const auto request =
        (method + " /" + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" +
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + juce::String ((int) body.size()) +
         "\r\n\r\n")
            .toStdString() +
        body;

    if (socket.write (request.data(), (int) request.size()) != (int) request.size())
    {
        result.problem = "the request could not be sent";
        return result;
    }

    juce::MemoryOutputStream received;
    char buffer[8192];
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) exchangeTimeoutMs;
    auto timedOut = false;

    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadline || socket.waitUntilReady (true, (int) (deadline - now)) != 1)
        {
            timedOut = true;
            break;
        }

        const auto count = socket.read (buffer, (int) sizeof (buffer), false);

        if (count <= 0)
            break;

        received.write (buffer, (size_t) count);
    }

    // The head up to its empty line, then the body, whose announced length must have arrived.
    const auto* const data = static_cast<const char*> (received.getData());
    const std::string_view raw (data, received.getDataSize());
    const auto headEnd = raw.find ("\r\n\r\n");
    const auto head = juce::String::fromUTF8 (data, headEnd == std::string_view::npos ? 0 : (int) headEnd);
    const auto bodyBytes = headEnd == std::string_view::npos ? std::string_view() : raw.substr (headEnd + 4);
    result.body = juce::String::fromUTF8 (bodyBytes.data(), (int) bodyBytes.size());

    const auto lines = juce::StringArray::fromLines (head);
    const auto status = lines[0].fromFirstOccurrenceOf (" ", false, false).getIntValue();
    juce::int64 announced = -1;
    for (const auto& line : lines)
        if (line.startsWithIgnoreCase ("Content-Length:"))
            announced = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

    if (timedOut)
        result.problem = "no whole answer within " + juce::String (exchangeTimeoutMs) + " ms";
    else if (status != 200)
        result.problem = "the answer was not \"200\": " + lines[0].quoted();
    else if (announced >= 0 && announced != (juce::int64) bodyBytes.size())
        result.problem = "the answer was cut short";
    else
        result.isComplete = true;

    return result;
}

juce::String exchange (const juce::String& method, const juce::String& path, const juce::String& formBody = {})
{
    return exchangeWhole (method, path, formBody).body;
}

juce::String formEncode (const juce::StringPairArray& fields)
{
    juce::StringArray pairs;

    for (const auto& key : fields.getAllKeys())
        pairs.add (juce::URL::addEscapeChars (key, true) + "=" + juce::URL::addEscapeChars (fields[key], true));

    return pairs.joinIntoString ("&");
}
} // namespace

parvane::test::SpawnedProcess* LoopbackContentService::process = nullptr;
juce::File LoopbackContentService::processOutput;
juce::String LoopbackContentService::base;

void LoopbackContentService::SetUpTestSuite()
{
    const auto script = parvane::test::sourceRoot().getChildFile ("tools/content_service/server.py");
    ASSERT_TRUE (script.existsAsFile());

    // The system interpreter directly: version-manager shims can add a second to every start.
    const juce::File systemPython ("/usr/bin/python3");
    const auto python = systemPython.existsAsFile() ? systemPython.getFullPathName() : juce::String ("/usr/bin/env");
    juce::StringArray command{ python, script.getFullPathName(), "--port", "0" };
    if (python == "/usr/bin/env")
        command.insert (1, "python3");

    // Started without a fork of this process: a forked copy of a sanitised test process can hang on
    // an allocator lock another thread held at the fork, before it gets to start the service.
    processOutput = juce::File::createTempFile (".content-service.log");
    process = new parvane::test::SpawnedProcess (command, {}, processOutput);
    ASSERT_TRUE (process->started());

    // The first line of output is the port.
    juce::String line;
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        if (const auto text = processOutput.loadFileAsString(); text.containsChar ('\n'))
        {
            line = text.upToFirstOccurrenceOf ("\n", false, false);
            break;
        }

        if (!process->isRunning())
            break;

        juce::Thread::sleep (5);
    }

    const auto port = line.trim().getIntValue();
    ASSERT_GT (port, 0) << "the loopback content service did not start";
    servicePort = port;
    base = "http://127.0.0.1:" + juce::String (port) + "/";
}

void LoopbackContentService::TearDownTestSuite()
{
    // Asks the service to end and waits for it.
    delete process;
    process = nullptr;
    processOutput.deleteFile();

    base = {};
}

void LoopbackContentService::SetUp()
{
    ASSERT_TRUE (base.isNotEmpty()) << "the loopback content service is not running";
    ::setenv ("PARVANE_CONTENT_SERVICE_URL", base.toRawUTF8(), 1);

    // Each test starts from the fixtures and an empty request log.
    ASSERT_TRUE (exchange ("POST", "__reset").contains ("success"));
}

void LoopbackContentService::TearDown()
{
    parvane::test::useClosedContentService();
}

juce::Array<juce::var> LoopbackContentService::requestLog()
{
    // A log that did not arrive is no empty log: the test that reads it fails, rather than pass on
    // requests it could not see.
    juce::Array<juce::var> log;
    const auto answer = exchangeWhole ("GET", "__log");
    if (!answer.isComplete)
    {
        ADD_FAILURE() << "The loopback service's request log did not arrive: " << answer.problem;
        return log;
    }

    const auto parsed = juce::JSON::parse (answer.body);
    if (auto* entries = parsed.getArray())
        log.addArray (*entries);
    else
        ADD_FAILURE() << "The loopback service's request log is not a list";

    return log;
}

juce::Array<juce::var> LoopbackContentService::requestsTo (const juce::String& path)
{
    juce::Array<juce::var> matching;

    for (const auto& request : requestLog())
        if (request["path"].toString() == path)
            matching.add (request);

    return matching;
}

void LoopbackContentService::scriptReply (const juce::String& path, const juce::String& body)
{
    juce::StringPairArray fields;
    fields.set ("path", path);
    fields.set ("body", body);
    ASSERT_TRUE (exchange ("POST", "__script", formEncode (fields)).contains ("success"));
}

void LoopbackContentService::serveFile (const juce::String& path, const juce::MemoryBlock& bytes)
{
    juce::StringPairArray fields;
    fields.set ("path", path);
    fields.set ("base64", juce::Base64::toBase64 (bytes.getData(), bytes.getSize()));
    ASSERT_TRUE (exchange ("POST", "__file", formEncode (fields)).contains ("success"));
}

void LoopbackContentService::setHostileMode (const juce::String& name, const juce::String& value)
{
    juce::StringPairArray fields;
    fields.set (name, value);
    ASSERT_TRUE (exchange ("POST", "__hostile", formEncode (fields)).contains ("success"));
}

juce::StringArray LoopbackContentService::fieldsOf (const juce::var& request)
{
    juce::StringArray fields;

    if (auto* pairs = request["fields"].getArray())
        for (const auto& pair : *pairs)
            fields.add (pair[0].toString() + "=" + pair[1].toString());

    return fields;
}

bool LoopbackContentService::runUntil (const std::function<bool()>& condition, int timeoutMs)
{
    return parvane::test::runUntil (condition, timeoutMs);
}
