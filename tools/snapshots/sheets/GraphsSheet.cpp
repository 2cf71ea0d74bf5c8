// The graphs and meters: a goniometer fed with a wide stereo signal for a dozen frames, an XY pad
// over a frequency grid with its handle, the crossfader curve graph at the program's default curve
// and at a linear curve with the crossfader's orientation inverted, and image boxes showing store
// artwork (tiled, and with the vignette).

#include "SnapshotSheet.h"

#include "editor/CrossfaderCurveGraph.h"
#include "parameters/MidiParam.h"
#include "widgets/Goniometer.h"
#include "widgets/ImageBox.h"
#include "widgets/StyleSheet.h"
#include "widgets/XY_Graph.h"

#include <cmath>

namespace
{
// A filter pad: the response of a resonant low-pass whose cutoff and resonance are the handle.
class FilterPad : public XY_Graph
{
public:
    FilterPad()
        : XY_Graph (nullptr, -1, -1)
    {
        // The normalised 0.55 becomes a cutoff of about 893 Hz in paintGraph() (20 * 1000^0.55),
        // and 0.6 becomes a q of 4.3, so the response shows a clear peak near the middle of the
        // pad.
        cutoff.setNormalisedValue (0.55f, false, 0.0);
        resonance.setNormalisedValue (0.6f, false, 0.0);
        // Both parameters are members and are constructed after the base class, so their addresses
        // are handed over here and not in the base's constructor call.
        setHandleParameters (&cutoff, &resonance);
    }

    // Logarithmic over the three decades from 20 Hz (x = 0) to 20 kHz (full width); 1 kHz lands at
    // about 0.57 of the width. hz must be above zero. paintGraph() uses the inverse of this
    // mapping, so the two must change together or the curve leaves its grid.
    float frequencyToX (float hz) override { return (float) getWidth() * std::log (hz / 20.0f) / std::log (1000.0f); }
    // 0 dB sits at mid height, +30 dB at the top edge and -30 dB at the bottom.
    float gainToY (float db) override { return (float) getHeight() * (0.5f - db / 60.0f); }
    void drawBackground (juce::Graphics& g) override { drawFrequencyGrid (g); }

    void paintGraph() override
    {
        auto& image = buffers[0];
        // Wipes the previous curve, which would otherwise show through the translucent fill.
        image.clear (image.getBounds());
        juce::Graphics g (image);
        const float w = (float) image.getWidth();
        const float h = (float) image.getHeight();
        const float fc = 20.0f * std::pow (1000.0f, cutoff.getValue());
        // Spans 0.7 to 6.7 and so never reaches zero, which keeps the division by q below finite.
        const float q = 0.7f + resonance.getValue() * 6.0f;
        juce::Path response;
        for (int x = 0; x <= (int) w; x += 2)
        {
            const float f = 20.0f * std::pow (1000.0f, (float) x / w);
            const float r = f / fc;
            // Magnitude of a second-order low-pass. At the cutoff r is 1, the first term vanishes
            // and the result is q itself: 4.3 is about +12.7 dB, drawn at 0.29 of the height.
            const float magnitude = 1.0f / std::sqrt ((1.0f - r * r) * (1.0f - r * r) + (r / q) * (r / q));
            // The scale of gainToY(), applied to the image's height instead of the component's.
            const float y = h * (0.5f - 20.0f * std::log10 (magnitude) / 60.0f);
            // The first point needs no clamp, as 20 Hz is never above the cutoff. Later points
            // fall steeply, so they are held 2 pixels below the image, where the 2-pixel stroke is
            // out of sight.
            if (x == 0)
                response.startNewSubPath (0.0f, y);
            else
                response.lineTo ((float) x, juce::jmin (y, h + 2.0f));
        }
        const auto colour = findColour (StyleSheet::accentColourId);
        // The fill closes a copy along the bottom corners; closing the response itself would make
        // the stroke outline the sides and base too.
        auto filled = response;
        filled.lineTo (w, h);
        filled.lineTo (0.0f, h);
        filled.closeSubPath();
        g.setGradientFill (
            juce::ColourGradient (colour.withAlpha (0.35f), 0.0f, 0.0f, colour.withAlpha (0.0f), 0.0f, h, false));
        g.fillPath (filled);
        g.setColour (colour);
        g.strokePath (response, juce::PathStrokeType (2.0f));
    }

    // With a range of 0 to 1 the plain and normalised values coincide, so getValue() can serve
    // directly as the fraction of the three decades.
    MidiParam cutoff{ "Cutoff", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam resonance{ "Resonance", juce::NormalisableRange<float> (0.0f, 1.0f) };
};

// Store artwork drawn in code: a sunset over hills, as a news picture.
juce::File writeArtwork()
{
    juce::Image art (juce::Image::RGB, 320, 240, true);
    {
        // The inner block ends the Graphics before the image is encoded, so that the drawing is
        // complete by then.
        juce::Graphics g (art);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2b1055), 0.0f, 0.0f, juce::Colour (0xffd7816a), 0.0f,
                                                 170.0f, false));
        g.fillAll();
        g.setColour (juce::Colour (0xfff7d08a));
        g.fillEllipse (190.0f, 90.0f, 80.0f, 80.0f);
        juce::Path hills;
        hills.startNewSubPath (0.0f, 240.0f);
        hills.lineTo (0.0f, 170.0f);
        hills.quadraticTo (90.0f, 120.0f, 170.0f, 175.0f);
        hills.quadraticTo (250.0f, 140.0f, 320.0f, 165.0f);
        hills.lineTo (320.0f, 240.0f);
        hills.closeSubPath();
        g.setColour (juce::Colour (0xff1d2b3a));
        g.fillPath (hills);
    }
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("parvane-artwork.png");
    // A FileOutputStream appends to an existing file, so a leftover picture has to go first.
    file.deleteFile();
    // The stream is flushed and closed when the function returns, so the caller gets a complete
    // file.
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (art, out);
    return file;
}

using Caption = SnapshotCaption;

class GraphsSheet : public ColorShiftingComponent
{
public:
    GraphsSheet()
        : scope (left, right)
        , curve (&position, &curveExponent, &offset)
        , invertedCurve (&invertedPosition, &linearCurve, &noOffset)
    {
        sheet.setSeedColour (juce::Colour (0xff7fffd4).withBrightness (0.33f));
        setLookAndFeel (&sheet);

        position.setPlainValue (0.3f);
        curveExponent.setPlainValue (4.5f);
        offset.setPlainValue (0.6f);
        linearCurve.setPlainValue (1.0f);
        noOffset.setPlainValue (0.0f);
        // Same position as the first graph, so the two differ only in curve, offset and
        // orientation.
        invertedPosition.setPlainValue (0.3f);
        invertedPosition.setInverted (true);

        const auto artwork = writeArtwork();
        tiled.setImageSource (artwork.getFullPathName());
        framed.setImageSource (artwork.getFullPathName());
        framed.vignette = true;
        // Both boxes share this one path, so the file goes only after the second has been given
        // it.
        artwork.deleteFile();

        for (auto* c : std::initializer_list<juce::Component*>{ &scopeCaption, &padCaption, &curveCaption,
                                                                &invertedCurveCaption, &imageCaption, &scope, &pad,
                                                                &curve, &invertedCurve, &tiled, &framed })
            addAndMakeVisible (c);

        // Shown on the desktop, as in an editor: graphs draw their grid and glow only while showing.
        setOpaque (true);
        addToDesktop (0);
        setVisible (true);
    }

    // The style sheet is a member and dies before the Component base, which must not be left
    // pointing at it.
    ~GraphsSheet() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override
    {
        shiftColours();
        g.fillAll (findColour (StyleSheet::panelColourId));
    }

    // At 900 by 560 the lower band is 216 pixels high, and both its columns fill it exactly: 24 +
    // 80 + 8 + 24 + 80 on the left, 24 + 80 + 8 + 104 on the right. A taller row in either needs a
    // taller sheet.
    void resized() override
    {
        auto area = getLocalBounds().reduced (16);
        auto top = area.removeFromTop (300);
        auto scopeColumn = top.removeFromLeft (280);
        scopeCaption.setBounds (scopeColumn.removeFromTop (24));
        scope.setBounds (scopeColumn.removeFromTop (270).withWidth (270));
        top.removeFromLeft (16);
        padCaption.setBounds (top.removeFromTop (24));
        pad.setBounds (top.removeFromTop (270));

        area.removeFromTop (12);
        auto bottom = area;
        auto curveColumn = bottom.removeFromLeft (420);
        curveCaption.setBounds (curveColumn.removeFromTop (24));
        curve.setBounds (curveColumn.removeFromTop (80));
        curveColumn.removeFromTop (8);
        invertedCurveCaption.setBounds (curveColumn.removeFromTop (24));
        invertedCurve.setBounds (curveColumn.removeFromTop (80));
        bottom.removeFromLeft (16);
        imageCaption.setBounds (bottom.removeFromTop (24));
        tiled.setBounds (bottom.removeFromTop (80));
        bottom.removeFromTop (8);
        framed.setBounds (bottom.removeFromTop (104));

        // Comes last because it paints the scope, which needs its bounds by then.
        feedScope();
    }

private:
    // A dozen frames of a wide stereo signal: a chord on the left, the same chord shifted in phase
    // and detuned on the right.
    void feedScope()
    {
        // Declared outside the loop so that the final push can repeat the last frame's samples.
        float l[400], r[400];
        for (int frame = 0; frame < 12; ++frame)
        {
            for (int i = 0; i < 400; ++i)
            {
                // Time runs on across frames (frame 1 starts at sample 400), so the tones have no
                // jump in phase between batches.
                const float t = (float) (frame * 400 + i) / 44100.0f;
                const float tau = juce::MathConstants<float>::twoPi;
                l[i] = 0.5f * std::sin (tau * 220.0f * t) + 0.3f * std::sin (tau * 330.0f * t);
                r[i] = 0.5f * std::sin (tau * 221.5f * t + 1.1f) + 0.3f * std::sin (tau * 277.0f * t);
            }
            left->push (l, 400);
            right->push (r, 400);
            scope.paintGraph();
        }
        // One more batch for the canvas's own frame during the snapshot.
        left->push (l, 400);
        right->push (r, 400);
    }

    StyleSheet sheet;
    // Members are initialised in the order of declaration: the queues must stay above the scope,
    // and the parameters above the curve graphs that take their addresses.
    LockFreeQueue::Ptr left = new LockFreeQueue();
    LockFreeQueue::Ptr right = new LockFreeQueue();
    Goniometer scope;
    FilterPad pad;
    MidiParam position{ "Crossfade", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam curveExponent{ "crossfadeCurve", juce::NormalisableRange<float> (0.0f, 10.0f) };
    MidiParam offset{ "crossfadeOffset", juce::NormalisableRange<float> (0.0f, 4.0f) };
    CrossfaderCurveGraph curve;
    // A separate set of parameters, since inverting or reshaping a shared one would alter the
    // first graph as well.
    MidiParam invertedPosition{ "Crossfade", juce::NormalisableRange<float> (0.0f, 1.0f) };
    MidiParam linearCurve{ "crossfadeCurve", juce::NormalisableRange<float> (0.0f, 10.0f) };
    MidiParam noOffset{ "crossfadeOffset", juce::NormalisableRange<float> (0.0f, 4.0f) };
    CrossfaderCurveGraph invertedCurve;
    ImageBox tiled, framed;
    Caption scopeCaption{ "Goniometer" }, padCaption{ "XY graph: filter pad" }, curveCaption{ "Crossfader curve" },
        invertedCurveCaption{ "Crossfader curve: linear, no offset, orientation inverted" },
        imageCaption{ "Image box: tiled, and with vignette" };
};

const SnapshotSheet::Registration registration ("graphs", 900, 560, [] { return std::make_unique<GraphsSheet>(); });
} // namespace
