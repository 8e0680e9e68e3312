#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The master section on the Main pair: volume and a balance pan (ramped per sample), the
    limiter, and a hard clip at 0 dBFS as the last safety.

    prepare while stopped; process on the audio thread. */
class MasterSection
{
public:
    /** stopped */
    void prepare (double sampleRate, int maximumBlockSize);

    /** audio: processes the Main pair in place (right may be null for a mono main). */
    void process (float* left, float* right, int numSamples, float volume, float pan, bool limiterOn) noexcept;

    /** any: samples of delay the section adds (the limiter's lookahead). */
    int getLatencySamples() const noexcept { return 0; }

private:
    juce::SmoothedValue<float> gainL, gainR;
    bool startAtTarget = true;   // after prepare the gains start where the settings are, not at 0
};
