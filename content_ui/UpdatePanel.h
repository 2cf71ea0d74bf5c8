#pragma once

#include "widgets/ColorShiftingComponent.h"

#include <functional>
#include <memory>

class API_Adaptor;

// The "GET UPDATES" page of the account panel: the current version of every product from the
// content service next to the installed one, with a button per product that opens its web page.
// It also removes installers older than three days from the Updates folder.
//
// Row widgets are made when a reply arrives (never while painting), one row per product of the
// newest reply. Versions are compared as they are shown, to two decimals. An installer's file name
// comes from the service: only a plain name directly in the Updates folder is ever looked at or
// deleted, and never a folder.
//
// The panel asks the service once when it is made (each time the account panel opens). While the
// answer is unusable (no connection, an error page, an empty list) it asks again only while it is
// shown, each time after a pause twice as long as the one before (from firstRetryDelayMs up to
// maxRetryDelayMs), so a failing service is never asked at the pace of the animation.
//
// Message thread; the request runs on the panel's own client. The timer runs only while the panel
// is visible and repaints only while it is still checking.
class UpdatePanel : public ColorShiftingComponent,
                    public juce::Button::Listener,
                    public juce::ChangeListener,
                    public juce::Timer
{
public:
    enum class Action
    {
        download,  // not installed, no installer here
        install,   // not installed, its installer is here
        getUpdate, // installed, older than available
        upToDate,  // installed, the available version
        newer      // installed, newer than available: the button is left alone
    };

    // The installed list: one child per product key with its "version" (the account tree).
    explicit UpdatePanel (juce::ValueTree installed);
    ~UpdatePanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;
    void visibilityChanged() override;

    // Shows a list of products ("product", "version", "download" per child).
    void showAvailable (const juce::ValueTree& available);

    int getNumRows() const noexcept { return actionButtons.size(); }
    juce::TextButton* getActionButton (int row) const { return actionButtons[row]; }
    juce::HyperlinkButton* getLink (int row) const { return links[row]; }
    API_Adaptor& getClient() noexcept { return *adaptor; }

    static constexpr int timerIntervalMs = 66;
    static constexpr int firstRetryDelayMs = 1000;
    static constexpr int maxRetryDelayMs = 60000;
    static constexpr int firstRowY = 34;
    static constexpr int rowPitch = 22;
    static constexpr double maxInstallerAgeDays = 3.0;

    // The display name with everything but ASCII letters, digits and "_" removed. Pure.
    static juce::String productKey (const juce::String& productName);
    // The product's web page. Pure.
    static juce::String productPage (const juce::String& productName);
    // Versions to two decimals, as shown: 1.2 and "1.20" are equal, "1.25" is newer. Pure.
    static juce::int64 versionInHundredths (const juce::var& version);
    static Action actionFor (bool isInstalled, const juce::var& installedVersion, const juce::var& availableVersion,
                             bool hasInstaller);
    // The installer a "download" address names in the folder: its last path segment, decoded, when
    // that is a plain file name; otherwise no file (File()). Pure.
    static juce::File installerFile (const juce::String& downloadAddress, const juce::File& updatesFolder);

    // Deletes the "*.pkg" and "*.exe" files in the folder and below whose age is more than three
    // days; links are not followed. The age of a file is asked of the given function (creation
    // time on the platforms that keep one).
    static void deleteStaleInstallers (const juce::File& updatesFolder, juce::Time now,
                                       const std::function<juce::Time (const juce::File&)>& creationTimeOf);

private:
    class ProductLink;
    class ActionButton;
    void updateRows();
    // Sends the updates request and sets when the next one may go, each pause twice the last.
    void askForVersions();
    juce::Rectangle<int> cell (int row, int column) const;

    std::unique_ptr<API_Adaptor> adaptor;
    juce::ValueTree installed;
    juce::ValueTree available{ "response" };
    juce::OwnedArray<juce::HyperlinkButton> links;
    juce::OwnedArray<juce::TextButton> actionButtons;
    juce::File updatesFolder;
    juce::uint32 nextAskMs = 0; // millisecond counter
    int retryDelayMs = firstRetryDelayMs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdatePanel)
};
