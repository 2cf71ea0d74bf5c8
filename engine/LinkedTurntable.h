#pragma once

#include "frame/InternalPlugin.h"

#include <atomic>

class SamplePlayer;

// A turntable that sample players can be linked to and that the mouse can scratch: what the
// turntable row needs of one. Nothing in the program creates one yet; its own audio processing is
// not part of it (it passes audio through).
//
// Parameter 7 is the scratching flag and parameter 41 scales mouse movement into scratch position.
// The scratch speed and the flag are atomics the audio side may read. The linked players get both
// as they change (SamplePlayer::setScratch), so their audio threads follow the scratch without
// ever reaching into the turntable, which may go while they play.
//
// Threads: message thread, except the reads marked otherwise.
class LinkedTurntable : public InternalPlugin
{
public:
    static constexpr int scratchingIndex = 7;
    static constexpr int scratchScaleIndex = 41;
    static constexpr int numTurntableParams = 42;

    LinkedTurntable();
    ~LinkedTurntable() override;

    const juce::String getName() const override { return "Turntable"; }
    void prepareInternal (double, int) override {}
    void processInternal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    ColorShiftingComponent* createInternalUI() override { return nullptr; }

    // This turntable's place in its owner's list: -1 when not in it, 0 without an owner.
    int getIndexInOwner() const;
    // Any thread.
    bool isScratching() const;
    void setScratching (bool isOn);
    void setScratchSpeed (float speed);
    float getScratchSpeed() const noexcept { return scratchSpeed.load(); }

    // Adds the player to players and links it here (leaving the turntable it was linked to);
    // unlink undoes both. The destructor unlinks every player still linked.
    void link (SamplePlayer& player);
    void unlink (SamplePlayer& player);

    // Fills the level buffer with count values over bars bars centred on the play positions of the
    // players linked here that are playing (not recording) a clip: 0..1 for -48..+3 dB.
    void fillDiscLevels (int count, float bars);

    juce::Array<LinkedTurntable*>* owner = nullptr;
    // The players this turntable can feed; those linked here follow its scratch.
    juce::Array<SamplePlayer*> players;
    // In turns; the disc's angle.
    std::atomic<float> rotation{ 0.0f };
    juce::Array<float> levels;
    float levelBars = 0.0f;

private:
    // Hands the flag and the speed to the players linked here.
    void passScratchOn();

    std::atomic<bool> scratching{ false };
    std::atomic<float> scratchSpeed{ 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkedTurntable)
};
