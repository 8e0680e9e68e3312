#pragma once

#include "dsp/PeakLimiter.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** The master section on the Main pair: volume and a balance pan (ramped per sample), then,
    with LIMITER on, a peak limiter holding -0.3 dBFS and a hard clip at 0 dBFS as the last
    safety.

    The limiter has no look-ahead: its attack is the one sample that would exceed the ceiling,
    its release about 60 ms, and below the ceiling it does nothing at all. A look-ahead would
    delay Main but not the group buses (or every bus, for every user, to keep them aligned);
    without one the instrument has no latency to report.

    prepare while stopped; process on the audio thread. */
class MasterSection
{
public:
    /** stopped */
    void prepare (double sampleRate, int maximumBlockSize);

    /** audio: processes the Main pair in place (right may be null for a mono main). */
    void process (float* left, float* right, int numSamples, float volume, float pan, bool limiterOn) noexcept;

    /** any: samples of delay the section adds (the limiter's lookahead). */
    int getLatencySamples() const noexcept { return limiter.getLatencySamples(); }

private:
    PeakLimiter limiter;
    bool limiterWasOn = false;
    juce::SmoothedValue<float> gainL, gainR;
    bool startAtTarget = true;   // after prepare the gains start where the settings are, not at 0
};
