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

    // A host may call this on a thread of its own (a VST3 host calls it on whichever thread asks its
    // factory): the message-thread set-up of everything built here reaches the message thread in
    // one piece once the processor is whole.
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
