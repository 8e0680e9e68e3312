#include "model/PowerChoice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    // lastUse holds this for a sample that has not played yet.
    constexpr double neverPlayed = -std::numeric_limits<double>::infinity();
}

PowerChoice::PowerChoice (std::vector<float> samplePowers, std::uint64_t seed, const juce::String& path, int padIndex,
                          Factors factors)
    : powers (std::move (samplePowers)),
      lastUse (powers.size(), neverPlayed),
      random (streamState (seed, path), (std::uint64_t) (juce::uint32) padIndex),
      weights (factors)
{
    // A damaged kit's powers must not turn every score into NaN: those samples count as the
    // weakest the instrument has.
    float low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();
    for (auto p : powers)
        if (std::isfinite (p))
        {
            low = juce::jmin (low, p);
            high = juce::jmax (high, p);
        }
    if (low > high)
        low = high = 0.0f;
    for (auto& p : powers)
        if (! std::isfinite (p))
            p = low;
    lowest = low;
    range = high - low;
    if (! std::isfinite (range))
        range = std::numeric_limits<float>::max();
}

PowerChoice::PowerChoice (std::vector<float> samplePowers, std::uint64_t seed, const juce::String& path, int padIndex)
    : PowerChoice (std::move (samplePowers), seed, path, padIndex, Factors())
{
}

std::uint64_t PowerChoice::streamState (std::uint64_t seed, const juce::String& path) noexcept
{
    const auto hashedSeed = fnv1a64 (&seed, sizeof (seed));
    return fnv1a64 (path.toRawUTF8(), path.getNumBytesAsUTF8(), hashedSeed);
}

float PowerChoice::targetPower (float velocity) const noexcept
{
    const float v = std::isfinite (velocity) ? juce::jlimit (0.0f, 1.0f, velocity) : 0.0f;
    return lowest + v * range;
}

int PowerChoice::choose (float velocity, double timeSeconds) noexcept
{
    if (powers.empty())
        return -1;

    const float target = targetPower (velocity);
    int best = 0;
    double bestScore = std::numeric_limits<double>::max();
    for (size_t i = 0; i < powers.size(); ++i)
    {
        const double u = random.nextFloat();
        const double distance = range > 0.0f ? ((double) powers[i] - (double) target) / (double) range : 0.0;
        const double since = timeSeconds - lastUse[i];
        // A sample never heard, or heard "later" than this hit by a clock that went back, adds
        // nothing: only a real, recent use makes a sample less likely.
        const double recent = (std::isfinite (since) && since >= 0.0) ? 0.5 * (double) weights.diverse / (1.0 + since) : 0.0;
        const double score = 4.0 * (double) weights.close * distance * distance + recent
                           + (double) weights.random * u / 3.0;
        if (score < bestScore)
        {
            bestScore = score;
            best = (int) i;
        }
    }
    lastUse[(size_t) best] = std::isfinite (timeSeconds) ? timeSeconds : neverPlayed;
    return best;
}

void PowerChoice::forgetUses() noexcept
{
    std::fill (lastUse.begin(), lastUse.end(), neverPlayed);
}
