#include "PadBankXml.h"
#include "../engine/KestrelboxProcessor.h"
#include "../engine/LayerFolder.h"
#include "../engine/SampleDecoder.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    constexpr juce::uint32 defaultColour = 0xff00ff88;

    /** A finite real attribute, or the fallback when it is missing, out of range, NaN or
        infinite. Parsed here rather than by JUCE, whose parser overflows an int on an absurd
        exponent; text without a number reads as 0, as JUCE's conversion gives it. */
    float readReal (const juce::XmlElement& e, const char* name, float fallback)
    {
        if (! e.hasAttribute (name))
            return fallback;

        const auto text = e.getStringAttribute (name).trimStart().toStdString();
        const char* first = text.c_str();
        const char* last = first + text.size();
        if (first != last && *first == '+')
            ++first;

        double value = 0.0;
        const auto [end, error] = std::from_chars (first, last, value);
        if (error == std::errc::result_out_of_range)
            return fallback;
        if (error != std::errc())
            return 0.0f;
        (void) end;

        const auto narrowed = (float) value;
        return std::isfinite (narrowed) ? narrowed : fallback;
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
}

void PadBankXml::writePads (const KestrelboxProcessor& processor, juce::XmlElement& root)
{
    const int n = juce::jlimit (0, KestrelboxProcessor::maxPads, processor.numPads.load());
    for (int i = 0; i < n; ++i)
    {
        const auto& pad = processor.pads[(size_t) i];
        auto* e = root.createNewChildElement ("Pad");
        e->setAttribute ("index", i);
        e->setAttribute ("name", pad.name);
        e->setAttribute ("midiNote", pad.midiNote.load());
        e->setAttribute ("volume", (double) pad.volume.load());
        e->setAttribute ("pan", (double) pad.pan.load());
        e->setAttribute ("pitch", (double) pad.pitch.load());
        e->setAttribute ("oneShot", pad.oneShot.load() ? 1 : 0);
        e->setAttribute ("chokeGroup", pad.chokeGroup.load());
        e->setAttribute ("attack", (double) pad.attack.load());
        e->setAttribute ("decay", (double) pad.decay.load());
        e->setAttribute ("sustain", (double) pad.sustain.load());
        e->setAttribute ("release", (double) pad.release.load());
        e->setAttribute ("colour", (int) pad.colour);

        if (pad.samplePath != juce::File() && (pad.samplePath.existsAsFile() || pad.samplePath.isDirectory()))
            e->setAttribute ("samplePath", pad.samplePath.getFullPathName());
    }
}

void PadBankXml::readPads (KestrelboxProcessor& processor, const juce::XmlElement& root,
                           MissingIdentity missingIdentity, const juce::File& baseFolder)
{
    processor.setNumPads (readInt (root, "numPads", KestrelboxProcessor::defaultNumPads));
    const int bound = processor.numPads.load();
    const bool keep = missingIdentity == MissingIdentity::keepCurrent;

    // Settings are applied element by element; the samples the elements name are gathered,
    // decoded together on every core, and installed afterwards in document order, which
    // leaves each pad exactly as loading them one after the other would.
    struct PendingLoad
    {
        int pad;
        juce::File path;
        bool isFolder;
        LayerFolder::Plan plan;
        size_t firstDecoded;
    };
    std::vector<PendingLoad> loads;
    juce::Array<juce::File> toDecode;

    for (auto* e : root.getChildIterator())
    {
        if (! e->hasTagName ("Pad"))
            continue;

        const int index = readInt (*e, "index", -1);
        if (index < 0 || index >= bound)
            continue;

        auto& pad = processor.pads[(size_t) index];

        if (! keep || e->hasAttribute ("name"))
            pad.name = e->getStringAttribute ("name", "Pad");
        if (! keep || e->hasAttribute ("midiNote"))
            pad.midiNote = readInt (*e, "midiNote", index + 36);
        pad.volume = readReal (*e, "volume", 1.0f);
        pad.pan = readReal (*e, "pan", 0.0f);
        pad.pitch = readReal (*e, "pitch", 0.0f);
        pad.oneShot = e->getBoolAttribute ("oneShot", true);
        pad.chokeGroup = readInt (*e, "chokeGroup", -1);
        pad.attack = readReal (*e, "attack", 0.001f);
        pad.decay = readReal (*e, "decay", 0.1f);
        pad.sustain = readReal (*e, "sustain", 1.0f);
        pad.release = readReal (*e, "release", 0.05f);
        if (! keep || e->hasAttribute ("colour"))
            pad.colour = readColour (*e, defaultColour);

        const auto path = e->getStringAttribute ("samplePath");
        if (path.isEmpty())
            continue;

        const auto file = resolvePath (path, baseFolder);
        PendingLoad load { index, file, file.isDirectory(), {}, (size_t) toDecode.size() };
        if (load.isFolder)
        {
            const auto files = LayerFolder::listAudioFiles (file);
            if (files.isEmpty())
                continue;   // a folder without audio leaves the pad as it was
            load.plan = LayerFolder::plan (files);
            toDecode.addArray (load.plan.decodeOrder);
        }
        else if (file.existsAsFile())
        {
            toDecode.add (file);
        }
        else
        {
            continue;
        }
        loads.push_back (std::move (load));
    }

    auto decoded = SampleDecoder::decodeAll (toDecode, processor.formatManager);

    for (auto& load : loads)
    {
        auto& pad = processor.pads[(size_t) load.pad];
        if (load.isFolder)
            pad.installLayers (LayerFolder::assemble (load.plan, decoded, load.firstDecoded), load.path);
        else if (decoded[load.firstDecoded] != nullptr)
            pad.installLayers (LayerFolder::singleSample (std::move (decoded[load.firstDecoded])), load.path);
    }
}

PadBankXml::Scan PadBankXml::scan (const juce::String& text)
{
    // Deliberately blind to quotes, comments and CDATA: whatever JUCE's parser makes of a damaged
    // document, every element it reads starts at one of the '<' counted here, so the count bounds
    // how deep its recursion can go.
    Scan result;
    const char* const begin = text.toRawUTF8();
    const char* const end = begin + text.getNumBytesAsUTF8();
    const char* firstElement = nullptr;

    for (auto* p = begin; p + 1 < end; ++p)
    {
        if (*p != '<')
            continue;
        const char next = p[1];
        if (next == '?' || next == '!' || next == '/')
            continue;
        ++result.elements;
        if (firstElement == nullptr)
            firstElement = p;
    }

    result.hasDoctype = text.containsIgnoreCase ("<!DOCTYPE");
    if (firstElement != nullptr)
        for (auto* p = firstElement; p + 1 < end; ++p)
            if (p[0] == '<' && p[1] == '?')
            {
                result.hasInstructionInElement = true;
                break;
            }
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

std::unique_ptr<juce::XmlElement> PadBankXml::parseBounded (const juce::String& text)
{
    // JUCE's parser steps through the text as UTF-8 and runs past the end of a damaged sequence.
    if (! juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8() + 1))
        return nullptr;

    const auto found = scan (text);
    if (found.elements > maxElements || found.hasDoctype || found.hasInstructionInElement)
        return nullptr;
    return juce::XmlDocument::parse (text);
}
