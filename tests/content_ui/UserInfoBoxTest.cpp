/*
 * Checks the box that shows a user's name, headline, web site and picture, whether it is given a
 * tree or asks the service itself. The tests follow a tree into the editors, the rule for who may
 * edit, the layout by height, and an edit on its way out. An edit reaches the shared account at
 * once and the service later, so local values are checked directly and requests after runUntil.
 */
#include "content_ui/UserInfoBox.h"

#include "base/SharedFolders.h"
#include "content_ui/AccountTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <sys/stat.h>

namespace
{
class UserInfoBoxTest : public parvane::test::AccountPageTest
{
protected:
    // Builds the kind of tree setUserInfo takes. A key left out of the list is missing from the
    // tree, which is the case the box shows as a dash.
    static juce::ValueTree tree (std::initializer_list<std::pair<const char*, juce::var>> values)
    {
        juce::ValueTree result ("userData");
        for (const auto& [key, value] : values)
            result.setProperty (key, value, nullptr);
        return result;
    }
};

TEST_F (UserInfoBoxTest, ShowsTheLabelNameBeforeTheNameAndADashForWhatIsMissing)
{
    UserInfoBox box (-1);
    box.setUserInfo (tree ({ { "label_name", "X" }, { "name", "Y" }, { "url", "https://example.test/y" } }));
    EXPECT_EQ (box.getNameEditor().getText(), "X");
    EXPECT_EQ (box.getHeadlineEditor().getText(), "-");
    EXPECT_EQ (box.getUrlEditor().getText(), "https://example.test/y");
    EXPECT_EQ (box.getPicture().getShownUserId(), -1);

    // The second tree has no label_name, so the name shows through: nothing of the first tree is
    // kept. The picture follows "id", and went to -1 above when there was none.
    box.setUserInfo (tree ({ { "name", "Y" }, { "id", 8 } }));
    EXPECT_EQ (box.getNameEditor().getText(), "Y");
    EXPECT_EQ (box.getPicture().getShownUserId(), 8);
}

TEST_F (UserInfoBoxTest, OnlyTheLoggedInAccountsOwnTreeIsEditable)
{
    UserInfoBox box (-1);
    // Nobody logged in: a tree claiming the "nobody" id is not editable either.
    box.setUserInfo (tree ({ { "userId", -1 } }));
    EXPECT_FALSE (box.getNameEditor().isEnabled());

    logIn();
    box.setUserInfo (tree ({ { "name", "Ada" }, { "userId", 7 } }));
    EXPECT_TRUE (box.getNameEditor().isEnabled());
    EXPECT_TRUE (box.getHeadlineEditor().isEnabled());

    // The name still matches the account's but the id is gone: ownership goes by id, and is
    // decided again for each tree, so editors enabled before are disabled.
    box.setUserInfo (tree ({ { "name", "Ada" } }));
    EXPECT_FALSE (box.getNameEditor().isEnabled());
    EXPECT_FALSE (box.getUrlEditor().isEnabled());

    box.setUserInfo (tree ({ { "name", "Dev" }, { "userId", 8 } }));
    EXPECT_FALSE (box.getNameEditor().isEnabled());
}

struct LayoutCase
{
    int width, height;
    juce::Rectangle<int> picture, name;
    bool isUrlShown;
};

class UserInfoBoxLayout : public UserInfoBoxTest, public ::testing::WithParamInterface<LayoutCase>
{
};

TEST_P (UserInfoBoxLayout, PlacesThePictureAndTheNameByHeight)
{
    const auto& c = GetParam();
    UserInfoBox box (-1);
    // The tree has a headline and a web site in every case, so a difference in what is visible
    // comes from the size alone.
    box.setUserInfo (tree ({ { "name", "Y" }, { "headline", "H" }, { "url", "https://example.test" } }));
    box.setSize (c.width, c.height);
    EXPECT_EQ (box.getPicture().getBounds(), c.picture);
    EXPECT_EQ (box.getNameEditor().getBounds(), c.name);
    EXPECT_EQ (box.getUrlEditor().isVisible(), c.isUrlShown);
    EXPECT_TRUE (box.getHeadlineEditor().isVisible()); // it has text
}

INSTANTIATE_TEST_SUITE_P (Sizes, UserInfoBoxLayout,
                          ::testing::Values (LayoutCase{ 300, 100, { 4, 4, 92, 92 }, { 100, 4, 195, 20 }, false },
                                             LayoutCase{ 300, 90, { 4, 4, 82, 82 }, { 90, 4, 205, 20 }, false },
                                             LayoutCase{ 300, 89, { 0, 0, 89, 89 }, { 93, 4, 203, 81 }, true },
                                             LayoutCase{ 200, 40, { 0, 0, 40, 40 }, { 44, 4, 152, 32 }, true }));

TEST_F (UserInfoBoxTest, ShowsTheServicesReplyForTheUserAsked)
{
    UserInfoBox box (7);
    // An id given to the constructor starts a look-up by itself; the reply arrives while runUntil
    // runs the message loop.
    ASSERT_TRUE (runUntil ([&] { return box.getNameEditor().getText() == "Ada"; }));
    EXPECT_EQ (box.getHeadlineEditor().getText(), "Loops and pads");
    EXPECT_EQ (box.getPicture().getShownUserId(), 7);
    EXPECT_EQ (fieldsOf (requestsTo ("registration/get_user_info/")[0]), juce::StringArray ("user_id=7"));
    // Not the logged-in account's: nothing to edit.
    EXPECT_FALSE (box.getNameEditor().isEnabled());
}

TEST_F (UserInfoBoxTest, AFailedRequestShowsDashes)
{
    // The picture box asks for the same user: both get the broken answer.
    scriptReply ("registration/get_user_info/", "{not json");
    scriptReply ("registration/get_user_info/", "{not json");
    UserInfoBox box (7);
    ASSERT_TRUE (runUntil ([&] { return box.getNameEditor().getText() == "-"; }));
    EXPECT_EQ (box.getUrlEditor().getText(), "-");
    // The picture falls back to the "nobody" id too, although the box was made for user 7.
    EXPECT_EQ (box.getPicture().getShownUserId(), -1);
}

TEST_F (UserInfoBoxTest, LeavingAnEditorSavesTheTextAndSendsItEvenWhenUnchanged)
{
    logIn();
    UserInfoBox box (-1);
    // A ValueTree is a handle to shared data, so the box is given the account's own tree and not a
    // copy.
    box.setUserInfo (shared->getUserData());
    ASSERT_TRUE (box.getHeadlineEditor().isEnabled());

    // The false suppresses the change message, so what is saved below comes from leaving the
    // editor, not from typing.
    box.getHeadlineEditor().setText ("Tape loops", false);
    box.textEditorFocusLost (box.getHeadlineEditor());
    box.textEditorFocusLost (box.getNameEditor());

    // The account and the service use different keys: "userHeadline" and "user_name" here,
    // "headline" and "name" in the requests below.
    EXPECT_EQ (shared->getUserData()["userHeadline"].toString(), "Tape loops");
    EXPECT_EQ (shared->getUserData()["user_name"].toString(), "Ada");

    // Sent off the message thread, in the order of the edits.
    ASSERT_TRUE (runUntil ([&] { return requestsTo ("registration/set_user_info/").size() == 2; }));
    const auto sent = requestsTo ("registration/set_user_info/");
    EXPECT_EQ (fieldsOf (sent[0]), juce::StringArray ("user_email=ada@example.test", "headline=Tape loops"));
    EXPECT_EQ (fieldsOf (sent[1]), juce::StringArray ("user_email=ada@example.test", "name=Ada"));

    // The account file holds the edit, and never a password.
    const auto accountFile = userSettingsFolder().getChildFile ("user");
    juce::MemoryBlock stored;
    ASSERT_TRUE (accountFile.loadFileAsData (stored));
    // Searches raw bytes, because a string made from the file could end at its first zero byte and
    // hide what follows.
    const auto contains = [&stored] (const std::string& text)
    {
        const auto* begin = static_cast<const char*> (stored.getData());
        const auto* end = begin + stored.getSize();
        return std::search (begin, end, text.begin(), text.end()) != end;
    };
    EXPECT_TRUE (contains ("Tape loops"));
    EXPECT_FALSE (contains (loopbackAccounts::adaPassword));

    // The word struct is needed: the function stat hides the type of the same name. The empty
    // braces set every member to zero.
    struct stat status
    {
    };
    ASSERT_EQ (::stat (accountFile.getFullPathName().toRawUTF8(), &status), 0);
    // The mask drops the file-type bits. 0600 lets the owner read and write and gives group and
    // others nothing.
    EXPECT_EQ (status.st_mode & 0777, 0600u);
}
} // namespace
