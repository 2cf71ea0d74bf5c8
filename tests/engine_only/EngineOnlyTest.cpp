// The engine on its own: this program links the engine library and none of the views, so nothing
// registers a panel, a frame or a row. The top processor must still run, and answer as a processor
// without an editor.

#include "engine/ParvaneProcessor.h"
#include "engine/SamplePlayer.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "effects/InternalEffects.h"
#include "hosting/InternalEffectFactory.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace
{
TEST (EngineWithoutViews, TopProcessorRunsABlockAndHasNoEditor)
{
    auto top = std::make_unique<ParvaneProcessor>();
    top->setTopLevel (true);
    top->registerParametersAndUser();
    top->prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (c, i, 0.25f * std::sin (0.05f * (float) i));
    juce::MidiBuffer midi;
    top->processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));

    EXPECT_FALSE (top->hasEditor());
    EXPECT_EQ (top->createEditor(), nullptr);
    EXPECT_EQ (top->createInternalUI(), nullptr);
    auto* chain = top->getEffectsHost();
    ASSERT_NE (chain, nullptr);
    EXPECT_TRUE (chain->createComponents().isEmpty());
    top->releaseResources();
}

TEST (EngineWithoutViews, EffectsAndPlayerRowsHaveNoViews)
{
    auto effect = createInternalEffect (InternalEffectType::delayEffectType);
    ASSERT_NE (effect, nullptr);
    EXPECT_FALSE (effect->hasEditor());
    EXPECT_EQ (effect->createInternalUI(), nullptr);

    auto player = std::make_unique<SamplePlayer>();
    EXPECT_EQ (player->getPlayerChain().createSectionComponent (SamplePlayerEffectsHost::mixingSection), nullptr);
    EXPECT_TRUE (player->getPlayerChain().createComponents().isEmpty());
}
} // namespace

int main (int argc, char** argv)
{
    // A private HOME: nothing here reads or writes the real user's folders.
    char pattern[] = "/tmp/parvane-engine-home-XXXXXX";
    const char* home = ::mkdtemp (pattern);
    if (home == nullptr)
        return 1;
    ::setenv ("HOME", home, 1);
    ::unsetenv ("XDG_CONFIG_HOME");
    ::setenv ("PARVANE_COMMON_ROOT", (std::string (home) + "/common").c_str(), 1);

    // Closed loopback port: the content client never reaches past this machine.
    ::setenv ("PARVANE_CONTENT_SERVICE_URL", "http://127.0.0.1:1/", 1);
    InternalEffects::keepAllLinked();

    testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }
    juce::File (home).deleteRecursively();
    return result;
}
