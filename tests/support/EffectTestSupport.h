#pragma once

#include "dsp/WaveGenerator.h"
#include "parameters/ObjectWithParamArray.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <vector>

namespace parvane::test
{
// Sets a parameter to a plain value through its range, without notifying anyone.
inline void setPlain (MidiParam& p, float value)
{
    p.setNormalisedValue (p.getValueObject()->convertTo0to1 (value), false, 0.0);
}

// Runs the message loop until the generator has installed tables and has no render waiting;
// false when that takes more than a minute (sanitiser builds are slow).
inline bool waitForTables (const WaveGenerator& generator)
{
    return runUntil ([&] { return generator.getInstalledCount() > 0 && !generator.isRenderPending(); }, 60000);
}

// One row of an effect's parameter list as its design gives it: display name, state ID, units,
// full range, the value after construction and the reset position (normalised).
struct ParameterRow
{
    const char* name;
    const char* stateId;
    const char* units;
    float start, end;
    float value;
    float defaultNormalised;
};

// Checks every row against the processor's list, in index order, and that the list holds nothing
// more. Ranges and values to 1e-4 of the range's span.
inline void expectParameterTable (const ObjectWithParamArray& owner, const std::vector<ParameterRow>& rows)
{
    ASSERT_EQ (owner.getNumParams(), (int) rows.size());
    for (int i = 0; i < (int) rows.size(); ++i)
    {
        const auto& row = rows[(size_t) i];
        auto* p = owner.getParam (i);
        ASSERT_NE (p, nullptr) << i;
        SCOPED_TRACE (row.name);
        EXPECT_EQ (p->getName(), juce::String::fromUTF8 (row.name));
        EXPECT_EQ (p->getStateID().toString(), juce::String (row.stateId));
        EXPECT_EQ (p->getUnits(), juce::String::fromUTF8 (row.units));
        const auto range = p->getFullRange();
        const float tolerance = 1.0e-4f * (row.end - row.start);
        EXPECT_NEAR (range.start, row.start, tolerance);
        EXPECT_NEAR (range.end, row.end, tolerance);
        EXPECT_NEAR (p->getCurrentValue(), row.value, tolerance);
        EXPECT_NEAR (p->getDefaultValue(), row.defaultNormalised, 1.0e-4f);
    }
}
} // namespace parvane::test
