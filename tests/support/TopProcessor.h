#pragma once

#include "engine/ParvaneProcessor.h"

#include <memory>

namespace parvane::test
{
// The top processor as a host has it once the plug-in is built: top level, its parameters and user
// registered, prepared at the given rate and block size. Message thread.
inline std::unique_ptr<ParvaneProcessor> makeTopProcessor (double rate, int blockSize)
{
    auto p = std::make_unique<ParvaneProcessor>();
    p->setTopLevel (true);
    p->registerParametersAndUser();
    p->prepareToPlay (rate, blockSize);
    return p;
}
} // namespace parvane::test
