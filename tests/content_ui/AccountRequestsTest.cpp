#include "base/ToastMessage.h"
#include "content/API_Adaptor.h"
#include "content_ui/AccountTestSupport.h"
#include "content_ui/LoginLayout.h"
#include "content_ui/PresetSavePanel.h"
#include "content_ui/UserImageBox.h"
#include "content_ui/UserInfoBox.h"
#include "content_ui/UserProfileLayout.h"
#include "effect_ui/PanelTestSupport.h"
#include "presets/PresetTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace
{
// The service answers every request of the action this late; the user's act itself (the click, the
// focus change) takes a small part of it.
constexpr int serviceDelayMs = 1600;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Messages posted to the message thread at a steady pace from a thread of the probe's own, each
// noting when it was posted and when it ran: a message posted while the message thread waits for a
// request runs only once the request has been answered.
class MessageThreadProbe : private juce::Thread
{
public:
    MessageThreadProbe()
        : juce::Thread ("Message thread probe")
    {
        startThread();
    }

    ~MessageThreadProbe() override { stop(); }

    // Stops posting and runs the message loop until every posted probe has run. Message thread.
    void stop()
    {
        stopThread (5000);
        LoopbackContentService::runUntil ([this] { return (int) log->size() == posted.load(); }, 10000);
    }

    // When the last of the probes posted between the two times (millisecond counter) ran, and how many
    // there were. Message thread, after stop.
    std::pair<double, int> lastRunOfPostedBetween (double from, double to) const
    {
        double lastRun = 0.0;
        int count = 0;
        for (const auto& [postedAt, ranAt] : *log)
        {
            if (postedAt < from || postedAt > to)
                continue;
            lastRun = juce::jmax (lastRun, ranAt);
            ++count;
        }
        return { lastRun, count };
    }

private:
    // When each probe that ran was posted and ran; written and read on the message thread only.
    using Log = std::vector<std::pair<double, double>>;

    void run() override
    {
        while (!threadShouldExit())
        {
            const auto postedAt = nowMs();
            if (juce::MessageManager::callAsync ([log = log, postedAt] { log->emplace_back (postedAt, nowMs()); }))
                ++posted;
            wait (5);
        }
    }

    const std::shared_ptr<Log> log = std::make_shared<Log>();
    std::atomic<int> posted{ 0 };
};

struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

// The user picks the test's picture in the chooser.
class ChoosingImageBox : public UserImageBox
{
public:
    juce::File choice;

protected:
    void launchChooser() override { setProfileImage (choice.getFullPathName()); }
};

class AccountRequests;

// One account action: what is there before it, what the user does, when it has ended and what it
// left, each told whether the service refuses it.
struct AccountAction
{
    const char* name;
    std::vector<const char*> servicePaths; // answered late
    void (*prepare) (AccountRequests&, bool refused);
    void (*act) (AccountRequests&, bool refused);
    bool (*hasEnded) (AccountRequests&, bool refused);
    void (*check) (AccountRequests&, bool refused);
};

void PrintTo (const AccountAction& action, std::ostream* os)
{
    *os << action.name;
}

class AccountRequests : public parvane::test::AccountPageTest,
                        public ::testing::WithParamInterface<std::tuple<AccountAction, bool>>
{
public:
    using AccountPageTest::logIn;
    using AccountPageTest::shared;
    using LoopbackContentService::fieldsOf;
    using LoopbackContentService::requestsTo;
    using LoopbackContentService::scriptReply;

    void SetUp() override
    {
        AccountPageTest::SetUp();
        ToastMessage::clearRecentTexts();
        UserImageBox::profileImageFile().deleteFile();
        savedOpener = MySharedData::pageOpener();
        MySharedData::pageOpener() = [this] (const juce::URL& url)
        {
            opened.add (url.toString (true));
            return true;
        };
    }

    void TearDown() override
    {
        if (login != nullptr)
            login->removeChangeListener (&changes);
        browser.reset();
        login.reset();
        profile.reset();
        infoBox.reset();
        savePanel.reset();
        processor.reset();
        picture.reset();
        MySharedData::pageOpener() = savedOpener;
        UserImageBox::profileImageFile().deleteFile();
        AccountPageTest::TearDown();
    }

    void makeLoginView()
    {
        login = std::make_unique<LoginLayout>();
        login->setSize (400, 200);
        login->addChangeListener (&changes);
    }

    void type (LoginLayout::FormField& field, const juce::String& text)
    {
        field.setText (text, juce::sendNotificationSync);
    }

    static bool hasToast (const juce::String& text) { return ToastMessage::getRecentTexts().contains (text); }

    // The service's record of the customer, asked once nothing of the action is under way.
    static juce::ValueTree serviceRecord() { return API_Adaptor().getUserInfoById (7, true); }

    // What the browser was told on its redirect (it waits until the service's verdict).
    juce::String browserAnswer()
    {
        juce::MemoryBlock answer;
        char buffer[1024];
        runUntil (
            [&]
            {
                if (browser->waitUntilReady (true, 0) != 1)
                    return false;
                const auto count = browser->read (buffer, (int) sizeof (buffer), false);
                if (count <= 0)
                    return true;
                answer.append (buffer, (size_t) count);
                return false;
            },
            10000);
        return answer.toString();
    }

    std::function<bool (const juce::URL&)> savedOpener;
    juce::StringArray opened;
    ChangeCounter changes;
    std::unique_ptr<LoginLayout> login;
    std::unique_ptr<juce::StreamingSocket> browser;
    std::unique_ptr<ChoosingImageBox> picture;
    std::unique_ptr<UserProfileLayout> profile;
    std::unique_ptr<UserInfoBox> infoBox;
    std::unique_ptr<parvane::test::PresetProcessor> processor;
    std::unique_ptr<PresetSavePanel> savePanel;
};

// The user's action with the service answering (or refusing) late: the act returns long before the
// service answers, a message posted to the window while the service holds the request runs before
// any answer can have come, and the action ends as it did when the window waited for the service.
// The window's answer is judged against the service's delay rather than a fixed few milliseconds: on
// a loaded machine the message thread of this test process is now and then held up for a few
// hundred milliseconds without running any work, and that is no wait for the service.
TEST_P (AccountRequests, KeepTheWindowAnsweringAndEndAsBefore)
{
    const auto& action = std::get<0> (GetParam());
    const auto refused = std::get<1> (GetParam());
    action.prepare (*this, refused);
    for (const auto* path : action.servicePaths)
        setHostileMode (juce::String ("delay:") + path, juce::String (serviceDelayMs));

    MessageThreadProbe probe;
    const auto actStart = nowMs();
    action.act (*this, refused);
    const auto actEnd = nowMs();
    // The request reached the service after the act began: no answer comes before this.
    const auto firstAnswerAt = actStart + serviceDelayMs;
    const auto watchedUntil = actStart + serviceDelayMs / 2.0;
    runUntil ([&] { return nowMs() >= watchedUntil; }, serviceDelayMs);
    const auto ended = runUntil ([&] { return action.hasEnded (*this, refused); }, 15000);
    // Past the last late answer, so that nothing of the action goes on into the checks.
    runUntil ([] { return false; }, serviceDelayMs + 300);
    probe.stop();
    ASSERT_TRUE (ended);

    EXPECT_LT (actEnd, watchedUntil) << "the act took " << actEnd - actStart << " ms";
    const auto [lastRun, probes] = probe.lastRunOfPostedBetween (actEnd, watchedUntil);
    if (probes > 0)
        EXPECT_LT (lastRun, firstAnswerAt) << "a message posted to the window ran " << lastRun - firstAnswerAt
                                           << " ms after the service could first have answered";
    action.check (*this, refused);
}

const AccountAction actions[] = {
    { "Register",
      { "customer/register/" },
      [] (AccountRequests& t, bool refused)
      {
          t.makeLoginView();
          auto& form = t.login->getForm();
          t.login->buttonClicked (&form.signUpTab);
          t.type (form.emailField, refused ? loopbackAccounts::adaEmail : "fresh@example.test");
          t.type (form.userField, "fresh");
          t.type (form.passwordField, "a new pass phrase");
          t.type (form.confirmField, "a new pass phrase");
      },
      [] (AccountRequests& t, bool) { t.login->buttonClicked (&t.login->getForm().submitButton); },
      [] (AccountRequests& t, bool) { return t.changes.count == 1; },
      [] (AccountRequests& t, bool refused)
      {
          EXPECT_EQ (t.shared->isLoggedIn(), !refused);
          if (refused)
              EXPECT_TRUE (AccountRequests::hasToast ("This e-mail is already registered"));
          else
              EXPECT_EQ (t.shared->getUserEmail(), "fresh@example.test");
      } },
    { "Login",
      { "customer/login/" },
      [] (AccountRequests& t, bool refused)
      {
          t.makeLoginView();
          t.type (t.login->getForm().userField, loopbackAccounts::adaEmail);
          t.type (t.login->getForm().passwordField, refused ? "wrong" : loopbackAccounts::adaPassword);
      },
      [] (AccountRequests& t, bool) { t.login->buttonClicked (&t.login->getForm().submitButton); },
      [] (AccountRequests& t, bool) { return t.changes.count == 1; },
      [] (AccountRequests& t, bool refused)
      {
          EXPECT_EQ (t.shared->isLoggedIn(), !refused);
          EXPECT_FALSE (t.shared->getUserData().hasProperty ("error_message"));
          if (refused)
              EXPECT_TRUE (AccountRequests::hasToast ("Wrong e-mail or password"));
          else
              EXPECT_EQ (t.shared->getUserId(), 7);
          EXPECT_EQ (AccountRequests::requestsTo ("customer/login/").size(), 1);
      } },
    { "GoogleSignIn",
      { "customer/google_login/" },
      [] (AccountRequests& t, bool)
      {
          t.makeLoginView();
          t.login->buttonClicked (&t.login->getChooser().googleButton);
          ASSERT_NE (t.login->getLoginManager(), nullptr);
          ASSERT_TRUE (t.login->getLoginManager()->isListening());
      },
      // The browser comes back from the provider with a code the service takes, or one it refuses.
      [] (AccountRequests& t, bool refused)
      {
          auto& manager = *t.login->getLoginManager();
          const juce::URL page (manager.getAuthorisationAddress());
          const auto state = page.getParameterValues()[page.getParameterNames().indexOf ("state")];
          t.browser = std::make_unique<juce::StreamingSocket>();
          ASSERT_TRUE (t.browser->connect ("127.0.0.1", manager.getPort(), 2000));
          const auto request = "GET /?code=" + juce::String (refused ? "expired-code" : "good-code") +
                               "&state=" + state + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
          t.browser->write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());
      },
      [] (AccountRequests& t, bool refused)
      { return refused ? AccountRequests::hasToast ("Login Failed") : t.shared->isLoggedIn(); },
      [] (AccountRequests& t, bool refused)
      {
          const auto answer = t.browserAnswer();
          EXPECT_EQ (answer.contains ("Login Successful!"), !refused) << answer;
          EXPECT_EQ (t.shared->isLoggedIn(), !refused);
          EXPECT_EQ (t.changes.count, refused ? 0 : 1);
          EXPECT_EQ (AccountRequests::requestsTo ("customer/google_login/").size(), 1);
      } },
    { "ProfilePicture",
      { "registration/upload_profile_image/", "send_error_email/" },
      [] (AccountRequests& t, bool refused)
      {
          t.logIn();
          t.picture = std::make_unique<ChoosingImageBox>();
          t.picture->setSize (80, 80);
          juce::Image chosen (juce::Image::RGB, 120, 90, true);
          chosen.clear (chosen.getBounds(), juce::Colours::orange);
          t.picture->choice = parvane::test::scratchDirectory().getChildFile ("chosen.png");
          t.picture->choice.deleteFile();
          juce::FileOutputStream out (t.picture->choice);
          juce::PNGImageFormat().writeImageToStream (chosen, out);
          if (refused)
              AccountRequests::scriptReply ("registration/upload_profile_image/",
                                            R"({"errorMessage": "The image is too large"})");
      },
      [] (AccountRequests& t, bool) { t.picture->mouseDown (parvane::test::mouseAt (*t.picture, 5.0f, 5.0f)); },
      [] (AccountRequests&, bool refused)
      {
          return refused ? AccountRequests::hasToast ("The image is too large") &&
                               AccountRequests::requestsTo ("send_error_email/").size() == 1
                         : AccountRequests::hasToast ("Profile Updated");
      },
      [] (AccountRequests& t, bool refused)
      {
          EXPECT_EQ (t.picture->getImage().getBounds(), juce::Rectangle<int> (80, 80));
          EXPECT_EQ (juce::ImageFileFormat::loadFrom (UserImageBox::profileImageFile()).getBounds(),
                     juce::Rectangle<int> (80, 80));
          const auto uploads = AccountRequests::requestsTo ("registration/upload_profile_image/");
          ASSERT_EQ (uploads.size(), 1);
          EXPECT_EQ (AccountRequests::fieldsOf (uploads[0]), juce::StringArray ("user_email=ada@example.test"));
          const auto reports = AccountRequests::requestsTo ("send_error_email/");
          if (refused)
          {
              ASSERT_EQ (reports.size(), 1);
              EXPECT_EQ (AccountRequests::fieldsOf (reports[0]),
                         juce::StringArray ("subject=ERROR", "message=connection error The image is too large"));
          }
          else
          {
              EXPECT_TRUE (reports.isEmpty());
          }
      } },
    { "ProfilePageName",
      { "registration/set_user_info/" },
      [] (AccountRequests& t, bool refused)
      {
          t.logIn();
          t.profile = std::make_unique<UserProfileLayout>();
          t.profile->setSize (380, 372);
          // The look-up the page starts with has been answered and taken.
          ASSERT_TRUE (AccountRequests::runUntil (
              [&] { return !t.profile->getClient().isBusy() && t.profile->getClient().getReplies().isEmpty(); }));
          t.profile->getNameEditor().setText ("Ada L.", false);
          if (refused)
              AccountRequests::scriptReply ("registration/set_user_info/",
                                            R"({"error_message": "Please log in again"})");
      },
      [] (AccountRequests& t, bool) { t.profile->textEditorFocusLost (t.profile->getNameEditor()); },
      [] (AccountRequests&, bool) { return AccountRequests::requestsTo ("registration/set_user_info/").size() == 1; },
      [] (AccountRequests& t, bool refused)
      {
          EXPECT_EQ (t.shared->getUserData()["user_name"].toString(), "Ada L.");
          EXPECT_EQ (t.profile->getNameEditor().getText(), "Ada L.");
          EXPECT_EQ (AccountRequests::fieldsOf (AccountRequests::requestsTo ("registration/set_user_info/")[0]),
                     juce::StringArray ("user_email=ada@example.test", "name=Ada L."));
          EXPECT_EQ (AccountRequests::serviceRecord()["name"].toString(), refused ? "Ada" : "Ada L.");
      } },
    { "InfoBoxHeadline",
      { "registration/set_user_info/" },
      [] (AccountRequests& t, bool refused)
      {
          t.logIn();
          t.infoBox = std::make_unique<UserInfoBox> (-1);
          t.infoBox->setUserInfo (t.shared->getUserData());
          ASSERT_TRUE (t.infoBox->getHeadlineEditor().isEnabled());
          t.infoBox->getHeadlineEditor().setText ("Tape loops", false);
          if (refused)
              AccountRequests::scriptReply ("registration/set_user_info/",
                                            R"({"error_message": "Please log in again"})");
      },
      [] (AccountRequests& t, bool) { t.infoBox->textEditorFocusLost (t.infoBox->getHeadlineEditor()); },
      [] (AccountRequests&, bool) { return AccountRequests::requestsTo ("registration/set_user_info/").size() == 1; },
      [] (AccountRequests& t, bool refused)
      {
          EXPECT_EQ (t.shared->getUserData()["userHeadline"].toString(), "Tape loops");
          EXPECT_EQ (AccountRequests::fieldsOf (AccountRequests::requestsTo ("registration/set_user_info/")[0]),
                     juce::StringArray ("user_email=ada@example.test", "headline=Tape loops"));
          EXPECT_EQ (AccountRequests::serviceRecord()["headline"].toString(),
                     refused ? "Loops and pads" : "Tape loops");
      } },
    { "SavePanelPresetBy",
      { "registration/set_user_info/" },
      [] (AccountRequests& t, bool refused)
      {
          t.logIn();
          t.processor =
              std::make_unique<parvane::test::PresetProcessor> (parvane::test::uniqueProductName ("Account Requests"));
          parvane::test::loadedLibrary (*t.processor);
          t.savePanel = std::make_unique<PresetSavePanel> (*t.processor);
          auto& presetBy = t.savePanel->userInfo;
          ASSERT_TRUE (presetBy.getNameEditor().isEnabled());
          presetBy.getNameEditor().setText ("Ada Lovelace", false);
          if (refused)
              AccountRequests::scriptReply ("registration/set_user_info/",
                                            R"({"error_message": "Please log in again"})");
      },
      [] (AccountRequests& t, bool)
      { t.savePanel->userInfo.textEditorFocusLost (t.savePanel->userInfo.getNameEditor()); },
      [] (AccountRequests&, bool) { return AccountRequests::requestsTo ("registration/set_user_info/").size() == 1; },
      [] (AccountRequests& t, bool refused)
      {
          EXPECT_EQ (t.shared->getUserData()["user_name"].toString(), "Ada Lovelace");
          EXPECT_EQ (AccountRequests::fieldsOf (AccountRequests::requestsTo ("registration/set_user_info/")[0]),
                     juce::StringArray ("user_email=ada@example.test", "name=Ada Lovelace"));
          EXPECT_EQ (AccountRequests::serviceRecord()["name"].toString(), refused ? "Ada" : "Ada Lovelace");
      } },
};

INSTANTIATE_TEST_SUITE_P (Table, AccountRequests, ::testing::Combine (::testing::ValuesIn (actions), ::testing::Bool()),
                          [] (const auto& info) {
                              return std::string (std::get<0> (info.param).name) +
                                     (std::get<1> (info.param) ? "Refused" : "Answered");
                          });
} // namespace
