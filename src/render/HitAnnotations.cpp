/*
 * Turns a list of hits into CSV or JSON text and saves it. toCsv and toJson build the whole text
 * in memory from the same small formatters, csvField or jsonString for text and formatSeconds and
 * integer for numbers, and write hands the result to SafeFile in one piece. Both list the fields
 * in the same order, so a new field has to go into the CSV header, the CSV row and the JSON object
 * alike.
 */
#include "render/HitAnnotations.h"

#include "kit/SafeFileWriter.h"

#include <cmath>

namespace
{
    // Plain text passes unchanged. Otherwise the field is wrapped in quotes and its inner quotes
    // are doubled: Tom "A" becomes "Tom ""A""".
    juce::String csvField (const juce::String& text)
    {
        if (! text.containsAnyOf (",\"\r\n"))
            return text;
        return "\"" + text.replace ("\"", "\"\"") + "\"";
    }

    juce::String jsonString (const juce::String& text)
    {
        juce::String out ("\"");
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c == '"') out << "\\\"";
            else if (c == '\\') out << "\\\\";
            else if (c == '\n') out << "\\n";
            else if (c == '\r') out << "\\r";
            else if (c == '\t') out << "\\t";
            else if (c < 0x20 || c == 0x7f) out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
            else out << juce::String::charToString (c);
        }
        return out + "\"";
    }

    juce::String integer (juce::int64 v)
    {
        return juce::String (v);   // juce::String's integer formatting is locale-free
    }
}

juce::String HitAnnotations::fileSuffix (Format format)
{
    return format == Format::csv ? ".hits.csv" : ".hits.json";
}

juce::String HitAnnotations::formatSeconds (double seconds)
{
    // The limit keeps the microseconds within 64 bits: 9.0e12 s is 9.0e18, just below the largest
    // value of about 9.22e18. Anything beyond it is written as 0, like a non-finite value.
    if (! std::isfinite (seconds) || std::abs (seconds) > 9.0e12)
        seconds = 0.0;
    // Rounding comes before the split, so a carry reaches the seconds: 1.9999996 gives 2000000
    // microseconds and "2.000000".
    const auto micros = std::llround (seconds * 1.0e6);
    // The sign is handled apart, since -500 / 1000000 is 0 and would lose it. A value that rounds
    // to zero gets no minus.
    const auto magnitude = micros < 0 ? -micros : micros;
    return juce::String (micros < 0 ? "-" : "") + integer (magnitude / 1000000) + "."
         + integer (magnitude % 1000000).paddedLeft ('0', 6);
}

juce::String HitAnnotations::toCsv (const std::vector<Hit>& hits)
{
    juce::String out ("time_s,sample,pad,pad_name,note,velocity,layer,variation,choked,choke_time_s,sample_name\n");
    for (const auto& h : hits)
        out << formatSeconds (h.timeSeconds) << ',' << integer (h.sampleIndex) << ',' << integer (h.padIndex) << ','
            << csvField (h.padName) << ',' << integer (h.midiNote) << ',' << integer (h.velocity) << ','
            << integer (h.layerIndex) << ',' << integer (h.variationIndex) << ',' << (h.choked ? "1" : "0") << ','
            << (h.choked ? formatSeconds (h.chokeTimeSeconds) : juce::String()) << ','
            << (h.sampleName.isNotEmpty() ? csvField (h.sampleName) : integer (h.sampleNumber)) << '\n';
    return out;
}

juce::String HitAnnotations::toJson (const std::vector<Hit>& hits)
{
    // The loop below would put an empty array on two lines.
    if (hits.empty())
        return "[]\n";

    juce::String out ("[\n");
    for (size_t i = 0; i < hits.size(); ++i)
    {
        // The index is needed to leave the comma off the last object, as JSON allows none there.
        const auto& h = hits[i];
        out << "  {\"time_s\": " << formatSeconds (h.timeSeconds)
            << ", \"sample\": " << integer (h.sampleIndex)
            << ", \"pad\": " << integer (h.padIndex)
            << ", \"pad_name\": " << jsonString (h.padName)
            << ", \"note\": " << integer (h.midiNote)
            << ", \"velocity\": " << integer (h.velocity)
            << ", \"layer\": " << integer (h.layerIndex)
            << ", \"variation\": " << integer (h.variationIndex)
            << ", \"choked\": " << (h.choked ? "true" : "false")
            << ", \"choke_time_s\": " << (h.choked ? formatSeconds (h.chokeTimeSeconds) : juce::String ("null"))
            << ", \"sample_name\": " << (h.sampleName.isNotEmpty() ? jsonString (h.sampleName) : integer (h.sampleNumber))
            << (i + 1 < hits.size() ? "},\n" : "}\n");
    }
    return out + "]\n";
}

bool HitAnnotations::write (const juce::File& file, Format format, const std::vector<Hit>& hits, juce::String& error,
                            const SafeFile::Options& options)
{
    return SafeFile::writeText (file, format == Format::csv ? toCsv (hits) : toJson (hits), error, options);
}
