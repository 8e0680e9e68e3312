/*
 * Turns one preset of a SoundFont into a bank with a pad for each key. The importer reads the
 * file's tables and passes them to Sf2Kit::describe(), which first resolves preset and instrument
 * zones into entries sorted by key. It then goes through the keys, joins stereo halves, cuts the
 * velocities into layers and fills in the pad's settings. No audio is read on the way: a sound is
 * kept as file, start and length, which is how Sf2File::readSample() looks it up.
 */
#include "kit/formats/Sf2Importer.h"
#include "kit/formats/BankBuilder.h"
#include "kit/formats/Sf2File.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
    using Gen = Sf2File::Generator;
    using Gens = std::map<int, Gen>;

    bool has (const Gens& g, int oper) { return g.count (oper) != 0; }
    // The amount is read as signed, so this suits values such as tuning and pan but not indices or
    // ranges.
    int amount (const Gens& g, int oper, int fallback) { auto f = g.find (oper); return f != g.end() ? f->second.signedAmount() : fallback; }

    /** The zone's generators over the global zone's (later ones win). */
    Gens merged (const std::vector<Gen>& global, const std::vector<Gen>& local)
    {
        Gens g;
        for (auto& x : global) g[x.oper] = x;
        for (auto& x : local)  g[x.oper] = x;
        return g;
    }

    // Looks at a zone's own generators, before merging, because the lack of an instrument or
    // sample is what tells a global zone from an ordinary one.
    bool holds (const std::vector<Gen>& zone, int oper)
    {
        return std::any_of (zone.begin(), zone.end(), [oper] (const Gen& g) { return g.oper == oper; });
    }

    // The low byte is the bottom of the range and the high byte the top: 0x2824 is 36 to 40. A
    // zone without the generator covers everything.
    std::pair<int, int> range (const Gens& g, int oper)
    {
        auto f = g.find (oper);
        if (f == g.end())
            return { 0, 127 };
        return { juce::jmin (127, f->second.low()), juce::jmin (127, f->second.high()) };
    }

    // Ranges that do not meet come out reversed: 36 to 40 with 50 to 60 gives { 50, 40 }, which
    // the caller tests for.
    std::pair<int, int> intersect (std::pair<int, int> a, std::pair<int, int> b)
    {
        return { juce::jmax (a.first, b.first), juce::jmin (a.second, b.second) };
    }

    // 1200 timecents double the time: 0 is 1 second, 1200 is 2 and -1200 is a half. The limits
    // hold the result between about 1 millisecond and 102 seconds.
    double timecentsToSeconds (int tc) { return std::pow (2.0, juce::jlimit (-12000, 8000, tc) / 1200.0); }

    /** One sample placed on one key. */
    struct Entry
    {
        int velLow, velHigh;
        int sample;
        Gens gens;              // instrument zone (with its global zone)
        Gens presetGens;        // preset zone (with its global zone): added to the instrument's
        juce::String instrumentName;
    };

    // Returns indices into presets, not program numbers, ordered by program; equal programs stay
    // in file order. If no preset is in bank 128, a file's sole preset stands in as the kit,
    // whatever its bank.
    std::vector<int> drumPresets (const Sf2File& sf2)
    {
        std::vector<int> found;
        for (size_t i = 0; i < sf2.presets.size(); ++i)
            if (sf2.presets[i].bank == 128)
                found.push_back ((int) i);
        std::stable_sort (found.begin(), found.end(), [&sf2] (int a, int b) { return sf2.presets[(size_t) a].program < sf2.presets[(size_t) b].program; });
        if (found.empty() && sf2.presets.size() == 1)
            found.push_back (0);
        return found;
    }

    class Importer final : public KitImporter
    {
    public:
        juce::String formatName() const override { return "SoundFont"; }

        bool accepts (const juce::File& f) const override
        {
            return f.existsAsFile() && f.hasFileExtension ("sf2");
        }

        bool read (const juce::File& f, const Options& options, BankDescription& bank) const override
        {
            bank = {};
            // The file's name serves until describe() puts the preset's name in its place, so a
            // failed read still has a source to show.
            bank.report.source = f.getFileNameWithoutExtension();
            Sf2File sf2;
            juce::String error;
            if (! sf2.read (f, error))
            {
                bank.report.failed = true;
                bank.report.failure = f.getFileName() + ": " + error;
                return false;
            }
            return Sf2Kit::describe (sf2, f, options.preset, bank);
        }

        std::vector<Choice> choices (const juce::File& f) const override
        {
            Sf2File sf2;
            juce::String error;
            if (! sf2.read (f, error))
                return {};
            // With fewer than two kits there is nothing to choose, so the list stays empty.
            const auto drums = drumPresets (sf2);
            if (drums.size() < 2)
                return {};
            std::vector<Choice> list;
            // The number kept with each choice is the preset's index, the same kind of number that
            // describe() takes.
            for (int i : drums)
                list.push_back ({ i, juce::String (sf2.presets[(size_t) i].program) + " " + sf2.presets[(size_t) i].name });
            return list;
        }
    };
}

// An index within the table is used as given, even for a preset outside bank 128; any other value,
// such as -1, picks the first drum kit. On failure the reason is left in the bank's report.
bool Sf2Kit::describe (const Sf2File& sf2, const juce::File& file, int preset, BankDescription& bank)
{
    auto& report = bank.report;
    auto fail = [&report] (const juce::String& why)
    {
        report.failed = true;
        report.failure = why;
        return false;
    };

    const auto drums = drumPresets (sf2);
    if (preset < 0 || (size_t) preset >= sf2.presets.size())
    {
        if (drums.empty())
            return fail ("no drum kit (bank 128) among the file's " + juce::String ((int) sf2.presets.size()) + " presets");
        preset = drums.front();
        if (drums.size() > 1)
        {
            juce::StringArray kits;
            for (int d : drums)
                kits.add (juce::String (sf2.presets[(size_t) d].program) + " " + sf2.presets[(size_t) d].name);
            report.notes.add ("the file holds " + juce::String ((int) drums.size()) + " drum kits (" + kits.joinIntoString (", ")
                              + "); read the first, " + sf2.presets[(size_t) preset].name);
        }
    }
    const auto& chosen = sf2.presets[(size_t) preset];
    bank.name = chosen.name;
    if (chosen.name.isNotEmpty())
        report.source = chosen.name;

    // The zones: preset zones name instruments, instrument zones name samples; key and velocity
    // ranges narrow at each level.
    std::map<int, std::vector<Entry>> byKey;
    int badSamples = 0, entries = 0;
    const auto [pFirst, pEnd] = sf2.presetZones ((size_t) preset);
    // A first zone without an instrument holds defaults for the zones after it. A later zone
    // without one is skipped.
    std::vector<Gen> presetGlobal;
    for (size_t pz = pFirst; pz < pEnd; ++pz)
    {
        const auto zone = sf2.zone (sf2.presetBags, sf2.presetGenerators, pz);
        if (! holds (zone, Sf2File::instrument))
        {
            if (pz == pFirst)
                presetGlobal = zone;
            continue;
        }
        const auto pg = merged (presetGlobal, zone);
        // Taken unsigned, since it is an index: 40,000 read as signed would be -25,536. at()
        // cannot fail here, because the zone was just found to hold this generator.
        const int inst = pg.at (Sf2File::instrument).amount;
        if (inst < 0 || (size_t) inst >= sf2.instruments.size())
        {
            ++badSamples;
            continue;
        }
        const auto pKeys = range (pg, Sf2File::keyRange), pVels = range (pg, Sf2File::velRange);

        const auto [iFirst, iEnd] = sf2.instrumentZones ((size_t) inst);
        // Declared inside the loop so that one instrument's defaults do not carry over to the
        // next.
        std::vector<Gen> instGlobal;
        for (size_t iz = iFirst; iz < iEnd; ++iz)
        {
            const auto izone = sf2.zone (sf2.instrumentBags, sf2.instrumentGenerators, iz);
            if (! holds (izone, Sf2File::sampleID))
            {
                if (iz == iFirst)
                    instGlobal = izone;
                continue;
            }
            const auto ig = merged (instGlobal, izone);
            const int sample = ig.at (Sf2File::sampleID).amount;
            if (sample < 0 || (size_t) sample >= sf2.samples.size())
            {
                ++badSamples;
                continue;
            }
            const auto& s = sf2.samples[(size_t) sample];
            // These match the checks readSample() makes on a record, so a zone it would refuse is
            // counted here and does not reach a pad. Empty records are ruled out before the
            // unsigned subtraction.
            if (s.end <= s.start || (juce::int64) s.end > sf2.smplFrames || (s.type & 0x8000) != 0
                || (juce::int64) (s.end - s.start) > Sf2File::maxSampleFrames)
            {
                ++badSamples;
                continue;
            }
            const auto keys = intersect (pKeys, range (ig, Sf2File::keyRange));
            const auto vels = intersect (pVels, range (ig, Sf2File::velRange));
            // Ranges that do not meet are a normal way to split a kit, so such a zone is not
            // counted as bad.
            if (keys.first > keys.second || vels.first > vels.second)
                continue;
            // A zone is copied to each key it covers, up to 128 times, generators included. The
            // limit runs across the whole preset and bounds those copies.
            for (int key = keys.first; key <= keys.second && entries < 100000; ++key, ++entries)
                byKey[key].push_back ({ vels.first, vels.second, sample, ig, pg, sf2.instruments[(size_t) inst].name });
        }
    }

    if (badSamples > 0)
        report.refused.add (juce::String (badSamples) + " zones name an instrument or sample that is not in the file, or data beyond the sample chunk");
    if (byKey.empty())
        return fail ("the preset " + chosen.name + " has no playable zones");

    BankBuilder builder (bank);
    const int numPads = builder.take ((int) byKey.size(), "keys");
    auto& chokes = builder.chokes();
    // All exclusive classes are made known before the first groupFor() call further down. This
    // pass takes in each key, even those beyond numPads.
    for (auto& [key, list] : byKey)
        for (auto& e : list)
            if (amount (e.gens, Sf2File::exclusiveClass, 0) > 0)
                chokes.use (amount (e.gens, Sf2File::exclusiveClass, 0));

    int index = 0, together = 0;
    for (auto& [key, list] : byKey)
    {
        // The map is sorted by key, so when there are too many keys it is the highest that are
        // left out.
        if (index >= numPads)
            break;
        auto pad = builder.newPad (index);
        BankBuilder::set (pad, Settings::midiNote, key);
        // The first entry in file order gives the pad its name, which is not necessarily the one
        // that gives it its settings.
        const auto& lead = list.front();
        const auto& leadSample = sf2.samples[(size_t) lead.sample];
        pad.name = leadSample.name.isNotEmpty() ? leadSample.name : lead.instrumentName;

        // What sounds on this key: each zone, except that a stereo pair is one sample (its
        // partner decodes with it).
        struct Unit
        {
            // Points into byKey, whose lists must not change while the pads are built.
            const Entry* entry;
            bool stereo = false;
        };
        std::vector<Unit> units;
        // Set once any unit on this key is a pair; the pad then gets no pan of its own.
        bool stereo = false;
        for (auto& e : list)
        {
            bool paired = false;
            // An entry joins the earliest unpaired unit with the same velocities, the opposite
            // side and the same length. A left and a right zone, both 0 to 127 and 5,000 frames
            // long, become one stereo unit; if their velocities differ they stay two.
            for (auto& u : units)
            {
                if (u.stereo || u.entry->velLow != e.velLow || u.entry->velHigh != e.velHigh)
                    continue;
                // Some files leave the link at 0: a left and a right half of one length are a pair too.
                const auto& kept = sf2.samples[(size_t) u.entry->sample];
                const auto& other = sf2.samples[(size_t) e.sample];
                if ((kept.type & 6) != 0 && (other.type & 6) != 0 && (kept.type & 6) != (other.type & 6)
                    && kept.end - kept.start == other.end - other.start)
                {
                    u.stereo = stereo = paired = true;
                    // Keep the left half: readSample puts it first either way.
                    if ((other.type & 4) != 0)
                        u.entry = &e;
                    break;
                }
            }
            if (! paired)
                units.push_back ({ &e });
        }

        // Preset amounts are offsets on the instrument's: a coarse tune of 2 with a preset amount
        // of -5 gives -3. The fallback stands in for the instrument's part alone; a missing preset
        // amount adds 0.
        auto both = [] (const Entry& e, int oper, int fallback)
        {
            return amount (e.gens, oper, fallback) + amount (e.presetGens, oper, 0);
        };
        struct Sound
        {
            SampleRef sample;
            float gain, tuning;
        };
        auto soundOf = [&] (const Entry& e)
        {
            const auto& s = sf2.samples[(size_t) e.sample];
            // Attenuation counts tenths of a decibel: 60 is 6 dB, a gain of 10 to the power -0.3,
            // about 0.5.
            const int attenuation = juce::jlimit (0, 1440, both (e, Sf2File::initialAttenuation, 0));
            const int overriding = amount (e.gens, Sf2File::overridingRootKey, -1);
            // A sample's stored pitch is a whole byte and can exceed 127, in which case key 60 is
            // used.
            const int root = overriding >= 0 && overriding <= 127 ? overriding : (s.originalPitch <= 127 ? s.originalPitch : 60);
            // At 100 each key is a semitone from the next; at 0 the sample plays at the same pitch
            // on all its keys.
            const double scale = juce::jlimit (0, 1200, amount (e.gens, Sf2File::scaleTuning, 100)) / 100.0;
            // The sum is in semitones. Key 38 with root 36 at scale 100, coarse 1, fine -50 and a
            // correction of 10 cents gives 2 + 1 - 0.5 + 0.1 = 2.6.
            const double tuning = (key - root) * scale + juce::jlimit (-120, 120, both (e, Sf2File::coarseTune, 0))
                                + juce::jlimit (-99, 99, both (e, Sf2File::fineTune, 0)) / 100.0 + s.pitchCorrection / 100.0;
            return Sound { SampleRef (file, (juce::int64) s.start, (juce::int64) (s.end - s.start)),
                           (float) std::pow (10.0, -attenuation / 200.0), (float) juce::jlimit (-48.0, 48.0, tuning) };
        };
        auto panOf = [&] (const Entry& e)
        {
            // 500 to either side is fully left or right, so 250 becomes 0.5.
            return (float) juce::jlimit (-500, 500, both (e, Sf2File::pan, 0)) / 500.0f;
        };

        // Every zone on the key and velocity sounds: the velocities are cut at every zone's
        // edges, and each stretch is a layer whose one variation is the first zone there (in the
        // file's order), the others sounding with it at their own level, pan and tuning.
        std::vector<int> cuts;
        for (const auto& u : units)
        {
            cuts.push_back (u.entry->velLow);
            // One past the end, so that a cut is where a stretch starts. Zones 0 to 127 and 64 to
            // 127 give the cuts 0, 64 and 128, and so the stretches 0 to 63 and 64 to 127.
            cuts.push_back (u.entry->velHigh + 1);
        }
        std::sort (cuts.begin(), cuts.end());
        cuts.erase (std::unique (cuts.begin(), cuts.end()), cuts.end());

        // The pad's own settings come from the zone of the lowest velocities, as they always have.
        const Entry* firstEntry = units.front().entry;
        // Compares the lower edge first, then the upper; on a tie the earlier zone stays.
        for (const auto& u : units)
            if (std::make_pair (u.entry->velLow, u.entry->velHigh) < std::make_pair (firstEntry->velLow, firstEntry->velHigh))
                firstEntry = u.entry;
        const float padPan = ! stereo && (has (firstEntry->gens, Sf2File::pan) || has (firstEntry->presetGens, Sf2File::pan))
                                 ? panOf (*firstEntry) : 0.0f;

        int files = 0;
        for (size_t k = 0; k + 1 < cuts.size(); ++k)
        {
            const int low = cuts[k], high = cuts[k + 1] - 1;
            std::vector<const Unit*> here;
            // As the cuts include the edges of all units, a unit covers a stretch wholly or not at
            // all.
            for (const auto& u : units)
                if (u.entry->velLow <= low && high <= u.entry->velHigh)
                    here.push_back (&u);
            // A gap between zones makes no layer: with 0 to 40 and 60 to 127, nothing is added for
            // 41 to 59.
            if (here.empty())
                continue;
            auto layer = BankBuilder::layerOfVelocities (low, high);
            // This lead is the first zone of the stretch, not the entry that named the pad.
            const auto lead = soundOf (*here.front()->entry);
            layer.samples.push_back (lead.sample);
            ++files;
            if (here.size() == 1)
            {
                layer.gain = lead.gain;
                layer.tuning = lead.tuning;
            }
            else
            {
                // With several zones, gain and tuning go with each sound in the hit, and the
                // layer's own are left untouched.
                HitDescription hit;
                hit.first.gain = lead.gain;
                hit.first.tuning = lead.tuning;
                // Starts at 1 because the lead is already in the layer's samples. It still counts
                // towards the limit, so a variation holds at most maxSamplesPerVariation sounds,
                // lead included.
                for (size_t i = 1; i < here.size(); ++i)
                {
                    if ((int) i >= BankLimits::maxSamplesPerVariation)
                    {
                        ++together;
                        continue;
                    }
                    const auto sound = soundOf (*here[i]->entry);
                    StreamDescription other;
                    other.sample = sound.sample;
                    other.placement.gain = sound.gain;
                    other.placement.tuning = sound.tuning;
                    // The pad's pan is the first zone's; a zone's own pan is kept relative to it.
                    if (! here[i]->stereo)
                        other.placement.pan = juce::jlimit (-1.0f, 1.0f, panOf (*here[i]->entry) - padPan);
                    hit.others.push_back (std::move (other));
                    ++files;
                }
                layer.hits.push_back (std::move (hit));
            }
            pad.layers.push_back (std::move (layer));
        }

        const auto& first = *firstEntry;
        if (! stereo && (has (first.gens, Sf2File::pan) || has (first.presetGens, Sf2File::pan)))
            BankBuilder::set (pad, Settings::pan, padPan);
        // An envelope time is set when the instrument zone names it, and the preset's amount is
        // then added in timecents before conversion: -1200 with 1200 gives 0, which is 1 second.
        if (has (first.gens, Sf2File::attackVolEnv))
            BankBuilder::set (pad, Settings::attack, timecentsToSeconds (both (first, Sf2File::attackVolEnv, -12000)));
        if (has (first.gens, Sf2File::decayVolEnv))
            BankBuilder::set (pad, Settings::decay, timecentsToSeconds (both (first, Sf2File::decayVolEnv, -12000)));
        // Sustain is stored as tenths of a decibel below full level: 0 gives 1.0 and 200 gives
        // 0.1.
        if (has (first.gens, Sf2File::sustainVolEnv))
            BankBuilder::set (pad, Settings::sustain, std::pow (10.0, -juce::jlimit (0, 1440, both (first, Sf2File::sustainVolEnv, 0)) / 200.0));
        if (has (first.gens, Sf2File::releaseVolEnv))
            BankBuilder::set (pad, Settings::release, timecentsToSeconds (both (first, Sf2File::releaseVolEnv, -12000)));
        // Class 0 means no group, so the pad's choke setting is left alone.
        const int exclusive = amount (first.gens, Sf2File::exclusiveClass, 0);
        if (exclusive > 0)
            BankBuilder::set (pad, Settings::chokeGroup, chokes.groupFor (exclusive));

        // The pad is moved away here, so all its settings must be in place before this.
        builder.add (std::move (pad), files);
        ++index;
    }

    if (together > 0)
        report.dropped.add (juce::String (together) + " zones sounding together beyond " + juce::String (BankLimits::maxSamplesPerVariation)
                            + " on one key and velocity were left out");
    // Buses by what each key plays (its sample's name, else its note), not by position.
    builder.finish (BankBuilder::Buses::byNameOrKitNote);
    return true;
}

const KitImporter& sf2Importer()
{
    // Lives until the program ends, so callers may keep the reference, as the table of formats
    // does.
    static const Importer importer;
    return importer;
}
