// A session with a chain of the newly offered effects, each with a control moved in its panel,
// saved by the host and reloaded into a new instance: the chain view shows the same effects, and
// each has the values it was saved with.

#include "JourneyTestSupport.h"

#include "effects/LimiterProcessor.h"
#include "frame/InternalPlugin.h"
#include "widgets/QM_Slider.h"

#include <gtest/gtest.h>

using namespace parvane::test;

namespace
{
// What a slot held when the session was saved.
struct Held
{
    juce::String name;
    std::vector<float> values;
    float limiterThreshold = 0.0f;
};

std::vector<float> valuesOf (InternalPlugin& effect)
{
    std::vector<float> values;
    for (int i = 0; i < effect.getNumParams(); ++i)
        if (auto* p = effect.getParam (i))
            values.push_back (p->getValue());
    return values;
}

Held heldIn (EffectsHost& chain, int slot)
{
    Held held;
    if (auto* effect = dynamic_cast<InternalPlugin*> (chain.getHostedProcessor (slot)))
    {
        held.name = effect->getName();
        held.values = valuesOf (*effect);
        if (auto* limiter = dynamic_cast<LimiterProcessor*> (effect))
            held.limiterThreshold = limiter->effectLimiter.getThreshold();
    }
    return held;
}

// Whether a press at the middle of c reaches c (or a part of it), nothing lying over it there.
bool isReachable (juce::Component& c)
{
    auto* top = c.getTopLevelComponent();
    auto* at = top->getComponentAt (top->getLocalPoint (&c, c.getLocalBounds().getCentre()));
    return at == &c || c.isParentOf (at);
}

// The first control of this type in the panel that a user can reach, scrolled into view.
template <typename Control>
juce::Component* firstReachable (HostedEditor& host, ChainView& view, juce::Component& panel)
{
    std::vector<Control*> all;
    collect (panel, all);
    for (auto* c : all)
        if (c->isShowing() && c->getWidth() > 10 && c->getHeight() > 10 &&
            host.mouse.scrollIntoView (view.getViewport(), *c) && isReachable (*c))
            return c;
    return nullptr;
}

// Drags the first control the panel shows by dy pixels (up for a negative dy), as a user tries a
// setting.
bool moveAControl (HostedEditor& host, ChainView& view, juce::Component& panel, int dy)
{
    juce::Component* control = firstReachable<QM_Slider> (host, view, panel);
    if (control == nullptr)
        control = firstReachable<juce::Slider> (host, view, panel);
    if (control == nullptr)
        return false;
    const auto centre = control->getLocalBounds().getCentre();
    return host.mouse.drag (*control, centre, centre + juce::Point<int> (-dy / 2, dy));
}
} // namespace

TEST (SessionJourney, AChainOfTheNewEffectsComesBackFromTheHostsSessionWithItsValues)
{
    const juce::StringArray names{ "Multiband Compressor", "Vellicor", "Chance Gate", "Limiter" };
    juce::MemoryBlock session;
    std::vector<Held> saved;
    {
        HostedEditor host;
        auto* view = host.openMasterChain();
        ASSERT_NE (view, nullptr);
        auto& chain = *host.processor->getEffectsHost();
        for (int i = 0; i < names.size(); ++i)
        {
            auto* row = slotRows (*view)[(size_t) i];
            ASSERT_TRUE (host.chooseEffect (*row, names[i])) << names[i];
            ASSERT_TRUE (runUntil (
                [&]
                {
                    auto* hosted = chain.getHostedProcessor (i);
                    return hosted != nullptr && hosted->getName() == names[i] && row->getPanel() != nullptr &&
                           row->getPanel()->isShowing();
                }))
                << names[i];
            // Up, or down when it was at the top already.
            const auto before = heldIn (chain, i);
            const auto changed = [&]
            {
                const auto now = heldIn (chain, i);
                return now.values != before.values || now.limiterThreshold != before.limiterThreshold;
            };
            ASSERT_TRUE (moveAControl (host, *view, *row->getPanel(), -25)) << names[i];
            if (!changed())
                ASSERT_TRUE (moveAControl (host, *view, *row->getPanel(), 25)) << names[i];
            EXPECT_TRUE (changed()) << names[i] << ": the drags moved nothing";
            const auto after = heldIn (chain, i);
            saved.push_back (after);
        }
        host.processor->getStateInformation (session);
    }

    HostedEditor host (false);
    host.processor->setStateInformation (session.getData(), (int) session.getSize());
    auto& chain = *host.processor->getEffectsHost();
    ASSERT_TRUE (runUntil (
        [&]
        {
            if (host.processor->isBusy())
                return false;
            for (int i = 0; i < names.size(); ++i)
                if (chain.getHostedProcessor (i) == nullptr || chain.getHostedProcessor (i)->getName() != names[i])
                    return false;
            return true;
        },
        15000));
    for (int i = 0; i < names.size(); ++i)
    {
        const auto restored = heldIn (chain, i);
        EXPECT_EQ (restored.name, saved[(size_t) i].name);
        ASSERT_EQ (restored.values.size(), saved[(size_t) i].values.size()) << names[i];
        for (size_t k = 0; k < restored.values.size(); ++k)
            EXPECT_NEAR (restored.values[k], saved[(size_t) i].values[k], 1.0e-5f) << names[i] << " parameter " << k;
        EXPECT_FLOAT_EQ (restored.limiterThreshold, saved[(size_t) i].limiterThreshold) << names[i];
    }

    // The reopened editor's master chain shows them.
    host.open();
    auto* view = host.openMasterChain();
    ASSERT_NE (view, nullptr);
    const auto rows = slotRows (*view);
    ASSERT_GE (rows.size(), (size_t) names.size());
    for (int i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ (rows[(size_t) i]->getName(), names[i]);
        EXPECT_NE (rows[(size_t) i]->getPanel(), nullptr) << names[i];
    }
}
