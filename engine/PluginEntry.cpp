// The plug-in entry: every build (VST3, standalone) creates the top processor here and nowhere else.

#include "engine/ParvaneProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ParvaneProcessor();
}
