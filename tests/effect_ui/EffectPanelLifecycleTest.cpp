#include "editor/AP_Editor.h"
#include "effect_ui/FFTGraphView.h"
#include "effects/FFTProcessor.h"

#include "effect_ui/PanelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using parvane::test::LiveAudio;
using parvane::test::makeEffect;
using parvane::test::paintInto;

class EffectPanelLifecycle : public ::testing::TestWithParam<int>
{
};
} // namespace

// Each panel opens and closes twenty times in its editor while audio runs, shown and painted in the
// first and the eleventh round. Every round does the same work; twenty keep the test to seconds
// under the sanitisers, where a hundred took minutes.
TEST_P (EffectPanelLifecycle, OpensAndClosesRepeatedlyWhileAudioRuns)
{
    auto effect = makeEffect (GetParam());
    ASSERT_NE (effect, nullptr);
    LiveAudio audio (*effect);
    ASSERT_TRUE (parvane::test::runUntil ([&] { return audio.blocks.load() > 4; }));

    for (int i = 0; i < 20; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (effect->createEditor());
        ASSERT_NE (editor, nullptr);
        auto* frame = dynamic_cast<AP_Editor*> (editor.get());
        ASSERT_NE (frame, nullptr);
        ASSERT_NE (frame->getPanel(), nullptr);
        if (i % 10 == 0)
        {
            editor->setVisible (true);
            paintInto (*editor);
            while (juce::dispatchNextMessageOnSystemQueue (true))
            {
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Panels, EffectPanelLifecycle,
                          ::testing::Values (gainEffectType, fftEffectType, audioVisualEffectType, graphicEQEffectType,
                                             multiBandEQEffectType, vocoderEffectType, envelopeFollowerEffectType,
                                             autoFilterEffectType, bitCrusherEffectType, delayEffectType,
                                             reverbEffectType),
                          [] (const auto& info) { return juce::String (info.param).toStdString() + "_type"; });

// A view may outlive its analyser (a rack row torn down after its effect): it keeps its last picture.
TEST (EffectPanelLifecycle, ASpectrumViewOutlivesItsAnalyser)
{
    auto analyser = std::make_unique<FFTProcessor>();
    analyser->prepareToPlay (44100.0, 512);
    FFTGraphView view (analyser.get());
    view.setVisible (true);
    view.setSize (300, 200);
    analyser.reset();
    EXPECT_FALSE (view.updateSpectrum());
    paintInto (view);
}

INSTANTIATE_TEST_SUITE_P (DynamicsPanels, EffectPanelLifecycle,
                          ::testing::Values (compressorEffectType, tarnwellEQEffectType, multibandCompressorEffectType),
                          [] (const auto& info) { return juce::String (info.param).toStdString() + "_type"; });

INSTANTIATE_TEST_SUITE_P (RhythmAndModulationPanels, EffectPanelLifecycle,
                          ::testing::Values (chanceGateEffectType, glitchEffectType, stutterEffectType,
                                             chorusEffectType, vibratoEffectType, flangerEffectType, tremoloEffectType,
                                             stereoizerEffectType, ringModEffectType, vellicorEffectType),
                          [] (const auto& info) { return juce::String (info.param).toStdString() + "_type"; });

INSTANTIATE_TEST_SUITE_P (SpaceAndSaturationPanels, EffectPanelLifecycle,
                          ::testing::Values (mirebellEffectType, overdriveEffectType, scorchaEffectType),
                          [] (const auto& info) { return juce::String (info.param).toStdString() + "_type"; });
