// stand-in until the owner's version lands: the least of the session operations that the content
// tools call. The state work replaces this file.
#include "framework/InternalPlugin.h"

juce::ValueTree InternalPlugin::getPresetMeta()
{
    return metaTree;
}
