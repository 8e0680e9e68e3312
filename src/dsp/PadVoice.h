#pragma once

#include "model/SampleLayer.h"

#include <cstdint>

/** One sounding hit of a pad: which sample, where it reads, its envelope and its fade.

    A pad keeps a fixed pool of these; everything here runs on the audio thread and never
    allocates. The voice renders dry (velocity, layer gain, envelope, fade); the pad applies
    pan, volume, the filter and the effects to the sum of its voices. */
class PadVoice
{
public:
    enum Stage { idle = 0, attacking, decaying, sustaining, releasing };

    /** The settings every voice of a pad uses for one block, read once per block. */
    struct Block
    {
        double pitchRatio = 1.0;          // 2^(pitch / 12) * master tune
        float attackStep = 1.0f;          // per sample, 0 -> 1
        float decayStep = 0.0f;           // per sample, 1 -> sustain
        float sustainLevel = 1.0f;
        float sustainSlew = 1.0f;         // how far the held level may move per sample
        float releaseFactor = 1.0f;       // share of the level lost per sample
        bool oneShot = true;
        const float* micBleed = nullptr;  // per microphone channel (numMicChannels), null for 1
        float kitBleed = 1.0f;
    };

    /** One sample of a hit sounding as several (see DecodedHit): where it reads, how it steps
        and where it adds. Filled by the pad when the hit starts; the voice steps it. */
    struct Stream
    {
        enum Target : std::int8_t { padMono = -1, padStereo = -2 };   // else a microphone channel

        const LayerSample* sample = nullptr;
        double position = 0.0;       // frames into the trimmed stretch
        double length = 0.0;
        double stepScale = 1.0;      // as start's, for this stream's sample and tuning
        int firstFrame = 0;
        std::int16_t channel0 = 0, channel1 = -1;   // the sample's channels read; -1: mono
        std::int16_t target = padMono;
        bool bleed = false;
        bool live = false;
        float gainL = 1.0f, gainR = 0.0f;           // placement gain (and pan) per output channel
    };

    /** The streams a hit's voice can hold. */
    static constexpr int maxStreams = LayerSet::maxStreams;

    /** audio: starts playing `sample` from scratch. `gain` is the velocity and layer gain;
        `stepScale` is the sample's rate over the output rate times the layer's tuning
        (multiplied by the block's pitch ratio each block, so that a sample at the output rate,
        unpitched, steps by exactly 1); trim is given in fractions of the sample's length. */
    void start (const LayerSample* sample, float gain, double stepScale,
                float trimStart, float trimEnd, bool reverse, std::uint64_t order) noexcept;

    /** stopped: the voice's room for the streams of a hit (maxStreams of them), owned by the
        pad and never moved while the voice may sound. */
    void setStreamStorage (Stream* storage) noexcept { streams = storage; }

    /** audio: starts a hit of several streams, every one at the hit's offset, under one
        envelope: fills the storage from `first` to `first + count` (the pad fills them in
        place through streamSlot) and trims each to its own sample. `gain` is the velocity and
        layer gain. */
    void startStreams (int count, float gain, float trimStart, float trimEnd, bool reverse, std::uint64_t order) noexcept;

    /** audio: stream slot i (0..maxStreams-1) of the storage, for the pad to fill before
        startStreams. */
    Stream& streamSlot (int i) noexcept { return streams[i]; }

    /** audio: the envelope moves into its release (a note-off). */
    void release() noexcept;

    /** audio: fades out over `samples` and then stops (a choke or a stolen voice). */
    void fadeOut (int samples) noexcept;

    /** audio: stops at once, without a fade (the samples are being replaced). */
    void kill() noexcept { active = false; sample = nullptr; numStreams = 0; }

    /** audio: renders `count` samples, adding into `mono` (one-channel samples) or into `left`
        and `right` (two-channel samples). A sample held packed is converted to float as it is
        read (a window of frames at a time, on the stack); a float sample is read in place. Returns how many of them the voice sounded: `count`,
        or fewer when it ended on the way. */
    int render (const Block& block, float* mono, float* left, float* right, int count) noexcept;

    /** audio: the same for a voice of any kind; a hit of streams also adds into the pad's
        microphone channels (`mics`: channel c of the kit in 2c and 2c + 1, each pointing at the
        first sample rendered, null for a channel not written; null when the pad has none).
        A hit's stream whose destination is null (a channel left out, or `mono` and `left`
        null for the pad's own sums) is not read, yet steps and ends exactly as when it is:
        the other streams' results are the same bit for bit. A lone sample needs its sums. */
    int render (const Block& block, float* mono, float* left, float* right, float* const* mics, int count) noexcept;

    /** audio: whether the voice plays a hit of streams (and perhaps sounds on microphone channels). */
    bool hasStreams() const noexcept { return numStreams > 0; }

    bool isActive() const noexcept { return active; }
    bool isFading() const noexcept { return fading; }
    bool isReleasing() const noexcept { return env.stage == releasing; }
    std::uint64_t getOrder() const noexcept { return order; }
    Stage getStage() const noexcept { return (Stage) env.stage; }
    float getEnvelopeLevel() const noexcept { return env.level; }
    const LayerSample* getSample() const noexcept { return sample; }

    /** How loud the voice is now (for choosing which voice gives way). */
    float loudness() const noexcept { return active ? gain * env.level * fadeGain : 0.0f; }

    /** Where the voice reads, as a fraction of its trimmed stretch (its first stream's). */
    float playFraction() const noexcept
    {
        if (numStreams > 0)
            return streams[0].length > 0.0 ? (float) (streams[0].position / streams[0].length) : 0.0f;
        return length > 0.0 ? (float) (position / length) : 0.0f;
    }

    /** The envelope: linear attack and decay, a held level that follows the sustain setting
        without jumps, an exponential release. */
    struct Envelope
    {
        int stage = idle;
        float level = 0.0f;

        /** One step; false once the release has ended. */
        bool step (const Block& b) noexcept;
    };

private:
    /** One frame's step of the envelope and the fade: the voice's gain for the frame, or false
        once either has ended. Every read path steps through here, so they end alike. */
    bool nextGain (const Block& b, float& g) noexcept;

    /** Frames of a packed (int16/int24) sample converted at a time, on the stack, by render. */
    static constexpr int windowFrames = 1024;

    const LayerSample* sample = nullptr;
    double position = 0.0;        // frames into the trimmed stretch
    double length = 0.0;          // frames in the trimmed stretch
    int firstFrame = 0;           // the stretch in the sample's frames
    double stepScale = 1.0;
    float gain = 1.0f;
    float fadeGain = 1.0f, fadeStep = 0.0f;
    bool fading = false;
    bool reversed = false;
    bool active = false;
    std::uint64_t order = 0;
    Envelope env;
    Stream* streams = nullptr;    // the pad's storage for this voice
    int numStreams = 0;           // 0: a lone sample, played by the fields above

    int renderStreams (const Block& block, float* mono, float* left, float* right, float* const* mics, int count) noexcept;
    static void addStream (const Stream& s, const Block& block, const float* valuesL, const float* valuesR, const float* gains,
                           float* mono, float* left, float* right, float* const* mics, int at, int count) noexcept;
};
