#include "modulation/EnvFollMod.h"

#include <cmath>

#if defined(__SSE4_1__)
    #include <immintrin.h>
#endif

namespace
{
const juce::Identifier rangeMinID ("envRange_min");
const juce::Identifier rangeMaxID ("envRange_max");

// Stored range bounds, in dB: anything outside is a damaged file.
constexpr float lowestDb = -200.0f;
constexpr float highestDb = 60.0f;

float readDb (const juce::ValueTree& tree, const juce::Identifier& key, float fallback)
{
    if (!tree.hasProperty (key))
        return fallback;
    const double v = (double) tree.getProperty (key);
    return std::isfinite (v) ? (float) juce::jlimit ((double) lowestDb, (double) highestDb, v) : fallback;
}

#if defined(__SSE4_1__)
bool hasThreeOperandForms() noexcept
{
    static const bool hasAvx = __builtin_cpu_supports ("avx");
    return hasAvx;
}

// The envelope following one target over count samples, each sample's value stored in out; returns
// the envelope after them. Each sample takes the scalar steps in their order (the coefficient of
// the direction, the step, the limit as max then min, which pick what jlimit's comparisons pick);
// built with AVX only for its three-operand forms, which spare the register copies.
__attribute__ ((target ("avx"))) float followTarget (float env, float target, float ca, float cr, float* out,
                                                     int count) noexcept
{
    const __m128 goal = _mm_set_ss (target), attack = _mm_set_ss (ca), release = _mm_set_ss (cr);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set_ss (1.0f);
    __m128 e = _mm_set_ss (env);
    for (int i = 0; i < count; ++i)
    {
        const __m128 coefficient = _mm_blendv_ps (release, attack, _mm_cmplt_ss (e, goal));
        e = _mm_add_ss (e, _mm_mul_ss (_mm_sub_ss (goal, e), coefficient));
        e = _mm_min_ss (one, _mm_max_ss (zero, e));
        _mm_store_ss (out + i, e);
    }
    return _mm_cvtss_f32 (e);
}
#endif

float onePole (float timeMs, double sampleRate) noexcept
{
    if (!(timeMs > 0.01f))
        return 1.0f;
    return (float) (1.0 - std::exp (-1.0 / (timeMs * sampleRate * 0.001)));
}
} // namespace

EnvFollMod::EnvFollMod()
{
    modType = envelopeFollowerModulator;
    ownState = new ModState();
    currentState.store (ownState.get());

    attackParam = makeParam ("Attack", 0.1f, 6000.0f, 0.3f);
    attackParam->setName ("A");
    attackParam->setUnits ("ms");
    attackParam->setDefaultValue (0.05f, true);
    setInitialValue (*attackParam, attackParam->getValueObject()->convertFrom0to1 (0.3f));

    releaseParam = makeParam ("Release", 1.0f, 5000.0f, 0.3f);
    releaseParam->setName ("R");
    releaseParam->setUnits ("ms");
    releaseParam->setDefaultValue (0.3f, true);
    setInitialValue (*releaseParam, 500.0f);

    attackSlopeParam = makeParam ("Attack Slope", -100.0f, 100.0f);
    attackSlopeParam->setName ("slope");
    attackSlopeParam->setUnits ("%");
    attackSlopeParam->setDefaultValue (0.3f, true);
    setInitialValue (*attackSlopeParam, attackSlopeParam->getValueObject()->convertFrom0to1 (0.5f));

    releaseSlopeParam = makeParam ("Release Slope", -100.0f, 100.0f);
    releaseSlopeParam->setName ("slope");
    releaseSlopeParam->setUnits ("%");
    releaseSlopeParam->setDefaultValue (0.7f, true);
    setInitialValue (*releaseSlopeParam, releaseSlopeParam->getValueObject()->convertFrom0to1 (0.5f));

    holdParam = makeParam ("Hold", 0.1f, 100.0f, 0.3f);
    holdParam->setName ("hold");
    holdParam->setUnits ("ms");
    holdParam->setDefaultValue (0.05f, true);
    setInitialValue (*holdParam, holdParam->getValueObject()->convertFrom0to1 (0.3f));
}

float EnvFollMod::levelFor (float x) const noexcept
{
    x = std::isfinite (x) ? std::abs (x) : 0.0f;
    const float db = x > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (x)) : -100.0f;
    const auto r = getRange();
    const float lo = r.lowDb;
    const float hi = r.highDb;
    if (!(hi > lo))
        return db >= lo ? 1.0f : 0.0f;
    return juce::jlimit (0.0f, 1.0f, (db - lo) / (hi - lo));
}

void EnvFollMod::process (ModState& s)
{
    if (!enabled.load() || getModType() == blankModulator)
        return;
    const double sr = sampleRateOf (s);
    if (sr <= 0.0)
        return;

    const float ca = onePole (attackParam->getCurrentValue(), sr);
    const float cr = onePole (releaseParam->getCurrentValue(), sr);
    const float holdSamples = std::trunc ((float) (holdParam->getCurrentValue() * sr * 0.001));

    // The block's level serves every sample, so it is mapped once.
    const float x = std::isfinite (s.inputLevel) ? std::abs (s.inputLevel) : 0.0f;
    const float level = levelFor (x);

    float env = s.scratch[0];
    float held = s.scratch[2];
    float countdown = s.scratch[3];
    if (!std::isfinite (env) || !std::isfinite (held) || !std::isfinite (countdown))
        env = held = countdown = 0.0f;

    const int n = juce::jmax (0, s.numSamples);
    s.growOutput (n);
    float* out = s.output.getRawDataPointer();
    auto follow = [&] (float target)
    {
        env += (target - env) * (target > env ? ca : cr);
        return env = juce::jlimit (0.0f, 1.0f, env);
    };
    // While a louder level is held, the hold counts down and then lets go of it.
    int i = 0;
    for (; i < n && !(level >= held); ++i)
    {
        if (countdown > 0.0f)
            countdown -= 1.0f;
        else
            held = level;
        out[i] = follow (held);
    }
    // From the first sample whose level reaches what is held, every sample holds the block's level
    // afresh (with the full hold): only the envelope moves.
    if (i < n)
    {
        countdown = holdSamples;
        held = level;
    }
#if defined(__SSE4_1__)
    if (i < n && hasThreeOperandForms())
    {
        env = followTarget (env, level, ca, cr, out + i, n - i);
        i = n;
    }
#endif
    for (; i < n; ++i)
        out[i] = follow (level);

    s.scratch[0] = env;
    s.scratch[1] = juce::jmax (s.scratch[1], x);
    s.scratch[2] = held;
    s.scratch[3] = countdown;
    latestMappedInput.store (held, std::memory_order_relaxed);
    latestPeakInput.store (s.scratch[1], std::memory_order_relaxed);
    pushToQueue (s);
}

void EnvFollMod::restoreState (const juce::ValueTree& tree)
{
    loadParams (tree,
                { attackParam, releaseParam, attackSlopeParam, releaseSlopeParam, holdParam, rangeParam, syncParam });
    // A stored high end below the low end wins: the range closes on it.
    const float high = readDb (tree, rangeMaxID, 0.0f);
    setRange (juce::jmin (readDb (tree, rangeMinID, -60.0f), high), high);
}

void EnvFollMod::saveState (juce::ValueTree& tree)
{
    saveParams (tree,
                { attackParam, releaseParam, attackSlopeParam, releaseSlopeParam, holdParam, rangeParam, syncParam });
    const auto r = getRange();
    tree.setProperty (rangeMinID, r.lowDb, nullptr);
    tree.setProperty (rangeMaxID, r.highDb, nullptr);
}

EnvFollMod::Range EnvFollMod::getRange() const noexcept
{
    const auto pair = range.load();
    return { pair.first, pair.second };
}

void EnvFollMod::setRange (float lowDb, float highDb) noexcept
{
    range.store ({ juce::jmin (lowDb, highDb), juce::jmax (lowDb, highDb) });
}

std::unique_ptr<juce::Component> EnvFollMod::createEditor()
{
    return makePlaceholderEditor ("EnvFollModUI");
}
