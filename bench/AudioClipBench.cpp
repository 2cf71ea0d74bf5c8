// Loading a 60-second stereo clip: the clip loader (read on its thread, conversion from 44.1 kHz
// to 48 kHz, edge fades, publication) next to the JUCE equivalent done inline (reader plus one
// Lagrange interpolator per channel), and a load that needs no conversion. Wall-clock time, since
// the clip does its work on its own thread.

#include "engine/AudioClip.h"

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr double fileRate = 44100.0;
constexpr double targetRate = 48000.0;
constexpr int clipSeconds = 60;

// One 60 s stereo 24-bit WAV per rate, written once per run into the temporary folder.
const juce::File& clipFile (double rate)
{
    static const auto make = [] (double r)
    {
        auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getChildFile ("parvane-bench-clip-" + juce::String ((int) r) + ".wav");
        const int length = (int) r * clipSeconds;
        juce::AudioBuffer<float> audio (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                audio.setSample (c, i, 0.5f * (float) std::sin (2.0 * 3.14159265358979 * 440.0 * i / r + c));
        file.deleteFile();
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), r, 2, 24, {}, 0));
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, length);
        return file;
    };
    static const juce::File at44 = make (fileRate), at48 = make (targetRate);
    return rate == fileRate ? at44 : at48;
}

void waitForLoader (const AudioClip& clip)
{
    while (clip.isLoaderBusy())
        std::this_thread::sleep_for (std::chrono::microseconds (200));
}

void loadWithClip (benchmark::State& state, double sourceRate)
{
    const auto& file = clipFile (sourceRate);
    AudioClip clip;
    clip.setSampleRate ((float) targetRate);
    for (auto _ : state)
    {
        clip.loadFile (file);
        waitForLoader (clip);
        state.PauseTiming();
        if (clip.getNumSamples() != (int) targetRate * clipSeconds)
            state.SkipWithError ("the clip did not load");
        clip.clear(); // so that the next iteration loads again
        state.ResumeTiming();
    }
}

void AudioClip_Load60sConvert44to48 (benchmark::State& state)
{
    loadWithClip (state, fileRate);
}

void AudioClip_Load60sNoConversion (benchmark::State& state)
{
    loadWithClip (state, targetRate);
}

void Juce_ReadAndLagrange60s44to48 (benchmark::State& state)
{
    const auto& file = clipFile (fileRate);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        const int length = (int) reader->lengthInSamples;
        juce::AudioBuffer<float> source (2, length);
        reader->read (&source, 0, length, 0, true, true);
        const int outLength = (int) std::ceil (targetRate * length / fileRate);
        juce::AudioBuffer<float> out (2, outLength);
        for (int c = 0; c < 2; ++c)
        {
            juce::LagrangeInterpolator interpolator;
            interpolator.process (fileRate / targetRate, source.getReadPointer (c), out.getWritePointer (c), outLength,
                                  length, 0);
        }
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
}
} // namespace

BENCHMARK (Juce_ReadAndLagrange60s44to48)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
BENCHMARK (AudioClip_Load60sConvert44to48)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
BENCHMARK (AudioClip_Load60sNoConversion)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
