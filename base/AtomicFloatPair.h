#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

// Two floats that are written and read as one: a reader on another thread sees either the whole
// old pair or the whole new one, never one half of each. Both halves live in a single 64-bit
// atomic, which is lock-free on the targets we build for, so the audio thread may read it.
//
// Threads: any; load and store never block or allocate.
class AtomicFloatPair
{
public:
    struct Pair
    {
        float first = 0.0f;
        float second = 0.0f;
    };

    AtomicFloatPair (float first, float second) noexcept
        : bits (pack ({ first, second }))
    {
    }

    AtomicFloatPair (const AtomicFloatPair&) = delete;
    AtomicFloatPair& operator= (const AtomicFloatPair&) = delete;

    Pair load() const noexcept { return unpack (bits.load (std::memory_order_acquire)); }
    void store (Pair pair) noexcept { bits.store (pack (pair), std::memory_order_release); }

    static_assert (std::atomic<std::uint64_t>::is_always_lock_free, "the audio thread reads the pair");

private:
    static std::uint64_t pack (Pair pair) noexcept
    {
        std::uint32_t a = 0, b = 0;
        std::memcpy (&a, &pair.first, sizeof (a));
        std::memcpy (&b, &pair.second, sizeof (b));
        return (std::uint64_t) a | ((std::uint64_t) b << 32);
    }

    static Pair unpack (std::uint64_t packed) noexcept
    {
        const auto a = (std::uint32_t) (packed & 0xffffffffu);
        const auto b = (std::uint32_t) (packed >> 32);
        Pair pair;
        std::memcpy (&pair.first, &a, sizeof (a));
        std::memcpy (&pair.second, &b, sizeof (b));
        return pair;
    }

    std::atomic<std::uint64_t> bits;
};
