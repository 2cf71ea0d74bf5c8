#pragma once

#include "content_ui/UserImageBox.h"
#include "widgets/ColorShiftingComponent.h"

#include <memory>

// One content-service user by id: picture, name, headline and web site. When the user shown is the
// logged-in account, the three texts can be edited; leaving an editor saves its text into the
// account tree and sends it to the service. The preset save panel builds one for no user (-1) and
// hands it the account tree itself.
//
// Threads: message thread; the client's replies arrive as change messages, and edits are sent off
// the message thread by the library's client.
class UserInfoBox : public ColorShiftingComponent, public juce::TextEditor::Listener, private juce::ChangeListener
{
public:
    explicit UserInfoBox (int userId);
    ~UserInfoBox() override;

    // Shows a user information tree: "label_name" (else "name"), "headline" and "url", "-" for a
    // missing one; the picture follows the tree's "id".
    void setUserInfo (juce::ValueTree tree);

    // Enables the editors exactly when the tree shown is the logged-in account's ("userId" equals
    // the logged-in id); the headline and web-site editors are shown when editable or not empty.
    void updateEditable();

    // Whether the tree shown is the logged-in account's.
    bool isOwnAccount() const;

    void textEditorFocusLost (juce::TextEditor& editor) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // For owners and tests.
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::TextEditor& getHeadlineEditor() noexcept { return headlineEditor; }
    juce::TextEditor& getUrlEditor() noexcept { return urlEditor; }
    UserImageBox& getPicture() noexcept { return picture; }
    API_Adaptor& getClient() noexcept { return *adaptor; }
    const juce::ValueTree& getInfo() const noexcept { return info; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    std::unique_ptr<API_Adaptor> adaptor;
    std::shared_ptr<MySharedData> shared;
    juce::ValueTree info;
    UserImageBox picture;
    juce::TextEditor nameEditor{ "userName" };
    juce::TextEditor headlineEditor{ "userHeadline" };
    juce::TextEditor urlEditor{ "userURL" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserInfoBox)
};
