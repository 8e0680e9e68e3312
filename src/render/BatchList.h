#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The files a batch renders, in the order every worker and every shard agrees on, and the
    arithmetic that splits them into shards. */
namespace BatchList
{
    struct Entry
    {
        juce::File midi;
        juce::String relativePath;   // from the list's (or searched) folder, '/'-separated
        juce::String problem;        // set when the entry cannot be rendered (reported as failed)
    };

    /** Part `index` (1-based) of `count` equal contiguous parts. */
    struct Shard
    {
        int index = 1, count = 1;
    };

    inline constexpr int maxShards = 1000000;

    /** any: "K/N" with 1 <= K <= N <= maxShards, digits only; false for anything else. */
    bool parseShard (const juce::String& text, Shard& shard);

    /** any: the [begin, end) range of entries that a shard holds: begin = floor (total (K - 1) / N),
        end = floor (total K / N), so the parts are disjoint, cover everything and differ in
        size by at most one. */
    std::pair<size_t, size_t> shardRange (size_t total, Shard shard);

    /** any: the entries of a list's text: one path a line, blank lines and lines starting with
        '#' ignored, surrounding white space trimmed, relative paths resolved against `base`.
        A path outside `base` is kept as an entry with a problem, since its output could not
        mirror it under the output folder. */
    std::vector<Entry> fromListText (const juce::String& text, const juce::File& base);

    /** any: fromListText over a list's bytes (UTF-8). False, with `error` naming the line, when
        the bytes hold a NUL: no path has one, so the list is damaged, and reading on would
        silently drop everything after it. */
    bool fromListBytes (const void* data, size_t numBytes, const juce::File& base, std::vector<Entry>& entries, juce::String& error);

    /** any: every .mid or .midi file (any case) under `folder`, searched recursively, hidden
        files and folders left out, each folder visited once even through symbolic links. */
    std::vector<Entry> fromFolder (const juce::File& folder);

    /** any: sorts into NaturalOrder of the relative paths, drops repeats of the same path
        and marks entries whose outputs would land on the same file as an earlier entry's
        (e.g. a.mid and a.midi). */
    void sortAndCheck (std::vector<Entry>& entries);

    /** any: the relative path with its extension changed to .wav. */
    juce::String outputPathFor (const juce::String& relativePath);
}
