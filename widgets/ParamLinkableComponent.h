#pragma once

#include <juce_core/juce_core.h>

class ObjectWithParamArray;

// What sliders and buttons share for linking their parameter to a parameter of another object
// (the effects rack's macro controls link to the slot's effect). While linkTarget is set the
// widget's name follows its parameter's name and its parameter menu offers the target's
// parameters. Message thread.
class ParamLinkableComponent
{
public:
    ObjectWithParamArray* linkTarget = nullptr;
    juce::String linkName{ "noname" };
};
