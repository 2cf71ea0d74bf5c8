#pragma once

#include "editor/AP_Editor.h"
#include "editor/ChainView.h"
#include "effects/InternalEffects.h"
#include "engine/ParvaneProcessor.h"
#include "engine/SamplePlayer.h"
#include "support/MessageLoop.h"
#include "support/ScopedSharedRate.h"
#include "widgets/Screen.h"
#include "widgets/SettingsWindow.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace parvane::test
{
// The first component under root (root included) whose component ID or name is name, depth first.
inline juce::Component* findByName (juce::Component& root, const juce::String& name)
{
    if (root.getComponentID() == name || root.getName() == name)
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = findByName (*child, name))
            return found;
    return nullptr;
}

// Every component of type T under root (root included), depth first.
template <typename T>
void collect (juce::Component& root, std::vector<T*>& out)
{
    if (auto* t = dynamic_cast<T*> (&root))
        out.push_back (t);
    for (auto* child : root.getChildren())
        collect (*child, out);
}

template <typename T>
T* findFirst (juce::Component& root)
{
    std::vector<T*> all;
    collect (root, all);
    return all.empty() ? nullptr : all.front();
}

// A press and release of the mouse on c at a point of c (its centre by default), sent as the window
// system sends them: through the peer of c's window, so that the component under the pointer, its
// mouse listeners and JUCE's buttons all see an ordinary click. c must be showing on the desktop.
class Mouse
{
public:
    bool click (juce::Component& c, juce::Point<int> at, juce::ModifierKeys buttons)
    {
        auto* peer = c.getPeer();
        if (peer == nullptr || !c.isShowing())
            return false;
        const auto where = peer->getComponent().getLocalPoint (&c, at.toFloat());
        // Far enough apart that no two clicks count as a double click.
        time += 1000;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, {}, 0.0f, 0.0f, time);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, buttons, 1.0f, 0.0f, time + 1);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, {}, 0.0f, 0.0f, time + 60);
        return true;
    }

    bool click (juce::Component& c) { return click (c, c.getLocalBounds().getCentre(), leftButton()); }
    bool rightClick (juce::Component& c)
    {
        return click (c, c.getLocalBounds().getCentre(), juce::ModifierKeys::rightButtonModifier);
    }

    static juce::ModifierKeys leftButton() { return juce::ModifierKeys::leftButtonModifier; }

private:
    juce::int64 time = juce::Time::currentTimeMillis();
};

// The id of the menu item with that text (submenus searched too), or 0.
inline int menuIdOf (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return it.getItem().itemID;
    return 0;
}

// The top processor made as a host makes it (the plug-in entry's steps, then the host's prepare),
// and its editor made as a host makes it, shown in a window of its own on the desktop.
class HostedEditor
{
public:
    HostedEditor()
    {
        InternalEffects::keepAllLinked();
        savedActive = SettingsWindow::applicationIsActive();
        SettingsWindow::applicationIsActive() = [] { return true; };

        processor = makeProcessor();
        processor->prepareToPlay (rate, blockSize);
        open();
    }

    ~HostedEditor()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        close();
        SettingsWindow::removeAllFromDesktop();
        runUntil ([] { return false; }, 30);
        processor.reset();
        runUntil ([] { return false; }, 30);
        SettingsWindow::applicationIsActive() = savedActive;
    }

    static std::unique_ptr<ParvaneProcessor> makeProcessor()
    {
        auto p = std::make_unique<ParvaneProcessor>();
        p->setTopLevel (true);
        p->registerParametersAndUser();
        return p;
    }

    // The host's steps: ask for the editor, put it in a window on the screen.
    void open()
    {
        editor.reset (processor->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        runUntil ([] { return false; }, 20);
    }

    // The host closes the editor's window.
    void close() { editor.reset(); }

    AP_Editor& frame() { return *dynamic_cast<AP_Editor*> (editor.get()); }
    AP_Layout& header() { return frame().getLayout(); }

    // A component of the editor by its name or ID.
    juce::Component* find (const juce::String& name) { return findByName (*editor, name); }

    // The open chain view that follows the top processor's selection, or null.
    ChainView* chainView() const { return ChainView::findOpenView (processor->referencer.get()); }

    // Runs the message loop until the chain view shows chain with its rows.
    bool chainViewShows (EffectsHost* chain)
    {
        return runUntil (
            [this, chain]
            {
                auto* view = chainView();
                return view != nullptr && view->getShownChain() == chain && view->getNumRows() > 0 && view->isShowing();
            });
    }

    // blocks blocks of audio through the top processor, the host's input set to input (a 441 Hz
    // sine of that amplitude, or silence); returns the peak of the last block's output.
    float process (int blocks, float inputAmplitude = 0.0f)
    {
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> buffer (4, blockSize);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i,
                                      c < 2 ? inputAmplitude * std::sin (juce::MathConstants<float>::twoPi * 441.0f *
                                                                         (float) (phase + i) / (float) rate)
                                            : 0.0f);
            phase += blockSize;
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
            peak = juce::jmax (buffer.getMagnitude (0, 0, blockSize), buffer.getMagnitude (1, 0, blockSize));
        }
        return peak;
    }

    static constexpr double rate = 44100.0;
    static constexpr int blockSize = 512;

    ScopedSharedRate sharedRate{ rate, blockSize };
    std::unique_ptr<ParvaneProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    Mouse mouse;

private:
    std::function<bool()> savedActive;
    juce::int64 phase = 0;
};
} // namespace parvane::test
