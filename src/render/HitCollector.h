#pragma once

#include "render/HitAnnotations.h"

#include "engine/DrumEngine.h"

#include <memory>
#include <utility>
#include <vector>

/** The hits of one render as the engine played them, with the chokes that ended them, read
    from the pads after each piece is rendered.

    Used on the thread that renders the pads it reads. */
struct HitCollector
{
    std::vector<HitAnnotations::Hit> hits;
    std::vector<std::pair<int, std::uint64_t>> voices;   // pad and voice of each hit
    double sampleRate = 44100.0;
    juce::int64 blockStart = 0;                           // the file frame the piece starts on
    juce::StringArray padNames;                           // by pad index, as the kit names them

    /** What each pad's samples are called in the hit list, by pad, layer and variation. */
    struct SampleName
    {
        juce::String name;     // the file name, or empty
        int number = 0;        // the sample's place among the pad's samples
    };
    using SampleNames = std::vector<std::vector<std::vector<SampleName>>>;
    std::shared_ptr<const SampleNames> sampleNames;       // may be null: no names

    /** message: the names of the samples of every pad in use of `engine`, as its sets hold
        them: a sample that is a whole file (or an archive's member) by that file's name, a
        stretch of a larger file by its number. */
    static std::shared_ptr<const SampleNames> namesOf (const DrumEngine& engine);

    /** Adds the hits and chokes of the piece just rendered, of the pads in `padMask`. */
    void collect (const DrumEngine& engine, std::uint64_t padMask = DrumEngine::allPads);

    /** Hits in the order they sounded: by sample, pads in index order on one sample, a pad's
        hits on one sample as it played them. The same at any block size. */
    static void sortInTimeOrder (std::vector<HitAnnotations::Hit>& hits);
};
