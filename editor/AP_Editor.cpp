#include "editor/AP_Editor.h"

#include "frame/InternalPlugin.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/DisplayWindow.h"
#include "widgets/StyleSheet.h"

AP_Editor::AP_Editor (ColorShiftingComponent* ownedPanel, InternalPlugin* owner)
    : juce::AudioProcessorEditor (owner)
    , panel (ownedPanel)
    , processor (owner)
{
    if (processor != nullptr)
        processor->reportSessionStart();
    // Notices become toasts once there is a user interface to show them over.
    DisplayWindow::installAsToastPresenter();

    int width = 400, height = 300;
    if (panel != nullptr)
    {
        addAndMakeVisible (*panel);
        if (panel->getWidth() > 0 && panel->getHeight() > 0)
        {
            width = panel->getWidth();
            height = panel->getHeight();
        }
    }
    setSize (width, height + headerHeight);
}

AP_Editor::~AP_Editor() = default;

void AP_Editor::setPresetControlsVisible (bool shouldBeVisible)
{
    presetControlsVisible = shouldBeVisible;
    repaint();
}

void AP_Editor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::panelColourId));
    g.setColour (findColour (StyleSheet::raisedColourId));
    g.fillRect (getLocalBounds().removeFromTop (headerHeight));
    g.setColour (findColour (StyleSheet::foregroundColourId));
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText (processor != nullptr ? processor->getName() : juce::String(),
                getLocalBounds().removeFromTop (headerHeight).reduced (8, 0), juce::Justification::centredLeft);
}

void AP_Editor::resized()
{
    if (panel != nullptr)
        panel->setBounds (getLocalBounds().withTrimmedTop (headerHeight));
}
