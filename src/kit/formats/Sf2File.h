#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <map>
#include <vector>

/** The structure of a SoundFont 2 file, read from its RIFF chunks: the preset, instrument and
    sample records, and where the sample data lies. Nothing of the audio is read here except by
    readSample().

    Chunk sizes are never trusted beyond the file's length, and every record count is bounded;
    an index that points outside its table is dropped when the zones are walked.

    Plain data: any thread, one at a time. */
class Sf2File
{
public:
    struct Generator
    {
        juce::uint16 oper = 0;
        juce::uint16 amount = 0;      // as stored: signed for most, two bytes (lo, hi) for ranges

        int signedAmount() const noexcept { return (int) (juce::int16) amount; }
        int low() const noexcept      { return amount & 0xff; }
        int high() const noexcept     { return (amount >> 8) & 0xff; }
    };

    struct Bag { juce::uint16 generator = 0; };

    struct Preset
    {
        juce::String name;
        int program = 0, bank = 0;
        int bag = 0;
    };

    struct Instrument
    {
        juce::String name;
        int bag = 0;
    };

    struct Sample
    {
        juce::String name;
        juce::uint32 start = 0, end = 0;     // frames within the sample chunk
        juce::uint32 sampleRate = 0;
        int originalPitch = 60;
        int pitchCorrection = 0;             // cents
        int link = 0;
        int type = 1;                        // 1 mono, 2 right, 4 left, 8 linked; 0x8000 ROM
    };

    /** Generator numbers used by the importer. */
    enum Oper : juce::uint16
    {
        pan = 17, attackVolEnv = 34, holdVolEnv = 35, decayVolEnv = 36, sustainVolEnv = 37, releaseVolEnv = 38,
        instrument = 41, keyRange = 43, velRange = 44, initialAttenuation = 48, coarseTune = 51, fineTune = 52,
        sampleID = 53, sampleModes = 54, scaleTuning = 56, exclusiveClass = 57, overridingRootKey = 58
    };

    /** Largest table read: far beyond any real file (FluidR3 has some 60,000 generators). */
    static constexpr int maxRecords = 1 << 20;

    std::vector<Preset> presets;           // without the terminal record
    std::vector<Bag> presetBags;           // with the terminal record
    std::vector<Generator> presetGenerators;
    std::vector<Instrument> instruments;   // without the terminal record
    std::vector<Bag> instrumentBags;
    std::vector<Generator> instrumentGenerators;
    std::vector<Sample> samples;           // without the terminal record

    juce::int64 smplPosition = 0, smplFrames = 0;   // 16-bit sample data: file position, frames
    juce::int64 sm24Position = 0, sm24Frames = 0;   // the low bytes of 24-bit samples, if any

    /** any: reads the structure; false with `error` set when the file is not a SoundFont or
        its tables are unusable. With `sampleHeadersOnly`, only the sample records and the
        sample chunks' positions are read (what readSample needs; the preset and instrument
        tables of a large General MIDI file are megabytes, read once per kit, not per sample). */
    bool read (const juce::File& file, juce::String& error, bool sampleHeadersOnly = false);

    /** any: true when the file starts as a SoundFont 2 does (RIFF, form type sfbk), whatever
        its name. */
    static bool isSoundFont (const juce::File& file);

    /** The generators of one zone (a bag's range of the generator table), bounded. */
    std::vector<Generator> zone (const std::vector<Bag>& bags, const std::vector<Generator>& generators, size_t bag) const;

    /** The bag range [first, last) of preset i / instrument i, bounded by the bag table. */
    std::pair<size_t, size_t> presetZones (size_t i) const;
    std::pair<size_t, size_t> instrumentZones (size_t i) const;

    /** any: decodes the sample whose record starts at `offset` frames into the sample chunk and
        is `length` frames long (or any length for -1), 16-bit or 24-bit with the sm24 chunk, to
        floats. A left or right sample linked to its partner of the same length decodes as
        stereo. False when there is no such record or the data is not all there. */
    static bool readSample (const juce::File& sf2, juce::int64 offset, juce::int64 length,
                            juce::AudioBuffer<float>& out, double& sampleRate);

    /** Largest file read: a RIFF file's size field counts at most 4 GiB after its header. */
    static constexpr juce::int64 maxFileBytes = ((juce::int64) 1 << 32) + 7;

    /** Longest sample decoded (frames): some 25 minutes at 44.1 kHz. */
    static constexpr juce::int64 maxSampleFrames = 1 << 26;
};
