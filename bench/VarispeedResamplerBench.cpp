// The varispeed readers at speed 1.07 next to libsamplerate's SRC_LINEAR and SRC_SINC_FASTEST
// (stereo, ns per output sample frame), and the level of the aliased image when a 15 kHz sine at
// 48 kHz is read at speed 1.5 (the tone lands at 22.5 kHz, the image of linear interpolation at
// 1.5 kHz).

#include "dsp/VarispeedResampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#if PARVANE_HAVE_LIBSAMPLERATE
    #include <samplerate.h>
#endif

namespace
{
constexpr double sampleRate = 48000.0;
constexpr float benchSpeed = 1.07f;
constexpr int sourceLength = 10 * 48000;
constexpr double pi = 3.14159265358979323846;

juce::AudioBuffer<float> makeSource (double hz)
{
    juce::AudioBuffer<float> b (2, sourceLength);
    // The channel index is added as a phase in radians, so the right channel runs one radian ahead
    // of the left and the two never hold the same data.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < sourceLength; ++i)
            b.setSample (c, i, (float) std::sin (2.0 * pi * hz * i / sampleRate + c));
    return b;
}

// The inverted rate is measured time divided by all frames made: 1000 iterations of 256 frames in
// 5.5 ms show as about 21.5n.
void setNsPerSample (benchmark::State& state, int numSamples)
{
    // Seconds per sample frame, shown with an SI prefix (21.5n = 21.5 ns).
    state.counters["time_per_sample"] = benchmark::Counter ((double) state.iterations() * numSamples,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Level of a sinusoid of known frequency: least squares over the signal (the frequencies measured
// here are far apart, so each fit sees only its own component).
double levelDb (const float* x, int n, double cyclesPerSample)
{
    // Sums for the normal equations of x[i] = a cos (w i) + b sin (w i). The cross term cs is kept
    // because n need not span whole cycles, where sine and cosine are not quite orthogonal.
    double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;
    const double w = 2.0 * pi * cyclesPerSample;
    for (int i = 0; i < n; ++i)
    {
        const double c = std::cos (w * i), s = std::sin (w * i);
        cc += c * c;
        ss += s * s;
        cs += c * s;
        xc += x[i] * c;
        xs += x[i] * s;
    }
    // The determinant vanishes at 0 and at 0.5 cycles per sample, where the sine is zero at each
    // i, so the frequency must lie strictly between them.
    const double d = cc * ss - cs * cs;
    const double a = (xc * ss - xs * cs) / d, b = (xs * cc - xc * cs) / d;
    // The hypotenuse is the amplitude whatever the phase: 1.0 gives 0 dB and 0.5 about -6 dB. The
    // floor keeps silence at -240 dB instead of the logarithm of zero.
    return 20.0 * std::log10 (std::max (1.0e-12, std::hypot (a, b)));
}

// Expects well over 4000 samples from the 15 kHz source read at speed 1.5. The tone moves to 15000
// * 1.5 = 22500 Hz. Its image at 48000 - 15000 = 33000 Hz moves to 49500 Hz, which folds to 1500
// Hz.
void reportImage (benchmark::State& state, const std::vector<float>& out)
{
    // Leaves out the first 4000 samples (83 ms), so a converter's start-up does not colour the
    // fit.
    const int skip = 4000, n = (int) out.size() - skip;
    const double toneDb = levelDb (out.data() + skip, n, 22500.0 / sampleRate);
    const double imageDb = levelDb (out.data() + skip, n, 1500.0 / sampleRate);
    state.counters["tone_dBFS"] = toneDb;
    state.counters["image_dBFS"] = imageDb;
    // Relative to the tone, so a gain change common to both frequencies cancels out and the
    // converters can be compared.
    state.counters["image_dBc"] = imageDb - toneDb;
}

constexpr int imageOutputLength = 60000; // 1.25 s at speed 1.5 from a 10 s source
constexpr float imageSpeed = 1.5f;

//==================================================================================================
void VarispeedResampler_Speed107 (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const auto source = makeSource (1000.0);
    juce::AudioBuffer<float> out (2, n);
    juce::Array<float> speeds;
    for (int i = 0; i < n; ++i)
        speeds.add (benchSpeed);

    VarispeedResampler resampler;
    resampler.prepare ((int) sampleRate, n);
    float position = 0.0f;
    for (auto _ : state)
    {
        // The clear is inside the timed loop, so its cost is part of the reported figure.
        out.clear();
        position = resampler.processWithSpeedArray (source, out, speeds, position);
        // Goes back to the start while four blocks of source remain. With n = 1024 the limit is
        // 475904, and a block at speed 1.07 needs only about 1096 frames more.
        if (position > (float) (sourceLength - 4 * n))
            position = 0.0f;
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    setNsPerSample (state, n);
}

void VarispeedReader_Speed107 (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const auto source = makeSource (1000.0);
    std::vector<float> left ((size_t) n), right ((size_t) n);
    juce::Array<float> speeds;
    for (int i = 0; i < n; ++i)
        speeds.add (benchSpeed);

    // Each reader handles one channel, so stereo takes a pair.
    VarispeedReader readers[2];
    double position = 0.0;
    for (auto _ : state)
    {
        // The left call's return value is dropped: position must not move until the right channel
        // has been read from the same place.
        readers[0].processWithSpeedValues (left.data(), source.getReadPointer (0), sourceLength, (float) position,
                                           speeds, true);
        position += readers[1].processWithSpeedValues (right.data(), source.getReadPointer (1), sourceLength,
                                                       (float) position, speeds, true);
        // Subtracting the limit, rather than setting zero, keeps the fraction: with n = 1024,
        // 475904.5 becomes 0.5.
        if (position > sourceLength - 4 * n)
            position -= sourceLength - 4 * n;
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    setNsPerSample (state, n);
}

void VarispeedResampler_ImageAtSpeed15 (benchmark::State& state)
{
    const auto source = makeSource (15000.0);
    std::vector<float> out;
    for (auto _ : state)
    {
        VarispeedResampler resampler;
        resampler.prepare ((int) sampleRate, 512);
        juce::Array<float> speeds;
        for (int i = 0; i < 512; ++i)
            speeds.add (imageSpeed);
        juce::AudioBuffer<float> block (2, 512);
        out.clear();
        float position = 0.0f;
        // Whole blocks are appended, so the output overshoots a little: 118 blocks of 512 make
        // 60416 samples. Only the left channel is kept for the measurement.
        while ((int) out.size() < imageOutputLength)
        {
            block.clear();
            position = resampler.processWithSpeedArray (source, block, speeds, position);
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + 512);
        }
    }
    reportImage (state, out);
}

void VarispeedReader_ImageAtSpeed15 (benchmark::State& state)
{
    const auto source = makeSource (15000.0);
    std::vector<float> out;
    for (auto _ : state)
    {
        VarispeedReader reader;
        juce::Array<float> speeds;
        for (int i = 0; i < 512; ++i)
            speeds.add (imageSpeed);
        std::vector<float> block (512);
        out.clear();
        double position = 0.0;
        while ((int) out.size() < imageOutputLength)
        {
            // The reader returns the distance it advanced, so it is added here, whereas
            // VarispeedResampler's return value replaces the position.
            position += reader.processWithSpeedValues (block.data(), source.getReadPointer (0), sourceLength,
                                                       (float) position, speeds, false);
            out.insert (out.end(), block.begin(), block.end());
        }
    }
    reportImage (state, out);
}

#if PARVANE_HAVE_LIBSAMPLERATE
// libsamplerate takes frames with their channels side by side: frame i has its left sample at 2 *
// i and its right at 2 * i + 1.
std::vector<float> interleave (const juce::AudioBuffer<float>& b)
{
    std::vector<float> v ((size_t) b.getNumSamples() * 2);
    for (int i = 0; i < b.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            v[(size_t) (2 * i + c)] = b.getSample (c, i);
    return v;
}

template <int converter>
void LibSampleRate_Speed107 (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const auto source = interleave (makeSource (1000.0));
    std::vector<float> out ((size_t) n * 2);
    int error = 0;
    // One converter state lives through the whole run, since src_process carries its history from
    // block to block.
    SRC_STATE* src = src_new (converter, 2, &error);
    long cursor = 0;
    for (auto _ : state)
    {
        SRC_DATA data{};
        data.data_in = source.data() + 2 * cursor;
        // Offers the input a block needs plus 64 spare frames for the converter's look-ahead: n =
        // 1024 gives 1096 + 64 = 1160.
        data.input_frames = (long) std::ceil (n * benchSpeed) + 64;
        data.data_out = out.data();
        data.output_frames = n;
        // libsamplerate's ratio is output rate over input rate, the reciprocal of the speed: 1.07
        // gives about 0.935.
        data.src_ratio = 1.0 / benchSpeed;
        src_process (src, &data);
        // Moves on only by the frames consumed, so the unused spare ones are offered again next
        // time. The cursor counts frames, hence the factor 2 where data_in is set.
        cursor += data.input_frames_used;
        if (cursor > sourceLength - 4 * n)
            cursor = 0;
        benchmark::DoNotOptimize (out.data());
    }
    src_delete (src);
    setNsPerSample (state, n);
}

template <int converter>
void LibSampleRate_ImageAtSpeed15 (benchmark::State& state)
{
    const auto source = interleave (makeSource (15000.0));
    std::vector<float> out;
    for (auto _ : state)
    {
        std::vector<float> interleaved ((size_t) imageOutputLength * 2);
        SRC_DATA data{};
        data.data_in = source.data();
        data.input_frames = sourceLength;
        data.data_out = interleaved.data();
        data.output_frames = imageOutputLength;
        data.src_ratio = 1.0 / imageSpeed;
        // Converts in one call with no state to keep. The whole source is offered, but the output
        // size ends the work after 60000 frames, about 90000 frames in.
        src_simple (&data, converter, 2);
        out.resize ((size_t) imageOutputLength);
        for (int i = 0; i < imageOutputLength; ++i)
            out[(size_t) i] = interleaved[(size_t) (2 * i)];
    }
    reportImage (state, out);
}
#endif
} // namespace

BENCHMARK (VarispeedResampler_Speed107)->Arg (32)->Arg (256)->Arg (1024);
BENCHMARK (VarispeedReader_Speed107)->Arg (32)->Arg (256)->Arg (1024);
// One iteration is enough, as each run starts afresh on the same signal and gives the same levels.
// The counters are the result here, not the time.
BENCHMARK (VarispeedResampler_ImageAtSpeed15)->Iterations (1);
BENCHMARK (VarispeedReader_ImageAtSpeed15)->Iterations (1);
#if PARVANE_HAVE_LIBSAMPLERATE
// The converter is a template argument, so each one is registered as a benchmark of its own, with
// the block size as the run-time argument.
BENCHMARK (LibSampleRate_Speed107<SRC_LINEAR>)->Arg (32)->Arg (256)->Arg (1024);
BENCHMARK (LibSampleRate_Speed107<SRC_SINC_FASTEST>)->Arg (32)->Arg (256)->Arg (1024);
BENCHMARK (LibSampleRate_ImageAtSpeed15<SRC_LINEAR>)->Iterations (1);
BENCHMARK (LibSampleRate_ImageAtSpeed15<SRC_SINC_FASTEST>)->Iterations (1);
#endif
