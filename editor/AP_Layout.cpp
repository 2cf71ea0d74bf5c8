/*
 * Builds and runs the header bar above a processor's panel, keeps the panel placed below it, and
 * paints a status band and a soft glow over both. Nearly every change ends in resized(): row
 * toggles, added header components, a child changing size and the scaling pass of AP_Editor. It
 * works in unscaled pixels, then sets the layout's own size to fit, which makes AP_Editor
 * recompute the scale. AP_Editor also writes miniview, panelWidth, panelHeight and glowDirty here
 * before it calls resized() or lets a paint follow. A timer polls the parameters and the window
 * position, and the paint methods read the results.
 */
#include "editor/AP_Layout.h"

#include "content_ui/AccountUI.h"
#include "content_ui/PresetBrowserLayout.h"
#include "content_ui/PresetSavePanel.h"
#include "editor/AudioSettingsLayout.h"
#include "editor/ChainView.h"
#include "editor/ColorShifter.h"
#include "frame/InternalPlugin.h"
#include "widgets/CustomMenuItem.h"
#include "widgets/Screen.h"
#include "widgets/SettingsWindow.h"
#include "widgets/StyleSheet.h"

namespace
{
// The header row covers y 2 to 23. The band in paintOverChildren() and the panel top in
// getPanelTop() start just below it with literal offsets (24 and 25), so a change here has to be
// carried over to them.
constexpr int rowY = 2, rowHeight = 21;

// The five-pointed star of the favourites button.
std::unique_ptr<juce::Drawable> makeStar()
{
    // Five points with inner radius 5 and outer radius 10 around (10, 10), so the shape lies
    // inside a 20 by 20 box.
    juce::Path star;
    star.addStar ({ 10.0f, 10.0f }, 5, 5.0f, 10.0f);
    auto d = std::make_unique<juce::DrawablePath>();
    d->setPath (star);
    d->setFill (juce::Colour (0xffffff00));
    d->setStrokeFill (juce::Colours::transparentBlack);
    return d;
}

// Returns a drawable by value, with an empty path when the style sheet has no such icon, so
// callers can take its address without a null test.
juce::DrawablePath iconOrBlank (int index)
{
    if (auto icon = StyleSheet::copyDefaultIcon (index))
        return *icon;
    return {};
}
} // namespace

// p must not be null: the initialiser list already reads its parameters. The layout owns
// ownedPanel, which may be null, and the code below tests for that wherever it touches the panel.
AP_Layout::AP_Layout (juce::Component* ownedPanel, InternalPlugin* p)
    : shared (MySharedData::getInstance())
    , panel (ownedPanel)
    , enableButton (p->enabledParam.get())
    , liveButton (p->liveParam.get())
    , modRow (p)
    , quickLaunch (p)
    , presetBox (p)
    , notification (p)
    , cpuMeter (p)
    , processor (p)
{
    // The rooms below the editor (the sample player's load menu) open the browser through its opener.
    PresetBrowserLayout::install();

    // "Enabled" cannot be read on the header's 21-pixel square: the switch shows the power sign
    // unless its parameter brings an icon of its own.
    if (auto* value = p->enabledParam->getValueObject(); value != nullptr && value->icon.isEmpty())
        if (auto power = StyleSheet::copyDefaultIcon (StyleSheet::powerIcon))
            value->setIcon (power->getPath());

    // The panel's enabled state follows the parameter value rather than any state of the button.
    // Both pointers are tested at press time because the processor is held weakly and the panel is
    // optional.
    enableButton.onPress = [this]
    {
        if (panel != nullptr && processor != nullptr)
            panel->setEnabled (processor->enabledParam->getCurrentValue() != 0.0f);
    };

    setIcon (automationButton, StyleSheet::pointsCurveIcon);
    automationButton.setTooltip ("Automation & Mods");
    automationButton.setClickingTogglesState (true);
    const juce::Colour purple (0xff800080);
    automationButton.setColour (juce::TextButton::buttonOnColourId, purple);
    automationButton.setColour (juce::TextButton::textColourOffId, purple);
    automationButton.setColour (juce::TextButton::textColourOnId, purple.withMultipliedLightness (2.0f));

    // The button makes its own copy of the drawable, so the temporary star may be destroyed at the
    // end of this statement.
    favouritesButton.setImages (makeStar().get());
    favouritesButton.setClickingTogglesState (true);

    prevButton.setTooltip ("Previous Preset");
    // Connected edges are JUCE bit flags: 1 left, 2 right, 4 top, 8 bottom. Here the right edge
    // joins the preset box; the next button uses 1 to join it from the other side, and 12 below
    // means top and bottom.
    prevButton.setConnectedEdges (2);
    // Clicking does not toggle this button, so the state set here lasts and it is drawn in its
    // "on" look throughout. The same holds for the other buttons set to true below.
    prevButton.setToggleState (true, juce::dontSendNotification);
    nextButton.setTooltip ("Next Preset");
    nextButton.setConnectedEdges (1);
    nextButton.setToggleState (true, juce::dontSendNotification);

    setIcon (browseButton, StyleSheet::searchIcon);
    browseButton.setTooltip ("Browse presets");
    browseButton.setConnectedEdges (12);
    browseButton.setToggleState (true, juce::dontSendNotification);

    setIcon (saveButton, StyleSheet::newFolderIcon);
    saveButton.setTooltip ("Save preset");
    saveButton.setConnectedEdges (3);
    saveButton.setToggleState (true, juce::dontSendNotification);

    setIcon (refreshButton, StyleSheet::refreshIcon);
    refreshButton.setTooltip ("Refresh\nRefresh this preset from the server");
    refreshButton.setConnectedEdges (3);
    refreshButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    refreshButton.setWantsKeyboardFocus (false);

    setIcon (menuButton, StyleSheet::menuIcon);
    menuButton.setConnectedEdges (3);
    menuButton.setToggleState (true, juce::dontSendNotification);
    menuButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffffd700).withAlpha (0.0f));

    chainButton.setTooltip ("FX\nShow the master effect chain");
    chainButton.setConnectedEdges (3);
    chainButton.setWantsKeyboardFocus (false);

    debugButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffffa500));
    debugButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffffa500));

    // All ten share one listener; buttonClicked() tells them apart by address.
    for (auto* b : std::initializer_list<juce::Button*>{ &automationButton, &favouritesButton, &prevButton, &nextButton,
                                                         &browseButton, &saveButton, &refreshButton, &menuButton,
                                                         &chainButton, &debugButton })
        b->addListener (this);

    addAndMakeVisible (enableButton);
    addAndMakeVisible (liveButton);
    addAndMakeVisible (automationButton);
    addAndMakeVisible (modRow);
    // Children added with addChildComponent are not made visible here. resized() shows the meter,
    // metronome, chain button, debug button and quick launch row when their conditions hold.
    addChildComponent (cpuMeter);
    addAndMakeVisible (favouritesButton);
    if (panel != nullptr)
        addAndMakeVisible (*panel);
    addAndMakeVisible (presetBox);
    addAndMakeVisible (prevButton);
    addAndMakeVisible (nextButton);
    addAndMakeVisible (browseButton);
    addAndMakeVisible (saveButton);
    addAndMakeVisible (refreshButton);
    addAndMakeVisible (menuButton);
    addChildComponent (chainButton);
    addChildComponent (debugButton);
    addChildComponent (metronome);
    addChildComponent (notification);
    addChildComponent (quickLaunch);
    setPaintingIsUnclipped (true);

    // No child has bounds yet, so the fit test inside compares 0 with 0 and hides nothing. The
    // first real test comes with the setSize call below.
    setPresetControlsVisible (true);
    p->addListener (this);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    startTimer (100);

    // The natural size of the panel, never below the minimums. AP_Editor divides by it to get the
    // scale, and resized() uses it as the lower bound for the panel, so both values must be set
    // before setSize.
    baseWidth = (float) juce::jmax (panel != nullptr ? panel->getWidth() : 0, minimumWidth);
    baseHeight = (float) juce::jmax (panel != nullptr ? panel->getHeight() : 0, minimumHeight);
    // This calls resized(), which enlarges the layout by the margins and the header. With both
    // rows closed and no extra panel room, a base of 800 by 500 becomes 808 by 529.
    setSize ((int) baseWidth, (int) baseHeight);
}

AP_Layout::~AP_Layout()
{
    stopTimer();
    // The processor is held weakly, so it may already be gone; if it lives on, it must not keep a
    // listener that is being destroyed.
    if (processor != nullptr)
        processor->removeListener (this);
    // The colour panel is not owned by anyone; it must not outlive the window it re-colours.
    if (colourPanel != nullptr)
        delete colourPanel.getComponent();
    // Extra components belong to their callers, so they are only detached here, not deleted.
    for (auto* c : extraComponents)
        removeChildComponent (c);
}

void AP_Layout::setIcon (juce::DrawableButton& b, int icon)
{
    // The local drawable can go out of scope because the button copies it. It is passed twice, as
    // the normal image and as the image for the toggled-on state, so the icon is the same in both.
    const auto image = iconOrBlank (icon);
    b.setImages (&image, nullptr, nullptr, nullptr, &image);
}

void AP_Layout::setPresetControlsVisible (bool shouldBeVisible)
{
    // The wish is stored apart from what is shown. Asking for the controls during the mini view
    // leaves them hidden, and resized() applies the stored value once the mini view ends.
    presetControlsVisible = shouldBeVisible;
    showPresetControls (shouldBeVisible && !miniview);
}

void AP_Layout::showPresetControls (bool shouldBeVisible)
{
    for (auto* c : std::initializer_list<juce::Component*>{ &presetBox, &nextButton, &prevButton, &browseButton,
                                                            &refreshButton, &saveButton, &favouritesButton })
        c->setVisible (shouldBeVisible);
    // Must follow the loop, which would otherwise make buttons visible that have no room.
    hideControlsThatDoNotFit();
}

void AP_Layout::hideControlsThatDoNotFit()
{
    // At the narrowest headers the buttons right of the preset box would run under the chain and
    // menu buttons: those that do not fit stay hidden rather than overlap them.
    const int limit = chainButton.isVisible() ? chainButton.getX() : menuButton.getX();
    // Hidden buttons keep their bounds, so the test works for them too. For example, in a header
    // 400 wide with the chain button at x 350, the favourites button spans 346 to 367 and is
    // hidden, while refresh ends at 338 and stays.
    for (auto* b :
         std::initializer_list<juce::Component*>{ &browseButton, &saveButton, &refreshButton, &favouritesButton })
        if (b->getRight() > limit)
            b->setVisible (false);
}

void AP_Layout::setAutomationButtonVisible (bool shouldBeVisible)
{
    // Only the button is affected. An open modulation row stays open, since the row and the
    // panel's position follow the toggle state, and extra components still start to the right of
    // the button's place.
    automationButton.setVisible (shouldBeVisible);
}

void AP_Layout::addExtraComponent (juce::Component* c)
{
    if (c == nullptr)
        return;
    // The raw pointer is used by later layouts and by the destructor, so the component has to
    // outlive this layout. Its visibility is left as the caller set it, and its width should be
    // set beforehand because resized() keeps it.
    extraComponents.add (c);
    addChildComponent (c);
    resized();
}

// ---- Layout ------------------------------------------------------------------------------------

void AP_Layout::resized()
{
    // Positions are computed from the current width, and the last step may change that width. The
    // setSize there runs this method again, so the second pass places everything for the final
    // size; it then finds the wanted size reached and stops.
    const int w = getWidth();
    // The mini view hides the controls without forgetting whether they are wanted.
    showPresetControls (presetControlsVisible && !miniview);

    if (miniview)
    {
        // The panel takes the parent's whole area and comes to the front, covering the header
        // children that are still visible. The return skips the size fitting at the end, so the
        // layout keeps its unscaled size for when the full view comes back.
        if (panel != nullptr)
        {
            if (auto* parent = getParentComponent())
                panel->setBounds (0, 0, parent->getWidth(), parent->getHeight());
            panel->toFront (false);
        }
        return;
    }

    enableButton.setBounds (4, rowY, rowHeight, rowHeight);
    liveButton.setBounds (25, rowY, rowHeight, rowHeight);
    // The row is built outwards from the centred preset box. At width 808 the box spans 354 to
    // 454, and each button then takes its place from its neighbour, so the order of these lines
    // matters.
    presetBox.setBounds (w / 2 - 50, rowY, 100, rowHeight);
    prevButton.setBounds (presetBox.getX() - rowHeight, rowY, rowHeight, rowHeight);
    nextButton.setBounds (presetBox.getRight(), rowY, rowHeight, rowHeight);
    browseButton.setBounds (nextButton.getRight() + 4, rowY, rowHeight, rowHeight);
    saveButton.setBounds (browseButton.getRight(), rowY, rowHeight, rowHeight);
    refreshButton.setBounds (saveButton.getRight(), rowY, rowHeight, rowHeight);
    favouritesButton.setBounds (refreshButton.getRight() + 8, rowY, rowHeight, rowHeight);
    menuButton.setBounds (w - rowHeight - 4, rowY, rowHeight, rowHeight);
    const bool hasChain = processor != nullptr && processor->getEffectsHost() != nullptr;
    chainButton.setVisible (hasChain);

    // The tempo widget and the load meter belong to the program's own header, the top processor's:
    // the tempo is the shared transport's, and the load measured there is the whole program's. They
    // take the room right of the preset controls and show only where it holds them.
    const bool wantsHeaderWidgets = processor != nullptr && processor->isTopLevel();
    // Taken from the button's bounds, so the room stays reserved even when the favourites button
    // is hidden.
    const int presetControlsRight = favouritesButton.getRight() + 8;
    const int chainWidth = hasChain ? rowHeight + 4 : 0;
    // The test also counts the chain button, the load meter and its gap of 4. When the header gets
    // narrower, the metronome therefore gives way first, and the meter can take its room and
    // remain.
    metronome.setVisible (wantsHeaderWidgets &&
                          menuButton.getX() - metronomeWidth - chainWidth - cpuMeterWidth - 4 >= presetControlsRight);
    if (metronome.isVisible())
        metronome.setBounds (menuButton.getX() - metronomeWidth, rowY, metronomeWidth, rowHeight);
    const int chainRight = metronome.isVisible() ? metronome.getX() : menuButton.getX();
    chainButton.setBounds (chainRight - rowHeight - 4, rowY, rowHeight, rowHeight);
    const int meterRight = (hasChain ? chainButton.getX() : chainRight) - 4;
    cpuMeter.setBounds (meterRight - cpuMeterWidth, rowY + 2, cpuMeterWidth, rowHeight - 4);
    cpuMeter.setVisible (wantsHeaderWidgets && cpuMeter.getX() >= presetControlsRight);
    automationButton.setBounds (liveButton.getRight() + 16, rowY, rowHeight, rowHeight);
    // Needs the menu and chain positions set above. The earlier call through showPresetControls()
    // ran on the bounds of the previous layout.
    hideControlsThatDoNotFit();

    if (shared->showDebug.load())
    {
        debugButton.setVisible (true);
        debugButton.setBounds (w - 40, 30, 35, rowHeight);
        // With the rows closed the button's top at y 30 lies over the panel, which starts at 25,
        // so it has to stay in front of it.
        debugButton.setAlwaysOnTop (true);
        if (panel != nullptr)
            panel->resized();
    }
    else
    {
        debugButton.setVisible (false);
    }

    // The first extra component starts at x 91. Each keeps its own width and gets the row's
    // height; a hidden one still takes up its width.
    int x = automationButton.getRight() + 8;
    for (auto* c : extraComponents)
    {
        c->setBounds (x, rowY, c->getWidth(), rowHeight);
        x += c->getWidth();
    }

    quickLaunch.setVisible (favouritesButton.getToggleState());
    if (quickLaunch.isVisible())
        quickLaunch.setBounds (4, 25, w - 8, quickLaunchHeight);
    modRow.setVisible (automationButton.getToggleState());
    if (modRow.isVisible())
        modRow.setBounds (4, 29, w - 8, modRowHeight);

    // The toggles decide the panel's top, and the panel gets the larger of its natural size and
    // the room AP_Editor offers in a freely resized window. A zero in panelWidth or panelHeight
    // therefore means the natural size.
    const int top = getPanelTop();
    const int pw = juce::jmax ((int) baseWidth, panelWidth), ph = juce::jmax ((int) baseHeight, panelHeight);
    if (panel != nullptr)
        panel->setBounds (4, top, pw, ph);
    const int wantedW = pw + 8, wantedH = top + ph + 4;
    // A new size also reaches AP_Editor through its childBoundsChanged(), which scales the layout
    // again. This is how opening a row makes the window taller at a fixed aspect ratio.
    if (getWidth() != wantedW || getHeight() != wantedH)
        setSize (wantedW, wantedH);
}

int AP_Layout::getPanelTop() const
{
    // Read from the toggle states rather than from the rows' visibility or bounds, because
    // AP_Editor asks for this value before resized() has updated them. When both rows are switched
    // on, the modulation row alone decides.
    if (automationButton.getToggleState())
        return 29 + modRowHeight + 4;
    if (favouritesButton.getToggleState())
        return 25 + quickLaunchHeight + 2;
    return 25;
}

void AP_Layout::childBoundsChanged (juce::Component* child)
{
    // A panel that resizes itself is put back to the size resized() works out. The header buttons
    // are left out, as resized() moves them itself; its own change to the panel does come back
    // here, but the repeated call sets equal bounds and ends.
    if (child == panel.get() || child == &quickLaunch)
        resized();
}

bool AP_Layout::keyPressed (const juce::KeyPress& key)
{
    // AP_Editor offers keys here first. A false result, also given when there is no panel, lets it
    // decide whether the key may reach the host.
    return panel != nullptr && panel->keyPressed (key);
}

bool AP_Layout::keyStateChanged (bool isKeyDown)
{
    return panel != nullptr && panel->keyStateChanged (isKeyDown);
}

// ---- Buttons and menu --------------------------------------------------------------------------

void AP_Layout::buttonClicked (juce::Button* b)
{
    if (b == &automationButton || b == &favouritesButton)
    {
        // The button has already flipped its toggle state when the listener is called, so this
        // layout opens or closes the row at once.
        resized();
    }
    else if (b == &menuButton)
    {
        // The menu is asynchronous and the editor may be closed while it is open, so the callback
        // holds a pointer that turns null with the layout. Dismissing the menu gives 0, which
        // handleMenuResult() ignores.
        juce::Component::SafePointer<AP_Layout> self (this);
        buildMainMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton),
                                       [self] (int result)
                                       {
                                           if (self != nullptr)
                                               self->handleMenuResult (result);
                                       });
    }
    else if (processor != nullptr)
    {
        if (b == &saveButton)
        {
            PresetSavePanel::open (*processor.get());
            resized();
        }
        else if (b == &browseButton)
            PresetBrowserLayout::open (*processor.get());
        else if (b == &nextButton)
            processor->loadNextPreset();
        else if (b == &prevButton)
            processor->loadPreviousPreset();
        else if (b == &refreshButton)
            processor->reloadCurrentPreset();
        else if (b == &chainButton)
            showEffectChain();
    }
    repaint();
}

juce::PopupMenu AP_Layout::buildMainMenu()
{
    juce::PopupMenu menu;
    // The ids are a contract with handleMenuResult(): a new or renumbered item needs the matching
    // change there. The null argument means the item has no submenu.
    const auto add = [&menu] (int id, int icon, const char* title, const char* text)
    { menu.addCustomItem (id, std::make_unique<CustomMenuItem> (iconOrBlank (icon), text, false), nullptr, title); };

    add (1, StyleSheet::homeIcon, "Account", "My Account");
    const auto type = processor != nullptr ? processor->wrapperType : juce::AudioProcessor::wrapperType_Undefined;
    // Inside a host the audio device belongs to the host, so the item appears only in the
    // standalone program or when no plugin wrapper is in use. showAudioSettings() repeats the test
    // for other callers.
    if (type == juce::AudioProcessor::wrapperType_Standalone || type == juce::AudioProcessor::wrapperType_Undefined)
        add (2, StyleSheet::gearIcon, "Audio & Midi", "Audio & Midi");
    add (3, StyleSheet::colourSquareIcon, "Change Colors", "Change Colors");
    add (4, StyleSheet::pointsCurveIcon, "Mods", "Mix Mods");

    if (shared->hasDeveloperRights())
    {
        juce::PopupMenu admin;
        auto colour = findColour (StyleSheet::foregroundColourId);
        const auto item = [&admin, &colour] (int id, const char* text)
        {
            admin.addColouredItem (id, text, colour);
            // The colour is captured by reference, so each item is drawn a little further round
            // the hue circle than the one before; the sixth is 0.10 away from the first.
            colour = colour.withRotatedHue (0.02f);
        };
        item (6, "Show Debug");
        item (7, "Refresh Current Preset");
        item (8, "Refresh All Presets");
        item (9, "Download All Pack Presets");
        item (10, "Export Current");
        item (11, "Export All Packs");
        // The last argument is the tick, read when the menu is built, so it shows the current
        // state of the flag that handleMenuResult() flips.
        admin.addColouredItem (12, "No Graph Painting", juce::Colours::orange, true, shared->noGraphPainting.load());
        admin.addColouredItem (13, "No Audio Processing", juce::Colours::orange, true,
                               shared->noAudioProcessing.load());
        std::unique_ptr<juce::Drawable> icon;
        if (auto gear = StyleSheet::copyDefaultIcon (StyleSheet::fadersIcon))
            icon = std::move (gear);
        menu.addSubMenu ("Admin", admin, true, std::move (icon));
    }
    return menu;
}

void AP_Layout::handleMenuResult (int result)
{
    if (processor == nullptr)
        return;
    switch (result)
    {
        case 1:
            new Screen (new SettingsWindow ("My Account", new AccountUI (processor), 1.25f, processor.get()));
            return;
        case 2:
            showAudioSettings();
            return;
        case 3:
            openColourPanel();
            return;
        case 4:
            processor->showModulationWindow (nullptr, -1);
            return;
        default:
            break;
    }

    // The developer items act only for developer accounts, whoever calls.
    if (result < 6 || result > 13 || !shared->hasDeveloperRights())
        return;
    // Ids 7 to 11 become scan kinds 0 to 4, so "Refresh Current Preset" passes 0 and "Export All
    // Packs" passes 4. The order of these menu items therefore has to match what
    // startContentScan() expects.
    if (result == 6)
        showDebugPanel();
    else if (result <= 11)
        processor->startContentScan (result - 7);
    else if (result == 12)
        shared->noGraphPainting.store (!shared->noGraphPainting.load());
    else
        shared->noAudioProcessing.store (!shared->noAudioProcessing.load());
}

void AP_Layout::showAudioSettings()
{
    if (processor == nullptr)
        return;
    const auto type = processor->wrapperType;
    if (type != juce::AudioProcessor::wrapperType_Standalone && type != juce::AudioProcessor::wrapperType_Undefined)
        return;
    new Screen (new SettingsWindow ("Audio & Midi", new AudioSettingsLayout(), 1.25f, processor.get()));
}

void AP_Layout::openColourPanel()
{
    // At most one colour panel exists per layout. Deleting it also removes it from its parent and
    // clears the weak pointer.
    if (colourPanel != nullptr)
        delete colourPanel.getComponent();
    const auto* sheet = StyleSheet::getDefault();
    auto* shifter =
        new ColorShifter (sheet != nullptr ? sheet->findColour (StyleSheet::seedColourId) : juce::Colour (0xff7fffd4));
    colourPanel = shifter;
    addAndMakeVisible (shifter);
    shifter->setBounds (getWidth() / 2 - 75, 0, 150, 150);
    // Comes last because a component can take the keyboard focus only once it is showing.
    shifter->grabKeyboardFocus();
}

// Requires a live processor; buttonClicked() tests it before calling.
void AP_Layout::showEffectChain()
{
    // The processor becomes the selected item, so the view shows its own chain until another item
    // (a deck) is selected.
    ChainView::showChainOf (*processor.get(), *this);
}

void AP_Layout::showDebugPanel()
{
    // Requires a live processor, which handleMenuResult() has tested. The extra window opens only
    // if the processor supplies a panel, whereas the debug flag below flips on each call.
    if (auto* extra = processor->createExtraPanel())
        new Screen (new SettingsWindow ("DEBUG", extra, 1.25f, processor.get()));
    shared->showDebug.store (!shared->showDebug.load());
    if (panel != nullptr)
        panel->resized();
    resized();
    resized();
}

// ---- State and painting ------------------------------------------------------------------------

int AP_Layout::computeHeaderState() const
{
    // The number serves only to detect a change in timerCallback(). Live outranks disabled, so a
    // press in live mode, which switches the processor on and off, leaves the state at 2 and
    // causes no repaint from the timer.
    if (processor == nullptr)
        return 0;
    if (processor->liveParam->getCurrentValue() == 1.0f)
        return 2;
    if (processor->enabledParam->getCurrentValue() == 0.0f)
        return 1;
    return 0;
}

juce::Colour AP_Layout::getBandColour() const
{
    if (processor == nullptr)
        return juce::Colours::transparentBlack;
    // A parameter without a value object gives transparent, which paintOverChildren() takes as
    // "draw no band".
    auto colourOf = [] (MidiParam& p)
    {
        auto* value = p.getValueObject();
        return value != nullptr ? value->getColour() : juce::Colours::transparentBlack;
    };
    if (processor->liveParam->getCurrentValue() != 0.0f)
        return colourOf (*processor->liveParam);
    if (processor->enabledParam->getCurrentValue() == 0.0f)
        return colourOf (*processor->enabledParam);
    return juce::Colours::transparentBlack;
}

float AP_Layout::glowAlphaForWidth (int width)
{
    // The outer glow strength rises in a straight line from 0 at width 500 to 0.5 at 800, without
    // a jump at either end. A width of 650 gives 150 x 0.5 / 300 = 0.25.
    if (width >= 800)
        return 0.5f;
    if (width >= 500)
        return (float) (width - 500) * 0.5f / 300.0f;
    return 0.0f;
}

void AP_Layout::timerCallback()
{
    const int state = computeHeaderState();
    if (state != headerState)
    {
        headerState = state;
        repaint();
    }
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    if (auto* top = getTopLevelComponent())
    {
        // JUCE does not call a child's moved() when its window is dragged, so the position is
        // polled. The glow's centre depends on where the window sits on the display, hence the
        // rebuild.
        const auto position = top->getScreenPosition();
        if (position != lastWindowPos)
        {
            lastWindowPos = position;
            glowDirty = true;
            repaint();
        }
    }
}

void AP_Layout::paint (juce::Graphics& g)
{
    // Stored here for paintOverChildren(), which runs later in the same paint pass and picks the
    // glow resolution and noise strength from it.
    pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    shiftColours();
    g.fillAll (findColour (StyleSheet::panelColourId));
}

void AP_Layout::paintOverChildren (juce::Graphics& g)
{
    if (processor == nullptr)
        return;
    const int w = getWidth(), h = getHeight();
    const bool live = processor->liveParam->getCurrentValue() != 0.0f;
    const bool disabled = processor->enabledParam->getCurrentValue() == 0.0f;
    if (disabled)
    {
        // Dims everything below the header row, so the switches that turn the processor back on
        // stay clear.
        g.setColour (findColour (StyleSheet::insetColourId).withAlpha (0.33f));
        g.fillRect (0, 24, w, h - 24);
    }

    const auto band = getBandColour();
    if (!band.isTransparent())
    {
        // With the live button ending at y 23, c is 24 and the gradient runs from 0 to 34. Its
        // full colour lies between 17 and 23.8, so the strip filled from 24 to 34 starts almost
        // solid and fades out.
        const float c = (float) liveButton.getBottom() + 1.0f;
        juce::ColourGradient fill (band.withAlpha (0.25f), 0.0f, 0.0f, band.withAlpha (0.0f), 0.0f, c + 10.0f, false);
        fill.addColour (0.5, band);
        fill.addColour (0.7, band);
        g.setGradientFill (fill);
        g.fillRect (0.0f, c, (float) w, 10.0f);
        if (live)
        {
            // Frames both switches as one, 2 pixels outside them: x 2, y 0, 46 wide and 25 high.
            // It is drawn with the gradient still set above.
            const auto outline = juce::Rectangle<int> (enableButton.getX() - 2, enableButton.getY() - 2,
                                                       juce::jmax (0, liveButton.getRight() - enableButton.getX()) + 4,
                                                       enableButton.getHeight() + 4);
            g.drawRoundedRectangle (outline.toFloat(), 8.0f, 2.25f);
        }
        else if (disabled)
        {
            g.drawRoundedRectangle (enableButton.getBounds().expanded (2).toFloat(), 8.0f, 2.25f);
        }
    }

    // The glow is rendered at a fraction of the size and rebuilt only when the window moved or the
    // frame rescaled.
    const float s = pixelScale >= 2.0f ? 0.25f : 0.5f;
    // At least one pixel each way, so that the image is valid even for an empty layout. At a pixel
    // scale of 2, a layout of 808 by 529 needs only 202 by 132.
    const int imageW = juce::jmax (1, (int) ((float) w * s)), imageH = juce::jmax (1, (int) ((float) h * s));
    // Only the width is compared. A change of height alone arrives through glowDirty, which
    // AP_Editor::resized() sets.
    if (glowDirty || !glowImage.isValid() || glowImage.getWidth() != imageW)
    {
        glowImage = juce::Image (juce::Image::ARGB, imageW, imageH, true);
        juce::Graphics gg (glowImage);
        const auto bounds = getBounds().toFloat();
        const auto centre = getScreenBounds().getCentre().toFloat();
        auto displayCentre = centre;
        if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
            displayCentre = display->userArea.getCentre().toFloat();
        // The centre moves half the way towards the middle of the display: a window whose centre
        // lies 200 to the left of it gets its glow 100 to the right. If no display is found, both
        // centres are equal and the glow stays in the middle.
        const juce::Point<float> p1 (((displayCentre.x - centre.x) * 0.5f + bounds.getCentreX()) * s,
                                     ((displayCentre.y - centre.y) * 0.5f + bounds.getCentreY()) * s);
        // The distance from p1 to p2 is the radius of the radial gradient, about half the layout's
        // diagonal.
        const auto p2 = p1 + juce::Point<float> (bounds.getCentreX() * s, bounds.getCentreY() * s);
        const float a = glowAlphaForWidth (w);
        const auto base = findColour (StyleSheet::panelColourId);
        juce::ColourGradient glow (juce::Colours::white.withAlpha (0.01f), p1,
                                   base.withAlpha (a).withMultipliedBrightness (0.5f).withRotatedHue (0.1f), p2, true);
        glow.addColour (0.5, base.withAlpha (0.025f));
        glow.addColour (0.8, base.withAlpha (a * 0.66f).withRotatedHue (0.05f));
        gg.setGradientFill (glow);
        gg.fillAll();
        glowDirty = false;
    }
    // drawImage uses the context's current opacity, so it is set here whatever the fills above
    // left behind. The small image is stretched over the whole layout.
    g.setOpacity (1.0f);
    g.drawImage (glowImage, getLocalBounds().toFloat());

    // The noise is left out without an image or above a pixel scale of 2.5, and from a scale of 2
    // it is drawn at half strength.
    if (shared->greyNoise.isValid() && pixelScale <= 2.5f)
    {
        g.setTiledImageFill (shared->greyNoise, 0, 0, pixelScale >= 2.0f ? 0.005f : 0.01f);
        g.fillAll();
    }
}
