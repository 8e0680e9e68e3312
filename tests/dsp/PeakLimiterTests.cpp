#include "dsp/PeakLimiter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;

    struct Stereo
    {
        std::vector<float> left, right;
    };

    /** Runs a signal through a fresh limiter in blocks of `block` frames. */
    Stereo limit (const Stereo& in, int block, PeakLimiter& limiter)
    {
        Stereo out = in;
        const int n = (int) in.left.size();
        for (int start = 0; start < n; start += block)
            limiter.process (out.left.data() + start, out.right.data() + start, std::min (block, n - start));
        return out;
    }

    float peakOf (const Stereo& s)
    {
        float peak = 0.0f;
        for (size_t i = 0; i < s.left.size(); ++i)
            peak = std::max ({ peak, std::abs (s.left[i]), std::abs (s.right[i]) });
        return peak;
    }

    Stereo squareBurst (float amplitude, int before, int length, int after)
    {
        Stereo s { std::vector<float> ((size_t) (before + length + after)), {} };
        s.right = s.left;
        for (int i = 0; i < length; ++i)
        {
            // A square on the left, the same shape a little lower and inverted on the right.
            const float v = (i / 50) % 2 == 0 ? amplitude : -amplitude;
            s.left[(size_t) (before + i)] = v;
            s.right[(size_t) (before + i)] = -0.8f * v;
        }
        return s;
    }

    Stereo sineOf (float amplitude, int frames, double hz = 997.0)
    {
        Stereo s { std::vector<float> ((size_t) frames), std::vector<float> ((size_t) frames) };
        for (int i = 0; i < frames; ++i)
        {
            s.left[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);
            s.right[(size_t) i] = amplitude * (float) std::cos (juce::MathConstants<double>::twoPi * hz * i / rate);
        }
        return s;
    }

    float fromDecibels (double db) { return (float) std::pow (10.0, db / 20.0); }
}

TEST (PeakLimiter, SquareBurstsNeverPassTheCeilingAtAnyBlockSize)
{
    const float ceiling = fromDecibels (-0.3);
    for (const float amplitude : { 1.0f, fromDecibels (6.0) })
        for (const int block : { 1, 64, 4096 })
        {
            SCOPED_TRACE (testing::Message() << "amplitude " << amplitude << ", block " << block);
            PeakLimiter limiter;
            limiter.prepare (rate, block);
            const auto out = limit (squareBurst (amplitude, 1000, 9600, 4000), block, limiter);
            const float peak = peakOf (out);
            EXPECT_LE (peak, ceiling);
            EXPECT_GT (peak, 0.99f * ceiling);   // limited to the ceiling, not below it
        }
}

TEST (PeakLimiter, SignalBelowTheCeilingPassesBitForBitAfterTheLatency)
{
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        PeakLimiter limiter;
        limiter.prepare (sampleRate, 512);
        const int latency = limiter.getLatencySamples();
        EXPECT_EQ (latency, (int) std::lround (sampleRate * 0.0015));

        const auto in = sineOf (fromDecibels (-12.0), 20000);
        const auto out = limit (in, 77, limiter);
        for (int i = 0; i < latency; ++i)
            ASSERT_EQ (out.left[(size_t) i], 0.0f);
        for (int i = latency; i < 20000; ++i)
        {
            ASSERT_EQ (out.left[(size_t) i], in.left[(size_t) (i - latency)]) << i;
            ASSERT_EQ (out.right[(size_t) i], in.right[(size_t) (i - latency)]) << i;
        }
    }
}

TEST (PeakLimiter, GainRecoversWithinTheReleaseTimeAndThenPassesExactly)
{
    // With the look-ahead, and without it (the master bus's limiter, whose recovery is read
    // from a table of its curve rather than stepped frame by frame).
    for (const double lookaheadMs : { 1.5, 0.0 })
    {
        SCOPED_TRACE (lookaheadMs);
        PeakLimiter limiter;
        limiter.prepare (rate, 64, lookaheadMs);
        const int latency = limiter.getLatencySamples();
        const double reduced = limiter.getCeiling() / fromDecibels (6.0);

        // A +6 dBFS burst, then a quiet sine; the gain is read back frame by frame.
        const int burstEnd = 4800;
        auto signal = sineOf (fromDecibels (-12.0), 48000);
        for (int i = 0; i < burstEnd; ++i)
            signal.left[(size_t) i] = signal.right[(size_t) i] = (i / 40) % 2 == 0 ? fromDecibels (6.0) : -fromDecibels (6.0);

        std::vector<double> gain (signal.left.size());
        for (size_t i = 0; i < signal.left.size(); ++i)
        {
            limiter.process (&signal.left[i], &signal.right[i], 1);
            gain[i] = limiter.getCurrentGain();
        }
        EXPECT_NEAR (gain[(size_t) burstEnd - 1], reduced, 1e-3);

        // The last loud frame leaves the delay `latency` frames after it went in.
        const auto at = [&] (double ms) { return gain[(size_t) (burstEnd + latency + (int) (ms * rate / 1000.0))]; };
        const double recovered95 = 1.0 - 0.05 * (1.0 - reduced);
        EXPECT_LT (at (20.0), 0.9);                       // a release, not a jump
        EXPECT_GE (at (60.0 + 1.5), recovered95);          // 95 % back within the release time
        EXPECT_LT (at (60.0 - 3.0), recovered95);          // and not much sooner
        for (int i = 1; i < 48000; ++i)
            ASSERT_GE (gain[(size_t) i] + 1e-12, i > burstEnd + 2 * latency ? gain[(size_t) i - 1] : 0.0) << i;   // smooth: never dips again
        EXPECT_EQ (gain.back(), 1.0);                      // and exactly 1 once recovered
        EXPECT_EQ (signal.left.back(), sineOf (fromDecibels (-12.0), 48000).left[(size_t) (47999 - latency)]);
    }
}

TEST (PeakLimiter, ExtremeFiniteAndInfiniteInputGivesFiniteOutputUnderTheCeiling)
{
    const float values[] = { FLT_MAX, -FLT_MAX, 1e30f, FLT_MIN, -FLT_MIN * 0.5f, 0.0f, 3.0f,
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };
    Stereo s { std::vector<float> (5000), std::vector<float> (5000) };
    juce::Random random (42);
    for (size_t i = 0; i < s.left.size(); ++i)
    {
        s.left[i] = values[(size_t) random.nextInt ((int) std::size (values))];
        s.right[i] = random.nextFloat() * 4.0f - 2.0f;
    }
    PeakLimiter limiter;
    limiter.prepare (rate, 128);
    const auto out = limit (s, 128, limiter);
    for (size_t i = 0; i < out.left.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (out.left[i]) && std::isfinite (out.right[i])) << i;
        ASSERT_LE (std::max (std::abs (out.left[i]), std::abs (out.right[i])), limiter.getCeiling()) << i;
    }
}

TEST (PeakLimiter, ResetForgetsTheDelayAndTheGain)
{
    // With the look-ahead, and without it (where a block holding a peak is worked frame by
    // frame, so a recovery left over from before the reset would show in the frames before it).
    for (const double lookaheadMs : { 1.5, 0.0 })
    {
        SCOPED_TRACE (lookaheadMs);
        PeakLimiter limiter;
        limiter.prepare (rate, 256, lookaheadMs);
        auto loud = squareBurst (2.0f, 0, 256, 0);
        limit (loud, 256, limiter);
        EXPECT_LT (limiter.getCurrentGain(), 1.0);
        limiter.reset();
        auto in = sineOf (0.25f, 1000);
        in.left[999] = 2.0f;   // a peak at the very end: the frames before it stay as they were
        const auto out = limit (in, 1000, limiter);
        const int latency = limiter.getLatencySamples();
        for (int i = 0; i < 999; ++i)
            ASSERT_EQ (out.left[(size_t) i], i < latency ? 0.0f : in.left[(size_t) (i - latency)]) << i;
    }
}

TEST (PeakLimiter, WithoutLookAheadTheOutputIsTheSameAtEveryBlockSize)
{
    // Quiet blocks at rest skip the per-frame work; whether a stretch is handled that way or
    // frame by frame (inside a block that also holds a peak) must not change a single sample.
    Stereo in = squareBurst (fromDecibels (6.0), 3000, 2400, 12000);
    const auto quiet = sineOf (fromDecibels (-20.0), (int) in.left.size());
    for (size_t i = 0; i < in.left.size(); ++i)
    {
        in.left[i] += quiet.left[i];
        in.right[i] += quiet.right[i];
    }
    in.left[16000] = std::numeric_limits<float>::quiet_NaN();   // late, in a quiet stretch

    std::vector<Stereo> outputs;
    for (const int block : { 1, 64, 4096 })
    {
        PeakLimiter limiter;
        limiter.prepare (rate, block, 0.0);
        outputs.push_back (limit (in, block, limiter));
    }
    for (size_t k = 1; k < outputs.size(); ++k)
        for (size_t i = 0; i < in.left.size(); ++i)
        {
            ASSERT_EQ (outputs[k].left[i], outputs[0].left[i]) << k << " " << i;
            ASSERT_EQ (outputs[k].right[i], outputs[0].right[i]) << k << " " << i;
        }
    EXPECT_LE (peakOf (outputs[0]), fromDecibels (-0.3));
    EXPECT_EQ (outputs[0].left[20], in.left[20]);   // at rest before the burst: untouched
}
