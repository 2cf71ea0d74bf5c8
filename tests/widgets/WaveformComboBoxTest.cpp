#include "support/MessageLoop.h"
#include "widgets/WaveformComboBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (WaveformComboBox, ShowsNoIconsUntilItsGeneratorRenderedThenSixWithIdsOneToSix)
{
    WaveformComboBox box ("shape");
    box.setSize (80, 30);
    // Laid out before any render: nothing to draw yet.
    EXPECT_EQ (box.getNumIcons(), 0);

    ASSERT_TRUE (parvane::test::runUntil ([&] { return box.getNumIcons() == 6; }));
    EXPECT_EQ (box.getItemIds(), juce::Array<int> ({ 1, 2, 3, 4, 5, 6 }));

    // Every later render rebuilds the same six items, ids included.
    const int installed = box.getGenerator().getInstalledCount();
    box.getGenerator().rerender();
    ASSERT_TRUE (parvane::test::runUntil (
        [&] { return box.getGenerator().getInstalledCount() > installed && !box.getGenerator().isRenderPending(); }));
    parvane::test::runUntil ([] { return false; }, 50);
    EXPECT_EQ (box.getNumIcons(), 6);
    EXPECT_EQ (box.getItemIds(), juce::Array<int> ({ 1, 2, 3, 4, 5, 6 }));
}

TEST (WaveformComboBox, IconsFollowTheRenderedShapes)
{
    WaveformComboBox box ("shape");
    box.setSize (90, 30);
    ASSERT_TRUE (parvane::test::runUntil ([&] { return box.getNumIcons() == 6; }));

    // The sine spans the full height; the square's outline has vertical edges (two x positions
    // with very different y), the sine's never jumps by more than a few pixels per step.
    const auto sine = box.getIcon (0)->getPath().getBounds();
    EXPECT_NEAR (sine.getHeight(), 60.0f, 3.0f);
    EXPECT_NEAR (sine.getWidth(), 89.0f, 0.5f);

    auto largestStep = [] (const juce::Path& path)
    {
        float largest = 0.0f, previous = 0.0f;
        bool first = true;
        for (juce::Path::Iterator it (path); it.next();)
        {
            if (!first)
                largest = juce::jmax (largest, std::abs (it.y1 - previous));
            previous = it.y1;
            first = false;
        }
        return largest;
    };
    EXPECT_LT (largestStep (box.getIcon (0)->getPath()), 8.0f);
    EXPECT_GT (largestStep (box.getIcon (4)->getPath()), 20.0f);
}

TEST (WaveformComboBox, AFlatShapeKeepsAVisibleHeight)
{
    std::vector<float> flat (64, 0.0f);
    for (size_t i = 0; i < flat.size(); i += 2)
        flat[i] = 0.001f;
    const auto path = WaveformComboBox::makeWavePath (flat, 100, 30);
    EXPECT_NEAR (path.getBounds().getHeight(), 0.1f * 99.0f, 0.01f);
    EXPECT_TRUE (WaveformComboBox::makeWavePath ({}, 100, 30).isEmpty());
}

TEST (WaveformComboBox, CopiesTheSettingsThatShapeTheIcons)
{
    WaveformComboBox box ("shape");
    WaveGenerator source;
    source.skew = 0.5f;
    source.setToneOffset (12.0f);
    source.setOvertoneLimit (16.0f);
    source.stereo = true;
    box.copyWaveSettings (source);

    auto& own = box.getGenerator();
    EXPECT_FLOAT_EQ (own.skew.load(), 0.5f);
    EXPECT_FLOAT_EQ (own.getToneOffset(), 12.0f);
    EXPECT_FLOAT_EQ (own.getOvertoneLimit(), 16.0f);
    EXPECT_TRUE (own.stereo.load());
    ASSERT_TRUE (parvane::test::runUntil ([&] { return !own.isRenderPending(); }));
}

// An editor copies its generator's settings on every change message of the generator: settings
// that did not change start no render of the icons.
TEST (WaveformComboBox, CopyingUnchangedSettingsRendersNothing)
{
    WaveformComboBox box ("shape");
    box.setSize (80, 30);
    ASSERT_TRUE (parvane::test::runUntil ([&] { return box.getNumIcons() == 6; }));
    auto& own = box.getGenerator();
    ASSERT_FALSE (own.isRenderPending());

    WaveGenerator source;
    box.copyWaveSettings (source);
    EXPECT_FALSE (own.isRenderPending());

    source.setOvertoneLimit (16.0f);
    box.copyWaveSettings (source);
    EXPECT_TRUE (own.isRenderPending());
    EXPECT_TRUE (parvane::test::runUntil ([&] { return !own.isRenderPending(); }));
}

TEST (WaveformComboBox, CopiesThePhaseTargetWhileTheSourceLoadsOnAnotherThread)
{
    WaveformComboBox box ("shape");
    WaveGenerator source;
    constexpr float first = 1.0f, last = juce::MathConstants<float>::halfPi;
    std::atomic<bool> loading{ true };
    // A modulator's state load reconfigures the generator's ramps on the loader's thread while the
    // editor's box copies the settings on the message thread.
    std::thread loader (
        [&]
        {
            for (int i = 0; i < 200; ++i)
                source.restoreState (
                    juce::ValueTree ("wave").setProperty ("phaseAngleTarget", i % 2 == 0 ? first : last, nullptr));
            loading = false;
        });
    auto& own = box.getGenerator();
    bool onlyLoadedValues = true;
    while (loading.load())
    {
        box.copyWaveSettings (source);
        const float copied = own.getPhaseAngleTarget();
        onlyLoadedValues = onlyLoadedValues && (copied == 0.0f || copied == first || copied == last);
    }
    loader.join();
    EXPECT_TRUE (onlyLoadedValues);
    box.copyWaveSettings (source);
    EXPECT_FLOAT_EQ (own.getPhaseAngleTarget(), last);
    ASSERT_TRUE (parvane::test::runUntil ([&] { return !own.isRenderPending() && !source.isRenderPending(); }));
}
