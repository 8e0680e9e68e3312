#pragma once

#include "model/Pcg32.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Which of an instrument's samples plays a hit, when every sample is recorded at some power
    rather than sorted into velocity layers (the way DrumGizmo kits are made).

    The hit asks for a power: its velocity (0 to 1) across the instrument's range, from its
    weakest sample to its strongest. Each sample is then scored, and the lowest score plays:

        4 * close * (distance / range)^2          how far its power is from the one asked for
      + 0.5 * diverse / (1 + seconds since it last played)   a sample just heard is avoided
      + random * u / 3                            u uniform in [0, 1), so that equal samples vary

    A sample never played adds nothing for diversity. With one sample, or samples all at one
    power, the distance adds nothing and the others decide.

    One object per pad, holding that pad's powers, when each of its samples last played and its
    own random stream. The stream is seeded from the session's seed, a path (the kit's) and the
    pad's index alone, so adding or removing a pad changes no other pad's choices, and the same
    seed makes the same choices on every machine.

    Built on the message thread when the kit loads; choose() then runs on the audio thread and
    never allocates. One thread at a time. */
class PowerChoice
{
public:
    /** How much each part of the score weighs (DrumGizmo's defaults). */
    struct Factors
    {
        float close = 0.85f;
        float diverse = 0.16f;
        float random = 0.07f;
    };

    /** message: the samples' powers, in the instrument's order (any order of powers; non-finite
        powers count as the weakest), and the stream's seed. */
    PowerChoice (std::vector<float> samplePowers, std::uint64_t seed, const juce::String& path, int padIndex,
                 Factors factors);

    /** message: as above, with the default factors. */
    PowerChoice (std::vector<float> samplePowers, std::uint64_t seed, const juce::String& path, int padIndex);

    /** any: the seed of pad padIndex's stream: the path's bytes hashed on from the seed. */
    static std::uint64_t streamState (std::uint64_t seed, const juce::String& path) noexcept;

    /** audio: the index of the sample that plays a hit of this velocity (0 to 1, clamped) at
        this time in seconds (hits come in time order), and records that it played; -1 when
        there are no samples. Draws one random number per sample. */
    int choose (float velocity, double timeSeconds) noexcept;

    /** audio: the power a velocity asks for: the weakest power plus velocity times the range. */
    float targetPower (float velocity) const noexcept;

    /** audio: forgets when every sample played (a stop or a new render); the stream goes on. */
    void forgetUses() noexcept;

    /** any: how many samples there are. */
    int size() const noexcept { return (int) powers.size(); }

private:
    std::vector<float> powers;
    std::vector<double> lastUse;        // seconds; never played when below neverPlayed
    Pcg32 random;
    Factors weights;
    float lowest = 0.0f, range = 0.0f;
};
