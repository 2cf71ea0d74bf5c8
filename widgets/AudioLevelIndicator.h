#pragma once

#include "base/ReaderCount.h"
#include "widgets/SyncRepaintComponent.h"

#include <array>
#include <memory>

class AudioNode;
class MidiParam;
class QM_Slider;

// The stereo level meter of a mixing strip: two vertical bars (left channel in the left half, right
// in the right half) showing the short-term RMS level in a green-to-red gradient, a held peak tick
// above each bar and a red overlay as the peak nears the top. Repainted in step with the display;
// the levels are read only while painting. The meter takes its range, name and 0 dB default from
// the strip's gain parameter, and owns that parameter's fader, laid over the whole meter so the
// meter doubles as the volume control.
//
// The strip is not owned. Its "Volume" parameter is held weakly and stands for the strip: once it
// is gone (the processor was deleted first) the meter shows empty bars.
//
// Threads: message thread; the levels are atomics the audio thread writes.
class AudioLevelIndicator : public SyncRepaintComponent
{
public:
    AudioLevelIndicator (AudioNode* strip, const juce::String& name);
    ~AudioLevelIndicator() override;

    // Binds the meter to p: a new fader on p replaces the old one, the meter takes p's name (cut to
    // 10 characters) when it has none and gives the fader its own, sets p's default to 0 dB and,
    // with adoptRange, takes p's range as its own.
    void setGainParameter (MidiParam* p, bool adoptRange);
    // Measures another strip and binds the meter to its "Volume"; the meter counts as a reader of
    // the strip's levels while it measures it.
    void setChannelStrip (AudioNode* newStrip);
    void setShowGainSlider (bool show);

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The bars, ticks and overlay of one frame (paint draws them only while the meter is showing).
    void paintMeter (juce::Graphics& g);

    bool isShowingGainSlider() const noexcept { return showGainSlider; }
    QM_Slider* getGainSlider() const noexcept { return gainSlider.get(); }
    float getPeakHold (int channel) const noexcept { return peakHold[(size_t) (channel & 1)]; }

    // A linear level as a share of the meter's height (-100 dB for silence). Pure.
    static float meterProportion (float linear, float minDb, float maxDb);
    // The red overlay's alpha for a peak proportion: 0 up to 85 % of the range, 0.33 at the top.
    static float clipOverlayAlpha (float peakProportion);
    // One painted frame of the peak hold: it jumps up at once and falls back by 5 % of the distance.
    static float nextPeakHold (float hold, float peakProportion);
    // Whether a meter of w x h has room for its fader.
    static bool hasRoomForFader (int w, int h) { return w >= 11 && h >= 31; }
    // Where the bars, ticks and overlay go: below the fader's name while the fader shows (so a
    // loud strip's ticks never cover the name), else the whole meter.
    juce::Rectangle<int> getMeterArea() const noexcept { return meterArea; }

    float minDb = -80.0f;
    float maxDb = 0.0f;

protected:
    // A meter repaints only when a bar, a tick, a tick's colour or the red overlay would change.
    bool hasFrameChanged() override;

private:
    // What one frame shows, in device pixels and 8-bit colours: equal looks need no repaint.
    struct Look
    {
        std::array<int, 2> barTop{ -1, -1 }, tickTop{ -1, -1 }, overlayAlpha{ -1, -1 };
        std::array<juce::uint32, 2> tickColour{};
        bool operator== (const Look& other) const
        {
            return barTop == other.barTop && tickTop == other.tickTop && overlayAlpha == other.overlayAlpha &&
                   tickColour == other.tickColour;
        }
    };
    // The look of a frame with the given proportions and holds.
    Look lookFor (const std::array<float, 2>& levels, const std::array<float, 2>& peaks,
                  const std::array<float, 2>& holds) const;
    // The strip's current levels and peaks as meter proportions (silence once the strip is gone).
    void readProportions (std::array<float, 2>& levels, std::array<float, 2>& peaks) const;

    AudioNode* strip = nullptr;
    juce::WeakReference<MidiParam> stripVolume;
    // Held while the meter measures a strip; safe to drop after the strip has gone.
    ReaderCount::Registration levelReading;
    juce::ColourGradient meterFill;
    juce::Rectangle<int> meterArea;
    std::unique_ptr<QM_Slider> gainSlider;
    bool showGainSlider = true;
    std::array<float, 2> peakHold{};
    Look lastPainted;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioLevelIndicator)
};
