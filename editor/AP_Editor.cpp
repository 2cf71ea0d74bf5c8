#include "editor/AP_Editor.h"

#include "frame/InternalPlugin.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/DisplayWindow.h"
#include "widgets/StyleSheet.h"

namespace
{
const juce::Identifier seedKey ("UISeedColor");
const juce::Identifier widthKey ("width");
const juce::Identifier heightKey ("height");

juce::String currentSeedText()
{
    if (auto* sheet = StyleSheet::getDefault())
        return sheet->findColour (StyleSheet::seedColourId).toString();
    return {};
}
} // namespace

std::function<int()>& AP_Editor::tallestDisplayHeight()
{
    static std::function<int()> source = []
    {
        int tallest = 0;
        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            tallest = juce::jmax (tallest, display.userArea.getHeight());
        return tallest;
    };
    return source;
}

AP_Editor::AP_Editor (ColorShiftingComponent* panel, InternalPlugin* owner)
    : juce::AudioProcessorEditor (owner)
    , processor (owner)
    , layout (panel, owner)
    , shared (MySharedData::getInstance())
{
    addAndMakeVisible (layout);
    addChildComponent (rendererButton);
    // Notices become toasts once there is a user interface to show them over.
    DisplayWindow::installAsToastPresenter();

    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);

    auto settings = shared->getAppSettings (owner->getName());
    if (owner->isTopLevel() && settings.isValid())
    {
        const auto saved = settings.getProperty (seedKey, currentSeedText()).toString();
        if (saved.isNotEmpty())
            if (auto* sheet = StyleSheet::getDefault())
            {
                sheet->setUserSeedColour (juce::Colour::fromString (saved));
                if (auto* top = getTopLevelComponent())
                    top->sendLookAndFeelChange();
            }
    }

    rendererButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff008000));
    rendererButton.setColour (StyleSheet::fillColourId, juce::Colour (0xff008000));
    rendererButton.setClickingTogglesState (true);
    rendererButton.setToggleState (false, juce::dontSendNotification);

    if (layout.getWidth() < AP_Layout::minimumWidth)
        layout.setSize (AP_Layout::minimumWidth, layout.getHeight());
    if (layout.getHeight() < AP_Layout::minimumHeight)
        layout.setSize (layout.getWidth(), AP_Layout::minimumHeight);
    const float w = (float) layout.getWidth(), h = (float) layout.getHeight();
    const float aspect = w / h;

    auto* panelComponent = layout.getPanel();
    const bool miniViewAllowed =
        panelComponent != nullptr && (bool) panelComponent->getProperties().getWithDefault ("miniview", false);
    if (miniViewAllowed)
        setResizeLimits ((int) (w * miniViewScale), (int) (h * miniViewScale), (int) (w * maximumScale),
                         (int) (h * maximumScale));
    else
        setResizeLimits ((int) w, (int) h, (int) (w * maximumScale), (int) (h * maximumScale));
    setResizable (true, true);
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio (aspect);

    // Without a saved width the editor opens at the panel's width, which the scaling pass shows just
    // under 1x. A panel narrower than about 530 pixels would be scaled below the mini-view threshold
    // there, and one that allows the mini view would open in it: such a panel opens at 1x, its width
    // plus the frame's 8 pixels.
    const int baseWidth = (int) layout.baseWidth;
    const bool baseShowsWholePanel = (layout.baseWidth - 8.0f) / layout.baseWidth >= miniViewThreshold;
    const int defaultWidth = baseShowsWholePanel ? baseWidth : baseWidth + 8;
    const int width = settings.isValid() ? (int) settings.getProperty (widthKey, defaultWidth) : defaultWidth;
    if (width > 0)
        setSize (width, (int) ((float) width / aspect));

    const int tallest = tallestDisplayHeight() != nullptr ? tallestDisplayHeight()() : 0;
    if (tallest > 0 && getHeight() > tallest)
        setSize ((int) (aspect * 0.95f * (float) tallest), (int) ((float) tallest * 0.95f));
    layout.resized();

    owner->reportSessionStart();

    removeMouseListener (this);
    addMouseListener (this, true);

    seedAtOpening = currentSeedText();
}

AP_Editor::~AP_Editor()
{
    removeMouseListener (this);
    saveSettings();
    showUserColourAgain();
    // Whoever deletes the editor (a host's wrapper, the program's window, a test), the processor
    // stops pointing at it.
    if (processor != nullptr)
        processor->editorBeingDeleted (this);
}

void AP_Editor::saveSettings()
{
    if (processor == nullptr)
        return;
    auto settings = shared->getAppSettings (processor->getName());
    if (!settings.isValid())
        return;
    // "contrast" and "sat" are not written: the look and feel keeps no such amounts. The top-level
    // editor keeps the user's colour: the look and feel may show the palette of an effect's window
    // opened since.
    auto seed = currentSeedText();
    if (processor->isTopLevel())
        if (auto* sheet = StyleSheet::getDefault())
            if (const auto user = sheet->getUserSeedColour())
                seed = user->toString();
    if (seed.isNotEmpty())
        settings.setProperty (seedKey, seed, nullptr);
    settings.setProperty (widthKey, getWidth(), nullptr);
    settings.setProperty (heightKey, getHeight(), nullptr);
}

void AP_Editor::showUserColourAgain()
{
    // An effect's window closing while the program still shows the palette it opened with: the
    // windows that stay take the user's colour back. A window opened later seeded its own palette,
    // which stays.
    auto* sheet = StyleSheet::getDefault();
    if (sheet == nullptr || processor == nullptr || processor->isTopLevel())
        return;
    const auto user = sheet->getUserSeedColour();
    if (!user.has_value() || currentSeedText() != seedAtOpening || user->toString() == seedAtOpening)
        return;
    sheet->setSeedColour (*user);
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != nullptr && window != getTopLevelComponent())
            window->sendLookAndFeelChange();
}

ColorShiftingComponent* AP_Editor::getPanel() const
{
    return dynamic_cast<ColorShiftingComponent*> (layout.getPanel());
}

void AP_Editor::setPresetControlsVisible (bool shouldBeVisible)
{
    layout.setPresetControlsVisible (shouldBeVisible);
}

void AP_Editor::addHeaderComponent (juce::Component* c)
{
    layout.addExtraComponent (c);
}

// ---- Scaling -----------------------------------------------------------------------------------

void AP_Editor::resized()
{
    // An editor whose constrainer has no aspect ratio (an effect's free-resizing variant) stays
    // free: its panel fills whatever size the window is given.
    auto* constrainer = getConstrainer();
    const bool resizesFreely = constrainer != nullptr && constrainer->getFixedAspectRatio() == 0.0;
    const auto unscaled = layout.getBounds();
    if (constrainer != nullptr && !resizesFreely && unscaled.getHeight() > 0)
        constrainer->setFixedAspectRatio ((double) unscaled.getWidth() / (double) unscaled.getHeight());

    const int w = getWidth(), h = getHeight();
    float a = (float) (w - 8) / layout.baseWidth;
    int panelWidth = 0, panelHeight = 0;
    if (resizesFreely)
    {
        // Scaled by the tighter of the two directions, so the panel never gets less than its
        // natural size; the other direction goes to the panel as extra room. The layout, margins
        // included, then spans the editor's width and all but its bottom 4 pixels.
        const int top = layout.getPanelTop();
        a = juce::jmin ((float) w / (layout.baseWidth + 8.0f),
                        (float) (h - 4) / ((float) top + layout.baseHeight + 4.0f));
        if (a >= miniViewThreshold)
        {
            panelWidth = (int) ((float) w / a) - 8;
            panelHeight = (int) ((float) (h - 4) / a) - top - 4;
        }
    }
    layout.panelWidth = panelWidth;
    layout.panelHeight = panelHeight;

    auto* panelComponent = layout.getPanel();
    const bool miniViewAllowed =
        panelComponent != nullptr && (bool) panelComponent->getProperties().getWithDefault ("miniview", false);

    if (a >= miniViewThreshold)
    {
        layout.miniview = false;
        layout.setTransform (juce::AffineTransform::scale (a, a));
        layout.resized();
        const int target = (int) ((float) (layout.getY() + layout.getHeight()) * a + 4.0f);
        if (h != target && !resizesFreely)
            setSize (w, target);
    }
    else if (resizesFreely && (float) w / (layout.baseWidth + 8.0f) >= miniViewThreshold)
    {
        // Too low for the rows just opened above the panel: the window grows to hold the header, the
        // rows and the panel at their natural height (with the frame's 4 pixels under the layout)
        // and keeps its width.
        setSize (w, layout.getPanelTop() + (int) layout.baseHeight + 4 + 4);
    }
    else if (miniViewAllowed)
    {
        layout.miniview = true;
        layout.setTransform ({});
        layout.resized();
    }
    else
    {
        layout.setTransform ({});
        layout.resized();
        setSize (layout.getWidth(), layout.getHeight());
    }

    if (shared->showDebug.load())
    {
        rendererButton.setVisible (true);
        rendererButton.setBounds (15, 40, 60, 30);
        rendererButton.toFront (false);
    }
    layout.glowDirty = true;
}

void AP_Editor::childBoundsChanged (juce::Component* child)
{
    if (child == &layout)
        resized();
}

// ---- Live mode and keys ------------------------------------------------------------------------

void AP_Editor::mouseDown (const juce::MouseEvent&)
{
    if (processor == nullptr || processor->liveParam->getCurrentValue() != 1.0f)
        return;
    processor->enabledParam->beginGesture();
    processor->enabledParam->setPlainValue (1.0f);
}

void AP_Editor::mouseUp (const juce::MouseEvent&)
{
    if (processor == nullptr || processor->liveParam->getCurrentValue() != 1.0f)
        return;
    processor->enabledParam->endGesture();
    processor->enabledParam->setPlainValue (0.0f);
}

bool AP_Editor::keyPressed (const juce::KeyPress& key)
{
    if (layout.keyPressed (key))
        return true;
    // A plain character typed into the editor must not reach the host as a shortcut.
    return key.getTextDescription().length() == 1;
}

bool AP_Editor::keyStateChanged (bool isKeyDown)
{
    return layout.keyStateChanged (isKeyDown);
}
