#pragma once

#include "engine/LayerSetExchange.h"
#include "engine/PadCommandQueue.h"
#include "dsp/PadEffectChain.h"
#include "dsp/PadVoice.h"
#include "engine/SettingValue.h"
#include "model/PowerChoice.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>

/** One drum pad: its settings (values of the settings table's pad rows), its decoded layers, a
    pool of voices and an effect chain.

    Threads
    - Settings are SettingValues: the audio thread reads their atomics once per block; the
      host and the message thread write them. The pad's name, colour and the description of its
      sound are the kit session's (KitSession::padInfo), not the pad's.
    - Sample data is published as a complete, immutable LayerSet through LayerSetExchange; the
      audio thread switches to a newly published set at the start of its next block (stopping
      the voices and clearing the filter and effects, which held the old sound).
    - Voices, filter and effects are the audio thread's. The message thread reads only the
      atomics published for display (playing, voice count, gain reduction).

    Each public function names the thread it is for: "audio", "message", "any", or "stopped"
    (while no audio block can run: construction, prepare, release). */
class DrumPad
{
public:
    /** The voices a pad can hold: the most `polyphony` allows plus room for voices fading out. */
    static constexpr int maxVoices = 24;

    /** How long a stolen or choked voice fades out, and how long gains, pans and effect
        switches ramp when they change (seconds; the same at every rate and block size). */
    static constexpr double fadeSeconds = 0.005;
    static constexpr double rampSeconds = 0.015;

    /** An event for this pad inside the coming block. */
    struct Event
    {
        enum class Type : std::uint8_t { noteOn, noteOff, choke };
        Type type;
        int offset;          // sample within the block
        float velocity;      // noteOn: 0..1
        int note;            // noteOn: the MIDI note, -1 for a tile press
    };

    /** What a voice start looked like, for hit annotations. */
    struct HitInfo
    {
        int offset, layer, variation, note;
        float velocity;
        std::uint64_t voice;     // unique per hit of this pad; a choke names the hits it ends
    };

    /** A hit's voice faded out by a choke. */
    struct ChokeInfo
    {
        int offset;
        std::uint64_t voice;
    };

    /** message: a pad with the settings of the pad at padIndex, each at its default (the MIDI
        note and bus of the default bank differ per pad). */
    explicit DrumPad (int padIndex = 0);
    ~DrumPad();

    // ---- settings --------------------------------------------------------------------------
    /** any: a setting's value. */
    SettingValue& setting (int s) noexcept { return settings[(size_t) s]; }
    const SettingValue& setting (int s) const noexcept { return settings[(size_t) s]; }

    /** any: a setting's plain value. */
    float get (int s) const noexcept { return settings[(size_t) s].get(); }

    /** message: sets a setting (clamped; a host adaptor listening hears of it). Not an undo step. */
    void set (int s, float value) { settings[(size_t) s].set (value); }

    int getIndex() const noexcept { return index; }

    // ---- lifecycle ---------------------------------------------------------------------------
    /** stopped: stores the rate and largest block and readies voices, filter and effects. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** stopped: silences every voice and clears the effects. */
    void stop();

    // ---- audio -------------------------------------------------------------------------------
    /** audio: picks up a newly published set and tile presses; clears the block's events.
        First thing for every pad in use, before any event is queued. */
    void beginBlock() noexcept;

    /** audio: queues an event for the current block (events must come in time order). */
    void addEvent (const Event& event) noexcept;

    /** audio: renders numSamples into the pad's own output (voices, pan and volume, filter,
        effects), applying the queued events at their offsets. `tuneRatio` is the master tune.
        Returns false when the pad was silent and its output was left untouched. */
    bool render (int numSamples, double tuneRatio, bool silencedBySolo) noexcept;

    /** audio: the bleed amounts the next render calls scale bleed streams by: per microphone
        channel (Settings::numMicChannels values, kept by the caller; null for all at 1) and
        kit-wide. The engine sets them once per block. */
    void setBleed (const float* perChannel, float kitWide) noexcept
    {
        if (perChannel != nullptr)
            std::copy (perChannel, perChannel + Settings::numMicChannels, bleedAmounts.begin());
        else
            bleedAmounts.fill (1.0f);
        voiceBlock.micBleed = bleedAmounts.data();
        voiceBlock.kitBleed = kitWide;
    }

    /** Every microphone channel, for setRenderedChannels. */
    static constexpr std::uint32_t allMicChannels = ~std::uint32_t { 0 };
    static_assert (Settings::numMicChannels <= 32, "a channel mask holds 32 microphone channels");

    /** stopped, or audio between blocks: which of the pad's work later render calls do. The
        streams of a hit on microphone channels outside `micChannels` (bit c for the kit's
        channel c) are not read, and with ownOutput false neither are those on the pad's own
        output, which is then left silent (no pan, volume or effects). Everything else goes
        on exactly as when they are: variations chosen, envelopes, stealing and chokes, each
        stream's position, the hits. So each rendered channel is bit for bit what the whole
        render gives, and several engines with the same kit may render one file's channels
        between them. Until called: everything. */
    void setRenderedChannels (std::uint32_t micChannels, bool ownOutput) noexcept
    {
        clearEveryMic = clearEveryMic || micChannels != renderedMics;
        renderedMics = micChannels;
        renderOwnOutput = ownOutput;
    }

    /** audio: the rendered output of the last render call (two channels). */
    const juce::AudioBuffer<float>& getOutput() const noexcept { return output; }

    /** audio: the pad's samples on microphone channels in the last render call, before the
        mixer: the kit's channel c in channels 2c (left, or the only one of a mono microphone)
        and 2c + 1 (right), for the samples the call rendered. Meaningful only when
        rendersMics(); numMicChannels * 2 channels. */
    const juce::AudioBuffer<float>& getMicOutput() const noexcept { return micOutput; }

    /** audio: whether the last render call wrote the pad's microphone channels (its set puts
        samples on channels and something sounded there). */
    bool rendersMics() const noexcept { return micOutputWritten; }

    /** audio: when rendersMics(), how many of the kit's channels the last render call wrote
        (the first ones; the rest of getMicOutput is silence). */
    int getNumMicChannelsRendered() const noexcept { return micOutputWritten ? micChannelsWritten : 0; }

    /** audio: the voice starts of the last render call (for annotations). */
    int getNumHits() const noexcept { return numHits; }
    const HitInfo& getHit (int i) const noexcept { return hits[(size_t) i]; }

    /** audio: the voices the last render call choked, and where. */
    int getNumChokes() const noexcept { return numChokes; }
    const ChokeInfo& getChoke (int i) const noexcept { return chokes[(size_t) i]; }

    /** audio: true while something of the pad sounds or rings (voices, reverb tail, ramps). */
    bool isActive() const noexcept;

    // ---- message thread ------------------------------------------------------------------------
    /** message: queue a press from the pad grid (applied at the start of the next block). */
    void requestTrigger (float velocity);
    void requestNoteOff();

    /** message: publishes a decoded set with the description it came from. Layers chosen by
        power get their choice state here (see setChoiceSeed), handed over with the set. */
    void installLayers (std::shared_ptr<const LayerSet> newLayers);

    /** message: the seed and path the pad's choices by power draw from (with the pad's index:
        another pad's presence never moves them). Rebuilds the choice state of the published
        set when either changed; the next hits choose afresh, as after a load. */
    void setChoiceSeed (std::uint64_t seed, const juce::String& path);

    /** message: the published set (never null). */
    const std::shared_ptr<const LayerSet>& getLayerSet() const noexcept { return exchange.published(); }

    /** message: true when at least one layer holds a sample. */
    bool hasSample() const;

    /** message: the buffer to draw: the loudest layer's first variation, else an empty buffer.
        Valid until the next load into this pad. */
    const juce::AudioBuffer<float>& getDisplayBuffer() const;

    /** message: the sample rate of the display buffer. */
    double getDisplaySampleRate() const;

    /** message: frees sample data retired by earlier loads once the audio thread is past it. */
    int collectGarbage() { collectChoices(); return exchange.collectGarbage() + (int) retiredChoices.size(); }

    /** stopped: ties the pad's hand-over to the processor's block counter. */
    void setEpoch (const AudioEpoch* epoch) { exchange.setEpoch (epoch); choiceEpoch = epoch; }

    /** message: rate and block size last handed to prepare. */
    double getPreparedRate() const { return preparedRate; }
    int getPreparedBlockSize() const { return preparedBlockSize; }

    // ---- display (any thread) -------------------------------------------------------------------
    /** The newest voice is sounding (the tile lights). */
    bool isPlaying() const noexcept { return playing.load (std::memory_order_relaxed); }
    /** Voices sounding, fading ones included. */
    int getNumActiveVoices() const noexcept { return activeVoices.load (std::memory_order_relaxed); }
    /** The compressor's smoothed gain reduction in dB (<= 0). */
    float getCompGainReduction() const noexcept { return effects.getGainReductionDb(); }
    /** Where the newest voice reads, as a fraction of its stretch (for the waveform's cursor). */
    float getPlayFraction() const noexcept { return playFraction.load (std::memory_order_relaxed); }
    /** How many times the output turned non-finite and was silenced. */
    int getNumNonFiniteResets() const noexcept { return nonFiniteResets.load (std::memory_order_relaxed); }

private:
    void syncLayers() noexcept;
    void applyEvent (const Event& e) noexcept;
    void startVoice (float velocity, int note, int offset) noexcept;
    void startStreams (PadVoice& voice, const SampleLayer& layer, int variation, float gain) noexcept;
    void renderVoices (int start, int count) noexcept;
    void stopAllVoices() noexcept;
    void publishDisplayState() noexcept;
    void refreshDisplayFrames() const;
    PadEffectChain::Values effectValues() const noexcept;

    int index = 0;
    std::array<SettingValue, Settings::numPadSettings> settings;

    LayerSetExchange exchange;
    const LayerSet* audioLayers = nullptr;      // the audio thread's view
    std::uint64_t audioGeneration = 0;
    std::array<int, LayerSet::maxLayers> roundRobin {};
    PadCommandQueue commands;

    std::array<PadVoice, maxVoices> voices;
    std::vector<PadVoice::Stream> streamStorage;   // maxStreams per voice, made at the first prepare
    int micChannelsWritten = 0;
    std::uint32_t renderedMics = allMicChannels;   // see setRenderedChannels
    bool renderOwnOutput = true;
    bool clearEveryMic = false;                    // the rendered channels changed since the last clear

    // Choosing variations by power: the state of every layer of one set that chooses so, built on
    // the message thread and handed to the audio thread (which alone then uses it) by pointer;
    // retired ones are freed once no block can reach them, as sets are.
    struct PowerChoices
    {
        std::uint64_t generation = 0;                          // of the set it was built for
        std::vector<std::unique_ptr<PowerChoice>> byLayer;     // null for layers chosen in turn
    };
    void publishChoices();
    void collectChoices();
    std::atomic<PowerChoices*> choicesNow { nullptr };
    std::unique_ptr<PowerChoices> ownedChoices;
    std::vector<std::pair<std::unique_ptr<PowerChoices>, std::uint64_t>> retiredChoices;
    PowerChoices* audioChoices = nullptr;                      // the audio thread's, for its set
    const AudioEpoch* choiceEpoch = nullptr;
    AudioEpoch ownChoiceEpoch;
    std::uint64_t choiceSeed = 0;
    juce::String choicePath;
    std::int64_t clockFrames = 0;                              // the pad's own running sample clock
    std::array<float, Settings::numMicChannels> bleedAmounts {};   // see setBleed
    int newestVoice = -1;
    std::uint64_t voiceCounter = 0;
    PadVoice::Block voiceBlock;                 // the per-block settings every voice shares

    static constexpr int maxEvents = 256;
    std::array<Event, maxEvents> events {};
    int numEvents = 0;
    std::array<HitInfo, maxEvents> hits {};
    int numHits = 0;
    std::array<ChokeInfo, maxEvents> chokes {};
    int numChokes = 0;

    juce::AudioBuffer<float> monoSum, stereoSum, output;
    juce::AudioBuffer<float> micOutput;       // see getMicOutput
    bool micOutputWritten = false;
    juce::AudioBuffer<float> chainInput;        // a block's input to the chain, kept when its tail may end inside it
    std::vector<char> voiceSounding;            // per sample of the block: a voice sounded there
    PadEffectChain effects;
    juce::SmoothedValue<float> gainMonoL, gainMonoR, gainStereoL, gainStereoR;
    bool tailActive = false;
    int tailSilentSamples = 0;                  // samples in a row, across blocks, quiet with no voice

    bool endTail (float* left, float* right, int numSamples, int window, const PadEffectChain::Values& v) noexcept;

    double sampleRate = 44100.0;
    int blockSize = 512;
    int fadeSamples = 240;
    double preparedRate = 0.0;
    int preparedBlockSize = 0;

    std::atomic<bool> playing { false };
    std::atomic<int> activeVoices { 0 };
    std::atomic<float> playFraction { 0.0f };
    std::atomic<int> nonFiniteResets { 0 };

    juce::AudioBuffer<float> emptyBuffer;
    // The display sample converted to float, when it is held packed: made when a window first
    // asks for it, so that engines nobody looks at (a batch render's) never hold a float copy.
    mutable juce::AudioBuffer<float> displayFrames;
    mutable const LayerSample* displayFramesOf = nullptr;

    JUCE_DECLARE_NON_COPYABLE (DrumPad)
};
