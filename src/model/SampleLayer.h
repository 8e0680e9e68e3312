#pragma once

#include "model/BankDescription.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

/** How a decoded sample's frames are held: at the precision of the file they came from, so a
    24-bit kit takes three bytes a sample rather than four, and converted to float as a voice
    reads them. */
enum class SamplePrecision : std::uint8_t
{
    float32,     // in `buffer`
    int16,       // in `packed`: two bytes a sample, little-endian, channel after channel
    int24        // in `packed`: three bytes a sample, little-endian, channel after channel
};

/** One decoded sample: its frames, one channel per source channel (one or two for a sample of
    its own; every microphone for a multichannel recording, whose streams each read one).

    Built on a loader thread and immutable from then on: shared by reference between the pads
    of several processors (a batch render), the undo history and the display, and freed on the
    message thread (or the thread that owns the last reference outside any processor).
    The accessors are for any thread and never allocate. */
struct LayerSample
{
    juce::AudioBuffer<float> buffer;     // the frames, when precision is float32; else empty
    SamplePrecision precision = SamplePrecision::float32;
    juce::HeapBlock<std::uint8_t> packed; // the frames, when precision is int16 or int24
    int packedChannels = 0, packedFrames = 0;
    double sampleRate = 44100.0;
    juce::File file;             // the file it came from
    SampleRef ref;               // the file and the stretch of it

    /** any: the frames' shape, whatever the precision. */
    int getNumChannels() const noexcept { return precision == SamplePrecision::float32 ? buffer.getNumChannels() : packedChannels; }
    int getNumFrames() const noexcept { return precision == SamplePrecision::float32 ? buffer.getNumSamples() : packedFrames; }

    /** any: bytes held by the frames. */
    std::size_t numBytes() const noexcept
    {
        const std::size_t width = precision == SamplePrecision::float32 ? sizeof (float)
                                : precision == SamplePrecision::int16 ? 2 : 3;
        return (std::size_t) getNumChannels() * (std::size_t) getNumFrames() * width;
    }

    /** any: one frame of one channel as float (both in range). */
    float getSample (int channel, int frame) const noexcept
    {
        switch (precision)
        {
            case SamplePrecision::int16:
            {
                const auto* p = packed.get() + ((std::size_t) channel * (std::size_t) packedFrames + (std::size_t) frame) * 2;
                return (float) (std::int16_t) (p[0] | (p[1] << 8)) * (1.0f / 32768.0f);
            }
            case SamplePrecision::int24:
            {
                const auto* p = packed.get() + ((std::size_t) channel * (std::size_t) packedFrames + (std::size_t) frame) * 3;
                const std::int32_t v = (std::int32_t) ((std::uint32_t) p[0] << 8 | (std::uint32_t) p[1] << 16 | (std::uint32_t) p[2] << 24) >> 8;
                return (float) v * (1.0f / 8388608.0f);
            }
            case SamplePrecision::float32:
            default:
                return buffer.getSample (channel, frame);
        }
    }

    /** any: `count` frames of one channel from `start` as float into dest (both in range). */
    void readFloat (int channel, int start, float* dest, int count) const noexcept
    {
        if (precision == SamplePrecision::float32)
        {
            std::copy (buffer.getReadPointer (channel, start), buffer.getReadPointer (channel, start) + count, dest);
            return;
        }
        // One switch for the whole stretch: a voice reads packed frames through here, a window
        // at a time, so the per-frame cost is the conversion alone.
        const auto* p = packed.get() + ((std::size_t) channel * (std::size_t) packedFrames + (std::size_t) start)
                                           * (precision == SamplePrecision::int16 ? 2 : 3);
        if (precision == SamplePrecision::int16)
            for (int i = 0; i < count; ++i, p += 2)
                dest[i] = (float) (std::int16_t) (p[0] | (p[1] << 8)) * (1.0f / 32768.0f);
        else
            for (int i = 0; i < count; ++i, p += 3)
                dest[i] = (float) ((std::int32_t) ((std::uint32_t) p[0] << 8 | (std::uint32_t) p[1] << 16 | (std::uint32_t) p[2] << 24) >> 8)
                          * (1.0f / 8388608.0f);
    }
};

/** A sample of a hit beyond its first, decoded: the sample (perhaps a multichannel recording
    shared by every microphone's stream), the channel of it this stream reads, and how it sounds. */
struct DecodedStream
{
    std::shared_ptr<const LayerSample> sample;
    int fileChannel = -1;        // -1: every channel of the sample (one or two), as a lone sample plays
    StreamPlacement placement;
};

/** The rest of one variation's hit, decoded (see HitDescription). */
struct DecodedHit
{
    StreamPlacement first;       // how the variation's sample sounds
    int firstChannel = -1;       // the channel of the variation's sample it reads, -1 for every one
    std::vector<DecodedStream> others;
    float power = -1.0f;
};

/** One velocity layer of a decoded pad. Immutable once published. */
struct SampleLayer
{
    float velocityLow = 0.0f;
    float velocityHigh = 1.0f;
    float gain = 1.0f;
    float tuning = 0.0f;         // semitones
    std::vector<std::shared_ptr<const LayerSample>> samples;   // round-robin variations, never empty

    /** Empty (every variation its sample alone, as before hits had several samples), or one
        per variation. */
    std::vector<DecodedHit> hits;
    bool choiceByPower = false;  // variations chosen by their hits' powers, not in turn

    /** any: the hit of variation i (a default one for layers without hits). */
    const DecodedHit& hit (size_t i) const noexcept
    {
        static const DecodedHit single;
        return i < hits.size() ? hits[i] : single;
    }
};

/** Everything one load puts into a pad, replaced as a whole: the audio thread sees the old set
    or the new one, never a mixture. Playing state (round-robin positions, voices) lives in the
    pad, not here, so one set can sound in several processors at once.

    Any thread may read a set it holds; nobody writes one after it is shared. */
struct LayerSet
{
    /** More layers than any kit uses; bounds the pad's per-layer playing state. */
    static constexpr int maxLayers = 128;

    /** The most samples one hit sounds at once (every microphone of a large kit); bounds the
        voice's per-stream state. A hit naming more keeps its first ones. */
    static constexpr int maxStreams = 64;

    std::vector<SampleLayer> layers;   // sorted by velocityLow, ascending; at most maxLayers

    /** The most samples any hit of the set sounds at once (1 for sets of lone samples), and
        one more than the highest microphone channel any of them is on (0: none is). */
    int maxStreamsPerHit = 1;
    int micChannelsUsed = 0;

    /** Unique per set for the life of the process: the audio thread notices a swap by it,
        never by comparing (possibly reused) addresses. */
    std::uint64_t generation = 0;

    /** any: whether the set holds this sample. */
    bool contains (const LayerSample* sample) const noexcept
    {
        for (auto& layer : layers)
        {
            for (auto& s : layer.samples)
                if (s.get() == sample)
                    return true;
            for (auto& h : layer.hits)
                for (auto& o : h.others)
                    if (o.sample.get() == sample)
                        return true;
        }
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

    /** any: the frames held, over every sample (for memory budgets; a sample several hits
        share counts once per reference). */
    std::size_t numBytes() const noexcept
    {
        std::size_t bytes = 0;
        for (auto& layer : layers)
        {
            for (auto& s : layer.samples)
                bytes += s->numBytes();
            for (auto& h : layer.hits)
                for (auto& o : h.others)
                    bytes += o.sample->numBytes();
        }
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
