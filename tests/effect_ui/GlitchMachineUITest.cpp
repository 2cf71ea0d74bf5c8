#include "effect_ui/GlitchMachineUI.h"

#include "effects/GlitchProcessor.h"
#include "modulation_ui/WaveGeneratorGraph.h"

#include "effect_ui/PanelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;
using parvane::test::paintInto;

// What of a processor a panel could change by opening: names and modulator kinds.
struct ProcessorLook
{
    juce::StringArray names;
    juce::Array<int> modulatorTypes;
    juce::Array<bool> locked;

    explicit ProcessorLook (InternalPlugin& p)
    {
        for (int i = 0; i < p.getNumParams(); ++i)
            names.add (p.getParam (i)->getName (100));
        for (int i = 0; i < p.getNumModulators(); ++i)
        {
            modulatorTypes.add (p.getModulator (i)->getModType());
            locked.add (p.getModulator (i)->isTypeLocked());
        }
    }
};

struct GlitchPanel : parvane::test::EffectWithPanel<GlitchProcessor, GlitchMachineUI>
{
};
} // namespace

// The layout of the shown size, every region and the placed knobs.
TEST_F (GlitchPanel, TheShownSizeLaysOutEveryRegion)
{
    ui->setSize (900, 380);
    EXPECT_EQ (ui->thruMeter.getBounds(), R (0, 0, 40, 254));
    EXPECT_EQ (ui->glitchMeter.getBounds(), R (860, 0, 40, 254));
    EXPECT_EQ (ui->stutterViewer.getBounds(), R (44, 0, 541, 80));
    EXPECT_EQ (ui->sequenceEditor.getBounds(), R (44, 84, 541, 190));
    const std::pair<int, int> knobs[] = { { 3, 44 },  { 4, 111 }, { 5, 178 },  { 6, 245 },
                                          { 8, 316 }, { 9, 383 }, { 10, 451 }, { 7, 518 } };
    for (auto [index, x] : knobs)
        EXPECT_EQ (ui->getSlider (index).getBounds(), R (x, 294, 67, 86)) << index;
    EXPECT_EQ (ui->waveGraph->getBounds(), R (604, 0, 252, 65));
    EXPECT_EQ (ui->getSlider (16).getBounds(), R (604, 65, 124, 15));
    EXPECT_EQ (ui->getSlider (18).getBounds(), R (732, 65, 124, 15));
    EXPECT_EQ (ui->getSlider (17).getBounds(), R (589, 0, 15, 65));
    EXPECT_EQ (ui->filterGraph.getBounds(), R (606, 84, 252, 175));
    EXPECT_EQ (ui->getSlider (13).getBounds(), R (606, 259, 252, 15));
    EXPECT_EQ (ui->getSlider (14).getBounds(), R (591, 84, 15, 175));
    EXPECT_EQ (ui->envelopeEditor.getBounds(), R (591, 278, 267, 102));
    for (int hidden : { 0, 1, 2, 11, 12, 15, 19, 20, 21, 22, 23 })
        EXPECT_TRUE (ui->getSlider (hidden).getBounds().isEmpty()) << hidden;

    // The "Reverse" knob stands outside the pitch caption.
    EXPECT_EQ (ui->getGrainCaption(), juce::Rectangle<float> (44, 284, 268, 10));
    EXPECT_EQ (ui->getPitchCaption(), juce::Rectangle<float> (316, 284, 202, 10));
    EXPECT_EQ (ui->thruMeter.getGainSlider()->getParameter(), processor.getParam (1));
    EXPECT_EQ (ui->glitchMeter.getGainSlider()->getParameter(), processor.getParam (2));
    EXPECT_EQ (ui->glitchMeter.getGainSlider()->getName(), "Glitches");
    EXPECT_EQ (ui->getSlider (8).getName(), "Chance");
}

// A panel too small in either direction keeps the layout it had.
TEST_F (GlitchPanel, ATinyPanelKeepsItsLayout)
{
    const auto viewer = ui->stutterViewer.getBounds();
    for (auto [w, h] : { std::pair{ 49, 380 }, { 900, 49 } })
    {
        ui->setSize (w, h);
        EXPECT_EQ (ui->stutterViewer.getBounds(), viewer) << w << " x " << h;
    }
}

// Opening and closing panels leaves the effect's names and modulators as they were, and a
// second panel finds the same LFO.
TEST_F (GlitchPanel, OpeningThePanelLeavesTheEffectAsItWas)
{
    GlitchProcessor fresh;
    fresh.prepareToPlay (44100.0, 512);
    const ProcessorLook before (fresh);
    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<juce::Component> panel (fresh.createInternalUI());
        panel->setSize (900, 380);
        paintInto (*panel);
    }
    const ProcessorLook after (fresh);
    EXPECT_EQ (after.names, before.names);
    EXPECT_EQ (after.modulatorTypes, before.modulatorTypes);
    EXPECT_EQ (after.locked, before.locked);

    // The reopened panel's wave handle still moves the effect's own LFO depth.
    ui->setSize (900, 380);
    auto& wave = *ui->waveGraph;
    const auto at = parvane::test::mouseAt (wave, 0.5f * (float) wave.getWidth(), 0.25f * (float) wave.getHeight());
    wave.mouseDown (at);
    wave.mouseUp (at);
    EXPECT_NEAR (processor.getParam (17)->getNormalisedValue(), 0.75f, 0.02f);
}

// An empty ring is a flat line at the centre; a full-scale one stands at 0.6 of the half height.
TEST_F (GlitchPanel, TheWaveformFollowsTheRingsLevel)
{
    auto& viewer = ui->stutterViewer;
    viewer.setSize (541, 80);
    fillRing (0.0f);
    EXPECT_EQ (viewer.buildWaveform().path.getBounds(), juce::Rectangle<float> (0.0f, 40.0f, 541.0f, 0.0f));
    fillRing (1.0f);
    const auto bounds = viewer.buildWaveform().path.getBounds();
    EXPECT_NEAR (bounds.getY(), 40.0f - 40.0f * 0.6f, 1.0e-3f);
    paintInto (viewer);
}

// Column heights on a log scale: -54 dB is the floor, full scale 0.6.
TEST (StutterViewerLevels, ColumnHeightsFollowALogScale)
{
    for (auto [rms, level] : { std::pair{ 0.0f, 0.0f },
                               { 1.0f, 0.6f },
                               { 0.5f, 8.0f / 15.0f },
                               { 1.0f / 512.0f, 0.0f },
                               { 1.0e-6f, 0.0f },
                               { -1.0f, 0.0f } })
        EXPECT_NEAR (StutterViewer::levelOf (rms), level, 1.0e-6f) << rms;
}

// Outside the piece is shaded: both sides of it, or only between the markers when it wraps.
TEST (StutterViewerShading, ShadesOutsideThePiece)
{
    using F = juce::Rectangle<float>;
    const juce::Array<F> straight{ F (0, 0, 100, 50), F (300, 0, 200, 50) };
    EXPECT_EQ (StutterViewer::shadedOutside (100, 300, 500, 50), straight);
    const juce::Array<F> wrapping{ F (100, 0, 300, 50) };
    EXPECT_EQ (StutterViewer::shadedOutside (400, 100, 500, 50), wrapping);
}

// Tempo changes make the effect take up a new ring length while the panel keeps painting with audio
// running: every paint stays within the ring's storage.
TEST_F (GlitchPanel, TempoChangesWhilePaintingAreSafe)
{
    ui->setSize (900, 380);
    ui->setVisible (true);
    changeTempoWhileRunning (7,
                             [&]
                             {
                                 paintInto (ui->stutterViewer);
                                 ui->stutterViewer.timerCallback();
                                 EXPECT_LE (processor.ringLength.load(), processor.captureRing.getNumSamples());
                             });
}
