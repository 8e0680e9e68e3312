// kit-report: what loading each kit gives, as a Markdown table: pads, layers and sample files
// loaded, and every file missing or refused and every note of the load. A developer's tool for
// checking importers against real libraries (not installed).
//
//   kit-report [--all-presets] KIT...
//
// KIT is anything the kit loader reads (a .drumkit, a Hydrogen kit folder, .h2drumkit, .sfz, .sf2).
// With --all-presets, every drum kit of a SoundFont that holds several gets a row.
// After the table and the notes, each kit's microphone channels (number, name, pan and whether
// it was guessed from the name, bus) and, per pad, how many samples one hit sounds.

#include "kit/decode/BankDecoder.h"
#include "kit/decode/LoaderHeap.h"
#include "kit/formats/KitImporter.h"

#include <iostream>

namespace
{
    struct Row
    {
        juce::String kit, format;
        LoadReport report;
        int numPads = 0;
        std::vector<MicChannelDescription> mics;
        std::vector<std::pair<juce::String, juce::Range<int>>> samplesPerHit;   // per pad: its name, fewest and most
    };

    /** The fewest and most samples one hit of the pad sounds (its variation's own and the
        rest of its hit); 0 to 0 for a pad without sound. */
    juce::Range<int> samplesPerHit (const PadDescription& pad)
    {
        int fewest = 0, most = 0;
        bool any = false;
        for (const auto& layer : pad.layers)
            for (size_t v = 0; v < layer.samples.size(); ++v)
            {
                const int count = 1 + (int) layer.hit (v).others.size();
                fewest = any ? juce::jmin (fewest, count) : count;
                most = juce::jmax (most, count);
                any = true;
            }
        return { fewest, most };
    }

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
        row.mics = bank.micChannels;
        for (const auto& pad : bank.pads)
            row.samplesPerHit.push_back ({ pad.name, samplesPerHit (pad) });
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
    LoaderHeap::setUpForLoading();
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
    // The microphone channels a kit was recorded with, and how many samples each pad's hit is.
    for (const auto& r : rows)
    {
        if (r.report.failed)
            continue;
        std::cout << "\n" << r.kit << ": ";
        if (r.mics.empty())
        {
            std::cout << "no microphone channels\n";
        }
        else
        {
            std::cout << r.mics.size() << " microphone channel" << (r.mics.size() == 1 ? "" : "s") << "\n\n"
                      << "| # | Channel | Channels | Pan | Bus |\n|---:|---|---:|---|---|\n";
            for (size_t c = 0; c < r.mics.size(); ++c)
            {
                const auto& m = r.mics[c];
                std::cout << "| " << (c + 1) << " | " << m.name << " | " << m.numChannels << " | "
                          << juce::String (m.pan, 2) << (m.panGuessed ? " (guessed from the name)" : "") << " | "
                          << Settings::busName (juce::jlimit (0, Settings::numBuses - 1, m.bus)) << " |\n";
            }
        }
        std::cout << "\n| Pad | Name | Samples a hit sounds |\n|---:|---|---:|\n";
        for (size_t p = 0; p < r.samplesPerHit.size(); ++p)
        {
            const auto range = r.samplesPerHit[p].second;
            std::cout << "| " << (p + 1) << " | " << r.samplesPerHit[p].first << " | "
                      << (range.getStart() == range.getEnd() ? juce::String (range.getEnd())
                                                             : juce::String (range.getStart()) + " to " + juce::String (range.getEnd()))
                      << " |\n";
        }
    }
    std::cout << std::flush;
    return 0;
}
