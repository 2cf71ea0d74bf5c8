// A preset that is not on disk is asked from the store and arrives a while later: the first-run
// "Default" of a top-level instance that played before its host handed over the project, or a fresh
// effect's default. By the time it arrives, the host may have handed over the project's state, an
// owning slot its saved state, or the user may have picked or begun another preset: what the
// instance holds then stays, and the request ends with the download; so does a state the host hands
// over from its own thread just as the arrival is decided on. An instance that still waits for it
// loads it, once.

#include "content/API_Adaptor.h"
#include "presets/PresetTestSupport.h"
#include "support/FinishedDownload.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>

namespace
{
using namespace parvane::test;

constexpr float defaultGain = 0.12f;
constexpr float projectGain = 0.73f;
constexpr float pickedGain = 0.41f;
constexpr float begunGain = 0.55f;
constexpr float gainTolerance = 1.0e-4f;

// When the store's "Default" arrives, against the moment something else takes its place.
enum class Arrival
{
    beforeTheChange, // handled (and loaded) before
    atOnce,          // finished before, handled right after
    afterADelay      // finishes once the change has been applied
};

// What takes the place of the "Default" asked for.
enum class TakenBy
{
    hostState,    // the host hands over the project (setStateInformation)
    slotState,    // the owning slot restores a nested effect's saved state (restoreFromTree)
    pickedPreset, // the user picks a preset on disk
    begunPreset   // the user begins a new preset from scratch (an impulse file loaded, say)
};

struct Change
{
    const char* name;
    TakenBy takenBy;
    Arrival arrival;
    // The preset the handed-over state names (empty: none).
    const char* stateNames;
};

void PrintTo (const Change& c, std::ostream* os)
{
    *os << c.name;
}

juce::String pendingName (InternalPlugin& p)
{
    return p.pendingPresetName.get();
}

class PendingPresetDownloads : public LoopbackContentService
{
protected:
    void SetUp() override
    {
        LoopbackContentService::SetUp();
        InternalPlugin::clearLastRequestedPreset();
        serve ("Default", defaultGain);
    }

    void TearDown() override
    {
        userPresetsFolder().getChildFile (product).deleteRecursively();
        LoopbackContentService::TearDown();
    }

    // The download takes about two seconds from now on.
    void paceDownloads() { setHostileMode ("download_rate", juce::String (downloadBytes / 2)); }

    // A project's state: the gain moved, naming the preset given (or none).
    juce::MemoryBlock projectState (const juce::String& presetName)
    {
        PresetProcessor author (product);
        if (presetName.isNotEmpty())
            author.metaTree.setProperty ("name", presetName, nullptr);
        author.gain->setNormalisedValue (projectGain, false, 0.0);
        juce::MemoryBlock state;
        author.getStateInformation (state);
        return state;
    }

    // One block of audio, then one poll of the message thread's requests.
    void playAndPoll (PresetProcessor& p)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
        p.dispatchAudioRequests();
    }

    // A top-level instance plays its first block and asks the store for "Default" at the next
    // poll; a nested one is asked for it as a slot asks a fresh effect.
    void askForDefault (PresetProcessor& p, bool isTopLevel)
    {
        if (isTopLevel)
        {
            p.setTopLevel (true);
            p.prepareToPlay (48000.0, 64);
            buffer.clear();
            p.processBlock (buffer, midi);
            ASSERT_TRUE (runUntil (
                [&]
                {
                    p.dispatchAudioRequests();
                    return p.presetRequested.load();
                }));
        }
        else
        {
            p.prepareToPlay (48000.0, 64);
            p.loadPresetByName (p.defaultPresetName, false);
        }
        ASSERT_EQ (InternalPlugin::getLastRequestedPreset(), "Default");
        ASSERT_TRUE (p.getPresetName().isEmpty());
    }

    // Where a download from the store is filed (the pack of the served presets).
    juce::File filed (const juce::String& presetName) const
    {
        return userPresetsFolder().getChildFile (product).getChildFile ("Core").getChildFile (presetName + ".fx");
    }

    // The download has been filed and handled, and the instance has been idle for a while since:
    // each idle poll is where a late load (or another request) would start.
    void settle (PresetProcessor& p, const juce::String& presetName = "Default")
    {
        int idlePolls = 0;
        ASSERT_TRUE (runUntil (
            [&]
            {
                playAndPoll (p);
                if (!filed (presetName).existsAsFile() || parvane::test::hasFinishedDownload (p) || p.isBusy())
                    return false;
                return ++idlePolls >= 10;
            },
            15000));
    }

    // The store answers every preset download with this preset.
    void serve (const juce::String& presetName, float gainValue)
    {
        const auto text = presetText (product, presetName, gainValue, "Core");
        serveFile ("presets/download_preset/", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        downloadBytes = (int) text.getNumBytesAsUTF8();
    }

    bool loadsAndSettles (PresetProcessor& p, const juce::String& presetName, float gainValue)
    {
        return runUntil (
            [&]
            {
                playAndPoll (p);
                return p.getPresetName() == presetName && std::abs (p.gain->getValue() - gainValue) < gainTolerance &&
                       !p.isLoading();
            });
    }

    const juce::String product = uniqueProductName ("Pending Preset");
    int downloadBytes = 0;
    juce::AudioBuffer<float> buffer{ 2, 64 };
    juce::MidiBuffer midi;
};

class ChangesBeforeTheDefaultArrives : public PendingPresetDownloads, public ::testing::WithParamInterface<Change>
{
};

TEST_P (ChangesBeforeTheDefaultArrives, AreKeptAndNothingIsPendingAfterwards)
{
    const auto& c = GetParam();
    const juce::String stateNames (c.stateNames);
    const auto state = projectState (stateNames);
    writePreset (userPresetsFolder(), product, "User", "Warm Keys", pickedGain);
    if (c.arrival == Arrival::afterADelay)
        paceDownloads();

    PresetProcessor p (product);
    ASSERT_NO_FATAL_FAILURE (askForDefault (p, c.takenBy != TakenBy::slotState));

    if (c.arrival == Arrival::beforeTheChange)
        ASSERT_TRUE (loadsAndSettles (p, "Default", defaultGain));
    else if (c.arrival == Arrival::atOnce)
        ASSERT_TRUE (parvane::test::downloadFinishes (p));

    float expectedGain = projectGain;
    juce::String expectedName = stateNames;
    switch (c.takenBy)
    {
        case TakenBy::hostState:
            p.setStateInformation (state.getData(), (int) state.getSize());
            break;
        case TakenBy::slotState:
            p.restoreFromTree (juce::ValueTree::readFromData (state.getData(), state.getSize()));
            break;
        case TakenBy::pickedPreset:
            p.loadPresetByName ("Warm Keys", false);
            expectedGain = pickedGain;
            expectedName = "Warm Keys";
            break;
        case TakenBy::begunPreset:
            p.notifyPresetChanged();
            p.gain->setNormalisedValue (begunGain, false, 0.0);
            expectedGain = begunGain;
            expectedName = {};
            break;
    }

    if (c.arrival == Arrival::afterADelay)
    {
        // The change has been applied, and the download is still on its way.
        ASSERT_TRUE (runUntil (
            [&]
            {
                playAndPoll (p);
                return std::abs (p.gain->getValue() - expectedGain) < gainTolerance && !p.isBusy();
            }));
        ASSERT_FALSE (parvane::test::hasFinishedDownload (p));
        ASSERT_TRUE (p.apiAdaptor->isDownloading ({}));
    }

    ASSERT_NO_FATAL_FAILURE (settle (p));

    EXPECT_NEAR (p.gain->getValue(), expectedGain, gainTolerance);
    EXPECT_EQ (p.getPresetName(), expectedName);
    EXPECT_EQ (pendingName (p), juce::String());
    EXPECT_EQ (requestsTo ("presets/download_preset/").size(), 1);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, ChangesBeforeTheDefaultArrives,
    ::testing::Values (Change{ "HostStateNamingAPresetAtOnce", TakenBy::hostState, Arrival::atOnce, "Night Set" },
                       Change{ "HostStateNamingNoPresetAtOnce", TakenBy::hostState, Arrival::atOnce, "" },
                       Change{ "HostStateNamingAPresetAfterADelay", TakenBy::hostState, Arrival::afterADelay,
                               "Night Set" },
                       Change{ "HostStateNamingNoPresetAfterADelay", TakenBy::hostState, Arrival::afterADelay, "" },
                       Change{ "HostStateAfterTheDefaultLoaded", TakenBy::hostState, Arrival::beforeTheChange, "" },
                       Change{ "SlotStateAtOnce", TakenBy::slotState, Arrival::atOnce, "" },
                       Change{ "PickedPresetAtOnce", TakenBy::pickedPreset, Arrival::atOnce, "" },
                       Change{ "BegunPresetAtOnce", TakenBy::begunPreset, Arrival::atOnce, "" }),
    [] (const auto& info) { return std::string (info.param.name); });

// A fresh instance that nobody hands anything loads the store's "Default" when it arrives, and
// does not ask for it again.
TEST_F (PendingPresetDownloads, AFreshInstanceLoadsTheDefaultWhenItArrivesOnce)
{
    PresetProcessor p (product);
    ASSERT_NO_FATAL_FAILURE (askForDefault (p, true));

    ASSERT_TRUE (loadsAndSettles (p, "Default", defaultGain));
    ASSERT_NO_FATAL_FAILURE (settle (p));

    EXPECT_EQ (p.getPresetName(), "Default");
    EXPECT_NEAR (p.gain->getValue(), defaultGain, gainTolerance);
    EXPECT_EQ (pendingName (p), juce::String());
    EXPECT_EQ (requestsTo ("presets/download_preset/").size(), 1);
}

// A preset the user picks from the store while another one plays replaces it when it arrives: the
// instance still holds what it held when it asked.
TEST_F (PendingPresetDownloads, APresetPickedFromTheStoreReplacesTheOneHeldWhenItArrives)
{
    writePreset (userPresetsFolder(), product, "User", "Warm Keys", pickedGain);
    serve ("Glass Bells", 0.3f);
    PresetProcessor p (product);
    p.prepareToPlay (48000.0, 64);
    p.loadPresetByName ("Warm Keys", false);
    ASSERT_TRUE (loadsAndSettles (p, "Warm Keys", pickedGain));

    p.loadPresetByName ("Glass Bells", false);

    EXPECT_TRUE (loadsAndSettles (p, "Glass Bells", 0.3f));
    ASSERT_NO_FATAL_FAILURE (settle (p, "Glass Bells"));
    EXPECT_EQ (pendingName (p), juce::String());
    EXPECT_EQ (requestsTo ("presets/download_preset/").size(), 1);
}

// The library knows a newer version of a preset than the file on disk: the file loads, the newer one
// is fetched and replaces it, once. What the store sends is not asked for again, even when its
// version is still below the library's: the load of a download never starts another download.
TEST_F (PendingPresetDownloads, ANewerVersionIsFetchedOnceAndReplacesTheLocalCopy)
{
    // In a pack of the store's (the user's own copy would win over any download).
    writePreset (userPresetsFolder(), product, "Keys", "Glass Bells", pickedGain);
    serve ("Glass Bells", 0.3f);
    PresetProcessor p (product);
    {
        auto& library = loadedLibrary (p);
        const juce::ScopedLock lock (library.getLibraryLock());
        juce::ValueTree entry ("Preset");
        entry.setProperty ("name", "Glass Bells", nullptr).setProperty ("product_version", 10.0, nullptr);
        library.getProductTree (product).appendChild (entry, nullptr);
    }
    p.prepareToPlay (48000.0, 64);

    p.loadPresetByName ("Glass Bells", false);

    EXPECT_TRUE (loadsAndSettles (p, "Glass Bells", 0.3f));
    ASSERT_NO_FATAL_FAILURE (settle (p, "Glass Bells"));
    EXPECT_NEAR (p.gain->getValue(), 0.3f, gainTolerance);
    EXPECT_EQ (pendingName (p), juce::String());
    EXPECT_EQ (requestsTo ("presets/download_preset/").size(), 1);
}
} // namespace

namespace
{
using namespace parvane::test;

// A host that hands over its states from a thread of its own, while the message thread handles
// downloads of the preset the processor waits for: the hand-over cancels what the message thread
// sets and takes, under the pending name's lock (ThreadSanitizer watches). A state handed over
// after the last download stays.
TEST (PendingPresetRaces, AHostThreadHandsOverStatesWhileDownloadsOfThePendingPresetArrive)
{
    const auto product = uniqueProductName ("Pending Race");
    const auto downloaded = writePreset (userPresetsFolder(), product, "Core", "Default", defaultGain);
    juce::MemoryBlock state;
    {
        PresetProcessor author (product);
        author.gain->setNormalisedValue (projectGain, false, 0.0);
        author.getStateInformation (state);
    }
    PresetProcessor p (product);
    p.prepareToPlay (48000.0, 64);
    const auto arrive = [&]
    {
        p.apiAdaptor->recordReply (juce::URL (downloaded), downloaded.getFullPathName(), true);
        p.handleServiceReplies();
    };

    std::atomic<bool> isDone{ false };
    std::thread host (
        [&]
        {
            for (int i = 0; i < 20; ++i)
            {
                p.setStateInformation (state.getData(), (int) state.getSize());
                juce::Thread::sleep (2);
            }
            isDone = true;
        });
    while (!isDone.load())
    {
        p.pendingPresetName.set ("Default", p.getHeldForWait());
        arrive();
        runUntil ([] { return true; });
    }
    host.join();

    p.setStateInformation (state.getData(), (int) state.getSize());
    arrive();
    EXPECT_TRUE (runUntil ([&] { return std::abs (p.gain->getValue() - projectGain) < gainTolerance && !p.isBusy(); }));
    EXPECT_EQ (p.pendingPresetName.get(), juce::String());
    userPresetsFolder().getChildFile (product).deleteRecursively();
}

// A processor that lets a host hand over the project's state from a thread of its own at the moment
// a load of a preset from the store begins to replace the session (its first step ends the waits),
// and gives the hand-over half a second to finish before the load goes on.
class HandOverAsTheLoadBegins : public PresetProcessor
{
public:
    using PresetProcessor::PresetProcessor;

    ~HandOverAsTheLoadBegins() override
    {
        if (host.joinable())
            host.join();
    }

    void forgetPendingPresets() override
    {
        if (handOver != nullptr && juce::MessageManager::existsAndIsCurrentThread())
        {
            host = std::thread (
                [this, work = std::exchange (handOver, nullptr)]
                {
                    work();
                    handedOver = true;
                });
            const auto until = juce::Time::getMillisecondCounter() + 500;
            while (!handedOver.load() && juce::Time::getMillisecondCounter() < until)
                juce::Thread::sleep (1);
        }
        PresetProcessor::forgetPendingPresets();
    }

    // Message thread: set before the download arrives; run once.
    std::function<void()> handOver;
    std::atomic<bool> handedOver{ false };
    std::thread host;
};

// A state the host hands over once the download's arrival has been decided on, while its load is
// still to come, comes after that load: the host's project is what the processor ends with.
TEST (PendingPresetRaces, AStateHandedOverAsTheArrivedPresetBeginsToLoadStays)
{
    const auto product = uniqueProductName ("Pending Hand-Over");
    juce::MemoryBlock state;
    {
        PresetProcessor author (product);
        author.metaTree.setProperty ("name", "Night Set", nullptr);
        author.gain->setNormalisedValue (projectGain, false, 0.0);
        author.getStateInformation (state);
    }
    HandOverAsTheLoadBegins p (product);
    p.prepareToPlay (48000.0, 64);
    // As the first run's request leaves it, without a download of the client's own.
    p.presetRequested = true;
    p.pendingPresetName.set ("Default", p.getHeldForWait());

    const auto downloaded = writePreset (userPresetsFolder(), product, "Core", "Default", defaultGain);
    p.handOver = [&] { p.setStateInformation (state.getData(), (int) state.getSize()); };
    p.apiAdaptor->recordReply (juce::URL (downloaded), downloaded.getFullPathName(), true);
    p.handleServiceReplies();

    EXPECT_TRUE (runUntil ([&] { return p.handedOver.load(); }));
    EXPECT_TRUE (runUntil ([&] { return std::abs (p.gain->getValue() - projectGain) < gainTolerance && !p.isBusy(); }));
    EXPECT_NEAR (p.gain->getValue(), projectGain, gainTolerance);
    EXPECT_EQ (p.getPresetName(), juce::String ("Night Set"));
    EXPECT_EQ (p.pendingPresetName.get(), juce::String());
    userPresetsFolder().getChildFile (product).deleteRecursively();
}
} // namespace
