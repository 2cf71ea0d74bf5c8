/*
 * Switches one page between a login view and the account's profile, and keeps the profile in step
 * with the shared account tree. Three events lead to updateLoginState: a change message from the
 * login view, a click on the logout button and a property change in the tree. It sets the texts
 * and the picture's id, then calls resized, which picks the children to show. Service replies are
 * filtered into the account tree, and edits leave through textEditorFocusLost, which writes the
 * tree, saves it and sends the one changed field.
 */
#include "content_ui/UserProfileLayout.h"

#include "content/API_Adaptor.h"
#include "content/LibraryManager.h"
#include "context/MySharedData.h"

namespace
{
constexpr int foregroundColourId = 10006;
constexpr int accentColourId = 10020;

juce::String textOf (const juce::ValueTree& tree, const juce::Identifier& key)
{
    // A missing property reads as empty text, which lets the editor show its prompt.
    return tree.getProperty (key, juce::String()).toString();
}
} // namespace

const juce::StringArray& UserProfileLayout::profileKeys()
{
    // Holds both spellings of a field, such as "headline" and "userHeadline", because edits are
    // stored under the account's key and sent under the service's.
    static const juce::StringArray keys{ "name",         "user_name", "headline",     "url",
                                         "userHeadline", "userURL",   "profile_image" };
    return keys;
}

UserProfileLayout::UserProfileLayout()
    : adaptor (std::make_unique<API_Adaptor>())
    , shared (MySharedData::getInstance())
    , loginView (std::make_unique<LoginLayout>())
{
    loginView->addChangeListener (this);
    addAndMakeVisible (*loginView);

    // A ValueTree is a handle to shared data, so writing through this member changes the account
    // the other pages see, and calls this page's own listener too.
    account = shared->getUserData();
    account.addListener (this);
    adaptor->setUserData (account);

    addAndMakeVisible (loginButton);
    loginButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    loginButton.addListener (this);
    if (shared->isLoggedIn())
        loginButton.setButtonText ("Logout");

    addAndMakeVisible (picture);
    // The picture the user chose last is shown at once; the service's copy replaces it when it comes.
    picture.showSavedPicture();
    picture.setUserId (shared->getUserId());

    const std::pair<juce::TextEditor*, const char*> editors[] = { { &nameEditor, "Your Name" },
                                                                  { &headlineEditor, "Your headline!" },
                                                                  { &urlEditor, "Your Website!" } };
    for (const auto& [editor, prompt] : editors)
    {
        addAndMakeVisible (*editor);
        editor->setTextToShowWhenEmpty (prompt, findColour (foregroundColourId).withAlpha (0.5f));
        editor->addListener (this);
    }
    nameEditor.setText (textOf (account, "name"), true);
    headlineEditor.setText (textOf (account, "headline"), true);
    urlEditor.setText (textOf (account, "url"), true);

    adaptor->addChangeListener (this);
    adaptor->getUserInfoById (shared->getUserId(), false);

    // Comes last because it lays the page out: the children must already be added for resized to
    // set their visibility.
    updateLoginState();
}

UserProfileLayout::~UserProfileLayout()
{
    adaptor->removeChangeListener (this);
    // The account data can outlive the page, so the listener must be taken off before the page
    // goes.
    account.removeListener (this);
    loginView->removeChangeListener (this);
    for (auto* editor : { &nameEditor, &headlineEditor, &urlEditor })
        editor->removeListener (this);
}

void UserProfileLayout::updateLoginState()
{
    if (shared->isLoggedIn())
    {
        nameEditor.setEnabled (true);
        nameEditor.setText (shared->getUserName(), true);
        // Property changes bring this call again and again; with an unchanged id it does nothing,
        // so the picture is not fetched anew.
        picture.setUserId (shared->getUserId());
        loginButton.setButtonText ("Logout");
    }
    else
    {
        nameEditor.setText ({}, true);
        nameEditor.setEnabled (false);
        loginButton.setButtonText ("Login");
        picture.setUserId (-1);
    }
    // Called directly because a login or logout leaves the size as it was, yet changes which
    // children are visible.
    resized();
    repaint();
}

juce::Rectangle<int> UserProfileLayout::getUsernameLabelArea() const
{
    return { picture.getRight() + 20, picture.getY(), 100, 20 };
}

void UserProfileLayout::resized()
{
    // A new page has height 0, so its first layout ends up here. setSize calls resized again with
    // the raised height, and that nested call does the layout; the return avoids doing it twice.
    if (getHeight() < minHeight)
    {
        setSize (getWidth(), minHeight);
        return;
    }

    const auto isLoggedIn = shared->isLoggedIn();
    // Logged in, the test is false for the login view and true for the others; logged out, it is
    // the other way round.
    for (auto* child : getChildren())
        child->setVisible (isLoggedIn != (child == loginView.get()));

    if (!isLoggedIn)
    {
        // The view's 200 pixels match minHeight, so it fits the height even on the lowest page.
        loginView->setBounds (getLocalBounds().withSizeKeepingCentre (400, 200));
        return;
    }

    // At width 400 the picture is 100 square, from x = 10 to 110. The button then spans x = 266 to
    // 389 and y = 100 to 120, level with the picture's bottom edge.
    const auto s = (int) (getWidth() * 0.25);
    picture.setBounds (10, 20, s, s);
    loginButton.setBounds (2 * getWidth() / 3, 20 + s - 20, getWidth() / 3 - 10, 20);

    // The name editor sits inside the "Username" bar; headline and web site below it.
    const auto x0 = picture.getRight() + 10;
    const auto y0 = picture.getY();
    // At width 400 x0 is 120, so the editor runs from 220 to 380: 100 pixels are left for the
    // "Username" text and 10 for the bar's right end at 390.
    nameEditor.setBounds (x0 + 100, y0, getWidth() - x0 - 120, 20);
    headlineEditor.setBounds (x0, y0 + 26, getWidth() - x0 - 10, 20);
    urlEditor.setBounds (x0, y0 + 50, getWidth() - x0 - 10, 20);
}

void UserProfileLayout::paint (juce::Graphics& g)
{
    shiftColours();
    if (!shared->isLoggedIn())
        return;

    const auto x0 = picture.getRight() + 10;
    const auto y0 = picture.getY();
    g.setColour (findColour (accentColourId).withRotatedHue (0.1f).withMultipliedBrightness (0.8f));
    g.fillRect (x0, y0, getWidth() - x0 - 10, 20);
    g.fillRect (getWidth() / 2, y0, getWidth() / 2 - 10, 20);

    g.setColour (findColour (foregroundColourId));
    g.setFont (14.0f);
    g.drawText ("Username", getUsernameLabelArea().withX (x0 + 10), juce::Justification::centredLeft, true);
}

void UserProfileLayout::buttonClicked (juce::Button* button)
{
    // Handles logging out only; logging in is done by the login view, which reports back through
    // changeListenerCallback.
    if (button != &loginButton || !shared->isLoggedIn())
        return;

    // The account is logged out before updateLoginState reads the login state. The change message
    // is delivered later, when the page already shows the login view.
    shared->logout();
    API_Adaptor::clearSessionToken();
    updateLoginState();
    sendChangeMessage();
}

void UserProfileLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == loginView.get())
    {
        updateLoginState();
        resized();
        return;
    }
    if (source != adaptor.get())
        return;

    const auto address = API_Adaptor::makeRequestUrl ("registration/get_user_info/").toString (false);
    for (const auto& reply : adaptor->getReplies())
    {
        if (reply.isDownload || reply.url.toString (false) != address)
            continue;
        // Handled once.
        adaptor->removeReply (reply);

        const auto& info = reply.response;
        // A reply may arrive after a logout or a switch of account, so its id must equal the
        // current one. The check for "id" matters since a missing property would convert to 0.
        const auto isForThisAccount =
            info.hasProperty ("id") && (int) info["id"] == shared->getUserId() && !info.hasProperty ("error_message");
        if (isForThisAccount)
            for (const auto& key : profileKeys())
                if (info.hasProperty (key))
                    account.setProperty (key, info[key], nullptr);

        // The stored profile as the account names it elsewhere: a failed look-up leaves it shown.
        nameEditor.setText (shared->getUserName(), true);
        // An edited headline is stored as "userHeadline", so that key wins over the "headline" a
        // reply may have brought in.
        headlineEditor.setText (account.hasProperty ("userHeadline") ? textOf (account, "userHeadline")
                                                                     : textOf (account, "headline"),
                                true);
    }
    resized();
    repaint();
}

void UserProfileLayout::textEditorFocusLost (juce::TextEditor& editor)
{
    // Without this check, an editor losing focus after a logout would write its text into the
    // account tree and send it.
    if (!shared->isLoggedIn())
        return;

    juce::ValueTree request ("userInfo");
    // Stores one text under two names: a headline "Hi" becomes "userHeadline" in the account and
    // "headline" in the request.
    const auto save = [&] (const juce::Identifier& accountKey, const juce::Identifier& requestKey)
    {
        account.setProperty (accountKey, editor.getText(), nullptr);
        shared->saveUserData();
        request.setProperty (requestKey, editor.getText(), nullptr);
    };

    if (&editor == &nameEditor)
    {
        // The shown name prefers "name": without this the editor would fall back to the old name at
        // the next account change.
        account.setProperty ("name", editor.getText(), nullptr);
        save ("user_name", "name");
    }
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

void UserProfileLayout::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // The listener runs inside setProperty, when related properties may not be written yet: a name
    // edit sets "name" and then "user_name". The posted call sees both. The page may be deleted
    // before the call runs, hence the weak reference.
    juce::MessageManager::callAsync (
        [safeThis = juce::WeakReference<UserProfileLayout> (this)]
        {
            if (safeThis != nullptr)
                safeThis->updateLoginState();
        });
}
