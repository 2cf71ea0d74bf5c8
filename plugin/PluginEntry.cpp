// The plug-in entry: every build (VST3, standalone) creates the top processor here and nowhere else.

#include "effects/InternalEffects.h"
#include "engine/ParvaneProcessor.h"

#if JucePlugin_Build_Standalone && JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP
    #include "editor/QM_PluginStandaloneApp.h"
#endif

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    InternalEffects::keepAllLinked();

    auto* processor = new ParvaneProcessor();
    processor->setTopLevel (true);
    processor->registerParametersAndUser();
    return processor;
}

#if JucePlugin_Build_Standalone && JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new QM_PluginStandaloneApp ([] { return createPluginFilter(); });
}
#endif
