#include "kit/PadBankXml.h"
#include "model/TextNumber.h"
#include "kit/PathPortability.h"
#include "kit/formats/SoundDescriptions.h"
#include "model/BankLimits.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    constexpr int defaultNumPads = 12;

    /** A finite real attribute, or the fallback when it is missing, out of range, NaN or
        infinite; text without a number reads as 0, as JUCE's conversion gives it. */
    float readReal (const juce::XmlElement& e, const char* name, float fallback)
    {
        if (! e.hasAttribute (name))
            return fallback;
        bool outOfRange = false;
        const auto narrowed = (float) TextNumber::real (e.getStringAttribute (name), &outOfRange);
        return std::isfinite (narrowed) && ! outOfRange ? narrowed : fallback;
    }

    /** The framework's integer reading (leading blanks, a sign, then digits; 0 for text without
        digits), but saturating instead of overflowing on absurdly long numbers. */
    juce::int64 parseInteger (const juce::String& text)
    {
        auto p = text.getCharPointer().findEndOfWhitespace();
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        constexpr juce::int64 limit = std::numeric_limits<juce::int64>::max() / 10 - 10;
        juce::int64 value = 0;
        while (p.isDigit())
        {
            value = value < limit ? value * 10 + (juce::int64) (p.getAndAdvance() - '0') : limit;
            if (value == limit)
                ++p;
        }
        return negative ? -value : value;
    }

    int readInt (const juce::XmlElement& e, const char* name, int fallback)
    {
        if (! e.hasAttribute (name))
            return fallback;
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                   (juce::int64) std::numeric_limits<int>::max(),
                                   parseInteger (e.getStringAttribute (name)));
    }

    juce::uint32 readColour (const juce::XmlElement& e, juce::uint32 fallback)
    {
        // Written as a signed 32-bit integer; the unsigned spelling of the same bits reads the same.
        return e.hasAttribute ("colour") ? (juce::uint32) parseInteger (e.getStringAttribute ("colour")) : fallback;
    }

    juce::File resolvePath (const juce::String& path, const juce::File& baseFolder)
    {
        if (juce::File::isAbsolutePath (path) || baseFolder == juce::File())
            return juce::File (path);
        return baseFolder.getChildFile (path);
    }

    /** The file a location attribute names (see writeLocation): relative to the kit's folder
        first when the document has that form too, then the attribute itself (the absolute
        path), which is also what is kept when neither is there: a document with only that
        attribute reads exactly as it always has. A file found elsewhere than the attribute
        itself says is listed in `relocated`. */
    juce::File readLocation (const juce::XmlElement& e, const juce::String& name, const juce::File& baseFolder,
                             std::vector<PadBankXml::Relocated>* relocated)
    {
        const auto asWritten = resolvePath (e.getStringAttribute (name), baseFolder);
        const auto relative = e.getStringAttribute (name + "Relative");
        if (relative.isEmpty() || baseFolder == juce::File() || juce::File::isAbsolutePath (relative))
            return asWritten;

        const auto beside = baseFolder.getChildFile (relative);
        if (beside.exists())
        {
            if (relocated != nullptr && beside != asWritten && ! asWritten.exists())
                relocated->push_back ({ asWritten, beside });
            return beside;
        }
        return asWritten;
    }
}

namespace
{
    juce::int64 readInt64 (const juce::XmlElement& e, const char* name, juce::int64 fallback)
    {
        return e.hasAttribute (name) ? parseInteger (e.getStringAttribute (name)) : fallback;
    }

    /** A pad setting's attribute: its table value, clamped, or the pad's default when absent
        or unreadable. Toggles also read the words a person might write. */
    float readSetting (const juce::XmlElement& e, int padIndex, int s)
    {
        const auto& spec = Settings::pad (s);
        const float fallback = Settings::padDefault (padIndex, s);
        if (spec.kind == Settings::Kind::toggle && e.hasAttribute (spec.id))
            return e.getBoolAttribute (spec.id, fallback >= 0.5f) ? 1.0f : 0.0f;
        if (spec.kind == Settings::Kind::integer)
            return Settings::clamp (spec, (float) juce::jlimit (-1000000, 1000000, readInt (e, spec.id, juce::roundToInt (fallback))));
        return Settings::clamp (spec, readReal (e, spec.id, fallback));
    }

    juce::String pathForWriting (const juce::File& file, const juce::File& relativeTo)
    {
        if (relativeTo == juce::File() || ! PathPortability::sameFileSystem (file, relativeTo))
            return file.getFullPathName();
        return file.getRelativePathFrom (relativeTo);
    }

    /** Writes a file as the attribute `name` in the form readers have always found there:
        relative to the kit's folder in a kit (absolute only when it cannot be relative, so a
        kit shared with its samples names nobody's folders), absolute in the state with the
        relative form beside it as name + "Relative", so that a session moved with its kit
        folder finds the file beside the kit. */
    void writeLocation (juce::XmlElement& e, const juce::String& name, const juce::File& file, const juce::File& kitFolder, bool absoluteFirst)
    {
        const auto relative = pathForWriting (file, kitFolder);
        if (! absoluteFirst)
        {
            e.setAttribute (name, relative);
            return;
        }
        e.setAttribute (name, file.getFullPathName());
        if (! juce::File::isAbsolutePath (relative))
            e.setAttribute (name + "Relative", relative);
    }

    /** A sample's file and stretch, as "Sample" and "Stream" elements both name theirs. */
    void writeSampleRef (juce::XmlElement& sample, const SampleRef& ref, const juce::File& relativeTo, bool absoluteFirst)
    {
        if (ref.isInArchive())
        {
            // The archive, never the cache it was unpacked into: the cache may be cleared.
            writeLocation (sample, "archive", ref.archive, relativeTo, absoluteFirst);
            sample.setAttribute ("member", ref.member);
        }
        else
        {
            writeLocation (sample, "path", ref.file, relativeTo, absoluteFirst);
        }
        if (! ref.isWholeFile())
        {
            sample.setAttribute ("offset", juce::String (ref.offset));
            sample.setAttribute ("length", juce::String (ref.length));
        }
        if (ref.fileChannel >= 0)
            sample.setAttribute ("fileChannel", ref.fileChannel);
    }

    /** Where a sample of a hit goes and how it sounds. Written whole on every sample of a
        layer with hits: its presence is what marks the layer as one. */
    void writePlacement (juce::XmlElement& e, const StreamPlacement& p)
    {
        e.setAttribute ("micChannel", p.micChannel);
        e.setAttribute ("bleed", p.bleed ? 1 : 0);
        e.setAttribute ("gain", (double) p.gain);
        e.setAttribute ("pan", (double) p.pan);
        e.setAttribute ("tuning", (double) p.tuning);
    }

    void writeLayers (juce::XmlElement& padElement, const PadDescription& pad, const juce::File& relativeTo, bool absoluteFirst)
    {
        for (const auto& layer : pad.layers)
        {
            auto* l = padElement.createNewChildElement ("Layer");
            l->setAttribute ("velocityLow", (double) layer.velocityLow);
            l->setAttribute ("velocityHigh", (double) layer.velocityHigh);
            l->setAttribute ("gain", (double) layer.gain);
            l->setAttribute ("tuning", (double) layer.tuning);
            if (layer.choiceByPower)
                l->setAttribute ("choiceByPower", 1);
            for (size_t i = 0; i < layer.samples.size(); ++i)
            {
                auto* sample = l->createNewChildElement ("Sample");
                writeSampleRef (*sample, layer.samples[i], relativeTo, absoluteFirst);
                if (layer.hits.empty())
                    continue;
                const auto& hit = layer.hit (i);
                writePlacement (*sample, hit.first);
                if (hit.power >= 0.0f)
                    sample->setAttribute ("power", (double) hit.power);
                for (const auto& other : hit.others)
                {
                    auto* stream = sample->createNewChildElement ("Stream");
                    writeSampleRef (*stream, other.sample, relativeTo, absoluteFirst);
                    writePlacement (*stream, other.placement);
                }
            }
        }
    }

    void writeMicChannels (const BankDescription& bank, juce::XmlElement& root)
    {
        // The bleed is the microphones' (a kit without them writes what it always has).
        if (bank.micChannels.empty())
            return;
        root.setAttribute ("kitBleed", (double) bank.kitBleed);
        for (const auto& mic : bank.micChannels)
        {
            auto* m = root.createNewChildElement ("Microphone");
            m->setAttribute ("name", mic.name);
            m->setAttribute ("channels", mic.numChannels);
            m->setAttribute ("level", (double) mic.level);
            m->setAttribute ("pan", (double) mic.pan);
            m->setAttribute ("mute", mic.mute ? 1 : 0);
            m->setAttribute ("solo", mic.solo ? 1 : 0);
            m->setAttribute ("polarity", mic.polarity ? 1 : 0);
            m->setAttribute ("bleed", (double) mic.bleed);
            m->setAttribute ("bus", mic.bus);
            if (mic.panGuessed)
                m->setAttribute ("panGuessed", 1);
        }
    }

    /** Reads the values of hits and microphones, which come from other programs' kits as often
        as from ours: a value out of range is brought into it and counted, so the load report
        can say the file held values it could not take. */
    struct CheckedReader
    {
        int clamped = 0;

        float real (const juce::XmlElement& e, const char* name, float low, float high, float fallback)
        {
            if (! e.hasAttribute (name))
                return fallback;
            const float v = readReal (e, name, std::numeric_limits<float>::quiet_NaN());
            if (! std::isfinite (v))
            {
                ++clamped;
                return fallback;
            }
            if (v < low || v > high)
                ++clamped;
            return juce::jlimit (low, high, v);
        }

        int integer (const juce::XmlElement& e, const char* name, int low, int high, int fallback)
        {
            if (! e.hasAttribute (name))
                return fallback;
            const int v = readInt (e, name, fallback);
            if (v < low || v > high)
                ++clamped;
            return juce::jlimit (low, high, v);
        }

        bool toggle (const juce::XmlElement& e, const char* name)
        {
            return integer (e, name, 0, 1, 0) != 0;
        }

        /** A setting's value as the table bounds it. */
        float setting (const juce::XmlElement& e, const char* name, int global, float fallback)
        {
            const auto& spec = Settings::global (global);
            return real (e, name, spec.minimum, spec.maximum, fallback);
        }
    };

    /** The most semitones and gain a layer or a sample of a hit may take, as the decoder keeps. */
    constexpr float maxTuning = 48.0f, maxGain = 16.0f;
    /** More channels than any recording has; a larger number is damage. */
    constexpr int maxFileChannel = 255;

    StreamPlacement readPlacement (const juce::XmlElement& e, CheckedReader& checked)
    {
        StreamPlacement p;
        p.micChannel = checked.integer (e, "micChannel", -1, Settings::numMicChannels - 1, -1);
        p.bleed = checked.toggle (e, "bleed");
        p.gain = checked.real (e, "gain", 0.0f, maxGain, 1.0f);
        p.pan = checked.real (e, "pan", -1.0f, 1.0f, 0.0f);
        p.tuning = checked.real (e, "tuning", -maxTuning, maxTuning, 0.0f);
        return p;
    }

    std::vector<MicChannelDescription> readMicChannels (const juce::XmlElement& root, CheckedReader& checked, int& beyond)
    {
        std::vector<MicChannelDescription> mics;
        for (auto* m : root.getChildWithTagNameIterator ("Microphone"))
        {
            if ((int) mics.size() >= BankLimits::maxChannels)
            {
                ++beyond;
                continue;
            }
            MicChannelDescription mic;
            const int c = (int) mics.size();
            mic.name = m->getStringAttribute ("name").substring (0, 256);
            mic.numChannels = checked.integer (*m, "channels", 1, 2, 1);
            mic.level = checked.setting (*m, "level", Settings::micSetting (c, Settings::micLevel), mic.level);
            mic.pan = checked.setting (*m, "pan", Settings::micSetting (c, Settings::micPan), mic.pan);
            mic.mute = checked.toggle (*m, "mute");
            mic.solo = checked.toggle (*m, "solo");
            mic.polarity = checked.toggle (*m, "polarity");
            mic.bleed = checked.setting (*m, "bleed", Settings::micSetting (c, Settings::micBleed), mic.bleed);
            const auto& busSpec = Settings::global (Settings::micBus (c));
            mic.bus = checked.integer (*m, "bus", (int) busSpec.minimum, (int) busSpec.maximum, 0);
            mic.panGuessed = checked.toggle (*m, "panGuessed");
            mics.push_back (mic);
        }
        return mics;
    }

    /** The file and stretch a "Sample" or "Stream" names; false when it names none. */
    bool readSampleRef (const juce::XmlElement& sample, const juce::File& baseFolder,
                        std::vector<PadBankXml::Relocated>* relocated, CheckedReader& checked, SampleRef& ref)
    {
        const auto member = sample.getStringAttribute ("member");
        if (sample.getStringAttribute ("archive").isNotEmpty() && member.isNotEmpty())
        {
            // Unpacked by the loader when it needs the sound.
            ref.archive = readLocation (sample, "archive", baseFolder, relocated);
            ref.member = member.substring (0, 4096);
        }
        else if (sample.getStringAttribute ("path").isNotEmpty())
        {
            ref.file = readLocation (sample, "path", baseFolder, relocated);
        }
        else
        {
            return false;
        }
        ref.offset = juce::jmax ((juce::int64) 0, readInt64 (sample, "offset", 0));
        ref.length = juce::jmax ((juce::int64) -1, readInt64 (sample, "length", -1));
        ref.fileChannel = checked.integer (sample, "fileChannel", -1, maxFileChannel, -1);
        return true;
    }

    /** A sample written as part of a hit: it carries its placement (see writePlacement). */
    bool isPartOfHit (const juce::XmlElement& sample)
    {
        return sample.hasAttribute ("micChannel") || sample.getChildByName ("Stream") != nullptr;
    }

    std::vector<LayerDescription> readLayers (const juce::XmlElement& padElement, const juce::File& baseFolder,
                                              std::vector<PadBankXml::Relocated>* relocated, CheckedReader& checked)
    {
        std::vector<LayerDescription> layers;
        for (auto* l : padElement.getChildWithTagNameIterator ("Layer"))
        {
            LayerDescription layer;
            layer.velocityLow = juce::jlimit (0.0f, 1.0f, readReal (*l, "velocityLow", 0.0f));
            layer.velocityHigh = juce::jlimit (0.0f, 1.0f, readReal (*l, "velocityHigh", 1.0f));
            layer.gain = juce::jlimit (0.0f, 16.0f, readReal (*l, "gain", 1.0f));
            layer.tuning = juce::jlimit (-48.0f, 48.0f, readReal (*l, "tuning", 0.0f));

            bool withHits = false;
            for (auto* sample : l->getChildWithTagNameIterator ("Sample"))
                withHits = withHits || isPartOfHit (*sample);

            for (auto* sample : l->getChildWithTagNameIterator ("Sample"))
            {
                SampleRef ref;
                if (! readSampleRef (*sample, baseFolder, relocated, checked, ref))
                    continue;
                layer.samples.push_back (ref);
                if (! withHits)
                    continue;

                HitDescription hit;
                hit.first = readPlacement (*sample, checked);
                hit.power = sample->hasAttribute ("power") ? checked.real (*sample, "power", 0.0f, 1.0e6f, -1.0f) : -1.0f;
                for (auto* stream : sample->getChildWithTagNameIterator ("Stream"))
                {
                    StreamDescription other;
                    if (readSampleRef (*stream, baseFolder, relocated, checked, other.sample))
                    {
                        other.placement = readPlacement (*stream, checked);
                        hit.others.push_back (std::move (other));
                    }
                }
                layer.hits.push_back (std::move (hit));
            }
            layer.choiceByPower = withHits && checked.toggle (*l, "choiceByPower");
            if (! layer.samples.empty())
                layers.push_back (std::move (layer));
        }
        return layers;
    }
}

void PadBankXml::writeBank (const BankDescription& bank, juce::XmlElement& root, bool withGlobals, const juce::File& relativeTo)
{
    // The state has always written absolute paths, kits relative ones; the state now carries
    // the relative form as well.
    const bool absoluteFirst = withGlobals;
    root.setAttribute ("numPads", bank.numPads);
    if (bank.name.isNotEmpty())
        root.setAttribute ("kitName", bank.name);
    if (withGlobals && bank.hasGlobals)
        for (int g = 0; g < Settings::numGlobalSettings; ++g)
            root.setAttribute (Settings::global (g).id, (double) bank.globals[(size_t) g]);

    for (const auto& pad : bank.pads)
    {
        auto* e = root.createNewChildElement ("Pad");
        e->setAttribute ("index", pad.index);
        e->setAttribute ("name", pad.name);
        e->setAttribute ("colour", (int) pad.colour);
        for (int s = 0; s < Settings::numPadSettings; ++s)
        {
            const auto& spec = Settings::pad (s);
            const float v = pad.settings[(size_t) s];
            if (spec.kind == Settings::Kind::real)
                e->setAttribute (spec.id, (double) v);
            else
                e->setAttribute (spec.id, juce::roundToInt (v));
        }
        if (pad.sourcePath != juce::File())
            writeLocation (*e, "samplePath", pad.sourcePath, relativeTo, absoluteFirst);
        writeLayers (*e, pad, relativeTo, absoluteFirst);
    }
    writeMicChannels (bank, root);
}

BankDescription PadBankXml::readBank (const juce::XmlElement& root, const juce::File& baseFolder, bool withGlobals,
                                      std::vector<Relocated>* relocated)
{
    BankDescription bank;
    bank.numPads = juce::jmax (0, readInt (root, "numPads", defaultNumPads));
    bank.name = root.getStringAttribute ("kitName");
    BankLimits::enforce (bank);

    // The state describes every pad, in use or not; a kit only the pads it uses.
    const int described = withGlobals ? BankLimits::maxPads : bank.numPads;
    for (int i = 0; i < described; ++i)
        bank.pads.push_back (PadDescription::defaults (i));

    if (withGlobals)
    {
        bank.hasGlobals = true;
        for (int g = 0; g < Settings::numGlobalSettings; ++g)
        {
            const auto& spec = Settings::global (g);
            bank.globals[(size_t) g] = spec.kind == Settings::Kind::toggle && root.hasAttribute (spec.id)
                                         ? (root.getBoolAttribute (spec.id) ? 1.0f : 0.0f)
                                         : Settings::clamp (spec, readReal (root, spec.id, spec.defaultValue));
        }
    }

    CheckedReader checked;
    int micsBeyond = 0;
    bank.micChannels = readMicChannels (root, checked, micsBeyond);
    bank.kitBleed = checked.setting (root, "kitBleed", Settings::kitBleed, 1.0f);

    juce::StringArray outside;   // the first few, by number, for the report
    int numOutside = 0;
    for (auto* e : root.getChildIterator())
    {
        if (! e->hasTagName ("Pad"))
            continue;

        const int index = readInt (*e, "index", -1);
        if (index < 0 || index >= described)
        {
            // Said, not skipped quietly: a pad the bank cannot place is a sound the user loses.
            if (++numOutside <= 8)
                outside.add (e->hasAttribute ("index") ? juce::String ((juce::int64) index + 1) : juce::String ("without a number"));
            continue;
        }

        auto& pad = bank.pads[(size_t) index];
        pad = PadDescription::defaults (index);
        if (e->hasAttribute ("name"))
            pad.name = e->getStringAttribute ("name").substring (0, 256);
        if (e->hasAttribute ("colour"))
            pad.colour = readColour (*e, pad.colour);
        for (int s = 0; s < Settings::numPadSettings; ++s)
            pad.settings[(size_t) s] = readSetting (*e, index, s);

        // The explicit layers when there are any; otherwise the one file or folder the pad
        // names, as files written before layers were saved have it.
        pad.layers = readLayers (*e, baseFolder, relocated, checked);
        const auto path = e->getStringAttribute ("samplePath");
        if (path.isNotEmpty())
        {
            pad.sourcePath = readLocation (*e, "samplePath", baseFolder, relocated);
            if (pad.layers.empty())
                pad.layers = SoundDescriptions::ofPath (pad.sourcePath);
        }
    }

    if (numOutside > 0)
        bank.report.dropped.add ((numOutside == 1 ? "pad " : juce::String (numOutside) + " pads: ") + outside.joinIntoString (", ")
                                 + (numOutside > outside.size() ? ", ..." : "")
                                 + " left out: the bank holds " + juce::String (described) + " pads");
    if (micsBeyond > 0)   // said as BankLimits says it of banks from anywhere else
        bank.report.dropped.add (juce::String (micsBeyond) + (micsBeyond == 1 ? " microphone channel" : " microphone channels")
                                 + " beyond the first " + juce::String (BankLimits::maxChannels) + " left out");
    if (checked.clamped > 0)
        bank.report.notes.add (juce::String (checked.clamped) + (checked.clamped == 1 ? " value" : " values")
                               + " of the kit's hits and microphones out of range, brought into range");
    BankLimits::enforce (bank);
    return bank;
}

namespace
{
    bool isNameByte (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-' || c == ':' || c == '.';
    }

    bool isBlank (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    bool startsWith (const char* p, const char* end, const char* prefix, bool ignoreCase = false) noexcept
    {
        for (; *prefix != 0; ++p, ++prefix)
            if (p >= end || (ignoreCase ? juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (juce::uint8) *p) != (juce::juce_wchar) *prefix
                                        : *p != *prefix))
                return false;
        return true;
    }

    /** Past the end of `marker` found from p, or null when it never comes. */
    const char* skipPast (const char* p, const char* end, const char* marker) noexcept
    {
        const auto length = std::strlen (marker);
        for (; p + length <= end; ++p)
            if (std::memcmp (p, marker, length) == 0)
                return p + length;
        return nullptr;
    }

    /** Past an entity reference starting at the '&' at p, or null unless it is one of the five
        the language predefines or a character number, which stand for one character each. Any
        other name makes JUCE's parser skip to the next ';' wherever it is (through quotes and
        tags) and, in text, parse the name itself as elements: no cheap scan follows that. */
    const char* skipEntity (const char* p, const char* end) noexcept
    {
        ++p;
        for (auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            if (startsWith (p, end, name, true))
                return p + std::strlen (name);

        if (p >= end || *p != '#')
            return nullptr;
        ++p;
        const bool hex = p < end && (*p == 'x' || *p == 'X');
        if (hex)
            ++p;
        int digits = 0;
        for (; p < end && (hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) *p) >= 0 : (*p >= '0' && *p <= '9')); ++p)
            ++digits;
        if (digits == 0 || digits > (hex ? 8 : 12) || p >= end || *p != ';')
            return nullptr;
        return p + 1;
    }
}

PadBankXml::Scan PadBankXml::scan (const juce::String& text)
{
    Scan result;
    const char* const begin = text.toRawUTF8();
    const char* const end = begin + text.getNumBytesAsUTF8();

    // Element starts, deliberately blind to quotes, comments and CDATA: whatever JUCE's parser
    // makes of a damaged document, every element it reads starts at one of the '<' counted here.
    for (auto* p = begin; p + 1 < end; ++p)
        if (*p == '<' && p[1] != '?' && p[1] != '!' && p[1] != '/')
            ++result.elements;

    // Blind too: any "<?" after the first element start, wherever the parser would meet it.
    const char* firstElement = nullptr;
    for (auto* p = begin; p + 1 < end && firstElement == nullptr; ++p)
        if (*p == '<' && p[1] != '?' && p[1] != '!' && p[1] != '/')
            firstElement = p;
    if (firstElement != nullptr)
        result.hasInstructionInElement = skipPast (firstElement, end, "<?") != nullptr;

    // The nesting, read the way JUCE's parser reads the text. Only the regular forms are
    // followed; anything else makes the document irregular, so that the depth found is the
    // depth the parser would recurse to whenever the document is regular.
    int depth = 0;
    bool inElement = false;   // an element has started
    const auto irregular = [&result]
    {
        result.regular = false;
        return result;
    };

    for (auto* p = begin; p < end;)
    {
        if (*p == '&')
        {
            if ((p = skipEntity (p, end)) == nullptr)
                return irregular();
            continue;
        }
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWith (p, end, "<!--"))
        {
            if ((p = skipPast (p + 4, end, "-->")) == nullptr)
                return irregular();
            continue;
        }
        if (startsWith (p, end, "<![CDATA["))
        {
            if (depth == 0 || (p = skipPast (p + 9, end, "]]>")) == nullptr)
                return irregular();
            continue;
        }
        if (startsWith (p, end, "<?"))
        {
            if ((p = skipPast (p + 2, end, "?>")) == nullptr)
                return irregular();
            continue;
        }
        if (startsWith (p, end, "<!doctype", true))
        {
            result.hasDoctype = true;
            return irregular();
        }
        if (startsWith (p, end, "</"))
        {
            // The parser takes any closing tag as the current element's, up to the next '>'.
            if (depth == 0 || (p = skipPast (p + 2, end, ">")) == nullptr)
                return irregular();
            --depth;
            continue;
        }

        ++p;
        if (p >= end || ! isNameByte (*p))
            return irregular();
        while (p < end && isNameByte (*p))
            ++p;
        inElement = true;
        result.depth = juce::jmax (result.depth, ++depth);

        for (;;)
        {
            while (p < end && isBlank (*p))
                ++p;
            if (p >= end)
                return irregular();
            if (*p == '/' && p + 1 < end && p[1] == '>')
            {
                p += 2;
                --depth;
                break;
            }
            if (*p == '>')
            {
                ++p;
                break;
            }

            if (! isNameByte (*p))
                return irregular();
            while (p < end && isNameByte (*p))
                ++p;
            while (p < end && isBlank (*p))
                ++p;
            if (p >= end || *p != '=')
                return irregular();
            ++p;
            while (p < end && isBlank (*p))
                ++p;
            if (p >= end || (*p != '"' && *p != '\''))
                return irregular();
            const char quote = *p++;
            while (p < end && *p != quote)
            {
                if (*p == '<')
                    return irregular();
                if (*p == '&')
                {
                    if ((p = skipEntity (p, end)) == nullptr)
                        return irregular();
                    continue;
                }
                ++p;
            }
            if (p >= end)
                return irregular();
            ++p;
        }
    }

    if (depth != 0 || ! inElement)
        return irregular();
    return result;
}

namespace
{
    /** Well-formed UTF-8 as the standard defines it (no overlong forms, no surrogates, nothing
        above U+10FFFF), up to the first zero byte or numBytes. JUCE's own check lets overlong
        forms through, and its string copy then overruns (found by fuzzing). */
    bool isWellFormedUtf8 (const juce::uint8* p, size_t numBytes)
    {
        size_t i = 0;
        while (i < numBytes && p[i] != 0)
        {
            const auto b = p[i];
            size_t extra = 0;
            juce::uint8 low = 0x80, high = 0xbf;
            if (b < 0x80)             extra = 0;
            else if (b >= 0xc2 && b <= 0xdf) extra = 1;
            else if (b == 0xe0)       { extra = 2; low = 0xa0; }
            else if (b >= 0xe1 && b <= 0xec) extra = 2;
            else if (b == 0xed)       { extra = 2; high = 0x9f; }
            else if (b >= 0xee && b <= 0xef) extra = 2;
            else if (b == 0xf0)       { extra = 3; low = 0x90; }
            else if (b >= 0xf1 && b <= 0xf3) extra = 3;
            else if (b == 0xf4)       { extra = 3; high = 0x8f; }
            else return false;

            for (size_t k = 1; k <= extra; ++k)
            {
                if (i + k >= numBytes)
                    return false;
                const auto c = p[i + k];
                const auto lo = k == 1 ? low : (juce::uint8) 0x80;
                const auto hi = k == 1 ? high : (juce::uint8) 0xbf;
                if (c < lo || c > hi)
                    return false;
            }
            i += extra + 1;
        }
        return true;
    }
}

bool PadBankXml::textFromBytes (const void* data, size_t numBytes, juce::String& text)
{
    auto* bytes = static_cast<const char*> (data);
    if (numBytes >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        numBytes -= 3;
    }
    if (numBytes > (size_t) std::numeric_limits<int>::max() - 8)
        return false;
    if (! isWellFormedUtf8 (reinterpret_cast<const juce::uint8*> (bytes), numBytes))
        return false;

    // A zero tail, so that nothing here or in JUCE can read past the bytes given.
    juce::MemoryBlock copy (numBytes + 4, true);
    copy.copyFrom (bytes, 0, numBytes);
    text = juce::String (juce::CharPointer_UTF8 (static_cast<const char*> (copy.getData())));
    return true;
}

std::unique_ptr<juce::XmlElement> PadBankXml::parseBounded (const juce::String& text, juce::String* whyNot)
{
    const auto refuse = [whyNot] (const char* why)
    {
        if (whyNot != nullptr)
            *whyNot = why;
        return nullptr;
    };

    const auto numBytes = text.getNumBytesAsUTF8();
    if ((juce::int64) numBytes > BankLimits::maxDocumentBytes)
        return refuse ("the document is larger than 16 MiB");

    // JUCE's parser steps through the text as UTF-8 and runs past the end of a damaged sequence.
    if (! juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) numBytes + 1))
        return refuse ("the document is not UTF-8 text");

    const auto found = scan (text);
    if (found.hasDoctype)
        return refuse ("the document declares a DOCTYPE, which kits never have");
    if (found.hasInstructionInElement)
        return refuse ("the document holds a processing instruction inside its elements");
    if (! found.regular)
        return refuse ("the document is not well-formed XML");
    if (found.depth > BankLimits::maxDocumentDepth)
        return refuse ("the document nests deeper than 8 levels");

    auto xml = juce::XmlDocument::parse (text);
    if (xml == nullptr)
        return refuse ("the document is not well-formed XML");
    return xml;
}

juce::String PadBankXml::whyNotReadableBack (const BankDescription& bank, bool withGlobals, juce::int64 documentBytes)
{
    // What readBank would drop, decided from the bank rather than by parsing the document again:
    // the reader places pads by index and keeps to BankLimits, nothing else is lost on the way.
    const auto losses = BankLimits::beyondCaps (bank, withGlobals, documentBytes);
    if (losses.isEmpty())
        return {};
    const int shown = juce::jmin (4, losses.size());
    auto why = "it would not read back whole: " + juce::StringArray (losses.begin(), shown).joinIntoString ("; ");
    if (losses.size() > shown)
        why << "; and " << (losses.size() - shown) << " more";
    return why;
}

juce::File PadBankXml::folderOfKit (const juce::File& kitFile)
{
    if (kitFile == juce::File())
        return {};
    return kitFile.isDirectory() ? kitFile : kitFile.getParentDirectory();
}
