/*
 * Tests the profile page in its two states, logged out with the login view and logged in with
 * picture, editors and a logout button. Page and shared account are checked together, since edits
 * and service replies pass from one to the other. The page starts a look-up of its own when it
 * opens, so tests that supply replies or edit first wait until its client is idle and its replies
 * are taken. Listener and button methods are called directly, which makes the page's own reaction
 * immediate; requests and change messages still need the message loop.
 */
#include "content_ui/UserProfileLayout.h"

#include "content/LibraryManager.h"
#include "content_ui/AccountTestSupport.h"
#include "content_ui/UserImageBox.h"

#include <gtest/gtest.h>

namespace
{
// Change messages are delivered by the message loop, so the count moves only while a test runs
// that loop.
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

class UserProfileLayoutTest : public parvane::test::AccountPageTest
{
};

TEST_F (UserProfileLayoutTest, LoggedOutShowsOnlyTheCentredLoginView)
{
    UserProfileLayout page;
    page.setSize (380, 150);
    // A height of 150 was asked for: the page makes itself 200 high, the height of the login view.
    EXPECT_EQ (page.getHeight(), 200);
    EXPECT_TRUE (page.getLoginView().isVisible());
    // The view is wider than the page, and centring gives (380 - 400) / 2 = -10, so it overhangs
    // both sides equally.
    EXPECT_EQ (page.getLoginView().getBounds(), juce::Rectangle<int> (-10, 0, 400, 200));
    EXPECT_FALSE (page.getNameEditor().isVisible());
    EXPECT_FALSE (page.getLoginButton().isVisible());

    // Leaving an editor while logged out saves and sends nothing.
    page.textEditorFocusLost (page.getNameEditor());
    EXPECT_TRUE (requestsTo ("registration/set_user_info/").isEmpty());
    // The property must be absent, not just empty: storing the blank editor's text would create
    // it.
    EXPECT_FALSE (shared->getUserData().hasProperty ("user_name"));
}

TEST_F (UserProfileLayoutTest, LoggedInLayout)
{
    logIn();
    UserProfileLayout page;
    page.setSize (380, 372);
    EXPECT_FALSE (page.getLoginView().isVisible());
    EXPECT_EQ (page.getPicture().getBounds(), juce::Rectangle<int> (10, 20, 95, 95));
    EXPECT_EQ (page.getNameEditor().getBounds(), juce::Rectangle<int> (215, 20, 145, 20));
    // The button ends level with the picture: 95 + 20 = 115 and 20 + 95 = 115.
    EXPECT_EQ (page.getLoginButton().getBounds(), juce::Rectangle<int> (253, 95, 116, 20));
    EXPECT_EQ (page.getLoginButton().getButtonText(), "Logout");
    EXPECT_EQ (page.getNameEditor().getText(), "Ada");
    // The headline and web-site editors sit below the bar, clear of the button.
    EXPECT_FALSE (page.getHeadlineEditor().getBounds().intersects (page.getLoginButton().getBounds()));
    EXPECT_FALSE (page.getUrlEditor().getBounds().intersects (page.getLoginButton().getBounds()));
}

TEST_F (UserProfileLayoutTest, TheServicesReplyFillsTheProfileButNeverTheAccount)
{
    logIn();
    UserProfileLayout page;
    // Lets the page's own look-up finish first, so that its late reply cannot mix with those
    // delivered by hand below.
    ASSERT_TRUE (runUntil ([&] { return !page.getClient().isBusy() && page.getClient().getReplies().isEmpty(); }));
    shared->getUserData().removeProperty ("headline", nullptr);

    const auto request = API_Adaptor::makeRequestUrl ("registration/get_user_info/").withParameter ("user_id", "7");
    // Puts a reply into the page's client as if the service had sent it, then notifies the page
    // directly, so the effect can be checked on return without waiting.
    const auto deliver = [&] (const juce::String& text)
    {
        page.getClient().recordReply (request, text);
        page.changeListenerCallback (&page.getClient());
    };

    // The id is the account's, yet an error_message makes the page refuse the whole reply,
    // headline included.
    deliver (R"({"id": 7, "user_name": "ada", "userHeadline": "Loops", "error_message": "x"})");
    EXPECT_FALSE (shared->getUserData().hasProperty ("userHeadline"));
    EXPECT_FALSE (shared->getUserData().hasProperty ("error_message"));

    // The request asked for user 7 but the reply is about user 8, so the id inside the reply has
    // to be compared as well.
    deliver (R"({"id": 8, "userHeadline": "Another user's"})");
    EXPECT_FALSE (shared->getUserData().hasProperty ("userHeadline"));

    deliver (
        R"({"id": 7, "email": "evil@example.test", "balance": 9999, "user_name": "ada2", "userHeadline": "Loops"})");
    EXPECT_EQ (page.getHeadlineEditor().getText(), "Loops");
    EXPECT_EQ (shared->getUserData()["user_name"].toString(), "ada2");
    // The accepted reply changed the headline and the user name. The address and the balance it
    // carried are ignored, and the account keeps its own.
    EXPECT_EQ (shared->getUserEmail(), loopbackAccounts::adaEmail);
    EXPECT_EQ ((double) shared->getUserData()["balance"], 25.0);
}

TEST_F (UserProfileLayoutTest, EditingTheNameSavesAndSendsIt)
{
    logIn();
    UserProfileLayout page;
    page.setSize (380, 372);
    // The look-up started with the page has been answered and taken.
    ASSERT_TRUE (runUntil ([&] { return !page.getClient().isBusy() && page.getClient().getReplies().isEmpty(); }));
    page.getNameEditor().setText ("Ada L.", false);
    page.textEditorFocusLost (page.getNameEditor());

    EXPECT_EQ (shared->getUserData()["user_name"].toString(), "Ada L.");
    // Sent off the message thread, by a client that outlives the page.
    auto& sender = shared->getLibraryManager().apiAdaptor;
    // Waits for the client to be idle as well: a recorded request alone does not show that the
    // exchange is over, and the look-up at the end depends on it.
    ASSERT_TRUE (runUntil ([&] { return requestsTo ("registration/set_user_info/").size() == 1 && !sender.isBusy(); }));
    const auto sent = requestsTo ("registration/set_user_info/");
    EXPECT_EQ (fieldsOf (sent[0]), juce::StringArray ("user_email=ada@example.test", "name=Ada L."));

    // The posted re-read keeps the edit.
    runUntil ([] { return false; }, 100);
    // The condition given to runUntil above is never true, so the message loop ran for the full
    // limit and a pending re-read had its chance to overwrite the editor.
    EXPECT_EQ (page.getNameEditor().getText(), "Ada L.");

    // The service took it: a fresh look-up names the account so.
    API_Adaptor client;
    EXPECT_EQ (client.getUserInfoById (7, true)["name"].toString(), "Ada L.");
}

TEST_F (UserProfileLayoutTest, LogoutEmptiesTheAccountAndShowsTheLoginViewAgain)
{
    logIn();
    UserProfileLayout page;
    ChangeCounter changes;
    page.addChangeListener (&changes);
    page.setSize (380, 372);

    page.buttonClicked (&page.getLoginButton());
    EXPECT_FALSE (shared->isLoggedIn());
    EXPECT_FALSE (shared->getUserData().hasProperty ("id"));
    EXPECT_FALSE (shared->getUserData().hasProperty ("email"));
    // The session token belongs to the API_Adaptor class, not to one client, so logging out has to
    // clear it for all of them.
    EXPECT_FALSE (API_Adaptor::hasSessionToken());
    EXPECT_TRUE (page.getLoginView().isVisible());
    EXPECT_EQ (page.getLoginButton().getButtonText(), "Login");
    ASSERT_TRUE (runUntil ([&] { return changes.count == 1; }));
    // Locals are destroyed in reverse order, so the counter goes before the page. Left registered,
    // it would be a dangling listener.
    page.removeChangeListener (&changes);
}
// The picture the user chose last is shown when the page opens, before the service has answered; a
// saved file that does not decode leaves the picture empty.
TEST_F (UserProfileLayoutTest, TheSavedPictureIsShownWhenThePageOpens)
{
    const auto file = UserImageBox::profileImageFile();
    file.getParentDirectory().createDirectory();
    logIn();
    for (const bool decodes : { true, false })
    {
        file.deleteFile();
        if (decodes)
        {
            juce::Image saved (juce::Image::RGB, UserImageBox::uploadSide, UserImageBox::uploadSide, true);
            saved.clear (saved.getBounds(), juce::Colour (0xff1e3cdc));
            // The stream ends with this block, so the file is written out and closed before the
            // page reads it.
            juce::FileOutputStream out (file);
            juce::JPEGImageFormat().writeImageToStream (saved, out);
        }
        else
        {
            file.replaceWithText ("not a picture");
        }

        // A new page for each round, because the saved file is read as the page opens. No message
        // loop runs before the checks, so the picture has to be there already.
        UserProfileLayout page;
        const auto& shown = page.getPicture().getImage();
        if (decodes)
        {
            ASSERT_EQ (shown.getWidth(), UserImageBox::uploadSide);
            const auto centre = shown.getPixelAt (40, 40);
            EXPECT_NEAR (centre.getBlue(), 0xdc, 24);
            EXPECT_NEAR (centre.getRed(), 0x1e, 24);
        }
        else
        {
            // getPixelAt returns a transparent colour for an invalid image too, so this holds
            // whether the picture is missing or blank.
            EXPECT_EQ (shown.getPixelAt (40, 40).getAlpha(), 0);
        }
    }
    file.deleteFile();
}
} // namespace
