// kit-report: what loading each kit gives, as a Markdown table: pads, layers and sample files
// loaded, and every file missing or refused and every note of the load. A developer's tool for
// checking importers against real libraries (not installed).
//
//   kit-report [--all-presets] KIT...
//
// KIT is anything the kit loader reads (a .drumkit, a Hydrogen kit folder, .h2drumkit, .sfz, .sf2).
// With --all-presets, every drum kit of a SoundFont that holds several gets a row.

#include "kit/decode/BankDecoder.h"
#include "kit/formats/KitImporter.h"

#include <iostream>

namespace
{
    struct Row
    {
        juce::String kit, format;
        LoadReport report;
        int numPads = 0;
    };

    Row load (const juce::File& file, const KitImporter& format, int preset, juce::AudioFormatManager& formats)
    {
        Row row;
        row.kit = file.getFileName();
        row.format = format.formatName();
        BankDescription bank;
        KitImporter::Options options;
        options.preset = preset;
        if (! format.read (file, options, bank))
        {
            row.report = bank.report;
            return row;
        }
        if (bank.name.isNotEmpty() && bank.name != row.kit)
            row.kit << " (" << bank.name << ")";
        row.numPads = (int) bank.pads.size();
        row.report = BankDecoder::decode (bank, formats).report;
        return row;
    }

    juce::String cell (const juce::StringArray& lines)
    {
        return lines.isEmpty() ? juce::String ("none") : juce::String (lines.size());
    }
}

int main (int argc, char* argv[])
{
    bool allPresets = false;
    juce::Array<juce::File> kits;
    for (int i = 1; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);
        if (arg == "--all-presets")
            allPresets = true;
        else
            kits.add (juce::File::getCurrentWorkingDirectory().getChildFile (arg));
    }
    if (kits.isEmpty())
    {
        std::cerr << "usage: kit-report [--all-presets] KIT..." << std::endl;
        return 2;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::vector<Row> rows;
    for (const auto& file : kits)
    {
        const auto* format = KitImporters::find (file);
        if (format == nullptr)
        {
            Row row;
            row.kit = file.getFileName();
            row.format = "?";
            row.report.failed = true;
            row.report.failure = "no format reads it";
            rows.push_back (row);
            continue;
        }
        const auto choices = format->choices (file);
        if (allPresets && ! choices.empty())
            for (const auto& choice : choices)
                rows.push_back (load (file, *format, choice.id, formats));
        else
            rows.push_back (load (file, *format, -1, formats));
    }

    std::cout << "| Kit | Format | Pads sounding of listed | Layers | Files | Missing | Refused | Notes |\n"
              << "|---|---|---:|---:|---:|---:|---:|---:|\n";
    for (const auto& r : rows)
    {
        if (r.report.failed)
            std::cout << "| " << r.kit << " | " << r.format << " | failed: " << r.report.failure << " | | | | | |\n";
        else
            std::cout << "| " << r.kit << " | " << r.format << " | " << r.report.padsLoaded << " of " << r.numPads << " | "
                      << r.report.layersLoaded << " | " << r.report.filesLoaded << " | " << cell (r.report.missing) << " | "
                      << cell (r.report.refused) << " | " << cell (r.report.notes) << " |\n";
    }

    // Everything the table counts, spelt out.
    for (const auto& r : rows)
    {
        juce::StringArray lines;
        for (const auto& m : r.report.missing) lines.add ("missing " + m);
        for (const auto& x : r.report.refused) lines.add ("refused " + x);
        for (const auto& n : r.report.notes) lines.add (n);
        if (lines.isEmpty())
            continue;
        std::cout << "\n" << r.kit << ":\n";
        for (const auto& l : lines)
            std::cout << "  - " << l << "\n";
    }
    std::cout << std::flush;
    return 0;
}
