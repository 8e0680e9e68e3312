#include "LayerFolder.h"
#include "SampleDecoder.h"

#include <map>
#include <string>

namespace
{
    struct TokenRange
    {
        const char* token;
        float low, high;
    };

    constexpr TokenRange tokenRanges[] = {
        { "Ghost", 0.0f, 0.05f },
        { "PP", 0.05f, 0.15f },
        { "P", 0.15f, 0.35f },
        { "MP", 0.35f, 0.55f },
        { "F", 0.55f, 0.8f },
        { "FF", 0.8f, 1.0f },
    };
}

juce::Range<float> LayerFolder::velocityRangeForToken (const juce::String& token)
{
    for (const auto& r : tokenRanges)
        if (token == r.token)
            return { r.low, r.high };
    return { 0.0f, 1.0f };
}

juce::String LayerFolder::tokenForFile (const juce::File& file)
{
    const auto parts = juce::StringArray::fromTokens (file.getFileNameWithoutExtension(), "_", "");
    for (const auto& part : parts)
        for (const auto& r : tokenRanges)
            if (part == r.token)
                return part;
    return "FF";
}

juce::Array<juce::File> LayerFolder::listAudioFiles (const juce::File& folder)
{
    juce::Array<juce::File> kept;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::yes))
        if (SampleDecoder::hasAcceptedExtension (f))
            kept.add (f);
    return kept;
}

bool LayerFolder::pathLessIgnoringCase (const juce::File& a, const juce::File& b)
{
    return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
}

LayerFolder::Plan LayerFolder::plan (const juce::Array<juce::File>& audioFiles)
{
    // Grouped by token in plain character-code order; listing order within a group.
    std::map<std::string, juce::Array<juce::File>> groups;
    for (const auto& f : audioFiles)
        groups[tokenForFile (f).toStdString()].add (f);

    const bool singleFullRange = groups.size() == 1 && groups.begin()->first == "FF";

    Plan result;
    for (auto& [token, files] : groups)
    {
        if (! singleFullRange && files.size() > 1)
            std::stable_sort (files.begin(), files.end(), pathLessIgnoringCase);
        result.groups.push_back ({ singleFullRange ? juce::Range<float> (0.0f, 1.0f) : velocityRangeForToken (token),
                                   files.size() });
        result.decodeOrder.addArray (files);
    }
    return result;
}
