// The per-sample cost of evaluating a curve, next to the same interpolation over a plain array
// (what the snapshot pinning and the segment search add).

#include "dsp/Curve.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace
{
constexpr int numPoints = 16;

// Puts the points at x = i / 15, so they run from exactly 0 to exactly 1, with y cycling through
// 0, 0.5 and 1 and the curve type alternating between 0 and 1. The y values are the same as in the
// plain-array baseline.
void fillCurve (Curve& curve)
{
    {
        // Held only while the points are rebuilt: the inner braces release the lock before
        // resamplePoints is called.
        const juce::ScopedLock sl (curve.getLock());
        curve.points.clear();
        for (int i = 0; i < numPoints; ++i)
        {
            auto* p = curve.points.add (new CurvePoint());
            p->x = static_cast<float> (i) / (numPoints - 1);
            p->y = static_cast<float> (i % 3) * 0.5f;
            p->curveType = i % 2;
            p->curve_y = 0.8f;
        }
    }
    curve.resamplePoints (0.0f, 1.0f);
}

void setSamplesCounter (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * state.range (0));
    // The rate flag multiplies the samples of one iteration by the iteration count and divides by
    // the elapsed time; the invert flag turns samples per second into seconds per sample. 256
    // samples in 2.56 us read as 10 ns.
    state.counters["s/sample"] =
        benchmark::Counter (static_cast<double> (state.range (0)),
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Baseline: linear interpolation between equally spaced values, no search, no pinning.
void BM_Curve_PlainArrayLerp (benchmark::State& state)
{
    std::vector<float> ys (numPoints);
    for (int i = 0; i < numPoints; ++i)
        ys[static_cast<size_t> (i)] = static_cast<float> (i % 3) * 0.5f;
    std::vector<float> out (static_cast<size_t> (state.range (0)));
    float x = 0.0f;
    for (auto _ : state)
    {
        for (auto& sample : out)
        {
            const float position = x * (numPoints - 1);
            // The clamp keeps i at 14 or below, so the read of i + 1 stays inside the 16 values.
            // For x = 0.5 the position is 7.5, giving i = 7 and t = 0.5, halfway between 0.5 and
            // 1.0: 0.75.
            const int i = std::min (static_cast<int> (position), numPoints - 2);
            const float t = position - static_cast<float> (i);
            sample = ys[static_cast<size_t> (i)] + t * (ys[static_cast<size_t> (i) + 1] - ys[static_cast<size_t> (i)]);
            // x carries over from block to block and wraps after about 10,000 samples, so even
            // 32-sample blocks sweep the whole curve in time.
            x += 0.0001f;
            if (x >= 1.0f)
                x -= 1.0f;
        }
        benchmark::DoNotOptimize (out.data());
    }
    setSamplesCounter (state);
}

// Follows the same x sweep as the baseline but calls the curve itself for every sample, so any
// set-up inside evaluate is paid per sample.
void BM_Curve_Evaluate (benchmark::State& state)
{
    Curve curve;
    fillCurve (curve);
    std::vector<float> out (static_cast<size_t> (state.range (0)));
    float x = 0.0f;
    for (auto _ : state)
    {
        for (auto& sample : out)
        {
            sample = curve.evaluate (x, true);
            x += 0.0001f;
            if (x >= 1.0f)
                x -= 1.0f;
        }
        benchmark::DoNotOptimize (out.data());
    }
    setSamplesCounter (state);
}
// Pinned once per block, as a modulator rendering a block would read it.
void BM_Curve_ScopedReader (benchmark::State& state)
{
    Curve curve;
    fillCurve (curve);
    std::vector<float> out (static_cast<size_t> (state.range (0)));
    float x = 0.0f;
    for (auto _ : state)
    {
        // Built inside the timed loop, so creating and destroying the reader counts once per
        // block: a 32nd of it falls on each sample at the smallest size, a 1024th at the largest.
        Curve::ScopedReader reader (curve);
        for (auto& sample : out)
        {
            sample = reader.evaluate (x, true);
            x += 0.0001f;
            if (x >= 1.0f)
                x -= 1.0f;
        }
        benchmark::DoNotOptimize (out.data());
    }
    setSamplesCounter (state);
}
} // namespace

// All three benchmarks use the same block sizes so their rows can be compared directly; a cost
// paid once per block shrinks per sample as the size grows, a cost paid per sample does not.
BENCHMARK (BM_Curve_PlainArrayLerp)->Arg (32)->Arg (256)->Arg (1024);
BENCHMARK (BM_Curve_Evaluate)->Arg (32)->Arg (256)->Arg (1024);
BENCHMARK (BM_Curve_ScopedReader)->Arg (32)->Arg (256)->Arg (1024);
