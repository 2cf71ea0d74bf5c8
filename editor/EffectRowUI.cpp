/*
 * Shows one slot of an effect chain as a row and reshapes it around whatever the slot hosts.
 * rebuild drops a panel made for another processor, sets the button states and calls resized.
 * resized makes an internal effect's panel when there is none, or fills a slider grid for an
 * external plug-in, then places the buttons. Rows with a panel stay in a process-wide list,
 * through which refreshRowsFor finds the panels of one processor. The load button unloads a filled
 * slot or opens an asynchronous menu, whose result loads a plug-in or changes the sort order.
 */
#include "editor/EffectRowUI.h"

#include "content_ui/PresetBrowserLayout.h"
#include "content_ui/PresetSavePanel.h"
#include "frame/InternalPlugin.h"
#include "hosting/PluginWindow.h"
#include "widgets/StyleSheet.h"

namespace
{
constexpr int loadIcon = 64, loadedIcon = 24, viewIcon = 40, saveIcon = 20, browseIcon = 78;
// Longest parameter name, in characters, asked of the plug-in for a slider's label.
constexpr int sliderNameLength = 10;
const juce::String emptyName = "Effect";

// The rows that embed an internal effect's panel.
juce::Array<EffectRowUI*>& rowsWithPanels()
{
    static juce::Array<EffectRowUI*> rows;
    return rows;
}

void setIcons (juce::DrawableButton& b, int normal, int toggledOn)
{
    auto normalImage = StyleSheet::copyDefaultIcon (normal);
    auto onImage = StyleSheet::copyDefaultIcon (toggledOn);
    // The fifth argument is the image for the toggled-on state; the hover, pressed and disabled
    // images are left out. The load button uses this to change its icon with its toggle state.
    b.setImages (normalImage.get(), nullptr, nullptr, nullptr, onImage.get());
}
} // namespace

EffectRowUI::EffectRowUI (PluginReferencer* s)
    : PluginRow (emptyName, s)
    , meter (s != nullptr ? s->getEffect() : nullptr, "name")
    , presets (s)
    , sharedData (MySharedData::getInstance())
{
    meter.setShowGainSlider (false);
    meter.setWantsKeyboardFocus (false);

    constexpr int allEdges = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight |
                             juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom;
    loadButton.setButtonText ("load");
    loadButton.setConnectedEdges (allEdges);
    setIcons (loadButton, loadIcon, loadedIcon);
    loadButton.setTooltip ("Load\nLoad a sample, or manage the library");
    loadButton.setWantsKeyboardFocus (false);

    viewButton.setButtonText ("viewUI");
    viewButton.setConnectedEdges (allEdges);
    setIcons (viewButton, viewIcon, viewIcon);
    viewButton.setAlwaysOnTop (true);
    viewButton.setTooltip ("View Plugin\nView the UI");
    viewButton.setWantsKeyboardFocus (false);

    setIcons (saveButton, saveIcon, saveIcon);
    saveButton.setTooltip ("save preset");
    saveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);

    setIcons (browseButton, browseIcon, browseIcon);
    browseButton.setTooltip ("browse presets");
    browseButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);

    for (auto* b : { &loadButton, &viewButton, &saveButton, &browseButton })
        b->addListener (this);

    expandedWidth = 250;
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    setOpaque (false);
    setVisible (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    setName (emptyName);
    if (auto* effect = slot != nullptr ? slot->getEffect() : nullptr)
        setComponentID (emptyName + juce::String (effect->getSlotIndex()));

    for (auto* c : std::initializer_list<juce::Component*>{ &meter, &presets, &loadButton, &viewButton, &saveButton,
                                                            &browseButton })
        addAndMakeVisible (c);

    // The enable button is made when the slot already has an effect at construction; otherwise
    // enableButton() gives null, which rebuild checks for.
    if (auto* effect = slot != nullptr ? slot->getEffect() : nullptr)
    {
        auto* enable = new QM_Button (effect->enabledParam.get());
        enable->setName ("enable");
        enable->setColour (juce::TextButton::buttonColourId, juce::Colours::goldenrod.withAlpha (0.0f));
        enable->setColour (juce::TextButton::buttonOnColourId, juce::Colours::goldenrod.withAlpha (0.75f));
        enable->setAlwaysOnTop (true);
        setHeaderButton (enable);
    }
    // Last, because it goes on to resized, which places the children added above.
    rebuild();
}

EffectRowUI::~EffectRowUI()
{
    if (slot != nullptr)
        slot->removeChangeListener (this);
    // Leaves the list before the panel is destroyed, so refreshRowsFor cannot reach a row that is
    // half gone.
    rowsWithPanels().removeAllInstancesOf (this);
    panel.reset();
    paramSliders.clear();
}

// A non-null result implies that slot and its effect are non-null too; callers here rely on that
// and use slot without a further check.
juce::AudioPluginInstance* EffectRowUI::hostedProcessor() const
{
    auto* effect = slot != nullptr ? slot->getEffect() : nullptr;
    return effect != nullptr ? effect->getHostedProcessor() : nullptr;
}

void EffectRowUI::dropPanel()
{
    // Detaches the panel from the row before deleting it. Clearing panelOwner matters as well: the
    // pointer is compared later, and an old address must not be matched against a new processor.
    if (panel != nullptr)
        removeChildComponent (panel.get());
    panel.reset();
    panelOwner = nullptr;
    rowsWithPanels().removeAllInstancesOf (this);
}

void EffectRowUI::rebuild()
{
    meter.setChannelStrip (slot != nullptr ? slot->getEffect() : nullptr);
    const bool hosts = hostedProcessor() != nullptr;
    if (auto* enable = enableButton())
    {
        // An empty slot has nothing to switch. "enabled" cannot be read on the 16-pixel square: it
        // shows the power sign unless the parameter it shares (the hosted effect's) brings an icon.
        enable->setVisible (hosts);
        if (auto* parameter = enable->getParameter())
            if (auto* value = parameter->getValueObject(); value != nullptr && value->icon.isEmpty())
                if (auto power = StyleSheet::copyDefaultIcon (StyleSheet::powerIcon))
                {
                    value->setIcon (power->getPath());
                    enable->repaint();
                }
    }
    // A panel survives a rebuild as long as the same processor is hosted. This has to run before
    // resized, which makes a new panel when there is none and would otherwise keep showing the old
    // one.
    if (!hosts || (panelOwner != nullptr && panelOwner != hostedProcessor()))
        dropPanel();
    if (!hosts)
        setName (emptyName);
    presets.setVisible (hosts);
    // Saving and browsing work on the program's own presets; an external plug-in keeps none.
    auto* effect = slot != nullptr ? slot->getEffect() : nullptr;
    const bool hostsOwnEffect = hosts && effect != nullptr && effect->isNativeEffect();
    saveButton.setVisible (hostsOwnEffect);
    browseButton.setVisible (hostsOwnEffect);
    loadButton.setToggleState (slot != nullptr && slot->isPluginLoaded(), juce::dontSendNotification);
    // Called directly, since a change of plug-in need not change the row's size. For a filled slot
    // this also sets the row's name.
    resized();
}

void EffectRowUI::refreshRowsFor (juce::AudioProcessor* processor)
{
    auto& rows = rowsWithPanels();
    // Runs backwards because dropPanel removes the row from the list. With rows A, B, C and a
    // match on B, the list shrinks to A, C and the next index still finds A. Should rebuild make a
    // new panel, the row is appended at the end, behind the index, and is not visited twice.
    for (int i = rows.size(); --i >= 0;)
    {
        auto* row = rows[i];
        if (row == nullptr || row->panelOwner != processor)
            continue;
        row->loadButton.setToggleState (false, juce::dontSendNotification);
        row->dropPanel();
        row->rebuild();
    }
}

int EffectRowUI::getNumRowsWithPanels()
{
    return rowsWithPanels().size();
}

juce::String EffectRowUI::getTooltip()
{
    if (auto* client = dynamic_cast<juce::TooltipClient*> (panel.get()))
        return client->getTooltip();
    return "Effect Control\nAdd an effect here";
}

bool EffectRowUI::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    // Requires the focus to be on the row itself, so Delete pressed inside a child, such as a text
    // field in the panel, does not unload the effect. False lets the key travel on.
    if (originatingComponent != this || !hasKeyboardFocus (false) || !isDeleteKey (key))
        return false;
    unloadSlot();
    return true;
}

void EffectRowUI::unloadSlot()
{
    if (hostedProcessor() != nullptr)
        slot->clearPlugin();
    loadButton.setToggleState (false, juce::dontSendNotification);
    rebuild();
}

void EffectRowUI::buttonClicked (juce::Button* button)
{
    if (button == &loadButton)
    {
        // On a filled slot the same button unloads and opens no menu.
        if (hostedProcessor() != nullptr)
        {
            unloadSlot();
            return;
        }
        if (slot != nullptr)
            showEffectMenu (slot, loadButton);
        // The menu is asynchronous, so nothing has been chosen yet at this point. The toggle is
        // set back to what the slot really holds.
        loadButton.setToggleState (slot != nullptr && slot->isPluginLoaded(), juce::dontSendNotification);
    }
    else if (button == &viewButton)
    {
        // Holds a reference to the effect for the length of this branch, so it stays alive while
        // the window for its processor is being made.
        const PluginEffect::Ptr held (slot != nullptr ? slot->getEffect() : nullptr);
        if (auto* p = hostedProcessor())
            PluginWindow::getOrCreateWindowFor (p, 0);
    }
    else if (button == &saveButton || button == &browseButton)
    {
        // Only the program's own effects keep presets of their own.
        if (auto* internal = dynamic_cast<InternalPlugin*> (hostedProcessor()))
        {
            if (button == &saveButton)
                PresetSavePanel::open (*internal);
            else
                PresetBrowserLayout::open (*internal);
        }
        // Runs for both buttons, also when the cast failed and nothing was opened.
        resized();
    }
}

// ---- Effect chooser ----------------------------------------------------------------------------

juce::PopupMenu EffectRowUI::buildEffectMenu()
{
    auto shared = MySharedData::getInstance();
    const int sort = PluginReferencer::getMenuSortMethod();
    juce::PopupMenu menu;
    juce::KnownPluginList::addToMenu (menu, shared->getEffectDescriptions(), (juce::KnownPluginList::SortMethod) sort);
    menu.addSeparator();
    // Without a command manager the item is left out. When it is chosen, the menu invokes the
    // command through the manager, which is why handleEffectMenuResult has nothing to do for this
    // id.
    if (auto* commands = shared->getCommandManager())
        menu.addCommandItem (commands, menuCommandManagePlugins, "Manage Plugins");
    juce::PopupMenu sortBy;
    const std::pair<int, const char*> methods[] = { { juce::KnownPluginList::sortAlphabetically, "ABC" },
                                                    { juce::KnownPluginList::sortByCategory, "Category" },
                                                    { juce::KnownPluginList::sortByManufacturer, "Manufacturer" },
                                                    { juce::KnownPluginList::sortByFileSystemLocation, "Folder" } };
    // An id is 1000 plus the JUCE sort method. Sorting by category is 2, so its item is 1002, and
    // handleEffectMenuResult subtracts 1000 to get 2 back. The current method is ticked.
    for (const auto& [method, name] : methods)
        sortBy.addItem (firstSortResult + method, name, true, sort == method);
    menu.addSubMenu ("Sort By", sortBy);
    return menu;
}

void EffectRowUI::showEffectMenu (PluginReferencer::Ptr slot, juce::Component& target)
{
    // The menu can outlast the component it was opened from. The safe pointer turns null when
    // target is deleted, and the result is then dropped; the captured slot pointer keeps the slot
    // alive until the callback has run.
    juce::Component::SafePointer<juce::Component> safeTarget (&target);
    buildEffectMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                                     [safeTarget, slot] (int result)
                                     {
                                         if (safeTarget != nullptr && slot != nullptr)
                                             handleEffectMenuResult (*slot, result);
                                     });
}

void EffectRowUI::handleEffectMenuResult (PluginReferencer& slot, int result)
{
    // 0 means that the menu was dismissed without a choice.
    if (result == 0 || result == menuCommandManagePlugins)
        return;
    if (result >= firstSortResult && result <= lastSortResult)
    {
        // Choosing a sort method closes the menu and loads nothing; the new order shows the next
        // time the menu is built.
        PluginReferencer::setMenuSortMethod (result - firstSortResult);
        return;
    }
    slot.loadPluginFromMenuResult (result, true, false);
}

// ---- Layout ------------------------------------------------------------------------------------

void EffectRowUI::hideSliders()
{
    for (auto* s : paramSliders)
        s->setVisible (false);
}

// Has three paths: an empty slot gets its buttons and returns, an internal effect gets its panel,
// and an external plug-in gets the slider grid if the row is wider than 50. It may resize the row
// and so run again from within itself.
void EffectRowUI::resized()
{
    const int w = getWidth(), h = getHeight();
    auto* p = hostedProcessor();
    if (p == nullptr)
    {
        loadButton.setVisible (w > 50);
        viewButton.setVisible (false);
        hideSliders();
        if (w > 50)
            repaint();
        layOutButtons (w, h);
        return;
    }

    if (auto* effect = slot->getEffect())
    {
        setComponentID (emptyName + juce::String (effect->getSlotIndex()));
        setName (effect->getPluginName());
    }
    if (w > 50 && w > 140)
    {
        // At w = 250 the preset box covers x = 75 to 175, save follows up to 192 and browse up to
        // 209, which leaves room for the view button at 218.
        presets.setBounds (w / 2 - 50, 3, 100, 17);
        saveButton.setBounds (presets.getRight(), presets.getY(), 17, 17);
        browseButton.setBounds (saveButton.getRight(), presets.getY(), 17, 17);
    }

    auto* native = slot->getEffect()->getNativeEffect();
    if (native != nullptr)
    {
        if (panel == nullptr)
        {
            panel.reset (native->createInternalUI());
            // An effect without a UI of its own gets a plain component. With panel left null, each
            // later layout would try to create the UI again.
            if (panel == nullptr)
                panel = std::make_unique<ColorShiftingComponent>();
            panelOwner = p;
            rowsWithPanels().addIfNotAlreadyThere (this);
            panel->setFocusContainerType (FocusContainerType::focusContainer);
            panel->setWantsKeyboardFocus (true);
            // Passes on just the colours set on this row itself; for the others the panel keeps
            // its own lookup.
            for (const int id : paletteIds)
                if (isColourSpecified (id))
                    panel->setColour (id, findColour (id));
            const int pw = panel->getWidth(), ph = panel->getHeight();
            constrainer.setSizeLimits ((int) (0.7 * pw), (int) (0.7 * ph), 2 * pw, 2 * ph);
            // A 400 x 300 panel makes the row 420 x 320, while a 500 wide one is held at 450.
            expandedWidth = juce::jmin (pw + 20, maxExpandedWidth);
            addAndMakeVisible (*panel);
            panel->setTopLeftPosition (20, 22);
            if (getWidth() != expandedWidth || getHeight() != ph + 20)
            {
                // The new size lays the row out again, the panel included.
                setSize (expandedWidth, ph + 20);
                // setSize has already run a complete nested layout, in which the panel exists and
                // this block is skipped. w and h here still hold the old size, so going on would
                // undo that layout.
                return;
            }
        }
        addAndMakeVisible (*panel);
        panel->setTopLeftPosition (20, 22);
        // Follows the row's size from then on: a row of 420 x 320 gives a panel of 380 x 290.
        if (w > 20)
            panel->setSize (w - 40, h - 30);
        hideSliders();
    }
    else if (w > 50)
    {
        // A plug-in without parameters leaves the rest of the layout as it was.
        if (p->getParameters().isEmpty())
            return;
        layOutSliderGrid (*p, w, h);
    }
    layOutButtons (w, h);
}

void EffectRowUI::layOutSliderGrid (juce::AudioPluginInstance& processor, int w, int h)
{
    const int rowH = h / 2 - 40;
    const int n = processor.getParameters().size();
    // Two rows of square-ish cells, rowH + 15 wide. At 450 x 200 rowH is 60, so 420 / 75 = 5
    // columns fit; with 6 parameters n / 2 + 1 limits them to 4, and 6 sliders are shown. A row
    // about 50 high or less would make the divisor zero or negative, so it gets 0 columns, the
    // loop does not run and t % cols is never evaluated.
    const int cols = rowH + 15 <= 0 ? 0 : juce::jmin (n / 2 + 1, (w - 30) / (rowH + 15));
    const int shown = juce::jmin (2 * cols, n);
    auto* effect = slot->getEffect();
    for (int t = 0; t < shown; ++t)
    {
        auto* parameter = effect->getOrAddGenericParam (t);
        if (t >= paramSliders.size())
            addAndMakeVisible (paramSliders.add (new QM_Slider (parameter)));
        auto* s = paramSliders[t];
        s->setVisible (true);
        if (parameter != nullptr)
            s->setNameAndRelabel (parameter->getName (sliderNameLength));
        const int c = t % cols, r = t / cols;
        // Each group of four columns is set off by 5 extra pixels. With rowH = 60, column 3 starts
        // at 25 + 225 = 250 and column 4 at 25 + 5 + 300 = 330.
        s->setBounds (25 + 5 * (c / 4) + c * (rowH + 15), 35 + r * (rowH + 25), rowH + 10, rowH);
    }
    if (shown < paramSliders.size() && 2 * cols < paramSliders.size())
        for (int t = 2 * cols; t < paramSliders.size(); ++t)
            paramSliders[t]->setVisible (false);
}

void EffectRowUI::layOutButtons (int w, int h)
{
    if (w > 50)
    {
        if (slot != nullptr && slot->isPluginLoaded())
        {
            loadButton.setVisible (true);
            loadButton.setToggleState (true, juce::dontSendNotification);
            loadButton.setBounds (w - 17, 2, 15, 15);
            viewButton.setVisible (true);
            viewButton.setBounds (loadButton.getX() - 15, 2, 15, 15);
        }
        else
        {
            // In an empty row the button is large and near the middle: at 250 x 100 it sits at
            // (110, 33), 30 pixels square. In a filled row it shrinks to 15 pixels in the top
            // right corner, with the view button to its left.
            loadButton.setBounds (w / 2 - 15, h / 2 - 17, 30, 30);
            viewButton.setVisible (false);
        }
    }
    else
    {
        loadButton.setVisible (false);
        viewButton.setVisible (false);
    }
    layOutFrame();
    // The meter keeps its size and hangs on the bottom right corner, ending 5 pixels from the
    // right edge and 10 from the bottom.
    meter.setBounds (w - 15, h - 50, 10, 40);
}
