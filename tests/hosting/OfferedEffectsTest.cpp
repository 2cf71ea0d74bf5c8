// The effects the known-plug-in list offers besides the first 21 ("Envelope Follower", "Multiband
// Compressor", "FFT Processor", "Vellicor", "AudioVisual", "Vocoder", "Chance Gate") and "Limiter",
// each chosen from the effect menu into a chain slot as a user chooses it: a processing effect
// changes a playing signal, an analysing one fills the display of its panel, and a stored chain
// brings each back with its settings.

#include "effect_ui/AudioVisualUI.h"
#include "effect_ui/EnvFollowerUI.h"
#include "effect_ui/FFTGraphView.h"
#include "effect_ui/LimiterControl.h"
#include "effects/GaterProcessor.h"
#include "effects/LimiterProcessor.h"
#include "hosting/EffectsHost.h"
#include "hosting/PluginEffect.h"
#include "hosting/PluginReferencer.h"

#include "support/ScopedSharedRate.h"
#include "support/StateTestProcessor.h"
#include "support/TestEffects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using parvane::test::finishLoading;
using parvane::test::settle;

constexpr double rate = 44100.0;
constexpr int blockSize = 512;

// The menu id of an item by its text, searched through the submenus (the menu groups the effects by
// maker); 0 when it is not offered.
int findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().subMenu == nullptr && it.getItem().text == text)
            return it.getItem().itemID;
    return 0;
}

// What the effect menu of a slot offers, as the effect rows build it.
juce::PopupMenu effectMenu()
{
    juce::PopupMenu menu;
    juce::KnownPluginList::addToMenu (menu, MySharedData::getInstance()->getEffectDescriptions(),
                                      (juce::KnownPluginList::SortMethod) PluginReferencer::getMenuSortMethod());
    return menu;
}

MidiParam* findParam (InternalPlugin& p, const juce::String& name)
{
    for (int i = 0; i < p.getNumParams(); ++i)
        if (p.getParam (i)->getName() == name)
            return p.getParam (i);
    return nullptr;
}

float sineAt (int t, float amplitude)
{
    return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t / rate);
}

struct OfferedEffect
{
    const char* name;
    int typeId;
    // Settings that make the effect act on a plain sine (none for effects that act as they are).
    std::function<void (InternalPlugin&)> setUp;
    // Analysing effects: opens the panel before the signal plays (its displays are fed only while
    // a display holds them) and says afterwards whether its display took the signal in.
    std::function<bool (InternalPlugin&, std::unique_ptr<juce::Component>&)> displayFilled;
    float amplitude = 0.5f;
};

const std::vector<OfferedEffect>& offeredEffects()
{
    static const std::vector<OfferedEffect> effects{
        { "Envelope Follower", 1, nullptr,
          [] (InternalPlugin& p, std::unique_ptr<juce::Component>& panel)
          {
              if (panel == nullptr)
              {
                  panel.reset (p.createInternalUI());
                  return false;
              }
              auto& graph = dynamic_cast<EnvFollowerUI&> (*panel).graph;
              graph.readQueues();
              return graph.levelIndex > 0 && graph.levelRing[(size_t) graph.levelIndex - 1] > -20.0f;
          } },
        { "Multiband Compressor", 3,
          [] (InternalPlugin& p)
          {
              for (auto* band : { "Lo", "Mid", "Hi" })
              {
                  findParam (p, juce::String (band) + " Threshold")->setPlainValue (-40.0f);
                  findParam (p, juce::String (band) + " Ratio")->setNormalisedValue (1.0f, false, 0.0);
              }
          },
          nullptr },
        { "FFT Processor", 12, nullptr,
          [] (InternalPlugin& p, std::unique_ptr<juce::Component>& panel)
          {
              if (panel == nullptr)
              {
                  panel.reset (p.createInternalUI());
                  panel->setVisible (true);
                  return false;
              }
              auto& view = dynamic_cast<FFTGraphView&> (*panel);
              view.updateSpectrum();
              return view.hasSpectrum();
          } },
        { "Vellicor", 19, nullptr, nullptr },
        { "AudioVisual", 21, nullptr,
          [] (InternalPlugin& p, std::unique_ptr<juce::Component>& panel)
          {
              if (panel == nullptr)
              {
                  panel.reset (p.createInternalUI());
                  return false;
              }
              auto& scope = dynamic_cast<AudioVisualUI&> (*panel).scope;
              scope.readSamples();
              float largest = 0.0f;
              for (auto v : scope.getRing())
                  largest = juce::jmax (largest, std::abs (v));
              return largest > 0.4f;
          } },
        { "Vocoder", 31, [] (InternalPlugin& p) { findParam (p, "Pitch Shift")->setPlainValue (12.0f); }, nullptr },
        { "Chance Gate", 32, nullptr, nullptr },
        { "Limiter", 16, nullptr, nullptr, 1.0f },
    };
    return effects;
}

class OfferedEffectInAChain : public ::testing::TestWithParam<OfferedEffect>
{
protected:
    OfferedEffectInAChain() { chain.prepareToPlay (rate, blockSize); }

    // Chooses the effect from the slot's effect menu; the hosted effect, or null.
    InternalPlugin* choose (EffectsHost& into)
    {
        const int id = findItem (effectMenu(), GetParam().name);
        if (id == 0)
            return nullptr;
        into.getSlot (0)->loadPluginFromMenuResult (id, true, false);
        settle (into);
        return into.getEffect (0)->getNativeEffect();
    }

    // Plays a sine through the chain; the largest difference from the input in the last block.
    float play (int blocks)
    {
        juce::AudioBuffer<float> b (2, blockSize);
        juce::MidiBuffer midi;
        float difference = 0.0f;
        for (int k = 0; k < blocks; ++k, t += blockSize)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    b.setSample (c, i, sineAt (t + i, GetParam().amplitude));
            chain.process (b, midi);
            difference = 0.0f;
            for (int i = 0; i < blockSize; ++i)
                difference =
                    juce::jmax (difference, std::abs (b.getSample (0, i) - sineAt (t + i, GetParam().amplitude)));
        }
        return difference;
    }

    parvane::test::ScopedSharedRate sharedRate{ rate, blockSize };
    EffectsHost chain{ nullptr };
    int t = 0;
};

std::string effectName (const testing::TestParamInfo<OfferedEffect>& info)
{
    return juce::String (info.param.name)
        .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")
        .toStdString();
}
} // namespace

TEST_P (OfferedEffectInAChain, IsOfferedAndActsOnAPlayingSignal)
{
    auto* effect = choose (chain);
    ASSERT_NE (effect, nullptr) << GetParam().name << " is not offered";
    EXPECT_EQ (effect->typeId, GetParam().typeId);
    EXPECT_EQ (effect->getName(), GetParam().name);
    ASSERT_TRUE (finishLoading (*effect));
    if (GetParam().setUp)
        GetParam().setUp (*effect);

    if (GetParam().displayFilled)
    {
        std::unique_ptr<juce::Component> panel;
        EXPECT_FALSE (GetParam().displayFilled (*effect, panel));
        ASSERT_NE (panel, nullptr);
        // An analysing effect leaves the signal as it is.
        EXPECT_LT (play (40), 1.0e-4f);
        EXPECT_TRUE (GetParam().displayFilled (*effect, panel));
    }
    else
    {
        // Past the slot's fade-in, the output differs from the input by a tenth of full scale or more.
        EXPECT_GT (play (40), 0.1f);
    }
}

// Every parameter off its default (and the settings kept outside parameters) comes back in a chain
// restored from the stored one.
TEST_P (OfferedEffectInAChain, AStoredChainRestoresIt)
{
    auto* effect = choose (chain);
    ASSERT_NE (effect, nullptr);
    ASSERT_TRUE (finishLoading (*effect));
    for (int i = 0; i < effect->getNumParams(); ++i)
        effect->getParam (i)->setNormalisedValue (0.3f, false, 0.0);
    if (auto* limiter = dynamic_cast<LimiterProcessor*> (effect))
        limiter->effectLimiter.setThreshold (-9.5f);
    if (auto* gate = dynamic_cast<GaterProcessor*> (effect))
        gate->sequence.probabilities[3].store (0.75f);

    juce::ValueTree stored ("samplePlayer");
    chain.saveChainState (stored);

    EffectsHost restoredChain{ nullptr };
    restoredChain.prepareToPlay (rate, blockSize);
    restoredChain.loadChainState (stored);
    settle (restoredChain);
    auto* restored = restoredChain.getEffect (0)->getNativeEffect();
    ASSERT_NE (restored, nullptr);
    ASSERT_TRUE (finishLoading (*restored));
    EXPECT_EQ (restored->typeId, GetParam().typeId);
    ASSERT_EQ (restored->getNumParams(), effect->getNumParams());
    for (int i = 0; i < effect->getNumParams(); ++i)
        EXPECT_NEAR (restored->getParam (i)->getNormalisedValue(), effect->getParam (i)->getNormalisedValue(), 1.0e-5f)
            << restored->getParam (i)->getName();
    if (auto* limiter = dynamic_cast<LimiterProcessor*> (restored))
        EXPECT_EQ (limiter->effectLimiter.getThreshold(), -9.5f);
    if (auto* gate = dynamic_cast<GaterProcessor*> (restored))
        EXPECT_EQ (gate->sequence.probabilities[3].load(), 0.75f);
}

INSTANTIATE_TEST_SUITE_P (Effects, OfferedEffectInAChain, ::testing::ValuesIn (offeredEffects()), effectName);
