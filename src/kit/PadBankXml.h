#pragma once

#include <juce_core/juce_core.h>

#include "model/BankDescription.h"

#include <vector>

/** The pad list shared by the plug-in state and kit files: one "Pad" element per pad in use,
    with every setting of the table as an attribute named by its identifier, the pad's name and
    colour, its explicit layers ("Layer" elements holding "Sample" elements) and, when its sound
    is one file or one folder, that path as "samplePath". Files written before the layers were
    saved load from "samplePath"; a missing attribute takes its default. */
namespace PadBankXml
{
    /** any: writes the bank onto root. In a kit (withGlobals false) each file is written
        relative to `relativeTo` (the kit's folder) when it is given and on the same file system,
        absolute otherwise. The state writes it absolute as "path" and, when it can be, relative
        to `relativeTo` as "pathRelative" ("samplePath", "archive" likewise). A sample inside an
        archive is written as "archive" and "member", never by where it was unpacked. */
    void writeBank (const BankDescription& bank, juce::XmlElement& root, bool withGlobals, const juce::File& relativeTo);

    /** A file found somewhere other than where the document's main attribute says. */
    struct Relocated
    {
        juce::File written, found;
    };

    /** any: reads a document already checked for its root. Relative paths resolve against
        baseFolder when one is given; a file written in both forms is looked for relative to
        baseFolder first, then at its absolute path (each one found elsewhere than its absolute
        path is added to `relocated`, when given). Every pad in use (with the
        instrument-wide settings: every pad) that the document does not list gets its defaults
        and no sound. Pads the bank has no place for and whatever goes beyond BankLimits are
        left out, each listed in the result's report.dropped. */
    BankDescription readBank (const juce::XmlElement& root, const juce::File& baseFolder, bool withGlobals,
                              std::vector<Relocated>* relocated = nullptr);

    /** any: the folder a kit's relative paths start from: the kit folder itself for a kit that
        is a folder (a Hydrogen kit), else the folder holding the kit file. */
    juce::File folderOfKit (const juce::File& kitFile);

    /** any: parses XML text, refusing what JUCE's parser cannot take safely: more than
        BankLimits::maxDocumentBytes, nesting deeper than BankLimits::maxDocumentDepth, a DTD,
        irregular forms the nesting scan cannot follow. Null when refused or broken, with the
        reason in whyNot when one is given. */
    std::unique_ptr<juce::XmlElement> parseBounded (const juce::String& text, juce::String* whyNot = nullptr);

    /** any: UTF-8 bytes (an optional byte-order mark first) as text, or false when they are not
        valid UTF-8. JUCE's own conversion reads past the end of a damaged sequence. */
    bool textFromBytes (const void* data, size_t numBytes, juce::String& text);

    /** What a cheap scan of the text (without parsing) finds. */
    struct Scan
    {
        int elements = 0;                       // element starts, counted blind: a bound on how many
                                                // elements any parse of the text can produce
        int depth = 0;                          // deepest nesting of elements, the root being 1;
                                                // what the parser's recursion reaches when regular
        bool regular = true;                    // only forms the depth scan follows as the parser
                                                // does: quoted attributes, predefined entities and
                                                // character numbers, comments, CDATA, tags that match
        bool hasDoctype = false;                // a DTD may define entities that expand without bound
        bool hasInstructionInElement = false;   // "<?...?>" after the first element sends JUCE's parser
                                                // round in circles when text follows it
    };

    /** any: scans the text; linear in its length. */
    Scan scan (const juce::String& text);

    /** any: why a document written from this bank, documentBytes long, would not read back
        whole (pads outside the bank or twice, layers or variations beyond BankLimits, a document
        over BankLimits::maxDocumentBytes); empty when it would. */
    juce::String whyNotReadableBack (const BankDescription& bank, bool withGlobals, juce::int64 documentBytes);
}
