// Probing plug-in files in process and in a worker process (this test executable, started with the
// worker command line as the standalone program starts itself), with plug-ins that work, that are
// missing, that crash the process probing them and that never return.

#include "hosting/CustomPluginScanner.h"
#include "hosting/PluginListWindow.h"
#include "hosting/PluginScannerWorker.h"
#include "support/MessageLoop.h"
#include "support/TestEnvironment.h"
#include "support/TestPlugins.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Mode = CustomPluginScanner::ProbeMode;
using parvane::test::crashingPluginFile;
using parvane::test::hangingPluginFile;
using parvane::test::testGainPluginFile;

// How long a test waits for a worker to start or a sound probe to end. Each wait ends at its event;
// the bound only stops a test that would otherwise hang, so it lies far beyond what a sanitised
// worker's start takes on a heavily loaded machine.
constexpr int startWaitMs = 120000;

CustomPluginScanner::Options optionsFor (Mode mode, int probeTimeLimitMs = startWaitMs)
{
    CustomPluginScanner::Options options;
    options.mode = mode;
    options.probeTimeLimitMs = probeTimeLimitMs;
    return options;
}

struct Probe
{
    bool isNormalEnd = false;
    juce::OwnedArray<juce::PluginDescription> found;
};

Probe probe (CustomPluginScanner& scanner, const juce::File& file)
{
    juce::VST3PluginFormat format;
    Probe result;
    result.isNormalEnd = scanner.findPluginTypesFor (format, result.found, file.getFullPathName());
    return result;
}

class CustomPluginScannerModes : public testing::TestWithParam<Mode>
{
};

TEST_P (CustomPluginScannerModes, FindsTheOneTypeOfTheTestPlugin)
{
    CustomPluginScanner scanner (optionsFor (GetParam()));
    const auto result = probe (scanner, testGainPluginFile());

    EXPECT_TRUE (result.isNormalEnd);
    ASSERT_EQ (result.found.size(), 1);
    const auto& description = *result.found.getFirst();
    EXPECT_EQ (description.name, "ParvaneTestGain");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.fileOrIdentifier, testGainPluginFile().getFullPathName());
    // The worker's description is the one this process would have found itself.
    EXPECT_EQ (description.createIdentifierString(), parvane::test::testGainDescription().createIdentifierString());
}

TEST_P (CustomPluginScannerModes, FileWithoutPluginEndsNormallyWithNothingFound)
{
    CustomPluginScanner scanner (optionsFor (GetParam()));

    const auto folder = juce::File::createTempFile ("");
    const auto notAPlugin = folder.getChildFile ("Empty.vst3");
    ASSERT_TRUE (notAPlugin.createDirectory());

    for (const auto& file : { notAPlugin, folder.getChildFile ("Missing.vst3") })
    {
        const auto result = probe (scanner, file);
        EXPECT_TRUE (result.isNormalEnd) << file.getFullPathName();
        EXPECT_TRUE (result.found.isEmpty()) << file.getFullPathName();
    }

    folder.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (InProcessAndWorker, CustomPluginScannerModes, testing::Values (Mode::inProcess, Mode::worker),
                          [] (const auto& info) { return info.param == Mode::inProcess ? "InProcess" : "Worker"; });

// A plug-in build has no application object: it probes in process and never starts a worker, so
// a worker executable that cannot start does not matter there; where a worker is used, it fails.
TEST (CustomPluginScanner, WithoutApplicationObjectProbesInProcess)
{
    ASSERT_EQ (juce::JUCEApplicationBase::getInstance(), nullptr);

    auto options = optionsFor (Mode::automatic);
    options.workerExecutable = juce::File ("/nonexistent/parvane-worker");
    CustomPluginScanner automatic (options);
    const auto inProcess = probe (automatic, testGainPluginFile());
    EXPECT_TRUE (inProcess.isNormalEnd);
    EXPECT_EQ (inProcess.found.size(), 1);

    options.mode = Mode::worker;
    CustomPluginScanner worker (options);
    const auto failed = probe (worker, testGainPluginFile());
    EXPECT_FALSE (failed.isNormalEnd);
    EXPECT_TRUE (failed.found.isEmpty());
}

// Stands for JUCE's VST2 format, which is not built here (no SDK): only its name matters, since the
// scanner sends the worker the format's name and the worker probes with its own formats.
class Vst2NameOnlyFormat final : public juce::AudioPluginFormat
{
public:
    juce::String getName() const override { return "VST"; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
    bool fileMightContainThisPluginType (const juce::String&) override { return true; }
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return true; }
    bool isTrivialToScan() const override { return false; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

private:
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback) override
    {
        callback (nullptr, "not built");
    }
};

TEST (CustomPluginScanner, WorkerFindsNothingForAFormatItDoesNotHave)
{
    CustomPluginScanner scanner (optionsFor (Mode::worker));
    Vst2NameOnlyFormat vst2;
    juce::OwnedArray<juce::PluginDescription> found;

    EXPECT_TRUE (scanner.findPluginTypesFor (vst2, found, testGainPluginFile().getFullPathName()));
    EXPECT_TRUE (found.isEmpty());
}

// The known list puts a file whose probe failed on its blacklist; the scan goes on with a new worker.
// A time limit short enough for a quick hang test could also cut off a sound probe on a busy
// machine, so the sound plug-in may be probed by a scanner with the normal limit.
void expectFailedProbeIsBlacklistedAndScanGoesOn (const juce::File& brokenPlugin, int probeTimeLimitMs,
                                                  bool usesNormalLimitAfterwards)
{
    juce::KnownPluginList list;
    list.setCustomScanner (std::make_unique<CustomPluginScanner> (optionsFor (Mode::worker, probeTimeLimitMs)));
    juce::VST3PluginFormat format;

    juce::OwnedArray<juce::PluginDescription> found;
    EXPECT_FALSE (list.scanAndAddFile (brokenPlugin.getFullPathName(), false, found, format));
    EXPECT_TRUE (found.isEmpty());
    EXPECT_TRUE (list.getBlacklistedFiles().contains (brokenPlugin.getFullPathName()));

    if (usesNormalLimitAfterwards)
        list.setCustomScanner (std::make_unique<CustomPluginScanner> (optionsFor (Mode::worker)));

    EXPECT_TRUE (list.scanAndAddFile (testGainPluginFile().getFullPathName(), false, found, format));
    ASSERT_EQ (list.getNumTypes(), 1);
    EXPECT_EQ (list.getTypes().getFirst().name, "ParvaneTestGain");
    list.scanFinished();
}

TEST (CustomPluginScanner, PluginThatCrashesTheWorkerFailsWithoutHarmingTheScan)
{
    expectFailedProbeIsBlacklistedAndScanGoesOn (crashingPluginFile(), startWaitMs, false);
}

TEST (CustomPluginScanner, PluginThatHangsTheWorkerFailsAtTheTimeLimit)
{
    expectFailedProbeIsBlacklistedAndScanGoesOn (hangingPluginFile(), 1000, true);
}

// A scan job on JUCE's pool, as the plug-in list's scanner runs it.
class ProbeJob final : public juce::ThreadPoolJob
{
public:
    explicit ProbeJob (CustomPluginScanner::Options optionsToUse)
        : ThreadPoolJob ("probe")
        , options (std::move (optionsToUse))
    {
    }

    JobStatus runJob() override
    {
        CustomPluginScanner scanner (options);
        const auto result = probe (scanner, hangingPluginFile());
        isNormalEnd = result.isNormalEnd;
        isFinished = true;
        return jobHasFinished;
    }

    const CustomPluginScanner::Options options;
    std::atomic<bool> isNormalEnd{ false };
    std::atomic<bool> isFinished{ false };
};

// Asks the job to stop; true when it ended within the time. Either way it has ended on return: a
// pool destroyed around a running job would touch it after it is gone.
bool stopsWithin (juce::ThreadPool& pool, ProbeJob& job, int timeOutMs)
{
    const bool stopped = pool.removeJob (&job, true, timeOutMs);
    if (!stopped)
        pool.removeJob (&job, true, -1);
    return stopped;
}

juce::Array<juce::File> linkFolders()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .findChildFiles (juce::File::findDirectories, false, "parvane-scan-*");
}

// Waits for a link folder that was not there before (it is made as the worker starts).
bool waitForNewLinkFolder (const juce::Array<juce::File>& before)
{
    return parvane::test::runUntil (
        [&]
        {
            for (const auto& folder : linkFolders())
                if (!before.contains (folder))
                    return true;
            return false;
        },
        startWaitMs);
}

// A scan job that is asked to stop while its probe hangs ends normally and promptly.
TEST (CustomPluginScanner, StoppingTheScanDuringAProbeEndsNormally)
{
    const auto foldersBefore = linkFolders();

    ProbeJob job (optionsFor (Mode::worker, 60000));
    juce::ThreadPool pool (1);
    pool.addJob (&job, false);
    if (!waitForNewLinkFolder (foldersBefore))
    {
        stopsWithin (pool, job, -1);
        FAIL() << "the worker did not start";
    }
    // The probe is under way once a child of this process (the worker) has the hanging plug-in loaded.
    const auto hangingName = hangingPluginFile().getFileNameWithoutExtension();
    const auto isProbing = [&]
    {
        for (const auto& process : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
            if (process.getFileName().containsOnly ("0123456789") &&
                process.getChildFile ("status").loadFileAsString().contains ("PPid:\t" + juce::String (::getpid()) +
                                                                             "\n") &&
                process.getChildFile ("maps").loadFileAsString().contains (hangingName))
                return true;
        return false;
    };
    if (!parvane::test::runUntil (isProbing, startWaitMs))
    {
        stopsWithin (pool, job, -1);
        FAIL() << "the worker did not start probing";
    }

    // Meanwhile the link's pipes sit in a folder that only this user can open.
    int numLinkFolders = 0;
    for (const auto& folder : linkFolders())
    {
        struct stat info
        {
        };
        if (::stat (folder.getFullPathName().toRawUTF8(), &info) == 0)
        {
            ++numLinkFolders;
            EXPECT_EQ (info.st_mode & 0777, 0700u) << folder.getFullPathName();
        }
    }
    EXPECT_GE (numLinkFolders, 1);

    EXPECT_TRUE (stopsWithin (pool, job, 20000));
    EXPECT_TRUE (job.isFinished);
    EXPECT_TRUE (job.isNormalEnd);
}

// A worker that is slow to start (a busy machine stretches a start to many seconds) does not hold
// up a scan that is stopped meanwhile: it ends at once, normally, and the worker is gone.
TEST (CustomPluginScanner, StoppingTheScanWhileTheWorkerStartsEndsNormallyAtOnce)
{
    const auto folder = parvane::test::scratchDirectory().getNonexistentChildFile ("slow-worker", "", false);
    ASSERT_TRUE (folder.createDirectory());
    const auto pidFile = folder.getChildFile ("pid");
    const auto worker = folder.getChildFile ("worker.sh");
    // Never connects: it only leaves its process id behind and sleeps (Unix line ends, or the
    // interpreter's name would end in a carriage return).
    ASSERT_TRUE (worker.replaceWithText ("#!/bin/sh\necho $$ > '" + pidFile.getFullPathName() + "'\nexec sleep 120\n",
                                         false, false, "\n"));
    ASSERT_TRUE (worker.setExecutePermission (true));

    auto options = optionsFor (Mode::worker, 60000);
    options.workerExecutable = worker;
    ProbeJob job (options);
    juce::ThreadPool pool (1);
    pool.addJob (&job, false);
    if (!parvane::test::runUntil ([&] { return pidFile.loadFileAsString().trim().getIntValue() > 0; }, startWaitMs))
    {
        stopsWithin (pool, job, -1);
        FAIL() << "the worker did not start";
    }

    // Well inside the 30 s a start may take.
    EXPECT_TRUE (stopsWithin (pool, job, 10000));
    EXPECT_TRUE (job.isFinished);
    EXPECT_TRUE (job.isNormalEnd);
    const auto pid = pidFile.loadFileAsString().trim().getIntValue();
    EXPECT_TRUE (parvane::test::runUntil ([pid] { return ::kill (pid, 0) != 0; }, 10000)) << "worker " << pid;
    folder.deleteRecursively();
}

struct ReplyCase
{
    const char* name;
    const char* text;
    bool isList;
    int numFound;
};

class CustomPluginScannerReplies : public testing::TestWithParam<ReplyCase>
{
};

TEST_P (CustomPluginScannerReplies, OnlyAPluginListCountsAsAnAnswer)
{
    const auto& reply = GetParam();
    juce::OwnedArray<juce::PluginDescription> found;
    const juce::MemoryBlock message (reply.text, std::strlen (reply.text));

    EXPECT_EQ (CustomPluginScanner::readReply (message, found), reply.isList);
    EXPECT_EQ (found.size(), reply.numFound);
}

INSTANTIATE_TEST_SUITE_P (
    Texts, CustomPluginScannerReplies,
    testing::Values (ReplyCase{ "OneType",
                                "<LIST><PLUGIN name=\"A\" format=\"VST3\" file=\"/a.vst3\" uniqueId=\"1\"/></LIST>",
                                true, 1 },
                     ReplyCase{ "UnknownChildSkipped",
                                "<LIST><OTHER/><PLUGIN name=\"A\" format=\"VST3\" file=\"/a.vst3\"/></LIST>", true, 1 },
                     ReplyCase{ "EmptyList", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<LIST/>\r\n", true, 0 },
                     ReplyCase{ "NotXml", "Segmentation fault", false, 0 },
                     ReplyCase{ "OtherRoot", "<KNOWNPLUGINS/>", false, 0 },
                     ReplyCase{ "CutShort", "<LIST><PLUGIN name=\"A\"", false, 0 }, ReplyCase{ "Empty", "", false, 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

// The reply comes from another process, which runs whatever plug-in it probes: one nested past what a
// reader may meet was handed to JUCE's recursive reader and ended the coordinating program.
TEST (CustomPluginScanner, AReplyNestedPastTheLimitYieldsNothing)
{
    const auto text = "<LIST>" + juce::String::repeatedString ("<PLUGIN name=\"x\">", 100000) +
                      juce::String::repeatedString ("</PLUGIN>", 100000) + "</LIST>";
    const juce::MemoryBlock message (text.toRawUTF8(), text.getNumBytesAsUTF8());
    juce::OwnedArray<juce::PluginDescription> found;

    EXPECT_FALSE (CustomPluginScanner::readReply (message, found));
    EXPECT_TRUE (found.isEmpty());
}

TEST (PluginScannerWorker, ReplyCarriesEveryTypeInOrder)
{
    juce::OwnedArray<juce::PluginDescription> sent;
    for (const auto* name : { "First", "Second" })
    {
        auto* description = sent.add (new juce::PluginDescription());
        description->name = name;
        description->pluginFormatName = "VST3";
        description->fileOrIdentifier = "/plugins/Shell.vst3";
        description->uniqueId = (int) sent.size();
    }

    const auto reply = PluginScannerWorker::makeReply (sent);
    EXPECT_TRUE (reply.toString().startsWith ("<?xml"));

    juce::OwnedArray<juce::PluginDescription> received;
    ASSERT_TRUE (CustomPluginScanner::readReply (reply, received));
    ASSERT_EQ (received.size(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE (received[i]->isDuplicateOf (*sent[i])) << i;
}

// In a plug-in build a crash takes the host down mid-probe; JUCE has then left the plug-in's path in
// the list window's crash-tracking file, and the next scan blacklists it instead of probing it again.
TEST (PluginListWindow, PluginLeftInTheCrashFileIsBlacklistedByTheNextScan)
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::KnownPluginList list;
    list.setCustomScanner (std::make_unique<CustomPluginScanner> (optionsFor (Mode::inProcess)));

    auto* window = new PluginListWindow (formats, list, nullptr);
    EXPECT_EQ (window->getName(), "Available Plugins");
    EXPECT_NE (dynamic_cast<juce::PluginListComponent*> (window->getContentComponent()), nullptr);

    const auto crashFile = PluginListWindow::getCrashedPluginsFile();
    ASSERT_TRUE (crashFile.replaceWithText (crashingPluginFile().getFullPathName()));

    {
        juce::PluginDirectoryScanner scanner (
            list, *formats.getFormat (0),
            juce::FileSearchPath (testGainPluginFile().getParentDirectory().getFullPathName()), false, crashFile);
        juce::String name;
        while (scanner.scanNextFile (true, name))
        {
        }
    }

    EXPECT_TRUE (list.getBlacklistedFiles().contains (crashingPluginFile().getFullPathName()));
    EXPECT_EQ (list.getNumTypes(), 1);
    // A plug-in is listed only while it is being probed.
    EXPECT_FALSE (crashFile.loadFileAsString().contains (testGainPluginFile().getFullPathName()));

    window->closeButtonPressed();
}
} // namespace
