/*
 * Keeps one ordered table of kit formats and answers questions from it: which importer takes a
 * file, which patterns a file dialog shows, and how help texts name the formats. The table and the
 * importer list derived from it are each built on first use and then kept. Table order is also
 * search order, so it decides which importer gets a file that two of them would accept.
 */
#include "kit/formats/KitImporter.h"
#include "kit/formats/DrumkitImporter.h"
#include "kit/formats/DrumGizmoImporter.h"
#include "kit/formats/HydrogenImporter.h"
#include "kit/formats/SfzImporter.h"
#include "kit/formats/Sf2Importer.h"

namespace
{
    struct Format
    {
        const KitImporter& importer;
        const char* patterns;   // for file dialogs
        const char* namedAs;    // how a person names such a kit, for help texts
    };

    /** Every format, in the order they are tried. A new format is its own file and one line here. */
    const std::vector<Format>& formats()
    {
        static const std::vector<Format> list {
            { drumkitImporter(),  "*.drumkit",               "a .drumkit" },
            { drumGizmoImporter(), "*.xml",                 "a DrumGizmo kit (its .xml or its folder)" },
            { hydrogenImporter(), "*.h2drumkit;drumkit.xml", "a Hydrogen kit (drumkit.xml, its folder or a .h2drumkit)" },
            { sfzImporter(),      "*.sfz",                   "an .sfz" },
            { sf2Importer(),      "*.sf2",                   "an .sf2" },
        };
        return list;
    }
}

const std::vector<const KitImporter*>& KitImporters::all()
{
    static const std::vector<const KitImporter*> list = []
    {
        std::vector<const KitImporter*> result;
        // f.importer is a reference, so this takes the address of the importer itself, not of the
        // table row.
        for (const auto& f : formats())
            result.push_back (&f.importer);
        return result;
    }();
    return list;
}

const KitImporter* KitImporters::find (const juce::File& fileOrFolder)
{
    // The first importer to accept wins; a null result means that none did.
    for (auto* importer : all())
        if (importer->accepts (fileOrFolder))
            return importer;
    return nullptr;
}

juce::String KitImporters::filePatterns()
{
    juce::StringArray patterns;
    for (const auto& f : formats())
        patterns.add (f.patterns);
    return patterns.joinIntoString (";");
}

juce::StringArray KitImporters::namesInWords()
{
    juce::StringArray names;
    for (const auto& f : formats())
        names.add (f.namedAs);
    return names;
}

juce::String KitImporters::describeFormats()
{
    auto names = namesInWords();
    // The last name is taken off before joining, so three names read "a, b or c" and a single name
    // stands alone.
    const auto last = names.strings.getLast();
    names.remove (names.size() - 1);
    return names.isEmpty() ? last : names.joinIntoString (", ") + " or " + last;
}
