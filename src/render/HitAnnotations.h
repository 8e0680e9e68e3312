#pragma once

#include "kit/SafeFileWriter.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Writes the list of drum hits a render played, as CSV or JSON, for datasets that pair audio
    with its onsets. The formatting is stable across machines and locales: numbers are written
    by hand (never through printf or streams, whose decimal point follows the locale), times
    with exactly six decimals, one hit per line, "\n" line ends. */
namespace HitAnnotations
{
    struct Hit
    {
        double timeSeconds = 0.0;
        juce::int64 sampleIndex = 0;
        int padIndex = 0;
        juce::String padName;
        int midiNote = 0;
        int velocity = 0;
        int layerIndex = 0;
        int variationIndex = 0;
        bool choked = false;
        double chokeTimeSeconds = 0.0;   // only meaningful when choked
        juce::String sampleName;         // the file name of the sample the hit played, or empty
        int sampleNumber = 0;            // when it has no name: its place among the pad's samples (from 0)
    };

    enum class Format { csv, json };   // named on the command line by RenderChoices::annotations()

    /** any: ".hits.csv" or ".hits.json", the suffix that replaces an output's ".wav". */
    juce::String fileSuffix (Format format);

    /** any: a header line, then one line per hit:
        time_s,sample,pad,pad_name,note,velocity,layer,variation,choked,choke_time_s,sample_name
        choked is 0 or 1; choke_time_s is empty for a hit that was not choked; sample_name is
        the file name (no folder) of the variation's first sample, or for a sample without a
        name of its own (a zone of a SoundFont) its number among the pad's samples, layer by
        layer from 0; names are quoted (RFC 4180) when they hold a comma, a quote or a line
        break. The last column came last so that readers of the earlier columns still read them. */
    juce::String toCsv (const std::vector<Hit>& hits);

    /** any: an array of objects with the same keys as the CSV columns (choked a boolean,
        choke_time_s null when not choked, sample_name a string, or the number when the
        sample has no name), one object per line. */
    juce::String toJson (const std::vector<Hit>& hits);

    /** any: seconds with six decimals ("1.250000", "-0.000500"); non-finite values as 0. */
    juce::String formatSeconds (double seconds);

    /** any but the audio thread: writes the text through SafeFile (a temporary file beside
        `file`, renamed into place when complete; `options` say what may not be replaced).
        False, with `error` set, on failure. */
    bool write (const juce::File& file, Format format, const std::vector<Hit>& hits, juce::String& error,
                const SafeFile::Options& options = {});
}
