#include "kit/formats/SfzImporter.h"
#include "kit/formats/BankBuilder.h"
#include "kit/formats/DrumKinds.h"
#include "model/TextNumber.h"
#include "kit/BoundedRead.h"
#include "kit/KitPaths.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <unordered_map>

namespace
{
    /** Opcodes this reader uses; every other one is counted as ignored. */
    const std::set<juce::String>& usedOpcodes()
    {
        static const std::set<juce::String> names {
            "sample", "key", "lokey", "hikey", "pitch_keycenter", "pitch_keytrack", "lovel", "hivel",
            "seq_length", "seq_position", "lorand", "hirand", "group", "off_by", "volume", "amplitude", "pan",
            "tune", "transpose", "trigger", "loop_mode", "ampeg_attack", "ampeg_decay", "ampeg_sustain",
            "ampeg_release", "offset", "end", "region_label", "group_label", "master_label", "global_label",
        };
        return names;
    }

    bool isNameChar (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '$';
    }

    /** The text without "//" line comments and block comments. */
    juce::String withoutComments (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        auto p = text.getCharPointer();
        while (! p.isEmpty())
        {
            const auto c = *p;
            auto next = p + 1;
            if (c == '/' && *next == '/')
            {
                while (! p.isEmpty() && *p != '\n')
                    ++p;
                continue;
            }
            if (c == '/' && *next == '*')
            {
                p += 2;
                while (! p.isEmpty() && ! (*p == '*' && *(p + 1) == '/'))
                {
                    if (*p == '\n')
                        out << "\n";   // keeps line structure for the opcodes that end at a line's end
                    ++p;
                }
                if (! p.isEmpty())
                    p += 2;
                continue;
            }
            out.appendUTF8Char (c);
            ++p;
        }
        return out.toUTF8();
    }

    /** The #define names and their values, looked up where a '$' starts in a line: the
        longest name that matches there wins, and a value is put in as it is stored (never
        scanned again), so substituting a line costs its length times at most the longest
        name, however many names there are. */
    class Defines
    {
    public:
        static constexpr size_t maxNameBytes = 64;
        static constexpr size_t maxNames = 4096;

        void set (const std::string& name, std::string value)
        {
            if (name.empty() || name.size() > maxNameBytes)
                return;
            int node = 0;
            for (const auto c : name)
            {
                const auto key = edgeKey (node, c);
                auto found = edges.find (key);
                if (found == edges.end())
                {
                    if (nodes.size() >= maxNames * maxNameBytes)
                        return;
                    nodes.push_back ({});
                    found = edges.emplace (key, (int) nodes.size() - 1).first;
                }
                node = found->second;
            }
            if (nodes[(size_t) node].value < 0)
            {
                if (values.size() >= maxNames)
                    return;
                nodes[(size_t) node].value = (int) values.size();
                values.push_back (std::move (value));
            }
            else
            {
                values[(size_t) nodes[(size_t) node].value] = std::move (value);
            }
        }

        /** The value of the longest name that `text` starts with, and that name's length. */
        const std::string* longestAt (const char* text, size_t available, size_t& nameBytes) const
        {
            const std::string* best = nullptr;
            int node = 0;
            for (size_t i = 0; i < available && i < maxNameBytes; ++i)
            {
                const auto found = edges.find (edgeKey (node, text[i]));
                if (found == edges.end())
                    break;
                node = found->second;
                if (nodes[(size_t) node].value >= 0)
                {
                    best = &values[(size_t) nodes[(size_t) node].value];
                    nameBytes = i + 1;
                }
            }
            return best;
        }

    private:
        struct Node { int value = -1; };

        static juce::uint64 edgeKey (int node, char c) noexcept
        {
            return ((juce::uint64) (juce::uint32) node << 8) | (juce::uint8) c;
        }

        std::vector<Node> nodes { Node {} };                 // node 0 is the empty name
        std::unordered_map<juce::uint64, int> edges;         // (node, next byte) -> node
        std::vector<std::string> values;
    };

    /** The opcode every region carries to say whether notes play it: "0" when the last of
        key/lokey/hikey written was -1, the convention for regions only controllers start. */
    constexpr const char* notesOpcode = "~notes";

    bool startsWithWord (juce::CharPointer_UTF8 p, const char* word)
    {
        for (; *word != 0; ++word, ++p)
            if (*p != (juce::juce_wchar) (unsigned char) *word)
                return false;
        return p.isEmpty() || juce::CharacterFunctions::isWhitespace (*p) || *p == '"';
    }

    bool startsDirective (juce::CharPointer_UTF8 p)
    {
        return *p == '#' && (startsWithWord (p, "#define") || startsWithWord (p, "#include"));
    }

    juce::CharPointer_UTF8 skipWhitespace (juce::CharPointer_UTF8 p)
    {
        while (! p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p))
            ++p;
        return p;
    }

    juce::CharPointer_UTF8 skipWord (juce::CharPointer_UTF8 p)
    {
        while (! p.isEmpty() && ! juce::CharacterFunctions::isWhitespace (*p))
            ++p;
        return p;
    }

    struct Reader
    {
        Reader (const Sfz::Limits& l, Sfz::Parsed& r, const juce::File& b) : limits (l), result (r), base (b) {}

        const Sfz::Limits& limits;
        Sfz::Parsed& result;
        juce::File base;

        Defines defines;
        std::map<juce::String, juce::String> global, master, group, region;
        enum class Scope { none, control, global, master, group, region, other } scope = Scope::none;
        juce::int64 bytesRead = 0;
        int includes = 0;
        bool stopped = false;

        // <control> settings in force for the regions that follow them.
        juce::String defaultPath;
        int noteOffset = 0, octaveOffset = 0;

        void finishRegion()
        {
            if (scope != Scope::region)
                return;
            if ((int) result.regions.size() >= limits.maxRegions)
            {
                if (! stopped)
                    result.problems.add ("more than " + juce::String (limits.maxRegions) + " regions: the rest were not read");
                stopped = true;
                return;
            }
            Sfz::Region r;
            for (auto* layer : { &global, &master, &group, &region })
                for (auto& [k, v] : *layer)
                    r.opcodes[k] = v;
            r.defaultPath = defaultPath;
            r.noteOffset = noteOffset + 12 * octaveOffset;
            result.regions.push_back (std::move (r));
        }

        void header (const juce::String& name)
        {
            finishRegion();
            region.clear();
            if (name == "region")       scope = Scope::region;
            else if (name == "group")   { scope = Scope::group; group.clear(); }
            else if (name == "master")  { scope = Scope::master; master.clear(); group.clear(); }
            else if (name == "global")  { scope = Scope::global; global.clear(); master.clear(); group.clear(); }
            else if (name == "control")
            {
                // Each <control> starts its own sample folder; the note offsets carry on until
                // a later one sets them again.
                scope = Scope::control;
                defaultPath = {};
            }
            else
            {
                scope = Scope::other;
                ++result.ignoredOpcodes["<" + name + ">"];
            }
        }

        std::map<juce::String, juce::String>* layerInScope()
        {
            switch (scope)
            {
                case Scope::global: return &global;
                case Scope::master: return &master;
                case Scope::group:  return &group;
                case Scope::region: return &region;
                case Scope::none: case Scope::control: case Scope::other: break;
            }
            return nullptr;
        }

        void opcode (const juce::String& name, const juce::String& value)
        {
            if (scope == Scope::control)
            {
                if (name == "default_path")        defaultPath = value;
                else if (name == "note_offset")    noteOffset = juce::jlimit (-127, 127, value.getIntValue());
                else if (name == "octave_offset")  octaveOffset = juce::jlimit (-10, 10, value.getIntValue());
                else                               ++result.ignoredOpcodes[name];
                return;
            }
            auto* layer = layerInScope();
            if (usedOpcodes().count (name) == 0 || layer == nullptr)
            {
                ++result.ignoredOpcodes[name];
                return;
            }
            (*layer)[name] = value;
            // Opcodes apply in the order written: "key" sets the range and the pitch centre,
            // and a lokey, hikey or pitch_keycenter after it changes just that one.
            if (name == "key")
                for (auto* part : { "lokey", "hikey", "pitch_keycenter" })
                    (*layer)[part] = value;
            if (name == "key" || name == "lokey" || name == "hikey")
                (*layer)[notesOpcode] = value == "-1" ? "0" : "1";
        }

        juce::String substitute (const juce::String& line) const
        {
            if (! line.containsChar ('$'))
                return line;
            const auto* text = line.toRawUTF8();
            const auto length = std::strlen (text);
            std::string out;
            out.reserve (length);
            for (size_t i = 0; i < length;)
            {
                size_t nameBytes = 0;
                const std::string* value = text[i] == '$' ? defines.longestAt (text + i, length - i, nameBytes) : nullptr;
                if (value == nullptr)
                {
                    out += text[i++];
                    continue;
                }
                out += *value;
                i += nameBytes;
                if (out.size() > 65536)
                    return {};
            }
            return juce::String::fromUTF8 (out.data(), (int) out.size());
        }

        /** "#define $NAME value": the value is one word, so that more directives and opcodes
            may follow on the line. Returns where reading goes on. */
        juce::CharPointer_UTF8 define (juce::CharPointer_UTF8 p)
        {
            p = skipWhitespace (p + 7);
            const auto nameStart = p;
            p = skipWord (p);
            const juce::String name (nameStart, p);
            p = skipWhitespace (p);
            const auto valueStart = p;
            if (! startsDirective (p))
                p = skipWord (p);
            const juce::String value (valueStart, p);
            if (! name.startsWithChar ('$') || name.length() < 2)
                return p;
            // A value may use the names defined before it, put in now: so a line is scanned
            // once, however the names refer to each other.
            defines.set (name.toStdString(), substitute (value).substring (0, 4096).toStdString());
            return p;
        }

        /** "#include "path"", the path with the defines put in. Returns where reading goes on. */
        juce::CharPointer_UTF8 include (juce::CharPointer_UTF8 p, const juce::File& from, int depth)
        {
            p = skipWhitespace (p + 8);
            if (*p != '"')
                return skipWord (p);
            ++p;
            const auto pathStart = p;
            while (! p.isEmpty() && *p != '"')
                ++p;
            const auto path = substitute (juce::String (pathStart, p)).trim();
            if (*p == '"')
                ++p;
            if (path.isNotEmpty())
                includeFile (path, from, depth);
            return p;
        }

        void includeFile (const juce::String& path, const juce::File& from, int depth)
        {
            if (juce::File::isAbsolutePath (path.replaceCharacter ('\\', '/')) || path.startsWithChar ('~'))
            {
                result.problems.add ("#include \"" + path + "\" refused: an absolute path");
                return;
            }
            if (depth >= limits.maxIncludeDepth)
            {
                result.problems.add ("#include \"" + path + "\" nested more than " + juce::String (limits.maxIncludeDepth) + " deep");
                return;
            }
            if (++includes > limits.maxIncludes)
            {
                if (includes == limits.maxIncludes + 1)
                    result.problems.add ("more than " + juce::String (limits.maxIncludes) + " includes: the rest were not read");
                return;
            }
            // Paths are relative to the instrument's own folder, however deep the include;
            // files written to be read beside the including file are found there after that.
            // Anything found by the name (a folder, a FIFO) is left to the reader to refuse.
            auto file = KitPaths::resolve (base, path);
            if (! file.exists() && from != base)
                file = KitPaths::resolve (from, path);
            if (! file.exists())
            {
                result.problems.add ("#include \"" + path + "\" not found");
                return;
            }
            // Whatever the file is (a FIFO, a device, something growing), no more than the room
            // left under both bounds is read.
            const auto room = juce::jmin (limits.maxFileBytes, limits.maxTotalBytes - bytesRead);
            juce::MemoryBlock bytes;
            juce::String error;
            if (! BoundedRead::regularFile (file, room, bytes, error))
            {
                result.problems.add ("#include \"" + path + "\" refused: " + error);
                return;
            }
            bytesRead += (juce::int64) bytes.getSize();
            read (KitPaths::textFromBytes (bytes.getData(), bytes.getSize()), file.getParentDirectory(), depth + 1);
        }

        /** Headers, opcodes and directives, any number of each on a line. */
        void line (const juce::String& text, const juce::File& folder, int depth)
        {
            auto p = text.getCharPointer();
            while (! p.isEmpty() && ! stopped)
            {
                if (juce::CharacterFunctions::isWhitespace (*p))
                {
                    ++p;
                    continue;
                }
                if (*p == '<')
                {
                    ++p;
                    juce::String name;
                    while (! p.isEmpty() && *p != '>' && name.length() < 64)
                        name += juce::String::charToString (*p++);
                    if (*p == '>')
                        ++p;
                    header (name.trim().toLowerCase());
                    continue;
                }
                if (startsWithWord (p, "#define"))
                {
                    p = define (p);
                    continue;
                }
                if (startsWithWord (p, "#include"))
                {
                    p = include (p, folder, depth);
                    continue;
                }

                // name=value; a value runs to the next "name=", header, directive or the line's
                // end, so that file names with spaces survive.
                auto start = p;
                while (! p.isEmpty() && isNameChar (*p))
                    ++p;
                if (*p != '=' || p == start)
                {
                    p = skipWord (p);
                    continue;
                }
                const auto name = substitute (juce::String (start, p)).toLowerCase();
                ++p;
                auto valueStart = p, valueEnd = p;
                while (! p.isEmpty() && *p != '<')
                {
                    if (juce::CharacterFunctions::isWhitespace (*p))
                    {
                        auto q = skipWhitespace (p);
                        auto r = q;
                        while (! r.isEmpty() && isNameChar (*r))
                            ++r;
                        if ((*r == '=' && r != q) || *q == '<' || q.isEmpty() || startsDirective (q))
                        {
                            p = q;
                            break;
                        }
                        p = q;
                        continue;
                    }
                    ++p;
                    valueEnd = p;
                }
                opcode (name, substitute (juce::String (valueStart, valueEnd)).trim());
            }
        }

        void read (const juce::String& text, const juce::File& folder, int depth)
        {
            for (auto& raw : juce::StringArray::fromLines (withoutComments (text)))
            {
                if (stopped)
                    return;
                line (raw, folder, depth);
            }
        }
    };

    double numberOf (const Sfz::Region& r, const char* name, double fallback)
    {
        const auto t = r.get (name).trim();
        if (t.isEmpty() || ! t.containsAnyOf ("0123456789"))
            return fallback;
        const auto v = TextNumber::real (t);
        return std::isfinite (v) ? v : fallback;
    }

    int keyOf (const Sfz::Region& r, const char* name, int fallback)
    {
        const auto t = r.get (name).trim();
        if (t.isEmpty())
            return fallback;
        const int k = Sfz::keyNumber (t);
        return k >= 0 ? k : fallback;
    }

    /** A region as the pads use it. */
    struct Placed
    {
        const Sfz::Region* region;
        SampleRef sample;
        int lovel, hivel;
        double order;          // seq_position, else lorand: the order of round-robin variations
        bool alternates;       // has seq_position or a random range
    };

    class Importer final : public KitImporter
    {
    public:
        juce::String formatName() const override { return "SFZ instrument"; }

        bool accepts (const juce::File& f) const override
        {
            return f.existsAsFile() && f.hasFileExtension ("sfz");
        }

        bool read (const juce::File& f, const Options&, BankDescription& bank) const override
        {
            bank = {};
            bank.report.source = f.getFileNameWithoutExtension();
            const Sfz::Limits limits;
            juce::String error;
            const auto text = BoundedRead::text (f, limits.maxFileBytes, error);
            if (error.isNotEmpty())
            {
                bank.report.failed = true;
                bank.report.failure = error;
                return false;
            }
            const auto parsed = Sfz::parse (text, f.getParentDirectory(), limits);
            const bool ok = Sfz::describe (parsed, f.getParentDirectory(), bank);
            bank.report.source = f.getFileNameWithoutExtension();
            return ok;
        }
    };
}

juce::String Sfz::Region::get (const char* name, const juce::String& fallback) const
{
    const auto found = opcodes.find (name);
    return found != opcodes.end() ? found->second : fallback;
}

int Sfz::keyNumber (const juce::String& raw)
{
    const auto t = raw.trim().toLowerCase();
    if (t.isEmpty())
        return -1;
    if (t.containsOnly ("0123456789-+"))
    {
        const int k = t.getIntValue();
        return k >= 0 && k <= 127 ? k : -1;
    }
    static const int offsets[] = { 9, 11, 0, 2, 4, 5, 7 };   // a b c d e f g
    const auto letter = t[0];
    if (letter < 'a' || letter > 'g')
        return -1;
    int note = offsets[letter - 'a'];
    auto rest = t.substring (1);
    if (rest.startsWithChar ('#'))      { ++note; rest = rest.substring (1); }
    else if (rest.startsWithChar ('b')) { --note; rest = rest.substring (1); }
    if (rest.isEmpty() || ! rest.containsOnly ("0123456789-"))
        return -1;
    const int octave = rest.getIntValue();
    if (octave < -1 || octave > 9)
        return -1;
    const int k = note + 12 * (octave + 1);    // c4 is 60
    return k >= 0 && k <= 127 ? k : -1;
}

Sfz::Parsed Sfz::parse (const juce::String& text, const juce::File& includeBase, const Limits& limits)
{
    Parsed result;
    Reader reader (limits, result, includeBase);
    reader.bytesRead = (juce::int64) text.getNumBytesAsUTF8();
    reader.read (text, includeBase, 0);
    reader.finishRegion();
    return result;
}

bool Sfz::describe (const Parsed& parsed, const juce::File& folder, BankDescription& bank)
{
    auto& report = bank.report;
    report.refused.addArray (parsed.problems);

    // Every key a region covers, with the regions in the order written.
    std::map<int, std::vector<Placed>> byKey;
    std::map<juce::String, SampleRef> resolved;
    std::set<juce::String> reportedMissing;
    int releaseRegions = 0, noSample = 0, generated = 0, overlapping = 0, controllerOnly = 0, outOfSequence = 0;
    bool anyRandom = false;

    for (const auto& region : parsed.regions)
    {
        const auto trigger = region.get ("trigger", "attack").toLowerCase();
        if (trigger != "attack")
        {
            ++releaseRegions;
            continue;
        }
        if (region.get (notesOpcode) == "0")
        {
            ++controllerOnly;
            continue;
        }
        auto samplePath = region.get ("sample").trim();
        if (samplePath.isEmpty())
        {
            ++noSample;
            continue;
        }
        if (samplePath.length() > 1024)
        {
            ++noSample;
            continue;
        }
        if (samplePath.startsWithChar ('*'))
        {
            ++generated;
            continue;
        }
        samplePath = (region.defaultPath + samplePath).replaceCharacter ('\\', '/');

        auto cached = resolved.find (samplePath);
        if (cached == resolved.end())
        {
            SampleRef ref;
            // Names that differ from the disk's in case are looked up for the first few hundred
            // distinct paths; beyond that a kit is damaged rather than written elsewhere.
            ref.file = KitPaths::resolve (folder, samplePath, resolved.size() < 512);
            cached = resolved.emplace (samplePath, ref).first;
        }
        if (! cached->second.file.existsAsFile())
        {
            if (reportedMissing.insert (samplePath).second)
                report.missing.add (cached->second.file.getFullPathName());
            continue;
        }

        // A key that cannot be read leaves the region on no key (not on every key).
        const auto keyText = region.get ("key");
        if (keyText.isNotEmpty() && Sfz::keyNumber (keyText) < 0
            && (region.get ("lokey") == keyText || region.get ("hikey") == keyText))
            continue;
        int lo = keyOf (region, "lokey", 0), hi = keyOf (region, "hikey", 127);
        lo = juce::jlimit (0, 127, lo + region.noteOffset);
        hi = juce::jlimit (0, 127, hi + region.noteOffset);
        if (lo > hi)
            continue;

        Placed placed;
        placed.region = &region;
        placed.sample = cached->second;
        const auto offset = (juce::int64) juce::jlimit (0.0, 1.0e15, numberOf (region, "offset", 0.0));
        const auto end = numberOf (region, "end", -1.0);
        if (offset > 0 || end >= 0.0)
        {
            placed.sample.offset = offset;
            if (end >= 0.0)
                placed.sample.length = juce::jmax ((juce::int64) 1, (juce::int64) juce::jmin (end, 1.0e15) - offset + 1);
        }
        placed.lovel = juce::jlimit (0, 127, (int) numberOf (region, "lovel", 0.0));
        placed.hivel = juce::jlimit (0, 127, (int) numberOf (region, "hivel", 127.0));
        if (placed.lovel > placed.hivel)
            continue;
        // A region in a sequence longer than one is a variation, at position 1 unless it says.
        const double seqLength = numberOf (region, "seq_length", 1.0), seqPosition = numberOf (region, "seq_position", 1.0);
        const bool seq = seqLength > 1.0;
        if (seqPosition > juce::jmax (1.0, seqLength))
        {
            ++outOfSequence;   // a position the sequence never reaches: it never plays
            continue;
        }
        const bool random = region.get ("lorand").isNotEmpty() || region.get ("hirand").isNotEmpty();
        placed.alternates = seq || random;
        anyRandom = anyRandom || (random && ! seq);
        placed.order = seq ? seqPosition : numberOf (region, "lorand", 0.0);

        // A region over a wide range of keys is a melodic instrument; drums use a key each.
        // The pads are bounded anyway, so only the first keys of the range are placed.
        for (int key = lo; key <= hi && (int) byKey.size() <= 128; ++key)
            byKey[key].push_back (placed);
    }

    if (releaseRegions > 0)
        report.notes.add (juce::String (releaseRegions) + " regions that play on release or other triggers were skipped");
    if (noSample > 0)
        report.notes.add (juce::String (noSample) + " regions without a usable sample name were skipped");
    if (controllerOnly > 0)
        report.notes.add (juce::String (controllerOnly) + " regions played only by controllers (lokey=-1 hikey=-1) were skipped");
    if (outOfSequence > 0)
        report.notes.add (juce::String (outOfSequence) + " regions at a seq_position beyond their seq_length never play and were skipped");
    if (generated > 0)
        report.refused.add (juce::String (generated) + " regions use a generated sound (\"*sine\" ...), which is not a sample");

    if (byKey.empty())
    {
        report.failed = true;
        report.failure = parsed.regions.empty() ? "no regions" : "no region has a usable sample";
        return false;
    }

    BankBuilder builder (bank);
    const int numPads = builder.take ((int) byKey.size(), "keys");

    // Chokes: "off_by" names the group that silences this one; the instrument's choke groups are
    // mutual, so each pair becomes one shared group.
    // SFZ group numbers may be negative, and ChokeGroups takes numbers from zero: they are
    // folded onto 0, 1, 2 ... (0, -1, 1, -2 ...) so that each keeps a number of its own.
    auto& chokes = builder.chokes();
    std::map<juce::int64, std::set<juce::int64>> silencedBy;   // group -> groups that cut it
    auto groupOf = [] (const Sfz::Region& r) { return (juce::int64) juce::jlimit (-1.0e12, 1.0e12, numberOf (r, "group", 0.0)); };
    auto offByOf = [] (const Sfz::Region& r) { return (juce::int64) juce::jlimit (-1.0e12, 1.0e12, numberOf (r, "off_by", 0.0)); };
    auto folded = [] (juce::int64 g) { return g >= 0 ? 2 * g : -2 * g - 1; };
    for (auto& [key, placedList] : byKey)
        for (auto& p : placedList)
        {
            const auto g = groupOf (*p.region), by = offByOf (*p.region);
            if (g != 0 && by != 0)
            {
                chokes.link (folded (g), folded (by));
                silencedBy[g].insert (by);
            }
        }
    int oneWay = 0;
    for (auto& [g, cutters] : silencedBy)
        for (auto by : cutters)
            if (by != g && (silencedBy.count (by) == 0 || silencedBy[by].count (g) == 0))
                ++oneWay;
    if (oneWay > 0)
        report.notes.add (juce::String (oneWay) + " one-way off_by choke" + (oneWay == 1 ? "" : "s")
                          + " became a shared choke group (the pads now cut each other)");

    int index = 0;
    for (auto& [key, placedList] : byKey)
    {
        if (index >= numPads)
            break;
        auto pad = builder.newPad (index);
        BankBuilder::set (pad, Settings::midiNote, key);

        const auto& first = *placedList.front().region;
        const auto label = first.get ("region_label", first.get ("group_label", first.get ("master_label")));
        pad.name = (label.isNotEmpty() ? label : placedList.front().sample.file.getFileNameWithoutExtension()).substring (0, 40);

        if (first.get ("pan").isNotEmpty())           BankBuilder::set (pad, Settings::pan, numberOf (first, "pan", 0.0) / 100.0);
        // SFZ's envelope starts at full level unless the file gives an attack.
        BankBuilder::set (pad, Settings::attack, numberOf (first, "ampeg_attack", 0.0));
        if (first.get ("ampeg_decay").isNotEmpty())   BankBuilder::set (pad, Settings::decay, numberOf (first, "ampeg_decay", 0.0));
        if (first.get ("ampeg_sustain").isNotEmpty()) BankBuilder::set (pad, Settings::sustain, numberOf (first, "ampeg_sustain", 100.0) / 100.0);
        if (first.get ("ampeg_release").isNotEmpty()) BankBuilder::set (pad, Settings::release, numberOf (first, "ampeg_release", 0.0));
        const auto loop = first.get ("loop_mode").toLowerCase();
        if (loop.isNotEmpty())
            BankBuilder::set (pad, Settings::oneShot, loop == "one_shot" ? 1.0 : 0.0);
        for (auto& p : placedList)
        {
            const auto g = groupOf (*p.region);
            const int choke = chokes.groupFor (folded (g));
            if (g != 0 && choke > 0)
            {
                BankBuilder::set (pad, Settings::chokeGroup, choke);
                break;
            }
        }

        // Layers by velocity range; regions sharing a range alternate when they say so.
        std::map<std::pair<int, int>, std::vector<const Placed*>> byRange;
        for (auto& p : placedList)
            byRange[{ p.lovel, p.hivel }].push_back (&p);
        for (auto& [range, regions] : byRange)
        {
            std::vector<const Placed*> kept;
            for (auto* r : regions)
                if (kept.empty() || (r->alternates && kept.front()->alternates))
                    kept.push_back (r);
            overlapping += (int) (regions.size() - kept.size());
            std::stable_sort (kept.begin(), kept.end(), [] (const Placed* a, const Placed* b) { return a->order < b->order; });

            const auto& lead = *kept.front()->region;
            auto layer = BankBuilder::layerOfVelocities (range.first, range.second);
            const double db = juce::jlimit (-144.0, 24.0, numberOf (lead, "volume", 0.0));
            const double amplitude = juce::jlimit (0.0, 100.0, numberOf (lead, "amplitude", 100.0)) / 100.0;
            layer.gain = (float) (std::pow (10.0, db / 20.0) * amplitude);
            const double keytrack = juce::jlimit (-1200.0, 1200.0, numberOf (lead, "pitch_keytrack", 100.0)) / 100.0;
            const int centre = keyOf (lead, "pitch_keycenter", 60) + lead.noteOffset;
            const double tuning = (key - centre) * keytrack + numberOf (lead, "transpose", 0.0) + numberOf (lead, "tune", 0.0) / 100.0;
            layer.tuning = (float) juce::jlimit (-48.0, 48.0, tuning);
            for (auto* r : kept)
                layer.samples.push_back (r->sample);
            pad.layers.push_back (std::move (layer));
        }
        builder.add (std::move (pad));
        ++index;
    }

    builder.leftOutSoundingTogether (overlapping, "regions");
    if (anyRandom)
        report.notes.add ("random variations (lorand/hirand) play as round robins, in the order of their ranges");
    builder.noteChokes();

    if (! parsed.ignoredOpcodes.empty())
    {
        // Every name, so that what the kit loses can be read off the report in full.
        juce::StringArray names;
        juce::int64 total = 0;
        for (auto& [name, count] : parsed.ignoredOpcodes)
        {
            total += count;
            names.add (name + " (" + juce::String (count) + ")");
        }
        report.notes.add ("ignored " + juce::String (total) + " opcodes: " + names.joinIntoString (", "));
    }
    // Buses by what each key plays (its label, else its note), not by the pad's position.
    builder.finish (BankBuilder::Buses::byNameOrKitNote);
    return true;
}

const KitImporter& sfzImporter()
{
    static const Importer importer;
    return importer;
}
