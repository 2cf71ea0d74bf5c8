#include "effects/AudioVisualAP.h"

#include "hosting/InternalEffectFactory.h"
#include "support/ScopedSharedRate.h"

#include <gtest/gtest.h>

// The audio passes bit for bit; the history thread runs from the first preparation with a known
// rate (started on the preparing thread, never the audio thread) and is stopped with the processor.
TEST (AudioVisualAP, PassesAudioUnchangedAndRunsItsHistoryFromPreparation)
{
    const parvane::test::ScopedSharedRate shared (48000.0, 256);
    auto effect = createInternalEffect (audioVisualEffectType);
    auto* visual = dynamic_cast<AudioVisualAP*> (effect.get());
    ASSERT_NE (visual, nullptr);
    EXPECT_EQ (visual->getNumParams(), 0);
    EXPECT_FALSE (visual->history.isThreadRunning());
    EXPECT_EQ (visual->analyser.getFFTSize(), 4096);

    visual->prepareToPlay (48000.0, 256);
    EXPECT_TRUE (visual->history.isThreadRunning());

    juce::AudioBuffer<float> block (2, 256), input (2, 256);
    juce::Random random (2);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            input.setSample (c, i, 2.0f * random.nextFloat() - 1.0f);
    juce::MidiBuffer midi;
    // The display feed only tries the analyser's lock, which the history holds while it sets
    // itself up and while it files the bar recording, so a block may pass it by. After the eight
    // checked blocks, blocks follow at the real pace until one gets through (at most 10 s).
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    for (int b = 0; b < 8 || (visual->analyser.getNumReady() == 0 && juce::Time::getMillisecondCounter() < deadline);
         ++b)
    {
        if (b >= 8)
            juce::Thread::sleep (5);
        block.makeCopyOf (input);
        visual->processInternal (block, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (block.getSample (c, i), input.getSample (c, i));
    }
    EXPECT_GT (visual->analyser.getNumReady(), 0);
    effect.reset();
}

TEST (AudioVisualAP, WithoutARateNothingIsAnalysedAndNoThreadStarts)
{
    const parvane::test::ScopedSharedRate shared (0.0, 256);
    AudioVisualAP visual;
    visual.prepareInternal (48000.0, 256);
    EXPECT_FALSE (visual.history.isThreadRunning());
    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    block.setSample (0, 3, 0.5f);
    juce::MidiBuffer midi;
    visual.processInternal (block, midi);
    EXPECT_EQ (block.getSample (0, 3), 0.5f);
    EXPECT_EQ (visual.analyser.getNumReady(), 0);
}
