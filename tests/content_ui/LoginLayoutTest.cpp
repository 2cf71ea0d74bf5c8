/*
 * Drives the login view against the loopback service through direct handler calls and checks its
 * layout, its form rules, what it sends and what the account store holds afterwards. Typing and
 * pressing run at once on the test's thread, while replies, slides and change messages arrive only
 * as the message loop turns, so a test acts, waits with runUntil and then looks at the recorded
 * requests, toasts, user data and change count. Pages meant for the browser are captured as text.
 * The sign-in tests at the end replay such a page over real sockets to the view's own listener.
 */
#include "content_ui/LoginLayout.h"

#include "base/ToastMessage.h"
#include "content/API_Adaptor.h"
#include "content/LoopbackContentService.h"
#include "context/MySharedData.h"

#include <gtest/gtest.h>

namespace
{
// Counts the view's change messages, so a test can tell that an attempt has ended and that it was
// announced exactly once.
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

// Account data, toast texts and the page opener outlive a single test, so SetUp resets them or
// takes them over, and TearDown puts back the opener and ends the session.
class LoginLayoutTest : public LoopbackContentService
{
protected:
    void SetUp() override
    {
        LoopbackContentService::SetUp();
        shared->logout();
        // Toast texts left by an earlier test would satisfy the contains() checks below.
        ToastMessage::clearRecentTexts();
        savedOpener = MySharedData::pageOpener();
        // The hook captures this fixture, so TearDown has to put the saved opener back before the
        // fixture is destroyed. Returning true reports the page as opened although no browser
        // starts.
        MySharedData::pageOpener() = [this] (const juce::URL& url)
        {
            // Passing true keeps the query parameters, which playBrowser needs to request the very
            // same page.
            opened.add (url.toString (true));
            return true;
        };
        // The expected positions below, such as the form waiting at x = 400, follow from this
        // width.
        view.setSize (400, 200);
        view.addChangeListener (&changes);
    }

    void TearDown() override
    {
        view.removeChangeListener (&changes);
        MySharedData::pageOpener() = savedOpener;
        shared->logout();
        API_Adaptor::clearSessionToken();
        LoopbackContentService::TearDown();
    }

    LoginLayout::LoginFormContainer& form() { return view.getForm(); }

    // The synchronous notification runs the label's listeners before setText returns, so the next
    // line already sees the field's reaction.
    void type (LoginLayout::FormField& field, const juce::String& text)
    {
        field.setText (text, juce::sendNotificationSync);
    }

    // Calls the handler directly, without a mouse event or a turn of the message loop; whatever
    // the view does synchronously is done on return.
    void press (juce::Button& button) { view.buttonClicked (&button); }

    // Members are destroyed in reverse order: the view goes first, while the counter, the shared
    // data and JUCE's GUI set-up it relies on are still there.
    juce::ScopedJuceInitialiser_GUI gui;
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    std::function<bool (const juce::URL&)> savedOpener;
    juce::StringArray opened;
    ChangeCounter changes;
    LoginLayout view;
};

TEST_F (LoginLayoutTest, PlacesThePagesControlsAtTheViewsSize)
{
    auto& chooser = view.getChooser();
    // Buttons are 113 wide with a gap of 10: 20 + 113 + 10 = 143 is where the second one starts.
    EXPECT_EQ (chooser.accountButton.getBounds(), juce::Rectangle<int> (20, 42, 113, 40));
    EXPECT_EQ (chooser.googleButton.getBounds(), juce::Rectangle<int> (143, 42, 113, 40));
    EXPECT_EQ (chooser.accountButton.getTextArea(), juce::Rectangle<int> (20, 5, 63, 30));
    EXPECT_EQ (chooser.accountButton.getImageArea(), juce::Rectangle<int> (69, 6, 38, 28));

    // In login mode the fields span one column from 40 to 360, and the two tabs halve it at 200.
    form().setSize (400, 200);
    EXPECT_EQ (form().backButton.getBounds(), juce::Rectangle<int> (10, 10, 60, 25));
    EXPECT_EQ (form().signUpTab.getBounds(), juce::Rectangle<int> (40, 35, 160, 25));
    EXPECT_EQ (form().loginTab.getBounds(), juce::Rectangle<int> (200, 35, 160, 25));
    EXPECT_EQ (form().userField.getBounds(), juce::Rectangle<int> (40, 70, 320, 25));
    EXPECT_EQ (form().passwordField.getBounds(), juce::Rectangle<int> (40, 105, 320, 25));
    EXPECT_EQ (form().submitButton.getBounds(), juce::Rectangle<int> (40, 150, 320, 25));
    EXPECT_FALSE (form().emailField.isVisible());

    // Sign-up mode splits the same column in two: 155 + 10 + 155 = 320, so the right-hand fields
    // start at 205. The user field moves there to make room for the e-mail field.
    press (form().signUpTab);
    EXPECT_EQ (form().emailField.getBounds(), juce::Rectangle<int> (40, 70, 155, 25));
    EXPECT_EQ (form().userField.getBounds(), juce::Rectangle<int> (205, 70, 155, 25));
    EXPECT_EQ (form().passwordField.getBounds(), juce::Rectangle<int> (40, 105, 155, 25));
    EXPECT_EQ (form().confirmField.getBounds(), juce::Rectangle<int> (205, 105, 155, 25));
    EXPECT_EQ (form().submitButton.getButtonText(), "Register");
}

// "Login" and "Register" are actions, not tabs: the button is drawn as a live control whatever its
// toggle state (as the chosen tab above it is), never in the pale colours of a tab that is off.
TEST_F (LoginLayoutTest, TheSubmitButtonLooksLiveInEitherMode)
{
    shared->installStyleSheet();
    form().setSize (400, 200);
    auto& submit = form().submitButton;
    // Draws the button in the given toggle state, then switches it off again so that one picture
    // cannot influence the next. No notification is sent, so toggling does not count as a click.
    const auto picture = [&submit] (bool toggledOn)
    {
        submit.setToggleState (toggledOn, juce::dontSendNotification);
        auto image = submit.createComponentSnapshot (submit.getLocalBounds(), true, 1.0f);
        submit.setToggleState (false, juce::dontSendNotification);
        return image;
    };
    // Pressing a tab changes the button's text, so each mode is compared with itself, and a
    // failure prints the text of the mode concerned.
    for (auto* tab : { &form().loginTab, &form().signUpTab })
    {
        press (*tab);
        const auto shown = picture (false), asOn = picture (true);
        int differing = 0;
        for (int y = 0; y < shown.getHeight(); ++y)
            for (int x = 0; x < shown.getWidth(); ++x)
                differing += shown.getPixelAt (x, y) != asOn.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << submit.getButtonText();
    }
}

TEST_F (LoginLayoutTest, TheAccountButtonSlidesTheFormInAndBackSlidesItOut)
{
    // The form waits one view width to the right; the chooser later leaves by the same distance to
    // the left, to -400.
    EXPECT_EQ (view.getForm().getX(), 400);
    press (view.getChooser().accountButton);
    EXPECT_EQ (view.getCurrentPage(), 1);
    // The slide is animated, so both end positions are polled; the page number above changes at
    // once.
    ASSERT_TRUE (runUntil ([&] { return view.getForm().getX() == 0 && view.getChooser().getX() == -400; }, 3000));
    press (form().backButton);
    ASSERT_TRUE (runUntil ([&] { return view.getChooser().getX() == 0 && view.getForm().getX() == 400; }, 3000));
}

TEST_F (LoginLayoutTest, TabsResetTheUserFieldAndEmptiedFieldsGetTheirPromptsBack)
{
    // The typed name must not survive the switch, and each mode has its own prompt for this field.
    type (form().userField, "ada");
    press (form().signUpTab);
    EXPECT_EQ (form().userField.getText(), "username");
    press (form().loginTab);
    EXPECT_EQ (form().userField.getText(), "username or email");

    // The field has to be filled first, so that emptying it is a real change. The prompt comes
    // back as shown text only, and getEnteredText still reports nothing.
    type (form().passwordField, "secret");
    type (form().passwordField, "");
    EXPECT_EQ (form().passwordField.getText(), "password");
    EXPECT_EQ (form().passwordField.getEnteredText(), "");
}

TEST_F (LoginLayoutTest, PasswordsShowOnlyStars)
{
    form().setSize (400, 200);
    type (form().passwordField, "secret");
    form().passwordField.showEditor();
    auto* editor = form().passwordField.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getPasswordCharacter(), (juce::juce_wchar) '*');
    // Passing false keeps the editor's contents, so the field still holds "secret" when it is
    // rendered below.
    form().passwordField.hideEditor (false);

    // Not being edited: one star per character is drawn, whatever the characters. Rendered white on
    // black, the field with "secret" looks exactly like one with "xxxxxx", and unlike a plain field
    // showing "secret".
    const auto render = [] (juce::Label& label)
    {
        // The same two colours for each field leave the drawn characters as the only possible
        // source of differing pixels.
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setColour (juce::Label::backgroundColourId, juce::Colours::black);
        return label.createComponentSnapshot (label.getLocalBounds());
    };
    const auto countDiffering = [] (const juce::Image& a, const juce::Image& b)
    {
        int differing = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return differing;
    };
    LoginLayout::FormField sameLength ("password", "password", true);
    LoginLayout::FormField clear ({}, "x", false);
    // The pixel comparison walks the first picture's area, so the fields must be equally large.
    for (auto* field : { &sameLength, &clear })
        field->setSize (form().passwordField.getWidth(), form().passwordField.getHeight());
    // Six characters, as many as in "secret", so both fields should draw six stars.
    sameLength.setText ("xxxxxx", juce::dontSendNotification);
    clear.setText ("secret", juce::dontSendNotification);

    const auto masked = render (form().passwordField);
    EXPECT_EQ (countDiffering (masked, render (sameLength)), 0);
    // Guards the check above: two blank pictures would also be equal, but a blank one could not
    // differ from readable text in this way.
    EXPECT_GT (countDiffering (masked, render (clear)), 0);
}

TEST_F (LoginLayoutTest, PromptsAreNeverSentAsCredentials)
{
    // Nothing was typed, so both fields still show their prompts. The refusal is made inside the
    // handler, which is why the toast can be checked without waiting.
    press (form().submitButton);
    EXPECT_TRUE (requestsTo ("customer/login/").isEmpty());
    EXPECT_TRUE (ToastMessage::getRecentTexts().contains ("Login Failed"));
    // An attempt that never reached the service is announced too, but the message comes through
    // the loop.
    EXPECT_TRUE (runUntil ([&] { return changes.count == 1; }));
    EXPECT_FALSE (shared->isLoggedIn());
}

TEST_F (LoginLayoutTest, ARefusedLoginShowsTheServicesMessageAndStoresNothing)
{
    type (form().userField, loopbackAccounts::adaEmail);
    type (form().passwordField, "wrong");
    press (form().submitButton);
    // The service answers off the message thread; the view's message follows the outcome.
    ASSERT_TRUE (runUntil ([&] { return changes.count == 1; }));

    ASSERT_EQ (requestsTo ("customer/login/").size(), 1);
    EXPECT_FALSE (shared->isLoggedIn());
    // The error reply must not be merged into the account data as if it were a user.
    EXPECT_FALSE (shared->getUserData().hasProperty ("error_message"));
    EXPECT_TRUE (ToastMessage::getRecentTexts().contains ("Wrong e-mail or password"));
}

TEST_F (LoginLayoutTest, ALoginMergesTheAccountAndKeepsNoPassword)
{
    type (form().userField, loopbackAccounts::adaEmail);
    type (form().passwordField, loopbackAccounts::adaPassword);
    press (form().submitButton);
    // The password leaves the form as soon as it was sent.
    EXPECT_EQ (form().passwordField.getEnteredText(), "");
    ASSERT_TRUE (runUntil ([&] { return changes.count == 1; }));

    // Compares the whole list of fields, so an additional field in the request would fail the test
    // as well.
    EXPECT_EQ (fieldsOf (requestsTo ("customer/login/")[0]),
               juce::StringArray ("email=ada@example.test", "password=correct horse battery"));
    EXPECT_EQ (shared->getUserId(), 7);
    EXPECT_EQ (shared->getUserEmail(), loopbackAccounts::adaEmail);
    EXPECT_FALSE (shared->getUserData().hasProperty ("password"));
    EXPECT_FALSE (shared->getUserData().hasProperty ("token"));
    EXPECT_EQ (form().passwordField.getEnteredText(), "");
}

TEST_F (LoginLayoutTest, ASignUpWithDifferentPasswordsIsNotSent)
{
    press (form().signUpTab);
    type (form().emailField, "new@example.test");
    type (form().userField, "newbie");
    type (form().passwordField, "one pass phrase");
    type (form().confirmField, "another pass phrase");
    press (form().submitButton);
    EXPECT_TRUE (requestsTo ("customer/register/").isEmpty());
    EXPECT_TRUE (ToastMessage::getRecentTexts().contains ("Passwords do not match"));

    // Both fields are typed again, so the second attempt does not depend on what the refused one
    // left in them.
    type (form().passwordField, "one pass phrase");
    type (form().confirmField, "one pass phrase");
    press (form().submitButton);
    // Two messages: one for the attempt refused in the form and one for the registration.
    ASSERT_TRUE (runUntil ([&] { return changes.count == 2; }));
    ASSERT_EQ (requestsTo ("customer/register/").size(), 1);
    EXPECT_TRUE (shared->isLoggedIn());
    EXPECT_EQ (shared->getUserEmail(), "new@example.test");
}

// The browser sign-in from the button to the account: the test plays the browser, asking the
// loopback provider for the page that was opened and following its redirect to the listener.
class BrowserSignIn : public LoginLayoutTest
{
protected:
    // Follows the provider's redirect; the listener's answer to the browser.
    juce::String playBrowser()
    {
        // The last page is the one that counts, since startSignIn has two pages opened and only
        // the second points at the loopback provider.
        const juce::URL page (opened[opened.size() - 1]);
        juce::StringPairArray headers;
        int status = 0;
        // Following no redirects leaves the 302 and its Location header to the test, which must
        // talk to the listener itself.
        auto stream = page.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                  .withNumRedirectsToFollow (0)
                                                  .withResponseHeaders (&headers)
                                                  .withStatusCode (&status)
                                                  .withConnectionTimeoutMs (3000));
        if (stream == nullptr || status != 302)
            return "no redirect";

        const juce::URL back (headers["Location"]);
        juce::StreamingSocket browser;
        if (!browser.connect ("127.0.0.1", back.getPort(), 2000))
            return "no listener";
        const auto request = "GET /" +
                             back.toString (true).fromFirstOccurrenceOf (
                                 "127.0.0.1:" + juce::String (back.getPort()) + "/", false, false) +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        browser.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());

        // The view exchanges the code on the message thread while the browser waits.
        juce::MemoryBlock answer;
        char buffer[1024];
        runUntil (
            [&]
            {
                // A timeout of 0 only polls. Blocking here would hold up the message thread, and
                // the exchange that produces the answer could never run.
                if (browser.waitUntilReady (true, 0) != 1)
                    return false;
                const auto count = browser.read (buffer, (int) sizeof (buffer), false);
                // Zero or less means the listener closed the connection or the read failed; either
                // ends the answer, and what has arrived so far is returned.
                if (count <= 0)
                    return true;
                answer.append (buffer, (size_t) count);
                return false;
            },
            10000);
        return answer.toString();
    }

    void startSignIn()
    {
        // This press creates the login manager, so the provider can be replaced only afterwards;
        // the page it opens is merely recorded.
        press (view.getChooser().googleButton);
        ASSERT_NE (view.getLoginManager(), nullptr);
        view.getLoginManager()->setProviderBase (baseAddress().dropLastCharacters (1));
        // The provider base is read when the page is opened: start again with the stand-in's.
        ASSERT_TRUE (view.getLoginManager()->startGoogleLogin());
    }
};

TEST_F (BrowserSignIn, AnAcceptedCodeLogsTheAccountInAndOnlyThenTellsTheBrowser)
{
    startSignIn();
    const auto answer = playBrowser();
    EXPECT_TRUE (answer.contains ("Login Successful!")) << answer;
    // Checked without another wait: by the time the browser has its answer, the account must
    // already be merged.
    EXPECT_EQ (shared->getUserId(), 7);
    EXPECT_EQ (changes.count, 1);

    const auto exchanges = requestsTo ("customer/google_login/");
    ASSERT_EQ (exchanges.size(), 1);
    // The exchange has to name the listener's actual port, because OAuth expects the same redirect
    // address as in the sign-in request.
    EXPECT_EQ (fieldsOf (exchanges[0]),
               juce::StringArray ("code=good-code",
                                  "redirect_uri=http://127.0.0.1:" + juce::String (view.getLoginManager()->getPort())));
}

TEST_F (BrowserSignIn, ARefusedCodeShowsAnErrorInTheBrowserAndTheProgram)
{
    // Scripted before the sign-in starts, so it is in place when playBrowser asks for the
    // provider's page.
    scriptReply ("o/oauth2/v2/auth", "expired-code");
    startSignIn();
    const auto answer = playBrowser();
    EXPECT_TRUE (answer.contains ("Login Failed")) << answer;
    EXPECT_FALSE (answer.contains ("Login Successful!"));
    EXPECT_FALSE (shared->isLoggedIn());
    EXPECT_FALSE (shared->getUserData().hasProperty ("error_message"));
    EXPECT_TRUE (ToastMessage::getRecentTexts().contains ("Login Failed"));
    // Unlike a login refused in the form, a refused browser sign-in sends no change message.
    EXPECT_EQ (changes.count, 0);
}

TEST_F (BrowserSignIn, ARedirectWithAnotherStateShowsAnError)
{
    startSignIn();
    juce::StreamingSocket forger;
    ASSERT_TRUE (forger.connect ("127.0.0.1", view.getLoginManager()->getPort(), 2000));
    // The code is the one accepted in the test above, so only the state can be the reason for the
    // refusal.
    const juce::String request ("GET /?code=good-code&state=forged HTTP/1.1\r\n\r\n");
    forger.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());

    ASSERT_TRUE (runUntil ([] { return ToastMessage::getRecentTexts().contains ("Login Failed"); }));
    // Looked at after the toast, when the redirect has been judged: the code must not have been
    // exchanged at all.
    EXPECT_TRUE (requestsTo ("customer/google_login/").isEmpty());
    EXPECT_FALSE (shared->isLoggedIn());
}
} // namespace
