#pragma once

#include "model/BankDescription.h"
#include "model/BankLimits.h"

#include <juce_core/juce_core.h>

#include <vector>

/** DrumGizmo kits, read into plain data: a drumkit.xml naming the kit's microphone channels and
    its instruments, and one XML file per instrument listing its samples. Every sample of a
    DrumGizmo kit is one hit recorded by all the microphones at once: one audio file per
    microphone, or one file holding them all with each microphone picked by its channel in it.

    The instrument files come in two forms. Version 2.0 gives each sample the power it was
    played at, and the player chooses by power (see model/PowerChoice.h). Version 1.0 (and a file
    with no version, as DrumGizmo reads it) instead sorts the samples into velocity groups with
    a probability each, and its samples carry no power.

    Nothing here decodes audio or knows the engine. Files are only looked at: whether they
    exist, and how many channels a WAV's header says it holds. Everything the reader leaves out
    or finds wrong is in the kit's report, one line each. All functions run on any thread; the
    ones that take a File read the disk and do not belong on the audio thread. */
namespace DrumGizmoKit
{
    /** Bounds that keep a damaged or hostile kit from holding the machine. Real kits have 13 to
        16 microphones, a dozen or two instruments and at most a few hundred samples each. */
    inline constexpr int maxChannels = 32;                          // the engine's microphone channels
    inline constexpr int maxInstruments = BankLimits::maxPads;
    inline constexpr int maxSamplesPerInstrument = 1024;
    inline constexpr int maxAudioFilesPerSample = maxChannels;
    inline constexpr int maxAudioFilesPerKit = 200000;
    inline constexpr int maxVelocityGroups = 128;
    inline constexpr int maxSampleRefsPerGroup = maxSamplesPerInstrument;
    inline constexpr int maxFileNameLength = 1024;
    inline constexpr juce::int64 maxXmlBytes = 4 * 1024 * 1024;     // drumkit.xml and each instrument file

    /** How a channel map was marked: DrumGizmo's main attribute, or none. */
    enum class MainMark { unset, mainTrue, mainFalse };

    /** One <channelmap in out main>: an instrument's channel sent to a kit channel. */
    struct ChannelMap
    {
        juce::String in;                 // the instrument file's channel name
        juce::String out;                // the kit's channel name
        MainMark mark = MainMark::unset;
        bool bleed = false;              // this map carries another drum's spill (see bleedOf)
        int kitChannel = -1;             // index in Kit::channels; -1 when the kit has no such channel
    };

    /** One <audiofile channel file filechannel>: a microphone's recording of a sample. */
    struct AudioFile
    {
        juce::String channel;            // the instrument's channel name
        juce::File file;                 // inside the kit's folder
        int fileChannel = 1;             // which channel of the file, from 1
        int fileChannels = 0;            // how many the file's header says it holds; 0 when it does not tell
        int kitChannel = -1;             // index in Kit::channels, through the channel maps
        bool bleed = false;
    };

    /** One <sample name power>. */
    struct Sample
    {
        juce::String name;
        float power = 0.0f;              // version 1.0 files have none: 0
        std::vector<AudioFile> audioFiles;
    };

    /** Version 1.0: one <velocity lower upper> with its <sampleref name probability>s. */
    struct VelocityGroup
    {
        struct Ref
        {
            int sample = -1;             // index in Instrument::samples
            double probability = 1.0;
        };

        double lower = 0.0, upper = 1.0; // velocities 0 to 1
        std::vector<Ref> refs;
    };

    /** One <instrument name group file> of the kit, with its instrument file's content. */
    struct Instrument
    {
        juce::String name;
        juce::String group;              // instruments of one group choke each other (hi-hats)
        juce::File file;                 // its instrument file
        std::vector<ChannelMap> channelMaps;

        juce::String version;            // the instrument file's, "2.0" or "1.0"
        juce::String description;
        std::vector<Sample> samples;
        std::vector<VelocityGroup> velocities;   // version 1.0 only

        /** any: true when its samples are chosen by power (version 2.0 and later). */
        bool choosesByPower() const noexcept { return velocities.empty() && ! isVersionOne (version); }

        /** any: whether a version string is 1.0 as DrumGizmo reads it ("1", "1.0", "1.0.0"). */
        static bool isVersionOne (const juce::String& v);
    };

    struct Kit
    {
        juce::File kitFile;
        juce::String name;
        juce::String description;
        double sampleRate = 0.0;         // 0 when the kit does not say
        juce::StringArray channels;      // in order: microphone channel i is channels[i]
        std::vector<Instrument> instruments;   // only those with something to play
        LoadReport report;               // failed with failure set when nothing can be played
    };

    /** any: true when the document's root element is <drumkit> (DrumGizmo's drumkit.xml; a
        Hydrogen drumkit.xml has <drumkit_info>). Looks only at the start of the bytes: cheap
        enough for a dispatcher to call on every drumkit.xml it sees. */
    bool isKitDocument (const void* data, size_t numBytes);

    /** any: isKitDocument on the start of a file (at most its first 64 KiB are read, and only
        from a regular file); false when it cannot be read. */
    bool isKitFile (const juce::File& drumkitXml);

    /** any: reads a drumkit.xml and every instrument file it names, and checks every audio file
        (it exists, inside the kit's folder, and holds the channel asked of it). False with
        report.failed set when the file is not a DrumGizmo kit or nothing in it can be played. */
    bool read (const juce::File& drumkitXml, Kit& kit);

    /** any: the kit document alone (the instruments' files are not read; instruments keep
        only what drumkit.xml says of them). kit.kitFile names where the document lives; paths
        resolve from its folder. False with report.failed set when it is not a kit. */
    bool readKitXml (const void* data, size_t numBytes, Kit& kit);

    /** any: one instrument file's content into `instrument`, its paths resolved from
        instrumentFolder and refused unless inside kitFolder, without touching the disk beyond
        resolving names. Problems go to report, named after the instrument. False when the
        document is not an instrument file. */
    bool readInstrumentXml (const void* data, size_t numBytes, const juce::File& instrumentFolder,
                            const juce::File& kitFolder, Instrument& instrument, LoadReport& report);

    /** any: DrumGizmo's bleed rule, applied to an instrument's maps: when any map is marked
        main="true", the maps not so marked carry bleed; when none is, nothing is bleed. */
    void markBleed (std::vector<ChannelMap>& maps);

    /** any: every line of a report (missing, refused, dropped, notes), for showing or testing. */
    juce::StringArray allLines (const LoadReport& report);
}
