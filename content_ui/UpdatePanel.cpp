/*
 * Lists the products the content service reports beside their installed versions, with a link and
 * an action button for each. The constructor sends the request, and the timer repeats it while no
 * product is listed. A reply reaches changeListenerCallback, which hands its tree to
 * showAvailable. There the row widgets are matched to the list and updateRows sets each button
 * from the two versions and the installer found on disk, while paint draws the version cells from
 * the same tree. A link, its button and its child in the tree share one index, so they have to
 * change together.
 */
#include "content_ui/UpdatePanel.h"

#include "base/SharedFolders.h"
#include "content/API_Adaptor.h"
#include "context/MySharedData.h"
#include "widgets/StyleSheet.h"

#include <cmath>

namespace
{
constexpr const char* versionsPath = "updates/get_all_current_versions/";
} // namespace

// The product's name, opening its page through the program's own page opener (never a shell line).
class UpdatePanel::ProductLink : public juce::HyperlinkButton
{
public:
    // The address is also kept as text, because showAvailable compares it with productPage to see
    // whether the link still fits its row, and buttonClicked opens the same page from it.
    ProductLink (const juce::String& text, const juce::String& page)
        : juce::HyperlinkButton (text, juce::URL (page))
        , address (page)
    {
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    // Replaces the base class's handler, which would launch the system browser itself. With no
    // opener set, a click does nothing.
    void clicked() override
    {
        if (auto& open = MySharedData::pageOpener())
            open (juce::URL (address));
    }

    const juce::String address;
};

// A row's action. Disabled it tells a state ("Up To Date"), not a choice that is out of reach, so its
// text stays readable in the panel's text colour instead of the look and feel's dimmed disabled text.
class UpdatePanel::ActionButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    // An enabled button is left to juce::TextButton. A disabled one gets its background with the
    // highlight and down states off, so the mouse does not change it, then its text at 75% opacity
    // on at most two lines.
    void paintButton (juce::Graphics& g, bool isHighlighted, bool isDown) override
    {
        if (isEnabled())
        {
            juce::TextButton::paintButton (g, isHighlighted, isDown);
            return;
        }
        auto& look = getLookAndFeel();
        look.drawButtonBackground (g, *this, findColour (buttonColourId), false, false);
        g.setColour (findColour (StyleSheet::foregroundColourId).withAlpha (0.75f));
        g.setFont (look.getTextButtonFont (*this, getHeight()));
        g.drawFittedText (getButtonText(), getLocalBounds().reduced (4), juce::Justification::centred, 2);
    }
};

UpdatePanel::UpdatePanel (juce::ValueTree installedList)
    : adaptor (std::make_unique<API_Adaptor>())
    , installed (installedList)
    , updatesFolder (userUpdatesFolder())
{
    // The age function and the present time are passed in, so the cleaning itself depends on no
    // clock. Here a file's age counts from its creation.
    deleteStaleInstallers (updatesFolder, juce::Time::getCurrentTime(),
                           [] (const juce::File& file) { return file.getCreationTime(); });

    adaptor->setMaxReplyBytes (1024 * 1024);
    // Listening starts before the request goes out, so its reply cannot arrive unheard.
    adaptor->addChangeListener (this);
    askForVersions();

    // The timer starts when the panel is shown (visibilityChanged).
    setSize (500, 550);
}

UpdatePanel::~UpdatePanel()
{
    stopTimer();
    // The adaptor is a member and outlives this body, so it has to let go of the panel here,
    // before the panel's parts are destroyed.
    adaptor->removeChangeListener (this);
}

// "My Synth 2" becomes "MySynth2". A name without any kept character gives an empty key, which
// callers test for before using it as a tree name. Names that differ only in removed characters
// share one key.
juce::String UpdatePanel::productKey (const juce::String& productName)
{
    return productName.retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_");
}

juce::String UpdatePanel::productPage (const juce::String& productName)
{
    return juce::String (MySharedData::productsPageUrl) + productKey (productName);
}

// "1.2" and "1.20" both give 120, and "1.25" gives 125; whole numbers avoid comparing doubles for
// equality. Missing or non-numeric text reads as 0.
juce::int64 UpdatePanel::versionInHundredths (const juce::var& version)
{
    const auto value = version.toString().trim().getDoubleValue();
    // Refuses infinities, NaN and huge values before llround, whose result is unspecified when it
    // does not fit. At the limit of 1e12 the product is 1e14, well inside 64 bits.
    if (!std::isfinite (value) || std::abs (value) > 1.0e12)
        return 0;
    return (juce::int64) std::llround (value * 100.0);
}

// The versions matter only for an installed product; otherwise the installer's presence alone
// decides. Installed "1.2" against available "1.25" compares 120 with 125 and gives getUpdate. An
// available version that is missing counts as 0, so an installed 1.0 is then newer.
UpdatePanel::Action UpdatePanel::actionFor (bool isInstalled, const juce::var& installedVersion,
                                            const juce::var& availableVersion, bool hasInstaller)
{
    if (!isInstalled)
        return hasInstaller ? Action::install : Action::download;

    const auto have = versionInHundredths (installedVersion);
    const auto offered = versionInHundredths (availableVersion);
    return have < offered ? Action::getUpdate : have == offered ? Action::upToDate : Action::newer;
}

juce::File UpdatePanel::installerFile (const juce::String& downloadAddress, const juce::File& folder)
{
    const juce::URL address (downloadAddress);
    const auto path = address.getSubPath (false);
    // Decoding comes after the last segment is cut out, so an escaped slash turns up in the name
    // and is refused below: "..%2Fx.exe" becomes "../x.exe". An ordinary "a%20b.exe" becomes "a
    // b.exe".
    const auto name = juce::URL::removeEscapeChars (path.fromLastOccurrenceOf ("/", false, false));

    // A name from the service: a plain file name or nothing.
    if (name.isEmpty() || name == "." || name == ".." || name.containsAnyOf ("/\\:") || name.containsChar (0) ||
        name.length() > 255)
        return {};

    const auto file = folder.getChildFile (name);
    // A second guard: getChildFile takes a name that looks like an absolute path as a whole path,
    // and the result would then lie outside the folder.
    return file.getParentDirectory() == folder ? file : juce::File();
}

void UpdatePanel::deleteStaleInstallers (const juce::File& folder, juce::Time now,
                                         const std::function<juce::Time (const juce::File&)>& creationTimeOf)
{
    // Also tested on each recursive call, so neither the starting folder nor one below it is
    // entered through a link.
    if (!folder.isDirectory() || folder.isSymbolicLink())
        return;

    // The iterator stays on one level (false) and the function calls itself for subfolders, which
    // gives the link test below its chance before a folder is entered.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto& file = entry.getFile();
        if (file.isSymbolicLink())
            continue;
        if (file.isDirectory())
        {
            deleteStaleInstallers (file, now, creationTimeOf);
            continue;
        }
        // The age is fractional and the comparison strict: a file exactly 3.0 days old stays, one
        // of 3.1 days goes.
        if (file.hasFileExtension (".pkg;.exe") && (now - creationTimeOf (file)).inDays() > maxInstallerAgeDays)
            file.deleteFile();
    }
}

// Four equal columns between 20 pixel margins. At a width of 500, u is 115, so column 3 starts at
// 365 and is 113 wide; row 2 starts at 34 + 2 * 22 = 78. The lower bound of 2 for u keeps the
// width from going negative in a very narrow panel.
juce::Rectangle<int> UpdatePanel::cell (int row, int column) const
{
    const auto u = juce::jmax (2.0, (getWidth() - 40) * 0.25);
    return { (int) (20 + column * u), firstRowY + rowPitch * row, (int) (u - 2), 20 };
}

void UpdatePanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != adaptor.get())
        return;

    adaptor->removeOldReplies();
    const auto address = API_Adaptor::makeRequestUrl (versionsPath).toString (false);
    // A local copy of the list, so removing a reply from the adaptor below disturbs neither the
    // loop nor the reference into it.
    const auto replies = adaptor->getReplies();
    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);
        // Both addresses are compared without their parameters. Downloads and answers to other
        // requests stay in the adaptor's list.
        if (reply.isDownload || reply.url.toString (false) != address)
            continue;
        // Taken once, so that the list is read again only when a new reply arrives.
        adaptor->removeReply (reply);
        showAvailable (reply.response);
        return;
    }
}

void UpdatePanel::showAvailable (const juce::ValueTree& list)
{
    // A deep copy, so later changes to the reply's tree cannot alter the rows behind the widgets.
    available = list.createCopy();

    // One row of widgets per product: rows of an earlier, longer list go.
    while (actionButtons.size() > available.getNumChildren())
    {
        actionButtons.removeLast();
        links.removeLast();
    }

    for (int i = 0; i < available.getNumChildren(); ++i)
    {
        const auto product = available.getChild (i)["product"].toString();
        // The size test has to come first, since there is no link to look at for a new row. An
        // existing link is replaced only when its page or its text differs, because address is
        // const.
        if (i == links.size() || dynamic_cast<ProductLink*> (links[i])->address != productPage (product) ||
            links[i]->getButtonText() != product)
        {
            auto link = std::make_unique<ProductLink> (product, productPage (product));
            addAndMakeVisible (*link);
            if (i < links.size())
                links.set (i, link.release(), true);
            else
                links.add (link.release());
        }
        if (i == actionButtons.size())
        {
            auto* button = actionButtons.add (std::make_unique<ActionButton> ("Download", "Download"));
            button->setColour (juce::TextButton::buttonColourId, juce::Colours::orange);
            button->setToggleState (true, juce::dontSendNotification);
            button->setConnectedEdges (juce::Button::ConnectedOnLeft);
            button->addListener (this);
            addAndMakeVisible (button);
        }
    }

    updateRows();

    // The panel grows but does not shrink: 21 rows need 34 + 462 + 45 = 541 and fit in 550, while
    // 22 need 563. A size change calls resized() by itself; otherwise it is called directly to
    // place new widgets.
    const auto needed = firstRowY + rowPitch * available.getNumChildren() + 45;
    if (needed > getHeight())
        setSize (getWidth(), needed);
    else
        resized();
    repaint();
}

// Needs one child in available for each button, which showAvailable ensures before calling. It
// also touches the disk: installers are looked up here, and that of an up-to-date product is
// deleted.
void UpdatePanel::updateRows()
{
    for (int i = 0; i < actionButtons.size(); ++i)
    {
        const auto row = available.getChild (i);
        const auto key = productKey (row["product"].toString());
        const auto installedProduct = key.isNotEmpty() ? installed.getChildWithName (key) : juce::ValueTree();
        const auto installer = installerFile (row["download"].toString(), updatesFolder);
        // existsAsFile() is false for a folder, so a folder bearing the installer's name counts as
        // no installer.
        const auto hasInstaller = installer != juce::File() && installer.existsAsFile();

        auto& button = *actionButtons[i];
        switch (actionFor (installedProduct.isValid(), installedProduct.getProperty ("version", 0), row["version"],
                           hasInstaller))
        {
            case Action::getUpdate:
                button.setButtonText ("Get Update");
                button.setEnabled (true);
                button.setColour (juce::TextButton::buttonColourId, juce::Colours::green);
                button.setColour (StyleSheet::fillColourId, juce::Colours::yellowgreen);
                button.setToggleState (true, juce::dontSendNotification);
                break;
            case Action::upToDate:
                button.setButtonText ("Up To Date");
                button.setEnabled (false);
                button.setColour (StyleSheet::fillColourId, juce::Colours::lightgrey);
                button.setColour (juce::TextButton::buttonColourId, juce::Colours::lightgrey);
                // Only a plain file; a folder of that name is never removed on the service's word.
                if (hasInstaller && !installer.isSymbolicLink())
                    installer.deleteFile();
                break;
            case Action::install:
                button.setButtonText ("Install");
                button.setColour (juce::TextButton::textColourOffId, findColour (StyleSheet::accentColourId));
                break;
            case Action::download:
                button.setButtonText ("Download");
                break;
            case Action::newer:
                break;
        }
    }
}

void UpdatePanel::resized()
{
    for (int i = 0; i < actionButtons.size(); ++i)
    {
        links[i]->setBounds (cell (i, 0));
        actionButtons[i]->setBounds (cell (i, 3));
    }
}

// Whatever its text says, "Install" included, the button opens the product's page; no installer is
// run here. A button that is not in the list gives row -1 and is ignored.
void UpdatePanel::buttonClicked (juce::Button* button)
{
    const auto row = actionButtons.indexOf (dynamic_cast<juce::TextButton*> (button));
    if (row < 0 || row >= links.size())
        return;

    if (auto& open = MySharedData::pageOpener())
        open (juce::URL (dynamic_cast<ProductLink*> (links[row])->address));
    // Hiding the panel also stops the timer, through visibilityChanged.
    setVisible (false);
}

// The pause is set from the current delay before that doubles, so the pauses run 1, 2, 4, 8, 16,
// 32 and then 60 seconds, where 64 is cut to the maximum.
void UpdatePanel::askForVersions()
{
    adaptor->getAllCurrentVersions();
    nextAskMs = juce::Time::getMillisecondCounter() + (juce::uint32) retryDelayMs;
    retryDelayMs = juce::jmin (retryDelayMs * 2, maxRetryDelayMs);
}

void UpdatePanel::timerCallback()
{
    // Only while checking: the dots move, and once the pause since the last request has passed, an
    // idle client asks again.
    if (available.getNumChildren() > 0)
        return;
    const auto now = juce::Time::getMillisecondCounter();
    // The signed difference survives the wrap of the 32-bit counter. With nextAskMs at 100 just
    // past the wrap and now 16 ms before it, the result is -116, so the panel still waits.
    if (!adaptor->isBusy() && (juce::int32) (now - nextAskMs) >= 0)
        askForVersions();
    repaint();
}

void UpdatePanel::visibilityChanged()
{
    if (isVisible())
        startTimer (timerIntervalMs);
    else
        stopTimer();
}

void UpdatePanel::paint (juce::Graphics& g)
{
    shiftColours();
    const auto u = (getWidth() - 40) * 0.25;
    const auto foreground = findColour (StyleSheet::foregroundColourId);

    if (available.getNumChildren() == 0)
    {
        // One to four dots, one more each quarter of a second: 600 ms into a second gives 600 /
        // 250 + 1 = 3.
        const auto dots =
            juce::String::repeatedString (".", (int) (juce::Time::getMillisecondCounter() % 1000) / 250 + 1);
        g.setColour (foreground);
        g.setFont (15.0f);
        g.drawText (dots + " Checking Online " + dots, getLocalBounds(), juce::Justification::centred, false);
    }

    g.setColour (foreground);
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    const char* const headers[] = { "Software", "Installed", "Available" };
    for (int column = 0; column < 3; ++column)
        g.drawText (headers[column], juce::Rectangle<int> ((int) (20 + column * u), 10, (int) u, 20),
                    juce::Justification::centred, false);

    g.setFont (15.0f);
    for (int i = 0; i < available.getNumChildren() && i < actionButtons.size(); ++i)
    {
        const auto row = available.getChild (i);
        // A product whose name keeps no letters has no key (and no empty identifier is ever made).
        const auto key = productKey (row["product"].toString());
        const auto installedProduct = key.isNotEmpty() ? installed.getChildWithName (key) : juce::ValueTree();
        // Each row turns the hue by a further 0.02, so neighbouring rows can be told apart.
        const auto cellColour =
            findColour (StyleSheet::panelColourId).withAlpha (0.9f).withRotatedHue (0.02f * (float) i);

        for (int column = 0; column < 3; ++column)
        {
            g.setColour (cellColour);
            g.fillRect (cell (i, column));
        }
        g.setColour (foreground);
        const auto have = installedProduct.isValid() ? installedProduct.getProperty ("version", 0) : juce::var (0);
        // Drawn from the same rounded value that actionFor compares, so the numbers shown agree
        // with the button. A product that is not installed shows 0.00.
        g.drawText (juce::String ((double) versionInHundredths (have) / 100.0, 2), cell (i, 1),
                    juce::Justification::centred, false);
        g.drawText (juce::String ((double) versionInHundredths (row["version"]) / 100.0, 2), cell (i, 2),
                    juce::Justification::centred, false);
    }
}
