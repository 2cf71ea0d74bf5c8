#include "dsp/Curve.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE4_1__)
    #include <immintrin.h>
#endif

// The sorted, finite points as evaluate reads them; published whole, never changed afterwards.
struct CurveSnapshot
{
    struct Node
    {
        float x, y, bend;
        int curveType;
    };
    std::vector<Node> nodes;
};

namespace
{
const juce::Identifier numPtsId ("numPts");
const juce::Identifier windowLengthId ("windowLength");
const juce::Identifier xId ("x");
const juce::Identifier yId ("y");
const juce::Identifier activeId ("active");
const juce::Identifier curveXId ("curve_x");
const juce::Identifier curveYId ("curve_y");
const juce::Identifier curveTypeId ("curveType");

juce::String pointChildName (int index)
{
    return "pt" + juce::String (index);
}

// Reads a stored float kept within 0..1; a missing or non-finite value keeps the current one.
float readUnitFloat (const juce::ValueTree& child, const juce::Identifier& key, float current)
{
    if (!child.hasProperty (key))
        return current;
    const auto value = static_cast<double> (child.getProperty (key));
    if (!std::isfinite (value))
        return current;
    return static_cast<float> (juce::jlimit (0.0, 1.0, value));
}

float finiteOr (float value, float fallback)
{
    return std::isfinite (value) ? value : fallback;
}

// The node that starts x's segment: the last one whose x is at or before x. The caller has made
// sure that x lies strictly inside the node list, which keeps the segment inside it too.
size_t segmentAt (const std::vector<CurveSnapshot::Node>& nodes, float x) noexcept
{
    const auto next = std::upper_bound (nodes.begin(), nodes.end(), x,
                                        [] (float v, const CurveSnapshot::Node& n) { return v < n.x; });
    return static_cast<size_t> (next - nodes.begin()) - 1;
}

// The value at x on the segment that starts at node segment; equal x values never start a segment
// that holds x, so t's divisor is strictly positive.
float evaluateBetween (const std::vector<CurveSnapshot::Node>& nodes, size_t segment, float x) noexcept
{
    const auto& a = nodes[segment];
    const auto& b = nodes[segment + 1];
    const float t = (x - a.x) / (b.x - a.x);

    switch (a.curveType)
    {
        case 0:
            return a.y + t * (b.y - a.y);
        case 1:
        {
            // A quadratic bend: b = 0.5 is straight, 0 sags and 1 bulges.
            const float h = juce::jlimit (0.0f, 1.0f, t);
            return a.y + (2.0f * a.bend * (h - h * h) + h * h) * (b.y - a.y);
        }
        default:
            return 1.0f;
    }
}

#if defined(__SSE4_1__)
// evaluateBetween for four positions side by side on the segment from a to b, when every one lies
// strictly inside the node list and on that segment (else false, writing nothing): each lane does
// the scalar operations in order, the limit as max then min (which pick what jlimit's comparisons
// pick), so the values are the same to the bit.
bool evaluateFourBetween (const CurveSnapshot::Node& a, const CurveSnapshot::Node& b, float firstX, float lastX,
                          const float* xs, float* out) noexcept
{
    const __m128 x = _mm_loadu_ps (xs);
    const __m128 inside = _mm_and_ps (_mm_cmpgt_ps (x, _mm_set1_ps (firstX)), _mm_cmplt_ps (x, _mm_set1_ps (lastX)));
    const __m128 onSegment = _mm_and_ps (_mm_cmple_ps (_mm_set1_ps (a.x), x), _mm_cmplt_ps (x, _mm_set1_ps (b.x)));
    if (_mm_movemask_ps (_mm_and_ps (inside, onSegment)) != 0xf)
        return false;

    const __m128 t = _mm_div_ps (_mm_sub_ps (x, _mm_set1_ps (a.x)), _mm_set1_ps (b.x - a.x));
    const __m128 rise = _mm_set1_ps (b.y - a.y);
    switch (a.curveType)
    {
        case 0:
            _mm_storeu_ps (out, _mm_add_ps (_mm_set1_ps (a.y), _mm_mul_ps (t, rise)));
            break;
        case 1:
        {
            const __m128 h = _mm_min_ps (_mm_set1_ps (1.0f), _mm_max_ps (_mm_setzero_ps(), t));
            const __m128 hh = _mm_mul_ps (h, h);
            const __m128 shaped = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (2.0f * a.bend), _mm_sub_ps (h, hh)), hh);
            _mm_storeu_ps (out, _mm_add_ps (_mm_set1_ps (a.y), _mm_mul_ps (shaped, rise)));
            break;
        }
        default:
            _mm_storeu_ps (out, _mm_set1_ps (1.0f));
            break;
    }
    return true;
}

bool hasEightLaneFloats() noexcept
{
    static const bool hasAvx = __builtin_cpu_supports ("avx");
    return hasAvx;
}

// evaluateFourBetween for eight positions at a time on processors with AVX, from start on, while
// they lie on the segment from a to b: the same operations per lane. Stops at the first eight that
// leave it (or the last whole eight before numSamples) and returns where it stopped.
__attribute__ ((target ("avx"))) int evaluateEightsBetween (const CurveSnapshot::Node& a, const CurveSnapshot::Node& b,
                                                            float firstX, float lastX, const float* xs, float* out,
                                                            int start, int numSamples) noexcept
{
    const __m256 first = _mm256_set1_ps (firstX), last = _mm256_set1_ps (lastX);
    const __m256 ax = _mm256_set1_ps (a.x), bx = _mm256_set1_ps (b.x), width = _mm256_set1_ps (b.x - a.x);
    const __m256 ay = _mm256_set1_ps (a.y), rise = _mm256_set1_ps (b.y - a.y);
    const __m256 bend = _mm256_set1_ps (2.0f * a.bend), one = _mm256_set1_ps (1.0f), zero = _mm256_setzero_ps();
    int i = start;
    for (; i + 8 <= numSamples; i += 8)
    {
        const __m256 x = _mm256_loadu_ps (xs + i);
        const __m256 inside = _mm256_and_ps (_mm256_cmp_ps (x, first, _CMP_GT_OQ), _mm256_cmp_ps (x, last, _CMP_LT_OQ));
        const __m256 onSegment = _mm256_and_ps (_mm256_cmp_ps (ax, x, _CMP_LE_OQ), _mm256_cmp_ps (x, bx, _CMP_LT_OQ));
        if (_mm256_movemask_ps (_mm256_and_ps (inside, onSegment)) != 0xff)
            break;
        const __m256 t = _mm256_div_ps (_mm256_sub_ps (x, ax), width);
        switch (a.curveType)
        {
            case 0:
                _mm256_storeu_ps (out + i, _mm256_add_ps (ay, _mm256_mul_ps (t, rise)));
                break;
            case 1:
            {
                const __m256 h = _mm256_min_ps (one, _mm256_max_ps (zero, t));
                const __m256 hh = _mm256_mul_ps (h, h);
                const __m256 shaped = _mm256_add_ps (_mm256_mul_ps (bend, _mm256_sub_ps (h, hh)), hh);
                _mm256_storeu_ps (out + i, _mm256_add_ps (ay, _mm256_mul_ps (shaped, rise)));
                break;
            }
            default:
                _mm256_storeu_ps (out + i, one);
                break;
        }
    }
    return i;
}
#endif
} // namespace

Curve::Curve()
{
    auto* first = points.add (new CurvePoint());
    first->x = 0.0f;
    first->y = 0.0f;
    auto* last = points.add (new CurvePoint());
    last->x = 1.0f;
    last->y = 1.0f;
    resamplePoints (0.0f, 1.0f);
}

Curve::~Curve() = default;

float Curve::evaluateSnapshot (const CurveSnapshot* snapshot, float x) noexcept
{
    if (!std::isfinite (x))
        x = 0.0f;
    if (snapshot == nullptr || snapshot->nodes.empty())
        return juce::jlimit (0.0f, 1.0f, x);

    const auto& nodes = snapshot->nodes;
    const auto& first = nodes.front();
    const auto& last = nodes.back();
    if (x <= first.x)
        return first.y;
    if (x >= last.x)
        return last.y;

    return evaluateBetween (nodes, segmentAt (nodes, x), x);
}

float Curve::evaluate (float x, bool remember) const noexcept
{
    if (remember)
        lastX.store (std::isfinite (x) ? x : 0.0f, std::memory_order_relaxed);
    SnapshotPublisher<CurveSnapshot>::ReadScope scope (published);
    return evaluateSnapshot (scope.get(), x);
}

Curve::ScopedReader::ScopedReader (const Curve& curve) noexcept
    : owner (curve)
    , scope (curve.published)
{
}

float Curve::ScopedReader::evaluate (float x, bool remember) const noexcept
{
    if (remember)
        owner.lastX.store (std::isfinite (x) ? x : 0.0f, std::memory_order_relaxed);
    return evaluateSnapshot (scope.get(), x);
}

void Curve::ScopedReader::evaluate (const float* xs, float* out, int numSamples, bool remember) const noexcept
{
    if (numSamples <= 0)
        return;
    // Read before out, which may be xs, is written.
    const float lastX = xs[numSamples - 1];

    const auto* snapshot = scope.get();
    if (snapshot == nullptr || snapshot->nodes.empty())
    {
        for (int i = 0; i < numSamples; ++i)
            out[i] = evaluateSnapshot (snapshot, xs[i]);
    }
    else
    {
        // Neighbouring samples mostly lie on one segment: the search only when x leaves it, and
        // four samples at a time while they stay on it.
        const auto& nodes = snapshot->nodes;
        const float firstX = nodes.front().x, lastNodeX = nodes.back().x;
        size_t segment = 0;
        auto evaluateOne = [&] (float xIn)
        {
            const float x = std::isfinite (xIn) ? xIn : 0.0f;
            if (x <= firstX)
                return nodes.front().y;
            if (x >= lastNodeX)
                return nodes.back().y;
            if (!(nodes[segment].x <= x && x < nodes[segment + 1].x))
                segment = segmentAt (nodes, x);
            return evaluateBetween (nodes, segment, x);
        };
        int i = 0;
#if defined(__SSE4_1__)
        if (nodes.size() > 1 && hasEightLaneFloats())
            while (i + 8 <= numSamples)
            {
                i = evaluateEightsBetween (nodes[segment], nodes[segment + 1], firstX, lastNodeX, xs, out, i,
                                           numSamples);
                if (i + 8 > numSamples)
                    break;
                // Eight that leave the segment: one at a time, finding the next segment.
                for (int j = i; j < i + 8; ++j)
                    out[j] = evaluateOne (xs[j]);
                i += 8;
            }
        if (nodes.size() > 1)
            for (; i + 4 <= numSamples; i += 4)
                if (!evaluateFourBetween (nodes[segment], nodes[segment + 1], firstX, lastNodeX, xs + i, out + i))
                    for (int j = i; j < i + 4; ++j)
                        out[j] = evaluateOne (xs[j]);
#endif
        for (; i < numSamples; ++i)
            out[i] = evaluateOne (xs[i]);
    }

    if (remember)
        owner.lastX.store (std::isfinite (lastX) ? lastX : 0.0f, std::memory_order_relaxed);
}

void Curve::publishSnapshot()
{
    auto snapshot = std::make_unique<CurveSnapshot>();
    snapshot->nodes.reserve (static_cast<size_t> (points.size()));
    for (const auto* p : points)
        snapshot->nodes.push_back ({ p->x, p->y, p->curve_y, p->curveType });
    published.publish (std::move (snapshot));
}

void Curve::resamplePoints (float from, float to)
{
    if (!std::isfinite (from) || !std::isfinite (to))
    {
        from = 0.0f;
        to = 1.0f;
    }

    bool hasPoints = false;
    {
        const juce::ScopedLock sl (lock);
        // A non-finite value would break the sort's ordering and reach the audio thread as NaN.
        for (auto* p : points)
        {
            p->x = finiteOr (p->x, 0.5f);
            p->y = finiteOr (p->y, 0.5f);
            p->curve_y = finiteOr (p->curve_y, 0.5f);
        }
        std::stable_sort (points.begin(), points.end(),
                          [] (const CurvePoint* a, const CurvePoint* b) { return a->x < b->x; });
        publishSnapshot();

        path.clear();
        hasPoints = !points.isEmpty();
        if (hasPoints)
        {
            for (int k = 0; k < pathSamples; ++k)
            {
                const float x = static_cast<float> (k) / static_cast<float> (pathSamples) * (to - from) + from;
                const float v = evaluate (x, false);
                if (k == 0)
                    path.startNewSubPath (x, 1.0f - v);
                else
                    path.lineTo (x, 1.0f - v);
            }
        }
    }

    if (hasPoints)
        sendChangeMessage();
}

void Curve::saveState (juce::ValueTree& tree) const
{
    const juce::ScopedLock sl (lock);
    tree.removeAllChildren (nullptr);
    tree.setProperty (numPtsId, points.size(), nullptr);
    tree.setProperty (windowLengthId, windowLength, nullptr);
    for (int i = 0; i < points.size(); ++i)
    {
        const auto* p = points[i];
        juce::ValueTree child (pointChildName (i));
        child.setProperty (xId, p->x, nullptr);
        child.setProperty (yId, p->y, nullptr);
        child.setProperty (activeId, p->active, nullptr);
        child.setProperty (curveXId, p->curve_x, nullptr);
        child.setProperty (curveYId, p->curve_y, nullptr);
        child.setProperty (curveTypeId, p->curveType, nullptr);
        tree.appendChild (child, nullptr);
    }
}

void Curve::restoreState (const juce::ValueTree& tree)
{
    {
        const juce::ScopedLock sl (lock);
        restores.fetch_add (1, std::memory_order_acq_rel);

        const auto storedLength = static_cast<double> (tree.getProperty (windowLengthId, 1.0));
        windowLength = (std::isfinite (storedLength) && storedLength > 0.0) ? static_cast<float> (storedLength) : 1.0f;

        // A count below one cannot come from an intact curve worth keeping (it would leave nothing
        // to evaluate), so it restores the identity; a huge count is corrupt and is capped.
        int count = points.size();
        bool restoreIdentity = false;
        if (tree.hasProperty (numPtsId))
        {
            const auto stored = static_cast<double> (tree.getProperty (numPtsId));
            if (!std::isfinite (stored) || stored < 1.0)
                restoreIdentity = true;
            else
                count = static_cast<int> (std::min (stored, static_cast<double> (maxPoints)));
        }
        if (restoreIdentity || count < 1)
        {
            points.clear();
            points.add (new CurvePoint{ false, 0.0f, 0.0f, 0.5f, 0.5f, 1 });
            points.add (new CurvePoint{ false, 1.0f, 1.0f, 0.5f, 0.5f, 1 });
        }
        else
        {
            while (points.size() < count)
                points.add (new CurvePoint());
            points.removeLast (points.size() - count);

            for (int i = 0; i < count; ++i)
            {
                const auto child = tree.getChildWithName (pointChildName (i));
                if (!child.isValid())
                    continue;
                auto& p = *points[i];
                p.x = readUnitFloat (child, xId, p.x);
                p.y = readUnitFloat (child, yId, p.y);
                p.curve_x = readUnitFloat (child, curveXId, p.curve_x);
                p.curve_y = readUnitFloat (child, curveYId, p.curve_y);
                if (child.hasProperty (activeId))
                    p.active = static_cast<bool> (child.getProperty (activeId));
                if (child.hasProperty (curveTypeId))
                {
                    // Kept as stored (unknown kinds evaluate to 1) unless it is not a usable number.
                    const auto type = static_cast<double> (child.getProperty (curveTypeId));
                    if (std::isfinite (type) && std::abs (type) < 1000.0)
                        p.curveType = static_cast<int> (type);
                }
            }
        }
    }
    resamplePoints (0.0f, 1.0f);
}
