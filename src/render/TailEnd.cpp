/*
 * Decides, span by span, how many rendered frames belong in the files. keep() carries its state
 * between calls: quietFrom marks where the current quiet run began, so a run may cross span
 * borders, and once hasEnded is set each later call returns 0. The static functions turn seconds
 * into the two frame numbers the constructor takes.
 */
#include "render/TailEnd.h"

#include <algorithm>
#include <cmath>

juce::int64 TailEnd::lastEventFrame (double lastEventSeconds, double sampleRate) noexcept
{
    return juce::jmax ((juce::int64) 0, (juce::int64) std::llround (lastEventSeconds * sampleRate));
}

juce::int64 TailEnd::longestFrames (double lastEventSeconds, double sampleRate) noexcept
{
    // As a fixed tail of the longest length would be: the two agree to the frame.
    return (juce::int64) std::ceil ((lastEventSeconds + longestTailSeconds) * sampleRate);
}

TailEnd::TailEnd (juce::int64 lastEventFrameIndex, juce::int64 longestFrameCount, int maxSpanFrames)
    : lastEvent (lastEventFrameIndex), longest (longestFrameCount), quietFrom (lastEventFrameIndex),
      loud ((size_t) juce::jmax (1, maxSpanFrames), 0)
{
}

int TailEnd::keep (juce::int64 start, int numFrames, const float* const* channels, int numChannels)
{
    if (hasEnded || numFrames <= 0)
        return 0;

    if (start + numFrames >= longest)
    {
        // The limit ends the files whatever the samples hold; a quiet run found below can still
        // end them sooner.
        hasEnded = true;
        numFrames = (int) juce::jmax ((juce::int64) 0, longest - start);
    }

    // Only frames from the last event on count: before it more is still to come.
    const int first = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numFrames, lastEvent - start);
    if (first == numFrames)
        return numFrames;

    jassert ((size_t) numFrames <= loud.size());
    numFrames = juce::jmin (numFrames, (int) loud.size());
    std::fill (loud.begin() + first, loud.begin() + numFrames, 0);
    for (int c = 0; c < numChannels; ++c)
    {
        const float* samples = channels[c];
        for (int i = first; i < numFrames; ++i)
            loud[(size_t) i] |= ! (std::abs (samples[i]) < quietLevel) ? 1 : 0;   // NaN counts as loud
    }

    for (int i = first; i < numFrames; ++i)
    {
        const auto frame = start + i;
        // With lastEvent at 1000 and silence after it, frame 5095 gives 5095 + 1 - 1000 = 4096, so
        // the files end with 5096 frames.
        if (loud[(size_t) i] != 0)
            quietFrom = frame + 1;
        else if (frame + 1 - quietFrom >= quietFrames)
        {
            hasEnded = true;
            return i + 1;
        }
    }
    return numFrames;
}
