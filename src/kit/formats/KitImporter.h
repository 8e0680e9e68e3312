#pragma once

#include "model/BankDescription.h"

#include <memory>
#include <vector>

/** Reads one kit format into a BankDescription, and nothing else: no decoding, no processor.
    Each format lives in its own file; KitImporters lists them. A format builds its bank through
    BankBuilder, which keeps the caps, counts and buses alike for every format.

    Importers are stateless and their functions may run on any thread (a worker reads a kit
    while the window keeps painting). */
class KitImporter
{
public:
    virtual ~KitImporter() = default;

    /** Options a caller may pass to a reader. */
    struct Options
    {
        int preset = -1;             // SoundFont: which drum preset (-1: the only one, or ask)
        juce::File cacheFolder;      // archives: where to extract (empty: the user's cache folder)
        juce::File midimap;          // DrumGizmo: the MIDI map to play the kit by (empty: the one beside it)
    };

    /** A file may hold several kits (SoundFont presets); the caller chooses one. */
    struct Choice
    {
        int id;                      // passed back as Options::preset
        juce::String name;
    };

    /** "Hydrogen kit", "SFZ instrument", ... */
    virtual juce::String formatName() const = 0;

    /** True when this format reads the file or folder (by name and, where cheap, by content). */
    virtual bool accepts (const juce::File& fileOrFolder) const = 0;

    /** Reads the kit. False with report.failed and report.failure set when nothing usable was
        found; otherwise true, with everything skipped listed in bank.report. */
    virtual bool read (const juce::File& fileOrFolder, const Options& options, BankDescription& bank) const = 0;

    /** The kits a file holds when there are several to choose from; empty otherwise. */
    virtual std::vector<Choice> choices (const juce::File&) const { return {}; }
};

namespace KitImporters
{
    /** any: every format, in the order they are tried. */
    const std::vector<const KitImporter*>& all();

    /** any: the first format that accepts the file or folder, or null. */
    const KitImporter* find (const juce::File& fileOrFolder);

    /** any: the file patterns of every format, for dialogs ("*.drumkit;*.sfz;...") */
    juce::String filePatterns();

    /** any: each format as a person names it ("a .drumkit", "an .sfz", ...), in the same order. */
    juce::StringArray namesInWords();

    /** any: namesInWords as one phrase: "a .drumkit, ... or an .sf2". */
    juce::String describeFormats();
}
