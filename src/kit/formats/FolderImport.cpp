#include "kit/formats/FolderImport.h"
#include "kit/formats/BankBuilder.h"
#include "kit/formats/DrumKinds.h"
#include "kit/KitPaths.h"
#include "kit/NaturalOrder.h"
#include "kit/decode/UndecodableNames.h"
#include "kit/BoundedRead.h"
#include "kit/decode/LayerFolder.h"
#include "kit/decode/SampleDecoder.h"
#include "model/BankLimits.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace
{
    using namespace FolderImport;

    /** The words that place a sound, per pad: a name made only of these (and dynamics and
        numbers) is the plainest sound for the pad. */
    struct PadWords
    {
        int pad;
        std::initializer_list<const char*> words;
    };

    const PadWords padWords[] = {
        { kick,      { "kick", "kik", "kck", "bd", "bassdrum", "bass", "drum" } },
        { snare,     { "snare", "sd", "sn", "snr", "drum" } },
        { closedHat, { "hh", "hihat", "hhat", "hat", "hats", "hi", "closed", "close", "cl", "ch", "chh", "hht" } },
        { openHat,   { "hh", "hihat", "hhat", "hat", "hats", "hi", "open", "op", "oh", "ohh" } },
        { lowTom,    { "tom", "toms", "tm", "floor", "low", "lo", "ft", "lt" } },
        { midTom,    { "tom", "toms", "tm", "mid", "middle", "rack", "mt" } },
        { highTom,   { "tom", "toms", "tm", "hi", "high", "rack", "ht" } },
        { crash,     { "crash", "cymbal", "cym", "cy" } },
        { ride,      { "ride", "rd", "cymbal", "cym" } },
        { clap,      { "clap", "handclap", "hand" } },
        { cowbell,   { "cowbell", "cow", "bell", "cb" } },
        { rimshot,   { "rim", "rimshot", "rs" } },
    };

    /** Words that matter to the rules below without being a pad's plain words. */
    const char* const otherWords[] = {
        "pedal", "foot", "pd", "phh", "semi", "half", "choke", "swish", "splash", "china", "stick", "sidestick",
        "xstick", "cross", "side", "click", "off", "bow", "cup", "edge", "shot", "hit",
        "tamb", "tambourine", "shaker", "shake", "perc", "percussion", "conga", "bongo", "agogo", "clave", "block",
        "whistle", "triangle", "cabasa", "guiro", "djembe", "timbale", "timbales", "maraca", "maracas", "snap", "tabla",
    };

    /** Dynamic words, softest first; their rank orders the layers. */
    const std::pair<const char*, int> dynamicWords[] = {
        { "ghost", 0 }, { "ppp", 1 }, { "softest", 1 }, { "pp", 2 }, { "p", 3 }, { "soft", 4 }, { "light", 4 }, { "lite", 4 },
        { "mp", 5 }, { "med", 6 }, { "medium", 6 }, { "normal", 6 }, { "mf", 7 }, { "f", 8 }, { "hard", 9 }, { "loud", 9 },
        { "ff", 10 }, { "fff", 11 }, { "hardest", 11 },
    };
    constexpr int unmarkedDynamic = 6;   // a file without a dynamic word among files with one: medium

    /** Long words found even inside others ("jsnare"): long enough not to turn up by chance. */
    const char* const embeddedWords[] = {
        "snare", "hihat", "crash", "splash", "china", "cowbell", "rimshot", "sidestick", "bassdrum",
        "tambourine", "shaker", "cymbal", "closed", "conga", "bongo", "clave",
    };

    const char* const layerTokens[] = { "Ghost", "PP", "P", "MP", "F", "FF" };

    bool containsAny (const juce::StringArray& words, std::initializer_list<const char*> list)
    {
        for (auto* w : list)
            if (words.contains (w))
                return true;
        return false;
    }

    const std::set<juce::String>& vocabulary()
    {
        static const std::set<juce::String> words = []
        {
            std::set<juce::String> v;
            for (auto& p : padWords)
                for (auto* w : p.words)
                    v.insert (w);
            for (auto* w : otherWords)
                v.insert (w);
            for (auto& d : dynamicWords)
                v.insert (d.first);
            return v;
        }();
        return words;
    }

    int dynamicRank (const juce::String& word)
    {
        for (auto& d : dynamicWords)
            if (word == d.first)
                return d.second;
        return -1;
    }

    /** A run-together word as vocabulary words ("hhclosed" is "hh closed"), fewest pieces
        first; empty when it is not made only of them. Pieces are at least two letters. */
    juce::StringArray splitRunTogether (const juce::String& word)
    {
        const int n = word.length();
        if (n < 4 || n > 64)
            return {};
        const auto& vocab = vocabulary();
        std::vector<int> best ((size_t) n + 1, 1000), from ((size_t) n + 1, -1);
        best[0] = 0;
        for (int end = 2; end <= n; ++end)
            for (int start = 0; start <= end - 2; ++start)
                if (best[(size_t) start] < 1000 && best[(size_t) start] + 1 < best[(size_t) end]
                    && vocab.count (word.substring (start, end)) != 0)
                {
                    best[(size_t) end] = best[(size_t) start] + 1;
                    from[(size_t) end] = start;
                }
        if (best[(size_t) n] >= 1000)
            return {};
        juce::StringArray pieces;
        for (int end = n; end > 0; end = from[(size_t) end])
            pieces.insert (0, word.substring (from[(size_t) end], end));
        return pieces;
    }

    /** One piece of a name: a word or a number, and whether a number is written against a
        word ("Tom1") rather than set apart ("Tom_1"). */
    struct Token
    {
        juce::String text;       // as written
        bool number = false;
        bool glued = false;      // a number touching a letter
    };

    std::vector<Token> tokenise (const juce::String& name)
    {
        std::vector<Token> tokens;
        Token current;
        auto flush = [&]
        {
            if (current.text.isNotEmpty())
                tokens.push_back (current);
            current = {};
        };

        const auto chars = name.toUTF32();
        const int n = (int) chars.length();
        for (int i = 0; i < n; ++i)
        {
            const auto c = chars[i];
            const bool digit = c >= '0' && c <= '9';
            const bool letter = juce::CharacterFunctions::isLetter (c);
            if (! digit && ! letter)
            {
                flush();
                continue;
            }
            if (current.text.isNotEmpty())
            {
                const auto last = current.text.getLastCharacter();
                const bool lastDigit = last >= '0' && last <= '9';
                bool split = digit != lastDigit;
                if (! split && letter)
                {
                    const bool upper = juce::CharacterFunctions::isUpperCase (c);
                    const bool lastUpper = juce::CharacterFunctions::isUpperCase (last);
                    const bool nextLower = i + 1 < n && juce::CharacterFunctions::isLowerCase (chars[i + 1]);
                    // "PearlTom": before an upper after a lower; "HHClosed": before the last upper of a run.
                    split = (upper && ! lastUpper) || (upper && lastUpper && nextLower && current.text.length() > 1);
                }
                if (split)
                {
                    const bool touching = digit != lastDigit;
                    flush();
                    if (digit && touching)
                        current.glued = true;
                    else if (letter && touching && ! tokens.empty())
                        tokens.back().glued = true;
                }
            }
            current.text += juce::String::charToString (c);
            current.number = digit;
        }
        flush();
        return tokens;
    }

    /** A file as the rules see it. */
    struct Named
    {
        juce::File file;
        juce::StringArray words;      // lower case, run-together words split, no numbers
        juce::String stem;            // what tells this sound from others: words without dynamics,
                                      // plus numbers written against a word
        int pad = noKeyword;
        int tomNumber = -1;           // a number written against "tom"
        bool tomPlaced = false;       // low/mid/hi/floor given
        int penalty = 0;              // words beyond the pad's plain ones
        int velocityNumber = -1;      // "vl2", "vel 2", "v2": the second velocity layer
        int roundRobin = -1;          // "rr3": the third round-robin variation
    };

    /** The words that number a file's velocity layer or its round-robin variation. */
    bool isVelocityLayerWord (const juce::String& lower) { return lower == "vl" || lower == "vel" || lower == "v" || lower == "velocity"; }
    bool isRoundRobinWord (const juce::String& lower)    { return lower == "rr" || lower == "roundrobin"; }

    juce::StringArray expandWord (const juce::String& lower)
    {
        if (vocabulary().count (lower) != 0)
            return juce::StringArray (lower);
        auto pieces = splitRunTogether (lower);
        if (! pieces.isEmpty())
            return pieces;
        for (auto* embedded : embeddedWords)
        {
            const int at = lower.indexOf (embedded);
            if (at >= 0)
            {
                juce::StringArray around;
                around.add (lower.substring (0, at));
                around.add (embedded);
                around.add (lower.substring (at + (int) strlen (embedded)));
                around.removeEmptyStrings();
                return around;
            }
        }
        return juce::StringArray (lower);
    }

    /** The pad a sound's words choose: its kind of drum (DrumKinds, the one classifier every
        importer uses) on the pad made for that kind; a tom's words also say which tom. */
    int classify (Named& n)
    {
        using K = DrumKinds::Kind;
        const auto& w = n.words;
        switch (DrumKinds::ofWords (w))
        {
            case K::kick:       return kick;
            case K::snare:      return snare;
            case K::sideStick:  return rimshot;
            case K::clap:       return clap;
            case K::closedHat:
            case K::pedalHat:   return closedHat;
            case K::openHat:    return openHat;
            case K::crash:
            case K::china:
            case K::splash:     return crash;
            case K::ride:
            case K::rideBell:   return ride;
            case K::cowbell:    return cowbell;
            case K::tom:
                if (containsAny (w, { "floor", "low", "lo", "ft", "lt" })) { n.tomPlaced = true; return lowTom; }
                if (containsAny (w, { "mid", "middle", "mt" }))            { n.tomPlaced = true; return midTom; }
                if (containsAny (w, { "hi", "high", "ht" }))               { n.tomPlaced = true; return highTom; }
                return midTom;
            case K::tambourine: case K::vibraslap: case K::bongo: case K::conga: case K::timbale: case K::agogo:
            case K::cabasa: case K::maracas: case K::shaker: case K::whistle: case K::guiro: case K::claves:
            case K::woodBlock: case K::cuica: case K::triangle: case K::handPercussion:
                return freePad;
            case K::unknown:
            default:
                return noKeyword;
        }
    }

    Named name (const juce::File& file)
    {
        Named n;
        n.file = file;
        const auto tokens = tokenise (file.getFileNameWithoutExtension());
        juce::StringArray stemParts;
        juce::String previousWord;
        int gluedNumbers = 0;
        for (size_t i = 0; i < tokens.size(); ++i)
        {
            const auto& t = tokens[i];
            if (! t.number && i + 1 < tokens.size() && tokens[i + 1].number)
            {
                // "vl1", "VEL-2", "rr3": the numbers order the layers and variations and are
                // no part of what tells one sound from another.
                const auto lower = t.text.toLowerCase();
                const int value = juce::jlimit (0, 1000000, tokens[i + 1].text.substring (0, 7).getIntValue());
                if (isVelocityLayerWord (lower) || isRoundRobinWord (lower))
                {
                    (isVelocityLayerWord (lower) ? n.velocityNumber : n.roundRobin) = value;
                    ++i;
                    continue;
                }
            }
            if (t.number)
            {
                // A number against a dynamic word counts takes ("soft2"); against other words it
                // names the instrument ("Crash18", "HH2").
                if (t.glued && dynamicRank (previousWord) < 0)
                {
                    ++gluedNumbers;
                    stemParts.add (t.text.trimCharactersAtStart ("0").isEmpty() ? "0" : t.text.trimCharactersAtStart ("0"));
                    if (n.tomNumber < 0 && (previousWord == "tom" || previousWord == "tm" || previousWord == "rack"))
                        n.tomNumber = juce::jlimit (0, 1000000, t.text.getIntValue());
                }
                continue;
            }
            for (auto& piece : expandWord (t.text.toLowerCase()))
            {
                n.words.add (piece);
                if (dynamicRank (piece) < 0)
                    stemParts.add (piece);
                previousWord = piece;
            }
        }
        n.stem = stemParts.joinIntoString (" ");
        n.pad = classify (n);

        if (n.pad >= 0 && n.pad < numKeywordPads)
        {
            std::set<juce::String> plain;
            for (auto& p : padWords)
                if (p.pad == n.pad)
                    for (auto* w : p.words)
                        plain.insert (w);
            for (auto& w : n.words)
                if (plain.count (w) == 0 && dynamicRank (w) < 0)
                    ++n.penalty;
            // "24Ride" is a particular ride; "Ride" the plain one.
            if (n.tomNumber < 0)
                n.penalty += gluedNumbers;
        }
        return n;
    }

    /** The layer token of a file ("pp" or "PP" is "PP"), or empty: its first dynamic word when
        that word is one of the tokens with fixed ranges. */
    juce::String tokenOf (const Named& n)
    {
        for (auto& w : n.words)
            if (dynamicRank (w) >= 0)
            {
                for (auto* token : layerTokens)
                    if (w.equalsIgnoreCase (token))
                        return token;
                return {};
            }
        return {};
    }

    int dynamicOf (const Named& n)
    {
        for (auto& w : n.words)
            if (dynamicRank (w) >= 0)
                return dynamicRank (w);
        return -1;
    }

    /** Groups in key order as layers sharing the velocity range evenly, softest first. */
    std::vector<LayerDescription> spreadEvenly (const std::map<int, std::vector<juce::File>>& byKey)
    {
        std::vector<LayerDescription> layers;
        const int count = (int) byKey.size();
        int k = 0;
        for (auto& [key, group] : byKey)
        {
            LayerDescription layer;
            layer.velocityLow = (float) k / (float) count;
            layer.velocityHigh = k + 1 == count ? 1.0f : std::nextafter ((float) (k + 1) / (float) count, 0.0f);
            for (auto& f : group)
                layer.samples.push_back ({ f });
            layers.push_back (layer);
            ++k;
        }
        return layers;
    }

    /** The layers of one sound's files: layer tokens keep their ranges; otherwise the files are
        ordered by dynamic word (else by name) and spread evenly, equal dynamics sharing a
        layer as round-robin variations. */
    std::vector<LayerDescription> layersFor (std::vector<Named> files)
    {
        std::stable_sort (files.begin(), files.end(),
                          [] (const Named& a, const Named& b) { return NaturalOrder::lessFile (a.file, b.file); });
        std::vector<LayerDescription> layers;

        // Fixed token ranges only when every dynamic word is a token: a set with "mf" or "soft"
        // in it is spread by rank instead, so that no file falls into another's layer.
        bool anyToken = false, anyDynamic = false, onlyTokens = true, anyNumbered = false;
        for (auto& f : files)
        {
            const bool token = tokenOf (f).isNotEmpty();
            anyToken = anyToken || token;
            anyDynamic = anyDynamic || dynamicOf (f) >= 0;
            onlyTokens = onlyTokens && (token || dynamicOf (f) < 0);
            anyNumbered = anyNumbered || f.velocityNumber >= 0 || f.roundRobin >= 0;
        }

        // One file is one full-range layer, unless its token says where it sits ("Tom_F").
        if (files.size() == 1 && ! (anyToken && onlyTokens))
        {
            LayerDescription layer;
            layer.samples.push_back ({ files.front().file });
            layers.push_back (layer);
            return layers;
        }

        if (anyNumbered)
        {
            // Numbered layers ("vl1" softest) spread evenly; numbered variations play in turn.
            std::stable_sort (files.begin(), files.end(), [] (const Named& a, const Named& b) { return a.roundRobin < b.roundRobin; });
            std::map<int, std::vector<juce::File>> byLayer;
            for (auto& f : files)
                byLayer[juce::jmax (0, f.velocityNumber)].push_back (f.file);
            return spreadEvenly (byLayer);
        }

        if (anyToken && onlyTokens)
        {
            std::map<juce::String, LayerDescription> byToken;
            for (auto& f : files)
            {
                auto token = tokenOf (f);
                if (token.isEmpty())
                    token = "FF";
                auto& layer = byToken[token];
                const auto range = LayerFolder::velocityRangeForToken (token);
                layer.velocityLow = range.getStart();
                layer.velocityHigh = range.getEnd();
                layer.samples.push_back ({ f.file });
            }
            // All loud (or unmarked): nothing softer to leave room for, so the whole range.
            if (byToken.size() == 1 && byToken.begin()->first == "FF")
                byToken.begin()->second.velocityLow = 0.0f;
            for (auto& [token, layer] : byToken)
                layers.push_back (layer);
            std::stable_sort (layers.begin(), layers.end(),
                              [] (const LayerDescription& a, const LayerDescription& b) { return a.velocityLow < b.velocityLow; });
            return layers;
        }

        // Ordered keys: the dynamic rank, or the file's place in natural order.
        std::map<int, std::vector<juce::File>> byKey;
        for (size_t i = 0; i < files.size(); ++i)
        {
            const int dynamic = dynamicOf (files[i]);
            const int key = anyDynamic ? (dynamic >= 0 ? dynamic : unmarkedDynamic) : (int) i;
            byKey[key].push_back (files[i].file);
        }
        return spreadEvenly (byKey);
    }

    /** One sound: the files that share a pad and a stem. */
    struct Sound
    {
        int pad;                  // keyword pad, freePad or noKeyword
        juce::String stem;
        int tomNumber = -1;
        int penalty = 0;
        std::vector<Named> files;
        DrumKinds::Kind kind = DrumKinds::Kind::unknown;

        const juce::File& first() const { return files.front().file; }
    };

    /** The kind of drum each of the twelve keyword pads is made for. */
    DrumKinds::Kind kindOfPadClass (int pad)
    {
        using K = DrumKinds::Kind;
        switch (pad)
        {
            case kick:      return K::kick;
            case snare:     return K::snare;
            case closedHat: return K::closedHat;
            case openHat:   return K::openHat;
            case lowTom: case midTom: case highTom: return K::tom;
            case crash:     return K::crash;
            case ride:      return K::ride;
            case clap:      return K::clap;
            case cowbell:   return K::cowbell;
            case rimshot:   return K::sideStick;
            default:        return K::unknown;
        }
    }

    bool firstFileBefore (const Sound& a, const Sound& b) { return NaturalOrder::lessFile (a.first(), b.first()); }

    juce::String displayName (const Sound& s)
    {
        if (s.files.size() == 1 || s.stem.isEmpty())
            return s.first().getFileNameWithoutExtension().substring (0, 40);
        juce::StringArray words;
        for (auto& w : juce::StringArray::fromTokens (s.stem, " ", ""))
            words.add (w.substring (0, 1).toUpperCase() + w.substring (1));
        return words.joinIntoString (" ").substring (0, 40);
    }
}

juce::StringArray FolderImport::wordsOf (const juce::String& fileName)
{
    return name (juce::File ("/" + fileName.replaceCharacter ('/', '_') + ".wav")).words;
}

int FolderImport::keywordPadFor (const juce::File& file)
{
    return name (file).pad;
}

std::vector<LayerDescription> FolderImport::layersOf (const juce::Array<juce::File>& files)
{
    std::vector<Named> named;
    for (const auto& f : files)
        named.push_back (name (f));
    if (named.empty())
        return {};
    return layersFor (std::move (named));
}

juce::Array<juce::File> FolderImport::sortedAudioFiles (const juce::File& folder)
{
    auto files = LayerFolder::listAudioFiles (folder);
    std::stable_sort (files.begin(), files.end(), NaturalOrder::lessFile);
    return files;
}

BankDescription FolderImport::describe (const juce::File& folder, int numPads, int maxPads)
{
    // A sound that cannot be opened (no permission, a FIFO or device under a sound's name) is
    // no sound: it takes no pad, and the report says why rather than calling it missing.
    juce::Array<juce::File> usable;
    juce::StringArray unusable;
    for (const auto& f : sortedAudioFiles (folder))
    {
        juce::String error;
        if (BoundedRead::RegularFileStream::open (f, std::numeric_limits<juce::int64>::max(), error) != nullptr)
            usable.add (f);
        else
            unusable.add (f.getFullPathName() + ": " + BoundedRead::reasonOnly (error, f));
    }
    auto bank = describeFiles (usable, numPads, maxPads);
    bank.report.refused.addArray (unusable);
    bank.report.source = folder.getFileName();
    // Sounds whose names are not valid UTF-8 never make it into the listing (JUCE cannot name
    // them): said, from their bytes, so that a kit short of a sound does not look complete.
    for (const auto& name : UndecodableNames::in (folder))
        if (! name.isFolder && name.extension.isNotEmpty() && SampleDecoder::hasAcceptedExtension (juce::File ("/a" + name.extension)))
            bank.report.refused.add (folder.getFullPathName() + "/" + name.escaped
                                     + ": the name is not valid UTF-8, so it cannot be opened; rename it");
    return bank;
}

BankDescription FolderImport::describeFiles (const juce::Array<juce::File>& input, int minPads, int maxPads)
{
    BankDescription bank;
    BankBuilder builder (bank, maxPads);
    const int capacity = builder.padCapacity();
    minPads = juce::jlimit (0, capacity, minPads);
    builder.holdPads (minPads);

    auto files = input;
    std::stable_sort (files.begin(), files.end(), NaturalOrder::lessFile);

    // Sounds: keyword files grouped by pad and stem; files without a keyword stay single.
    std::vector<Sound> sounds;
    for (auto& f : files)
    {
        auto n = name (f);
        if (n.pad != noKeyword)
        {
            const int tomNumber = n.tomPlaced ? -1 : n.tomNumber;
            auto found = std::find_if (sounds.begin(), sounds.end(), [&] (const Sound& s)
                                       { return s.pad == n.pad && s.stem == n.stem && s.tomNumber == tomNumber; });
            if (found != sounds.end())
            {
                found->files.push_back (n);
                continue;
            }
            sounds.push_back ({ n.pad, n.stem, tomNumber, n.penalty, { n } });
        }
        else
        {
            sounds.push_back ({ noKeyword, n.stem, -1, 0, { n } });
        }
    }

    // Toms numbered by name go from the top of the kit down, onto the tom pads still free.
    {
        std::set<int> claimed;
        std::set<int> numbers;
        for (auto& s : sounds)
        {
            if (s.pad >= lowTom && s.pad <= highTom && s.tomNumber < 0)
                claimed.insert (s.pad);
            if (s.tomNumber >= 0)
                numbers.insert (s.tomNumber);
        }
        std::vector<int> available;
        for (int pad : { highTom, midTom, lowTom })
            if (claimed.count (pad) == 0)
                available.push_back (pad);
        // With fewer numbered toms than pads, the middle pad goes last ("Tom1", "Tom2": high, low).
        if (numbers.size() == 2 && available.size() == 3)
            available = { highTom, lowTom };
        if (numbers.size() == 1 && available.size() == 3)
            available = { midTom };
        std::map<int, int> padForNumber;
        int k = 0;
        for (int number : numbers)
            padForNumber[number] = k < (int) available.size() ? available[(size_t) k++] : freePad;
        for (auto& s : sounds)
            if (s.tomNumber >= 0)
                s.pad = padForNumber[s.tomNumber];
    }

    // The kind of drum each sound is, by the words of its first file; where those name none,
    // the pad its words chose says it.
    for (auto& s : sounds)
    {
        s.kind = DrumKinds::ofWords (s.files.front().words);
        if (s.kind == DrumKinds::Kind::unknown)
            s.kind = s.pad == freePad ? DrumKinds::Kind::handPercussion : kindOfPadClass (s.pad);
    }

    // Each keyword pad keeps its plainest sound; the others look for free pads.
    std::vector<const Sound*> onPad ((size_t) capacity, nullptr);
    std::vector<const Sound*> leftOver;
    {
        std::vector<const Sound*> order;
        for (auto& s : sounds)
            order.push_back (&s);
        std::stable_sort (order.begin(), order.end(), [] (const Sound* a, const Sound* b)
        {
            if (a->penalty != b->penalty)
                return a->penalty < b->penalty;
            return firstFileBefore (*a, *b);
        });
        for (auto* s : order)
        {
            if (s->pad >= 0 && s->pad < numKeywordPads && s->pad < capacity && onPad[(size_t) s->pad] == nullptr)
                onPad[(size_t) s->pad] = s;
            else
                leftOver.push_back (s);
        }
        std::stable_sort (leftOver.begin(), leftOver.end(), [] (const Sound* a, const Sound* b) { return firstFileBefore (*a, *b); });
    }

    // Whatever has no pad of its own fills the lowest free pads in natural order, the bank
    // growing as far as it may; what is still left is said by name.
    std::vector<bool> keywordPad ((size_t) capacity, false);
    for (int i = 0; i < capacity; ++i)
        keywordPad[(size_t) i] = onPad[(size_t) i] != nullptr;
    int cursor = 0;
    int notPlaced = 0;
    juce::StringArray notPlacedNames;
    for (auto* s : leftOver)
    {
        while (cursor < capacity && onPad[(size_t) cursor] != nullptr)
            ++cursor;
        if (cursor >= capacity)
        {
            notPlaced += (int) s->files.size();
            notPlacedNames.add (displayName (*s));
            continue;
        }
        onPad[(size_t) cursor++] = s;
    }
    builder.leftOut (notPlaced, notPlacedNames);

    int used = 0;
    for (int i = 0; i < capacity; ++i)
        if (onPad[(size_t) i] != nullptr)
            used = i + 1;
    builder.holdPads (juce::jmax (minPads, used));

    // Notes: a keyword pad holding its own kind keeps the usual note of that pad; every other
    // pad takes its kind's first General MIDI note still free, and sounds of no known kind the
    // lowest notes left from 36 up, so that no two pads share a note.
    std::vector<int> noteOf ((size_t) capacity, -1);
    std::set<int> notesTaken;
    auto ownKind = [&] (int i) { return keywordPad[(size_t) i] && onPad[(size_t) i]->kind == kindOfPadClass (i); };
    for (int i = 0; i < capacity; ++i)
        if (onPad[(size_t) i] != nullptr && ownKind (i))
        {
            noteOf[(size_t) i] = juce::roundToInt (Settings::padDefault (i, Settings::midiNote));
            notesTaken.insert (noteOf[(size_t) i]);
        }
    std::vector<int> plainestFirst;   // "RideBell" takes the ride bell's note before "CrashRide18Bell"
    for (int i = 0; i < capacity; ++i)
        if (onPad[(size_t) i] != nullptr)
            plainestFirst.push_back (i);
    std::stable_sort (plainestFirst.begin(), plainestFirst.end(),
                      [&] (int a, int b) { return onPad[(size_t) a]->penalty < onPad[(size_t) b]->penalty; });
    for (int i : plainestFirst)
        if (noteOf[(size_t) i] < 0)
            for (int note : DrumKinds::rowOf (onPad[(size_t) i]->kind).notes)
                if (notesTaken.insert (note).second)
                {
                    noteOf[(size_t) i] = note;
                    break;
                }
    for (int i = 0; i < capacity; ++i)
        if (onPad[(size_t) i] != nullptr && noteOf[(size_t) i] < 0)
            for (int k = 0; k < 128; ++k)
                if (const int note = (36 + k) % 128; notesTaken.insert (note).second)
                {
                    noteOf[(size_t) i] = note;
                    break;
                }

    for (int i = 0; i < capacity; ++i)
    {
        auto* s = onPad[(size_t) i];
        if (s == nullptr)
            continue;
        auto pad = PadDescription::defaults (i);
        if (! ownKind (i))
        {
            pad.name = displayName (*s);
            if (i >= numKeywordPads)
                pad.colour = KitPaths::paletteColour (i, BankLimits::maxPads);
        }
        pad.layers = layersFor (s->files);
        if (s->files.size() == 1)
            pad.sourcePath = s->first();
        BankBuilder::set (pad, Settings::midiNote, noteOf[(size_t) i]);
        pad.settings[Settings::outputBus] = (float) DrumKinds::busOf (s->kind);

        // A hat's open sound is cut by its closed and pedal sounds.
        if (s->pad == closedHat || s->pad == openHat)
            BankBuilder::set (pad, Settings::chokeGroup, 1.0);

        builder.add (std::move (pad), (int) s->files.size());
    }
    // Each pad's bus came from its sound's kind, which its file's words said.
    builder.finish (BankBuilder::Buses::asAdded);
    return bank;
}
