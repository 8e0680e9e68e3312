#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>

/** A pad's processing after its voices: low-pass filter, distortion, three-band EQ, compressor
    and reverb, in that order, on the pad's stereo sum.

    Every continuous setting reaches the sound through a ramp, and switching a stage on or off
    crossfades between its input and its output over the same fixed time, so automation never
    zippers or clicks. The filter is a topology-preserving state-variable filter (its low-pass
    response equals the RBJ biquad's for the same cutoff and Q) because it tolerates a moving
    cutoff; its coefficients follow the ramps every 32 samples.

    prepare and reset while stopped; process and the queries on the audio thread;
    getGainReductionDb on any thread. */
class PadEffectChain
{
public:
    /** The settings for one block, read once per block by the pad. */
    struct Values
    {
        float cutoff = 20000.0f, resonance = 0.707f;
        bool compOn = false;  float threshold = -12.0f, ratio = 4.0f;
        bool eqOn = false;    float lo = 0.0f, mid = 0.0f, hi = 0.0f;
        bool distOn = false;  float drive = 0.0f, mix = 0.0f;
        bool reverbOn = false; float size = 0.3f, decay = 0.5f;
    };

    /** stopped: allocates for blocks of up to maximumBlockSize. */
    void prepare (double sampleRate, int maximumBlockSize, double rampSeconds);

    /** audio (or stopped): clears every stage's memory (a new sound, or a non-finite output).
        Settings jump to `values` without ramps. */
    void reset (const Values& values) noexcept;

    /** audio: takes new settings at once, without ramps (nothing is sounding); a stage that
        switches in starts from a clean memory. */
    void jumpTo (const Values& values) noexcept;

    /** audio: processes numSamples (at most the prepared block size) in place. */
    void process (float* left, float* right, int numSamples, const Values& values) noexcept;

    /** audio: true while a stage would change the signal (or is fading in or out). */
    bool anyStageActive() const noexcept;

    /** audio: true while the reverb is switched in (its tail may ring after the voices end). */
    bool reverbIn() const noexcept { return reverbMix.getTargetValue() > 0.0f || reverbMix.isSmoothing(); }

    /** audio: whether a stage with a memory (filter, EQ, compressor, reverb) is in, so that the
        chain rings on after its input stops. */
    bool ringsOn() const noexcept
    {
        for (auto* mix : { &filterMix, &eqMix, &compMix, &reverbMix })
            if (mix->getTargetValue() > 0.0f || mix->isSmoothing())
                return true;
        return false;
    }

    /** audio: true while a switch or a setting is still ramping. */
    bool isRamping() const noexcept;

    /** audio: lets the gain-reduction reading fall when the pad is silent. */
    void idle() noexcept;

    /** any: the compressor's smoothed gain reduction (dB, <= 0). */
    float getGainReductionDb() const noexcept { return gainReduction.load (std::memory_order_relaxed); }

    /** any: the conditions under which a stage processes (also for tests). */
    static bool distortionWanted (const Values& v) noexcept { return v.distOn && v.drive > 0.001f && v.mix > 0.001f; }
    static bool eqWanted (const Values& v) noexcept
    {
        return v.eqOn && (std::abs (v.lo) > 0.1f || std::abs (v.mid) > 0.1f || std::abs (v.hi) > 0.1f);
    }
    static bool reverbWanted (const Values& v) noexcept { return v.reverbOn && (v.size > 0.01f || v.decay > 0.01f); }
    static bool filterWanted (const Values& v) noexcept { return v.cutoff < 19900.0f; }

    /** any: the reverb's own parameters for the pad's settings. */
    static juce::Reverb::Parameters reverbParameters (const Values& v) noexcept;

private:
    using Smoothed = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    static constexpr int chunk = 32;

    void setTargets (const Values& v) noexcept;
    void settleReverb (const Values& v) noexcept;
    void resetReverb() noexcept;
    void processChunk (float* left, float* right, int n) noexcept;
    template <typename Stage>
    void runStage (Smoothed& mix, float* left, float* right, int n, Stage&& stage) noexcept;
    void updateEq() noexcept;
    bool valuesRamping() const noexcept;
    void updateMeter (const float* left, const float* right, int n, bool compOn, float threshold, float ratio) noexcept;

    double sampleRate = 44100.0;
    int maxBlock = 0;

    Smoothed filterMix, distMix, eqMix, compMix, reverbMix;              // stage switches, 0..1
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> cutoff;
    Smoothed resonance, drive, wetMix, lo, mid, hi, threshold, ratio;

    juce::dsp::StateVariableTPTFilter<float> lowPass;
    juce::dsp::IIR::Filter<float> eqLowL, eqLowR, eqMidL, eqMidR, eqHighL, eqHighR;
    juce::dsp::Compressor<float> compressor;

    // The reverb ramps its own settings over 10 ms of the samples it processes. A chain that
    // jumps to its settings (an idle pad, a cleared chain) runs it that long on silence, so
    // the next hit meets it settled, wherever in a block the hit falls.
    std::vector<float> settleLeft, settleRight;
    juce::Reverb::Parameters settledReverb;
    bool reverbSettled = false;
    // Made at the first prepare: juce's reverb allocates its delay lines as it is constructed,
    // which for the 64 pads a processor holds, most of them never used, was most of the
    // processor's construction time and some 6 MB.
    std::unique_ptr<juce::dsp::Reverb> reverb;
    juce::AudioBuffer<float> dry;

    std::atomic<float> gainReduction { 0.0f };
};
