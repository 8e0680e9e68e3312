#pragma once

#include "model/BankDescription.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

/** One decoded sample: the frames as float, one channel per source channel (one or two).

    Built on a loader thread and immutable from then on: shared by reference between the pads
    of several processors (a batch render), the undo history and the display, and freed on the
    message thread (or the thread that owns the last reference outside any processor). */
struct LayerSample
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 44100.0;
    juce::File file;             // the file it came from
    SampleRef ref;               // the file and the stretch of it
};

/** One velocity layer of a decoded pad. Immutable once published. */
struct SampleLayer
{
    float velocityLow = 0.0f;
    float velocityHigh = 1.0f;
    float gain = 1.0f;
    float tuning = 0.0f;         // semitones
    std::vector<std::shared_ptr<const LayerSample>> samples;   // round-robin variations, never empty
};

/** Everything one load puts into a pad, replaced as a whole: the audio thread sees the old set
    or the new one, never a mixture. Playing state (round-robin positions, voices) lives in the
    pad, not here, so one set can sound in several processors at once.

    Any thread may read a set it holds; nobody writes one after it is shared. */
struct LayerSet
{
    /** More layers than any kit uses; bounds the pad's per-layer playing state. */
    static constexpr int maxLayers = 128;

    std::vector<SampleLayer> layers;   // sorted by velocityLow, ascending; at most maxLayers

    /** Unique per set for the life of the process: the audio thread notices a swap by it,
        never by comparing (possibly reused) addresses. */
    std::uint64_t generation = 0;

    /** any: whether the set holds this sample. */
    bool contains (const LayerSample* sample) const noexcept
    {
        for (auto& layer : layers)
            for (auto& s : layer.samples)
                if (s.get() == sample)
                    return true;
        return false;
    }

    /** any: how many samples (variations over all layers). */
    int numSamples() const noexcept
    {
        int count = 0;
        for (auto& layer : layers)
            count += (int) layer.samples.size();
        return count;
    }

    /** any: the frames held, over every sample (for memory budgets). */
    std::size_t numBytes() const noexcept
    {
        std::size_t bytes = 0;
        for (auto& layer : layers)
            for (auto& s : layer.samples)
                bytes += (std::size_t) s->buffer.getNumSamples() * (std::size_t) s->buffer.getNumChannels() * sizeof (float);
        return bytes;
    }

    /** any: the index of the layer that answers a normalised velocity: the first whose range
        holds it, else the nearest by centre; -1 when the set is empty. Audio-thread safe. */
    int layerForVelocity (float velocity) const noexcept;

    /** any: a new, empty set with a fresh generation. */
    static std::shared_ptr<LayerSet> makeEmpty();

    /** any: a fresh generation number. */
    static std::uint64_t nextGeneration() noexcept;
};
