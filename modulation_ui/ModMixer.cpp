/*
 * Shows one depth slider per modulator and writes each change straight into the parameter's value
 * object. refreshUI builds the controls from the processor and resized sizes the panel to their
 * number, so open can place it right after construction. The mixer listens to the processor and
 * its modulator list to rebuild when the list or the count changes. Each way of closing goes
 * through closeSoon, apart from deletion at shutdown.
 */
#include "modulation_ui/ModMixer.h"

#include "frame/InternalPlugin.h"
#include "widgets/StyleSheet.h"

ModMixer::ModMixer (InternalPlugin* processorToMix, int parameterIndexToMix)
    : processor (processorToMix)
    , parameterIndex (parameterIndexToMix)
{
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    if (auto* p = processor.get())
    {
        p->modulators.modulatorListChanged.addChangeListener (this);
        p->addChangeListener (this);
    }
    refreshUI();
}

ModMixer::~ModMixer()
{
    if (auto* p = processor.get())
    {
        p->modulators.modulatorListChanged.removeChangeListener (this);
        p->removeChangeListener (this);
    }
}

ModMixer* ModMixer::open (InternalPlugin* p, int index, juce::Rectangle<int> under)
{
    auto* mixer = new ModMixer (p, index);
    mixer->setVisible (true);
    mixer->setTopLeftPosition (under.getCentreX() - mixer->getWidth() / 2, under.getBottom() + 2);
    mixer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    mixer->grabKeyboardFocus();
    return mixer;
}

void ModMixer::refreshUI()
{
    sliders.clear();
    buttons.clear();
    auto* p = processor.get();
    // A busy processor gives an empty panel for now. Its later change message finds the slider
    // count differing from the modulator count and builds the controls then.
    if (p == nullptr || p->isBusy())
    {
        resized();
        repaint();
        return;
    }
    auto* param = p->getParam (parameterIndex);
    // The slider callbacks outlive this call, and the parameter may go before them, so they hold
    // it weakly and do nothing once it is gone.
    juce::WeakReference<MidiParam> target (param);
    const int count = p->getNumModulators();
    for (int i = 0; i < count; ++i)
    {
        auto m = p->getModulator (i);
        if (m == nullptr)
            break;
        auto* slider = sliders.add (new ModSlider (m));
        addAndMakeVisible (slider);
        // Depths are stored as fractions and shown in percent: 0.25 reads 25, and 25 is written
        // back as 0.25.
        if (param != nullptr)
            if (auto* values = param->getValueObject())
                slider->setValue (values->getModScalar (i) * 100.0, juce::dontSendNotification);
        slider->onValueChange = [target, slider, i]
        {
            if (auto* t = target.get())
                if (auto* values = t->getValueObject())
                    values->setModScalar (i, (float) slider->getValue() / 100.0f);
        };

        auto* button =
            buttons.add (new juce::DrawableButton ("mod " + juce::String (i + 1), juce::DrawableButton::ImageFitted));
        juce::DrawablePath image;
        image.setPath (m->getIconPath());
        image.setFill (juce::FillType (m->colour.withAlpha (0.1f)));
        image.setStrokeFill (juce::FillType (m->colour));
        image.setStrokeType (juce::PathStrokeType (1.0f));
        button->setImages (&image);
        button->onClick = [this, i] { openRack (i); };
        addAndMakeVisible (button);
    }
    resized();
    repaint();
}

void ModMixer::openRack (int modulatorIndex)
{
    if (auto* p = processor.get())
        p->showModulationWindow (p->getParam (parameterIndex), modulatorIndex);
    closeSoon();
}

void ModMixer::closeSoon()
{
    // Hiding the window can take the focus away and so bring focusLost back here; closing is set
    // before that, so only one deletion is queued.
    if (closing)
        return;
    closing = true;
    setVisible (false);
    // Shutdown may delete the mixer before the message arrives; the weak reference is null then.
    juce::WeakReference<ModMixer> self (this);
    juce::MessageManager::callAsync (
        [self]
        {
            if (auto* mixer = self.get())
                delete mixer;
        });
}

void ModMixer::resized()
{
    auto* p = processor.get();
    const int count = p != nullptr ? p->getNumModulators() : 0;
    const int needed = count * 30 + 10;
    // setSize calls resized again, and that call does the layout. Four modulators need 130 px: the
    // sliders start at x 10, 38, 66 and 94, are 106 high, and their buttons fill y 120 to 146.
    if (getWidth() < needed)
    {
        setSize (needed, 150);
        return;
    }
    for (int i = 0; i < sliders.size(); ++i)
    {
        const int x = 10 + 28 * i;
        sliders[i]->setBounds (x, 10, 21, getHeight() - 40 - 4);
        if (auto* b = buttons[i])
            b->setBounds (x, sliders[i]->getBottom() + 4, 21, 26);
    }
}

void ModMixer::paint (juce::Graphics& g)
{
    shiftColours();
    auto background = findColour (StyleSheet::raisedColourId);
    auto outline = findColour (StyleSheet::edgeColourId);
    if (isMouseOverOrDragging (true))
    {
        background = background.withMultipliedBrightness (1.3f);
        outline = outline.withMultipliedBrightness (1.3f);
    }
    if (isOnDesktop())
    {
        background = background.withMultipliedBrightness (1.5f);
        outline = outline.withMultipliedBrightness (1.5f);
    }
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    g.setColour (background);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f, 1.0f);
}

void ModMixer::mouseDown (const juce::MouseEvent& e)
{
    dragger.startDraggingComponent (this, e);
}

void ModMixer::mouseDrag (const juce::MouseEvent& e)
{
    dragger.dragComponent (this, e, nullptr);
}

void ModMixer::focusLost (FocusChangeType)
{
    // Focus that moved to a slider or button inside the mixer counts as its own and keeps it open.
    if (!hasKeyboardFocus (true) && isOnDesktop())
        closeSoon();
}

void ModMixer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* p = processor.get();
    if (p == nullptr)
    {
        closeSoon();
        return;
    }
    if (source == &p->modulators.modulatorListChanged)
        refreshUI();
    if (sliders.size() != p->getNumModulators())
        refreshUI();
}
