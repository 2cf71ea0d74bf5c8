#include "effect_ui/Spectrogram.h"

#include "effects/FFT_History.h"
#include "support/ScopedSharedRate.h"

#include <gtest/gtest.h>

TEST (Spectrogram, TheGridHasLinesFrom30To20000AndThreeLabels)
{
    const auto f = Spectrogram::gridFrequencies();
    EXPECT_EQ (f.getFirst(), 30);
    EXPECT_EQ (f.getLast(), 20000);
    for (int hz : { 90, 100, 200, 900, 1000, 2000, 9000, 10000, 12000, 18000 })
        EXPECT_TRUE (f.contains (hz)) << hz;
    for (int hz : { 20, 110, 1100, 11000, 19000 })
        EXPECT_FALSE (f.contains (hz)) << hz;
    EXPECT_EQ (f.size(), 8 + 9 + 9 + 5);

    // 800 Hz is the middle of the display range; higher frequencies sit higher.
    EXPECT_EQ (Spectrogram::gridY (800, 200), 100);
    EXPECT_LT (Spectrogram::gridY (10000, 200), Spectrogram::gridY (1000, 200));
}

TEST (Spectrogram, ModesReadTheirOwnFieldsAndMfccChangeIsAChange)
{
    SpectralFrame previous (256), frame (256);
    for (size_t i = 0; i < frame.mel.size(); ++i)
        frame.mel[i] = 1.0f + (float) i;
    for (size_t i = 0; i < frame.mfcc.size(); ++i)
    {
        frame.mfcc[i] = 8.0f;
        previous.mfcc[i] = 2.0f;
    }
    for (auto& bin : frame.bins)
        bin.magnitude = 0.5f;

    EXPECT_FLOAT_EQ (Spectrogram::valueAt (Spectrogram::fftMagnitude, frame, &previous, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ (Spectrogram::valueAt (Spectrogram::melMagnitude, frame, &previous, 0.5f), 65.0f);
    EXPECT_FLOAT_EQ (Spectrogram::valueAt (Spectrogram::mfcc, frame, &previous, 0.5f), 2.0f);
    EXPECT_FLOAT_EQ (Spectrogram::valueAt (Spectrogram::mfccChange, frame, &previous, 0.5f), (8.0f - 2.0f) * 0.25f);
    // Out of the arrays (the top row) every mode reads 0.
    for (int mode = 1; mode <= 7; ++mode)
        EXPECT_FLOAT_EQ (Spectrogram::valueAt (mode, frame, &previous, 1.0f), 0.0f) << mode;
}

TEST (Spectrogram, ThePictureHasOneColumnPerFrameAndTheModesCanBeChosen)
{
    const parvane::test::ScopedSharedRate shared (44100.0, 512);
    FFTProcessor analyser;
    FFT_History history (analyser);
    Spectrogram view (&history);
    view.setSize (640, 900);
    EXPECT_EQ (view.getPicture().getWidth(), FFT_History::framesPerBar);
    EXPECT_EQ (view.getPicture().getHeight(), 720);
    EXPECT_TRUE (view.mode.isVisible());
    EXPECT_EQ (view.mode.getBounds(), juce::Rectangle<int> (4, 4, 100, 20));
    EXPECT_EQ (view.mode.getNumItems(), 7);
    EXPECT_EQ (view.mode.getItemText (6), "MFCC Change");
}
