#pragma once

#include "content/LoopbackContentService.h"
#include "effects/ConvolutionProcessor.h"

// A test against the loopback content service whose impulse folder starts and ends empty, so that
// every download of an impulse is a fresh one.
class ImpulseStoreTest : public LoopbackContentService
{
protected:
    void SetUp() override
    {
        LoopbackContentService::SetUp();
        ConvolutionProcessor::getImpulseFolder().deleteRecursively();
    }
    void TearDown() override
    {
        ConvolutionProcessor::getImpulseFolder().deleteRecursively();
        LoopbackContentService::TearDown();
    }
};
