/*
 * Checks the oscilloscope's trace and sample ring, and the panel that switches between three
 * displays. Test signals go into a processor's first display queue; readSamples() moves them into
 * the scope's ring of 1000, from which the trace is made, so pushing has to come before reading
 * and reading before drawing. The panel test needs no signal and looks only at layout and
 * visibility.
 */
#include "effect_ui/AudioVisualUI.h"

#include "effect_ui/FFTGraphView.h"
#include "effect_ui/Spectrogram.h"
#include "effects/AudioVisualAP.h"
#include "effects/GainProcessor.h"
#include "PanelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// One period is 100 samples, so the sine meets its exact peak at sample 25 and its exact trough at
// 75, and the trace's extent depends on the amplitude alone.
void pushSine (InternalPlugin& p, float amplitude, int n)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * i / 100.0);
    p.outNode.displayQueues[0]->push (v.data(), n);
}

struct SpanCase
{
    // heightShare is the expected distance between the trace's highest and lowest points, as a
    // fraction of the height.
    float amplitude, heightShare;
};

class OscScopeSpan : public ::testing::TestWithParam<SpanCase>
{
};
} // namespace

// +-1.4 spans the middle 90 %: a full-scale sine about 64 %; larger swings fill the band.
TEST_P (OscScopeSpan, TheTraceSpansItsShareOfTheHeight)
{
    GainProcessor source;
    OscScope scope (&source);
    pushSine (source, GetParam().amplitude, 1000);
    scope.readSamples();
    const auto trace = scope.makeFittedTrace (500.0f, 200.0f);
    // Only the drawn samples: the fixing starts lie on the band's edges.
    float top = 1e9f, bottom = -1e9f;
    // Starting from reversed extremes means that a trace without any line segment fails the checks
    // below instead of passing as flat.
    for (juce::Path::Iterator it (trace); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo)
        {
            top = juce::jmin (top, it.y1);
            bottom = juce::jmax (bottom, it.y1);
        }
    EXPECT_NEAR ((bottom - top) / 200.0f, GetParam().heightShare, 0.01f);
    // The trace is centred on half the height of 200, also when it is flat.
    EXPECT_NEAR ((bottom + top) * 0.5f, 100.0f, 1.0f);
}

// Amplitude 1 covers 1 / 1.4 of the 90 % band, about 129 of 200 pixels. Amplitude 2 is cut off at
// 1.4 and fills the band's 180 pixels, and silence gives a flat line.
INSTANTIATE_TEST_SUITE_P (Amplitudes, OscScopeSpan,
                          ::testing::Values (SpanCase{ 1.0f, 0.9f / 1.4f }, SpanCase{ 2.0f, 0.9f },
                                             SpanCase{ 0.0f, 0.0f }));

// Each sample's value is its own index, so the ring's contents show which samples survived: 2500 -
// 1000 = 1500 is the oldest. Two scopes read the same source to show that one does not take
// samples away from the other.
TEST (OscScope, ABacklogLongerThanTheRingLeavesTheNewest1000)
{
    GainProcessor source;
    OscScope scope (&source), second (&source);
    std::vector<float> ramp (2500);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i;
    source.outNode.displayQueues[0]->push (ramp.data(), (int) ramp.size());
    scope.readSamples();
    second.readSamples();
    for (auto* s : { &scope, &second })
    {
        // Oldest first from the write index: 1500 .. 2499.
        EXPECT_EQ (s->getRing()[s->getWriteIndex()], 1500.0f);
        // The write index is the slot to be overwritten next and so holds the oldest sample; 999
        // further on, wrapped at 1000, is the slot written last.
        EXPECT_EQ (s->getRing()[(s->getWriteIndex() + 999) % 1000], 2499.0f);
    }
}

TEST (AudioVisualUI, TheComboChoosesOneDisplay)
{
    AudioVisualAP processor;
    AudioVisualUI ui (&processor);
    EXPECT_EQ (ui.getBounds(), juce::Rectangle<int> (0, 0, 600, 300));
    EXPECT_TRUE ((bool) ui.getProperties().getWithDefault ("miniview", false));
    // Centred at the top and wide enough for "Histogram".
    EXPECT_EQ (ui.view.getY(), 4);
    EXPECT_EQ (ui.view.getHeight(), 17);
    EXPECT_NEAR (ui.view.getBounds().getCentreX(), 300, 1);
    EXPECT_EQ (parvane::test::firstClippedItem (ui.view), "");
    EXPECT_TRUE (ui.scope.isVisible());
    EXPECT_FALSE (ui.spectrum->isVisible());

    struct Case
    {
        int id;
        bool scope, spectrum, spectrogram;
    };
    // The scope, id 1, is showing at the start, so going 3, 2, 1 makes each selection a real
    // change; choosing the current id again would send no notification.
    for (auto c : { Case{ 3, false, false, true }, Case{ 2, false, true, false }, Case{ 1, true, false, false } })
    {
        // The synchronous notification switches the displays before the call returns, so they can
        // be checked at once.
        ui.view.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (ui.scope.isVisible(), c.scope) << c.id;
        EXPECT_EQ (ui.spectrum->isVisible(), c.spectrum) << c.id;
        EXPECT_EQ (ui.spectrogram->isVisible(), c.spectrogram) << c.id;
    }
    // The displays lie on top of each other, each filling the panel, and the hidden ones keep
    // their full bounds too.
    for (juce::Component* display : { (juce::Component*) &ui.scope, (juce::Component*) ui.spectrum.get(),
                                      (juce::Component*) ui.spectrogram.get() })
        EXPECT_EQ (display->getBounds(), ui.getLocalBounds());
}
