/*
 * Fills a small panel with one user's details and turns edits by that user into saves and uploads.
 * The constructor asks the client for the information by id; the reply comes back as a change
 * message, is picked out by its request address and goes through setUserInfo, which owners may
 * also call directly. The stored tree then decides whether the editors are enabled. An edit is
 * committed when its editor loses focus, first to the shared account tree and then to the service.
 */
#include "content_ui/UserInfoBox.h"

#include "content/API_Adaptor.h"
#include "content/LibraryManager.h"
#include "context/MySharedData.h"

namespace
{
constexpr int raisedColourId = 10001;
constexpr int foregroundColourId = 10006;

juce::String shownText (const juce::ValueTree& tree, const juce::Identifier& key)
{
    // A missing property gives "-", but one that is present and empty stays empty, so
    // updateEditable hides another user's headline only in the second case.
    return tree.hasProperty (key) ? tree[key].toString() : juce::String ("-");
}
} // namespace

UserInfoBox::UserInfoBox (int userId)
    : adaptor (std::make_unique<API_Adaptor>())
    , shared (MySharedData::getInstance())
{
    adaptor->setUserData (shared->getUserData());

    picture.setUserId (userId);
    addAndMakeVisible (picture);

    for (auto* editor : { &nameEditor, &headlineEditor, &urlEditor })
    {
        addAndMakeVisible (*editor);
        editor->setTextToShowWhenEmpty ({}, findColour (foregroundColourId).withAlpha (0.5f));
        editor->setText ({}, true);
        editor->addListener (this);
        editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    }

    // Registered before the request goes out, so that its reply finds a listener.
    adaptor->addChangeListener (this);
    adaptor->getUserInfoById (userId, false);

    setVisible (true);
    updateEditable();
}

UserInfoBox::~UserInfoBox()
{
    adaptor->removeChangeListener (this);
    for (auto* editor : { &nameEditor, &headlineEditor, &urlEditor })
        editor->removeListener (this);
}

void UserInfoBox::setUserInfo (juce::ValueTree tree)
{
    info = tree;

    nameEditor.setText (shownText (info, info.hasProperty ("label_name") ? "label_name" : "name"), true);
    headlineEditor.setText (shownText (info, "headline"), true);
    urlEditor.setText (shownText (info, "url"), true);

    picture.setUserId (info.getProperty ("id", -1));
    updateEditable();
}

bool UserInfoBox::isOwnAccount() const
{
    const auto ownId = shared->getUserId();
    // -1 stands for no id on both sides. Without the first test, a tree lacking "userId" would
    // match a logged-out account (-1 == -1) and unlock the editors.
    return ownId != -1 && ownId == (int) info.getProperty ("userId", -1);
}

void UserInfoBox::updateEditable()
{
    const auto own = isOwnAccount();
    for (auto* editor : { &nameEditor, &headlineEditor, &urlEditor })
        editor->setEnabled (own);

    headlineEditor.setVisible (own || headlineEditor.getText().isNotEmpty());
    // The tall layout keeps the web-site editor out of sight.
    urlEditor.setVisible ((own || urlEditor.getText().isNotEmpty()) && getHeight() < 90);
}

void UserInfoBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == adaptor.get())
    {
        const auto replies = adaptor->getReplies();
        const auto address = API_Adaptor::makeRequestUrl ("registration/get_user_info/").toString (false);
        // Searches from the last reply back to the first and stops at the first match, so one
        // reply is shown even when several are held.
        for (int i = replies.size(); --i >= 0;)
        {
            if (!replies[i].isDownload && replies[i].url.toString (false) == address)
            {
                setUserInfo (replies[i].response);
                return;
            }
        }
    }
    repaint();
}

void UserInfoBox::textEditorFocusLost (juce::TextEditor& editor)
{
    // The request carries just the edited field, so the other texts are not sent along.
    juce::ValueTree request ("userInfo");
    auto account = shared->getUserData();

    const auto save = [&] (const juce::Identifier& accountKey, const juce::Identifier& requestKey)
    {
        account.setProperty (accountKey, editor.getText(), nullptr);
        shared->saveUserData();
        request.setProperty (requestKey, editor.getText(), nullptr);
    };

    if (&editor == &nameEditor)
        save ("user_name", "name");
    else if (&editor == &headlineEditor)
        save ("userHeadline", "headline");
    else if (&editor == &urlEditor)
        save ("userURL", "url");
    else
        return;

    // Sent by the library's client, which lives as long as the program: the window never waits for
    // the service, and an edit made just before the view closes still reaches it.
    shared->getLibraryManager().apiAdaptor.setUserInfoInBackground (request);
}

void UserInfoBox::resized()
{
    if (getHeight() >= 90)
    {
        // At 300 x 100 the picture is 92 square and ends at x = 96; the editors start at 100 and
        // are 300 - 96 - 9 = 195 wide, ending at 295.
        const auto s = getHeight() - 8;
        picture.setBounds (4, 4, s, s);
        const auto x1 = picture.getRight() + 4;
        const auto w1 = getWidth() - picture.getRight() - 9;
        nameEditor.setBounds (x1, 4, w1, 20);
        headlineEditor.setBounds (x1, 29, w1, 20);
        urlEditor.setBounds (x1, 54, w1, 20);
        urlEditor.setVisible (false);
    }
    else
    {
        picture.setBounds (0, 0, getHeight(), getHeight());
        // At 300 x 40 the editor runs from x = 44 to 296 and is 32 high, beside a 40 x 40 picture.
        nameEditor.setBounds (getHeight() + 4, 4, getWidth() - getHeight() - 8, getHeight() - 8);
    }
}

void UserInfoBox::paint (juce::Graphics& g)
{
    shiftColours();
    g.fillAll (findColour (raisedColourId));
}
