/*
 * Looks up velocity ranges in a fixed table and lists a folder by putting each entry through
 * isListableAudioFile, then sorting what remains.
 */
#include "kit/decode/LayerFolder.h"
#include "kit/decode/SampleDecoder.h"
#include "kit/NaturalOrder.h"

#include <algorithm>

namespace
{
    struct TokenRange
    {
        const char* token;
        float low, high;
    };

    // Each range starts where the one before ends, so together they cover 0..1.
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
    // The match is exact and case-sensitive: "MP" gives 0.35..0.55, while "mp" falls through to
    // the full range.
    for (const auto& r : tokenRanges)
        if (token == r.token)
            return { r.low, r.high };
    return { 0.0f, 1.0f };
}

bool LayerFolder::isListableAudioFile (const juce::File& file)
{
    return ! file.getFileName().startsWithChar ('.')
        && SampleDecoder::hasAcceptedExtension (file)
        && SampleDecoder::isRegularFile (file);
}

juce::Array<juce::File> LayerFolder::listAudioFiles (const juce::File& folder)
{
    juce::Array<juce::File> kept;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::yes))
        if (isListableAudioFile (f))
            kept.add (f);
    // The directory scan promises no order of its own.
    std::sort (kept.begin(), kept.end(), NaturalOrder::lessFile);
    return kept;
}
