#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <typeindex>

class ColorShiftingComponent;
class EffectsHost;
class InternalPlugin;
class MidiParam;

// What the processors ask for when something is to be seen: an effect's panel, the editor frame
// around it, a chain's component list and section rows, a player's transport shapes, the modulation
// window and the views that must let go of a processor. The signal rooms never name a view; the view
// rooms fill this registry once at start-up (views/ViewRegistration), and a build without views
// leaves it empty: processors then answer as ones without an editor (hasEditor false, null panels,
// no rows).
//
// Makers are kept per class of processor or chain (the object's exact type), so that a class
// without a maker of its own never gets another's view; editor frames and chain views also have one
// maker for every class without its own.
//
// Threads: filled once at start-up, before any processor exists (on the message thread, or on the
// host's thread that asks the plug-in entry for its first processor); read on the message thread.
class ViewRegistry
{
public:
    using PanelMaker = std::function<ColorShiftingComponent*(InternalPlugin&)>;
    using EditorMaker = std::function<juce::AudioProcessorEditor*(InternalPlugin&)>;
    using ChainViewsMaker = std::function<juce::Array<juce::Component*> (EffectsHost&)>;
    using SectionMaker = std::function<juce::Component*(EffectsHost&, int section)>;
    using ModulationWindowOpener = std::function<void (InternalPlugin&, MidiParam* parameter, int modulatorIndex)>;
    using WindowCloser = std::function<void (const juce::Array<const juce::AudioProcessor*>& processors)>;
    using ReleaseNotice = std::function<void (juce::AudioProcessor* released)>;

    // The shapes a transport button draws: off, and on where the shape has a lit form.
    enum class TransportIcon
    {
        play,
        record,
        stop,
        stack,
        lock
    };
    using IconGiver = std::function<void (MidiParam&, TransportIcon)>;

    // ---- Filling (start-up) --------------------------------------------------------------------
    // Maker takes a Processor& (or a Chain&) and is used for objects of exactly that class.
    template <typename Processor, typename Maker>
    static void addPanel (Maker maker)
    {
        setPanel (typeid (Processor), [maker] (InternalPlugin& p) { return maker (static_cast<Processor&> (p)); });
    }
    template <typename Processor, typename Maker>
    static void addEditorFrame (Maker maker)
    {
        setEditorFrame (typeid (Processor),
                        [maker] (InternalPlugin& p) { return maker (static_cast<Processor&> (p)); });
    }
    template <typename Chain, typename Maker>
    static void addChainViews (Maker maker)
    {
        setChainViews (typeid (Chain), [maker] (EffectsHost& c) { return maker (static_cast<Chain&> (c)); });
    }
    template <typename Chain, typename Maker>
    static void addSections (Maker maker)
    {
        setSections (typeid (Chain), [maker] (EffectsHost& c, int s) { return maker (static_cast<Chain&> (c), s); });
    }

    static void setPanel (std::type_index processorClass, PanelMaker);
    static void setEditorFrame (std::type_index processorClass, EditorMaker);
    static void setDefaultEditorFrame (EditorMaker);
    static void setChainViews (std::type_index chainClass, ChainViewsMaker);
    static void setDefaultChainViews (ChainViewsMaker);
    static void setSections (std::type_index chainClass, SectionMaker);
    static void setModulationWindowOpener (ModulationWindowOpener);
    static void setWindowCloser (WindowCloser);
    static void setReleaseNotice (ReleaseNotice);
    static void setIconGiver (IconGiver);

    // ---- Asking ----------------------------------------------------------------------------------
    // The templates read the object's exact class where the caller knows its full type.
    // A new panel the caller owns; null when the processor's class has none.
    template <typename Processor>
    static ColorShiftingComponent* makePanel (Processor& processor)
    {
        return makePanelFor (typeid (processor), processor);
    }
    // Whether makeEditor makes a frame for the processor, and a new one the caller owns (null when not).
    template <typename Processor>
    static bool hasEditorFrame (const Processor& processor)
    {
        return hasEditorFrameFor (typeid (processor));
    }
    template <typename Processor>
    static juce::AudioProcessorEditor* makeEditor (Processor& processor)
    {
        return makeEditorFor (typeid (processor), processor);
    }
    // New components the caller owns; empty without views.
    template <typename Chain>
    static juce::Array<juce::Component*> makeChainViews (Chain& chain)
    {
        return makeChainViewsFor (typeid (chain), chain);
    }
    // A new row the caller owns; null for a chain class without rows or a section without one.
    template <typename Chain>
    static juce::Component* makeSection (Chain& chain, int section)
    {
        return makeSectionFor (typeid (chain), chain, section);
    }

    static ColorShiftingComponent* makePanelFor (std::type_index, InternalPlugin&);
    static bool hasEditorFrameFor (std::type_index);
    static juce::AudioProcessorEditor* makeEditorFor (std::type_index, InternalPlugin&);
    static juce::Array<juce::Component*> makeChainViewsFor (std::type_index, EffectsHost&);
    static juce::Component* makeSectionFor (std::type_index, EffectsHost&, int section);

    // Opens the modulation window of a processor's parameter (from its modulator, or the first with -1).
    static void openModulationWindow (InternalPlugin&, MidiParam*, int modulatorIndex);
    // Closes, now, every window the views opened for one of processors (a plug-in instance going:
    // the top processor and what it holds), and no other instance's. Message thread, or a thread
    // holding the message-manager lock.
    static void closeWindowsOf (const juce::Array<const juce::AudioProcessor*>& processors);
    // Tells the views that show a processor to let it go before it is deleted.
    static void processorReleased (juce::AudioProcessor*);
    // Gives a transport button its shapes; without views the button shows its name.
    static void giveIcon (MidiParam&, TransportIcon);
};
