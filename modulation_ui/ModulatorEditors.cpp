#include "modulation_ui/ModulatorEditors.h"

#include "modulation/AutoMod.h"
#include "modulation_ui/BlankModUI.h"
#include "modulation_ui/MetaModUI.h"
#include "modulation_ui/SeqModUI.h"
#include "modulation_ui/WaveGenModUI.h"

void ModulatorEditors::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    AutoMod::setEditorMaker ([] (AutoMod& m) { return create (m); });
}

std::unique_ptr<juce::Component> ModulatorEditors::create (AutoMod& modulator)
{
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
        default:
            return nullptr;
    }
}
