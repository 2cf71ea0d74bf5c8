#include "content_ui/AccountUI.h"

#include "base/SharedFolders.h"
#include "content/DownloadLocations.h"
#include "content_ui/AccountTestSupport.h"
#include "content_ui/UpdatePanel.h"
#include "editor/AP_Layout.h"
#include "editor/EditorTestSupport.h"
#include "effect_ui/PanelTestSupport.h"
#include "support/DamagedPictures.h"
#include "widgets/Screen.h"
#include "widgets/SettingsWindow.h"

#include <gtest/gtest.h>

namespace
{
class AccountUITest : public parvane::test::AccountPageTest
{
protected:
    static void clickAt (juce::Component& component, int y)
    {
        component.mouseDown (parvane::test::mouseAt (component, 10.0f, (float) y));
    }
};

TEST_F (AccountUITest, LaysOutTheColumnAndTheView)
{
    AccountUI panel (nullptr);
    EXPECT_EQ (panel.getBounds().getWidth(), 640);
    EXPECT_EQ (panel.getSections().getBounds(), juce::Rectangle<int> (20, 50, 200, 352));
    EXPECT_EQ (panel.getViewport().getBounds(), juce::Rectangle<int> (250, 40, 380, 372));
    EXPECT_EQ (panel.getViewport().getViewedComponent(), &panel.getProfilePage());
}

struct ClickCase
{
    int y;
    int section;
};

class SectionClicks : public AccountUITest, public ::testing::WithParamInterface<ClickCase>
{
};

TEST_P (SectionClicks, SelectTheRowUnderThePointer)
{
    AccountUI panel (nullptr);
    clickAt (panel.getSections(), GetParam().y);
    ASSERT_TRUE (
        runUntil ([&] { return panel.getViewport().getViewedComponent() == panel.getPage (GetParam().section); }));
    EXPECT_EQ (panel.getSections().selected, GetParam().section);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (panel.getPage (i)->isVisible(), i == GetParam().section);
}

// Rows of 352 / 3 = 117 pixels; the last pixel rows below three whole rows still select the last.
INSTANTIATE_TEST_SUITE_P (Rows, SectionClicks,
                          ::testing::Values (ClickCase{ 0, 0 }, ClickCase{ 116, 0 }, ClickCase{ 117, 1 },
                                             ClickCase{ 233, 1 }, ClickCase{ 234, 2 }, ClickCase{ 351, 2 }));

TEST_F (AccountUITest, ThePageShownFirstFillsTheView)
{
    AccountUI panel (nullptr);
    clickAt (panel.getSections(), 120);
    ASSERT_TRUE (runUntil ([&] { return panel.getNewsPage().isVisible(); }));
    EXPECT_EQ (panel.getNewsPage().getWidth(), 380);
    ASSERT_TRUE (runUntil ([&] { return panel.getNewsPage().getItems().size() == 3; }));
    EXPECT_EQ (panel.getNewsPage().getHeight(), 460);
}

// Walk-through: a new user signs in on the panel, sees the account, edits the name and signs out.
TEST_F (AccountUITest, SignInEditAndSignOut)
{
    AccountUI panel (nullptr);
    auto& profile = panel.getProfilePage();
    auto& login = profile.getLoginView();
    ASSERT_TRUE (login.isVisible());

    login.buttonClicked (&login.getChooser().accountButton);
    login.getForm().userField.setText (loopbackAccounts::adaEmail, juce::sendNotificationSync);
    login.getForm().passwordField.setText (loopbackAccounts::adaPassword, juce::sendNotificationSync);
    login.buttonClicked (&login.getForm().submitButton);
    ASSERT_TRUE (runUntil ([&] { return profile.getLoginButton().isVisible(); }));
    EXPECT_EQ (profile.getNameEditor().getText(), "Ada");
    EXPECT_FALSE (login.isVisible());

    profile.getNameEditor().setText ("Ada L.", false);
    profile.textEditorFocusLost (profile.getNameEditor());
    EXPECT_TRUE (runUntil ([&] { return requestsTo ("registration/set_user_info/").size() == 1; }));

    profile.buttonClicked (&profile.getLoginButton());
    ASSERT_TRUE (runUntil ([&] { return login.isVisible(); }));
    EXPECT_FALSE (shared->isLoggedIn());
}

// A hostile service serves the account's picture damaged in each way (a PNG of whole chunks with
// their right CRCs around damaged image data, a JPEG cut short): My Account opens and shows no
// picture, and the damaged file is not kept in the download folder, where it would be read again at
// every later start.
class DamagedAccountPictures : public AccountUITest, public ::testing::WithParamInterface<parvane::test::PictureDamage>
{
protected:
    void TearDown() override
    {
        userDownloadsFolder().deleteRecursively();
        AccountUITest::TearDown();
    }
};

TEST_P (DamagedAccountPictures, NeitherCrashTheAccountPageNorStayInTheMirror)
{
    const auto path = "API/Media/5462/account-" + GetParam().fileName();
    serveFile (path, parvane::test::damagedPicture (GetParam().name));
    logIn();
    // The page and its picture each ask for the account's information.
    const auto reply = R"({"id": 7, "userId": 7, "name": "Ada", "profile_image": ")" + path + "\"}";
    scriptReply ("registration/get_user_info/", reply);
    scriptReply ("registration/get_user_info/", reply);

    AccountUI panel (nullptr);
    auto& picture = panel.getProfilePage().getPicture();
    const juce::File mirror (urlToLocalFile (API_Adaptor::linkFromReply (path)));
    const auto isSettled = [&]
    {
        if (requestsTo (path).size() != 1 || picture.getClient().getNumUnfinishedDownloads() > 0)
            return false;
        for (const auto& r : picture.getClient().getReplies())
            if (r.isDownload)
                return false;
        return true;
    };
    ASSERT_TRUE (runUntil (isSettled, 10000));

    EXPECT_EQ (picture.getImage().getWidth() == 6, GetParam().isSound);
    EXPECT_EQ (mirror.existsAsFile(), GetParam().isSound);
}

INSTANTIATE_TEST_SUITE_P (Kinds, DamagedAccountPictures, ::testing::ValuesIn (parvane::test::pictureDamages()),
                          [] (const auto& info) { return std::string (info.param.name); });

// A damaged picture that an earlier run left in the download folder: opening My Account removes it
// instead of reading it at every start.
TEST_F (AccountUITest, ADamagedPictureLeftInTheMirrorIsRemovedWhenTheAccountOpens)
{
    const juce::String path ("API/Media/5462/left-behind.png");
    const juce::File mirror (urlToLocalFile (API_Adaptor::linkFromReply (path)));
    ASSERT_TRUE (mirror.getParentDirectory().createDirectory());
    const auto png = parvane::test::damagedPicture ("TruncatedZlibStream");
    ASSERT_TRUE (mirror.replaceWithData (png.getData(), png.getSize()));
    logIn();
    const auto reply = R"({"id": 7, "userId": 7, "name": "Ada", "profile_image": ")" + path + "\"}";
    scriptReply ("registration/get_user_info/", reply);
    scriptReply ("registration/get_user_info/", reply);

    {
        AccountUI panel (nullptr);
        ASSERT_TRUE (runUntil ([&] { return !mirror.existsAsFile(); }, 10000));
        EXPECT_FALSE (panel.getProfilePage().getPicture().getImage().getWidth() == 6);
    }
    userDownloadsFolder().deleteRecursively();
}

TEST_F (AccountUITest, OpeningAndClosingLeavesNothingBehind)
{
    for (int i = 0; i < 100; ++i)
    {
        auto panel = std::make_unique<AccountUI> (nullptr);
        if (i % 10 == 0)
            runUntil ([] { return false; }, 20);
    }
    SUCCEED();
}
// The open "My Account" overlays on the desktop.
std::vector<juce::Component::SafePointer<Screen>> openAccountWindows()
{
    std::vector<juce::Component::SafePointer<Screen>> found;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* screen = dynamic_cast<Screen*> (desktop.getComponent (i)))
            if (auto* window = dynamic_cast<SettingsWindow*> (screen->getContent()))
                if (window->getTitle() == "My Account" && dynamic_cast<AccountUI*> (window->getContent()) != nullptr &&
                    !screen->isClosing())
                    found.emplace_back (screen);
    return found;
}

// From the header's menu, over a processor whose audio runs: opened and closed a hundred times, its
// pages answered by the service between; then the window and the processor go in either order.
TEST_F (AccountUITest, OpensAndClosesAHundredTimesOverALiveProcessor)
{
    for (const bool isProcessorFirst : { false, true })
    {
        auto processor = std::make_unique<parvane::test::EditorTestProcessor>();
        auto audio = std::make_unique<parvane::test::LiveAudio> (*processor);
        auto layout = std::make_unique<AP_Layout> (processor->createInternalUI(), processor.get());

        for (int i = 0; i <= 100; ++i)
        {
            layout->handleMenuResult (1);
            const auto windows = openAccountWindows();
            ASSERT_EQ (windows.size(), 1u);
            if (i % 10 == 0)
                runUntil ([] { return false; }, 30);
            if (i == 100)
                break; // the last one stays open
            delete windows.front().getComponent();
        }

        auto window = openAccountWindows().front();
        if (isProcessorFirst)
        {
            layout.reset();
            audio.reset();
            processor.reset();
            runUntil ([] { return false; }, 50);
        }
        delete window.getComponent();
        runUntil ([] { return false; }, 50);
        layout.reset();
        audio.reset();
        processor.reset();
        EXPECT_TRUE (openAccountWindows().empty());
    }
}

// A service that answers the updates request with an error page or an empty list: "My Account" asks
// once when it opens, and the updates page, once shown, asks again after growing pauses, never at
// the pace of its animation.
class UpdateChecksAgainstAnUnusableService : public AccountUITest,
                                             public ::testing::WithParamInterface<std::pair<const char*, const char*>>
{
};

TEST_P (UpdateChecksAgainstAnUnusableService, AskOncePerOpeningThenBackOff)
{
    constexpr const char* path = "updates/get_all_current_versions/";
    setHostileMode (juce::String (GetParam().first) + path, GetParam().second);
    const auto asks = [] { return requestsTo (path).size(); };

    auto processor = std::make_unique<parvane::test::EditorTestProcessor>();
    auto layout = std::make_unique<AP_Layout> (processor->createInternalUI(), processor.get());
    layout->handleMenuResult (1);
    const auto windows = openAccountWindows();
    ASSERT_EQ (windows.size(), 1u);
    auto* account =
        dynamic_cast<AccountUI*> (dynamic_cast<SettingsWindow*> (windows.front()->getContent())->getContent());
    ASSERT_NE (account, nullptr);

    // Open on the profile page: the one request of this opening, answered, and nothing more.
    ASSERT_TRUE (runUntil ([&] { return asks() == 1 && !account->getUpdatesPage().getClient().isBusy(); }));
    runUntil ([] { return false; }, 2000);
    EXPECT_EQ (asks(), 1);

    // The updates page shown: still checking, it asks again, each time after a longer pause.
    clickAt (account->getSections(), 240);
    ASSERT_TRUE (runUntil ([&] { return account->getUpdatesPage().isVisible(); }));
    runUntil ([] { return false; }, 3500);
    EXPECT_GE (asks(), 2);
    EXPECT_LE (asks(), 4);
    EXPECT_EQ (account->getUpdatesPage().getNumRows(), 0);

    delete windows.front().getComponent();
    runUntil ([] { return false; }, 50);
}

INSTANTIATE_TEST_SUITE_P (Replies, UpdateChecksAgainstAnUnusableService,
                          ::testing::Values (std::pair ("status:", "404"), std::pair ("body:", "[]")),
                          [] (const auto& info) { return std::string (info.index == 0 ? "NotFound" : "EmptyList"); });
} // namespace
