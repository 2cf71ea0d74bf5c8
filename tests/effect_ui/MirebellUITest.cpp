// The impulse-response reverb's panel: its three layouts, what its controls are bound to, what the
// file choosers' results change, where the picture comes from, and its two alerts.
#include "effect_ui/MirebellUI.h"
#include "effect_ui/TransferCurve.h"
#include "effects/MirebellProcessor.h"

#include "base/SharedFolders.h"
#include "base/ToastMessage.h"
#include "content/LoopbackContentService.h"
#include "effect_ui/PanelTestSupport.h"
#include "effects/EffectTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
using namespace parvane::test;

void setAsset (MirebellProcessor& p, int id, const juce::String& presetName)
{
    const juce::ScopedLock sl (p.treeLock);
    p.metaTree.setProperty ("preset_name", presetName, nullptr);
    p.metaTree.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", id, nullptr);
}

juce::File pictureFolder()
{
    return userMediaFolder().getChildFile ("30").getChildFile ("Mirebell");
}

bool writePicture (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::Image image (juce::Image::RGB, 8, 8, true);
    image.clear (image.getBounds(), juce::Colours::teal);
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

struct MirebellUITest : public ::testing::Test
{
    MirebellUITest() { MySharedData::getInstance()->installStyleSheet(); }
    ~MirebellUITest() override { pictureFolder().deleteRecursively(); }

    juce::File scratch (const juce::String& name) const
    {
        return scratchDirectory().getChildFile ("mirebell-ui").getChildFile (name);
    }

    MirebellProcessor processor;
};

struct LayoutCase
{
    const char* name;
    bool controls, browser;
    juce::Rectangle<int> paramPanel, meter, browserArea, load;
};

class MirebellLayout : public MirebellUITest, public ::testing::WithParamInterface<LayoutCase>
{
};
} // namespace

// A new panel shows the picture and the two toggles; each toggle shows its side.
TEST_P (MirebellLayout, TogglesShowTheirSidesAt920x460)
{
    const auto& c = GetParam();
    std::unique_ptr<ColorShiftingComponent> made (processor.createInternalUI());
    auto* ui = dynamic_cast<MirebellUI*> (made.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 920, 460));
    EXPECT_FALSE (ui->getProperties().contains ("miniview"));

    if (c.controls)
        ui->showControlsButton.triggerClick();
    if (c.browser)
        ui->showBrowserButton.triggerClick();
    flushMessages();

    EXPECT_EQ (ui->imageBox.getBounds(), juce::Rectangle<int> (0, 0, 920, 460));
    EXPECT_EQ (ui->showControlsButton.getBounds(), juce::Rectangle<int> (4, 4, 25, 25));
    EXPECT_EQ (ui->showBrowserButton.getBounds(), juce::Rectangle<int> (896, 4, 20, 20));
    EXPECT_EQ (ui->getParamPanel().isVisible(), c.controls);
    EXPECT_EQ (ui->outputMeter.isVisible(), c.controls);
    EXPECT_EQ (ui->getBrowser().isVisible(), c.browser);
    EXPECT_EQ (ui->loadButton.isVisible(), c.browser);
    EXPECT_FALSE (ui->imageButton.isVisible());
    if (c.controls)
    {
        EXPECT_EQ (ui->getParamPanel().getBounds(), c.paramPanel);
        EXPECT_EQ (ui->outputMeter.getBounds(), c.meter);
    }
    if (c.browser)
    {
        EXPECT_EQ (ui->getBrowser().getBounds(), c.browserArea);
        EXPECT_EQ (ui->loadButton.getBounds(), c.load);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Table, MirebellLayout,
    ::testing::Values (LayoutCase{ "Fresh", false, false, {}, {}, {}, {} },
                       LayoutCase{ "Controls", true, false, { 4, 33, 115, 423 }, { 123, 306, 25, 149 }, {}, {} },
                       LayoutCase{ "Browser", false, true, {}, {}, { 644, 28, 276, 428 }, { 644, 4, 20, 20 } }),
    [] (const auto& info) { return std::string (info.param.name); });

// Each slider moves its own parameter; "Out" is the meter's fader, named "V".
TEST_F (MirebellUITest, EachControlIsBoundToItsParameter)
{
    MirebellUI ui (&processor);
    auto& panel = ui.getParamPanel();
    ASSERT_EQ (panel.getNumSliders(), processor.getNumParams());
    panel.setSize (115, 423);
    const juce::Rectangle<int> expected[] = { { 4, 0, 107, 65 },   { 4, 69, 107, 65 },
                                              { 4, 138, 107, 65 }, { 31, 207, 52, 52 },
                                              { 31, 259, 52, 52 }, { 31, 311, 52, 52 },
                                              { 31, 363, 52, 52 }, {} };
    for (int i = 0; i < panel.getNumSliders(); ++i)
    {
        EXPECT_EQ (panel.getSlider (i)->getParameter(), processor.getParam (i)) << i;
        EXPECT_EQ (panel.getSlider (i)->getBounds(), expected[i]) << i;
    }

    auto* fader = ui.outputMeter.getGainSlider();
    ASSERT_NE (fader, nullptr);
    EXPECT_EQ (fader->getParameter(), processor.getParam (7));
    EXPECT_EQ (fader->getName(), "V");
    EXPECT_TRUE (ui.outputMeter.isShowingGainSlider());
}

struct ChosenCase
{
    const char* fileName;
    bool isImpulse, isImage;
};

class MirebellChosenFile : public MirebellUITest, public ::testing::WithParamInterface<ChosenCase>
{
};

TEST_P (MirebellChosenFile, OnlyAudioExtensionsLoadAnImpulseAndOnlyPicturesShowOne)
{
    const auto& c = GetParam();
    EXPECT_EQ (MirebellUI::isImpulseFile (juce::File ("/x/" + juce::String (c.fileName))), c.isImpulse);
    EXPECT_EQ (MirebellUI::isImageFile (juce::File ("/x/" + juce::String (c.fileName))), c.isImage);
}

INSTANTIATE_TEST_SUITE_P (
    Table, MirebellChosenFile,
    ::testing::Values (ChosenCase{ "room.wav", true, false }, ChosenCase{ "ROOM.WAV", true, false },
                       ChosenCase{ "hall.Aiff", true, false }, ChosenCase{ "cave.aif", true, false },
                       ChosenCase{ "take.mp3", true, false }, ChosenCase{ "notes.txt", false, false },
                       ChosenCase{ "space.PNG", false, true }, ChosenCase{ "space.jpeg", false, true },
                       ChosenCase{ "space.JPG", false, true }, ChosenCase{ "noextension", false, false }));

// An own impulse with a capitalised extension is loaded and named in the preset's meta keys; a text
// file and a cancelled chooser change nothing.
TEST_F (MirebellUITest, AChosenImpulseIsLoadedAndNamesThePreset)
{
    MirebellUI ui (&processor);
    const auto text = scratch ("notes.txt");
    text.getParentDirectory().createDirectory();
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    const auto metaBefore = processor.getPresetMeta().createXml()->toString();
    ui.impulseChosen (text);
    ui.impulseChosen (juce::File());
    EXPECT_EQ (processor.convolver.getImpulseFile(), juce::File());
    EXPECT_EQ (processor.getPresetMeta().createXml()->toString(), metaBefore);

    const auto wav = scratch ("Stone Hall.WAV");
    ASSERT_TRUE (writeWav (wav, { 0.5f, 0.25f, 0.1f }, 44100.0));
    {
        const juce::ScopedLock sl (processor.treeLock);
        processor.metaTree.setProperty ("id", 77, nullptr);
    }
    ui.impulseChosen (wav);
    EXPECT_EQ (processor.convolver.getImpulseFile(), wav);
    const auto meta = processor.getPresetMeta();
    EXPECT_EQ (meta["product_name"].toString(), "Mirebell");
    EXPECT_FLOAT_EQ ((float) meta["product_version"], processor.getVersion());
    EXPECT_EQ (meta["name"].toString(), "Stone Hall");
    EXPECT_EQ (meta["preset_name"].toString(), "Stone Hall");
    EXPECT_FALSE (meta.hasProperty ("id"));
    EXPECT_TRUE (ui.getPictureSource().isEmpty());
}

// Without an asset there is nothing to look up: no picture, no request.
TEST_F (MirebellUITest, APresetWithoutAssetShowsNoPictureAndAsksNothing)
{
    setAsset (processor, -1, "Tolvey Underpass");
    ASSERT_TRUE (writePicture (pictureFolder().getChildFile ("TolveyUnderpass.png")));
    MirebellUI ui (&processor);
    ui.refreshImage();
    EXPECT_TRUE (ui.getPictureSource().isEmpty());
    EXPECT_EQ (ui.storeClient.getNumQueuedRequests(), 0);
    EXPECT_FALSE (ui.storeClient.isBusy());
}

// The local picture is named after the preset without blanks, and no name leads out of its folder.
TEST_F (MirebellUITest, TheLocalPictureStaysInsideItsFolder)
{
    const auto folder = pictureFolder();
    const std::pair<const char*, juce::File> cases[] = {
        { "Tolvey Underpass", folder.getChildFile ("TolveyUnderpass") },
        { "../../../../etc/passwd", folder.getChildFile ("etcpasswd") },
        { "a/b\\c", folder.getChildFile ("abc") },
        { "..", juce::File() },
        { "   ", juce::File() },
    };
    for (const auto& [name, expected] : cases)
    {
        const auto base = MirebellUI::localPictureBase (name);
        EXPECT_EQ (base, expected) << name;
        if (base != juce::File())
            EXPECT_TRUE (base.isAChildOf (folder)) << name;
    }
}

// With an asset, the local picture shows at once, whichever of the four extensions it has, and the
// store is asked without waiting.
TEST_F (MirebellUITest, AnAssetShowsTheLocalPictureAndQueuesTheStoreRequest)
{
    setAsset (processor, 301, "Tolvey Underpass");
    const auto jpeg = pictureFolder().getChildFile ("TolveyUnderpass.JPG");
    ASSERT_TRUE (writePicture (jpeg));
    MirebellUI ui (&processor);
    EXPECT_EQ (ui.getPictureSource(), jpeg.getFullPathName());
    EXPECT_TRUE (ui.isAwaitingStoreRecord());

    // A ".png" comes first.
    const auto png = pictureFolder().getChildFile ("TolveyUnderpass.png");
    ASSERT_TRUE (writePicture (png));
    ui.refreshImage();
    EXPECT_EQ (ui.getPictureSource(), png.getFullPathName());
}

// The alert covers the panel while the processor's flag is set, the effect is silent then, and a
// click on the alert clears the flag.
TEST_F (MirebellUITest, TheFeedbackAlertShowsUntilClickedAndTheEffectIsSilentMeanwhile)
{
    MirebellUI ui (&processor);
    ui.poll();
    EXPECT_FALSE (ui.getFeedbackAlert().isVisible());

    processor.prepareToPlay (44100.0, 64);
    processor.feedbackDetected.store (true);
    juce::AudioBuffer<float> buffer (2, 64);
    for (int i = 0; i < 64; ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, 0.5f);
    juce::MidiBuffer midi;
    processor.processInternal (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);

    ui.poll();
    EXPECT_TRUE (ui.getFeedbackAlert().isVisible());
    EXPECT_EQ (ui.getFeedbackAlert().getBounds(), ui.getLocalBounds());
    EXPECT_TRUE (ui.outputMeter.isVisible());
    EXPECT_NE (ui.outputMeter.getComponentEffect(), nullptr);

    ui.getFeedbackAlert().mouseDown (mouseAt (ui.getFeedbackAlert(), 460.0f, 230.0f));
    EXPECT_FALSE (processor.feedbackDetected.load());
    EXPECT_FALSE (ui.getFeedbackAlert().isVisible());
    ui.poll();
    EXPECT_EQ (ui.outputMeter.getComponentEffect(), nullptr);
    EXPECT_FALSE (ui.outputMeter.isVisible());
}

// An impulse whose file has gone is marked, and its picture cleared.
TEST_F (MirebellUITest, AnImpulseWhoseFileWentAwayIsMarkedNotLoaded)
{
    MirebellUI ui (&processor);
    const auto wav = scratch ("gone.wav");
    ASSERT_TRUE (writeWav (wav, { 0.5f, 0.25f }, 44100.0));
    ASSERT_TRUE (processor.setImpulse (wav).wasOk());
    ui.poll();
    EXPECT_FALSE (ui.isShowingNotLoaded());
    ASSERT_TRUE (wav.deleteFile());
    ui.poll();
    EXPECT_TRUE (ui.isShowingNotLoaded());
    EXPECT_TRUE (ui.getPictureSource().isEmpty());
}

// Developers see the image button and the members' views only while "Show Debug" is on.
TEST_F (MirebellUITest, DeveloperViewsFollowShowDebug)
{
    auto shared = MySharedData::getInstance();
    shared->getAppSettings ("Parvane").setProperty ("developerAccounts", "dev@example.test", nullptr);
    shared->getUserData().setProperty ("id", 7, nullptr).setProperty ("email", "dev@example.test", nullptr);
    {
        MirebellUI ui (&processor);
        ASSERT_NE (dynamic_cast<TransferCurve*> (ui.getCompressorView()), nullptr);
        ASSERT_NE (ui.getEqualiserView(), nullptr);
        EXPECT_FALSE (ui.imageButton.isVisible());
        shared->showDebug = true;
        ui.resized();
        EXPECT_TRUE (ui.imageButton.isVisible());
        EXPECT_EQ (ui.imageButton.getBounds(), juce::Rectangle<int> (320, 426, 30, 30));
        EXPECT_EQ (ui.getCompressorView()->getBounds(), juce::Rectangle<int> (100, 360, 100, 100));
        EXPECT_EQ (ui.getEqualiserView()->getBounds(), juce::Rectangle<int> (300, 50, 300, 300));
        EXPECT_TRUE (ui.getEqualiserView()->isVisible());
        shared->showDebug = false;
    }
    shared->getAppSettings ("Parvane").removeProperty ("developerAccounts", nullptr);
    shared->logout();
}

// ---- Against the loopback content service -------------------------------------------------------

namespace
{
using namespace loopbackAccounts;

class MirebellStoreTest : public LoopbackContentService
{
protected:
    void SetUp() override
    {
        LoopbackContentService::SetUp();
        shared->installStyleSheet();
        processor = std::make_unique<MirebellProcessor>();
    }

    void TearDown() override
    {
        processor.reset();
        shared->getAppSettings ("Parvane").removeProperty ("developerAccounts", nullptr);
        shared->logout();
        API_Adaptor::clearSessionToken();
        pictureFolder().deleteRecursively();
        userDownloadsFolder().getChildFile ("API").getChildFile ("Media").getChildFile ("thumbs").deleteRecursively();
        userPresetsFolder().getChildFile ("Mirebell").deleteRecursively();
        LoopbackContentService::TearDown();
    }

    void logInAsDeveloper()
    {
        shared->getAppSettings ("Parvane").setProperty ("developerAccounts", devEmail, nullptr);
        const auto reply = processor->apiAdaptor->login (devEmail, devPassword);
        ASSERT_TRUE (reply.hasProperty ("id"));
        shared->getUserData().setProperty ("id", reply["id"], nullptr).setProperty ("email", devEmail, nullptr);
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    std::unique_ptr<MirebellProcessor> processor;
};
} // namespace

// The store's record names the picture: its local copy shows when there is one, else the link.
TEST_F (MirebellStoreTest, TheClipsThumbnailReplacesTheLocalPicture)
{
    setAsset (*processor, 301, "Tolvey Underpass");
    const auto thumb = userDownloadsFolder().getChildFile ("API/Media/thumbs/301.png");
    ASSERT_TRUE (writePicture (thumb));
    scriptReply ("clip/get_audio_info/", R"({"clip":{"id":301,"thumb_link":"API/Media/thumbs/301.png"}})");
    MirebellUI ui (processor.get());
    ASSERT_TRUE (runUntil ([&] { return ui.getPictureSource() == thumb.getFullPathName(); })) << ui.getPictureSource();
    EXPECT_EQ (processor->getPresetMeta()["thumb_fileName"].toString(), "301.png");
}

// A link that would leave the downloads folder is not followed; the local lookup decides.
TEST_F (MirebellStoreTest, ALinkLeavingTheDownloadsFolderIsIgnored)
{
    setAsset (*processor, 301, "Tolvey Underpass");
    const auto local = pictureFolder().getChildFile ("TolveyUnderpass.png");
    ASSERT_TRUE (writePicture (local));
    scriptReply ("clip/get_audio_info/",
                 R"({"clip":{"id":301,"thumb_link":"API/Media/%2E%2E/%2E%2E/%2E%2E/%2E%2E/outside.png"}})");
    MirebellUI ui (processor.get());
    ASSERT_TRUE (runUntil ([&] { return !ui.isAwaitingStoreRecord(); }));
    EXPECT_EQ (ui.getPictureSource(), local.getFullPathName());
    EXPECT_FALSE (processor->getPresetMeta().hasProperty ("thumb_fileName"));
}

// An impulse file that cannot be loaded leaves everything as it was, for a developer too: the
// impulse that plays, the preset's name, no preset saved or uploaded. The reason shows.
TEST_F (MirebellStoreTest, AnImpulseThatCannotBeLoadedChangesNothingAndSaysWhy)
{
    logInAsDeveloper();
    MirebellUI ui (processor.get());
    const auto folder = scratchDirectory().getChildFile ("mirebell-ui");
    const auto good = folder.getChildFile ("Good Room.wav");
    ASSERT_TRUE (writeWav (good, { 0.5f, 0.25f, 0.1f }, 44100.0));
    // A notice an earlier test left behind must not pass for this save's confirmation.
    ToastMessage::clearRecentTexts();
    ui.impulseChosen (good);
    ASSERT_TRUE (runUntil ([&] { return requestsTo ("presets/upload_preset/").size() == 1; }));
    // The service's confirmation of that save comes as a notice of its own; it must not be taken
    // for one about the damaged file.
    ASSERT_TRUE (runUntil ([] { return ToastMessage::getRecentTexts().contains ("Preset Saved"); }));

    const auto damaged = folder.getChildFile ("Damaged Room.wav");
    ASSERT_TRUE (damaged.replaceWithText ("RIFF and nothing more"));
    const auto metaBefore = processor->getPresetMeta().createXml()->toString();
    ToastMessage::clearRecentTexts();
    ui.impulseChosen (damaged);

    EXPECT_EQ (processor->convolver.getImpulseFile(), good);
    EXPECT_EQ (processor->getPresetMeta().createXml()->toString(), metaBefore);
    EXPECT_TRUE (userPresetsFolder()
                     .getChildFile ("Mirebell")
                     .findChildFiles (juce::File::findFiles, true, "Damaged Room.fx")
                     .isEmpty());
    runUntil ([] { return false; }, 300);
    EXPECT_EQ (requestsTo ("presets/upload_preset/").size(), 1);
    const auto notices = ToastMessage::getRecentTexts();
    ASSERT_EQ (notices.size(), 1) << notices.joinIntoString (" | ");
    EXPECT_TRUE (notices[0].contains ("Damaged Room.wav")) << notices[0];
}

// A developer's own impulse is saved as a preset and that preset queued for upload; a picture for a
// store preset is sent as the clip's thumbnail, without waiting on the message thread.
TEST_F (MirebellStoreTest, ADevelopersImpulseAndPictureAreUploaded)
{
    logInAsDeveloper();
    MirebellUI ui (processor.get());
    const auto wav = scratchDirectory().getChildFile ("mirebell-ui").getChildFile ("Dev Room.wav");
    ASSERT_TRUE (writeWav (wav, { 0.5f, 0.25f, 0.1f }, 44100.0));
    ui.impulseChosen (wav);
    ASSERT_TRUE (runUntil ([&] { return requestsTo ("presets/upload_preset/").size() == 1; }));
    const auto fields = fieldsOf (requestsTo ("presets/upload_preset/")[0]);
    EXPECT_TRUE (fields.contains ("name=Dev Room")) << fields.joinIntoString (", ");

    setAsset (*processor, 301, "Dev Room");
    {
        const juce::ScopedLock sl (processor->treeLock);
        processor->metaTree.setProperty ("id", 55, nullptr);
    }
    const auto png = scratchDirectory().getChildFile ("mirebell-ui").getChildFile ("room.png");
    ASSERT_TRUE (writePicture (png));
    ui.imageChosen (png);
    EXPECT_EQ (ui.getPictureSource(), png.getFullPathName());
    ASSERT_TRUE (runUntil ([&] { return requestsTo ("clip/set_audio_thumbnail/").size() == 1; }));
    EXPECT_TRUE (fieldsOf (requestsTo ("clip/set_audio_thumbnail/")[0]).contains ("id=301"));
}
