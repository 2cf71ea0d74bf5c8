/*
 * Connects child controls to one parameter: the range slider sets its current range, the learn
 * button adds the monitor's selected message to its MIDI map, and the map view lists that map and
 * switches entries between coarse and fine. The handlers fetch the parameter from a weak reference
 * on every call and return when it is gone. showFor ties the window to the processor that holds
 * the parameter, found by searching the live plugins under their lock.
 */
#include "widgets/ParameterEditor.h"

#include "context/MySharedData.h"
#include "parameters/MidiParam.h"
#include "parameters/ObjectWithParamArray.h"
#include "widgets/Screen.h"
#include "widgets/SettingsWindow.h"
#include "widgets/StyleSheet.h"

ParameterEditor::ParameterEditor (MidiParam* p)
    : mapView (p)
    , parameter (p)
{
    if (parameter != nullptr)
    {
        const auto full = parameter->getFullRange();
        const auto current = parameter->getCurrentRange();
        // Linear and without interval: the thumbs' proportions are the normalised values.
        if (full.end > full.start)
            rangeSlider.setRange (full.start, full.end, 0.0);
        // Placed without notification, so opening the editor does not write a range back to the
        // parameter.
        rangeSlider.setMinAndMaxValues (current.start, current.end, juce::dontSendNotification);
    }
    rangeSlider.onValueChange = [this]
    {
        // The argument true includes child components, which is needed because the button is
        // pressed on the slider and not on the editor itself. Changes made from code, with no
        // button down, leave the parameter alone.
        if (isMouseButtonDown (true))
            applyRangeFromSlider();
    };
    learnButton.onClick = [this] { learnSelectedMessage(); };

    addAndMakeVisible (rangeSlider);
    addAndMakeVisible (learnButton);
    addAndMakeVisible (monitor);
    addAndMakeVisible (mapView);
    setSize (420, 400);
}

ParameterEditor::~ParameterEditor() = default;

namespace
{
// The live processor whose list holds the parameter, or null (a parameter of no processor's list).
const juce::AudioProcessor* ownerOf (const MidiParam& p)
{
    auto shared = MySharedData::getInstance();
    // Held for the whole search, since the loop uses the listed plugins directly. The parameter is
    // recognised by its address, not by its name or ID.
    const juce::ScopedLock lock (shared->livePluginsLock);
    for (auto* plugin : shared->livePlugins)
        for (int i = 0; i < plugin->getNumParams(); ++i)
            if (plugin->getParam (i) == &p)
                return dynamic_cast<const juce::AudioProcessor*> (plugin);
    return nullptr;
}
} // namespace

juce::Component* ParameterEditor::showFor (MidiParam& p)
{
    // The window goes with the instance of the processor that holds the parameter.
    auto* window = new SettingsWindow ("Parameter", new ParameterEditor (&p), 1.25f, ownerOf (p));
    new Screen (window);
    return window;
}

std::pair<float, float> ParameterEditor::limitThumbs (float lo, float hi)
{
    // Capping lo at 0.99 leaves room for the 0.01 gap below 1. Thumbs at 0.5 and 0.5 give 0.5 and
    // 0.51; both at 1 give 0.99 and 1; both at 0 give 0 and 0.1.
    lo = juce::jlimit (0.0f, 0.99f, lo);
    hi = juce::jlimit (0.1f, 1.0f, hi);
    if (lo >= hi)
        hi = lo + 0.01f;
    return { lo, hi };
}

void ParameterEditor::applyRangeFromSlider()
{
    auto* p = parameter.get();
    if (p == nullptr || p->getValueObject() == nullptr)
        return;

    const auto [lo, hi] = limitThumbs ((float) rangeSlider.valueToProportionOfLength (rangeSlider.getMinValue()),
                                       (float) rangeSlider.valueToProportionOfLength (rangeSlider.getMaxValue()));
    // The thumbs move linearly; the conversion applies the parameter's skew, so the middle of the
    // slider stands for the value at normalised 0.5.
    const float start = p->convertFrom0to1 (lo);
    const float end = p->convertFrom0to1 (hi);
    // The thumbs are apart, but the converted values need not be, for instance if the conversion
    // rounds both to the same step. An empty or reversed range is not passed on.
    if (end > start)
        p->setCurrentRange (start, end);
    repaint();
}

void ParameterEditor::learnSelectedMessage()
{
    auto* p = parameter.get();
    if (p == nullptr)
        return;
    // Until a row has been clicked this is a default-constructed message, an empty sysex, which
    // the test below turns away.
    const auto message = monitor.getSelectedMessage();
    if (!message.isController() && !message.isNoteOnOrOff())
        return;
    p->addMapEntry (MidiLearner::MapEntry (message, juce::MidiDeviceInfo()));
    mapView.repaint();
}

void ParameterEditor::resized()
{
    rangeSlider.setBounds (10, 10, 100, 20);
    learnButton.setBounds (10, 100, 60, 20);
    // At the initial width of 420 the monitor covers x = 4 to 206 and the map starts at 210. A
    // height of 200 holds the monitor's ten rows of 20 pixels.
    monitor.setBounds (4, 120, getWidth() / 2 - 8, 200);
    mapView.setBounds (getWidth() / 2, 120, getWidth() / 2 - 8, 200);
}

//==================================================================================================
ParameterEditor::MidiMapUI::MidiMapUI (MidiParam* p)
    : parameter (p)
{
}

void ParameterEditor::MidiMapUI::mouseDown (const juce::MouseEvent& e)
{
    auto* p = parameter.get();
    if (p == nullptr)
        return;
    const auto entries = p->getMapEntries();
    // Uses the same pitch and entry order as paint: y = 50 gives 50 / 22 = 2, the third entry.
    const int index = e.getPosition().y / rowHeight;
    if (juce::isPositiveAndBelow (index, (int) entries.size()))
    {
        const auto& entry = entries[(size_t) index];
        // The entry is addressed by its message, not by its row.
        p->setEntryFine (entry.message, !entry.isFine());
        repaint();
    }
}

void ParameterEditor::MidiMapUI::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::insetColourId));
    auto* p = parameter.get();
    if (p == nullptr)
        return;

    g.setFont (juce::Font (13.0f));
    const auto entries = p->getMapEntries();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        // Lines start 2 pixels into their row, at 2, 24, 46 and so on, and are 20 high, so each
        // text lies inside the 22 pixel band that mouseDown assigns to it.
        const int y = 2 + rowHeight * (int) i;
        g.setColour (entries[i].isFine() ? juce::Colour (0xff008000) : juce::Colour (0xffffffff));
        g.drawText (entries[i].message.getDescription(), 4, y, getWidth() - 8, 20, juce::Justification::centredLeft,
                    true);
    }
}
