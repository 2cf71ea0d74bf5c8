// The main screen as a set plays: the crossfader editor over a top processor with four decks
// loaded from audio files (one over a minute long, so its waveform has the overview strip),
// playing with their heads in mid-clip and cues set, the left filter pad held, the crossfader a
// little to the right; and the deck rows of one player: its transport panel and its cue row.

#include "SnapshotSheet.h"

#include "editor/CueControl.h"
#include "editor/Parvane_Editor.h"
#include "editor/SamplePlayerUI.h"
#include "engine/ParvaneProcessor.h"
#include "engine/SamplePlayer.h"
#include "widgets/StyleSheet.h"

#include <cmath>
#include <memory>

namespace
{
// A bar-structured clip: a decaying low thump on each beat, a brighter tone between, and a slow
// swell, so the outline shows beats and sections.
juce::AudioBuffer<float> grooveClip (double seconds, double bpm, float tone, int seed)
{
    const double rate = 44100.0;
    const int n = (int) (seconds * rate);
    juce::AudioBuffer<float> audio (2, n);
    juce::Random random (seed);
    // A beat's length in samples, kept fractional so that long clips don't drift: at 120 bpm it is
    // 22050, at 124 bpm about 21338.7.
    const double beat = 60.0 / bpm * rate;
    for (int i = 0; i < n; ++i)
    {
        const double inBeat = std::fmod ((double) i, beat) / beat;
        // Runs from 0 to 1 over sixteen beats, not one bar: at 120 bpm that is 352800 samples, so
        // the pad swells and sinks once every eight seconds.
        const double bar = std::fmod ((double) i / (beat * 16.0), 1.0);
        const float thump = (float) (std::exp (-inBeat * 9.0) * std::sin (i * 0.012));
        // The noise peaks halfway between beats and dies away on both sides: a tenth of a beat
        // from the middle it is down to exp (-4), about 0.02.
        const float hat = (float) (std::exp (-std::abs (inBeat - 0.5) * 40.0)) * (random.nextFloat() - 0.5f);
        const float pad = (float) (0.25 * (0.5 + 0.5 * std::sin (bar * juce::MathConstants<double>::twoPi)) *
                                   std::sin (i * tone * 0.001));
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, 0.6f * thump + 0.4f * hat + pad * (c == 0 ? 1.0f : 0.8f));
    }
    return audio;
}

// A file already in the folder is returned as it is, whatever the audio passed in. After a change
// to grooveClip or to a deck's length, tempo or tone, delete the old file, or the deck goes on
// loading the earlier sound.
juce::File writeClip (const juce::String& name, const juce::AudioBuffer<float>& audio)
{
    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("parvane-snapshot-clips");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".wav");
    if (!file.existsAsFile())
    {
        juce::WavAudioFormat wav;
        // The writer is destroyed at the end of this block, which completes the WAV header and
        // closes the stream before any deck opens the file.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    return file;
}

void processFor (ParvaneProcessor& p, double seconds)
{
    juce::AudioBuffer<float> buffer (4, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < (int) (seconds * 44100.0 / 512.0); ++i)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
    }
}

// Four decks loaded and playing.
std::unique_ptr<ParvaneProcessor> makeSet()
{
    auto p = std::make_unique<ParvaneProcessor>();
    struct Deck
    {
        const char* name;
        double seconds, bpm;
        float tone;
        bool track;
        float cues[3];
        double startSeconds;
    };
    // Lengths and start positions are in seconds, and each start lies inside its clip. A cue of -1
    // stands for one with no position, as makeSet also passes for the cues past the third.
    const Deck decks[] = { { "Night Drive (Extended Mix)", 75.0, 124.0, 3.0f, true, { 0.1f, 0.35f, 0.62f }, 31.0 },
                           { "Amen Break 136", 7.0, 136.0, 7.0f, false, { 0.0f, 0.25f, 0.5f }, 2.2 },
                           { "Warm Pad Loop", 16.0, 120.0, 1.5f, true, { 0.25f, 0.5f, 0.75f }, 6.0 },
                           { "Vocal Chop - Hey", 3.0, 128.0, 11.0f, false, { 0.05f, 0.4f, -1.0f }, 0.8 } };
    for (int i = 0; i < 4; ++i)
    {
        auto& d = decks[i];
        auto* player = p->players[i];
        // The seed differs per deck but is fixed, so each clip has its own noise and gets the same
        // noise whenever it is generated.
        player->loadMediaFile (writeClip (d.name, grooveClip (d.seconds, d.bpm, d.tone, i + 1)));
        // Loading goes on in the background, so this polls for up to 2000 waits of 5 ms, ten
        // seconds in all. Both tests are needed: a clip that isn't loading may still be empty. The
        // cues and the start position below are set once the audio is there.
        for (int wait = 0; wait < 2000 && (player->clip.isLoading() || player->clip.getNumSamples() == 0); ++wait)
            juce::Thread::sleep (5);
        player->setTrackMode (d.track);
        for (int k = 0; k < SamplePlayer::numCues; ++k)
            player->setCuePoint (k, k < 3 ? d.cues[k] : -1.0f);
        // The start is converted at the player's own rate: 2.2 seconds at 44100 Hz is sample
        // 97020.
        player->triggerAt ((int) (d.startSeconds * player->getSampleRate()), 1.0f, false);
    }
    p->getParam (ParvaneProcessor::crossfadeIndex)->setPlainValue (0.62f);
    processFor (*p, 0.6);
    return p;
}

// A made-up left click for calling mouse handlers directly. The press position equals the current
// one, so a handler that measures the distance from the start of the drag gets zero, even in a
// mouseDrag call; only the position itself carries the movement.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
}

class CrossfaderEditorSheet : public juce::Component
{
public:
    CrossfaderEditorSheet()
        : processor (makeSet())
    {
        if (auto* sheet = StyleSheet::getDefault())
            sheet->setSeedColour (juce::Colour (0xff7fffd4).withBrightness (0.33f));
        editor = std::make_unique<Parvane_Editor> (processor.get());
        processor->players[1]->makeSelected();
        addAndMakeVisible (*editor);
        // The left filter pad held near its top right, its trail after half a second.
        auto& pad = *editor->djFilterL;
        // The pad needs a size before the events arrive, as the sheet hasn't been laid out yet.
        // The points are in the pad's own coordinates, so 160, 50 is right of centre and in the
        // upper third of its 224 by 189 area. No mouseUp follows, which keeps the pad held.
        pad.setBounds (144, 168, 224, 189);
        pad.mouseDown (mouseAt (pad, { 150.0f, 60.0f }));
        pad.mouseDrag (mouseAt (pad, { 160.0f, 50.0f }));
        processFor (*processor, 0.2);
        for (int i = 0; i < 20; ++i)
            pad.paintGraph();
    }

    ~CrossfaderEditorSheet() override
    {
        // The editor was given a bare pointer to the processor, so it has to go first.
        editor.reset();
        processor.reset();
    }

    void resized() override { editor->setBounds (getLocalBounds()); }

    std::unique_ptr<ParvaneProcessor> processor;
    std::unique_ptr<Parvane_Editor> editor;
};

// Builds a whole set of its own, though it shows just two of the decks: the third in the transport
// panel and the second in the cue row.
class DeckRowsSheet : public ColorShiftingComponent
{
public:
    DeckRowsSheet()
        : processor (makeSet())
    {
        if (auto* sheet = StyleSheet::getDefault())
            sheet->setSeedColour (juce::Colour (0xff7fffd4).withBrightness (0.33f));
        transport = std::make_unique<SamplePlayerUI> (processor->players[2]);
        cues = std::make_unique<CueControl> (processor->players[1]);
        cues->cueWaveform.mouseDown (mouseAt (cues->cueWaveform, { 250.0f, 40.0f }));
        addAndMakeVisible (*transport);
        addAndMakeVisible (*cues);
    }

    ~DeckRowsSheet() override
    {
        transport.reset();
        cues.reset();
        processor.reset();
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1b2426)); }
    void resized() override
    {
        transport->setBounds (10, 10, 300, 180);
        cues->setBounds (330, 20, 350, 150);
    }

    std::unique_ptr<ParvaneProcessor> processor;
    std::unique_ptr<SamplePlayerUI> transport;
    std::unique_ptr<CueControl> cues;
};

const SnapshotSheet::Registration editorSheet ("crossfader-editor", 840, 400,
                                               [] { return std::make_unique<CrossfaderEditorSheet>(); });
// The size follows from resized: 330 + 350 + 10 wide and 10 + 180 + 10 high, a margin of ten round
// the panels.
const SnapshotSheet::Registration rowsSheet ("deck-rows", 690, 200, [] { return std::make_unique<DeckRowsSheet>(); });
} // namespace
