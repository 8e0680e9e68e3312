#include "dsp/SincInterpolator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

// With GCC the reads are compiled twice, for the baseline x86-64 and for AVX2 with FMA (every
// x86 machine of the last decade), the loader choosing at start-up; this takes a third off a
// voice's cost. flatten keeps the kernel loops inside each copy, so they are vectorised for its
// target. Clang refuses that pair (only the sanitizer builds use it) and compiles them once.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && defined(__linux__)
 #define KESTRELBOX_VECTOR_CLONES __attribute__((target_clones ("arch=x86-64-v3", "default"), flatten))
#else
 #define KESTRELBOX_VECTOR_CLONES
#endif

namespace
{
    constexpr double pi = 3.14159265358979323846;

    double besselI0 (double x)
    {
        // The power series converges quickly for the arguments a Kaiser window needs (< 15).
        double sum = 1.0, term = 1.0;
        const double quarterX2 = x * x / 4.0;
        for (int k = 1; k < 64; ++k)
        {
            term *= quarterX2 / ((double) k * (double) k);
            sum += term;
            if (term < sum * 1e-17)
                break;
        }
        return sum;
    }

    /** Kaiser's estimate of the window's shape for a stopband of `decibels` (> 50). */
    double kaiserBeta (double decibels) { return 0.1102 * (decibels - 8.7); }

    /** Kaiser's estimate of the transition width (in cycles per sample) of a window of
        `taps` taps with a stopband of `decibels`. */
    double transitionWidth (double decibels, int taps) { return (decibels - 7.95) / (14.36 * (double) taps); }

    double highestStepOf (int table) { return std::pow (2.0, (double) table / SincInterpolator::tablesPerOctave); }

    struct Design
    {
        int taps;
        int phases;
        double cutoff;   // cycles per input sample, the middle of the transition band
        double beta;
        double windowScale = 1.0;   // I0 (beta): the window's value at its centre, once per table
    };

    Design designFor (int table)
    {
        using S = SincInterpolator;
        Design d;
        if (table == 0)
        {
            d = { S::baseTaps, S::basePhases, 0.5, kaiserBeta (100.0) };
        }
        else
        {
            constexpr double stopbandDecibels = 80.0;
            const double step = highestStepOf (table);
            const int taps = std::min (S::maxTaps, (int) std::ceil (S::baseTaps * step / 8.0) * 8);
            const int phases = S::basePhases >> ((table - 1) / S::tablesPerOctave + (table % S::tablesPerOctave == 0 ? 1 : 0));
            const double stopbandEdge = 1.1 * 0.5 / step;
            d = { taps, phases, stopbandEdge - 0.5 * transitionWidth (stopbandDecibels, taps), kaiserBeta (stopbandDecibels) };
        }
        d.windowScale = besselI0 (d.beta);
        return d;
    }

    /** The kernel's value at distance x (in input samples) from the read position. */
    double kernelAt (double x, const Design& d)
    {
        const double edge = 0.5 * d.taps;
        if (std::abs (x) >= edge)
            return 0.0;
        const double ratio = x / edge;
        const double window = besselI0 (d.beta * std::sqrt (1.0 - ratio * ratio)) / d.windowScale;
        const double u = 2.0 * d.cutoff * x;
        if (u == 0.0)
            return 2.0 * d.cutoff * window;
        // At the full-band cut-off the sinc is exactly zero at whole distances.
        if (d.cutoff == 0.5 && x == std::round (x))
            return 0.0;
        return 2.0 * d.cutoff * std::sin (pi * u) / (pi * u) * window;
    }

    constexpr size_t numStepLimits = SincInterpolator::tablesPerOctave * SincInterpolator::numOctaves;

    std::array<double, numStepLimits> makeStepLimits()
    {
        std::array<double, numStepLimits> limits {};
        for (size_t k = 0; k < limits.size(); ++k)
            limits[k] = highestStepOf ((int) k + 1);
        return limits;
    }

    // The highest step each table k >= 1 serves is stepLimits[k - 1].
    const std::array<double, numStepLimits> stepLimits = makeStepLimits();


    // Eight floats as one value: written with the compiler's vector extension, the stereo
    // kernel loop below compiles to whole-register loads and multiply-adds in each clone (the
    // plain-array form was left half scalar by the vectoriser).
    typedef float Float8 __attribute__ ((vector_size (32)));
    // These helpers are inlined into each clone; no Float8 ever crosses a call boundary, so
    // the warning about its calling convention without AVX does not apply.
#if defined(__clang__)
 #pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
 #pragma GCC diagnostic ignored "-Wpsabi"
#endif

    inline Float8 load8 (const float* p) noexcept
    {
        Float8 v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    inline float sum8 (Float8 a) noexcept
    {
        return ((a[0] + a[4]) + (a[1] + a[5])) + ((a[2] + a[6]) + (a[3] + a[7]));
    }

    /** Both channels' dot products with the kernel interpolated once per tap, in registers:
        the stereo read's cost is one pass over the kernel, not a pass to build it and two to
        apply it. */
    inline void dotStereo (const float* x, const float* y, const float* row, const float* delta, float f, int taps,
                           float& outX, float& outY) noexcept
    {
        const Float8 fraction = { f, f, f, f, f, f, f, f };
        Float8 accX = {}, accY = {};
        for (int t = 0; t < taps; t += 8)
        {
            const Float8 k = load8 (row + t) + fraction * load8 (delta + t);
            accX += load8 (x + t) * k;
            accY += load8 (y + t) * k;
        }
        outX = sum8 (accX);
        outY = sum8 (accY);
    }

    /** The dot product of `taps` samples (a multiple of 8) with the kernel interpolated
        between two phases (a row and its difference to the next). */
    inline float dot (const float* x, const float* row, const float* delta, float f, int taps) noexcept
    {
        const Float8 fraction = { f, f, f, f, f, f, f, f };
        Float8 acc = {};
        for (int t = 0; t < taps; t += 8)
            acc += load8 (x + t) * (load8 (row + t) + fraction * load8 (delta + t));
        return sum8 (acc);
    }

    /** The taps' samples near the ends of the sample, where those outside it read zero. */
    inline void gatherClipped (const float* data, int length, std::int64_t first, int taps, float* x) noexcept
    {
        for (int t = 0; t < taps; ++t)
        {
            const auto i = first + t;
            x[t] = (i >= 0 && i < length) ? data[i] : 0.0f;
        }
    }
}

SincInterpolator::SincInterpolator()
{
    size_t total = 0;
    for (int table = 0; table < numTables; ++table)
    {
        const auto d = designFor (table);
        tables.push_back ({ total, d.taps, d.phases });
        total += (size_t) (d.phases + 1) * (size_t) d.taps;
    }
    coefficients.resize (total);
    deltas.resize (total);

    std::vector<double> values ((size_t) maxTaps);
    for (int table = 0; table < numTables; ++table)
    {
        const auto design = designFor (table);
        const auto& t = tables[(size_t) table];
        for (int phase = 0; phase <= t.phases; ++phase)
        {
            const double fraction = (double) phase / t.phases;
            auto* row = coefficients.data() + t.offset + (size_t) phase * (size_t) t.taps;
            double sum = 0.0;
            for (int tap = 0; tap < t.taps; ++tap)
            {
                values[(size_t) tap] = kernelAt (fraction + (t.taps / 2 - 1) - tap, design);
                sum += values[(size_t) tap];
            }
            // Unity gain at DC for every phase, so a constant reads back as itself.
            for (int tap = 0; tap < t.taps; ++tap)
                row[tap] = (float) (values[(size_t) tap] / sum);
        }
        // Each row's step to the next phase, so that a read interpolates with one multiply-add.
        for (int phase = 0; phase < t.phases; ++phase)
            for (int tap = 0; tap < t.taps; ++tap)
            {
                const auto i = t.offset + (size_t) phase * (size_t) t.taps + (size_t) tap;
                deltas[i] = coefficients[i + (size_t) t.taps] - coefficients[i];
            }
    }
}

const SincInterpolator& SincInterpolator::shared()
{
    static const SincInterpolator instance;
    return instance;
}

int SincInterpolator::tableForStep (double step) noexcept
{
    if (! (step > 1.0))
        return 0;
    for (size_t k = 0; k < stepLimits.size(); ++k)
        if (step <= stepLimits[k] * (1.0 + 1e-12))
            return (int) k + 1;
    return numTables - 1;
}

int SincInterpolator::tapsOfTable (int table) const noexcept
{
    return tables[(size_t) std::clamp (table, 0, numTables - 1)].taps;
}

inline SincInterpolator::Kernel SincInterpolator::kernelFor (double position, int table) const noexcept
{
    const auto& t = tables[(size_t) std::clamp (table, 0, numTables - 1)];
    const double whole = std::floor (position);
    const double scaled = (position - whole) * t.phases;
    const int phase = std::min ((int) scaled, t.phases - 1);
    const auto index = t.offset + (size_t) phase * (size_t) t.taps;
    return { coefficients.data() + index, deltas.data() + index, (float) (scaled - phase), t.taps,
             (std::int64_t) whole - (t.taps / 2 - 1) };
}

KESTRELBOX_VECTOR_CLONES
float SincInterpolator::readWithTable (const float* data, int length, double position, int table) const noexcept
{
    if (! (position > -(double) maxTaps && position < (double) length + maxTaps))
        return 0.0f;   // also catches NaN positions
    const auto k = kernelFor (position, table);
    if (k.first >= 0 && k.first + k.taps <= length)
        return dot (data + k.first, k.row, k.delta, k.fraction, k.taps);
    float x[maxTaps];
    gatherClipped (data, length, k.first, k.taps, x);
    return dot (x, k.row, k.delta, k.fraction, k.taps);
}

template <bool stereo>
inline void SincInterpolator::readFrame (const float* left, const float* right, int length, double position, int table,
                                         float& outLeft, float& outRight) const noexcept
{
    if (! (position > -(double) maxTaps && position < (double) length + maxTaps))
    {
        outLeft = outRight = 0.0f;
        return;
    }
    const auto k = kernelFor (position, table);
    const bool inside = k.first >= 0 && k.first + k.taps <= length;

    if constexpr (! stereo)
    {
        if (inside)
            outLeft = dot (left + k.first, k.row, k.delta, k.fraction, k.taps);
        else
        {
            float x[maxTaps];
            gatherClipped (left, length, k.first, k.taps, x);
            outLeft = dot (x, k.row, k.delta, k.fraction, k.taps);
        }
        outRight = outLeft;
    }
    else
    {
        if (inside)
        {
            dotStereo (left + k.first, right + k.first, k.row, k.delta, k.fraction, k.taps, outLeft, outRight);
            return;
        }
        float x[maxTaps], y[maxTaps];
        gatherClipped (left, length, k.first, k.taps, x);
        gatherClipped (right, length, k.first, k.taps, y);
        dotStereo (x, y, k.row, k.delta, k.fraction, k.taps, outLeft, outRight);
    }
}

KESTRELBOX_VECTOR_CLONES
void SincInterpolator::readStereo (const float* left, const float* right, int length, double position, int table,
                                   float& outLeft, float& outRight) const noexcept
{
    if (left == right)
        readFrame<false> (left, right, length, position, table, outLeft, outRight);
    else
        readFrame<true> (left, right, length, position, table, outLeft, outRight);
}

KESTRELBOX_VECTOR_CLONES
void SincInterpolator::readStereoAt (const float* left, const float* right, int length, const double* positions, int table,
                                     float* outLeft, float* outRight, int n) const noexcept
{
    if (left == right)
        for (int i = 0; i < n; ++i)
            readFrame<false> (left, right, length, positions[i], table, outLeft[i], outRight[i]);
    else
        for (int i = 0; i < n; ++i)
            readFrame<true> (left, right, length, positions[i], table, outLeft[i], outRight[i]);
}

KESTRELBOX_VECTOR_CLONES
void SincInterpolator::readChannelsAt (const float* const* channels, int numChannels, int length, const double* positions,
                                       int table, float* const* out, int n) const noexcept
{
    alignas (32) float kernel[maxTaps];
    float x[maxTaps];
    for (int i = 0; i < n; ++i)
    {
        const double position = positions[i];
        if (! (position > -(double) maxTaps && position < (double) length + maxTaps))
        {
            for (int c = 0; c < numChannels; ++c)
                out[c][i] = 0.0f;
            continue;
        }
        const auto k = kernelFor (position, table);
        const Float8 fraction = { k.fraction, k.fraction, k.fraction, k.fraction, k.fraction, k.fraction, k.fraction, k.fraction };
        for (int t = 0; t < k.taps; t += 8)
        {
            const Float8 v = load8 (k.row + t) + fraction * load8 (k.delta + t);
            std::memcpy (kernel + t, &v, sizeof (v));
        }
        const bool inside = k.first >= 0 && k.first + k.taps <= length;
        for (int c = 0; c < numChannels; ++c)
        {
            const float* data = channels[c] + (inside ? k.first : 0);
            if (! inside)
            {
                gatherClipped (channels[c], length, k.first, k.taps, x);
                data = x;
            }
            Float8 acc = {};
            for (int t = 0; t < k.taps; t += 8)
                acc += load8 (data + t) * load8 (kernel + t);
            out[c][i] = sum8 (acc);
        }
    }
}

KESTRELBOX_VECTOR_CLONES
double SincInterpolator::readStereoBlock (const float* left, const float* right, int length, double position, double step,
                                          float* outLeft, float* outRight, int n) const noexcept
{
    const int table = tableForStep (step);
    if (left == right)
        for (int i = 0; i < n; ++i)
            readFrame<false> (left, right, length, position + i * step, table, outLeft[i], outRight[i]);
    else
        for (int i = 0; i < n; ++i)
            readFrame<true> (left, right, length, position + i * step, table, outLeft[i], outRight[i]);
    return position + n * step;
}
