/*
 * Lets the user edit the scan folders in a window of its own and passes the list to the manager
 * when the button is clicked. The panel keeps no scanning flag: the dark overlay and the timer
 * both ask the manager, and the timer's repaints make the overlay come and go.
 */
#include "content/ScanForAudioWindow.h"

#include "content/LibraryManager.h"
#include "base/PaletteColours.h"

namespace
{
// The program's colour when the look and feel defines it, else a neutral stand-in (a plain JUCE look
// and feel, as in tests, knows none of them).
juce::Colour styleColour (const juce::Component& component, int colourId, juce::Colour fallback)
{
    // Asked first because findColour() asserts and gives black for a colour the look and feel does
    // not define.
    return component.getLookAndFeel().isColourSpecified (colourId) ? component.findColour (colourId, true) : fallback;
}
} // namespace

ScanForAudioUI::ScanForAudioUI (LibraryManager& owner)
    : manager (owner)
{
    scanButton.addListener (this);
    addAndMakeVisible (scanButton);
    addAndMakeVisible (folderList);
    // Edits stay in this list until a click on the button hands them to the manager.
    folderList.setPath (manager.searchPath);
    folderList.setColour (juce::TextEditor::highlightColourId,
                          styleColour (*this, PaletteColours::raisedColourId, juce::Colours::darkgrey));
    // Comes last because it calls resized(), which places the children; the window also takes its
    // first size from it.
    setSize (widthPixels, heightPixels);
}

ScanForAudioUI::~ScanForAudioUI()
{
    scanButton.removeListener (this);
}

void ScanForAudioUI::paint (juce::Graphics& g)
{
    g.setColour (
        styleColour (*this, PaletteColours::foregroundColourId, juce::Colours::white).withMultipliedAlpha (0.7f));
    g.setFont (juce::Font (15.0f, juce::Font::italic));
    g.drawText ("Folders to Scan", 10, 10, getWidth() - 20, 15, juce::Justification::centred, true);
}

void ScanForAudioUI::paintOverChildren (juce::Graphics& g)
{
    if (!manager.isScanning())
        return;
    g.fillAll (juce::Colours::black.withAlpha (0.66f));
    g.drawText ("scanning", getLocalBounds(), juce::Justification::centred, true);
}

void ScanForAudioUI::resized()
{
    // At the full height of 420 the list covers 30 to 380 and the button 390 to 410, below a
    // heading that ends at 25.
    folderList.setBounds (10, 30, getWidth() - 20, getHeight() - 70);
    scanButton.setBounds (getWidth() / 2 - 25, getHeight() - 30, 50, 20);
}

void ScanForAudioUI::buttonClicked (juce::Button* button)
{
    if (button != &scanButton)
        return;
    manager.scanFolders (folderList.getPath());
    startTimer (100);
}

void ScanForAudioUI::timerCallback()
{
    // The repaint comes before the check, so the tick that finds the scan over also redraws the
    // panel without the overlay.
    repaint();
    if (!manager.isScanning())
        stopTimer();
}

//==================================================================================================
ScanForAudioWindow::ScanForAudioWindow (LibraryManager& manager)
    : juce::DocumentWindow (
          "Scan for Audio",
          juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
          juce::DocumentWindow::closeButton, true)
{
    // The window owns the panel and is fitted to it, which gives the size that is enlarged by 20
    // pixels each way below.
    setContentOwned (new ScanForAudioUI (manager), true);
    setAlwaysOnTop (true);
    setTitleBarHeight (20);
    centreWithSize (getWidth() + 20, getHeight() + 20);
    // Set here because styleColour() needs a constructed component; the base class started with
    // the default look and feel's colour.
    setColour (juce::ResizableWindow::backgroundColourId,
               styleColour (*this, PaletteColours::panelColourId, juce::Colours::black));
    setColour (juce::DocumentWindow::textColourId,
               styleColour (*this, PaletteColours::accentColourId, juce::Colours::white));
    setVisible (true);
}

ScanForAudioWindow* ScanForAudioWindow::open (LibraryManager& manager)
{
    auto* window = new ScanForAudioWindow (manager);
    manager.registerScanWindow (window);
    return window;
}

void ScanForAudioWindow::closeButtonPressed()
{
    // This also deletes the owned panel and so ends its timer; no member may be used afterwards.
    delete this;
}
