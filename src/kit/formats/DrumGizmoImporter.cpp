#include "kit/formats/DrumGizmoImporter.h"
#include "kit/formats/BankBuilder.h"
#include "kit/formats/DrumGizmoChannels.h"
#include "kit/BoundedRead.h"
#include "kit/NaturalOrder.h"

#include <algorithm>
#include <map>
#include <set>

namespace
{
    // Folders with more kit-looking files than this are not searched further for one.
    constexpr int maxXmlFilesLooked = 256;

    // Recordings one pad's hits may name in all: a full layer of variations heard on every
    // microphone, a few times over.
    constexpr int maxStreamsPerPad = BankLimits::maxVariationsPerLayer * BankLimits::maxSamplesPerVariation * 4;

    /** A recording of one microphone as a stream of the hit. */
    StreamDescription streamOf (const DrumGizmoKit::AudioFile& audio)
    {
        StreamDescription s;
        s.sample = SampleRef (audio.file);
        // A mono file is the microphone whole; in a file holding several, its channel.
        s.sample.fileChannel = audio.fileChannels == 1 ? -1 : audio.fileChannel - 1;
        s.placement.micChannel = audio.kitChannel;
        s.placement.bleed = audio.bleed;
        return s;
    }

    /** One sample of an instrument as one variation of `layer`: its first recording is the
        variation's sample, the others sound with it. */
    int addVariation (const DrumGizmoKit::Sample& sample, bool withPower, LayerDescription& layer)
    {
        const auto first = streamOf (sample.audioFiles.front());
        layer.samples.push_back (first.sample);
        HitDescription hit;
        hit.first = first.placement;
        for (size_t i = 1; i < sample.audioFiles.size(); ++i)
            hit.others.push_back (streamOf (sample.audioFiles[i]));
        hit.power = withPower ? sample.power : -1.0f;
        layer.hits.push_back (std::move (hit));
        return (int) sample.audioFiles.size();
    }

    /** The samples a layer keeps of `count`: all of them within the cap, else that many spread
        evenly from the first to the last, so that a choice by power still reaches the softest
        and the loudest hits. */
    std::vector<size_t> spread (size_t count, size_t cap)
    {
        std::vector<size_t> kept;
        if (count <= cap)
        {
            for (size_t i = 0; i < count; ++i)
                kept.push_back (i);
            return kept;
        }
        for (size_t k = 0; k < cap; ++k)
            kept.push_back ((size_t) juce::roundToInt ((double) k * (double) (count - 1) / (double) (cap - 1)));
        return kept;
    }

    /** Version 2.0: one layer over every velocity; the player chooses the sample by power. */
    int powerLayer (const DrumGizmoKit::Instrument& instrument, PadDescription& pad, LoadReport& report)
    {
        std::vector<const DrumGizmoKit::Sample*> samples;
        for (const auto& s : instrument.samples)
            if (! s.audioFiles.empty())
                samples.push_back (&s);
        if (samples.empty())
            return 0;
        std::stable_sort (samples.begin(), samples.end(), [] (auto* a, auto* b) { return a->power < b->power; });

        const auto kept = spread (samples.size(), (size_t) BankLimits::maxVariationsPerLayer);
        if (kept.size() < samples.size())
            report.dropped.add (instrument.name + ": " + juce::String ((int) samples.size()) + " samples, more than a layer holds; "
                                + juce::String ((int) kept.size()) + " spread evenly from the softest to the loudest are kept");
        LayerDescription layer;
        layer.choiceByPower = true;
        int files = 0;
        for (auto i : kept)
            files += addVariation (*samples[i], true, layer);
        pad.layers.push_back (std::move (layer));
        return files;
    }

    /** Version 1.0: one layer per velocity group, its samples played in turn. */
    int velocityLayers (const DrumGizmoKit::Instrument& instrument, PadDescription& pad, BankBuilder& builder,
                        LoadReport& report)
    {
        int files = 0;
        bool unequal = false;
        for (const auto& group : instrument.velocities)
        {
            if (group.refs.empty())
                continue;
            if (! builder.takesLayer (pad.name, (int) pad.layers.size()))
                break;
            // Groups may name the same samples over and over; what a pad holds ends well before.
            if (files > maxStreamsPerPad)
            {
                report.dropped.add (pad.name + ": velocity groups beyond the first " + juce::String ((int) pad.layers.size())
                                    + " are left out (they name more than " + juce::String (maxStreamsPerPad) + " recordings)");
                break;
            }
            LayerDescription layer;
            layer.velocityLow = (float) juce::jmin (group.lower, group.upper);
            layer.velocityHigh = (float) juce::jmax (group.lower, group.upper);
            for (const auto& ref : group.refs)
            {
                if (ref.sample < 0 || ref.sample >= (int) instrument.samples.size()
                    || instrument.samples[(size_t) ref.sample].audioFiles.empty())
                    continue;
                if ((int) layer.samples.size() >= BankLimits::maxVariationsPerLayer)
                {
                    report.dropped.add (pad.name + ": samples of a velocity group beyond the first "
                                        + juce::String (BankLimits::maxVariationsPerLayer) + " are left out");
                    break;
                }
                unequal = unequal || ref.probability != group.refs.front().probability;
                files += addVariation (instrument.samples[(size_t) ref.sample], false, layer);
            }
            if (! layer.samples.empty())
                pad.layers.push_back (std::move (layer));
        }
        if (unequal)
            report.notes.add (pad.name + ": the samples of a velocity group are played in turn; their probabilities are not kept");
        std::stable_sort (pad.layers.begin(), pad.layers.end(),
                          [] (const LayerDescription& a, const LayerDescription& b) { return a.velocityLow < b.velocityLow; });
        return files;
    }

    juce::String noteList (const std::vector<int>& notes)
    {
        juce::StringArray s;
        for (auto n : notes)
            s.add (juce::String (n));
        return s.joinIntoString (", ");
    }

    bool readGivenMap (const juce::File& file, DrumGizmoMidimap::Map& map, juce::String& why)
    {
        if (! file.exists())
        {
            why = "the MIDI map " + file.getFullPathName() + " does not exist";
            return false;
        }
        juce::MemoryBlock bytes;
        juce::String error;
        if (! BoundedRead::regularFile (file, DrumGizmoMidimap::maxXmlBytes, bytes, error))
        {
            why = "cannot read the MIDI map " + file.getFullPathName() + ": " + BoundedRead::reasonOnly (error, file);
            return false;
        }
        map.file = file;
        if (! DrumGizmoMidimap::readXml (bytes.getData(), bytes.getSize(), map))
        {
            why = "cannot use the MIDI map " + file.getFullPathName() + ": " + map.notes.joinIntoString ("; ");
            return false;
        }
        map.notes.insert (0, "MIDI map " + file.getFileName() + " (as given)");
        return true;
    }

    class Importer final : public KitImporter
    {
    public:
        juce::String formatName() const override { return "DrumGizmo kit"; }

        bool accepts (const juce::File& f) const override
        {
            if (f.isDirectory())
                return DrumGizmoImport::kitDocument (f) != juce::File();
            return f.hasFileExtension ("xml") && DrumGizmoKit::isKitFile (f);
        }

        bool read (const juce::File& f, const Options& options, BankDescription& bank) const override
        {
            bank = {};
            bank.report.source = f.getFileNameWithoutExtension();
            const auto document = DrumGizmoImport::kitDocument (f);
            if (document == juce::File())
            {
                bank.report.failed = true;
                bank.report.failure = f.getFileName() + " is not a DrumGizmo kit (no .xml with a <drumkit> root element)";
                return false;
            }
            DrumGizmoKit::Kit kit;
            if (! DrumGizmoKit::read (document, kit))
            {
                bank.report = kit.report;
                return false;
            }
            DrumGizmoMidimap::Map map;
            if (options.midimap != juce::File())
            {
                // A map the user names is what they asked for: one that cannot be used fails the
                // load rather than leaving every pad on a note of its own.
                juce::String why;
                if (! readGivenMap (options.midimap, map, why))
                {
                    bank.report.failed = true;
                    bank.report.failure = why;
                    return false;
                }
            }
            else
            {
                map = DrumGizmoMidimap::read (document, kit.name);
            }
            return DrumGizmoImport::describe (kit, map, bank);
        }
    };
}

const KitImporter& drumGizmoImporter()
{
    static const Importer importer;
    return importer;
}

juce::File DrumGizmoImport::kitDocument (const juce::File& f)
{
    if (! f.isDirectory())
        return f.existsAsFile() && DrumGizmoKit::isKitFile (f) ? f : juce::File();

    const auto named = f.getChildFile ("drumkit.xml");
    if (named.existsAsFile() && DrumGizmoKit::isKitFile (named))
        return named;
    juce::Array<juce::File> xmlFiles;
    for (const auto& entry : juce::RangedDirectoryIterator (f, false, "*.xml", juce::File::findFiles))
    {
        xmlFiles.add (entry.getFile());
        if (xmlFiles.size() >= maxXmlFilesLooked)
            break;
    }
    std::sort (xmlFiles.begin(), xmlFiles.end(), NaturalOrder::lessFile);
    for (const auto& x : xmlFiles)
        if (x != named && DrumGizmoKit::isKitFile (x))
            return x;
    return {};
}

juce::Array<juce::File> DrumGizmoImport::midimapsOf (const juce::File& fileOrFolder)
{
    const auto document = kitDocument (fileOrFolder);
    return document == juce::File() ? juce::Array<juce::File>() : DrumGizmoMidimap::mapsBeside (document);
}

bool DrumGizmoImport::describe (const DrumGizmoKit::Kit& kit, const DrumGizmoMidimap::Map& map, BankDescription& bank)
{
    bank = {};
    bank.name = kit.name;
    bank.report = kit.report;
    bank.report.padsLoaded = 0;
    auto& report = bank.report;
    if (kit.report.failed)
        return false;
    if (kit.instruments.empty())
    {
        report.failed = true;
        report.failure = kit.name + ": no instrument of the kit has anything to play";
        return false;
    }
    report.source = kit.name;
    report.notes.addArray (map.notes);

    bank.micChannels = DrumGizmoChannels::describe (kit.channels, report.notes);
    bank.kitBleed = 1.0f;

    const auto assignment = DrumGizmoMidimap::assign (kit, map);
    report.notes.addArray (assignment.notes);

    BankBuilder builder (bank, DrumGizmoKit::maxInstruments);
    const int count = builder.take ((int) kit.instruments.size(), "instruments");

    // An instrument no note of the map plays still gets its pad (to be played from the window
    // or given a note), on a note no other pad takes, from the top down.
    std::set<int> taken;
    for (int i = 0; i < count; ++i)
        if (! assignment.notesPerInstrument[(size_t) i].empty())
            taken.insert (assignment.notesPerInstrument[(size_t) i].front());
    int nextFree = 127;

    // Groups are names in DrumGizmo ("hihat"); the choke groups number them by first use.
    std::map<juce::String, int> groupNumbers;
    auto& chokes = builder.chokes();
    for (int i = 0; i < count; ++i)
        if (const auto& g = kit.instruments[(size_t) i].group; g.isNotEmpty())
            if (groupNumbers.emplace (g, (int) groupNumbers.size()).second)
                chokes.use (groupNumbers[g]);

    for (int i = 0; i < count; ++i)
    {
        const auto& instrument = kit.instruments[(size_t) i];
        auto pad = builder.newPad (i);
        pad.name = instrument.name.substring (0, 64);

        const auto& notes = assignment.notesPerInstrument[(size_t) i];
        int note = -1;
        if (! notes.empty())
        {
            note = notes.front();
            if (notes.size() > 1)
                report.notes.add (pad.name + ": on note " + juce::String (note) + "; the MIDI map also gives it "
                                  + noteList ({ notes.begin() + 1, notes.end() }) + " (a pad plays one note)");
        }
        else
        {
            while (nextFree >= 0 && taken.count (nextFree) != 0)
                --nextFree;
            note = juce::jmax (0, nextFree);
            taken.insert (note);
            report.notes.add (pad.name + ": no note of the MIDI map plays it; its pad is on note " + juce::String (note));
        }
        BankBuilder::set (pad, Settings::midiNote, note);

        if (instrument.group.isNotEmpty())
            BankBuilder::set (pad, Settings::chokeGroup, chokes.groupFor (groupNumbers[instrument.group]));

        const int files = instrument.choosesByPower() ? powerLayer (instrument, pad, report)
                                                      : velocityLayers (instrument, pad, builder, report);
        builder.add (std::move (pad), files);
    }

    // The notes are the map's, not a General MIDI position: the pads' own buses go by name.
    builder.finish (BankBuilder::Buses::byName);
    return true;
}
