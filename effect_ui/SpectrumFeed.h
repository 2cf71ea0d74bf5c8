#pragma once

#include "base/ReaderCount.h"
#include "frame/InternalPlugin.h"

#include <memory>
#include <vector>

class FFTProcessor;

// The one reader of an analyser's sample queues on behalf of every spectrum view that shows it. The
// analyser's queues have one consumer, and a read-out drains them: two views reading for themselves
// would each see only the samples the other left, and one of them would stall. The feed reads for
// all of them: whenever at least a quarter of the analyser's FFT size waits it takes a fresh
// spectrum at full resolution and numbers it; each view asks with the number it last saw and gets
// the new spectrum, averaged down to its own number of points.
//
// The feed holds its analyser weakly: once the analyser is gone it reports nothing new. While it
// lives it is registered as the analyser's display reader, so an analyser fed only on demand feeds
// while any view shows it.
//
// Threads: message thread only.
class SpectrumFeed
{
public:
    static constexpr int resolution = 2048;

    // The feed of an analyser, shared by every view of it (made on first use).
    static std::shared_ptr<SpectrumFeed> forAnalyser (FFTProcessor& analyser);

    explicit SpectrumFeed (FFTProcessor& analyser);

    // When the analyser has a spectrum newer than seen (reading one first when enough samples
    // wait), writes it into out as numPoints values (log10 magnitudes, or output minus input with
    // difference) with -1 where no bin falls, updates seen and returns true. Otherwise false, with
    // out untouched.
    bool take (int numPoints, bool difference, std::vector<float>& out, juce::uint64& seen);

    // Averages a spectrum of source.size() points down to out.size() points: each the mean of the
    // source points in its share of the range, ignoring -1 (-1 when all are). Log10 values are
    // averaged as magnitudes, as the analyser averages bins, so a narrow peak keeps its height
    // instead of drowning in the logs of its quiet neighbours. Pure.
    static void resample (const std::vector<float>& source, std::vector<float>& out, bool logValues);

    FFTProcessor* getAnalyser() const;

private:
    juce::WeakReference<InternalPlugin> analyser;
    // Keeps an analyser fed on demand feeding while any view reads through this feed.
    ReaderCount::Registration displayRegistration;
    std::vector<float> spectra[2];
    juce::uint64 generations[2]{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumFeed)
};
