// From the editor a host opens: a right click on the crossfader opens its parameter menu, "Edit
// Parameter" opens the parameter's editor, and a controller that arrived at the program's MIDI
// input, chosen in the editor's monitor and learnt, then moves the crossfader.

#include "editor/AP_Editor.h"
#include "engine/ParvaneProcessor.h"
#include "widgets/ParameterEditor.h"
#include "widgets/QM_Slider.h"

#include "DeckViewTestSupport.h"
#include "support/JourneySupport.h"

#include <gtest/gtest.h>

using namespace parvane::test;

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

// One block of the processor with the given MIDI at its input.
void playMidi (ParvaneProcessor& p, const juce::MidiMessage& message)
{
    juce::AudioBuffer<float> audio (4, blockSize);
    audio.clear();
    juce::MidiBuffer midi;
    midi.addEvent (message, 0);
    p.processBlock (audio, midi);
}
} // namespace

TEST (ParameterEditorJourney, ASlidersMenuOpensTheParameterEditorWhereAControllerIsMapped)
{
    // A virtual display gives no window the focus, and a settings window without it pops out.
    const auto savedCheck = SettingsWindow::applicationIsActive();
    SettingsWindow::applicationIsActive() = [] { return true; };
    const ScopedSharedRate sharedRate (rate, blockSize);

    auto processor = std::make_unique<ParvaneProcessor>();
    processor->setTopLevel (true);
    processor->registerParametersAndUser();
    processor->prepareToPlay (rate, blockSize);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    ASSERT_NE (editor, nullptr);
    auto* crossfade = processor->getParam (ParvaneProcessor::crossfadeIndex);

    auto* slider = findComponent<QM_Slider> (*editor, "crossfade");
    ASSERT_NE (slider, nullptr);
    slider->mouseDown (mouseOn (*slider, 10.0f, 5.0f, juce::ModifierKeys::rightButtonModifier));
    ASSERT_TRUE (chooseFromOpenMenu ({ "Edit Parameter" })) << openMenuTitles().joinIntoString (", ");

    const auto opened = openWindows<ParameterEditor> ("Parameter");
    ASSERT_EQ (opened.size(), 1u);
    auto* parameterEditor = opened.front();
    ASSERT_NE (parameterEditor, nullptr);
    EXPECT_EQ (parameterEditor->getParameter(), crossfade);
    EXPECT_EQ (crossfade->getNumMapEntries(), 0);

    // A controller turned on the user's MIDI device shows in the monitor, is picked there and learnt.
    playMidi (*processor, juce::MidiMessage::controllerEvent (1, 21, 64));
    parameterEditor->monitor.timerCallback();
    auto& monitor = parameterEditor->monitor;
    monitor.mouseDown (mouseOn (monitor, 20.0f, 5.0f));
    ASSERT_TRUE (monitor.getSelectedMessage().isControllerOfType (21));
    parameterEditor->learnButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return crossfade->getNumMapEntries() == 1; }));

    // From then on the controller moves the crossfader.
    playMidi (*processor, juce::MidiMessage::controllerEvent (1, 21, 127));
    EXPECT_GT (crossfade->getValue(), 0.95f);
    playMidi (*processor, juce::MidiMessage::controllerEvent (1, 21, 0));
    EXPECT_LT (crossfade->getValue(), 0.05f);

    // Closing the window leaves the mapping.
    juce::Component::SafePointer<juce::Component> watch (parameterEditor);
    parameterEditor->setVisible (false);
    EXPECT_TRUE (runUntil ([&] { return watch == nullptr; }));
    EXPECT_EQ (crossfade->getNumMapEntries(), 1);
    editor.reset();
    SettingsWindow::applicationIsActive() = savedCheck;
}
