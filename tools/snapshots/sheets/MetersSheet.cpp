// The level meters of a mixing view, frozen mid-move: four strips playing at different levels
// (one clipping, one decaying after a hit, one silent) with their gain faders at real volumes, a
// narrow meter too small for its fader, and the MIDI activity lamps of a processor receiving notes.

#include "SnapshotSheet.h"

#include "effects/GainProcessor.h"
#include "frame/AudioNode.h"
#include "widgets/AudioLevelIndicator.h"
#include "widgets/MidiLevelIndicator.h"
#include "widgets/StyleSheet.h"

#include <array>
#include <cmath>

namespace
{
class Caption : public SnapshotCaption
{
public:
    explicit Caption (const juce::String& text)
        : SnapshotCaption (text, 12.0f, juce::Justification::centred)
    {
    }
};

// Runs a decaying tone through the strip: peak first, then seconds of decay at the given rate.
void play (AudioNode& strip, float peak, float decayPerSecond, double seconds)
{
    const double rate = 44100.0;
    const int block = 441;
    juce::AudioBuffer<float> buffer (2, block);
    const int blocks = (int) (seconds * rate / block);
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            const double t = (b * block + i) / rate;
            const float envelope = peak * (float) std::exp (-decayPerSecond * t);
            const float tau = juce::MathConstants<float>::twoPi;
            buffer.setSample (0, i, envelope * std::sin (tau * 110.0f * (float) t));
            buffer.setSample (1, i, 0.8f * envelope * std::sin (tau * 110.0f * (float) t + 0.4f));
        }
        strip.process (buffer);
    }
}

class MetersSheet : public ColorShiftingComponent
{
public:
    MetersSheet()
    {
        sheet.setSeedColour (juce::Colour (0xff7fffd4).withBrightness (0.33f));
        setLookAndFeel (&sheet);

        const std::array<float, 4> volumesDb{ 0.0f, -6.0f, 3.5f, -24.0f };
        for (size_t i = 0; i < strips.size(); ++i)
        {
            strips[i] = std::make_unique<AudioNode> (names[i]);
            strips[i]->volume->setPlainValue (volumesDb[i]);
            meters[i] = std::make_unique<AudioLevelIndicator> (strips[i].get(), names[i]);
            addAndMakeVisible (*meters[i]);
        }
        narrow = std::make_unique<AudioLevelIndicator> (strips[0].get(), "narrow");
        addAndMakeVisible (*narrow);
        addAndMakeVisible (narrowCaption);

        midi.midiInLevel = 0.6f;
        addAndMakeVisible (lamps);
        addAndMakeVisible (lampsCaption);

        // Shown on the desktop, as in an editor: meters paint only while showing.
        setOpaque (true);
        addToDesktop (0);
        setVisible (true);

        play (*strips[0], 0.7f, 0.5f, 0.3);  // a steady loud tone
        play (*strips[1], 0.9f, 6.0f, 0.25); // a hit, decaying
        play (*strips[2], 1.4f, 0.2f, 0.3);  // clipping
        // The fourth strip stays silent.

        // A few frames, so the peak ticks hold above the bars as they do while playing.
        for (int frame = 0; frame < 8; ++frame)
            for (auto& meter : meters)
            {
                juce::Image scratch (juce::Image::ARGB, 40, 220, true);
                juce::Graphics g (scratch);
                meter->paintMeter (g);
            }
        play (*strips[1], 0.15f, 6.0f, 0.1); // the hit has faded below its held peak
    }

    ~MetersSheet() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override
    {
        shiftColours();
        g.fillAll (findColour (StyleSheet::panelColourId));
    }

    void resized() override
    {
        // Every column's name sits in the same band: the meters' faders draw theirs above the bars,
        // the other two columns have captions there.
        const int nameBand = 17;
        const int barHeight = 220;
        auto area = getLocalBounds().reduced (16);
        for (size_t i = 0; i < meters.size(); ++i)
        {
            auto column = area.removeFromLeft (64);
            meters[i]->setBounds (
                column.removeFromTop (nameBand + barHeight).withSizeKeepingCentre (40, nameBand + barHeight));
            area.removeFromLeft (8);
        }
        auto column = area.removeFromLeft (64);
        narrowCaption.setBounds (column.removeFromTop (nameBand));
        narrow->setBounds (column.removeFromTop (barHeight).withSizeKeepingCentre (10, barHeight));
        area.removeFromLeft (8);
        column = area.removeFromLeft (64);
        lampsCaption.setBounds (column.removeFromTop (nameBand));
        lamps.setBounds (column.removeFromTop (barHeight).withSizeKeepingCentre (18, barHeight));
    }

private:
    StyleSheet sheet;
    const std::array<juce::String, 4> names{ "Deck A", "Deck B", "Master", "Cue" };
    std::array<std::unique_ptr<AudioNode>, 4> strips;
    std::array<std::unique_ptr<AudioLevelIndicator>, 4> meters;
    std::unique_ptr<AudioLevelIndicator> narrow;
    Caption narrowCaption{ "10 px" };
    GainProcessor midi;
    MidiLevelIndicator lamps{ &midi };
    Caption lampsCaption{ "MIDI" };
};

const SnapshotSheet::Registration registration ("meters", 480, 280, [] { return std::make_unique<MetersSheet>(); });
} // namespace
