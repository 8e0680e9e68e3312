#pragma once

#include <cstdint>
#include <cstring>

/** Any thread (the audio thread too: no allocation, no lock): whether all n samples are
    finite numbers, no NaN and no infinity.

    A float is not finite exactly when its exponent bits are all ones. Testing the bits keeps
    the loop free of floating-point arithmetic, so it vectorises; a sum of x * 0 (NaN for any
    NaN or infinity) would make every sample wait for the one before, since floating-point
    sums may not be reordered. */
inline bool allFinite (const float* samples, int n) noexcept
{
    std::uint32_t notFinite = 0;
    for (int i = 0; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof bits);
        notFinite |= (std::uint32_t) ((bits & 0x7f800000u) == 0x7f800000u);
    }
    return notFinite == 0;
}
