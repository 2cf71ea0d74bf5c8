/*
 * Lets several views share one analyser's read-outs. forAnalyser finds the feed in a static map of
 * weak references, so the views own it and it ends with the last of them. take stores each
 * read-out per mode and counts it, then resample fits it to the asking view.
 */
#include "effect_ui/SpectrumFeed.h"

#include "effects/FFTProcessor.h"

#include <cmath>
#include <map>

std::shared_ptr<SpectrumFeed> SpectrumFeed::forAnalyser (FFTProcessor& analyser)
{
    JUCE_ASSERT_MESSAGE_THREAD
    static std::map<const FFTProcessor*, std::weak_ptr<SpectrumFeed>> feeds;

    // Drop the entries of feeds nobody holds any more, so a new analyser at a freed address never
    // finds a stale one.
    for (auto it = feeds.begin(); it != feeds.end();)
        it = it->second.expired() ? feeds.erase (it) : std::next (it);

    auto& entry = feeds[&analyser];
    auto feed = entry.lock();
    // A feed still held after its analyser was destroyed returns null here, so it is replaced if a
    // new analyser has the same address.
    if (feed == nullptr || feed->getAnalyser() != &analyser)
    {
        feed = std::make_shared<SpectrumFeed> (analyser);
        entry = feed;
    }
    return feed;
}

SpectrumFeed::SpectrumFeed (FFTProcessor& a)
    : analyser (&a)
    , displayRegistration (a.addDisplayReader())
{
}

FFTProcessor* SpectrumFeed::getAnalyser() const
{
    return dynamic_cast<FFTProcessor*> (analyser.get());
}

bool SpectrumFeed::take (int numPoints, bool difference, std::vector<float>& out, juce::uint64& seen)
{
    auto* a = getAnalyser();
    if (a == nullptr || numPoints <= 0)
        return false;

    const int mode = difference ? 1 : 0;
    const int n = a->getFFTSize();
    if (n > 0 && a->getNumReady() >= n / 4)
    {
        const float* values = difference ? a->getSpectrumDifference (resolution) : a->getSpectrum (resolution, true);
        spectra[mode].assign (values, values + resolution);
        ++generations[mode];
    }

    // Generation 0 means nothing was read yet. Each mode counts separately, so a seen number holds
    // only for its own mode.
    if (generations[mode] == 0 || generations[mode] == seen)
        return false;
    seen = generations[mode];
    out.resize ((size_t) numPoints);
    resample (spectra[mode], out, !difference);
    return true;
}

void SpectrumFeed::resample (const std::vector<float>& source, std::vector<float>& out, bool logValues)
{
    const size_t from = source.size(), to = out.size();
    if (to == 0)
        return;
    if (from == to)
    {
        out = source;
        return;
    }
    for (size_t m = 0; m < to; ++m)
    {
        const size_t first = m * from / to;
        // At least one source point, even when enlarging. From 2048 to 300 points, m = 1 covers 6
        // to 12.
        const size_t last = juce::jmax (first + 1, (m + 1) * from / to);
        float sum = 0.0f;
        int count = 0;
        for (size_t i = first; i < last && i < from; ++i)
            if (source[i] != -1.0f)
            {
                // Log values 0 and -2 become 1 and 0.01; their mean 0.505 gives about -0.3.
                sum += logValues ? std::pow (10.0f, source[i]) : source[i];
                ++count;
            }
        if (count == 0)
            out[m] = -1.0f;
        else if (!logValues)
            out[m] = sum / (float) count;
        else
            out[m] = sum > 0.0f ? std::log10 (sum / (float) count) : -1.0f;
    }
}
