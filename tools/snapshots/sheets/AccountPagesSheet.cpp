// The account pages: the login chooser and form, the account panel on the profile page, the news
// cards, the updates table and the user information box, with an account logged in.

#include "SnapshotSheet.h"

#include "content/API_Adaptor.h"
#include "content_ui/AccountUI.h"
#include "content_ui/LoginLayout.h"
#include "content_ui/NewsList.h"
#include "content_ui/UpdatePanel.h"
#include "content_ui/UserInfoBox.h"
#include "context/MySharedData.h"

#include <cstdlib>

namespace
{
// A picture for the news cards: a soft two-colour gradient with a few circles.
juce::File writeNewsPicture (const juce::String& name, juce::Colour a, juce::Colour b)
{
    juce::Image picture (juce::Image::RGB, 200, 200, true);
    {
        // The inner scope ends the Graphics, and with it any drawing still pending, before the
        // picture is encoded.
        juce::Graphics g (picture);
        g.setGradientFill (juce::ColourGradient (a, 0.0f, 0.0f, b, 200.0f, 200.0f, false));
        g.fillAll();
        g.setColour (juce::Colours::white.withAlpha (0.35f));
        // The last circle spans 90 to 180 across and 70 to 160 down, so all four stay inside the
        // 200 x 200 picture.
        for (int i = 0; i < 4; ++i)
            g.drawEllipse (30.0f + 20.0f * (float) i, 40.0f + 10.0f * (float) i, 90.0f, 90.0f, 3.0f);
    }
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    // FileOutputStream writes on at the end of a file that exists, so without this a second run
    // would put its picture behind the first one's.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (picture, out);
    return file;
}

juce::ValueTree newsEntry (const juce::String& headline, const juce::String& body, const juce::String& action,
                           const juce::File& picture)
{
    juce::ValueTree entry ("object");
    entry.setProperty ("headline", headline, nullptr);
    entry.setProperty ("body", body, nullptr);
    // An empty action leaves out both properties, the label and its address, so an entry has
    // either both or neither.
    if (action.isNotEmpty())
    {
        entry.setProperty ("action", action, nullptr);
        entry.setProperty ("action_url", "https://example.test/news", nullptr);
    }
    entry.setProperty ("news_image", picture.getFullPathName(), nullptr);
    return entry;
}

juce::ValueTree product (const juce::String& name, const juce::String& version)
{
    juce::ValueTree row ("object");
    row.setProperty ("product", name, nullptr);
    row.setProperty ("version", version, nullptr);
    row.setProperty ("download", "https://example.test/get/" + name + ".exe", nullptr);
    return row;
}

// Set before any page is built: nothing leaves this machine, every request of the pages fails at
// once on loopback.
struct ClosedContentService
{
    // The last argument replaces a value already in the environment. The variable belongs to the
    // process, so it stays set for sheets built after this one.
    ClosedContentService() { ::setenv ("PARVANE_CONTENT_SERVICE_URL", "http://127.0.0.1:1/", 1); }
};

// The private base stands first in the list, so its constructor sets the variable before the
// members below are built, the login views and the news list among them. Set in this class's
// constructor body, it would come too late for them.
class AccountPagesSheet : private ClosedContentService, public juce::Component
{
public:
    AccountPagesSheet()
    {
        // The login views first, while nobody is logged in.
        add (chooser, "Login view: chooser", { 20, 40, 400, 200 });
        add (form, "Login view: sign-up form (password masked)", { 450, 40, 400, 200 });
        // The handler is called directly with the button it would get from a click, so it runs at
        // once, where triggerClick would wait for the message loop. The calls follow a user's
        // path: from the chooser to the form, then to its sign-up tab.
        form.buttonClicked (&form.getChooser().accountButton);
        form.showCurrentPage (false);
        form.buttonClicked (&form.getForm().signUpTab);
        form.getForm().emailField.setText ("ada@example.test", juce::dontSendNotification);
        form.getForm().userField.setText ("ada", juce::dontSendNotification);
        form.getForm().passwordField.setText ("correct horse", juce::dontSendNotification);

        // Then an account, kept only for the sheet: the stored account comes back afterwards.
        account = shared->getUserData();
        // A ValueTree is a reference to shared data, so a plain assignment would change along with
        // the edits below. createCopy makes a separate deep copy that keeps the old values for the
        // destructor.
        saved = account.createCopy();
        account.setProperty ("id", 7, nullptr);
        // The info tree below carries the same userId, 7, so the user information boxes describe
        // this very account.
        account.setProperty ("userId", 7, nullptr);
        account.setProperty ("email", "ada@example.test", nullptr);
        account.setProperty ("name", "Ada Lindqvist", nullptr);
        account.setProperty ("headline", "Loops, pads and tape echoes", nullptr);
        account.setProperty ("url", "https://example.test/ada", nullptr);
        account.appendChild (juce::ValueTree ("Parvane").setProperty ("version", 1.0, nullptr), nullptr);
        account.appendChild (juce::ValueTree ("ParvaneFX").setProperty ("version", 2.1, nullptr), nullptr);

        // Held by pointer so that it is built here, after the account is filled in; a plain member
        // would be built before the constructor's body.
        panel = std::make_unique<AccountUI> (nullptr);
        add (*panel, "Account panel: MY ACCOUNT", { 20, 290, 640, 422 });
        panel->getProfilePage().getHeadlineEditor().setText ("Loops, pads and tape echoes", false);
        panel->getProfilePage().getUrlEditor().setText ("https://example.test/ada", false);

        juce::ValueTree news ("response");
        news.appendChild (
            newsEntry ("Welcome to Parvane", "Two sides, one crossfader. Load a clip on each deck and blend them live.",
                       "Read More",
                       writeNewsPicture ("parvane-news-1.png", juce::Colour (0xff2a4d8f), juce::Colour (0xffd0703a))),
            nullptr);
        news.appendChild (
            newsEntry ("Starter pack", "A free pack of presets to begin with: rooms, pads and tape echoes.", "Install",
                       writeNewsPicture ("parvane-news-2.png", juce::Colour (0xff1f7a5a), juce::Colour (0xff9ad0c2))),
            nullptr);
        // The empty action gives a card without the action properties, next to two that have them.
        news.appendChild (
            newsEntry ("Tips", "Hold Shift while dragging a knob for fine steps.", {},
                       writeNewsPicture ("parvane-news-3.png", juce::Colour (0xff6b2f7a), juce::Colour (0xffe0b0e8))),
            nullptr);
        add (newsList, "News list", { 690, 290, 380, 372 });
        // The page's own request goes to the closed service; the sheet shows these cards instead.
        newsList.getClient().removeChangeListener (&newsList);
        newsList.showNews (news);

        updates = std::make_unique<UpdatePanel> (account);
        // Taken off the client's listeners before the rows are given, so a later change message
        // from the client does not reach the panel and leaves the rows alone.
        updates->getClient().removeChangeListener (updates.get());
        add (*updates, "Updates", { 1100, 290, 380, 200 });
        // The rows differ against the account's nodes above: Parvane stands at 1.0 there and 1.25
        // here, Parvane FX at 2.1 in both, and Mirebell has no node in the account.
        juce::ValueTree available ("response");
        available.appendChild (product ("Parvane", "1.25"), nullptr);
        available.appendChild (product ("Parvane FX", "2.1"), nullptr);
        available.appendChild (product ("Mirebell", "1.0"), nullptr);
        updates->showAvailable (available);
        // The program runs the message loop before it takes the picture; with the timer stopped,
        // no timer callback changes the panel in that time.
        updates->stopTimer();

        juce::ValueTree info ("userData");
        info.setProperty ("name", "Ada Lindqvist", nullptr);
        info.setProperty ("headline", "Loops, pads and tape echoes", nullptr);
        info.setProperty ("url", "https://example.test/ada", nullptr);
        info.setProperty ("userId", 7, nullptr);
        add (tallInfo, "User information box (own account)", { 880, 40, 360, 100 });
        tallInfo.setUserInfo (info);
        // The same info in a box 40 pixels high instead of 100, to show both layouts.
        add (shortInfo, "User information box, short", { 880, 180, 300, 40 });
        shortInfo.setUserInfo (info);
    }

    ~AccountPagesSheet() override
    {
        // Both go before the account is put back, so neither is there to react to the restored
        // values.
        panel.reset();
        updates.reset();
        // This also removes what saved does not have, so the sample properties and the two product
        // nodes go as well. The tree itself stays the same one, so others that refer to it see the
        // old account again.
        account.copyPropertiesAndChildrenFrom (saved, nullptr);
    }

    void paint (juce::Graphics& g) override { g.fillAll (findColour (10000)); }

private:
    // The caption takes 20 pixels and ends 4 above the component: an area at y = 40 has its
    // caption from 16 to 36. An area therefore needs a y of at least 24. The component stays owned
    // by the caller, while captions owns the label.
    void add (juce::Component& component, const juce::String& caption, juce::Rectangle<int> area)
    {
        auto* label = captions.add (std::make_unique<SnapshotCaption> (caption));
        addAndMakeVisible (label);
        label->setBounds (area.getX(), area.getY() - 24, area.getWidth() + 200, 20);
        addAndMakeVisible (component);
        component.setBounds (area);
    }

    // Declared first, so it is destroyed after the views below, and the shared data stays held
    // while the destructor restores the account.
    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    juce::ValueTree account, saved;
    juce::OwnedArray<SnapshotCaption> captions;
    // Two layouts, so that the chooser and the form can stand side by side in one picture.
    LoginLayout chooser, form;
    std::unique_ptr<AccountUI> panel;
    NewsList newsList;
    std::unique_ptr<UpdatePanel> updates;
    UserInfoBox tallInfo{ -1 };
    UserInfoBox shortInfo{ -1 };
};

// Static initialisation stores the lambda; the sheet itself is built when the program calls it,
// after JUCE is initialised. The areas reach 1480 across and 712 down, inside the 1500 x 780 given
// here.
const SnapshotSheet::Registration sheet ("account-pages", 1500, 780,
                                         [] { return std::make_unique<AccountPagesSheet>(); });
} // namespace
