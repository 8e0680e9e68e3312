#pragma once

#include <cstddef>
#include <cstdint>

/** PCG32 (the 64-bit-state, XSH-RR output generator), with the reference implementation's
    multiplier and seeding, so that a seed means the same numbers on every machine and with
    every compiler and standard library. That is why the renderer never uses a standard-library
    distribution: their mappings from bits to numbers differ between implementations.

    One object per thread; every member is callable from any thread that owns the object. */
class Pcg32
{
public:
    /** any: seeded like the reference pcg32_srandom_r (initState, initSequence); different
        sequences give different streams from the same state. */
    Pcg32 (std::uint64_t initState, std::uint64_t initSequence) noexcept
        : increment ((initSequence << 1u) | 1u)
    {
        next();
        state += initState;
        next();
    }

    /** any: the next 32 random bits. */
    std::uint32_t next() noexcept
    {
        const auto old = state;
        state = old * 6364136223846793005ULL + increment;
        const auto xorShifted = (std::uint32_t) (((old >> 18u) ^ old) >> 27u);
        const auto rotation = (std::uint32_t) (old >> 59u);
        return (xorShifted >> rotation) | (xorShifted << ((0u - rotation) & 31u));
    }

    /** any: uniform in [0, 1): the top 24 bits over 2^24, every value exact in a float. */
    float nextFloat() noexcept
    {
        return (float) (next() >> 8u) * (1.0f / 16777216.0f);
    }

    /** any: uniform in [0, bound) without modulo bias (draws below 2^32 mod bound are thrown
        away, as in the reference pcg32_boundedrand_r); 0 when bound is 0. */
    std::uint32_t nextBelow (std::uint32_t bound) noexcept
    {
        if (bound == 0)
            return 0;
        const std::uint32_t threshold = (0u - bound) % bound;
        for (;;)
        {
            const auto r = next();
            if (r >= threshold)
                return r % bound;
        }
    }

    /** any: uniform integer in [low, high] (swapped when given the other way round). */
    std::int64_t nextInRange (std::int32_t low, std::int32_t high) noexcept
    {
        if (high < low)
        {
            const auto t = low;
            low = high;
            high = t;
        }
        const auto span = (std::uint64_t) ((std::int64_t) high - (std::int64_t) low) + 1u;
        const auto offset = span > 0xffffffffULL ? (std::uint64_t) next() : (std::uint64_t) nextBelow ((std::uint32_t) span);
        return (std::int64_t) low + (std::int64_t) offset;
    }

private:
    std::uint64_t state = 0;
    std::uint64_t increment;
};

/** FNV-1a, 64 bits: a stable hash of bytes (the same on every platform), used to derive
    per-file seeds. Continue a hash by passing the previous result as `hash`. any thread. */
inline std::uint64_t fnv1a64 (const void* data, std::size_t size,
                              std::uint64_t hash = 0xcbf29ce484222325ULL) noexcept
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    for (std::size_t i = 0; i < size; ++i)
    {
        hash ^= bytes[i];
        hash *= 0x100000001b3ULL;
    }
    return hash;
}
