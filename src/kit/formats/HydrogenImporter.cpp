#include "kit/formats/HydrogenImporter.h"
#include "kit/formats/BankBuilder.h"
#include "kit/formats/DrumKinds.h"
#include "kit/formats/DrumGizmoKit.h"
#include "model/TextNumber.h"
#include "kit/BoundedRead.h"
#include "kit/ArchiveCache.h"
#include "kit/KitPaths.h"
#include "kit/PadBankXml.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace
{
    // Hydrogen writes its envelope times in frames at the engine's rate; kits are made at 44.1 kHz.
    constexpr double envelopeFramesPerSecond = 44100.0;

    // JUCE's parser recurses once per level; real kits nest five or six deep.
    constexpr int maxXmlDepth = 48;
    constexpr int maxXmlElements = 200000;

    /** Parses the document within bounds JUCE's parser is known to take. */
    std::unique_ptr<juce::XmlElement> parseKitText (const juce::String& text)
    {
        if (! juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8() + 1))
            return nullptr;
        const auto found = PadBankXml::scan (text);
        if (found.elements > maxXmlElements || found.hasDoctype || found.hasInstructionInElement)
            return nullptr;
        if (! found.regular || found.depth > maxXmlDepth)
            return nullptr;
        return juce::XmlDocument::parse (text);
    }

    /** Tag names compared without a namespace prefix ("h2:layer" is "layer"). */
    juce::String localName (const juce::XmlElement& e)
    {
        const auto& tag = e.getTagName();
        const int colon = tag.lastIndexOfChar (':');
        return colon >= 0 ? tag.substring (colon + 1) : tag;
    }

    const juce::XmlElement* child (const juce::XmlElement& parent, const char* name)
    {
        for (auto* c : parent.getChildIterator())
            if (localName (*c) == name)
                return c;
        return nullptr;
    }

    std::vector<const juce::XmlElement*> children (const juce::XmlElement& parent, const char* name)
    {
        std::vector<const juce::XmlElement*> found;
        for (auto* c : parent.getChildIterator())
            if (localName (*c) == name)
                found.push_back (c);
        return found;
    }

    bool hasValue (const juce::XmlElement& parent, const char* name)
    {
        auto* c = child (parent, name);
        return c != nullptr && c->getAllSubText().trim().isNotEmpty();
    }

    juce::String text (const juce::XmlElement& parent, const char* name)
    {
        auto* c = child (parent, name);
        return c != nullptr ? c->getAllSubText().trim() : juce::String();
    }

    /** A number, or the fallback when absent, empty or not finite. */
    double number (const juce::XmlElement& parent, const char* name, double fallback)
    {
        if (! hasValue (parent, name))
            return fallback;
        const auto value = TextNumber::real (text (parent, name));
        return std::isfinite (value) ? value : fallback;
    }

    bool flag (const juce::XmlElement& parent, const char* name, bool fallback)
    {
        if (! hasValue (parent, name))
            return fallback;
        const auto t = text (parent, name).toLowerCase();
        return t == "true" || t == "1";
    }

    /** One layer as the kit lists it. */
    struct SourceLayer
    {
        juce::String file;
        float low = 0.0f, high = 1.0f;
        float gain = 1.0f, pitch = 0.0f;
    };

    /** A velocity stretch; the engine's ranges are inclusive at both ends. */
    struct Span
    {
        float low, high;
    };

    /** What is left of `span` once the stretches already taken are removed: the first layer
        listed that contains a velocity is the one Hydrogen plays, so later ones only keep the
        velocities no earlier layer claims. */
    std::vector<Span> unclaimed (Span span, const std::vector<Span>& taken)
    {
        std::vector<Span> pieces { span };
        for (const auto& t : taken)
        {
            std::vector<Span> next;
            for (const auto& p : pieces)
            {
                if (t.high < p.low || t.low > p.high)
                {
                    next.push_back (p);
                    continue;
                }
                if (p.low < t.low)
                    next.push_back ({ p.low, std::nextafter (t.low, -1.0f) });
                if (t.high < p.high)
                    next.push_back ({ std::nextafter (t.high, 2.0f), p.high });
            }
            pieces = std::move (next);
        }
        return pieces;
    }

    /** A stretch of velocities and the listed layer that plays it. */
    struct Piece
    {
        float low, high;
        int layer;
    };

    /** Hydrogen's choice at a velocity no layer's range holds: the layer whose start is
        nearest, the first listed on a tie, none when every start is a whole range away. */
    int nearestStart (float v, const std::vector<Span>& listed)
    {
        float shortest = 1.0f;
        int nearest = -1;
        for (size_t i = 0; i < listed.size(); ++i)
            if (const float distance = std::abs (listed[i].low - v); distance < shortest)
            {
                shortest = distance;
                nearest = (int) i;
            }
        return nearest;
    }

    /** The stretches of 0..1 that no range holds. */
    std::vector<Span> holes (std::vector<Span> ranges)
    {
        std::sort (ranges.begin(), ranges.end(), [] (const Span& a, const Span& b) { return a.low < b.low; });
        std::vector<Span> found;
        float from = 0.0f;   // the lowest velocity not yet known to be held
        for (const auto& r : ranges)
        {
            if (r.low > r.high || r.high < from)
                continue;
            if (r.low > from)
                found.push_back ({ from, juce::jmin (1.0f, std::nextafter (r.low, -1.0f)) });
            from = std::nextafter (r.high, 2.0f);
            if (from > 1.0f)
                return found;
        }
        found.push_back ({ from, 1.0f });
        return found;
    }

    /** Non-negative floats by their bit patterns, which order them as their values do: the
        next float up is the next pattern. */
    float floatAt (uint32_t bits)
    {
        float f;
        std::memcpy (&f, &bits, sizeof f);
        return f;
    }

    uint32_t bitsOf (float f)
    {
        uint32_t bits;
        std::memcpy (&bits, &f, sizeof bits);
        return bits;
    }

    /** A hole cut where the nearest start changes. Each layer's share of a hole is one stretch
        (nearer starts take over as the velocity rises), so the end of each share is found by
        halving over the floats between. */
    void splitHole (Span hole, const std::vector<Span>& listed, std::vector<Piece>& pieces)
    {
        float from = hole.low;
        while (from <= hole.high)
        {
            const int layer = nearestStart (from, listed);
            uint32_t lastSame = bitsOf (from), beyond = bitsOf (hole.high) + 1;
            while (beyond - lastSame > 1)
            {
                const uint32_t middle = lastSame + (beyond - lastSame) / 2;
                (nearestStart (floatAt (middle), listed) == layer ? lastSame : beyond) = middle;
            }
            if (layer >= 0)
                pieces.push_back ({ from, floatAt (lastSame), layer });
            from = floatAt (lastSame + 1);
        }
    }

    /** Moves the edges between pieces so that every MIDI velocity, scaled as the engine scales
        it, lands in the piece Hydrogen's own scaling (the velocity over 127, rounded once)
        chooses: the two differ by a float's last bit at some velocities. */
    void alignMidiVelocities (std::vector<Piece>& pieces)
    {
        auto holding = [&pieces] (float v)
        {
            for (size_t i = 0; i < pieces.size(); ++i)
                if (pieces[i].low <= v && v <= pieces[i].high)
                    return (int) i;
            return -1;
        };
        for (int velocity = 1; velocity <= 127; ++velocity)
        {
            const float hydrogen = (float) velocity / 127.0f;
            const float engine = juce::MidiMessage::noteOn (1, 60, (juce::uint8) velocity).getFloatVelocity();
            const int want = holding (hydrogen), got = holding (engine);
            if (want < 0 || got < 0 || want == got)
                continue;
            auto& w = pieces[(size_t) want];
            auto& g = pieces[(size_t) got];
            if (engine < hydrogen)
            {
                g.high = std::nextafter (engine, -1.0f);
                w.low = engine;
            }
            else
            {
                g.low = std::nextafter (engine, 2.0f);
                w.high = engine;
            }
        }
        pieces.erase (std::remove_if (pieces.begin(), pieces.end(), [] (const Piece& p) { return p.low > p.high; }), pieces.end());
    }

    /** The stretches of 0..1 each listed layer plays in Hydrogen, in velocity order, touching
        pieces of one layer joined: the first listed layer holding a velocity plays it, and a
        velocity none holds plays the layer whose start is nearest. */
    std::vector<Piece> hydrogenPieces (const std::vector<Span>& listed)
    {
        std::vector<Piece> pieces;
        std::vector<Span> taken;
        for (size_t i = 0; i < listed.size(); ++i)
        {
            const auto span = listed[i];
            if (span.low > span.high)
                continue;
            for (const auto& p : unclaimed ({ juce::jmax (0.0f, span.low), juce::jmin (1.0f, span.high) }, taken))
                if (p.low <= p.high)
                    pieces.push_back ({ p.low, p.high, (int) i });
            taken.push_back (span);
        }
        for (const auto& hole : holes (listed))
            splitHole (hole, listed, pieces);

        std::sort (pieces.begin(), pieces.end(), [] (const Piece& a, const Piece& b) { return a.low < b.low; });
        alignMidiVelocities (pieces);

        std::vector<Piece> joined;
        for (const auto& p : pieces)
        {
            if (! joined.empty() && joined.back().layer == p.layer && std::nextafter (joined.back().high, 2.0f) == p.low)
                joined.back().high = p.high;
            else
                joined.push_back (p);
        }
        return joined;
    }

    std::vector<SourceLayer> layersOf (const juce::XmlElement& instrument, LoadReport& report, const juce::String& instrumentName)
    {
        auto read = [] (const juce::XmlElement& layer, float extraGain)
        {
            SourceLayer l;
            l.file = text (layer, "filename");
            // As written: a start outside 0..1 still counts in the nearest-start choice.
            l.low = (float) juce::jlimit (-2.0, 3.0, number (layer, "min", 0.0));
            l.high = (float) juce::jlimit (-2.0, 3.0, number (layer, "max", 1.0));
            l.gain = (float) juce::jlimit (0.0, 16.0, number (layer, "gain", 1.0) * extraGain);
            l.pitch = (float) juce::jlimit (-48.0, 48.0, number (layer, "pitch", 0.0));
            return l;
        };

        std::vector<SourceLayer> layers;

        // 1.x: components each holding layers. Hydrogen sounds every component at once; a pad
        // plays one layer per hit, so the first component with layers is kept.
        const auto components = children (instrument, "instrumentComponent");
        for (auto* component : components)
        {
            const auto gain = (float) juce::jlimit (0.0, 16.0, number (*component, "gain", 1.0));
            for (auto* layer : children (*component, "layer"))
                layers.push_back (read (*layer, gain));
            if (! layers.empty())
            {
                if (components.size() > 1)
                    report.notes.add (instrumentName + ": only the first of " + juce::String ((int) components.size())
                                      + " components was imported");
                break;
            }
        }

        // 0.9: layers straight under the instrument.
        if (layers.empty())
            for (auto* layer : children (instrument, "layer"))
                layers.push_back (read (*layer, 1.0f));

        // The oldest kits: one file, all velocities.
        if (layers.empty() && hasValue (instrument, "filename"))
        {
            SourceLayer l;
            l.file = text (instrument, "filename");
            layers.push_back (l);
        }
        return layers;
    }

    juce::File resolveSample (const juce::File& kitFolder, const juce::String& name)
    {
        if (juce::File::isAbsolutePath (name.replaceCharacter ('\\', '/')))
            return kitFolder.getChildFile (juce::File::createFileWithoutCheckingPath (name).getFileName());
        return KitPaths::resolve (kitFolder, name);
    }

    juce::File findKitXml (const juce::File& folder)
    {
        if (folder.getChildFile ("drumkit.xml").existsAsFile())
            return folder.getChildFile ("drumkit.xml");
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findDirectories))
            if (entry.getFile().getChildFile ("drumkit.xml").existsAsFile())
                return entry.getFile().getChildFile ("drumkit.xml");
        return {};
    }

    /** The samples of a kit read from an archive name the archive and their member in it, so
        that kits and sessions saved from it survive the cache being cleared (the extracted
        copies are only a place to read them from). */
    void referToArchive (BankDescription& bank, const juce::File& archiveFile, const juce::File& content)
    {
        for (auto& pad : bank.pads)
            for (auto& layer : pad.layers)
                for (auto& ref : layer.samples)
                    if (const auto member = ArchiveCache::memberPath (ref.file, content); member.isNotEmpty())
                    {
                        ref.archive = archiveFile;
                        ref.member = member;
                    }
    }

    class Importer final : public KitImporter
    {
    public:
        juce::String formatName() const override { return "Hydrogen kit"; }

        bool accepts (const juce::File& f) const override
        {
            // DrumGizmo names its kits drumkit.xml too; the root element tells them apart.
            if (f.isDirectory())
                return f.getChildFile ("drumkit.xml").existsAsFile() && ! DrumGizmoKit::isKitFile (f.getChildFile ("drumkit.xml"));
            if (f.getFileName().equalsIgnoreCase ("drumkit.xml"))
                return ! DrumGizmoKit::isKitFile (f);
            return f.hasFileExtension ("h2drumkit");
        }

        bool read (const juce::File& f, const Options& options, BankDescription& bank) const override
        {
            auto fail = [&bank] (const juce::String& why)
            {
                bank.report.failed = true;
                bank.report.failure = why;
                return false;
            };
            bank = {};
            bank.report.source = f.getFileNameWithoutExtension();
            juce::File xml;
            ArchiveCache::Lease unpacked;   // held while the kit is read
            if (f.isDirectory())
            {
                xml = f.getChildFile ("drumkit.xml");
            }
            else if (f.hasFileExtension ("h2drumkit"))
            {
                const auto cache = options.cacheFolder != juce::File() ? options.cacheFolder : ArchiveCache::defaultFolder();
                unpacked = ArchiveCache::open (f, cache, bank.report);
                if (! unpacked.isValid())
                    return false;
                xml = findKitXml (unpacked.folder());
                if (xml == juce::File())
                    return fail (f.getFileName() + " holds no drumkit.xml");
            }
            else
            {
                xml = f;
            }

            if (! xml.exists())   // anything else there is refused by the reader, with its kind
                return fail ("no drumkit.xml in " + f.getFileName());

            juce::MemoryBlock data;
            juce::String error;
            if (! BoundedRead::regularFile (xml, HydrogenKit::maxXmlBytes, data, error))
                return fail (error);

            auto report = bank.report;
            bank.report = {};
            const bool ok = HydrogenKit::readXml (data.getData(), data.getSize(), xml.getParentDirectory(), bank);
            // Keep what the archive step found next to what the document step found.
            report.missing.addArray (bank.report.missing);
            report.refused.addArray (bank.report.refused);
            report.dropped.addArray (bank.report.dropped);
            report.notes.addArray (bank.report.notes);
            report.failed = bank.report.failed;
            report.failure = bank.report.failure;
            report.padsLoaded = bank.report.padsLoaded;
            report.layersLoaded = bank.report.layersLoaded;
            report.filesLoaded = bank.report.filesLoaded;
            if (bank.report.source.isNotEmpty())
                report.source = bank.report.source;
            bank.report = report;
            if (unpacked.isValid())
                referToArchive (bank, f, unpacked.folder());
            return ok;
        }
    };
}

const KitImporter& hydrogenImporter()
{
    static const Importer importer;
    return importer;
}

bool HydrogenKit::readXml (const void* data, size_t numBytes, const juce::File& kitFolder, BankDescription& bank)
{
    auto& report = bank.report;
    auto fail = [&report] (const juce::String& why)
    {
        report.failed = true;
        report.failure = why;
        return false;
    };

    if (numBytes > (size_t) maxXmlBytes)
        return fail ("drumkit.xml is too large");

    const auto documentText = KitPaths::textFromBytes (data, numBytes);

    const auto root = parseKitText (documentText);
    if (root == nullptr || localName (*root) != "drumkit_info")
        return fail ("not a Hydrogen drumkit.xml");

    bank.name = text (*root, "name");
    if (bank.name.isNotEmpty())
        report.source = bank.name;

    std::vector<const juce::XmlElement*> instruments;
    if (auto* list = child (*root, "instrumentList"))
        instruments = children (*list, "instrument");
    if (instruments.empty())
        return fail ("the kit lists no instruments");

    BankBuilder builder (bank, maxInstruments);
    const int count = builder.take ((int) instruments.size(), "instruments");
    instruments.resize ((size_t) count);

    // MIDI notes: the kit's own when they tell the instruments apart, else one per position.
    std::set<int> notes;
    bool notesUsable = true;
    for (auto* instrument : instruments)
    {
        const auto note = number (*instrument, "midiOutNote", -1.0);
        if (note < 0.0 || note > 127.0 || ! notes.insert ((int) note).second)
            notesUsable = false;
    }
    if (! notesUsable)
        report.notes.add ("the kit's MIDI notes are missing or repeated: notes follow the pad order from 36");

    auto& chokes = builder.chokes();
    for (auto* instrument : instruments)
    {
        const auto group = number (*instrument, "muteGroup", -1.0);
        if (group >= 0.0 && group < 1.0e9)
            chokes.use ((juce::int64) group);
    }

    const double kitVolume = [&root]
    {
        // 1.x kits give each component a volume; the first is the one imported.
        if (auto* list = child (*root, "componentList"))
            if (auto* component = child (*list, "drumkitComponent"))
                return juce::jlimit (0.0, 16.0, number (*component, "volume", 1.0));
        return 1.0;
    }();

    for (int i = 0; i < count; ++i)
    {
        const auto& instrument = *instruments[(size_t) i];
        auto pad = builder.newPad (i);
        const auto name = text (instrument, "name");
        pad.name = name.isNotEmpty() ? name.substring (0, 64) : "Instrument " + juce::String (i + 1);

        // Level: whatever the pad's volume range cannot hold moves into the layers.
        const double level = juce::jlimit (0.0, 64.0, number (instrument, "volume", 1.0) * number (instrument, "gain", 1.0) * kitVolume);
        const double maxVolume = Settings::pad (Settings::volume).maximum;
        const float excess = level > maxVolume ? (float) (level / maxVolume) : 1.0f;
        BankBuilder::set (pad, Settings::volume, juce::jmin (level, maxVolume));

        if (hasValue (instrument, "pan_L") || hasValue (instrument, "pan_R"))
        {
            // Two channel levels, the louder at 1: the balance between them is the pan.
            const double left = juce::jlimit (0.0, 1.0, number (instrument, "pan_L", 1.0));
            const double right = juce::jlimit (0.0, 1.0, number (instrument, "pan_R", 1.0));
            const double louder = juce::jmax (left, right);
            BankBuilder::set (pad, Settings::pan, louder > 0.0 ? (right - left) / louder : 0.0);
        }
        else
        {
            BankBuilder::set (pad, Settings::pan, number (instrument, "pan", 0.0));
        }

        BankBuilder::set (pad, Settings::pitch, number (instrument, "pitchOffset", 0.0));
        BankBuilder::set (pad, Settings::midiNote, notesUsable ? number (instrument, "midiOutNote", 36.0) : 36.0 + i);

        const auto group = number (instrument, "muteGroup", -1.0);
        if (group >= 0.0 && group < 1.0e9)
            BankBuilder::set (pad, Settings::chokeGroup, chokes.groupFor ((juce::int64) group));

        if (hasValue (instrument, "isMuted"))
            BankBuilder::set (pad, Settings::mute, flag (instrument, "isMuted", false) ? 1.0 : 0.0);
        if (hasValue (instrument, "isStopNote"))
            BankBuilder::set (pad, Settings::oneShot, flag (instrument, "isStopNote", false) ? 0.0 : 1.0);

        if (hasValue (instrument, "Attack"))  BankBuilder::set (pad, Settings::attack, number (instrument, "Attack", 0.0) / envelopeFramesPerSecond);
        if (hasValue (instrument, "Decay"))   BankBuilder::set (pad, Settings::decay, number (instrument, "Decay", 0.0) / envelopeFramesPerSecond);
        if (hasValue (instrument, "Sustain")) BankBuilder::set (pad, Settings::sustain, number (instrument, "Sustain", 1.0));
        if (hasValue (instrument, "Release")) BankBuilder::set (pad, Settings::release, number (instrument, "Release", 0.0) / envelopeFramesPerSecond);

        if (flag (instrument, "filterActive", false))
        {
            // The cutoff is a 0..1 control; across the audible range on a log scale.
            const double control = juce::jlimit (0.0, 1.0, number (instrument, "filterCutoff", 1.0));
            BankBuilder::set (pad, Settings::filterCutoff, 20.0 * std::pow (1000.0, control));
        }

        std::vector<SourceLayer> playable;
        for (const auto& source : layersOf (instrument, report, pad.name))
        {
            if (source.file.isEmpty())
            {
                report.refused.add (pad.name + ": a layer names no file");
                continue;
            }
            if (source.file.length() > 1024)
            {
                report.refused.add (pad.name + ": a file name longer than 1024 characters");
                continue;
            }
            const auto file = resolveSample (kitFolder, source.file);
            if (! KitPaths::isInside (file, kitFolder))
            {
                report.refused.add (source.file + ": outside the kit's folder");
                continue;
            }
            if (! file.existsAsFile())
            {
                report.missing.addIfNotAlreadyThere (file.getFullPathName());
                continue;
            }
            // Hydrogen itself keeps 16 by default; the bound also keeps the choice's cost
            // (quadratic in the layers) small whatever a damaged kit lists.
            if (! builder.takesLayer (pad.name, (int) playable.size()))
                break;
            playable.push_back (source);
            playable.back().file = file.getFullPathName();
        }

        std::vector<Span> listed;
        for (const auto& source : playable)
            listed.push_back ({ source.low, source.high });
        const auto pieces = hydrogenPieces (listed);
        std::vector<bool> played (playable.size(), false);
        for (const auto& piece : pieces)
        {
            const auto& source = playable[(size_t) piece.layer];
            played[(size_t) piece.layer] = true;
            LayerDescription layer;
            layer.velocityLow = piece.low;
            layer.velocityHigh = piece.high;
            layer.gain = source.gain * excess;
            layer.tuning = source.pitch;
            layer.samples.push_back ({ juce::File (source.file) });
            pad.layers.push_back (std::move (layer));
        }
        for (size_t k = 0; k < playable.size(); ++k)
            if (! played[k] && playable[k].low > playable[k].high)
                report.notes.add (pad.name + ": " + juce::File (playable[k].file).getFileName()
                                  + " has an empty velocity range and is never played");

        std::stable_sort (pad.layers.begin(), pad.layers.end(),
                          [] (const LayerDescription& a, const LayerDescription& b) { return a.velocityLow < b.velocityLow; });
        builder.add (std::move (pad));
    }

    // Buses by what each instrument is: a kit's order says nothing about which bus it wants.
    builder.finish (notesUsable ? BankBuilder::Buses::byNameOrKitNote : BankBuilder::Buses::byName);
    return true;
}

bool HydrogenKit::extractArchive (const juce::File& archiveFile, const juce::File& cacheRoot, juce::File& kitFolder,
                                  LoadReport& report, ArchiveLimits limits)
{
    const auto lease = ArchiveCache::open (archiveFile, cacheRoot, report, limits);
    if (! lease.isValid())
        return false;
    kitFolder = findKitXml (lease.folder()).getParentDirectory();
    if (kitFolder != juce::File())
        return true;
    report.failed = true;
    report.failure = archiveFile.getFileName() + " holds no drumkit.xml";
    return false;
}
