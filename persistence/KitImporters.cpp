#include "KitImporter.h"
#include "DrumkitImporter.h"

const std::vector<const KitImporter*>& KitImporters::all()
{
    static const std::vector<const KitImporter*> formats { &drumkitImporter() };
    return formats;
}

const KitImporter* KitImporters::find (const juce::File& fileOrFolder)
{
    for (auto* format : all())
        if (format->accepts (fileOrFolder))
            return format;
    return nullptr;
}

juce::String KitImporters::filePatterns()
{
    return "*.drumkit";
}
