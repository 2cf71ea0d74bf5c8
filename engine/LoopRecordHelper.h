#pragma once

#include "engine/AudioClip.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>

// Finishes a Track-mode loop recording on its own thread ("Record helper thread"): fades the
// recording in and out over a thirty-second of a bar, adds what was recorded past the loop's end
// onto its start (so it sounds there when the loop wraps), cuts the audio to the loop length and
// publishes it as the clip's audio.
//
// The recording is handed over as a buffer of its own, so the thread never writes audio another
// thread reads: the clip takes the finished loop under its own lock (AudioClip::replaceAudio), and
// the audio thread keeps playing what it had until then.
//
// Threads: finishLoop, cancel, takeFinished on the message thread; the work on the helper thread.
class LoopRecordHelper : public juce::Thread, public juce::ChangeBroadcaster
{
public:
    explicit LoopRecordHelper (AudioClip& clip);
    // Stops a loop in progress (it publishes nothing) and waits for the thread.
    ~LoopRecordHelper() override;

    // Starts finishing the recording: start and end are the recording's first sample and the
    // write position where it stopped, length the loop length and samplesPerBar the bar at the
    // recording's tempo. A loop still in progress is cancelled first. isMarkedClear: the buffer
    // holds no recording yet (no fades, and the overhang is copied rather than added).
    void finishLoop (juce::AudioBuffer<float>&& recording, int start, int end, int length, int samplesPerBar,
                     bool isMarkedClear = false);
    // Stops a loop in progress without publishing it; waits for the thread (bounded: the work is a
    // few passes over one recording, and the stop is checked before and after them).
    void cancel();
    // True once for each finished and published loop.
    bool takeFinished() noexcept { return finished.exchange (false); }
    bool isFinishing() const noexcept { return isThreadRunning(); }

    // Any thread: the work itself, on a buffer the caller owns. Fades of fadeLength samples at
    // start and before end, the samples [length, end) added onto [0, end - length) (wrapping at
    // length), then the buffer cut to length samples.
    static void foldLoop (juce::AudioBuffer<float>& audio, int start, int end, int length, int fadeLength,
                          bool isMarkedClear);

private:
    void run() override;

    AudioClip& clip;
    juce::AudioBuffer<float> audio;
    int start = 0;
    int end = 0;
    int length = 0;
    int fadeLength = 0;
    bool isClear = false;
    std::atomic<bool> finished{ false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopRecordHelper)
};
