#pragma once

#include "model/AudioEpoch.h"
#include "model/BankDescription.h"
#include "model/BankLimits.h"
#include "engine/DrumPad.h"
#include "model/EngineEvents.h"
#include "dsp/MasterSection.h"
#include "engine/SettingValue.h"

#include <array>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

/** The sound of the instrument without a host: a bank of 64 pads of which the first numPads are
    in use, the MIDI dispatch that plays them (chokes, every pad on a note), the sum of the
    pads onto seven stereo buses, the master section on Main and the output meters.

    The plug-in's processor owns one and forwards each block to it; the offline renderer drives
    one directly, rendering the pads once and summing them into as many routings as it writes
    files for.

    Every setting is a SettingValue made here from the settings table: plain storage the audio
    thread reads, with no host object behind it. A host adaptor publishes the automatable ones
    as its parameters by listening to them (see SettingValue::Listener); the engine neither
    knows nor cares.

    Threads: prepare and release while no block runs; renderBlock, renderPads and runMaster on
    the audio thread (the renderer's thread, offline); the bank on the message thread. */
class DrumEngine
{
public:
    static constexpr int maxPads = BankLimits::maxPads;
    static constexpr int defaultNumPads = 12;
    static constexpr int numOutputBuses = Settings::numBuses;

    /** The longest tail reported, however long a setting would make it. */
    static constexpr double maxTailSeconds = 30.0;

    /** Every pad, for renderPads' mask. */
    static constexpr std::uint64_t allPads = ~std::uint64_t { 0 };
    static_assert (maxPads <= 64, "a pad mask holds 64 pads");

    /** any: whether a pad mask (bit i for pad i) holds pad i. */
    static constexpr bool inMask (std::uint64_t padMask, int pad) noexcept { return ((padMask >> pad) & 1u) != 0; }

    /** message: every setting at its default, every pad named and coloured as a new bank's. */
    DrumEngine();

    // ---- lifecycle (while no block runs) -------------------------------------------------------
    /** stopped: readies the pads in use and the master section for blocks of at most
        maximumBlockSize; notes played from the window while stopped are dropped. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** stopped: silences every pad in use. */
    void release();

    /** any: whether prepare has been called (before it every block is silence). */
    bool isPrepared() const noexcept { return prepared; }
    double getPreparedRate() const noexcept { return preparedRate; }
    int getPreparedBlockSize() const noexcept { return preparedBlockSize; }

    /** any: samples of delay the master section adds. */
    int getLatencySamples() const noexcept { return master.getLatencySamples(); }

    // ---- the bank --------------------------------------------------------------------------------
    /** any: pad i (0..maxPads-1). */
    DrumPad& pad (int i) noexcept { return pads[(size_t) i]; }
    const DrumPad& pad (int i) const noexcept { return pads[(size_t) i]; }

    /** any: every pad, for code that walks the bank. */
    std::array<DrumPad, maxPads>& allPadsArray() noexcept { return pads; }

    /** any: an instrument-wide setting. */
    SettingValue& global (int s) noexcept { return globals[(size_t) s]; }
    const SettingValue& global (int s) const noexcept { return globals[(size_t) s]; }

    /** any: the number of pads in use. */
    int getNumPads() const noexcept { return numPads.load (std::memory_order_relaxed); }

    /** message: brings the number of pads in use to n (clamped to 0..maxPads), preparing newly
        used pads at the last prepared rate first so that the audio thread only sees ready pads. */
    void setNumPads (int n);

    /** message: puts a decoded bank into the pads: its pad count, each described pad's
        settings and sound (an empty set where it has none), and with
        bank.hasGlobals the instrument-wide settings. Pads not in use and not described keep
        their settings. */
    void install (const BankDescription& bank, const std::vector<std::shared_ptr<const LayerSet>>& sets);

    /** message: the seed and path every pad's choices by power draw from (each pad's stream
        is its own, from these and its index). Until called, the seed is 0 and the path the
        full path of the kit file each install names; once called, install keeps these. */
    void setChoiceSeed (std::uint64_t seed, const juce::String& path);

    /** any: the longest a hit can ring after its note (a pad's release, plus its reverb's
        ring), at most maxTailSeconds. */
    double tailSeconds() const noexcept;

    /** any: voices sounding over every pad in use. */
    int getNumSoundingVoices() const noexcept;

    // ---- routing ---------------------------------------------------------------------------------
    /** Where each pad sounds in a block's buffer: the first channel of each bus there (-1 for
        a bus without channels, whose pads sound on Main) and the bus of each pad in use. */
    struct Routing
    {
        std::array<int, numOutputBuses> firstChannel {};
        std::array<int, maxPads> busOfPad {};
        int numPads = 0;
    };

    /** The first channel of each bus in a block's buffer, -1 for a bus that has none. */
    using BusChannels = std::array<int, numOutputBuses>;

    /** any: Main alone, on channels 0 and 1 (every pad sounds there). */
    static BusChannels mainOnly() noexcept;

    /** any: every bus on a pair of its own, bus b on channels 2b and 2b+1. */
    static BusChannels everyBus() noexcept;

    /** audio, or stopped: where renderBlock puts the buses from now on. With the multiOut
        setting off every pad sounds on Main whatever the buses. */
    void setRouting (const BusChannels& firstChannelOfBus) noexcept { busChannels = firstChannelOfBus; }

    /** audio: the routing the buses last set, the settings and multiOut give a buffer of
        numChannels channels (a bus whose pair does not fit sounds on Main). */
    Routing currentRouting (int numChannels) const noexcept { return routingFor (busChannels, numChannels); }

    /** audio: the routing these buses, the settings and multiOut give a buffer of numChannels. */
    Routing routingFor (const BusChannels& firstChannelOfBus, int numChannels) const noexcept;

    // ---- audio -----------------------------------------------------------------------------------
    /** audio: one block: the block's events and the notes played from the window dispatched to
        the pads, the pads rendered (in pieces of the prepared size when the block is longer),
        summed onto the buses as set by setRouting, then the master section and the meters.
        `buses` is cleared first; silence before prepare. */
    void renderBlock (EngineEvents events, juce::AudioBuffer<float>& buses) noexcept;

    /** audio (offline): renders one block of the pads in `padMask` (bit i for pad i) from the
        block's events, exactly as renderBlock renders them: their events, the chokes any pad's
        notes give them, their voices and effects. The other pads are left alone, so several
        threads may render disjoint sets of pads at once, each a block of its own: pads are
        independent until they meet on a bus. numSamples is at most the prepared block size.
        Nothing is summed: each pad's output is padOutput (i). */
    void renderPads (EngineEvents events, int numSamples, std::uint64_t padMask) noexcept;

    /** stopped, or audio between blocks: every pad renders only the microphone channels in
        `micChannels` (bit c for channel c) and, with ownOutput, its own output (see
        DrumPad::setRenderedChannels): each of those bit for bit as when all are rendered. */
    void setRenderedChannels (std::uint32_t micChannels, bool ownOutput) noexcept
    {
        for (auto& p : pads)
            p.setRenderedChannels (micChannels, ownOutput);
    }

    /** audio: pad i's output of its last render, or null when it was silent there. */
    const juce::AudioBuffer<float>* padOutput (int i) const noexcept { return padOutputs[(size_t) i]; }

    /** audio: every pad's output of its last render (null where silent), for sumPads. */
    const std::array<const juce::AudioBuffer<float>*, maxPads>& padOutputList() const noexcept { return padOutputs; }

    /** any: adds each pad's output (two channels; null for a silent pad) to its bus in
        `buffer`, pad by pad in index order: the sum every piece of a block makes. Added to
        zeros, the result is bit for bit what renderBlock's buffer holds before the master
        section. */
    static void sumPads (juce::AudioBuffer<float>& buffer, int numSamples, const Routing& routing,
                         const std::array<const juce::AudioBuffer<float>*, maxPads>& outputs) noexcept;

    /** audio: the master section on the Main pair of summed buses (numSamples of them, any
        length) and the meters. */
    void runMaster (juce::AudioBuffer<float>& buses, int numSamples) noexcept;

    /** audio: the same for another output of one render (its own section, prepared as the
        engine's: the limiter's state is the output's own); the meters are left alone. */
    void runMaster (MasterSection& section, juce::AudioBuffer<float>& buses, int numSamples) const noexcept;

    // ---- the microphone mixer --------------------------------------------------------------------
    /** audio: every pad's microphone channels summed, before the mixer, over the last
        renderBlock piece (the layout of DrumPad::getMicOutput). */
    const juce::AudioBuffer<float>& getMicSum() const noexcept { return micSum; }

    /** audio (offline too): the mixer on microphone channels laid out as DrumPad::getMicOutput
        (one pad's, or a sum): each channel's level, pan, polarity, mute and solo, added onto
        its bus in `buses` as `routing` places the buses. Reads the settings; changes nothing,
        so several threads may mix at once. */
    void mixMics (const juce::AudioBuffer<float>& mics, int numSamples, juce::AudioBuffer<float>& buses,
                  const Routing& routing) const noexcept;

    /** any: channel c's meter: the peak of its strip's output in the latest block. */
    float getMicMeter (int channel) const noexcept
    {
        return micMeters[(size_t) juce::jlimit (0, Settings::numMicChannels - 1, channel)].load (std::memory_order_relaxed);
    }

    /** any: the meters: the peak of Main's left and right in the latest block. */
    struct Meters
    {
        std::atomic<float> left { 0.0f };
        std::atomic<float> right { 0.0f };
    };
    Meters& meters() noexcept { return levels; }

    /** any: the most recent note-on received from MIDI, for MIDI learn: the note in the low 7
        bits, a count of note-ons above them (so a repeated note still reads as new); 0 before any. */
    std::uint32_t getLastNoteOn() const noexcept { return lastNoteOn.load (std::memory_order_relaxed); }

    /** message: plays a note through the same dispatch as MIDI, with the next block; velocity 0..1. */
    void playFromWindow (int note, float velocity);

    /** message: lets go of a note played with playFromWindow. */
    void releaseFromWindow (int note);

    /** message: frees sample data that earlier loads replaced, once the audio thread is done with it. */
    void collectGarbage();

private:
    template <std::size_t... index>
    static std::array<DrumPad, sizeof... (index)> numberedPads (std::index_sequence<index...>)
    {
        return { { DrumPad ((int) index)... } };
    }

    // A block's events are read once however many pieces it is rendered in: each piece starts
    // where the one before stopped (`next`), the events being in time order.
    void dispatchMidi (const EngineEvent*& next, const EngineEvent* end, int start, int numSamples, bool last,
                       int padsInUse, std::uint64_t padMask) noexcept;
    void dispatchNoteOn (int note, float velocity, int offset, int padsInUse, std::uint64_t padMask) noexcept;
    void dispatchNoteOff (int note, int offset, int padsInUse, std::uint64_t padMask) noexcept;
    void dispatchWindowNotes (int padsInUse) noexcept;
    void beginPads (int padsInUse, std::uint64_t padMask) noexcept;
    void renderPiece (const EngineEvent*& next, const EngineEvent* end, int start, int numSamples, bool last,
                      int padsInUse, std::uint64_t padMask, double tuneRatio, bool anySolo) noexcept;
    bool anyPadSoloed (int padsInUse) const noexcept;
    void giveBleed (int padsInUse, std::uint64_t padMask) noexcept;
    void sumMics (int numSamples, int padsInUse) noexcept;

    /** One microphone channel's strip as a block hears it: its gains onto its bus's pair. */
    struct Strip
    {
        float left = 0.0f, right = 0.0f;   // for a mono channel: the pan law's; stereo: balance
        bool stereo = false;
        int bus = 0;
    };
    Strip stripOf (int channel, bool anySolo) const noexcept;
    bool anyMicSoloed() const noexcept;
    double tuneRatio() const noexcept;

    std::array<DrumPad, maxPads> pads;
    std::array<const juce::AudioBuffer<float>*, maxPads> padOutputs {};   // each pad's output in the piece; null where it was silent
    std::array<SettingValue, Settings::numGlobalSettings> globals;
    juce::AudioBuffer<float> micSum;       // see getMicSum
    std::array<std::atomic<float>, Settings::numMicChannels> micMeters {};
    std::array<float, Settings::numMicChannels> micPeaks {};                 // the block's, so far
    std::array<std::atomic<bool>, Settings::numMicChannels> micStereo {};    // the kit's channel has two
    int micSumChannels = 0;                // channels of micSum holding samples since their last clear
    std::uint64_t choiceSeed = 0;          // see setChoiceSeed
    juce::String choicePath;
    bool choicePathGiven = false;
    std::atomic<int> numPads { defaultNumPads };
    BusChannels busChannels = mainOnly();
    MasterSection master;
    AudioEpoch audioEpoch;
    Meters levels;
    double preparedRate = 44100.0;
    int preparedBlockSize = 512;
    bool prepared = false;
    std::atomic<std::uint32_t> lastNoteOn { 0 };
    PadCommandQueue windowNotes;   // notes played from the window, on their way to the audio thread

    JUCE_DECLARE_NON_COPYABLE (DrumEngine)
};
