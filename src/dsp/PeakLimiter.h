#pragma once

#include <vector>

/** A look-ahead peak limiter for the stereo master bus.

    The bus is delayed by a short look-ahead (1.5 ms); the gain needed by every sample (the
    ceiling over its larger channel's magnitude, or exactly 1 when it is below the ceiling)
    is held at its minimum across the look-ahead window, then averaged over the same window.
    Each peak's gain is thus reached by a linear ramp across the look-ahead and is in full
    force exactly when the delayed peak leaves, so nothing passes above the ceiling (attack
    is instant in effect, with no overshoot and no clipping). After a peak, the gain recovers
    along a one-pole curve that makes up 95 % of the reduction within the release time. Below
    the ceiling the gain is exactly 1: the signal passes bit for bit, only delayed.

    Both channels share one gain, so the stereo image does not move. A hard clip at 0 dBFS
    after this limiter stays useful as the last safety (for non-finite input, which the
    limiter turns to silence, and for anything added after it).

    prepare() allocates and must be called on the message thread while the audio is stopped;
    process() and reset() are for the audio thread and never allocate or lock.
*/
class PeakLimiter
{
public:
    /** Message thread, audio stopped: sizes the delay for the rate and clears the state.
        maxBlock is accepted for symmetry with the rest of the bus; any block size works.
        A look-ahead of 0 gives a limiter without latency whose attack is a single sample: a
        peak is brought to the ceiling on the very sample that exceeds it. */
    void prepare (double sampleRate, int maxBlock, double lookaheadMs = 1.5, double releaseMs = 60.0,
                  double ceilingDecibels = -0.3);

    /** Audio thread: limits n frames in place (either pointer may be the same as the other
        for a mono bus). Does nothing before prepare(). */
    void process (float* left, float* right, int n) noexcept;

    /** Audio thread: forgets the audio so far (the delay line is silent, the gain 1). */
    void reset() noexcept;

    /** Any thread: the delay the limiter adds, to report to the host. */
    int getLatencySamples() const noexcept { return lookahead; }

    /** Any thread: the linear ceiling no output sample exceeds. */
    float getCeiling() const noexcept { return (float) ceiling; }

    /** Audio thread: the gain applied to the last frame processed (1 when not limiting). */
    double getCurrentGain() const noexcept { return lastGain; }

private:
    void processWithoutLookahead (float* left, float* right, int n, bool mono) noexcept;
    /** The gain a frame needs to stay under the ceiling (1 when it is below); a non-finite
        sample is made silence first. */
    double neededFor (float& left, float& right) const noexcept;
    /** One frame of the release towards `held`, the gain the frame needs at most. */
    void releaseTowards (double held) noexcept;

    int lookahead = 0;            // samples of delay
    int window = 1;               // lookahead + 1: the frames one gain must cover
    double ceiling = 1.0;
    double target = 1.0;          // the ceiling less a hair, so rounding never lands above it
    double releaseCoefficient = 0.0;
    float floatTarget = 1.0f;     // the largest float not above target

    // The delayed audio, one ring per channel.
    std::vector<float> delayLeft, delayRight;
    int delayIndex = 0;

    // Sliding minimum of the needed gains over the window: a monotonic queue of
    // (gain, frame) over a ring, oldest at the head.
    std::vector<double> queueGain;
    std::vector<long long> queueFrame;
    int queueHead = 0, queueSize = 0;
    long long frame = 0;

    // Running average of the held (and released) gains over the window.
    std::vector<double> heldRing;
    int heldIndex = 0;
    double heldSum = 0.0;
    double released = 1.0;
    // Without a look-ahead the recovery is read from its curve: the depth (1 - released) the
    // last peak left, the frames since, and (1 - releaseCoefficient)^k for k up to landing.
    double depthAtPeak = 0.0;
    int framesSincePeak = 0;
    std::vector<double> recoveryCurve { 1.0 };
    double lastGain = 1.0;
};
