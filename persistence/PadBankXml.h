#pragma once

#include <juce_core/juce_core.h>

class KestrelboxProcessor;

/** The pad list shared by the plug-in state and kit files: one "Pad" element per pad in use,
    with the persisted subset of its settings and the path its samples came from. */
namespace PadBankXml
{
    /** How a restore treats attributes that a document leaves out. */
    enum class MissingIdentity
    {
        resetToDefaults,   // plug-in state: "name", "midiNote" and "colour" take fixed defaults
        keepCurrent        // kit file: they keep the pad's current values
    };

    /** message: appends a "Pad" element for each pad in use. */
    void writePads (const KestrelboxProcessor& processor, juce::XmlElement& root);

    /** message: applies numPads and the "Pad" children of a document already checked for its
        root. Relative "samplePath"s resolve against baseFolder when one is given. */
    void readPads (KestrelboxProcessor& processor, const juce::XmlElement& root,
                   MissingIdentity missingIdentity, const juce::File& baseFolder);

    /** any: parses XML text, refusing what JUCE's parser cannot take safely. Null when refused
        or broken. */
    std::unique_ptr<juce::XmlElement> parseBounded (const juce::String& text);

    /** any: UTF-8 bytes (an optional byte-order mark first) as text, or false when they are not
        valid UTF-8. JUCE's own conversion reads past the end of a damaged sequence. */
    bool textFromBytes (const void* data, size_t numBytes, juce::String& text);

    /** What a cheap scan of the text (without parsing) finds. */
    struct Scan
    {
        int elements = 0;                       // element starts: a bound on the parser's nesting
        bool hasDoctype = false;                // a DTD may define entities that expand without bound
        bool hasInstructionInElement = false;   // "<?...?>" after the first element sends JUCE's parser
                                                // round in circles when text follows it
    };

    /** any: scans the text. */
    Scan scan (const juce::String& text);

    /** A kit or state holds a root and at most 64 pads; JUCE's parser recurses once per level
        of nesting, so documents with many more elements than any real one are refused. */
    inline constexpr int maxElements = 1024;
}
