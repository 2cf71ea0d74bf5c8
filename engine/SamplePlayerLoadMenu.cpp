#include "engine/SamplePlayer.h"

#include "content/LibraryManager.h"
#include "content/ScanForAudioWindow.h"
#include "engine/ScannerPresetUploader.h"
#include "frame/PresetBrowserOpener.h"

#include <limits>

namespace
{
// A copy of the menu whose item ids are moved by offset; submenus are copied likewise. Separators
// and section headers (id 0) keep their id; an item whose new id would not fit is left out.
juce::PopupMenu withShiftedIds (const juce::PopupMenu& source, int offset)
{
    juce::PopupMenu result;
    for (juce::PopupMenu::MenuItemIterator it (source); it.next();)
    {
        juce::PopupMenu::Item item (it.getItem());
        if (item.subMenu != nullptr)
            item.subMenu = std::make_unique<juce::PopupMenu> (withShiftedIds (*item.subMenu, offset));
        else if (item.itemID > 0)
        {
            if (item.itemID > std::numeric_limits<int>::max() - offset)
                continue;
            item.itemID += offset;
        }
        result.addItem (std::move (item));
    }
    return result;
}

std::unique_ptr<juce::Drawable> menuIcon (LibraryManager& library, int iconNumber)
{
    return library.menuIconSource != nullptr ? library.menuIconSource (iconNumber) : nullptr;
}
} // namespace

juce::PopupMenu SamplePlayer::createLoadMenu()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& library = sharedData->getLibraryManager();

    juce::PopupMenu menu;
    menu.addSubMenu ("Samples", library.getSamplesMenu (&loadMenuSamples), true,
                     menuIcon (library, LibraryManager::samplesIconNumber));
    // The library numbers tracks from 1; here they move to a range of their own (see
    // firstTrackMenuId), so no track can stand for one of the fixed items below.
    menu.addSubMenu ("Tracks", withShiftedIds (library.getTracksMenu (&loadMenuTracks), firstTrackMenuId - 1), true,
                     menuIcon (library, LibraryManager::tracksIconNumber));
    menu.addSeparator();
    // TODO(issue 11): each of these as a custom item with the look and feel's icon once the style
    // sheet draws its icons.
    menu.addItem (loadFileMenuId, "Load File");
    menu.addItem (scanForAudioMenuId, "Scan for Audio");
    menu.addItem (browseOnlineMenuId, "Browse Online");
    return menu;
}

void SamplePlayer::triggerLoadDialog (int menuResult)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (menuResult <= 0)
        return;

    auto& library = sharedData->getLibraryManager();

    // The menu's own copies: the library's trees may have been rescanned and resorted while it was
    // open, so an index into them could name another clip.
    if (menuResult >= firstTrackMenuId)
    {
        loadOnlineClip (loadMenuTracks.getChild (menuResult - firstTrackMenuId).createCopy());
        return;
    }

    if (menuResult >= LibraryManager::firstSampleMenuId)
    {
        loadOnlineClip (loadMenuSamples.getChild (menuResult - LibraryManager::firstSampleMenuId).createCopy());
        return;
    }

    switch (menuResult)
    {
        case loadFileMenuId:
        {
            fileChooser =
                std::make_unique<juce::FileChooser> ("Load Audio", juce::File(), "*.wav;*.aif;*.aiff;*.mp3", true);
            juce::WeakReference<InternalPlugin> self (this);
            fileChooser->launchAsync (juce::FileBrowserComponent::openMode |
                                          juce::FileBrowserComponent::canSelectFiles |
                                          juce::FileBrowserComponent::canSelectDirectories,
                                      [self] (const juce::FileChooser& chooser)
                                      {
                                          if (auto* plugin = self.get())
                                              static_cast<SamplePlayer*> (plugin)->loadChosenFile (chooser.getResult());
                                      });
            break;
        }
        case scanForAudioMenuId:
            ScanForAudioWindow::open (library);
            break;
        case browseOnlineMenuId:
            PresetBrowserOpener::open (*this);
            break;
        case presetUploaderMenuId:
            // One scan at a time: a second request while one runs is ignored.
            if (presetUploader != nullptr && presetUploader->isThreadRunning())
                break;
            presetUploader.reset();
            presetUploader = std::make_unique<ScannerPresetUploader> (*this);
            break;
        default:
            break;
    }
}

void SamplePlayer::loadChosenFile (const juce::File& chosen)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The dialog also lets the user pick a folder, which the deck refuses with its reason; a dialog
    // closed without a choice says nothing.
    if (chosen != juce::File())
        loadMediaFile (chosen);
}

void SamplePlayer::stopPresetUploader()
{
    if (presetUploader != nullptr)
        presetUploader->stop();
}
