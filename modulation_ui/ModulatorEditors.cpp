/*
 * Connects the lower layers to the editors through two callbacks: one makes the editor for a
 * modulator's kind, the other opens the depth mixer for a parameter slider. The callbacks have to
 * be installed before a modulator or slider can reach this code through them. The mixer works on a
 * processor and a parameter index, so a bare parameter is first looked up among the live
 * processors.
 */
#include "modulation_ui/ModulatorEditors.h"

#include "context/MySharedData.h"
#include "frame/InternalPlugin.h"
#include "modulation/AutoMod.h"
#include "modulation_ui/ADSRModUI.h"
#include "modulation_ui/BlankModUI.h"
#include "modulation_ui/CurveModUI.h"
#include "modulation_ui/EnvFollModUI.h"
#include "modulation_ui/MetaModUI.h"
#include "modulation_ui/MidiModUI.h"
#include "modulation_ui/ModMixer.h"
#include "modulation_ui/SeqModUI.h"
#include "modulation_ui/WaveGenModUI.h"
#include "widgets/QM_Slider.h"

void ModulatorEditors::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    AutoMod::setEditorMaker ([] (AutoMod& m) { return create (m); });
    QM_Slider::setModMixerOpener ([] (QM_Slider& slider, MidiParam& parameter)
                                  { openModMixer (parameter, slider.getScreenBounds()); });
}

ModMixer* ModulatorEditors::openModMixer (MidiParam& parameter, juce::Rectangle<int> under)
{
    // The processor that owns the parameter: its index there is what the mixer edits.
    auto shared = MySharedData::getInstance();
    InternalPlugin* owner = nullptr;
    int index = -1;
    {
        // The lock covers only the search of the list; it is released before the mixer is opened.
        const juce::ScopedLock sl (shared->livePluginsLock);
        for (auto* candidate : shared->livePlugins)
        {
            auto* plugin = dynamic_cast<InternalPlugin*> (candidate);
            if (plugin == nullptr)
                continue;
            // Parameters are matched by address, not by name or value. The index == -1 test ends
            // the loop at the first match, and the check after it ends the outer search.
            for (int i = 0; i < plugin->getNumParams() && index == -1; ++i)
                if (plugin->getParam (i) == &parameter)
                {
                    owner = plugin;
                    index = i;
                }
            if (owner != nullptr)
                break;
        }
    }
    if (owner == nullptr)
        return nullptr;
    return ModMixer::open (owner, index, under);
}

std::unique_ptr<juce::Component> ModulatorEditors::create (AutoMod& modulator)
{
    // The editor constructors take a counted pointer, so one is made here from the plain
    // reference.
    const AutoMod::Ptr ref (&modulator);
    switch (modulator.getModType())
    {
        case blankModulator:
            return std::make_unique<BlankModUI> (ref);
        case lfoModulator:
            return std::make_unique<WaveGenModUI> (ref);
        case stepSequencerModulator:
            return std::make_unique<SeqModUI> (ref);
        case metaModulator:
            return std::make_unique<MetaModUI> (ref);
        case adsrModulator:
            return std::make_unique<ADSRModUI> (ref);
        case envelopeFollowerModulator:
            return std::make_unique<EnvFollModUI> (ref);
        case curveModulator:
            return std::make_unique<CurveModUI> (ref);
        case midiModulator:
            return std::make_unique<MidiModUI> (ref);
        default:
            return nullptr;
    }
}
