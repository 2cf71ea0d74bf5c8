/*
 * Drives a login view of two sliding pages, a chooser and a form, from button, label and change
 * callbacks. The form path goes from submit through a background request to finishSubmit; the
 * Google path goes from the button to the login manager, whose change message brings a code that a
 * second client exchanges before finishGoogleSignIn. Both paths judge the reply in
 * acceptAccountReply, the one place that writes to the shared account. A non-null formClient marks
 * a form request under way, while googleAttempt tells a current Google reply from a stale one.
 */
#include "content_ui/LoginLayout.h"

#include "base/ToastMessage.h"
#include "content/API_Adaptor.h"
#include "context/MySharedData.h"
#include "widgets/ButtonBody.h"
#include "widgets/SettingsWindow.h"

namespace
{
constexpr int foregroundColourId = 10006;
// AccountUI.cpp calls this id fillColourId and uses accentColourId for 10005, so the same name
// stands for different colours in the two files.
constexpr int accentColourId = 10020;
constexpr int fieldColourId = 10034;

// The chooser's logos are drawn here rather than shipped as pictures: a round badge with the
// service's initial.
juce::Image makeLogo (juce::Colour colour, const juce::String& initial)
{
    // The last argument clears the image, so the corners outside the circle stay transparent.
    juce::Image logo (juce::Image::ARGB, 64, 64, true);
    juce::Graphics g (logo);
    g.setColour (colour);
    g.fillEllipse (2.0f, 2.0f, 60.0f, 60.0f);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (40.0f, juce::Font::bold));
    g.drawText (initial, logo.getBounds(), juce::Justification::centred, false);
    return logo;
}

void setLogo (juce::ImageButton& button, const juce::Image& logo)
{
    // Only the normal image is given; the hover and pressed images stay empty. The final 0.0f is
    // the alpha threshold for hits, which makes the whole button clickable and not just the
    // painted part of the logo. The leading true sizes the button to the image, so bounds must be
    // set after this call.
    button.setImages (true, true, true, logo, 1.0f, {}, {}, 1.0f, {}, {}, 1.0f, {}, 0.0f);
}
} // namespace

//==================================================================================================

LoginImageButton::LoginImageButton (const juce::String& buttonText)
    : juce::ImageButton (buttonText)
    , text (buttonText)
{
}

juce::Rectangle<int> LoginImageButton::getTextArea() const
{
    const auto iw = juce::jmax (0, getWidth() - 10);
    const auto ih = juce::jmax (0, getHeight() - 10);
    // Leaves room on the right for a picture as wide as the button is high. A 100 by 40 button
    // gives iw = 90, ih = 30 and a text width of 50, so the text runs from x = 20 to 70.
    const auto tw = juce::jmin (iw, iw - ih - 10);
    return { 20, 5, tw, ih };
}

juce::Rectangle<int> LoginImageButton::getImageArea() const
{
    const auto iw = juce::jmax (0, getWidth() - 10);
    const auto ih = juce::jmax (0, getHeight() - 10);
    const auto tw = getTextArea().getWidth();
    // Starts from the text width, so the right edge stays 6 pixels inside the button. At 100 by 40
    // it covers x = 56 to 94, which overlaps the text area; paintButton resolves that.
    return { 6 + tw, 6, juce::jmax (0, iw - tw - 2), juce::jmax (0, ih - 2) };
}

void LoginImageButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    drawButtonBody (g, *this, isMouseOver, isButtonDown, getToggleState());

    // The logo keeps to the right of its area and the text stops short of it, so the two never
    // overlap on a narrow button.
    auto textArea = getTextArea();
    const auto image = getNormalImage();
    if (image.isValid())
    {
        // The picture is shrunk to fit but never enlarged, and sits against the right edge.
        const auto placement =
            juce::RectanglePlacement (juce::RectanglePlacement::xRight | juce::RectanglePlacement::yMid |
                                      juce::RectanglePlacement::onlyReduceInSize);
        const auto drawn = placement.appliedTo (image.getBounds().toFloat(), getImageArea().toFloat());
        g.drawImage (image, drawn, juce::RectanglePlacement::stretchToFit);
        // At 100 by 40 the 64 pixel logo shrinks to 28 and starts at x = 66, so the text ends at
        // 63 instead of 70.
        textArea.setRight (juce::jmin (textArea.getRight(), (int) drawn.getX() - 3));
    }

    g.setColour (findColour (foregroundColourId).withAlpha (0.66f));
    g.setFont (13.0f);
    g.drawText (text, textArea, juce::Justification::centredLeft, true);
}

//==================================================================================================

LoginLayout::PartnerContainer::PartnerContainer()
{
    setLogo (accountButton, makeLogo (juce::Colour (0xff3b6fd8), "Q"));
    setLogo (googleButton, makeLogo (juce::Colour (0xffd84b3b), "G"));
    addAndMakeVisible (accountButton);
    addAndMakeVisible (googleButton);
}

void LoginLayout::PartnerContainer::resized()
{
    // The width is split into three columns with 20 pixel margins and 10 pixel gaps, and the
    // buttons take the first two. A width of 360 gives columns of 100, with buttons at x = 20 and
    // 130.
    const auto w3 = (getWidth() - 60) / 3;
    accountButton.setBounds (20, 42, w3, 40);
    googleButton.setBounds (30 + w3, 42, w3, 40);
}

void LoginLayout::PartnerContainer::paint (juce::Graphics& g)
{
    // The heading and its line are placed relative to the buttons, so they follow when the button
    // row moves.
    const auto y = accountButton.getY();
    g.setFont (15.0f);
    g.setColour (findColour (foregroundColourId).withAlpha (0.5f));
    g.drawText ("Login", juce::Rectangle<int> (20, y - 25, getWidth() - 40, 15), juce::Justification::centred, true);
    g.setColour (findColour (accentColourId).withAlpha (0.4f));
    g.drawLine (20.0f, (float) (y - 8), (float) (getWidth() - 20), (float) (y - 8), 1.0f);
}

//==================================================================================================

LoginLayout::FormField::FormField (const juce::String& componentName, const juce::String& promptText, bool password)
    : juce::Label (componentName, promptText)
    , prompt (promptText)
    , isPassword (password)
{
    // One click opens the editor. The final false keeps the typed text when focus is lost;
    // otherwise moving on to the next field would discard it.
    setEditable (true, true, false);
}

juce::String LoginLayout::FormField::getEnteredText() const
{
    const auto text = getText();
    // The prompt is recognised by its text alone, so code that changes prompt must set the text
    // along with it, as the form's resized does.
    return text == prompt ? juce::String() : text;
}

void LoginLayout::FormField::restorePrompt()
{
    // Sends no notification, so labelTextChanged can call this without being called again.
    setText (prompt, juce::dontSendNotification);
}

void LoginLayout::FormField::paint (juce::Graphics& g)
{
    // The prompt of a password field has to stay readable, so stars are drawn only for entered
    // text. During editing the editor does its own masking, set up in editorShown.
    if (!isPassword || isBeingEdited() || getEnteredText().isEmpty())
    {
        juce::Label::paint (g);
        return;
    }

    // A typed password never shows in clear, not even while the field is not being edited.
    g.fillAll (findColour (juce::Label::backgroundColourId));
    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (getLookAndFeel().getLabelFont (*this));
    g.drawText (juce::String::repeatedString ("*", getText().length()),
                getBorderSize().subtractedFrom (getLocalBounds()), getJustificationType(), true);
}

//==================================================================================================

LoginLayout::LoginFormContainer::LoginFormContainer()
{
    for (auto* field : { &emailField, &userField, &passwordField, &confirmField })
        addAndMakeVisible (*field);
    for (auto* button : { &signUpTab, &loginTab, &submitButton, &backButton })
        addAndMakeVisible (*button);

    // isSignUpMode reads only signUpTab, so the form starts in login mode. The two tabs are
    // separate toggles that buttonClicked keeps opposite.
    loginTab.setToggleState (true, juce::dontSendNotification);
    // "Login" / "Register" is an action, never off like a tab: drawn in the live colours always.
    submitButton.getProperties().set ("alwaysOn", true);
    backButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    // Called by hand to give the fields their background colour for the first time.
    lookAndFeelChanged();
}

void LoginLayout::LoginFormContainer::lookAndFeelChanged()
{
    // setColour stores the colour as it is now, so it has to be looked up again whenever the look
    // and feel changes.
    for (auto* field : { &emailField, &userField, &passwordField, &confirmField })
        field->setColour (juce::Label::backgroundColourId, findColour (fieldColourId));
}

void LoginLayout::LoginFormContainer::resized()
{
    backButton.setBounds (10, 10, 60, 25);
    // The form is at most 320 wide and centred. At width 400, b = 320, a = 40 and c = 160; in
    // sign-up mode the left field spans 40 to 195 and the right one 205 to 360, level with the
    // tabs above.
    const auto b = juce::jmin (getWidth() - 60, 320);
    const auto a = (getWidth() - b) / 2;
    const auto c = b / 2;

    signUpTab.setBounds (a, 35, c, 25);
    loginTab.setBounds (a + c, 35, c, 25);

    // This layout also applies the mode: buttonClicked calls it after switching tabs. The user
    // field gets its prompt and text together, so it counts as empty afterwards.
    if (isSignUpMode())
    {
        emailField.setVisible (true);
        emailField.setBounds (a, 70, c - 5, 25);
        userField.prompt = "username";
        userField.setText ("username", juce::dontSendNotification);
        userField.setBounds (emailField.getRight() + 10, 70, c - 5, 25);
        passwordField.setBounds (a, 105, c - 5, 25);
        confirmField.setVisible (true);
        confirmField.setBounds (passwordField.getRight() + 10, 105, c - 5, 25);
        submitButton.setButtonText ("Register");
    }
    else
    {
        emailField.setVisible (false);
        userField.prompt = "username or email";
        userField.setText ("username or email", juce::dontSendNotification);
        userField.setBounds (a, 70, b, 25);
        passwordField.setBounds (a, 105, b, 25);
        confirmField.setVisible (false);
        submitButton.setButtonText ("Login");
    }

    submitButton.setBounds (a, 150, b, 25);
}

//==================================================================================================

LoginLayout::LoginLayout()
    : shared (MySharedData::getInstance())
{
    addAndMakeVisible (chooser);
    addAndMakeVisible (form);

    chooser.accountButton.addListener (this);
    chooser.googleButton.addListener (this);
    for (auto* button : { &form.signUpTab, &form.loginTab, &form.submitButton, &form.backButton })
        button->addListener (this);
    for (auto* field : { &form.emailField, &form.userField, &form.passwordField, &form.confirmField })
        field->addListener (this);

    showCurrentPage (false);
}

LoginLayout::~LoginLayout()
{
    // Requests under way are cut; their outcomes find no view.
    formClient.reset();
    googleClient.reset();
    // The animator belongs to the desktop and is shared, so slides of these two pages are stopped
    // here; false means without jumping to their end position. The casts give the list a single
    // element type.
    for (auto* page : { static_cast<juce::Component*> (&chooser), static_cast<juce::Component*> (&form) })
        juce::Desktop::getInstance().getAnimator().cancelAnimation (page, false);
    if (loginManager != nullptr)
        loginManager->removeChangeListener (this);
}

void LoginLayout::showCurrentPage (bool animate)
{
    const auto here = getLocalBounds();
    const auto left = here.translated (-getWidth(), 0);
    const auto right = here.translated (getWidth(), 0);
    // The chooser rests in view or one width to the left, the form in view or one width to the
    // right. At width 300 with page 1 current, the chooser goes to x = -300 and the form to 0, so
    // going back reverses the movement.
    const auto chooserTarget = currentPage == 0 ? here : left;
    const auto formTarget = currentPage == 1 ? here : right;

    auto& animator = juce::Desktop::getInstance().getAnimator();
    if (animate)
    {
        // Both pages must be visible to slide, and the branch without animation hides the one that
        // is not current.
        chooser.setVisible (true);
        form.setVisible (true);
        animator.animateComponent (&chooser, chooserTarget, currentPage == 0 ? 1.0f : 0.0f, slideMs, false, 1.0, 0.5);
        animator.animateComponent (&form, formTarget, currentPage == 1 ? 1.0f : 0.0f, slideMs, false, 1.0, 0.5);
        return;
    }

    // A slide still running would go on moving the pages away from the bounds set below, so it is
    // cancelled first.
    animator.cancelAnimation (&chooser, false);
    animator.cancelAnimation (&form, false);
    chooser.setBounds (chooserTarget);
    form.setBounds (formTarget);
    chooser.setAlpha (currentPage == 0 ? 1.0f : 0.0f);
    form.setAlpha (currentPage == 1 ? 1.0f : 0.0f);
    chooser.setVisible (currentPage == 0);
    form.setVisible (currentPage == 1);
}

void LoginLayout::resized()
{
    showCurrentPage (false);
}

void LoginLayout::visibilityChanged()
{
    // Runs on hiding as well as showing, so while nobody is logged in, typed text does not survive
    // either.
    if (!shared->isLoggedIn())
        for (auto* field : { &form.emailField, &form.userField, &form.passwordField, &form.confirmField })
            field->restorePrompt();
    resized();
}

void LoginLayout::editorShown (juce::Label* label, juce::TextEditor& editor)
{
    auto* field = dynamic_cast<FormField*> (label);
    if (field == nullptr)
        return;
    // A label creates a new editor for each edit, so the mask has to be set every time.
    if (field->isPassword)
        editor.setPasswordCharacter ('*');
    // The prompt is not something to edit: the editor starts empty.
    if (field->getEnteredText().isEmpty())
        editor.setText ({}, false);
}

void LoginLayout::labelTextChanged (juce::Label* label)
{
    // An editor opened on a prompt starts empty. If it is left that way the label's text becomes
    // empty, and the prompt is put back here.
    if (auto* field = dynamic_cast<FormField*> (label); field != nullptr && field->getText().isEmpty())
        field->restorePrompt();
}

void LoginLayout::buttonClicked (juce::Button* button)
{
    if (button == &chooser.accountButton || button == &form.backButton)
    {
        currentPage = button == &chooser.accountButton ? 1 : 0;
        showCurrentPage (true);
    }
    else if (button == &form.signUpTab || button == &form.loginTab)
    {
        const auto signUp = button == &form.signUpTab;
        form.signUpTab.setToggleState (signUp, juce::dontSendNotification);
        form.loginTab.setToggleState (!signUp, juce::dontSendNotification);
        // The toggle states must be set before this, because the layout reads the mode from them.
        form.resized();
    }
    else if (button == &form.submitButton)
    {
        submit();
    }
    else if (button == &chooser.googleButton)
    {
        // A new sign-in: an exchange of the last one's code is given up.
        ++googleAttempt;
        googleClient.reset();
        // The manager is created on the first press and kept for later ones, so the listener is
        // added only once.
        if (loginManager == nullptr)
        {
            loginManager = std::make_unique<PartnerLoginManager>();
            loginManager->addChangeListener (this);
        }
        if (auto* window = findParentComponentOfClass<SettingsWindow>())
        {
            SettingsWindow::popOutToDesktop (window);
            window->setVisible (false);
        }
        if (!loginManager->startGoogleLogin())
            showToastMessage ("Login Failed");
    }
}

bool LoginLayout::acceptAccountReply (const juce::ValueTree& reply)
{
    // An error reply ("error_message") or an empty one (no connection) is no account: the stored
    // account tree stays as it was.
    if (!reply.isValid() || !reply.hasProperty ("id") || (int) reply["id"] == -1 || reply.hasProperty ("error_message"))
        return false;
    shared->mergeUserInfo (reply);
    // The answer is taken from the shared state after the merge, not from the reply alone.
    return shared->isLoggedIn();
}

void LoginLayout::submit()
{
    // Covers the time from creating formClient until finishSubmit clears it.
    if (isSubmitting())
        return;

    const auto signUp = form.isSignUpMode();
    // Names are trimmed, so one made only of spaces counts as missing. The password is taken
    // exactly as typed, since spaces can be part of it.
    const auto email = form.emailField.getEnteredText().trim();
    const auto user = form.userField.getEnteredText().trim();
    const auto password = form.passwordField.getEnteredText();

    // A prompt is never sent as a credential, and a sign-up needs its password typed twice alike.
    juce::String problem;
    if (user.isEmpty() || password.isEmpty() || (signUp && email.isEmpty()))
        problem = "Login Failed";
    else if (signUp && password != form.confirmField.getEnteredText())
        problem = "Passwords do not match";

    if (problem.isNotEmpty())
    {
        showToastMessage (problem);
        // A rejected form also notifies listeners, so a change message does not by itself mean
        // that somebody is logged in.
        sendChangeMessage();
        return;
    }

    formClient = std::make_unique<API_Adaptor>();
    form.submitButton.setEnabled (false);
    // The reply may arrive after the view is gone; the safe pointer is then null and the reply is
    // dropped.
    auto onReply = [safeThis = juce::Component::SafePointer<LoginLayout> (this)] (juce::ValueTree reply)
    {
        if (safeThis != nullptr)
            safeThis->finishSubmit (reply);
    };

    if (signUp)
    {
        formClient->registerUserInBackground (email, user, password, std::move (onReply));
    }
    else
    {
        // The login path logs out and clears the session token before it asks, so a refused login
        // does not bring the earlier account back. The sign-up path does neither.
        shared->logout();
        API_Adaptor::clearSessionToken();
        formClient->loginInBackground (user, password, std::move (onReply));
    }

    // The typed password is not kept in the form once it was used.
    form.passwordField.restorePrompt();
    form.confirmField.restorePrompt();
}

void LoginLayout::finishSubmit (const juce::ValueTree& reply)
{
    // Ends the isSubmitting state and enables the button again before the reply is judged, so the
    // form accepts another try after either outcome.
    formClient.reset();
    form.submitButton.setEnabled (true);

    if (!acceptAccountReply (reply))
    {
        // The service's own message is preferred. An empty reply has no such property, which reads
        // as empty text and gives the general notice.
        const auto message = reply["error_message"].toString();
        showToastMessage (message.isNotEmpty() ? message : juce::String ("Login Failed"));
    }
    sendChangeMessage();
}

void LoginLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (loginManager == nullptr || source != loginManager.get())
        return;

    // Only an arrived code goes on to the exchange. Of the other outcomes, a refusal shows a
    // notice and the rest end silently.
    if (loginManager->getOutcome() != PartnerLoginManager::Outcome::codeArrived)
    {
        if (loginManager->getOutcome() == PartnerLoginManager::Outcome::refused)
            showToastMessage ("Login Failed");
        return;
    }

    // The reply carries the number of its attempt. If the first press makes it 1 and the code 2,
    // another press makes it 3, and a late reply holding 2 no longer matches. The view pointer is
    // tested before the number, which lives in the view.
    const auto attempt = ++googleAttempt;
    googleClient = std::make_unique<API_Adaptor>();
    // The redirect address goes along with the code because an OAuth exchange must name the one
    // the code was issued for.
    googleClient->googleLoginInBackground (
        loginManager->getAuthCode(), loginManager->getRedirectUri(),
        [safeThis = juce::Component::SafePointer<LoginLayout> (this), attempt] (juce::ValueTree reply)
        {
            if (safeThis != nullptr && safeThis->googleAttempt == attempt)
                safeThis->finishGoogleSignIn (reply);
        });
}

void LoginLayout::finishGoogleSignIn (const juce::ValueTree& reply)
{
    googleClient.reset();
    const auto accepted = acceptAccountReply (reply);
    // The browser waits for this verdict before it shows the page.
    if (loginManager != nullptr)
        loginManager->completeSignIn (accepted);
    // Unlike the form path, listeners hear only of success here, and a failure shows the general
    // notice whatever the reply says.
    if (accepted)
        sendChangeMessage();
    else
        showToastMessage ("Login Failed");
}
