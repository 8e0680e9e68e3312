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

    /** any: parses XML text, refusing documents nested deeper than a sane bound (JUCE's parser
        recurses once per level and would overflow the stack). Null when refused or broken. */
    std::unique_ptr<juce::XmlElement> parseBounded (const juce::String& text);

    /** any: the deepest element nesting in the text, counted cheaply without parsing;
        stops counting beyond limit. */
    int nestingDepth (const juce::String& text, int limit);

    inline constexpr int maxNestingDepth = 64;
}
