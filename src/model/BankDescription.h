#pragma once

#include "model/SettingsTable.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

/** A bank as plain data: what kit files, the plug-in state, folder import and every kit
    importer produce, and what the single load step (the kit session, decoding through BankDecoder) applies to a processor.
    Nothing here is decoded audio; it only says which files make which pad.

    Plain values: build and read on any thread, one thread at a time. */

/** One sample: a whole file, or a stretch of frames inside a larger file (a SoundFont's
    sample chunk, say). A sample inside an archived kit (a .h2drumkit) is named by the archive
    and its member: `file` is then only where the member was last unpacked (perhaps nowhere
    yet), and the loader unpacks it again when the copy is gone. */
struct SampleRef
{
    SampleRef (juce::File wholeOrPart = {}, juce::int64 firstFrame = 0, juce::int64 frames = -1)
        : file (std::move (wholeOrPart)), offset (firstFrame), length (frames) {}

    juce::File file;
    juce::int64 offset = 0;     // first frame
    juce::int64 length = -1;    // frames; -1: to the end of the file
    juce::File archive;         // the archive holding the sample, or none
    juce::String member;        // its path inside the archive ("Kit/kick.wav")
    int fileChannel = -1;       // one channel of the file (0-based; a multichannel recording holds
                                // every microphone), or -1 for all of them (mono or stereo)

    bool isWholeFile() const noexcept { return offset == 0 && length < 0; }
    bool isInArchive() const noexcept { return archive != juce::File(); }

    /** The same sample: the same member of the same archive, or else the same file. */
    bool operator== (const SampleRef& o) const noexcept
    {
        if (isInArchive() || o.isInArchive())
            return archive == o.archive && member == o.member && offset == o.offset && length == o.length
                && fileChannel == o.fileChannel;
        return file == o.file && offset == o.offset && length == o.length && fileChannel == o.fileChannel;
    }
};

/** How one sample of a hit sounds: where it goes and how loud, placed and tuned.

    A sample on a microphone channel is summed with every other pad's on that channel and
    then goes through the channel's strip in the mixer; the pad's pan, filter and effects do
    not apply to it. A sample on no channel (-1) sounds through the pad as every sample did
    before kits had channels. */
struct StreamPlacement
{
    int micChannel = -1;            // the bank's microphone channel (index into micChannels), or -1
    bool bleed = false;             // another drum heard on this microphone: scaled by the bleed amounts
    float gain = 1.0f;              // linear
    float pan = 0.0f;               // -1..1; only for samples on no channel
    float tuning = 0.0f;            // semitones, added to the layer's

    bool operator== (const StreamPlacement& o) const noexcept
    {
        return micChannel == o.micChannel && bleed == o.bleed && gain == o.gain && pan == o.pan && tuning == o.tuning;
    }
};

/** A sample sounding together with a variation's first: the same hit heard by another
    microphone, another component of an instrument, another zone on the same key. */
struct StreamDescription
{
    SampleRef sample;
    StreamPlacement placement;
};

/** What a variation is beyond its first sample. A variation without one (a layer whose `hits`
    is empty) is its sample alone, on no channel, at unity: exactly how every pad sounded
    before a hit could be a set of samples. */
struct HitDescription
{
    StreamPlacement first;                  // how the variation's own sample (samples[i]) sounds
    std::vector<StreamDescription> others;  // every other sample of the hit, all starting together
    float power = -1.0f;                    // the hit's recorded power (kits chosen by power), or -1
};

/** One velocity layer: its range, its level and tuning, and its round-robin variations. */
struct LayerDescription
{
    float velocityLow = 0.0f;       // normalised velocity, 0..1, inclusive
    float velocityHigh = 1.0f;
    float gain = 1.0f;              // linear, applied to every variation of the layer
    float tuning = 0.0f;            // semitones, added to the pad's pitch
    std::vector<SampleRef> samples; // played in turn: each variation's first (often only) sample

    /** Empty, or one per sample: the rest of each variation's hit. */
    std::vector<HitDescription> hits;

    /** The variations are chosen by their recorded power (see PowerChoice) rather than in turn;
        then every variation's hit has a power. */
    bool choiceByPower = false;

    /** any: the hit of variation i (a default one for layers without hits). */
    const HitDescription& hit (size_t i) const noexcept
    {
        static const HitDescription single;
        return i < hits.size() ? hits[i] : single;
    }

    /** any: calls f (SampleRef&) on every sample the layer names: each variation's own, then
        the other samples of every hit. For whatever follows files (relinks, moved sessions,
        collecting a kit), which must follow all of them. */
    template <typename Fn>
    void forEachSample (Fn&& f)
    {
        for (auto& s : samples)
            f (s);
        for (auto& h : hits)
            for (auto& o : h.others)
                f (o.sample);
    }

    template <typename Fn>
    void forEachSample (Fn&& f) const
    {
        for (auto& s : samples)
            f (s);
        for (auto& h : hits)
            for (auto& o : h.others)
                f (o.sample);
    }
};

/** One microphone channel of a kit recorded with several: its name as the kit gives it and
    its mixer strip as the kit sets it. The strip's live values are instrument-wide settings
    (Settings::micSetting, Settings::micBus); a load sets them from these, and describing the
    bank writes the live values back, so a saved kit keeps the user's mix. */
struct MicChannelDescription
{
    juce::String name;              // "KDrum_in", "OH_L"
    int numChannels = 1;            // the recording's channels on this microphone (1, or 2)
    float level = 0.0f;             // dB, as Settings' micLevel
    float pan = 0.0f;               // -1..1
    bool mute = false, solo = false, polarity = false;
    float bleed = 1.0f;             // 0..1, as recorded at 1
    int bus = 0;                    // output bus, 0 is Main
    bool panGuessed = false;        // the pan was guessed from the name (the load report says so)
};

/** One pad: every setting of the table, name, colour and the layers. */
struct PadDescription
{
    int index = 0;
    juce::String name;
    juce::uint32 colour = 0xff00ff88;                     // ARGB
    std::array<float, Settings::numPadSettings> settings {};
    std::vector<LayerDescription> layers;

    /** The single file or folder the layers came from, written as "samplePath" so that older
        readers still find the sound; empty when the layers came from anywhere else. */
    juce::File sourcePath;

    /** A pad with its table defaults for its position and no sound. */
    static PadDescription defaults (int index);
};

/** What a load did and could not do, for the status line and the renderer's stderr. */
struct LoadReport
{
    juce::String source;                 // what was loaded ("ForzeeStereo")
    int padsLoaded = 0;
    int layersLoaded = 0;
    int filesLoaded = 0;
    juce::StringArray missing;           // files named but not found
    juce::StringArray refused;           // files found but not usable, each with the reason
    juce::StringArray dropped;           // parts of the kit beyond what a bank holds, left out
    juce::StringArray notes;             // anything else the user should know

    bool failed = false;                 // nothing usable: the bank was left as it was
    juce::String failure;                // why, when failed
    juce::String headline;               // when set (and not failed), the whole of summary()

    /** One line: "Loaded ForzeeStereo: 12 pads, 55 files; 2 missing". */
    juce::String summary() const;
};

/** A whole bank. */
struct BankDescription
{
    juce::String name;                   // the kit's name, or empty
    juce::File kitFile;                  // the kit file (or kit folder) the bank came from, or none:
                                         // the state finds samples beside it when a session moves
    bool editedSinceSaved = false;       // the pads differed from kitFile when this was described: a
                                         // restored session keeps asking before its edits are lost
    int numPads = 12;
    std::vector<PadDescription> pads;    // one per pad in use, index 0..numPads-1, in order

    /** The kit's microphone channels, in the kit's order (at most Settings::numMicChannels);
        empty for kits recorded without them. */
    std::vector<MicChannelDescription> micChannels;
    float kitBleed = 1.0f;               // Settings::kitBleed as the kit sets it

    /** Instrument-wide settings: carried by the plug-in state, never by kits. */
    bool hasGlobals = false;
    std::array<float, Settings::numGlobalSettings> globals {};

    /** Notes gathered while reading (unknown opcodes, renumbered chokes, ...). */
    LoadReport report;
};
