#pragma once

#include "content_ui/PartnerLoginManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class API_Adaptor;
class MySharedData;

// A logo button of the login chooser: the standard button body, its text on the left and its
// picture on the right.
class LoginImageButton : public juce::ImageButton
{
public:
    explicit LoginImageButton (const juce::String& text);
    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

    // Where paint puts the text and the picture, in the button's own coordinates.
    juce::Rectangle<int> getTextArea() const;
    juce::Rectangle<int> getImageArea() const;

    juce::String text;
};

// The login view, shown by the profile page while nobody is logged in: a chooser page (the content
// service's own account, or Google sign-in through the browser) and a form page (login or sign-up)
// that slide sideways. Each way in ends with the service's account reply merged into the account
// tree and a change message, on which the profile page re-reads the login state.
//
// The form's fields show their prompts as text; a field still showing its prompt counts as empty and
// is never sent. Password fields show one "*" per character. Only a reply that logs an account in
// is merged into the account tree: an error reply changes nothing there and is shown as a notice.
//
// Message thread. Each request runs on a client of its own for the one attempt, on that client's
// thread: the window keeps answering while the service takes its time, and the outcome (the account
// merged, or the notice) comes back to the message thread. The form takes no second press while
// its request is under way; closing the view cuts the request and drops its outcome.
class LoginLayout : public juce::Component,
                    public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public juce::Button::Listener,
                    public juce::Label::Listener
{
public:
    class PartnerContainer : public juce::Component
    {
    public:
        PartnerContainer();
        void paint (juce::Graphics& g) override;
        void resized() override;

        LoginImageButton accountButton{ "Quenmoor" };
        LoginImageButton googleButton{ "Google" };
    };

    // A form field that shows its prompt as text, and, for a password, one "*" per typed character.
    class FormField : public juce::Label
    {
    public:
        FormField (const juce::String& componentName, const juce::String& prompt, bool isPassword);
        // Its text, or empty text while it shows its prompt.
        juce::String getEnteredText() const;
        void restorePrompt();
        void paint (juce::Graphics& g) override;

        juce::String prompt;
        const bool isPassword;
    };

    class LoginFormContainer : public juce::Component
    {
    public:
        LoginFormContainer();
        void resized() override;
        void lookAndFeelChanged() override;
        bool isSignUpMode() const { return signUpTab.getToggleState(); }

        FormField emailField{ {}, "email", false };
        FormField userField{ {}, "username or email", false };
        FormField passwordField{ "password", "password", true };
        FormField confirmField{ "password confirm", "password (confirm)", true };
        juce::TextButton signUpTab{ "Sign Up" };
        juce::TextButton loginTab{ "Login" };
        juce::TextButton submitButton{ "Login" };
        juce::TextButton backButton{ "< Back" };
    };

    LoginLayout();
    ~LoginLayout() override;

    // Places both pages for the current page, sliding them over 400 ms when animated.
    void showCurrentPage (bool animate);
    int getCurrentPage() const noexcept { return currentPage; }

    void resized() override;
    void visibilityChanged() override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void editorShown (juce::Label* label, juce::TextEditor& editor) override;
    void labelTextChanged (juce::Label* label) override;

    PartnerContainer& getChooser() noexcept { return chooser; }
    LoginFormContainer& getForm() noexcept { return form; }
    // Null until the Google button was first pressed.
    PartnerLoginManager* getLoginManager() noexcept { return loginManager.get(); }

    static constexpr int slideMs = 400;

    // Whether a login or sign-up of the form waits for the service.
    bool isSubmitting() const noexcept { return formClient != nullptr; }

private:
    void submit();
    void finishSubmit (const juce::ValueTree& reply);
    void finishGoogleSignIn (const juce::ValueTree& reply);
    // Merges a reply that logged an account in; false (account tree untouched) for any other.
    bool acceptAccountReply (const juce::ValueTree& reply);

    std::shared_ptr<MySharedData> shared;
    PartnerContainer chooser;
    LoginFormContainer form;
    std::unique_ptr<PartnerLoginManager> loginManager;
    int currentPage = 0;
    // The clients of the attempts under way, and the number of the Google sign-in whose outcome is
    // awaited (a new sign-in makes an older one's outcome stale).
    std::unique_ptr<API_Adaptor> formClient, googleClient;
    int googleAttempt = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoginLayout)
};
