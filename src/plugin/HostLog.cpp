/*
 * Writes prefixed lines to stderr and builds the line for a restore that lost something.
 */
#include "plugin/HostLog.h"

#include <cstdio>

void HostLog::say (const juce::String& line)
{
    std::fprintf (stderr, "Kestrelbox: %s\n", line.toRawUTF8());
    std::fflush (stderr);
}

juce::String HostLog::restoreLine (const LoadReport& report, const LoadReport& shown)
{
    if (! report.failed && report.dropped.isEmpty() && report.missing.isEmpty() && report.refused.isEmpty())
        return {};
    // The summary comes from shown; the parts listed come from report.
    auto line = shown.summary();
    if (! report.dropped.isEmpty())
    {
        // With six dropped parts, the first four are listed, then "; ...".
        const int listed = juce::jmin (4, report.dropped.size());
        line << " (" << juce::StringArray (report.dropped.begin(), listed).joinIntoString ("; ")
             << (report.dropped.size() > listed ? "; ..." : "") << ")";
    }
    return line;
}
