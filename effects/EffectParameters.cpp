/*
 * Turns one table row into a live parameter and reads stored whole numbers back within bounds. The
 * steps run in dependency order: the skew is set before a plain default is converted, and the
 * default before a starting value is derived from it.
 */
#include "effects/EffectParameters.h"

#include <cmath>

MidiParam* EffectParameters::add (ObjectWithParamArray& owner, const Spec& spec)
{
    auto* p = owner.addParam (
        new MidiParam (spec.name, ParameterValueObject::PlainRange{ spec.start, spec.end, spec.interval }));
    if (spec.displayName != nullptr)
        p->setName (spec.displayName);
    if (*spec.units != 0)
        p->setUnits (spec.units);
    // Must precede the default: with a centre of -40 on -100..-6, a plain default of -40 is stored
    // as 0.5.
    if (!std::isnan (spec.skewCentre))
        p->setSkewForCentre (spec.skewCentre);
    if (!std::isnan (spec.defaultValue))
        p->setDefaultValue (spec.isDefaultNormalised ? spec.defaultValue
                                                     : p->getValueObject()->convertTo0to1 (spec.defaultValue),
                            true);
    // Without a value of its own the parameter starts at its default.
    float value = spec.value;
    if (std::isnan (value))
        value = std::isnan (spec.defaultValue) ? juce::jlimit (spec.start, spec.end, 0.0f)
                                               : p->getValueObject()->convertFrom0to1 (p->getDefaultValue());
    setExactValue (*p, value);
    return p;
}

void EffectParameters::setExactValue (MidiParam& p, float plainValue)
{
    auto* vo = p.getValueObject();
    vo->setValue (plainValue, false);
    vo->setNormalisedValueField (vo->convertTo0to1 (plainValue));
}

int EffectParameters::readClampedInt (const juce::ValueTree& tree, const juce::Identifier& key, int lo, int hi,
                                      int fallback)
{
    if (!tree.hasProperty (key))
        return fallback;
    const double v = tree.getProperty (key);
    // Clamped as a double, because casting an out-of-range double to int is undefined: 1e12 within
    // 0..7 gives 7, and 2.9 truncates to 2.
    return std::isfinite (v) ? (int) juce::jlimit ((double) lo, (double) hi, v) : fallback;
}
