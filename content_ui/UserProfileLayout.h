#pragma once

#include "content_ui/LoginLayout.h"
#include "content_ui/UserImageBox.h"
#include "widgets/ColorShiftingComponent.h"

#include <memory>

class API_Adaptor;
class MySharedData;

// The "MY ACCOUNT" page of the account panel. While nobody is logged in it shows only the login
// view, centred; once an account is logged in, its picture, a "Username" bar with the name editor
// and a "Logout" button. Name, headline and web-site edits are saved into the account tree and sent
// to the service. The page follows the shared account tree, which other pages and processors may
// change: it re-reads the login state through a posted call, never inside the change itself.
//
// The service's user information reply fills in only the profile's own fields ("name", "user_name",
// "headline", "url", "userHeadline", "userURL", "profile_image"): a reply never overwrites the
// account's id, e-mail or balance, and an error reply changes nothing.
//
// Message thread; edits are sent off it, by the library's client, so the window never waits for
// the service.
class UserProfileLayout : public ColorShiftingComponent,
                          public juce::TextEditor::Listener,
                          public juce::Button::Listener,
                          public juce::ChangeListener,
                          public juce::ValueTree::Listener,
                          public juce::ChangeBroadcaster
{
public:
    UserProfileLayout();
    ~UserProfileLayout() override;

    // Shows the login view or the account's page, as the account tree says.
    void updateLoginState();

    void resized() override;
    void paint (juce::Graphics& g) override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void textEditorFocusLost (juce::TextEditor& editor) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    static constexpr int minHeight = 200;

    // The profile properties a user information reply may bring into the account tree.
    static const juce::StringArray& profileKeys();

    // For owners and tests.
    LoginLayout& getLoginView() noexcept { return *loginView; }
    UserImageBox& getPicture() noexcept { return picture; }
    juce::TextButton& getLoginButton() noexcept { return loginButton; }
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::TextEditor& getHeadlineEditor() noexcept { return headlineEditor; }
    juce::TextEditor& getUrlEditor() noexcept { return urlEditor; }
    API_Adaptor& getClient() noexcept { return *adaptor; }
    // The "Username" bar's text area.
    juce::Rectangle<int> getUsernameLabelArea() const;

private:
    std::unique_ptr<API_Adaptor> adaptor;
    std::shared_ptr<MySharedData> shared;
    UserImageBox picture;
    juce::TextButton loginButton{ "Login" };
    juce::ValueTree account;
    std::unique_ptr<LoginLayout> loginView;
    juce::TextEditor nameEditor{ "userName" };
    juce::TextEditor headlineEditor{ "userHeadline" };
    juce::TextEditor urlEditor{ "userURL" };

    JUCE_DECLARE_WEAK_REFERENCEABLE (UserProfileLayout)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserProfileLayout)
};
