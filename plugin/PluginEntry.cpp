// The plug-in entry: every build (VST3, standalone) creates the top processor here and nowhere else,
// after handing the views to the signal rooms.

#include "base/MessageThreadSetUp.h"
#include "effects/InternalEffects.h"
#include "engine/ParvaneProcessor.h"
#include "views/ViewRegistration.h"

#if JucePlugin_Build_Standalone && JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP
    #include "editor/QM_PluginStandaloneApp.h"
#endif

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    ViewRegistration::registerAll();
    InternalEffects::keepAllLinked();

    // A Linux host may create the plug-in on a thread of its own while the plug-in's message thread
    // runs timers, and the processor starts its poller while it is being built: unheld, the message
    // thread could call the poller of a processor whose subclasses are not yet built. It waits until
    // the processor is whole (on the message thread itself this holds nothing). Held, the lock lets
    // the message-thread set-up run here; where it cannot be had (no message loop is running), the
    // batch hands that set-up to the message thread in one piece once the processor is whole.
    const juce::MessageManagerLock messageThreadWaits;
    const MessageThreadSetUp::Batch setUpOnTheMessageThread;
    auto* processor = new ParvaneProcessor();
    processor->setTopLevel (true);
    processor->registerParametersAndUser();
    return processor;
}

#if JucePlugin_Build_Standalone && JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    ViewRegistration::registerAll();
    return new QM_PluginStandaloneApp ([] { return createPluginFilter(); });
}
#endif
