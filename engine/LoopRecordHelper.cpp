/*
 * Turns a recorded buffer into a loop on a helper thread and hands it to the clip. finishLoop
 * moves the job into plain members, which run then reads, so they are written only while the
 * thread is stopped.
 */
#include "engine/LoopRecordHelper.h"

#include <algorithm>

LoopRecordHelper::LoopRecordHelper (AudioClip& c)
    : juce::Thread ("Record helper thread")
    , clip (c)
{
}

LoopRecordHelper::~LoopRecordHelper()
{
    cancel();
}

void LoopRecordHelper::cancel()
{
    signalThreadShouldExit();
    // The work is a few passes over one recording and checks for the stop: no forced kill.
    waitForThreadToExit (-1);
}

void LoopRecordHelper::finishLoop (juce::AudioBuffer<float>&& recording, int newStart, int newEnd, int newLength,
                                   int samplesPerBar, bool isMarkedClear)
{
    // The old run must end first, as it works on the members set below.
    cancel();
    audio = std::move (recording);
    start = newStart;
    end = newEnd;
    length = newLength;
    fadeLength = std::max (0, samplesPerBar / 32);
    isClear = isMarkedClear;
    // Drops an untaken result of the previous loop.
    finished.store (false);
    startThread();
}

void LoopRecordHelper::foldLoop (juce::AudioBuffer<float>& buffer, int start, int end, int length, int fadeLength,
                                 bool isMarkedClear)
{
    const int size = buffer.getNumSamples();
    end = juce::jlimit (0, size, end);
    // Clamped after end, so that start <= end holds and the fade length below cannot be negative.
    start = juce::jlimit (0, end, start);
    length = juce::jlimit (0, size, length);
    fadeLength = std::min (fadeLength, end - start);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* data = buffer.getWritePointer (c);
        if (!isMarkedClear && fadeLength > 0)
        {
            // With four samples the fade-in is 0, 0.25, 0.5, 0.75 and the fade-out 1, 0.75, 0.5,
            // 0.25.
            const float step = 1.0f / (float) fadeLength;
            for (int i = 0; i < fadeLength; ++i)
                data[start + i] *= (float) i * step;
            for (int i = 0; i < fadeLength; ++i)
                data[end - fadeLength + i] *= 1.0f - (float) i * step;
        }
        if (length > 0)
        {
            for (int i = length; i < end; ++i)
            {
                // With length 100, sample 250 lands on 50. Targets stay below length, so no sample
                // still to be read is overwritten.
                const int target = (i - length) % length;
                data[target] = isMarkedClear ? data[i] : data[target] + data[i];
            }
        }
    }
    buffer.setSize (buffer.getNumChannels(), length, true, false, false);
}

void LoopRecordHelper::run()
{
    if (threadShouldExit())
        return;
    foldLoop (audio, start, end, length, fadeLength, isClear);
    // Last point where a cancel keeps the loop from being published.
    if (threadShouldExit())
        return;
    // The clip computes the loop's overview here, on this thread, as it takes the loop.
    clip.replaceAudio (std::move (audio));
    // Set after the clip has the loop and before the message, so a listener's takeFinished finds
    // it.
    finished.store (true);
    sendChangeMessage();
}
