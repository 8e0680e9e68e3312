#include "dsp/PeakLimiter.h"

#include <algorithm>
#include <cmath>

void PeakLimiter::prepare (double sampleRate, int maxBlock, double lookaheadMs, double releaseMs, double ceilingDecibels)
{
    (void) maxBlock;
    const double rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 44100.0;
    lookahead = std::max (0, (int) std::lround (rate * std::max (0.0, lookaheadMs) / 1000.0));
    window = lookahead + 1;
    ceiling = std::pow (10.0, ceilingDecibels / 20.0);
    target = ceiling * (1.0 - 1e-6);

    // 95 % of a reduction made up after releaseMs: exp (-t / tau) = 0.05 at t = releaseMs.
    const double tau = std::max (1.0, releaseMs) / 1000.0 * rate / std::log (20.0);
    releaseCoefficient = 1.0 - std::exp (-1.0 / tau);

    // The recovery's curve, (1 - c)^k, out to where any depth has landed (below 1e-9).
    const double keep = 1.0 - releaseCoefficient;
    recoveryCurve.assign (1, 1.0);
    while (recoveryCurve.back() >= 1e-9)
        recoveryCurve.push_back (recoveryCurve.back() * keep);
    recoveryCurve.resize (recoveryCurve.size() + 16, 0.0);   // a chunk's reach past the landing

    floatTarget = (float) target;
    if ((double) floatTarget > target)
        floatTarget = std::nextafter (floatTarget, 0.0f);

    delayLeft.assign ((size_t) std::max (1, lookahead), 0.0f);
    delayRight.assign ((size_t) std::max (1, lookahead), 0.0f);
    queueGain.assign ((size_t) window, 1.0);
    queueFrame.assign ((size_t) window, 0);
    heldRing.assign ((size_t) window, 1.0);
    reset();
}

void PeakLimiter::reset() noexcept
{
    std::fill (delayLeft.begin(), delayLeft.end(), 0.0f);
    std::fill (delayRight.begin(), delayRight.end(), 0.0f);
    std::fill (heldRing.begin(), heldRing.end(), 1.0);
    delayIndex = 0;
    queueHead = queueSize = 0;
    frame = 0;
    heldIndex = 0;
    heldSum = (double) window;
    released = 1.0;
    depthAtPeak = 0.0;
    framesSincePeak = 0;
    lastGain = 1.0;
}

double PeakLimiter::neededFor (float& left, float& right) const noexcept
{
    // Non-finite input would poison the gain for good; it becomes silence.
    if (! std::isfinite (left)) left = 0.0f;
    if (! std::isfinite (right)) right = 0.0f;
    const double peak = std::max (std::abs ((double) left), std::abs ((double) right));
    return peak > target ? target / peak : 1.0;
}

void PeakLimiter::releaseTowards (double held) noexcept
{
    // The gain falls at once and climbs back slowly; never above the held gain.
    if (held <= released)
        released = held;
    else
    {
        released += releaseCoefficient * (held - released);
        if (held - released < 1e-9)
            released = held;   // land exactly, so an unlimited signal gets a gain of exactly 1
    }
}

void PeakLimiter::process (float* left, float* right, int n) noexcept
{
    if (delayLeft.empty() || left == nullptr || right == nullptr)
        return;

    const bool mono = left == right;

    // At rest and without a look-ahead, a block whose every sample is finite and below the
    // ceiling passes untouched: only the state's clock moves (the sliding minimum then holds
    // just the last frame's gain of 1). Most blocks of a mix take this way.
    if (lookahead == 0 && released == 1.0 && lastGain == 1.0 && n > 0)
    {
        const auto below = [this] (const float* x, int count)
        {
            for (int i = 0; i < count; ++i)
                if (! (std::abs ((double) x[i]) <= target))   // false for NaN and infinities too
                    return false;
            return true;
        };
        if (below (left, n) && (mono || below (right, n)))
        {
            frame += n;
            queueHead = 0;
            queueSize = 1;
            queueGain[0] = 1.0;
            queueFrame[0] = frame - 1;
            return;
        }
    }

    if (lookahead == 0)
    {
        processWithoutLookahead (left, right, n, mono);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        float inL = left[i], inR = right[i];
        // The gain this frame needs when it leaves the delay.
        const double needed = neededFor (inL, inR);

        // Sliding minimum over the last `window` frames (this one included).
        while (queueSize > 0 && queueGain[(size_t) ((queueHead + queueSize - 1) % window)] >= needed)
            --queueSize;
        const int tail = (queueHead + queueSize) % window;
        queueGain[(size_t) tail] = needed;
        queueFrame[(size_t) tail] = frame;
        ++queueSize;
        if (queueFrame[(size_t) queueHead] <= frame - window)
        {
            queueHead = (queueHead + 1) % window;
            --queueSize;
        }
        const double held = queueGain[(size_t) queueHead];

        releaseTowards (held);

        // Average over the window: each frame's own gain is reached by a ramp across the
        // look-ahead, since every value averaged for it is at most that gain.
        heldSum += released - heldRing[(size_t) heldIndex];
        heldRing[(size_t) heldIndex] = released;
        heldIndex = heldIndex + 1 == window ? 0 : heldIndex + 1;
        if (heldIndex == 0)
        {
            // Recomputed once per window, so that rounding in the running sum cannot build up.
            heldSum = 0.0;
            for (auto g : heldRing)
                heldSum += g;
        }
        const double gain = std::min (1.0, heldSum / (double) window);

        // Without a look-ahead the frame leaves at once, with the gain it needs itself.
        float outL = inL, outR = inR;
        if (lookahead > 0)
        {
            outL = delayLeft[(size_t) delayIndex];
            outR = delayRight[(size_t) delayIndex];
            delayLeft[(size_t) delayIndex] = inL;
            delayRight[(size_t) delayIndex] = inR;
            delayIndex = delayIndex + 1 == lookahead ? 0 : delayIndex + 1;
        }

        if (gain == 1.0)
        {
            left[i] = outL;
            if (! mono)
                right[i] = outR;
        }
        else
        {
            left[i] = (float) ((double) outL * gain);
            if (! mono)
                right[i] = (float) ((double) outR * gain);
        }
        lastGain = gain;
        ++frame;
    }
}

void PeakLimiter::processWithoutLookahead (float* left, float* right, int n, bool mono) noexcept
{
    // With a one-frame window the sliding minimum is the frame's own gain and the average is
    // the released gain itself: the loop above reduces to this, without its queue and rings.
    // One change of form: between peaks, the depth still to make up (1 - released) is the
    // depth the last peak left times the curve (1 - c)^frames since, read from a table, where
    // the step released += c * (needed - released) makes each frame wait for the one before.
    // Frames are then independent, and a stretch without a peak is done a chunk at a time
    // in loops the compiler vectorises. The curve is the step's, to rounding; the result
    // depends on the frames alone, never on where blocks or chunks begin.
    const double* curve = recoveryCurve.data();
    const int lastPoint = (int) recoveryCurve.size() - 1;
    const auto depthAfter = [&] (int frames) noexcept
    {
        const double d = depthAtPeak * curve[std::min (frames, lastPoint)];
        return d < 1e-9 ? 0.0 : d;   // land exactly, so an unlimited signal gets a gain of exactly 1
    };

    double needed = 1.0;
    double gain = lastGain;
    constexpr int chunk = 16;
    for (int start = 0; start < n; start += chunk)
    {
        const int m = std::min (chunk, n - start);
        float* l = left + start;
        float* r = mono ? l : right + start;

        int calm = 1;   // every frame finite and at or below the ceiling (no branch: it vectorises)
        for (int k = 0; k < m; ++k)
            calm &= (int) (std::abs (l[k]) <= floatTarget) & (int) (std::abs (r[k]) <= floatTarget);

        if (calm)
        {
            needed = 1.0;
            if (depthAtPeak == 0.0)
            {
                gain = 1.0;   // at rest: untouched
                continue;
            }
            // The depth lands (below 1e-9) by the curve's last non-zero point, which a recovering
            // chunk starts before: its reach stays inside the padding.
            const int first = framesSincePeak + 1;
            double g[chunk];
            for (int k = 0; k < chunk; ++k)
            {
                const double d = depthAtPeak * curve[first + k];
                g[k] = d < 1e-9 ? 1.0 : 1.0 - d;
            }
            for (int k = 0; k < m; ++k)
                l[k] = (float) ((double) l[k] * g[k]);
            if (! mono)
                for (int k = 0; k < m; ++k)
                    r[k] = (float) ((double) r[k] * g[k]);
            framesSincePeak = std::min (framesSincePeak + m, lastPoint);
            const double d = depthAfter (framesSincePeak);
            released = 1.0 - d;
            gain = released;
            if (d == 0.0)
                depthAtPeak = 0.0;
            continue;
        }

        for (int k = 0; k < m; ++k)
        {
            float inL = l[k], inR = r[k];
            needed = neededFor (inL, inR);
            if (needed < 1.0)
            {
                releaseTowards (needed);
                depthAtPeak = 1.0 - released;
                framesSincePeak = 0;
            }
            else if (depthAtPeak > 0.0)
            {
                framesSincePeak = std::min (framesSincePeak + 1, lastPoint);
                const double d = depthAfter (framesSincePeak);
                released = 1.0 - d;
                if (d == 0.0)
                    depthAtPeak = 0.0;
            }
            gain = std::min (1.0, released);

            l[k] = gain == 1.0 ? inL : (float) ((double) inL * gain);
            if (! mono)
                r[k] = gain == 1.0 ? inR : (float) ((double) inR * gain);
        }
    }

    // The state the general loop would have left: its window holds the last frame alone.
    if (n > 0)
    {
        frame += n;
        queueHead = 0;
        queueSize = 1;
        queueGain[0] = needed;
        queueFrame[0] = frame - 1;
        heldRing[0] = released;
        heldSum = released;
        heldIndex = 0;
        lastGain = gain;
    }
}
