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
    };

    /** audio: starts playing `sample` from scratch. `gain` is the velocity and layer gain;
        `stepScale` is the sample's rate over the output rate times the layer's tuning
        (multiplied by the block's pitch ratio each block, so that a sample at the output rate,
        unpitched, steps by exactly 1); trim is given in fractions of the sample's length. */
    void start (const LayerSample* sample, float gain, double stepScale,
                float trimStart, float trimEnd, bool reverse, std::uint64_t order) noexcept;

    /** audio: the envelope moves into its release (a note-off). */
    void release() noexcept;

    /** audio: fades out over `samples` and then stops (a choke or a stolen voice). */
    void fadeOut (int samples) noexcept;

    /** audio: stops at once, without a fade (the samples are being replaced). */
    void kill() noexcept { active = false; sample = nullptr; }

    /** audio: renders `count` samples, adding into `mono` (one-channel samples) or into `left`
        and `right` (two-channel samples). A sample held packed is converted to float as it is
        read (a window of frames at a time, on the stack); a float sample is read in place. Returns how many of them the voice sounded: `count`,
        or fewer when it ended on the way. */
    int render (const Block& block, float* mono, float* left, float* right, int count) noexcept;

    bool isActive() const noexcept { return active; }
    bool isFading() const noexcept { return fading; }
    bool isReleasing() const noexcept { return env.stage == releasing; }
    std::uint64_t getOrder() const noexcept { return order; }
    Stage getStage() const noexcept { return (Stage) env.stage; }
    float getEnvelopeLevel() const noexcept { return env.level; }
    const LayerSample* getSample() const noexcept { return sample; }

    /** How loud the voice is now (for choosing which voice gives way). */
    float loudness() const noexcept { return active ? gain * env.level * fadeGain : 0.0f; }

    /** Where the voice reads, as a fraction of its trimmed stretch. */
    float playFraction() const noexcept { return length > 0.0 ? (float) (position / length) : 0.0f; }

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
};
