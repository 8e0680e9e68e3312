/*
 * Keeps one ordered table that pairs each importer with its file dialog patterns. The importer
 * list and the joined pattern string both come from that table, and the search walks the list in
 * the same order, so changing a row changes all three.
 */
#include "KitImporter.h"
#include "DrumkitImporter.h"
#include "HydrogenImporter.h"
#include "SfzImporter.h"
#include "Sf2Importer.h"

namespace
{
    struct Format
    {
        // Held by reference, so the importer must outlive the static table.
        const KitImporter& importer;
        const char* patterns;   // for file dialogs
    };

    /** Every format, in the order they are tried. A new format is its own file and one line here. */
    const std::vector<Format>& formats()
    {
        static const std::vector<Format> list {
            { drumkitImporter(),  "*.drumkit" },
            { hydrogenImporter(), "*.h2drumkit;drumkit.xml" },
            { sfzImporter(),      "*.sfz" },
            { sf2Importer(),      "*.sf2" },
        };
        return list;
    }
}

const std::vector<const KitImporter*>& KitImporters::all()
{
    static const std::vector<const KitImporter*> list = []
    {
        std::vector<const KitImporter*> result;
        for (const auto& f : formats())
            result.push_back (&f.importer);
        return result;
    }();
    return list;
}

const KitImporter* KitImporters::find (const juce::File& fileOrFolder)
{
    // The first importer to accept wins, so row order settles a path that two would take; null
    // means none did.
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
