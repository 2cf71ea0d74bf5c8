#pragma once

#include "frame/AudioNode.h"
#include "hosting/EffectsHost.h"
#include "frame/InternalPlugin.h"
#include "dsp/LinearRamp.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class AutoFilterProcessor;
class MultiBandEQProcessor;
class SamplePlayer;
class LibraryManager;

// The top processor that every build creates: four input channels (two fed by sample players, two
// by the host's stereo inputs) summed into two crossfader sides, each with a four-band equaliser
// and a DJ filter, crossfaded with an adjustable curve and offset into one stereo output.
//
// Threads: construction, editor, parameters' set-up and state on the message thread; processBlock
// and everything it reaches on the audio thread, without allocation after prepareToPlay.
class ParvaneProcessor : public InternalPlugin
{
public:
    // One input channel strip: "Samples L", "In 1 & 2", "Samples R", "IN 3 & 4".
    struct Channel
    {
        AudioNode strip{ {} };
        juce::AudioBuffer<float> buffer;
    };

    // One crossfader side (0 = L, 1 = R).
    struct Turntable
    {
        Turntable();
        ~Turntable();

        AudioNode strip{ {} };
        juce::AudioBuffer<float> buffer;
        std::unique_ptr<AutoFilterProcessor> djFilter;
        std::unique_ptr<MultiBandEQProcessor> equaliser;
        // Share (0..1) and gain of the DJ-filtered copy in the side (0.25 s linear ramps).
        LinearRamp wet{ 0.0f };
        LinearRamp filterGain{ 1.0f };
        // The wet target set by setDJFilterEngaged (message thread), adopted by the audio thread.
        std::atomic<float> wetTarget{ 0.0f };
        // The crossfade gains of one block, sized in prepare.
        std::vector<float> gains;
    };

    static constexpr int numChannels = 4;
    static constexpr int numSides = 2;
    static constexpr int numPlayers = 4;
    static constexpr int numHostParameters = 41;
    // Seconds over which a DJ filter pad fades the filtered copy in or out, and over which the
    // filtered copy's gain follows the resonance.
    static constexpr double djFilterRampSeconds = 0.25;

    // Host parameter indices.
    enum ParameterIndex
    {
        crossfadeIndex = 0,
        crossfadeCurveIndex = 1,
        crossfadeOffsetIndex = 2,
        firstSideIndex = 3, // + 11 s
        sideParameterCount = 11,
        firstChannelIndex = 25, // + 4 (k - 1)
        channelParameterCount = 4
    };
    // Offsets within a side's eleven parameters.
    enum SideParameter
    {
        sideVolume = 0,
        sidePan,
        sideMute,
        sideSolo,
        sideFilterOn,
        sideFilterFreq,
        sideFilterRes,
        sideHi,
        sideMidHi,
        sideMid,
        sideLo
    };

    // Message thread. Builds everything and prepares it once for 44100 Hz, 512 samples.
    ParvaneProcessor();
    ~ParvaneProcessor() override;

    const juce::String getName() const override { return "Parvane"; }
    // Any thread: the base's play head, then every player's, every side's equaliser's and DJ
    // filter's. A null play head gives the nested processors the shared transport, which the
    // frame advances by itself whenever no host position is available.
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    void prepareInternal (double sampleRate, int blockSize) override;
    void processInternal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    // Message thread: the referencer follows the selection to the selected player's chain, or to this
    // processor's own chain when it is the selected one.
    void selectionChanged() override;
    // Any thread: the session holds every deck's, so a state or a preset taking it ends what the
    // decks waited for from the store too.
    void forgetPendingPresets() override;
    // Any thread: the session's presets replace every deck's audio, so work on a deck counts as work
    // on this processor too.
    std::uint64_t countUsersWork() const noexcept override;
    // Message thread or the session loader: the "Parvane" child of the session tree.
    void loadExtraState (juce::ValueTree tree) override;
    void saveExtraState (juce::ValueTree tree) override;
    // The decks are the parts of the session the unsaved mark compares apart: the processor's own
    // extra data is nothing but them.
    int getNumHeldSessionParts() const override;
    SessionEdits::Part getHeldSessionPart (int i) const override;
    void saveHeldSessionPart (int i, juce::ValueTree tree) override;
    void saveOwnExtraState (juce::ValueTree) override {}
    // Any thread: the frame's answer, and no player loading a clip or an effect of its chain.
    bool isSessionSettled() override;

    // Message thread: a save of the whole session (the header's) has the audio that no file holds
    // written on each deck's clip loader first (SamplePlayer::startWritingMedia), so that the preset
    // names a file for every deck; the decks play on meanwhile. True when a write was started.
    bool startWritingMedia() override;
    // Message thread: whether a write of any deck's audio is under way (another save's included, so
    // that the preset is written once every deck's file is whole).
    bool isWritingMedia() override;
    // Message thread, once the writes are over: empty when every deck written for the save has its
    // file, else which did not and why.
    juce::String getMediaWriteProblem() override;

    // Message thread (the DJ filter pads, while held). The target crosses to the audio thread
    // through an atomic; the audio thread starts the ramp at its next block.
    void setDJFilterEngaged (int side, bool on);

    // The process's one content library (the shared data's).
    LibraryManager& getLibraryManager();

    // Any thread: the editor's title of input channel 0..3.
    static juce::String getChannelName (int channel);

    // The gain of one side for crossfader position t, curve c and offset o (see the .cpp). Pure;
    // any thread.
    static double crossfadeGain (double t, double curve, double offset, int side) noexcept;
    // The law's base for one side: 0 while the side is untouched (position not past the offset),
    // rising to 1 where it is faded out; the gain falls with base^curve. Pure; any thread.
    static double crossfadeBase (double t, double offset, int side) noexcept;
    // A channel's two sounding players summed into its pair of n samples: to the bit what clearing
    // the pair and adding each player's pair in turn with juce::AudioBuffer::addFrom gives. Pure;
    // any thread.
    static void sumPlayers (float* left, float* right, const float* firstLeft, const float* firstRight,
                            const float* secondLeft, const float* secondRight, int n) noexcept;

    // Audio thread, or any thread when the audio thread is idle (tests, displays that accept a
    // slightly stale value): the share of the DJ-filtered signal in a side, 0..1.
    float getWetShare (int side) const noexcept { return sides[(size_t) side].wet.getCurrentValue(); }
    float getFilterGain (int side) const noexcept { return sides[(size_t) side].filterGain.getCurrentValue(); }

    std::array<Channel, numChannels> channels;
    std::array<Turntable, numSides> sides;

    juce::OwnedArray<SamplePlayer> players;

    // The chain the editor's effect views show ("Selected Item"): the selected player's, or this
    // processor's own while it is the selected one. This processor listens to it.
    EffectsReferencer::Ptr referencer;

private:
    void createParameters();
    // The processors of this instance that windows may be opened for: this one, its players and
    // the processors hosted in its chain and in theirs. Message thread (or its lock).
    juce::Array<const juce::AudioProcessor*> getOwnProcessors() const;
    void addSideParameters (int side);
    void addChannelParameters (int channel);
    // Which channels ("Samples L", "Samples R") hold nothing but +0 zeros that count as sound: those
    // are left flagged clear, so that their strips take them as silence (see processInternal).
    using ZeroChannels = std::array<bool, numSides>;
    ZeroChannels mixPlayers (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void applyCrossfade (int numSamples) noexcept;
    // One piece of the block, from sample start, no longer than the prepared gains.
    void applyCrossfade (int start, int numSamples) noexcept;
    // The DJ-filtered copy's share, the side's strip, and the side added into out.
    void mixSide (Turntable& side, int sideIndex, juce::AudioBuffer<float>& out, int numSamples) noexcept;

    MidiParam* crossfade = nullptr;
    MidiParam* crossfadeCurve = nullptr;
    MidiParam* crossfadeOffset = nullptr;
    std::array<MidiParam*, numSides> resonance{};

    // Views of the host's channels for the input strips that work in place (a view refers to
    // them without allocating; kept here, so that no view is freed on the audio thread).
    std::array<juce::AudioBuffer<float>, 2> hostInputs;

    // Each side's copy for its DJ filter.
    std::array<juce::AudioBuffer<float>, numSides> filterCopies;

    // Each player's processed output of the block (its render after its effect chain and output
    // strip).
    std::array<juce::AudioBuffer<float>, numPlayers> playerBuffers;

    // Message thread: the decks whose audio startWritingMedia had written last.
    std::array<bool, numPlayers> mediaWritten{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParvaneProcessor)
};
