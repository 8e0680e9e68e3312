#pragma once

#include "LayerSetExchange.h"
#include "PadCommandQueue.h"
#include "SampleLayer.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>

/** One drum pad: the user's settings, the sample layers, a single voice and an effect chain.

    Threads
    - Settings the audio thread reads are atomics, written whole by the message thread and read
      with relaxed ordering; a render may see a new value mid-block, and no two settings need to
      change together. `name`, `colour` and `samplePath` belong to the message thread alone.
    - Sample data is published as a complete LayerSet through LayerSetExchange (see there): the
      audio thread switches to a newly published set at the start of its next block and stops
      the voice when it does; retired sets are freed on the message thread.
    - The voice fields are written by the audio thread. The pad grid never touches them: it
      queues presses with requestTrigger / requestNoteOff, which the audio thread applies at the
      start of the next block. The voice fields are atomics so that the message thread may read
      them (tiles light while `playing`).

    Each public function names the thread it is for: "audio" (processBlock and below),
    "message", or "stopped" (while no audio block can run: construction, prepareToPlay,
    releaseResources).
*/
struct DrumPad
{
    enum EnvStage { Idle = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4 };

    DrumPad();
    ~DrumPad() = default;

    // ---- settings ---------------------------------------------------------------------------
    juce::String name;                                  // message thread only
    std::atomic<int> midiNote { 36 };
    std::atomic<float> volume { 1.0f };
    std::atomic<float> pan { 0.0f };
    std::atomic<float> pitch { 0.0f };
    std::atomic<bool> oneShot { true };
    std::atomic<int> chokeGroup { -1 };
    std::atomic<int> outputBus { 0 };
    juce::uint32 colour { 0xff00ff88 };                 // ARGB; message thread only (the engine has no graphics types)

    std::atomic<float> attack { 0.001f };
    std::atomic<float> decay { 0.1f };
    std::atomic<float> sustain { 1.0f };
    std::atomic<float> release { 0.05f };

    std::atomic<float> filterCutoff { 20000.0f };
    std::atomic<float> filterReso { 0.707f };

    std::atomic<bool> compEnabled { false };
    std::atomic<float> compThreshold { -12.0f };
    std::atomic<float> compRatio { 4.0f };
    std::atomic<bool> eqEnabled { false };
    std::atomic<float> eqLo { 0.0f };
    std::atomic<float> eqMid { 0.0f };
    std::atomic<float> eqHi { 0.0f };
    std::atomic<bool> distEnabled { false };
    std::atomic<float> distDrive { 0.0f };
    std::atomic<float> distMix { 0.0f };
    std::atomic<bool> reverbEnabled { false };
    std::atomic<float> reverbSize { 0.3f };
    std::atomic<float> reverbDecay { 0.5f };

    std::atomic<float> compGainReduction { 0.0f };      // written by the audio thread, dB <= 0

    juce::File samplePath;                              // message thread only

    // ---- voice state (written by the audio thread) -------------------------------------------
    std::atomic<LayerSample*> currentSample { nullptr };
    std::atomic<double> playPosition { 0.0 };
    std::atomic<bool> playing { false };
    std::atomic<float> currentVelocity { 1.0f };
    std::atomic<int> envStage { Idle };
    std::atomic<float> envLevel { 0.0f };

    // ---- DSP (audio thread, prepared while stopped) -------------------------------------------
    juce::AudioBuffer<float> emptyBuffer;
    juce::AudioBuffer<float> renderBuffer;
    double sampleRate = 44100.0;
    int blockSize = 512;

    juce::dsp::IIR::Filter<float> filterL, filterR;
    float lastCutoff = 20000.0f;
    juce::dsp::Compressor<float> compressor;
    juce::dsp::IIR::Filter<float> eqLowL, eqLowR, eqMidL, eqMidR, eqHighL, eqHighR;
    juce::dsp::Reverb reverb;

    /** True while a voice has ended but its reverb is still ringing out. Audio thread. */
    bool effectTailActive = false;

    /** How long the tail's output has stayed below -100 dBFS, in samples. Audio thread. */
    int tailSilentSamples = 0;

    /** 2^(masterTune / 12), set by the processor once per block. Audio thread. */
    double masterTuneRatio = 1.0;

    // ---- operations ----------------------------------------------------------------------------
    /** stopped: stores the rate and block size and readies the DSP. */
    void prepare (double newSampleRate, int newBlockSize);

    /** stopped: silences the voice at once. */
    void stop();

    /** audio: starts the voice for a normalised velocity (0..1). */
    void trigger (float velocity);

    /** audio: sends a playing voice into its release. */
    void noteOff();

    /** audio: renders the voice and effects and adds them into target channels 0 (and 1). */
    void render (juce::AudioBuffer<float>& target, int startSample, int numSamples);

    /** audio: the effect chain over the first numSamples of buffer (both channels). */
    void applyEffects (juce::AudioBuffer<float>& buffer, int numSamples);

    /** audio: picks up newly published samples and queued presses; called once per block before
        any MIDI is dispatched. */
    void beginBlock();

    /** message: queue a press from the pad grid for the audio thread. */
    void requestTrigger (float velocity);

    /** message: queue the release of a press from the pad grid. */
    void requestNoteOff();

    /** message: replaces the pad's samples with one file. A file that cannot be decoded leaves
        the pad exactly as it was. */
    void loadSample (const juce::File& file, juce::AudioFormatManager& formatManager);

    /** message: replaces the pad's samples with a velocity-layer folder. A folder holding no
        audio file leaves the pad exactly as it was. */
    void loadLayerFolder (const juce::File& folder, juce::AudioFormatManager& formatManager);

    /** message: publishes an already decoded set (the loaders and the parallel importers end
        here). */
    void installLayers (std::unique_ptr<LayerSet> newLayers, const juce::File& newSamplePath);

    /** message: true when at least one layer holds a sample. */
    bool hasSample() const;

    /** message: the buffer to draw: the playing variation when there is one, else the first
        sample, else emptyBuffer. Valid until the next load into this pad. */
    const juce::AudioBuffer<float>& getDisplayBuffer() const;

    /** message: the layers as most recently loaded. Valid until the next load. */
    const juce::OwnedArray<SampleLayer>& getLayers() const { return exchange.published().layers; }

    /** audio (or a thread that owns the pad alone): the layer that answers a velocity, or null
        when the pad has none. */
    SampleLayer* findLayerForVelocity (float velocity) const;

    /** any: whether each stage of the effect chain would process this block (the conditions
        applyEffects uses). */
    bool distortionActive() const noexcept;
    bool eqActive() const noexcept;
    bool reverbActive() const noexcept;
    bool anyEffectActive() const noexcept;

    /** message: frees sample data retired by earlier loads once the audio thread is past it. */
    int collectGarbage() { return exchange.collectGarbage(); }

    /** stopped: ties the pad's hand-over to the processor's block counter. */
    void setEpoch (const AudioEpoch* epoch) { exchange.setEpoch (epoch); }

    /** message: rate and block size last handed to prepare (to avoid re-preparing a pad the
        audio thread may be rendering). */
    double getPreparedRate() const { return preparedRate; }
    int getPreparedBlockSize() const { return preparedBlockSize; }

private:
    void syncLayers();
    void renderVoice (const LayerSample& sample, int numSamples, float* outL, float* outR, bool accumulate);
    void silenceVoice();

    LayerSetExchange exchange;
    LayerSet* audioLayers = nullptr;            // audio thread's view; only compared via generation
    std::uint64_t audioGeneration = 0;
    PadCommandQueue commands;
    double preparedRate = 0.0;
    int preparedBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE (DrumPad)
};
