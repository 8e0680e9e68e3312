#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

/** One decoded audio file: the whole file as float, one channel per file channel.

    Built on the message thread by the loaders and never changed after it has been handed
    to the audio thread (see LayerSetExchange); only freed on the message thread.
*/
struct LayerSample
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 44100.0;
    juce::File file;
};

/** One velocity layer: a velocity range and its round-robin variations. */
struct SampleLayer
{
    float velocityLow = 0.0f;
    float velocityHigh = 1.0f;
    juce::OwnedArray<LayerSample> samples;

    /** Advanced by trigger() on the audio thread; atomic so that the message thread may read it. */
    std::atomic<int> roundRobinIndex { 0 };
};

/** Everything one load puts into a pad, replaced as a whole.

    A pad never edits a published set: a load builds a complete new set on the message thread
    and swaps it in, so the audio thread sees the old layers or the new ones, never a mixture.
*/
struct LayerSet
{
    juce::OwnedArray<SampleLayer> layers;   // sorted by velocityLow, ascending; no empty layer

    /** Unique per set for the life of the process; lets the audio thread notice a swap
        without ever comparing (possibly reused) addresses. */
    std::uint64_t generation = 0;

    /** Any thread holding the set. */
    bool contains (const LayerSample* sample) const noexcept
    {
        for (auto* layer : layers)
            for (auto* s : layer->samples)
                if (s == sample)
                    return true;
        return false;
    }

    /** Any thread holding the set. */
    int numSamples() const noexcept
    {
        int count = 0;
        for (auto* layer : layers)
            count += layer->samples.size();
        return count;
    }
};
