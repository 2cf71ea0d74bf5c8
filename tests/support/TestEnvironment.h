#pragma once

namespace parvane::test
{
// Points the content client at a loopback port that refuses connections. The whole run starts this
// way, and tests that move the address put it back here, so a processor or editor built by any
// test never reaches past this machine.
void useClosedContentService();
} // namespace parvane::test
