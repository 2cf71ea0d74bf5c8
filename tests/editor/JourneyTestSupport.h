#pragma once

#include "editor/AP_Editor.h"
#include "editor/ChainView.h"
#include "editor/EffectRowUI.h"
#include "effects/InternalEffects.h"
#include "engine/ParvaneProcessor.h"
#include "engine/SamplePlayer.h"
#include "support/JourneySupport.h"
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

    // A press at from, a drag to to in steps, and a release there.
    bool drag (juce::Component& c, juce::Point<int> from, juce::Point<int> to)
    {
        auto* peer = c.getPeer();
        if (peer == nullptr || !c.isShowing())
            return false;
        const auto at = [&] (juce::Point<int> p) { return peer->getComponent().getLocalPoint (&c, p.toFloat()); };
        const auto source = juce::MouseInputSource::InputSourceType::mouse;
        time += 1000;
        peer->handleMouseEvent (source, at (from), {}, 0.0f, 0.0f, time);
        peer->handleMouseEvent (source, at (from), leftButton(), 1.0f, 0.0f, ++time);
        for (int i = 1; i <= 10; ++i)
            peer->handleMouseEvent (source, at (from + (to - from) * i / 10), leftButton(), 1.0f, 0.0f, time += 20);
        peer->handleMouseEvent (source, at (to), {}, 0.0f, 0.0f, time += 20);
        return true;
    }
    // A press at a point of c that stays down: moveTo drags it, release lets it go where it is.
    bool press (juce::Component& c, juce::Point<int> at)
    {
        auto* peer = c.getPeer();
        if (peer == nullptr || !c.isShowing())
            return false;
        heldPeer = peer;
        heldAt = peer->getComponent().getLocalPoint (&c, at.toFloat());
        time += 1000;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, heldAt, {}, 0.0f, 0.0f, time);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, heldAt, leftButton(), 1.0f, 0.0f,
                                ++time);
        return true;
    }

    bool moveTo (juce::Component& c, juce::Point<int> at)
    {
        if (heldPeer == nullptr || c.getPeer() != heldPeer)
            return false;
        heldAt = heldPeer->getComponent().getLocalPoint (&c, at.toFloat());
        heldPeer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, heldAt, leftButton(), 1.0f, 0.0f,
                                    time += 20);
        return true;
    }

    bool release()
    {
        if (heldPeer == nullptr)
            return false;
        heldPeer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, heldAt, {}, 0.0f, 0.0f, time += 20);
        heldPeer = nullptr;
        return true;
    }

    bool rightClick (juce::Component& c)
    {
        return click (c, c.getLocalBounds().getCentre(), juce::ModifierKeys::rightButtonModifier);
    }

    // Turns the mouse wheel sideways over viewport until c (inside it) is in view, as a user scrolls
    // to a row of a long chain.
    bool scrollIntoView (juce::Viewport& viewport, juce::Component& c)
    {
        auto* peer = viewport.getPeer();
        if (peer == nullptr)
            return false;
        const auto where =
            peer->getComponent().getLocalPoint (&viewport, viewport.getLocalBounds().getCentre().toFloat());
        for (int i = 0; i < 200; ++i)
        {
            const auto inView = viewport.getLocalArea (&c, c.getLocalBounds());
            if (viewport.getLocalBounds().contains (inView))
                return true;
            juce::MouseWheelDetails wheel;
            wheel.deltaX = inView.getRight() > viewport.getWidth() ? -0.1f : 0.1f;
            wheel.deltaY = 0.0f;
            wheel.isReversed = false;
            wheel.isSmooth = false;
            wheel.isInertial = false;
            peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, where, time += 50, wheel);
        }
        return false;
    }

    static juce::ModifierKeys leftButton() { return juce::ModifierKeys::leftButtonModifier; }

private:
    juce::int64 time = juce::Time::currentTimeMillis();
    juce::ComponentPeer* heldPeer = nullptr;
    juce::Point<float> heldAt;
};

// The first window on the desktop of that kind, or null.
template <typename T>
T* findOnDesktop()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* t = dynamic_cast<T*> (desktop.getComponent (i)))
            return t;
    return nullptr;
}

// The titles leading to the menu item with that text: the submenus' titles, then the item's; empty
// when the menu has no such item.
inline juce::StringArray menuPathTo (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
        {
            auto inner = menuPathTo (*item.subMenu, text);
            if (!inner.isEmpty())
            {
                inner.insert (0, item.text);
                return inner;
            }
        }
        else if (item.text == text)
        {
            return { text };
        }
    }
    return {};
}

// The slot rows of a chain view, in slot order.
inline std::vector<EffectRowUI*> slotRows (ChainView& view)
{
    std::vector<EffectRowUI*> rows;
    for (int i = 0; i < view.getNumRows(); ++i)
        if (auto* row = dynamic_cast<EffectRowUI*> (view.getRow (i)))
            rows.push_back (row);
    return rows;
}

// The top processor made as a host makes it (the plug-in entry's steps, then the host's prepare),
// and its editor made as a host makes it, shown in a window of its own on the desktop.
class HostedEditor
{
public:
    // Without the editor, a host that restores a session first opens it afterwards (open).
    explicit HostedEditor (bool openEditor = true)
    {
        InternalEffects::keepAllLinked();
        savedActive = SettingsWindow::applicationIsActive();
        SettingsWindow::applicationIsActive() = [] { return true; };

        processor = makeProcessor();
        processor->prepareToPlay (rate, blockSize);
        if (openEditor)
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

    // The header's "FX": the view of the top processor's own chain.
    ChainView* openMasterChain()
    {
        auto& fx = header().chainButton;
        if (!fx.isShowing() || !mouse.click (fx) || !chainViewShows (processor->getEffectsHost()))
            return nullptr;
        return chainView();
    }

    // The slot row's load button, then the chooser's item of that name in the menu that opened.
    bool chooseEffect (EffectRowUI& row, const juce::String& name)
    {
        if (auto* view = row.findParentComponentOfClass<ChainView>())
            mouse.scrollIntoView (view->getViewport(), row);
        if (!row.loadButton.isShowing() || !mouse.click (row.loadButton))
            return false;
        const auto path = menuPathTo (EffectRowUI::buildEffectMenu(), name);
        if (path.isEmpty())
            return false;
        return chooseFromOpenMenu (path);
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

    // The next process starts the sine from its first sample again.
    void restartSine() { phase = 0; }

    // The host's output (channel 0) for blocks blocks of a sine of that amplitude at the input, the
    // sine started afresh.
    std::vector<float> capture (float amplitude, int blocks)
    {
        restartSine();
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> buffer (4, blockSize);
            fillInput (buffer, amplitude);
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }
        return out;
    }

    static constexpr double rate = 44100.0;
    static constexpr int blockSize = 512;

    ScopedSharedRate sharedRate{ rate, blockSize };
    std::unique_ptr<ParvaneProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    Mouse mouse;

private:
    // The host's inputs 1 and 2 get a 441 Hz sine (a whole number of cycles per 100 samples).
    void fillInput (juce::AudioBuffer<float>& buffer, float amplitude)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i,
                                  c < 2 ? amplitude * std::sin (juce::MathConstants<float>::twoPi *
                                                                (float) ((phase + i) % 100) / 100.0f)
                                        : 0.0f);
        phase += buffer.getNumSamples();
    }

    std::function<bool()> savedActive;
    juce::int64 phase = 0;
};
} // namespace parvane::test
