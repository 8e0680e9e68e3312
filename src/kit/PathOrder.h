#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

/** Orders texts (file paths above all) by their UTF-8 bytes: the order of their code points,
    as juce::String's own comparison gives it, without decoding each character. A load keys
    thousands of paths that share a long folder prefix; decoding every character of that
    prefix at every step of a map's search took a large share of it. Any thread. */
namespace PathOrder
{
    /** any: below, at or above zero as a comes before, with or after b. */
    inline int compare (const juce::String& a, const juce::String& b) noexcept
    {
        return std::strcmp (a.toRawUTF8(), b.toRawUTF8());
    }

    /** any: a comes before b. */
    inline bool less (const juce::String& a, const juce::String& b) noexcept
    {
        return compare (a, b) < 0;
    }

    /** any: the ordering for a std::map or std::set keyed by text. */
    struct Less
    {
        bool operator() (const juce::String& a, const juce::String& b) const noexcept { return less (a, b); }
    };
}
