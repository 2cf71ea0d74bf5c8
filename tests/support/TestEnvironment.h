#pragma once

#include <juce_core/juce_core.h>

namespace parvane::test
{
// Points the content client at a loopback port that refuses connections. The whole run starts this
// way, and tests that move the address put it back here, so a processor or editor built by any
// test never reaches past this machine.
void useClosedContentService();

// A folder of this test process's own for scratch files (below its private HOME). JUCE's temporary
// directory is shared by the shards that run at the same time, so two of them could pick the same
// "nonexistent" child there and race to create or delete it.
juce::File scratchDirectory();

// The checkout the test program was built from.
juce::File sourceRoot();
} // namespace parvane::test
