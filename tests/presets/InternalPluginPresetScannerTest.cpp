/*
 * Runs the preset rescanner's background jobs against a loopback content service and checks what
 * they leave on disk, in the requests sent and in the toast texts. The fixture builds a stub
 * plug-in, registers one developer address and shortens the scanner's polling. A test then usually
 * logs in, writes small preset files into the user or common folder, fills the matching entries in
 * the processor's trees and runs one job to its end. The account tree is shared data, so a login
 * written through one processor also opens the scanner of another. Export tests read back the tree
 * below the export folder, while refresh tests count uploads.
 */
#include "presets/InternalPluginPresetScanner.h"

#include "content/DownloadLocations.h"
#include "content/LoopbackContentService.h"
#include "effects/ConvolutionProcessor.h"
#include "effects/MirebellProcessor.h"
#include "base/SharedFolders.h"
#include "base/ToastMessage.h"
#include "widgets/ColorShiftingComponent.h"
#include "support/MessageLoop.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
using namespace loopbackAccounts;

// The least a plug-in needs to carry a scanner: a stereo output, silent callbacks and an empty
// editor component. Its name matters, because preset folders are looked up under "Space Delay" and
// exports land under "Space_Delay".
class SpaceDelay : public InternalPlugin
{
public:
    SpaceDelay()
        : InternalPlugin (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "Space Delay"; }
    void prepareInternal (double, int) override {}
    void processInternal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    ColorShiftingComponent* createInternalUI() override { return new ColorShiftingComponent(); }
};

// The folder and the pack attribute are separate arguments so that a test can make them disagree:
// pack "Deep" with packAttribute "Wide" gives Space Delay/Deep/Bass.fx whose XML names "Wide". The
// file holds two empty assets followed by the product's own element.
juce::File writePreset (const juce::File& presetsRoot, const juce::String& pack, const juce::String& name,
                        const juce::String& packAttribute)
{
    auto file = presetsRoot.getChildFile ("Space Delay").getChildFile (pack).getChildFile (name + ".fx");
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset name=\"" + name +
                          "\" product_name=\"Space Delay\" pack=\"" + packAttribute +
                          "\"><asset/><asset/><SpaceDelay/></Preset>\n");
    return file;
}

// Paths are relative and sorted, so a whole folder tree can be compared as one joined string
// whatever order the file system lists it in. A stray extra file makes such a comparison fail too.
juce::StringArray filesBelow (const juce::File& folder)
{
    juce::StringArray paths;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        paths.add (f.getRelativePathFrom (folder));
    paths.sort (false);
    return paths;
}

class ContentRescanner : public LoopbackContentService
{
protected:
    // The base fixture goes first. Toasts and the last requested preset are static state that
    // would otherwise carry over from an earlier test, and the toast checks rely on starting
    // empty.
    void SetUp() override
    {
        LoopbackContentService::SetUp();
        API_Adaptor::clearSessionToken();
        ToastMessage::clearRecentTexts();
        InternalPlugin::clearLastRequestedPreset();
        processor = std::make_unique<SpaceDelay>();
        processor->sharedData->logout();
        account = processor->sharedData->getUserData();
        // Being a developer is decided by this setting, stored under "Parvane" even though the
        // plug-in here is Space Delay. Without it the scans would be refused after a login as
        // well.
        processor->sharedData->getAppSettings ("Parvane").setProperty ("developerAccounts", devEmail, nullptr);
        // The interval is static and applies to every scanner in the process, so TearDown has to
        // put 100 back.
        InternalPlugin::Preset_Scanner::pollIntervalMs = 2;
    }

    void TearDown() override
    {
        InternalPlugin::Preset_Scanner::pollIntervalMs = 100;
        // The setting and the login are reached through the processor, so both are undone before
        // it is destroyed.
        processor->sharedData->getAppSettings ("Parvane").removeProperty ("developerAccounts", nullptr);
        processor->sharedData->logout();
        processor.reset();
        API_Adaptor::clearSessionToken();
        // Exports skip files that already exist, so leftovers in these folders would change the
        // result of the next test.
        for (const auto& folder : { userPresetsFolder(), commonPresetsFolder(), userDownloadsFolder(), exportRoot() })
            folder.deleteRecursively();
        LoopbackContentService::TearDown();
    }

    // Does by hand what the scanner's gate needs: the service login, then the id and e-mail in the
    // shared account tree. The defaults are the developer account; pass another to test one
    // without rights.
    void logIn (const char* email = devEmail, const char* password = devPassword)
    {
        const auto reply = processor->apiAdaptor->login (email, password);
        account.setProperty ("id", reply["id"], nullptr).setProperty ("email", email, nullptr);
    }

    static juce::File exportRoot()
    {
        return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("pack_installers");
    }

    // Runs a job with short polls and waits for it to end.
    void runJob (int job)
    {
        // A failed ASSERT leaves only this helper, not the calling test, so the checks after
        // runJob still run and may report follow-on failures.
        ASSERT_TRUE (processor->startContentScan (job));
        ASSERT_TRUE (runUntil ([&] { return !processor->getContentScanner()->isThreadRunning(); }, 20000));
        // What the job posted before it ended (toasts, merges).
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        // Replies the job caused are handled like any others.
        processor->handleServiceReplies();
    }

    // Only the outer product folder has the underscore. Inside the pack, the preset path keeps the
    // space, as in Space_Delay/Deep/Presets/Space Delay/Deep/Bass.fx.
    juce::File packFolder (const juce::String& pack) const
    {
        return exportRoot().getChildFile ("Space_Delay").getChildFile (pack);
    }

    std::unique_ptr<SpaceDelay> processor;
    juce::ValueTree account;
};

TEST_F (ContentRescanner, StartsOnlyForDeveloperAccounts)
{
    // Nobody is logged in yet, and the refusal comes before a scanner is created, hence the null
    // pointer below.
    EXPECT_FALSE (processor->startContentScan (InternalPlugin::Preset_Scanner::exportCurrent));
    EXPECT_EQ (processor->getContentScanner(), nullptr);

    // An e-mail that merely contains a developer identity is not one.
    account.setProperty ("id", 9, nullptr).setProperty ("email", "x-dev@example.test", nullptr);
    EXPECT_FALSE (processor->startContentScan (InternalPlugin::Preset_Scanner::exportCurrent));

    // Only the address changes while the id stays 9, which shows that the refusal above was due to
    // the e-mail and not to a missing login.
    account.setProperty ("email", devEmail, nullptr);
    EXPECT_TRUE (processor->startContentScan (InternalPlugin::Preset_Scanner::exportCurrent));
    // The job must have ended before TearDown destroys the processor it works on.
    EXPECT_TRUE (runUntil ([&] { return !processor->getContentScanner()->isThreadRunning(); }));
}

TEST_F (ContentRescanner, ExportCurrentMirrorsTheUserFolderOnceWithItsMedium)
{
    logIn();
    const auto preset = writePreset (userPresetsFolder(), "Deep", "Bass", "Deep");
    const auto link = baseAddress() + "API/Media/5462/kick.wav";
    // The medium is placed where the program itself would look for this link, so the export finds
    // it on disk. The link's folder 5462 shows up as 1 in the expected export path, so that path
    // can't be copied from the link.
    const auto medium = juce::File (urlToLocalFile (juce::URL (link)));
    ASSERT_TRUE (medium.getParentDirectory().createDirectory());
    ASSERT_TRUE (medium.replaceWithText ("wave"));

    // The name in metaTree picks the preset that exportCurrent works on; the entry of the same
    // name supplies its pack and asset link.
    processor->metaTree.setProperty ("name", "Bass", nullptr);
    auto entry = processor->getPresetEntry ("Bass");
    entry.setProperty ("pack", "Deep", nullptr);
    entry.getOrCreateChildWithName ("asset", nullptr).setProperty ("download_link", link, nullptr);

    runJob (InternalPlugin::Preset_Scanner::exportCurrent);

    const auto exported = packFolder ("Deep").getChildFile ("Presets/Space Delay/Deep/Bass.fx");
    EXPECT_EQ (exported.loadFileAsString(), preset.loadFileAsString());
    EXPECT_EQ (filesBelow (exportRoot()).joinIntoString ("|"),
               "Space_Delay/Deep/Downloads/API/Media/1/kick.wav|Space_Delay/Deep/Presets/Space Delay/Deep/Bass.fx");

    // A second export leaves what is there.
    exported.replaceWithText ("exported before");
    runJob (InternalPlugin::Preset_Scanner::exportCurrent);
    // The marker differs from the source preset, so an overwrite would show here, and the count of
    // 2 shows that no second copy was added beside it.
    EXPECT_EQ (exported.loadFileAsString(), "exported before");
    EXPECT_EQ (filesBelow (exportRoot()).size(), 2);
}

TEST_F (ContentRescanner, FactoryPresetsExportInsideTheProductFolder)
{
    logIn();
    // The source is the common folder this time, yet the expected path has the same shape as for a
    // user preset. With no asset link set, the preset is the only file exported.
    writePreset (commonPresetsFolder(), "Deep", "Lead", "Deep");
    processor->metaTree.setProperty ("name", "Lead", nullptr);
    processor->getPresetEntry ("Lead").setProperty ("pack", "Deep", nullptr);

    runJob (InternalPlugin::Preset_Scanner::exportCurrent);

    EXPECT_EQ (filesBelow (exportRoot()).joinIntoString ("|"), "Space_Delay/Deep/Presets/Space Delay/Deep/Lead.fx");
}

TEST_F (ContentRescanner, PresetNamingAnotherPackIsResavedIntoItsFolderBeforeExport)
{
    logIn();
    writePreset (userPresetsFolder(), "Deep", "Bass", "Wide");
    // The file, its entry and the current meta all say "Wide"; only the folder says "Deep". The
    // folder wins, and both the exported XML and metaTree must follow it.
    processor->getPresetEntry ("Bass").setProperty ("pack", "Wide", nullptr);
    processor->metaTree.setProperty ("name", "Bass", nullptr);
    processor->metaTree.setProperty ("pack", "Wide", nullptr);

    runJob (InternalPlugin::Preset_Scanner::exportCurrent);

    const auto exported = packFolder ("Deep").getChildFile ("Presets/Space Delay/Deep/Bass.fx");
    ASSERT_TRUE (exported.existsAsFile());
    EXPECT_EQ (juce::XmlDocument::parse (exported)->getStringAttribute ("pack"), "Deep");
    EXPECT_EQ (processor->metaTree["pack"].toString(), "Deep");
}

TEST_F (ContentRescanner, ExportAllPacksZipsEveryPackFolderButTheUsersOwn)
{
    logIn();
    for (const auto& [pack, name] :
         { std::pair{ "Deep", "Bass" }, std::pair{ "Wide", "Pad" }, std::pair{ "User", "Mine" } })
    {
        writePreset (userPresetsFolder(), pack, name, pack);
        processor->getPresetEntry (name).setProperty ("pack", pack, nullptr);
        processor->packsTree.appendChild (juce::ValueTree (pack, { { "name", pack } }), nullptr);
    }
    // A pack exported in an earlier run is zipped as well.
    ASSERT_TRUE (packFolder ("Old").getChildFile ("Presets/x.fx").create());

    runJob (InternalPlugin::Preset_Scanner::exportAllPacks);

    const auto product = exportRoot().getChildFile ("Space_Delay");
    juce::StringArray zips;
    for (const auto& f : product.findChildFiles (juce::File::findFiles, false, "*.zip"))
        zips.add (f.getFileName());
    zips.sort (false);
    // "Old" has neither a preset nor an entry in packsTree, so its zip can only come from the
    // folder on disk. "User" has both and still gets none.
    EXPECT_EQ (zips.joinIntoString ("|"), "Deep.zip|Old.zip|Wide.zip");

    juce::ZipFile deep (product.getChildFile ("Deep.zip"));
    ASSERT_EQ (deep.getNumEntries(), 1);
    // Entry names start below the pack folder, with no leading "Deep/".
    EXPECT_EQ (deep.getEntry (0)->filename, "Presets/Space Delay/Deep/Bass.fx");
    EXPECT_TRUE (ToastMessage::getRecentTexts().contains ("EXPORT - Deep : Bass 0.0%"));
}

TEST_F (ContentRescanner, RefreshAllLoadsSavesAndUploadsEveryPresetIntoItsStorePack)
{
    logIn();
    for (const auto* name : { "Alpha", "Beta" })
        writePreset (userPresetsFolder(), "Deep", name, "Deep");
    // The job goes through the adopted library names, so the files alone would not be enough.
    ASSERT_TRUE (processor->adoptLibraryPresets ({}, { "Alpha", "Beta" }));

    runJob (InternalPlugin::Preset_Scanner::refreshAllPresets);
    ASSERT_TRUE (runUntil ([] { return ToastMessage::getRecentTexts().size() >= 3; }));

    const auto uploads = requestsTo ("presets/upload_preset/");
    ASSERT_EQ (uploads.size(), 2);
    EXPECT_TRUE (fieldsOf (uploads[0]).contains ("name=Alpha"));
    EXPECT_TRUE (fieldsOf (uploads[1]).contains ("name=Beta"));
    // Progress counts the current preset: Alpha is 1 of 2, which gives 50.0.
    EXPECT_TRUE (ToastMessage::getRecentTexts().contains ("REFRESH - Alpha 50.0"));
}

TEST_F (ContentRescanner, ServiceRefusesStorePackUploadsFromAccountsWithoutRights)
{
    // One file is sent three times and only the account or the pack in the meta changes: Ada is
    // refused for "Deep" but accepted for "User", and the developer is accepted for "Deep".
    const auto file = writePreset (userPresetsFolder(), "Deep", "Bass", "Deep");
    juce::ValueTree meta ("meta", { { "name", "Bass" }, { "pack", "Deep" } });

    logIn (adaEmail, adaPassword);
    EXPECT_TRUE (processor->apiAdaptor->uploadPreset (meta, file, true).response.hasProperty ("error_message"));

    meta.setProperty ("pack", "User", nullptr);
    EXPECT_FALSE (processor->apiAdaptor->uploadPreset (meta, file, true).response.hasProperty ("error_message"));

    logIn();
    meta.setProperty ("pack", "Deep", nullptr);
    EXPECT_FALSE (processor->apiAdaptor->uploadPreset (meta, file, true).response.hasProperty ("error_message"));
}

TEST_F (ContentRescanner, AJobWaitingForALoadStopsWhenAsked)
{
    logIn();
    ASSERT_TRUE (processor->adoptLibraryPresets ({}, { "Missing" }));
    ASSERT_TRUE (processor->startContentScan (InternalPlugin::Preset_Scanner::refreshAllPresets));

    // The preset is on no disk and the store never answers: the job waits for a load to start.
    EXPECT_TRUE (processor->getContentScanner()->stopJob (5000));
    EXPECT_FALSE (processor->getContentScanner()->isThreadRunning());
}

// A developer's "Refresh All Presets" over the impulse reverb uploads each preset's own impulse, which
// the service may take many seconds to accept: that wait is the rescanner's, and the message thread
// goes on answering meanwhile.
TEST_F (ContentRescanner, RefreshAllUploadsAnImpulseWithoutHoldingUpTheMessageThread)
{
    // This processor has its own API adaptor, so it logs in itself instead of using logIn(), which
    // goes through the fixture's Space Delay.
    MirebellProcessor reverb;
    const auto reply = reverb.apiAdaptor->login (devEmail, devPassword);
    account.setProperty ("id", reply["id"], nullptr).setProperty ("email", devEmail, nullptr);

    const auto impulse = parvane::test::scratchDirectory().getChildFile ("rescanner").getChildFile ("Own Room.wav");
    impulse.getParentDirectory().createDirectory();
    {
        // The inner scope destroys the writer before the impulse is loaded; that completes the WAV
        // header and closes the stream the writer owns.
        juce::AudioBuffer<float> samples (1, 64);
        samples.clear();
        samples.setSample (0, 0, 0.5f);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (impulse), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, 64));
    }
    ASSERT_TRUE (reverb.setImpulse (impulse).wasOk());
    reverb.adoptPresetMeta (juce::ValueTree ("meta", { { "name", "Own Room" }, { "pack", "Deep" } }));
    ASSERT_TRUE (reverb.savePresetFile());
    ASSERT_TRUE (reverb.adoptLibraryPresets ({}, { "Own Room" }));

    // The audio upload is held for 3000 ms. If the message thread waited for it, one step below
    // would last about that long, well over the 1500 ms allowed.
    setHostileMode ("delay:clip/upload_audio/", "3000");
    ASSERT_TRUE (reverb.startContentScan (InternalPlugin::Preset_Scanner::refreshAllPresets));

    double longestStepMs = 0.0, last = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (runUntil (
        [&]
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            // Measures the longest gap between two checks of the condition, which is how long the
            // message thread was kept from coming round again.
            longestStepMs = juce::jmax (longestStepMs, now - last);
            last = now;
            return !reverb.getContentScanner()->isThreadRunning();
        },
        30000));

    EXPECT_LT (longestStepMs, 1500.0);
    EXPECT_EQ (requestsTo ("clip/upload_audio/").size(), 1);
    EXPECT_EQ (requestsTo ("presets/upload_preset/").size(), 1);
    // The uploaded impulse is the preset's asset now.
    EXPECT_GT (reverb.getAssetId(), 0);
    // TearDown does not clear the impulse folder, so the test that filled it does.
    ConvolutionProcessor::getImpulseFolder().deleteRecursively();
}
} // namespace
