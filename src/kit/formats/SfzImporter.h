#pragma once

#include "kit/formats/KitImporter.h"

#include <map>

/** any: the importer for SFZ instruments, read as drum kits: one pad per key that has regions. */
const KitImporter& sfzImporter();

/** The SFZ text reader, public for the tests and the fuzzer. */
namespace Sfz
{
    /** Bounds on what a file and its includes may hold. */
    struct Limits
    {
        juce::int64 maxFileBytes = 8 * 1024 * 1024;      // one file
        juce::int64 maxTotalBytes = 32 * 1024 * 1024;    // all files, includes counted each time
        int maxIncludeDepth = 8;
        int maxIncludes = 512;
        int maxRegions = 100000;
    };

    /** One region with every opcode that applies to it (global, master, group and its own),
        the values as written ("key" also written as the lokey, hikey and pitch_keycenter it
        stands for), and the <control> settings in force where the region was written. */
    struct Region
    {
        std::map<juce::String, juce::String> opcodes;
        juce::String defaultPath;                       // <control> default_path
        int noteOffset = 0;                             // <control> note_offset + 12 * octave_offset
        juce::String get (const char* name, const juce::String& fallback = {}) const;
    };

    /** What reading the text gave. */
    struct Parsed
    {
        std::vector<Region> regions;
        std::map<juce::String, int> ignoredOpcodes;     // name -> times seen
        juce::StringArray problems;                     // includes not found, limits reached, ...
    };

    /** any: reads SFZ text; includes are looked up in `includeBase` (the main file's folder,
        for every include however deep), then beside the including file, and read from disk;
        pass a non-existent folder to read the text alone. */
    Parsed parse (const juce::String& text, const juce::File& includeBase, const Limits& limits = {});

    /** any: a key number from "36", "c1", "F#3", "eb2" (middle C, 60, is c4), or -1. */
    int keyNumber (const juce::String& text);

    /** any: the bank of a parsed instrument whose samples are relative to `folder`. */
    bool describe (const Parsed& parsed, const juce::File& folder, BankDescription& bank);
}
