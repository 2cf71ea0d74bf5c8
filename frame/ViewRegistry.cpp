/*
 * Keeps the callbacks that build or open views in one table shared by every caller, and runs them
 * on request. A request for a view looks up the object's class first, then a default where that
 * kind of view has one, and otherwise answers null or an empty array; the notices and openers do
 * nothing when their slot is empty. Setters replace what a slot held before. The table has no
 * lock, so filling must be over before another thread asks.
 */
#include "frame/ViewRegistry.h"

#include <map>

namespace
{
// The keys compare whole types, so a class derived from a registered one finds no entry under its
// base and goes on to the default, if there is one.
struct Makers
{
    std::map<std::type_index, ViewRegistry::PanelMaker> panels;
    std::map<std::type_index, ViewRegistry::EditorMaker> editorFrames;
    ViewRegistry::EditorMaker defaultEditorFrame;
    std::map<std::type_index, ViewRegistry::ChainViewsMaker> chainViews;
    ViewRegistry::ChainViewsMaker defaultChainViews;
    std::map<std::type_index, ViewRegistry::SectionMaker> sections;
    ViewRegistry::ModulationWindowOpener modulationWindow;
    ViewRegistry::WindowCloser windowCloser;
    ViewRegistry::ReleaseNotice releaseNotice;
    ViewRegistry::IconGiver iconGiver;
};

// The table is built on the first call, so a setter that runs during static initialisation already
// finds it, whichever source file is initialised first.
Makers& makers()
{
    static Makers theMakers;
    return theMakers;
}

// An entry that holds an empty function counts as no entry, so callers may call through the
// pointer once it is not null. The pointer leads into the map itself: nothing is copied, and it
// holds as long as the entry is there.
template <typename Map>
const typename Map::mapped_type* find (const Map& map, std::type_index key)
{
    const auto it = map.find (key);
    return it != map.end() && it->second ? &it->second : nullptr;
}
} // namespace

// ---- Filling -------------------------------------------------------------------------------------

void ViewRegistry::setPanel (std::type_index processorClass, PanelMaker maker)
{
    // Setting a class again replaces its maker; setting an empty one makes the class answer as if
    // it had never been registered.
    makers().panels[processorClass] = std::move (maker);
}

void ViewRegistry::setEditorFrame (std::type_index processorClass, EditorMaker maker)
{
    makers().editorFrames[processorClass] = std::move (maker);
}

void ViewRegistry::setDefaultEditorFrame (EditorMaker maker)
{
    makers().defaultEditorFrame = std::move (maker);
}

void ViewRegistry::setChainViews (std::type_index chainClass, ChainViewsMaker maker)
{
    makers().chainViews[chainClass] = std::move (maker);
}

void ViewRegistry::setDefaultChainViews (ChainViewsMaker maker)
{
    makers().defaultChainViews = std::move (maker);
}

void ViewRegistry::setSections (std::type_index chainClass, SectionMaker maker)
{
    makers().sections[chainClass] = std::move (maker);
}

void ViewRegistry::setModulationWindowOpener (ModulationWindowOpener opener)
{
    makers().modulationWindow = std::move (opener);
}

void ViewRegistry::setWindowCloser (WindowCloser closer)
{
    makers().windowCloser = std::move (closer);
}

void ViewRegistry::setReleaseNotice (ReleaseNotice notice)
{
    makers().releaseNotice = std::move (notice);
}

void ViewRegistry::setIconGiver (IconGiver giver)
{
    makers().iconGiver = std::move (giver);
}

// ---- Asking --------------------------------------------------------------------------------------

ColorShiftingComponent* ViewRegistry::makePanelFor (std::type_index processorClass, InternalPlugin& processor)
{
    if (const auto* maker = find (makers().panels, processorClass))
        return (*maker) (processor);
    return nullptr;
}

bool ViewRegistry::hasEditorFrameFor (std::type_index processorClass)
{
    // Must accept the same cases as makeEditorFor: a true here promises that a maker will be
    // called there, though not that the maker returns an editor.
    return find (makers().editorFrames, processorClass) != nullptr || makers().defaultEditorFrame != nullptr;
}

juce::AudioProcessorEditor* ViewRegistry::makeEditorFor (std::type_index processorClass, InternalPlugin& processor)
{
    if (const auto* maker = find (makers().editorFrames, processorClass))
        return (*maker) (processor);
    // Reached only when the class has no usable maker of its own. A class maker that returns null
    // has already given the final answer above.
    if (const auto& maker = makers().defaultEditorFrame)
        return maker (processor);
    return nullptr;
}

juce::Array<juce::Component*> ViewRegistry::makeChainViewsFor (std::type_index chainClass, EffectsHost& chain)
{
    if (const auto* maker = find (makers().chainViews, chainClass))
        return (*maker) (chain);
    if (const auto& maker = makers().defaultChainViews)
        return maker (chain);
    return {};
}

juce::Component* ViewRegistry::makeSectionFor (std::type_index chainClass, EffectsHost& chain, int section)
{
    // Sections have no default maker. The section number is passed on unchecked, so its range is
    // the maker's to judge.
    if (const auto* maker = find (makers().sections, chainClass))
        return (*maker) (chain, section);
    return nullptr;
}

void ViewRegistry::openModulationWindow (InternalPlugin& processor, MidiParam* parameter, int modulatorIndex)
{
    // Without an opener the request is dropped silently, and the caller gets no sign of it.
    if (const auto& opener = makers().modulationWindow)
        opener (processor, parameter, modulatorIndex);
}

void ViewRegistry::closeWindowsOf (const juce::Array<const juce::AudioProcessor*>& processors)
{
    if (const auto& closer = makers().windowCloser)
        closer (processors);
}

void ViewRegistry::processorReleased (juce::AudioProcessor* released)
{
    if (const auto& notice = makers().releaseNotice)
        notice (released);
}

void ViewRegistry::giveIcon (MidiParam& parameter, TransportIcon icon)
{
    if (const auto& giver = makers().iconGiver)
        giver (parameter, icon);
}
