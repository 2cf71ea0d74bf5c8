/*
 * Supplies the functions that build the program's views and hands them to ViewRegistry and
 * PaletteColours as callbacks. registerAll runs fillRegistry once per process, and fillRegistry
 * passes over the panel makers, the editor frames, the chain and section lists, the transport
 * shapes and the modulation window opener. Processors, chains and players go in by type, with a
 * default editor frame and a default chain list beside the specific ones. The makers return
 * components created with new, so ownership goes to the receiver. What they share is the default
 * StyleSheet, which the editor frames recolour and the transport buttons take their shapes from.
 */
#include "views/ViewRegistration.h"

#include "base/PaletteColours.h"
#include "editor/AP_Editor.h"
#include "editor/AudioNodeUI.h"
#include "editor/ControlsContainer.h"
#include "editor/CueControl.h"
#include "editor/EffectRowUI.h"
#include "editor/EffectsMixUI.h"
#include "editor/EffectsRack.h"
#include "editor/LoopRoller.h"
#include "editor/Parvane_Editor.h"
#include "editor/SamplePlayerUI.h"
#include "editor/SyncControl.h"
#include "editor/ttControlRowUI.h"
#include "effect_ui/AudioVisualUI.h"
#include "effect_ui/AutoFilterUI.h"
#include "effect_ui/BitCrusherUI.h"
#include "effect_ui/ChorusUI.h"
#include "effect_ui/CompressorUI.h"
#include "effect_ui/DelayUI.h"
#include "effect_ui/EffectEditorVariants.h"
#include "effect_ui/EnvFollowerUI.h"
#include "effect_ui/FFTGraphView.h"
#include "effect_ui/FIRImpulseFilterUI.h"
#include "effect_ui/FlangerUI.h"
#include "effect_ui/GainUI.h"
#include "effect_ui/GaterMachineUI.h"
#include "effect_ui/GlitchMachineUI.h"
#include "effect_ui/GraphicEQUI.h"
#include "effect_ui/LimiterControl.h"
#include "effect_ui/MBandCompressorUI.h"
#include "effect_ui/MirebellUI.h"
#include "effect_ui/MultiBandEQ_UI.h"
#include "effect_ui/OverdriveUI.h"
#include "effect_ui/Reverb_Editor.h"
#include "effect_ui/RingModUI.h"
#include "effect_ui/ScorchaProcessorUI.h"
#include "effect_ui/StereoizerUI.h"
#include "effect_ui/StutterUI.h"
#include "effect_ui/TarnwellEditor.h"
#include "effect_ui/TremoloUI.h"
#include "effect_ui/VellicorUI.h"
#include "effect_ui/VibratoUI.h"
#include "effect_ui/VocoderUI.h"
#include "effects/AudioVisualAP.h"
#include "effects/AutoFilterProcessor.h"
#include "effects/BitCrusherProcessor.h"
#include "effects/ChorusProcessor.h"
#include "effects/CompressorProcessor.h"
#include "effects/ConvolutionProcessor.h"
#include "effects/DelayProcessor.h"
#include "effects/EnvFollowerProcessor.h"
#include "effects/FFTProcessor.h"
#include "effects/FlangerProcessor.h"
#include "effects/GainProcessor.h"
#include "effects/GaterProcessor.h"
#include "effects/GlitchProcessor.h"
#include "effects/GraphicEQProcessor.h"
#include "effects/LimiterProcessor.h"
#include "effects/MBandCompressorProcessor.h"
#include "effects/MirebellProcessor.h"
#include "effects/MultiBandEQProcessor.h"
#include "effects/OverdriveProcessor.h"
#include "effects/ReverbProcessor.h"
#include "effects/RingModProcessor.h"
#include "effects/ScorchaProcessor.h"
#include "effects/StereoizerProcessor.h"
#include "effects/StutterProcessor.h"
#include "effects/TarnwellEQAP.h"
#include "effects/TremoloProcessor.h"
#include "effects/VellicorAP.h"
#include "effects/VibratoProcessor.h"
#include "effects/Vocoder.h"
#include "engine/ParvaneProcessor.h"
#include "engine/SamplePlayer.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "engine/SimpleHolder.h"
#include "frame/ViewRegistry.h"
#include "hosting/EffectsHost.h"
#include "modulation_ui/ADSR_ControlUI.h"
#include "modulation_ui/AutoModLayout.h"
#include "modulation_ui/ModulatorEditors.h"
#include "widgets/Screen.h"
#include "widgets/SettingsWindow.h"
#include "widgets/StyleSheet.h"

#include <mutex>

namespace
{
// Puts a StyleSheet in place when getDefault finds none, so a repeated call keeps the current
// sheet and the colours already set on it. JUCE does not take ownership of the default look and
// feel, so the object must stay alive as long as components draw with it.
void installStyleSheet()
{
    // This test is what makes the installer repeatable: without it a second run would swap in a
    // fresh sheet and drop a seed colour set by makeMainEditor.
    if (StyleSheet::getDefault() == nullptr)
        juce::LookAndFeel::setDefaultLookAndFeel (new StyleSheet());
}

// ---- Editor frames -------------------------------------------------------------------------------

// The frame every processor without one of its own gets: its panel in the editor frame, shaped by
// the effect's editor variant where it has one.
juce::AudioProcessorEditor* makeEffectEditor (InternalPlugin& processor)
{
    // The variant is found by the processor's name, so a changed name also changes which variant
    // applies. A null result is allowed, and the processor then gets the plain frame.
    const auto* variant = EffectEditorVariant::find (processor.getName());
    // The palette runs on the shared default sheet, and before the panel is created, so colours
    // that a panel looks up while it is being constructed are already the variant's.
    if (variant != nullptr && variant->palette != nullptr)
        if (auto* sheet = StyleSheet::getDefault())
            variant->palette (*sheet);

    // The result may be null; the sizing below is then skipped and the frame is built without a
    // panel.
    auto* panel = processor.createInternalUI();
    // The size is set before the frame is constructed, so the frame meets the panel at its final
    // size.
    if (variant != nullptr && variant->setsPanelSize() && panel != nullptr)
        panel->setSize (variant->panelWidth, variant->panelHeight);

    // The frame needs both the panel and the processor; the layout and constrainer adjusted below
    // belong to the frame, so they can be reached from here on.
    auto* editor = new AP_Editor (panel, &processor);
    if (variant != nullptr)
    {
        // A three-way choice: unchanged leaves the layout's own setting alone, shown makes the
        // button visible, and another value hides it.
        if (variant->automationButton != EffectEditorVariant::AutomationButton::unchanged)
            editor->getLayout().setAutomationButtonVisible (variant->automationButton ==
                                                            EffectEditorVariant::AutomationButton::shown);
        // The frame may have no constrainer, in which case there are no limits to lift.
        if (variant->resizesFreely)
            if (auto* constrainer = editor->getConstrainer())
            {
                // In JUCE a fixed aspect ratio of 0 means that width and height may change
                // independently.
                constrainer->setFixedAspectRatio (0.0);
                // Large enough to act as no upper limit on a screen; the minimum size is left as
                // the frame set it.
                constrainer->setMaximumSize (10000, 10000);
            }
    }
    return editor;
}

// Builds the main processor's frame. The seed colour goes onto the sheet first, then the panel is
// created and placed in the frame, and then its colours are derived, because each step reads what
// the one before it set.
juce::AudioProcessorEditor* makeMainEditor (ParvaneProcessor& processor)
{
    // The main editor shows the colour the user chose and saved; aquamarine only until there is one.
    if (auto* sheet = StyleSheet::getDefault())
    {
        // A processor that is not top level does not read the setting and gets an empty text. A
        // missing property also turns into an empty text, so both cases end at the fallback colour
        // below.
        const auto saved =
            processor.isTopLevel() ? processor.settingsTree.getProperty ("UISeedColor").toString() : juce::String();
        // fromString reads a hexadecimal ARGB text, the form that juce::Colour::toString writes.
        // withBrightness sets the brightness to 0.33 instead of scaling it, so the fallback is a
        // dark aquamarine.
        sheet->setUserSeedColour (saved.isNotEmpty() ? juce::Colour::fromString (saved)
                                                     : juce::Colour (0xff7fffd4).withBrightness (0.33f));
    }

    // From here the panel is reached through the frame, as getPanel, and no longer by a pointer of
    // its own.
    auto* editor = new AP_Editor (processor.createInternalUI(), &processor);
    editor->setPresetControlsVisible (true);
    // This has to follow the frame's construction: ColorShiftingComponent derives its colours from
    // the parent and changes none while there is no parent.
    if (auto* panel = editor->getPanel())
        panel->shiftColours();
    // The panel keeps owning its input and output meters, their labels and the MIDI light; the
    // header only places them.
    if (auto* mixer = dynamic_cast<Parvane_Editor*> (editor->getPanel()))
        for (auto* c : mixer->getHeaderComponents())
            editor->addHeaderComponent (c);
    // The caller receives ownership of the frame, as with makeEffectEditor.
    return editor;
}

// ---- Chains --------------------------------------------------------------------------------------

// A plain chain: the mix placeholder first, then the chain's controls and one row per slot.
juce::Array<juce::Component*> makeChainViews (EffectsHost& chain)
{
    // An Array of plain pointers deletes nothing, so the receiver of the list has to take over the
    // components.
    juce::Array<juce::Component*> components;
    // The order of the list is part of the result. A chain of 4 slots gives 6 entries: the mix at
    // index 0, the controls at 1 and the slot rows at 2 to 5.
    components.add (new EffectsMixUI (chain));
    components.add (new ControlsContainer (&chain));
    // A row gets a plain pointer to its slot and no share in its ownership. The rows match the
    // slots as they are now, so a chain whose number of slots changes needs a new list.
    for (int i = 0; i < chain.getNumSlots(); ++i)
        components.add (new EffectRowUI (chain.getSlot (i).get()));
    return components;
}

// A player's row for a section, or null for a number outside the sections.
juce::Component* makePlayerSection (SamplePlayerEffectsHost& chain, int section)
{
    // The rows below keep pointers to this player, to members of it or to the chain, so they
    // depend on both staying alive while they are shown.
    auto& player = chain.getPlayer();
    // A call makes a new component, so asking twice for the same section gives two independent
    // rows on the same player.
    switch (section)
    {
        // This row works on the player's output node rather than on the player, and takes its
        // title from the chain.
        case SamplePlayerEffectsHost::mixingSection:
            return new AudioNodeUI (&player.outNode, chain.title);
        case SamplePlayerEffectsHost::transportSection:
            return new SamplePlayerUI (&player);
        case SamplePlayerEffectsHost::tempoAndKeySection:
            return new SyncControl (&player);
        case SamplePlayerEffectsHost::cuesSection:
            return new CueControl (&player);
        case SamplePlayerEffectsHost::loopRollSection:
            return new LoopRoller (&player);
        case SamplePlayerEffectsHost::turntableSection:
            return new ttControlRowUI (&player);
        // The rack takes the chain and not the player, because the effects it shows are the
        // chain's.
        case SamplePlayerEffectsHost::effectsRackSection:
            return new EffectsRack (&chain);
        // The second argument is a parameter index, as in openModulationWindow; 0 opens the layout
        // on the player's first parameter.
        case SamplePlayerEffectsHost::automationSection:
            return new AutoModLayout (&player, 0);
        // Bound to the envelope inside the player, not to the player itself.
        case SamplePlayerEffectsHost::adsrSection:
            return new ADSR_ControlUI (&player.envelope);
        // Null is a regular answer for an unknown number, so callers have to test for it before
        // they use the row.
        default:
            return nullptr;
    }
}

// The player's default layout, in place of the chain's own: the mixing and transport rows each in a
// SimpleHolder, the chain's controls and one row per slot.
juce::Array<juce::Component*> makePlayerChainViews (SamplePlayerEffectsHost& chain)
{
    // With 4 slots and both sections available the list has 7 entries: two holders, the controls
    // and four slot rows.
    juce::Array<juce::Component*> components;
    // The rows are asked for through the chain instead of by calling makePlayerSection directly. A
    // section that yields null is left out, without an empty holder in its place, so later entries
    // move up.
    for (const int section : { SamplePlayerEffectsHost::mixingSection, SamplePlayerEffectsHost::transportSection })
        if (auto* row = chain.createSectionComponent (section))
            components.add (new SimpleHolder (row));
    // Unlike makeChainViews, this list has no EffectsMixUI; the mixing section stands at its head
    // instead.
    components.add (new ControlsContainer (&chain));
    for (int i = 0; i < chain.getNumSlots(); ++i)
        components.add (new EffectRowUI (chain.getSlot (i).get()));
    return components;
}

// ---- Transport shapes ----------------------------------------------------------------------------

// The shapes the transport buttons draw (off, and on when given), from the program's look and feel;
// without one the buttons show their names.
void giveIcons (MidiParam& p, int offIcon, int onIcon = -1)
{
    // Both pointers are looked up at each call, so this works on the sheet that is the default
    // now. Shapes given earlier do not follow when the sheet is replaced later.
    auto* sheet = StyleSheet::getDefault();
    auto* valueObject = p.getValueObject();
    // Without a sheet or a value object the parameter keeps what it has, which is how a program
    // without the sheet ends up with named buttons.
    if (sheet == nullptr || valueObject == nullptr)
        return;
    // offIcon is used directly as an index, so it must be a valid icon number; the "none" value
    // exists for onIcon alone.
    const auto& off = sheet->icons[(size_t) offIcon];
    // The outline, the fill and the stroke are passed on separately because a path carries no
    // colours.
    valueObject->setIcon (off.getPath());
    valueObject->iconFill = off.getFill();
    valueObject->iconStroke = off.getStrokeFill();
    // A negative number means there is no separate shape for the on state, and the value object's
    // on fields stay untouched.
    if (onIcon >= 0)
    {
        const auto& on = sheet->icons[(size_t) onIcon];
        valueObject->setIconOn (on.getPath());
        valueObject->iconOnFill = on.getFill();
        valueObject->iconOnStroke = on.getStrokeFill();
    }
}

// Translates the registry's icon names into the sheet's icon numbers, so code that asks for an
// icon needs to know nothing of StyleSheet.
void giveTransportIcon (MidiParam& p, ViewRegistry::TransportIcon icon)
{
    // There is no default: a value without a case leaves the parameter's shapes as they are.
    switch (icon)
    {
        case ViewRegistry::TransportIcon::play:
            return giveIcons (p, StyleSheet::playIcon, StyleSheet::playActiveIcon);
        case ViewRegistry::TransportIcon::record:
            return giveIcons (p, StyleSheet::recordIcon, StyleSheet::recordActiveIcon);
        case ViewRegistry::TransportIcon::stop:
            return giveIcons (p, StyleSheet::stopIcon, StyleSheet::stopActiveIcon);
        // Stack and lock have a single shape, so onIcon keeps its default of -1 and the on state
        // is not set.
        case ViewRegistry::TransportIcon::stack:
            return giveIcons (p, StyleSheet::stackIcon);
        case ViewRegistry::TransportIcon::lock:
            return giveIcons (p, StyleSheet::lockIcon);
    }
}

// ---- Modulation ----------------------------------------------------------------------------------

void openModulationWindow (InternalPlugin& processor, MidiParam* parameter, int modulatorIndex)
{
    // Index 0 doubles as the fallback: a null parameter, or one that is not among the processor's
    // parameters, opens the window on the first parameter.
    int parameterIndex = 0;
    for (int i = 0; i < processor.getNumParams(); ++i)
        if (parameter != nullptr && processor.getParam (i) == parameter)
            parameterIndex = i;
    // The rack is given the index and not the parameter itself, which is why the search above is
    // needed.
    auto* rack = new AutoModLayout (&processor, parameterIndex);
    // -1 means that no particular modulator was asked for, and the rack keeps its own initial
    // choice.
    if (modulatorIndex != -1)
    {
        // The index has to be set before rebuildEditors, so that the editors are built for the
        // modulator asked for and not for the one chosen at construction.
        rack->currentModulatorIndex = modulatorIndex;
        rack->rebuildEditors();
    }
    // The overlay owns the window and the window the rack; a rack whose processor goes hides
    // itself, which closes them.
    new Screen (new SettingsWindow ("Mods", rack, 1.25f, &processor));
}

// ---- Panels --------------------------------------------------------------------------------------

void registerPanels()
{
    // The template argument is the key and the lambda the maker, so a new effect needs one entry
    // here, with its processor type and its panel. The lambda receives the processor by reference
    // and passes on its address, so the panel does not own it.
    ViewRegistry::addPanel<ParvaneProcessor> ([] (ParvaneProcessor& p) { return new Parvane_Editor (&p); });
    // The player's "Transport" panel.
    ViewRegistry::addPanel<SamplePlayer> ([] (SamplePlayer& p) { return new SamplePlayerUI (&p); });
    // From here on the entries are for effects, and their order carries no meaning.
    ViewRegistry::addPanel<AudioVisualAP> ([] (AudioVisualAP& p) { return new AudioVisualUI (&p); });
    ViewRegistry::addPanel<AutoFilterProcessor> ([] (AutoFilterProcessor& p) { return new AutoFilterUI (&p); });
    ViewRegistry::addPanel<BitCrusherProcessor> ([] (BitCrusherProcessor& p) { return new BitCrusherUI (&p); });
    ViewRegistry::addPanel<ChorusProcessor> ([] (ChorusProcessor& p) { return new ChorusUI (&p); });
    ViewRegistry::addPanel<CompressorProcessor> ([] (CompressorProcessor& p) { return new CompressorUI (&p); });
    // The panel's name does not follow the processor's here; the convolution effect is shown by
    // FIRImpulseFilterUI.
    ViewRegistry::addPanel<ConvolutionProcessor> ([] (ConvolutionProcessor& p) { return new FIRImpulseFilterUI (&p); });
    ViewRegistry::addPanel<DelayProcessor> ([] (DelayProcessor& p) { return new DelayUI (&p); });
    ViewRegistry::addPanel<EnvFollowerProcessor> ([] (EnvFollowerProcessor& p) { return new EnvFollowerUI (&p); });
    ViewRegistry::addPanel<FFTProcessor> ([] (FFTProcessor& p) { return new FFTGraphView (&p); });
    ViewRegistry::addPanel<FlangerProcessor> ([] (FlangerProcessor& p) { return new FlangerUI (&p); });
    ViewRegistry::addPanel<GainProcessor> ([] (GainProcessor& p) { return new GainUI (&p); });
    ViewRegistry::addPanel<GaterProcessor> ([] (GaterProcessor& p) { return new GaterMachineUI (&p); });
    ViewRegistry::addPanel<GlitchProcessor> ([] (GlitchProcessor& p) { return new GlitchMachineUI (&p); });
    ViewRegistry::addPanel<GraphicEQProcessor> ([] (GraphicEQProcessor& p) { return new GraphicEQUI (&p); });
    // This control is tied to the limiter object and not to its processor, so the size and the
    // first update are done here.
    ViewRegistry::addPanel<LimiterProcessor> (
        [] (LimiterProcessor& p)
        {
            // effectLimiter is a member of the processor, so the control must not outlive the
            // processor.
            auto* control = new LimiterControl (&p.effectLimiter);
            control->setSize (LimiterProcessor::panelWidth, LimiterProcessor::panelHeight);
            // Done before the control is handed out, so that it already matches the limiter when
            // it is first shown.
            control->updateFromLimiter();
            return control;
        });
    ViewRegistry::addPanel<MBandCompressorProcessor> ([] (MBandCompressorProcessor& p)
                                                      { return new MBandCompressorUI (&p); });
    ViewRegistry::addPanel<MirebellProcessor> ([] (MirebellProcessor& p) { return new MirebellUI (&p); });
    ViewRegistry::addPanel<MultiBandEQProcessor> ([] (MultiBandEQProcessor& p) { return new MultiBandEQ_UI (&p); });
    ViewRegistry::addPanel<OverdriveProcessor> ([] (OverdriveProcessor& p) { return new OverdriveUI (&p); });
    ViewRegistry::addPanel<ReverbProcessor> (
        [] (ReverbProcessor& p)
        {
            // The panel gets a starting size of 400 by 200 here. makeEffectEditor applies a
            // variant's panel size after the panel is made, so such a size would win over this
            // one.
            auto* panel = new Reverb_Editor (&p);
            panel->setSize (400, 200);
            return panel;
        });
    ViewRegistry::addPanel<RingModProcessor> ([] (RingModProcessor& p) { return new RingModUI (&p); });
    ViewRegistry::addPanel<ScorchaProcessor> ([] (ScorchaProcessor& p) { return new ScorchaProcessorUI (&p); });
    ViewRegistry::addPanel<StereoizerProcessor> ([] (StereoizerProcessor& p) { return new StereoizerUI (&p); });
    ViewRegistry::addPanel<StutterProcessor> ([] (StutterProcessor& p) { return new StutterUI (&p); });
    ViewRegistry::addPanel<TarnwellEQAP> ([] (TarnwellEQAP& p) { return new TarnwellEditor (&p); });
    ViewRegistry::addPanel<TremoloProcessor> ([] (TremoloProcessor& p) { return new TremoloUI (&p); });
    ViewRegistry::addPanel<VellicorAP> ([] (VellicorAP& p) { return new VellicorUI (&p); });
    ViewRegistry::addPanel<VibratoProcessor> ([] (VibratoProcessor& p) { return new VibratoUI (&p); });
    ViewRegistry::addPanel<Vocoder> ([] (Vocoder& p) { return new VocoderUI (&p); });
}

// Runs once, from registerAll. It mostly stores functions; the views themselves are built when the
// registry calls those functions.
void fillRegistry()
{
    // Passed as a function and not called here, so the sheet is created when the installer is run.
    PaletteColours::setInstaller (installStyleSheet);
    // The stated return type makes the lambda return a base-class owning pointer, so callers need
    // to know juce::Drawable and not the sheet. The copy belongs to the caller.
    PaletteColours::setIconCopier ([] (int iconNumber) -> std::unique_ptr<juce::Drawable>
                                   { return StyleSheet::copyDefaultIcon (iconNumber); });
    ModulatorEditors::install();

    registerPanels();
    // makeEffectEditor is the fallback for processors without an entry of their own; the next line
    // gives the main processor its different frame.
    ViewRegistry::setDefaultEditorFrame (makeEffectEditor);
    ViewRegistry::addEditorFrame<ParvaneProcessor> (makeMainEditor);
    ViewRegistry::setDefaultChainViews (makeChainViews);
    // The player's chain gets its own list here and, below, its numbered sections.
    // makePlayerChainViews needs both, because it asks the chain for sections by number.
    ViewRegistry::addChainViews<SamplePlayerEffectsHost> (makePlayerChainViews);
    ViewRegistry::addSections<SamplePlayerEffectsHost> (makePlayerSection);
    ViewRegistry::setIconGiver (giveTransportIcon);
    ViewRegistry::setModulationWindowOpener (openModulationWindow);
    // The counterpart of the opener above, which gives the processor to its SettingsWindow.
    ViewRegistry::setWindowCloser (SettingsWindow::closeWindowsOf);
    ViewRegistry::setReleaseNotice ([] (juce::AudioProcessor* released) { EffectRowUI::refreshRowsFor (released); });
}
} // namespace

// May be called repeatedly and from different threads. A caller that arrives while the registry is
// being filled waits until that is done, so it returns to a complete registry.
void ViewRegistration::registerAll()
{
    // The flag is static so that all calls share it. fillRegistry must not lead back into
    // registerAll, since a nested call_once on the same flag would wait for itself. If
    // fillRegistry throws, the flag stays unset and the next call tries again.
    static std::once_flag registered;
    std::call_once (registered, fillRegistry);
}
