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
#include <map>
#include <numeric>
#include <set>

namespace
{
    // Hydrogen writes its envelope times in frames at the engine's rate; kits are made at 44.1 kHz.
    constexpr double envelopeFramesPerSecond = 44100.0;

    // JUCE's parser recurses once per level; real kits nest five or six deep.
    constexpr int maxXmlDepth = 48;
    constexpr int maxXmlElements = 200000;

    // Samples one pad's hits may name in all (a full layer of variations of every component, a
    // few times over).
    constexpr size_t maxStreamsPerPad = (size_t) BankLimits::maxVariationsPerLayer * BankLimits::maxSamplesPerVariation * 4;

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

    /** One instrumentComponent: its layers, gains already multiplied in. */
    struct SourceComponent
    {
        std::vector<SourceLayer> layers;
    };

    std::vector<SourceComponent> componentsOf (const juce::XmlElement& instrument, const std::map<int, double>& componentVolumes,
                                               double firstVolume)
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

        // 1.x: components each holding layers, every component sounding at once, each at its
        // own gain and its kit component's volume (relative to the first's, which the pad's
        // level carries).
        std::vector<SourceComponent> components;
        for (auto* component : children (instrument, "instrumentComponent"))
        {
            double gain = juce::jlimit (0.0, 16.0, number (*component, "gain", 1.0));
            const auto id = number (*component, "component_id", -1.0);
            if (const auto v = componentVolumes.find ((int) id); id >= 0.0 && id < 1.0e6 && v != componentVolumes.end() && firstVolume > 0.0)
                gain = juce::jlimit (0.0, 16.0, gain * v->second / firstVolume);
            SourceComponent c;
            for (auto* layer : children (*component, "layer"))
                c.layers.push_back (read (*layer, (float) gain));
            if (! c.layers.empty())
                components.push_back (std::move (c));
        }

        // 0.9: layers straight under the instrument.
        if (components.empty())
        {
            SourceComponent c;
            for (auto* layer : children (instrument, "layer"))
                c.layers.push_back (read (*layer, 1.0f));
            // The oldest kits: one file, all velocities.
            if (c.layers.empty() && hasValue (instrument, "filename"))
            {
                SourceLayer l;
                l.file = text (instrument, "filename");
                c.layers.push_back (l);
            }
            if (! c.layers.empty())
                components.push_back (std::move (c));
        }
        return components;
    }

    /** How an instrument picks a component's layer at a velocity (sampleSelectionAlgo). */
    enum class Selection { velocity, roundRobin, random };

    Selection selectionOf (const juce::XmlElement& instrument)
    {
        const auto algo = text (instrument, "sampleSelectionAlgo").toUpperCase();
        if (algo == "ROUND_ROBIN")
            return Selection::roundRobin;
        if (algo == "RANDOM")
            return Selection::random;
        return Selection::velocity;
    }

    /** What one component plays over a stretch of velocities: the layers it takes in turn
        (one for VELOCITY). */
    using Candidates = std::vector<int>;

    /** A component's choice over 0..1 as stretches: VELOCITY's pieces, and for ROUND_ROBIN
        every layer whose range holds the velocity (the VELOCITY piece where none does). */
    struct Stretch
    {
        float low, high;
        Candidates layers;
    };

    std::vector<Stretch> stretchesOf (const std::vector<SourceLayer>& layers, Selection selection)
    {
        std::vector<Span> listed;
        for (const auto& l : layers)
            listed.push_back ({ l.low, l.high });
        const auto pieces = hydrogenPieces (listed);
        std::vector<Stretch> result;
        if (selection == Selection::velocity)
        {
            for (const auto& p : pieces)
                result.push_back ({ p.low, p.high, { p.layer } });
            return result;
        }
        std::vector<float> cuts;
        for (const auto& p : pieces)
        {
            cuts.push_back (p.low);
            cuts.push_back (std::nextafter (p.high, 2.0f));
        }
        for (const auto& l : layers)
            if (l.low <= l.high)
            {
                cuts.push_back (juce::jlimit (0.0f, 1.0f, l.low));
                cuts.push_back (std::nextafter (juce::jlimit (0.0f, 1.0f, l.high), 2.0f));
            }
        std::sort (cuts.begin(), cuts.end());
        cuts.erase (std::unique (cuts.begin(), cuts.end()), cuts.end());
        for (size_t k = 0; k + 1 < cuts.size(); ++k)
        {
            const float low = cuts[k], high = std::nextafter (cuts[k + 1], -1.0f);
            if (low > 1.0f || high < 0.0f || low > high)
                continue;
            Candidates inRange;
            for (size_t i = 0; i < layers.size(); ++i)
                if (layers[i].low <= low && high <= layers[i].high)
                    inRange.push_back ((int) i);
            if (inRange.empty())
                for (const auto& p : pieces)
                    if (p.low <= low && high <= p.high)
                        inRange.push_back (p.layer);
            if (inRange.empty())
                continue;
            if (! result.empty() && result.back().layers == inRange && std::nextafter (result.back().high, 2.0f) == low)
                result.back().high = high;
            else
                result.push_back ({ low, high, inRange });
        }
        return result;
    }

    /** Every component's choice, cut wherever any of them changes: each stretch of velocities
        with what each component plays there (empty where one plays nothing). */
    struct Combined
    {
        float low, high;
        std::vector<Candidates> perComponent;
    };

    std::vector<Combined> combine (const std::vector<std::vector<Stretch>>& components)
    {
        std::vector<float> cuts;
        for (const auto& c : components)
            for (const auto& s : c)
            {
                cuts.push_back (s.low);
                cuts.push_back (std::nextafter (s.high, 2.0f));
            }
        std::sort (cuts.begin(), cuts.end());
        cuts.erase (std::unique (cuts.begin(), cuts.end()), cuts.end());
        std::vector<Combined> result;
        std::vector<size_t> at (components.size(), 0);   // each component's first stretch not yet passed
        for (size_t k = 0; k + 1 < cuts.size(); ++k)
        {
            Combined piece { cuts[k], std::nextafter (cuts[k + 1], -1.0f), {} };
            bool any = false;
            for (size_t c = 0; c < components.size(); ++c)
            {
                const auto& list = components[c];
                while (at[c] < list.size() && list[at[c]].high < piece.low)
                    ++at[c];
                Candidates here;
                if (at[c] < list.size() && list[at[c]].low <= piece.low && piece.high <= list[at[c]].high)
                    here = list[at[c]].layers;
                any = any || ! here.empty();
                piece.perComponent.push_back (here);
            }
            if (! any)
                continue;
            if (! result.empty() && result.back().perComponent == piece.perComponent
                && std::nextafter (result.back().high, 2.0f) == piece.low)
                result.back().high = piece.high;
            else
                result.push_back (std::move (piece));
        }
        return result;
    }

    /** The pad's layers: one per combined stretch. Its variations combine one sample of every
        component sounding there: variation i plays component c's candidate i mod n_c. There are
        as many variations as the least common multiple of the n_c (up to what a layer holds, else
        the largest n_c), so that each component keeps its own turn exactly. A stretch where a
        single layer sounds is a layer as before components: that sample at the layer's gain and
        pitch, with no hit. */
    void addLayers (const std::vector<SourceComponent>& components, const std::vector<Combined>& pieces, float excess,
                    PadDescription& pad, LoadReport& report)
    {
        // A damaged kit could ask for thousands of stretches of hundreds of variations of dozens
        // of samples; what a pad holds is reached long before that.
        size_t streams = 0;
        for (const auto& piece : pieces)
        {
            if (pad.layers.size() >= (size_t) BankLimits::maxLayersPerPad || streams > maxStreamsPerPad)
            {
                report.dropped.addIfNotAlreadyThere (pad.name + ": layers beyond the first " + juce::String ((int) pad.layers.size())
                                                     + " were not loaded");
                return;
            }
            LayerDescription layer;
            layer.velocityLow = piece.low;
            layer.velocityHigh = piece.high;

            std::vector<std::pair<size_t, const Candidates*>> sounding;
            for (size_t c = 0; c < piece.perComponent.size(); ++c)
                if (! piece.perComponent[c].empty())
                    sounding.push_back ({ c, &piece.perComponent[c] });
            if (sounding.size() == 1 && sounding.front().second->size() == 1)
            {
                const auto& source = components[sounding.front().first].layers[(size_t) sounding.front().second->front()];
                layer.gain = source.gain * excess;
                layer.tuning = source.pitch;
                layer.samples.push_back ({ juce::File (source.file) });
                pad.layers.push_back (std::move (layer));
                continue;
            }

            size_t variations = 1, largest = 1;
            for (const auto& [c, candidates] : sounding)
            {
                largest = juce::jmax (largest, candidates->size());
                variations = std::lcm (variations, candidates->size());
                if (variations > (size_t) BankLimits::maxVariationsPerLayer)
                    variations = (size_t) BankLimits::maxVariationsPerLayer + 1;
            }
            if (variations > (size_t) BankLimits::maxVariationsPerLayer)
                variations = largest;

            layer.gain = excess;
            auto placed = [&components] (size_t c, int index)
            {
                const auto& source = components[c].layers[(size_t) index];
                StreamDescription s;
                s.sample = SampleRef (juce::File (source.file));
                s.placement.gain = source.gain;
                s.placement.tuning = source.pitch;
                return s;
            };
            for (size_t i = 0; i < variations; ++i)
            {
                HitDescription hit;
                for (size_t k = 0; k < sounding.size(); ++k)
                {
                    const auto& [c, candidates] = sounding[k];
                    auto s = placed (c, (*candidates)[i % candidates->size()]);
                    if (k == 0)
                    {
                        layer.samples.push_back (s.sample);
                        hit.first = s.placement;
                    }
                    else
                    {
                        hit.others.push_back (std::move (s));
                    }
                }
                streams += 1 + hit.others.size();
                layer.hits.push_back (std::move (hit));
            }
            pad.layers.push_back (std::move (layer));
        }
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
        auto refer = [&] (SampleRef& ref)
        {
            if (const auto member = ArchiveCache::memberPath (ref.file, content); member.isNotEmpty())
            {
                ref.archive = archiveFile;
                ref.member = member;
            }
        };
        for (auto& pad : bank.pads)
            for (auto& layer : pad.layers)
            {
                for (auto& ref : layer.samples)
                    refer (ref);
                for (auto& hit : layer.hits)
                    for (auto& other : hit.others)
                        refer (other.sample);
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

    // 1.x kits give each component a volume: the first's is in every pad's level, the others'
    // relative to it in their components' gains.
    std::map<int, double> componentVolumes;
    if (auto* list = child (*root, "componentList"))
        for (auto* component : children (*list, "drumkitComponent"))
        {
            const auto id = number (*component, "id", (double) componentVolumes.size());
            if (id >= 0.0 && id < 1.0e6 && componentVolumes.size() < 1024)
                componentVolumes.emplace ((int) id, juce::jlimit (0.0, 16.0, number (*component, "volume", 1.0)));
        }
    const double kitVolume = [&root]
    {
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

        const auto selection = selectionOf (instrument);
        std::vector<SourceComponent> components;
        for (const auto& listed : componentsOf (instrument, componentVolumes, kitVolume))
        {
            SourceComponent playable;
            for (const auto& source : listed.layers)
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
                if (! builder.takesLayer (pad.name, (int) playable.layers.size()))
                    break;
                playable.layers.push_back (source);
                playable.layers.back().file = file.getFullPathName();
            }
            if (playable.layers.empty())
                continue;
            if ((int) components.size() >= BankLimits::maxSamplesPerVariation)
            {
                report.dropped.add (pad.name + ": components beyond the first " + juce::String (BankLimits::maxSamplesPerVariation)
                                    + " were not loaded");
                break;
            }
            components.push_back (std::move (playable));
        }

        bool anyInTurn = false;
        std::vector<std::vector<Stretch>> stretches;
        for (const auto& component : components)
        {
            stretches.push_back (stretchesOf (component.layers, selection));
            std::vector<bool> played (component.layers.size(), false);
            for (const auto& stretch : stretches.back())
            {
                anyInTurn = anyInTurn || stretch.layers.size() > 1;
                for (auto index : stretch.layers)
                    played[(size_t) index] = true;
            }
            for (size_t k = 0; k < component.layers.size(); ++k)
                if (! played[k] && component.layers[k].low > component.layers[k].high)
                    report.notes.add (pad.name + ": " + juce::File (component.layers[k].file).getFileName()
                                      + " has an empty velocity range and is never played");
        }
        if (selection == Selection::random && anyInTurn)
            report.notes.add (pad.name + ": its layers are chosen at random in Hydrogen; here they are played in turn");
        addLayers (components, combine (stretches), excess, pad, report);

        int files = 0;
        for (const auto& layer : pad.layers)
        {
            files += (int) layer.samples.size();
            for (const auto& hit : layer.hits)
                files += (int) hit.others.size();
        }
        std::stable_sort (pad.layers.begin(), pad.layers.end(),
                          [] (const LayerDescription& a, const LayerDescription& b) { return a.velocityLow < b.velocityLow; });
        builder.add (std::move (pad), files);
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
