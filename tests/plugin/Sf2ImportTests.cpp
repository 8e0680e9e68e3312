/*
 * Checks the SoundFont importer against two kinds of file: fonts from Debian packages, whose tests
 * are skipped when none is installed, and small fonts built by Sf2Writer with known contents. For
 * the installed fonts, a separate reader in the anonymous namespace walks the file's chunks and
 * yields zones and sample frames. Importing gives a BankDescription of pads, layers and sample
 * positions, which is compared with that reading or with the writer's data. The same files are
 * then decoded or played through KitPlayer, so the audio is checked as well as the description.
 * Altered copies of a built font cover damaged input.
 */
#include "support/SessionLoads.h"
#include "support/KitPlayer.h"
#include "support/TestAudio.h"

#include "kit/decode/BankDecoder.h"

#include "kit/formats/KitImporter.h"
#include "kit/formats/Sf2File.h"
#include "kit/formats/Sf2Importer.h"
#include "support/Sf2Writer.h"

#include <map>
#include <set>

namespace
{
    // ---- an independent reading of a SoundFont's zones, for the Debian files ------------------

    struct Table
    {
        // The raw bytes of one chunk, seen as records of a fixed size that the caller passes on
        // each access.
        std::vector<juce::uint8> bytes;
        // Counts whole records; a partial one at the end is dropped by the division.
        size_t records (size_t size) const { return bytes.size() / size; }
        // Reads a little-endian 16-bit field, so the bytes 0x24 0x01 give 0x124, or 292. There is
        // no bounds check: the record must exist and the field must fit in it.
        int u16 (size_t record, size_t size, size_t at) const { auto* p = &bytes[record * size + at]; return p[0] | (p[1] << 8); }
    };

    /** Per key, the distinct velocity ranges of the first drum preset's zones. */
    /** What sounds at a key in a velocity range: the sample ids, and the attenuation (centibels,
        instrument and preset levels added, each zone's own value else its global zone's). */
    struct ZoneSound
    {
        // A set keeps the ids sorted by number, not in the order of the zones, so left and right
        // may need swapping later.
        std::set<int> ids;
        int attenuation = 0;
    };
    using ZoneSamples = std::map<std::tuple<int, int, int>, ZoneSound>;   // (key, low, high)

    // Loads the preset tables, picks one drum preset, and crosses its zones with those of the
    // instruments they name. Where key and velocity ranges overlap, the velocity range is recorded
    // for the key. An empty map means that no preset was chosen; samplesOut may be null when the
    // sounds are not wanted.
    std::map<int, std::set<std::pair<int, int>>> referenceZones (const juce::File& file, juce::String& presetName, int& drumPresets,
                                                                 ZoneSamples* samplesOut = nullptr)
    {
        std::map<juce::String, Table> t;
        juce::FileInputStream in (file);
        const auto length = in.getTotalLength();
        // The fifth byte stays zero and ends the text after the four characters read.
        auto readId = [&in] { char id[5] = {}; in.read (id, 4); return juce::String (id); };
        // A RIFF file begins with its id, a size and a form type, four bytes each, so the first
        // chunk is at 12.
        in.setPosition (12);
        while (in.getPosition() + 8 <= length)
        {
            const auto id = readId();
            // readInt gives a signed value. Going through an unsigned 32-bit type keeps a size of
            // 2 GB or more from turning negative.
            const auto size = (juce::int64) (juce::uint32) in.readInt();
            // The end is worked out before the list type is read, because those four bytes count
            // as part of the chunk's size.
            const auto next = in.getPosition() + size;
            // The list type is read only when the chunk is a LIST, since && stops at the first
            // false part.
            if (id == "LIST" && readId() == "pdta")
            {
                // The records in these tables have even sizes, so the chunks follow one another
                // without a padding byte.
                while (in.getPosition() + 8 <= next)
                {
                    const auto sub = readId();
                    const auto subSize = (size_t) (juce::uint32) in.readInt();
                    auto& table = t[sub];
                    table.bytes.resize (subSize);
                    in.read (table.bytes.data(), (int) subSize);
                }
            }
            in.setPosition (next);
        }

        auto& phdr = t["phdr"];
        // The starting value 1000 is above any MIDI program number, so the first drum preset found
        // replaces it.
        int chosen = -1, program = 1000;
        drumPresets = 0;
        // The last record only marks the end of the list, so the loop stops before it. Among the
        // presets in bank 128, the percussion bank, the one with the lowest program number is kept
        // and drumPresets counts them.
        for (size_t i = 0; i + 1 < phdr.records (38); ++i)
            if (phdr.u16 (i, 38, 22) == 128)
            {
                ++drumPresets;
                if (phdr.u16 (i, 38, 20) < program)
                {
                    program = phdr.u16 (i, 38, 20);
                    chosen = (int) i;
                }
            }
        // A font with no drum bank but a single preset still counts as a kit. Two records mean one
        // preset and the end marker; drumPresets stays 0 here.
        if (chosen < 0 && phdr.records (38) == 2)
            chosen = 0;
        std::map<int, std::set<std::pair<int, int>>> keys;
        if (chosen < 0)
            return keys;
        // The name field is 20 bytes and need not end in a zero, so the length is given
        // explicitly.
        presetName = juce::String ((const char*) &phdr.bytes[(size_t) chosen * 38], 20).trim();

        // Zones: generator ranges per bag; 41 instrument, 53 sample, 43 key range, 44 velocity range.
        struct Zone { std::map<int, int> gens; };
        // Collects the zones in a half-open span of bags. The caller passes the start index of its
        // own record and of the following one, which is why the end marker records are needed.
        auto zones = [&t] (const char* bagName, const char* genName, int firstBag, int endBag)
        {
            std::vector<Zone> list;
            auto& bags = t[bagName];
            auto& gens = t[genName];
            for (int b = firstBag; b < endBag; ++b)
            {
                Zone z;
                // A bag stores where its generators start, and the next bag's start is where they
                // end. With starts 0, 3 and 5, the first zone owns generators 0 to 2 and the
                // second 3 and 4. A generator repeated in a zone keeps its last value.
                for (int g = bags.u16 ((size_t) b, 4, 0); g < bags.u16 ((size_t) b + 1, 4, 0); ++g)
                    z.gens[gens.u16 ((size_t) g, 4, 0)] = gens.u16 ((size_t) g, 4, 2);
                list.push_back (z);
            }
            return list;
        };
        // Takes the range from the zone, else from the global zone, else the full 0 to 127. The
        // low byte is the lower limit and the high byte the upper one: 0x7f40 gives 64 to 127.
        auto rangeOf = [] (const Zone& z, const Zone* global, int oper)
        {
            auto f = z.gens.find (oper);
            if (f == z.gens.end() && global != nullptr)
                f = global->gens.find (oper);
            if (f == z.gens.end() || (global != nullptr && f == global->gens.end()))
                return std::pair<int, int> (0, 127);
            return std::pair<int, int> (f->second & 0xff, f->second >> 8);
        };

        const auto presetZones = zones ("pbag", "pgen", phdr.u16 ((size_t) chosen, 38, 24), phdr.u16 ((size_t) chosen + 1, 38, 24));
        auto& inst = t["inst"];
        // A first zone that names no instrument holds defaults for the others. It stays null when
        // the first zone does name one, and the loop below skips zones without an instrument.
        const Zone* pGlobal = ! presetZones.empty() && presetZones[0].gens.count (41) == 0 ? &presetZones[0] : nullptr;
        for (auto& pz : presetZones)
        {
            if (pz.gens.count (41) == 0)
                continue;
            const auto instrument = (size_t) pz.gens.at (41);
            const auto pKeys = rangeOf (pz, pGlobal, 43), pVels = rangeOf (pz, pGlobal, 44);
            // Instrument records are 22 bytes with the first bag at offset 20; the following
            // record supplies the end, as for presets.
            const auto instZones = zones ("ibag", "igen", inst.u16 (instrument, 22, 20), inst.u16 (instrument + 1, 22, 20));
            // The same rule one level down, where it is the sample generator that the global zone
            // lacks.
            const Zone* iGlobal = ! instZones.empty() && instZones[0].gens.count (53) == 0 ? &instZones[0] : nullptr;
            for (auto& iz : instZones)
            {
                if (iz.gens.count (53) == 0)
                    continue;
                const auto iKeys = rangeOf (iz, iGlobal, 43), iVels = rangeOf (iz, iGlobal, 44);
                // Preset and instrument ranges both have to admit a note, so the result is their
                // overlap. Preset velocities 0 to 100 with instrument velocities 64 to 127 leave
                // 64 to 100; a lower limit above the upper one means silence and is not recorded.
                const int vLo = std::max (pVels.first, iVels.first), vHi = std::min (pVels.second, iVels.second);
                for (int k = std::max (pKeys.first, iKeys.first); k <= std::min (pKeys.second, iKeys.second); ++k)
                    if (vLo <= vHi)
                    {
                        // A stereo pair is two zones with the same ranges. The set holds that
                        // range once, so one layer is expected for the pair.
                        keys[k].insert ({ vLo, vHi });
                        if (samplesOut != nullptr)
                        {
                            // Generators are stored as unsigned 16-bit values, so the attenuation
                            // is cast back to signed: 65526 is -10. If neither zone has the
                            // generator, it counts as 0.
                            auto level = [] (const Zone& z, const Zone* global)
                            {
                                auto f = z.gens.find (48);
                                if (f != z.gens.end())
                                    return (int) (juce::int16) f->second;
                                if (global != nullptr && (f = global->gens.find (48)) != global->gens.end())
                                    return (int) (juce::int16) f->second;
                                return 0;
                            };
                            auto& sound = (*samplesOut)[{ k, vLo, vHi }];
                            // The attenuation comes from the first zone to reach this key and
                            // range; later ones only add their sample id. Instrument 60 and preset
                            // 40 centibels make 100.
                            if (sound.ids.empty())
                                sound.attenuation = level (iz, iGlobal) + level (pz, pGlobal);
                            sound.ids.insert (iz.gens.at (53));
                        }
                    }
            }
        }
        return keys;
    }

    /** One sample of the file as floats, read from its header and the smpl (and sm24) chunks;
        its rate and type (1 mono, 2 right, 4 left) and linked partner come back too. */
    struct ReferenceSample
    {
        std::vector<float> frames;
        double rate = 0;
        int type = 0, link = 0;
    };

    // Finds the sample chunks, then the header of the given id, then reads at most maxFrames
    // frames. It expects a valid file and an id that has a header, since neither is checked.
    ReferenceSample referenceSample (const juce::File& file, int id, int maxFrames)
    {
        juce::FileInputStream in (file);
        const auto length = in.getTotalLength();
        auto readId = [&in] { char text[5] = {}; in.read (text, 4); return juce::String (text); };
        juce::int64 smpl = -1, sm24 = -1;
        std::vector<juce::uint8> shdr;
        in.setPosition (12);
        while (in.getPosition() + 8 <= length)
        {
            const auto chunk = readId();
            const auto size = (juce::int64) (juce::uint32) in.readInt();
            const auto next = in.getPosition() + size;
            if (chunk == "LIST")
            {
                readId();
                while (in.getPosition() + 8 <= next)
                {
                    const auto sub = readId();
                    const auto subSize = (juce::int64) (juce::uint32) in.readInt();
                    const auto after = in.getPosition() + subSize;
                    // Only the positions of the sample data are noted, because the data can be
                    // large and a short stretch of it is enough. The header table is read whole.
                    if (sub == "smpl") smpl = in.getPosition();
                    if (sub == "sm24") sm24 = in.getPosition();
                    if (sub == "shdr")
                    {
                        shdr.resize ((size_t) subSize);
                        in.read (shdr.data(), (int) subSize);
                    }
                    // RIFF pads a chunk of odd size with one byte. A chunk with one byte per frame
                    // can be odd: 101 bytes are followed by the next chunk at 102.
                    in.setPosition (after + (subSize & 1));
                }
            }
            in.setPosition (next);
        }
        ReferenceSample r;
        const auto* h = &shdr[(size_t) id * 46];
        // Each byte is widened to an unsigned 32-bit value before shifting, so a top byte of 128
        // or more does not end up in the sign.
        auto u32 = [] (const juce::uint8* q) { return (juce::int64) ((juce::uint32) q[0] | ((juce::uint32) q[1] << 8) | ((juce::uint32) q[2] << 16) | ((juce::uint32) q[3] << 24)); };
        // Start and end are counted in frames. The 16-bit words are therefore at twice the start
        // and the low bytes at the start itself: frame 1000 is at byte 2000 of one chunk and byte
        // 1000 of the other.
        const auto start = u32 (h + 20), end = u32 (h + 24);
        r.rate = (double) u32 (h + 36);
        r.link = h[42] | (h[43] << 8);
        r.type = h[44] | (h[45] << 8);
        const int n = (int) std::min<juce::int64> (end - start, maxFrames);
        std::vector<juce::uint8> words ((size_t) n * 2), lows ((size_t) n);
        in.setPosition (smpl + 2 * start);
        in.read (words.data(), n * 2);
        if (sm24 >= 0)
        {
            in.setPosition (sm24 + start);
            in.read (lows.data(), n);
        }
        for (int i = 0; i < n; ++i)
        {
            const int word = (juce::int16) (juce::uint16) (words[(size_t) i * 2] | (words[(size_t) i * 2 + 1] << 8));
            // Multiplying the word by 256 leaves its low eight bits clear for the extra byte, also
            // for negative values: word -1 with low byte 128 gives -128. The divisors are 2 to the
            // 23rd and 2 to the 15th, so both depths have the same scale.
            r.frames.push_back (sm24 >= 0 ? (float) (word * 256 | lows[(size_t) i]) / 8388608.0f : (float) word / 32768.0f);
        }
        return r;
    }

    juce::File writeSf2 (const juce::File& f, const juce::MemoryBlock& data)
    {
        f.replaceWithData (data.getData(), data.getSize());
        return f;
    }

    // Returns the first pad on the note, or null if there is none. The pointer leads into the
    // bank, so it holds only while the bank lives and its pad list is unchanged.
    const PadDescription* padForNote (const BankDescription& bank, int note)
    {
        for (auto& p : bank.pads)
            if ((int) p.settings[Settings::midiNote] == note)
                return &p;
        return nullptr;
    }
}

// Needs avldrums.lv2-soundfont and fluid-soundfont-gm.
TEST (Sf2Debian, DrumKitsMatchAReferenceReadingOfTheirZones)
{
    // Counts the fonts that were present. One is enough for the test to count; only with none is
    // it marked as skipped.
    int checked = 0;
    for (auto* path : { "/usr/share/sounds/sf2/Black_Pearl_4_LV2.sf2", "/usr/share/sounds/sf2/Red_Zeppelin_4_LV2.sf2",
                        "/usr/share/sounds/sf2/FluidR3_GM.sf2" })
    {
        const juce::File file (path);
        if (! file.existsAsFile())
            continue;
        ++checked;
        SCOPED_TRACE (path);
        juce::String name;
        int drumPresets = 0;
        const auto expected = referenceZones (file, name, drumPresets);
        ASSERT_FALSE (expected.empty());

        // Compares addresses: the search by file has to return the very importer used in the
        // following calls.
        ASSERT_EQ (KitImporters::find (file), &sf2Importer());
        BankDescription bank;
        ASSERT_TRUE (sf2Importer().read (file, {}, bank)) << bank.report.failure;
        EXPECT_EQ (bank.name, name);
        // The choices are empty unless there is more than one drum preset, as there is nothing to
        // choose with one.
        EXPECT_EQ ((int) sf2Importer().choices (file).size(), drumPresets > 1 ? drumPresets : 0);
        // A bank has at most 64 pads, so a preset with more keys is compared over its first 64.
        ASSERT_EQ (bank.pads.size(), std::min<size_t> (expected.size(), 64));

        size_t i = 0;
        // The map runs through the keys in ascending order and the pads are expected in the same
        // order, so one index walks alongside.
        for (auto& [key, ranges] : expected)
        {
            if (i >= bank.pads.size())
                break;
            const auto& pad = bank.pads[i++];
            EXPECT_EQ ((int) pad.settings[Settings::midiNote], key);
            ASSERT_EQ (pad.layers.size(), ranges.size()) << "key " << key;
            // The set sorts ranges by lower and then upper limit, which is the order the layers
            // must have.
            auto r = ranges.begin();
            for (auto& layer : pad.layers)
            {
                // MIDI velocities become fractions of 127: a limit of 63 is about 0.496.
                EXPECT_FLOAT_EQ (layer.velocityLow, (float) r->first / 127.0f) << "key " << key;
                EXPECT_FLOAT_EQ (layer.velocityHigh, (float) r->second / 127.0f) << "key " << key;
                ++r;
                // One sample is expected even where the font has a left and a right one, since the
                // pair is read as two channels.
                ASSERT_EQ (layer.samples.size(), 1u);
                EXPECT_EQ (layer.samples[0].file, file);
                EXPECT_GT (layer.samples[0].length, 0);
            }
        }

        // The first sample of every pad decodes.
        for (auto& pad : bank.pads)
        {
            juce::AudioBuffer<float> audio;
            double rate = 0.0;
            const auto& s = pad.layers.front().samples.front();
            ASSERT_TRUE (Sf2File::readSample (file, s.offset, s.length, audio, rate)) << pad.name;
            EXPECT_EQ (audio.getNumSamples(), s.length);
            EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.0f) << pad.name;
            EXPECT_GE (rate, 8000.0);
        }
    }
    if (checked == 0)
        GTEST_SKIP() << "avldrums.lv2-soundfont / fluid-soundfont-gm are not installed";
}

// Needs avldrums.lv2-soundfont and fluid-soundfont-gm. One note per layer through the
// processor: what comes out is the zone's sample (a stereo pair as its two channels), read here
// from the sample chunk by hand, at the layer's gain.
TEST (Sf2Debian, EveryLayerRendersItsZoneSample)
{
    constexpr int frames = 2048;
    int files = 0, checked = 0, skipped = 0;
    for (auto* path : { "/usr/share/sounds/sf2/Black_Pearl_4_LV2.sf2", "/usr/share/sounds/sf2/Red_Zeppelin_4_LV2.sf2",
                        "/usr/share/sounds/sf2/FluidR3_GM.sf2" })
    {
        const juce::File file (path);
        if (! file.existsAsFile())
            continue;
        ++files;
        SCOPED_TRACE (path);
        juce::String name;
        int drumPresets = 0;
        // The bank read here supplies the expected layers, while the player loads the same file
        // through the session. What is rendered thus passes through the whole loading path.
        ZoneSamples zones;
        referenceZones (file, name, drumPresets, &zones);

        BankDescription bank;
        ASSERT_TRUE (sf2Importer().read (file, {}, bank));
        KitPlayer player;
        const auto report = SessionLoads::loadKit (player.p.session(), file);
        ASSERT_FALSE (report.failed) << report.failure;
        EXPECT_TRUE (report.refused.isEmpty() && report.missing.isEmpty()) << report.refused.joinIntoString ("\n");

        for (auto& [zone, sound] : zones)
        {
            const auto& ids = sound.ids;
            const auto [key, low, high] = zone;
            const auto* pad = padForNote (bank, key);
            if (pad == nullptr)
                continue;   // beyond the 64 pads
            // The limits are turned into fractions of 127, and the condition accepts any velocity,
            // so the range alone decides which one is used.
            const int velocity = KitPlayer::velocityIn ((float) low / 127.0f, (float) high / 127.0f, [] (float) { return true; });
            const LayerDescription* layer = nullptr;
            // If several layers admit this velocity, it is not certain which one a hit plays, so
            // the count is used below to leave such zones out.
            int holders = 0;
            for (auto& l : pad->layers)
                if (l.velocityLow <= velocity / 127.0f && velocity / 127.0f <= l.velocityHigh)
                {
                    layer = &l;
                    ++holders;
                }
            ASSERT_NE (layer, nullptr) << "key " << key << " velocity " << velocity;

            // One sample, or a left and right pair; zones that sound several samples at once
            // (a layer with a hit of several) are compared in Sf2Fixture.LayeredZonesAllSound.
            std::vector<ReferenceSample> parts;
            for (int id : ids)
                parts.push_back (referenceSample (file, id, frames + 8));
            // The ids come sorted by number, so the right channel can be first. Swapping puts the
            // left one in channel 0, and any two samples that are not a left and right pair fail
            // the test on the next line.
            if (parts.size() == 2 && parts[0].type == 2)
                std::swap (parts[0], parts[1]);
            const bool pair = parts.size() == 2 && parts[0].type == 4 && parts[1].type == 2;
            if (holders != 1 || ! layer->hits.empty() || (parts.size() != 1 && ! pair))
            {
                ++skipped;
                continue;
            }
            // The length is taken from the first part. A shorter second part is filled with zeros,
            // so no frame beyond its end is read.
            juce::AudioBuffer<float> want ((int) parts.size(), (int) parts[0].frames.size());
            for (int c = 0; c < want.getNumChannels(); ++c)
                for (int i = 0; i < want.getNumSamples(); ++i)
                    want.setSample (c, i, i < (int) parts[(size_t) c].frames.size() ? parts[(size_t) c].frames[(size_t) i] : 0.0f);

            const int padIndex = pad->index;
            // Running at the sample's own rate leaves the layer's tuning as the only reason to
            // resample, so an untuned layer can be compared frame by frame.
            player.prepare (parts[0].rate);
            player.makeTransparent (padIndex);
            const auto out = player.hit (key, velocity, frames);
            const auto what = pad->name + " key " + juce::String (key) + " velocity " + juce::String (velocity);
            // Centibels are tenths of a decibel, so 200 of them are 20 dB and give a gain of 0.1.
            // Negative sums are held at 0, which is a gain of 1, and large ones at 1440.
            const float gain = std::pow (10.0f, -(float) juce::jlimit (0, 1440, sound.attenuation) / 200.0f);
            // The level may be divided between layer and pad, so their product is compared.
            // Dividing by the expected gain makes the tolerance relative, which matters for quiet
            // zones.
            EXPECT_NEAR (layer->gain * pad->settings[Settings::volume] / gain, 1.0f, 1.0e-5f) << what;
            // An untuned layer must match closely. A tuned one is compared with a separately
            // resampled copy at the ratio 2 to the power of tuning over 12, so 12 semitones double
            // the speed; two resamplers do not agree exactly, hence the wider limit.
            if (std::abs (layer->tuning) < 1.0e-6f)
            {
                EXPECT_LT (KitPlayer::mismatch (out, want, gain, frames), 1.0e-4f) << what;
            }
            else
            {
                const auto tuned = KitPlayer::resampled (want, std::pow (2.0, layer->tuning / 12.0));
                EXPECT_LT (KitPlayer::residual (out, tuned, gain, frames), 1.0e-2f) << what << " tuned " << layer->tuning;
            }
            ++checked;
        }
    }
    if (files == 0)
        GTEST_SKIP() << "avldrums.lv2-soundfont / fluid-soundfont-gm are not installed";
    std::cout << "[ layers ] " << checked << " rendered, " << skipped << " zones sounding several samples at once\n";
    // Keeps the comparison meaningful by limiting what may be left out: 10 skipped zones require
    // at least 41 rendered ones.
    EXPECT_GT (checked, skipped * 4);
}

// Runs the same expectations on a 16-bit and a 24-bit copy of one kit. Pads, layers and settings
// must come out alike; only the expected sample values depend on the depth.
TEST (Sf2Fixture, ZonesBecomePadsLayersAndSettings)
{
    TestAudio::ScratchFolder scratch;
    for (bool with24 : { false, true })
    {
        SCOPED_TRACE (with24 ? "24-bit" : "16-bit");
        const auto writer = Sf2Writer::drumKit (with24);
        const auto file = writeSf2 (scratch.file (with24 ? "kit24.sf2" : "kit16.sf2"), writer.build());

        const auto choices = sf2Importer().choices (file);
        ASSERT_EQ (choices.size(), 2u);
        EXPECT_EQ (choices[0].name, "0 Test Kit");     // by program number
        EXPECT_EQ (choices[1].name, "8 Second Kit");

        BankDescription bank;
        ASSERT_TRUE (sf2Importer().read (file, {}, bank)) << bank.report.failure;
        EXPECT_EQ (bank.name, "Test Kit");
        // With no preset given, the first choice is read, and the note tells the user that the
        // file has another kit.
        EXPECT_TRUE (bank.report.notes.joinIntoString ("\n").contains ("2 drum kits"));
        ASSERT_EQ (bank.pads.size(), 5u);

        const auto* kick = padForNote (bank, 36);
        ASSERT_NE (kick, nullptr);
        ASSERT_EQ (kick->layers.size(), 2u);
        EXPECT_FLOAT_EQ (kick->layers[0].velocityHigh, 63.0f / 127.0f);
        // Gain is 10 to the power of minus centibels over 200: 100 gives about 0.316 for the soft
        // layer and 40 about 0.631 for the hard one.
        EXPECT_NEAR (kick->layers[0].gain, std::pow (10.0f, -100.0f / 200.0f), 1e-5f);   // 60 + 40 cB
        EXPECT_NEAR (kick->layers[1].gain, std::pow (10.0f, -40.0f / 200.0f), 1e-5f);
        EXPECT_FLOAT_EQ (kick->settings[Settings::pan], 0.5f);
        EXPECT_NEAR (kick->settings[Settings::release], 1.0f, 1e-5f);
        EXPECT_EQ (kick->layers[0].samples[0].offset, 0);
        EXPECT_EQ (kick->layers[0].samples[0].length, 50);
        // The first sample has 50 frames and is followed by a gap of 46, so the second one starts
        // at 96.
        EXPECT_EQ (kick->layers[1].samples[0].offset, 96);

        const auto* snare = padForNote (bank, 38);
        ASSERT_NE (snare, nullptr);
        ASSERT_EQ (snare->layers.size(), 1u);                    // the stereo pair is one sample
        // Left and right are already separate channels of the sample, so the pad itself stays
        // centred.
        EXPECT_EQ (snare->settings[Settings::pan], 0.0f);

        const auto* closed = padForNote (bank, 42);
        const auto* open = padForNote (bank, 46);
        const auto* crash = padForNote (bank, 49);
        ASSERT_TRUE (closed != nullptr && open != nullptr && crash != nullptr);
        // Tuning is the distance from the sample's root key plus the zone's own tuning: 42 - 40 +
        // 0.5 is 2.5 semitones up, and below, 46 - 60 - 1 is 15 down.
        EXPECT_NEAR (closed->layers[0].tuning, (42 - 40) + 0.5f, 1e-5f);
        EXPECT_NEAR (open->layers[0].tuning, (46 - 60) - 1.0f, 1e-5f);
        // The two hats must cut each other off and so share a group, while the crash has a
        // different one. A value of 1 or more means a real group, as no group is stored as -1.
        EXPECT_EQ (closed->settings[Settings::chokeGroup], open->settings[Settings::chokeGroup]);
        EXPECT_GE (closed->settings[Settings::chokeGroup], 1.0f);
        EXPECT_NE (crash->settings[Settings::chokeGroup], closed->settings[Settings::chokeGroup]);
        EXPECT_GE (crash->settings[Settings::chokeGroup], 1.0f);

        // The second kit and the decoding of a mono and a stereo sample, bit for bit.
        KitImporter::Options second;
        // The id comes from the list of choices, so this also checks that the list and the reader
        // mean the same preset.
        second.preset = choices[1].id;
        BankDescription other;
        ASSERT_TRUE (sf2Importer().read (file, second, other));
        EXPECT_EQ (other.name, "Second Kit");

        juce::AudioBuffer<float> audio;
        double rate = 0;
        const auto& hard = kick->layers[1].samples[0];
        ASSERT_TRUE (Sf2File::readSample (file, hard.offset, hard.length, audio, rate));
        EXPECT_EQ (rate, 22050.0);
        ASSERT_EQ (audio.getNumChannels(), 1);
        ASSERT_EQ (audio.getNumSamples(), 60);
        for (int i = 0; i < 60; ++i)
        {
            // The words rise in steps of 300 from -9000 to 8700, so both signs are covered. The
            // low byte wraps at 256: frame 7 has 259, stored as 3. Exact equality is required,
            // since the conversion loses nothing.
            const int word = (i - 30) * 300;
            const float want = with24 ? (float) (word * 256 | (juce::uint8) (i * 37)) / 8388608.0f : (float) word / 32768.0f;
            ASSERT_EQ (audio.getSample (0, i), want) << i;
        }
        const auto& pair = snare->layers[0].samples[0];
        ASSERT_TRUE (Sf2File::readSample (file, pair.offset, pair.length, audio, rate));
        ASSERT_EQ (audio.getNumChannels(), 2);
        // The two channels hold opposite signs, so swapped channels would fail the check on the
        // sign below. The tolerance leaves room for the low bytes, which can shift a value by
        // about 0.00003.
        EXPECT_NEAR (audio.getSample (0, 1), -audio.getSample (1, 1), 1.0e-4f);   // left and right in order
        EXPECT_LT (audio.getSample (0, 1), 0.0f);
        EXPECT_FALSE (Sf2File::readSample (file, 1, -1, audio, rate));   // no record starts there
    }
}

// Zones layered on one key all sound: the velocities are cut at every zone's edges, the first
// zone there is the variation's sample and the others sound with it at their own level, pan
// and tuning, each its own stretch of the sample chunk.
TEST (Sf2Fixture, LayeredZonesAllSound)
{
    TestAudio::ScratchFolder scratch;
    Sf2Writer w;
    // Makes a ramp of n words. The three samples get lengths of 40, 50 and 60 frames, so the
    // length alone tells which one a layer plays.
    auto words = [] (int n, int scale) { std::vector<juce::int16> v; for (int i = 0; i < n; ++i) v.push_back ((juce::int16) (i * scale)); return v; };
    w.samples = {
        { "Body", words (40, 100), {}, 40, 1, 0 },
        { "Crack", words (50, 200), {}, 40, 1, 0 },
        { "Ring", words (60, 300), {}, 40, 1, 0 },
    };
    using R = Sf2Writer;
    // All three zones are on key 40. The first has no velocity range and so covers 0 to 127, the
    // second begins at 64 and the third at 100.
    w.instruments = { { "Layered", {
        { { { Sf2File::keyRange, R::range (40, 40) }, { Sf2File::initialAttenuation, 20 }, { Sf2File::sampleID, 0 } } },
        { { { Sf2File::keyRange, R::range (40, 40) }, { Sf2File::velRange, R::range (64, 127) }, { Sf2File::initialAttenuation, 60 },
            { Sf2File::pan, -250 }, { Sf2File::coarseTune, 2 }, { Sf2File::sampleID, 1 } } },
        { { { Sf2File::keyRange, R::range (40, 40) }, { Sf2File::velRange, R::range (100, 127) }, { Sf2File::fineTune, -50 },
            { Sf2File::sampleID, 2 } } },
    } } };
    w.presets = { { "Layers", 0, 128, { { { { Sf2File::instrument, 0 } } } } } };
    const auto file = writeSf2 (scratch.file ("layers.sf2"), w.build());

    BankDescription bank;
    ASSERT_TRUE (KitImporters::find (file)->read (file, {}, bank)) << bank.report.failure;
    // A zone that was dropped would be mentioned in the notes, so none of them may say that
    // something was left out.
    for (const auto& note : bank.report.notes)
        EXPECT_FALSE (note.contains ("left out")) << note;
    const auto* pad = padForNote (bank, 40);
    ASSERT_NE (pad, nullptr);

    struct Stream
    {
        // The values are totals as heard, with the layer's share and the sample's own share
        // combined.
        juce::int64 frames;          // which sample, by its length
        float gain, pan, tuning;
    };
    struct Case
    {
        int low, high;
        std::vector<Stream> streams;  // the first is the variation's own sample
    };
    // 20 centibels give a gain of about 0.794 and 60 about 0.501; the third zone has no
    // attenuation and so a gain of 1.
    const float body = std::pow (10.0f, -20.0f / 200.0f), crack = std::pow (10.0f, -60.0f / 200.0f);
    // The zones start at 0, 64 and 100, which cuts the velocities into three layers with one, two
    // and three samples. A pan of -250 becomes -0.5 and a fine tuning of -50 cents becomes -0.5
    // semitones.
    const std::vector<Case> cases {
        { 0, 63, { { 40, body, 0.0f, 0.0f } } },
        { 64, 99, { { 40, body, 0.0f, 0.0f }, { 50, crack, -0.5f, 2.0f } } },
        { 100, 127, { { 40, body, 0.0f, 0.0f }, { 50, crack, -0.5f, 2.0f }, { 60, 1.0f, 0.0f, -0.5f } } },
    };
    ASSERT_EQ (pad->layers.size(), cases.size());
    for (size_t k = 0; k < cases.size(); ++k)
    {
        const auto& c = cases[k];
        const auto& layer = pad->layers[k];
        SCOPED_TRACE (c.low);
        EXPECT_FLOAT_EQ (layer.velocityLow, (float) c.low / 127.0f);
        EXPECT_FLOAT_EQ (layer.velocityHigh, (float) c.high / 127.0f);
        ASSERT_EQ (layer.samples.size(), 1u);
        EXPECT_EQ (layer.samples[0].length, c.streams[0].frames);
        const auto& hit = layer.hit (0);
        // Gains multiply and tunings add across layer and sample, so the test does not depend on
        // how the importer divides them.
        EXPECT_NEAR (layer.gain * hit.first.gain, c.streams[0].gain, 1e-5f);
        EXPECT_NEAR (layer.tuning + hit.first.tuning, c.streams[0].tuning, 1e-5f);
        // The layer's own sample is not among the others, hence the one added. The loop below
        // starts at 1 and reads the others at i - 1, so the sizes must agree first.
        ASSERT_EQ (hit.others.size() + 1, c.streams.size());
        for (size_t i = 1; i < c.streams.size(); ++i)
        {
            const auto& o = hit.others[i - 1];
            EXPECT_EQ (o.sample.file, file);
            EXPECT_EQ (o.sample.length, c.streams[i].frames);
            // The first sample starts at 0, so an offset above 0 shows that a further sample has
            // its own place in the chunk.
            EXPECT_GT (o.sample.offset, 0);
            EXPECT_EQ (o.placement.micChannel, -1);
            EXPECT_NEAR (layer.gain * o.placement.gain, c.streams[i].gain, 1e-5f);
            EXPECT_NEAR (o.placement.pan, c.streams[i].pan, 1e-5f);
            EXPECT_NEAR (layer.tuning + o.placement.tuning, c.streams[i].tuning, 1e-5f);
        }
    }
    // Counts each use of a sample: 1 + 2 + 3 over the three layers, although the file holds three
    // samples.
    EXPECT_EQ (bank.report.filesLoaded, 6);
}

// The loader reads each zone's stretch of the sample chunk by itself (never the whole file),
// 24-bit with the sm24 low bytes, stereo pairs as two channels; and the processor plays it.
TEST (Sf2Fixture, EveryZoneDecodesToItsOwnSampleAndPlays)
{
    TestAudio::ScratchFolder scratch;
    const auto writer = Sf2Writer::drumKit (true);
    const auto file = writeSf2 (scratch.file ("kit24.sf2"), writer.build());

    // Where the writer put each sample, and its values as a 24-bit reader must give them.
    std::map<juce::int64, size_t> byStart;
    juce::int64 start = 0;
    for (size_t i = 0; i < writer.samples.size(); ++i)
    {
        byStart[start] = i;
        // Repeats the writer's layout: each sample is followed by 46 empty frames. Lengths of 50
        // and 60 put the first three starts at 0, 96 and 202. If the writer's gap changes, this
        // has to change with it.
        start += (juce::int64) writer.samples[i].words.size() + 46;
    }
    // Builds the 24-bit value from the writer's own words and low bytes, so the expected audio
    // does not pass through any reader.
    auto valueOf = [&writer] (size_t sample, int i)
    {
        const auto& s = writer.samples[sample];
        return (float) ((int) s.words[(size_t) i] * 256 | s.low[(size_t) i]) / 8388608.0f;
    };

    BankDescription bank;
    ASSERT_TRUE (sf2Importer().read (file, {}, bank)) << bank.report.failure;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto decoded = BankDecoder::decode (bank, formats);
    EXPECT_TRUE (decoded.report.missing.isEmpty() && decoded.report.refused.isEmpty())
        << decoded.report.refused.joinIntoString ("\n");
    // Decoded sets and described pads are matched by index, so their counts must agree before the
    // loop.
    ASSERT_EQ (decoded.sets.size(), bank.pads.size());

    int layers = 0;
    for (size_t p = 0; p < bank.pads.size(); ++p)
    {
        ASSERT_EQ (decoded.sets[p]->layers.size(), bank.pads[p].layers.size()) << bank.pads[p].name;
        for (auto& layer : decoded.sets[p]->layers)
        {
            const auto& sample = *layer.samples.front();
            // The start position leads back to the written sample. A wrong offset either finds no
            // entry or brings up a sample whose values differ.
            const auto found = byStart.find (sample.ref.offset);
            ASSERT_NE (found, byStart.end()) << bank.pads[p].name;
            const auto& written = writer.samples[found->second];
            std::vector<size_t> channels { found->second };
            // Only the left sample is expected as the start of a pair; its link gives the index of
            // the right one, which becomes channel 1.
            if (written.type == 4)
                channels.push_back ((size_t) written.link);            // left, then its right partner
            ASSERT_EQ (sample.getNumChannels(), (int) channels.size()) << written.name;
            ASSERT_EQ (sample.getNumFrames(), (int) written.words.size()) << written.name;
            EXPECT_EQ (sample.sampleRate, 22050.0);
            for (int c = 0; c < (int) channels.size(); ++c)
                for (int i = 0; i < sample.getNumFrames(); ++i)
                    ASSERT_EQ (sample.getSample (c, i), valueOf (channels[(size_t) c], i)) << written.name << " frame " << i;
            ++layers;
        }
    }
    // The kick has two layers and the other four pads have one each.
    EXPECT_EQ (layers, 6);

    // Through the processor: the hard kick layer, then the stereo snare, at their gains.
    KitPlayer player;
    ASSERT_FALSE (SessionLoads::loadKit (player.p.session(), file).failed);
    player.prepare (22050.0);
    // The last number is the index of the sample in the writer: 1 is the hard kick and 3 the left
    // half of the snare. Velocity 100 is above the soft kick's limit of 63, so the hard layer
    // sounds.
    for (auto [note, velocity, sample] : { std::tuple { 36, 100, (size_t) 1 }, std::tuple { 38, 100, (size_t) 3 } })
    {
        int pad = -1;
        for (int i = 0; i < player.p.getNumPads(); ++i)
            if ((int) player.p.pads[(size_t) i].get (Settings::midiNote) == note)
                pad = i;
        ASSERT_GE (pad, 0);
        player.makeTransparent (pad);
        const auto& written = writer.samples[sample];
        juce::AudioBuffer<float> want (written.type == 4 ? 2 : 1, (int) written.words.size());
        for (int c = 0; c < want.getNumChannels(); ++c)
            for (int i = 0; i < want.getNumSamples(); ++i)
                want.setSample (c, i, valueOf (c == 0 ? sample : (size_t) written.link, i));
        const auto* imported = padForNote (bank, note);
        // The last layer is the hard one for the kick and the only one for the snare, so one
        // expression serves both.
        const float gain = imported->layers.back().gain * imported->settings[Settings::volume];
        EXPECT_LT (KitPlayer::mismatch (player.hit (note, velocity, 200), want, gain, 200), 1.0e-5f) << written.name;
    }
}

// Builds variants of a valid font by cutting it short or overwriting bytes, then requires the
// importer to return with a clear result for each. What it does accept must also be readable or be
// declined by the sample reader.
TEST (Sf2Fixture, DamagedFilesFailCleanly)
{
    TestAudio::ScratchFolder scratch;
    const auto good = Sf2Writer::drumKit (true).build();
    auto bytesOf = [&good] { return juce::MemoryBlock (good); };
    // Finds the first place where the four letters occur, or -1. The edits below count from there:
    // a chunk's size is 4 bytes after its id and its content 8 bytes after.
    auto at = [] (juce::MemoryBlock& b, const char* id)
    {
        for (size_t i = 0; i + 4 <= b.getSize(); ++i)
            if (memcmp (static_cast<char*> (b.getData()) + i, id, 4) == 0)
                return (int) i;
        return -1;
    };
    // Writes the value with its lowest byte first, as RIFF stores numbers.
    auto put32 = [] (juce::MemoryBlock& b, int position, juce::uint32 v)
    {
        for (int k = 0; k < 4; ++k)
            static_cast<juce::uint8*> (b.getData())[position + k] = (juce::uint8) (v >> (8 * k));
    };

    std::vector<std::pair<const char*, juce::MemoryBlock>> cases;
    // The cuts range from inside the file's header to 10 bytes before the end, so the chunks are
    // broken off at different depths.
    for (size_t cut : { (size_t) 4, (size_t) 20, good.getSize() / 3, good.getSize() / 2, good.getSize() - 10 })
        cases.push_back ({ "truncated", juce::MemoryBlock (good.getData(), cut) });
    {
        auto b = bytesOf();
        put32 (b, 4, 0xffffffffu);
        // The letters pdta are the type of a LIST chunk, whose size is in the four bytes before
        // them. For shdr, an ordinary chunk, the size comes after the id.
        put32 (b, at (b, "pdta") - 4, 0xffffffffu);
        put32 (b, at (b, "shdr") + 4, 0xfffffff0u);
        cases.push_back ({ "oversized chunks", b });
    }
    {
        auto b = bytesOf();
        const int pbag = at (b, "pbag") + 8;
        // Fills eight records of four bytes. Both 16-bit halves become 65520, so the zones point
        // far past the generators.
        for (int k = 0; k < 8; ++k)
            put32 (b, pbag + 4 * k, 0xfff0fff0u);
        const int igen = at (b, "igen") + 8;
        // The lower half 0x0035 is 53, the generator that names a sample, and the upper half is
        // the id 65535.
        for (int k = 0; k < 40; ++k)
            put32 (b, igen + 4 * k, 0xffff0035u);   // every generator a sample id far out of range
        cases.push_back ({ "indices out of range", b });
    }
    {
        auto b = bytesOf();
        const int shdr = at (b, "shdr") + 8;
        // Each sample header has 46 bytes with the end position at offset 24; the start is left as
        // it was.
        for (int k = 0; k < 5; ++k)
            put32 (b, shdr + 46 * k + 24, 0x7ffffff0u);   // every sample ends far beyond the data
        cases.push_back ({ "samples beyond the data", b });
    }
    // The fixed seed changes the same bytes on each run, so a failure can be repeated. With up to
    // 30 changed bytes a file may still read, which the checks below allow for.
    juce::Random random (7);
    for (int n = 0; n < 20; ++n)
    {
        auto b = bytesOf();
        for (int k = 0; k < 30; ++k)
            static_cast<juce::uint8*> (b.getData())[random.nextInt ((int) b.getSize())] = (juce::uint8) random.nextInt (256);
        cases.push_back ({ "random bytes changed", b });
    }

    for (auto& [what, data] : cases)
    {
        const auto file = writeSf2 (scratch.file ("damaged.sf2"), data);
        BankDescription bank;
        const bool ok = sf2Importer().read (file, {}, bank);
        // The return value and the report must agree on failure, so a caller may rely on either
        // one.
        EXPECT_EQ (ok, ! bank.report.failed) << what;
        if (! ok)
        {
            EXPECT_TRUE (bank.report.failure.isNotEmpty()) << what;
        }
        // The result is not used, since damaged data has no right answer; the call only has to
        // come back.
        sf2Importer().choices (file);
        for (auto& pad : bank.pads)
            for (auto& layer : pad.layers)
            {
                juce::AudioBuffer<float> audio;
                double rate = 0;
                // The reader may decline a sample, but if it accepts one it must deliver the full
                // length the importer recorded.
                if (Sf2File::readSample (file, layer.samples[0].offset, layer.samples[0].length, audio, rate))
                {
                    EXPECT_EQ (audio.getNumSamples(), layer.samples[0].length) << what;
                }
            }
    }

    // Whatever reads must name the damage: out-of-range zones are refused, not silently lost.
    const auto file = writeSf2 (scratch.file ("bad.sf2"), cases[cases.size() - 21].second);
    BankDescription bank;
    sf2Importer().read (file, {}, bank);
    EXPECT_TRUE (bank.report.failed || ! bank.report.refused.isEmpty());
}

// The Debian SoundFonts' drum kits: each pad goes to the bus of the drum it plays, whatever its
// position. The General MIDI font keeps GM's keys; the two LV2 kits name their samples and put
// some elsewhere (a hat swish on 48, a crash on 50), where the name decides.
TEST (Sf2Debian, EveryKeyOnTheBusOfItsDrum)
{
    // Lists the notes of the General MIDI drum map by bus. A font need not have all of them, so
    // notes without a pad are passed over in the loop for this table.
    const struct { std::vector<int> notes; const char* bus; } gm[] = {
        { { 35, 36 }, "Kick" }, { { 37, 38, 40 }, "Snare" }, { { 42, 44, 46 }, "HiHat" }, { { 41, 43, 45, 47, 48, 50 }, "Toms" },
        { { 49, 51, 52, 53, 55, 57, 59 }, "Cymbals" }, { { 39, 54, 56, 58, 60, 61, 62, 63, 64, 69, 70, 75, 76, 77, 80, 81 }, "Perc" },
    };
    // Key 58 shows why these kits have their own table: it belongs to the cymbals in the second
    // one but to percussion in the General MIDI list.
    const struct { const char* kit; std::vector<std::pair<int, const char*>> keys; } named[] = {
        { "Black_Pearl_4_LV2.sf2", { { 36, "Kick" }, { 37, "Snare" }, { 40, "Snare" }, { 41, "Toms" }, { 42, "HiHat" }, { 44, "HiHat" },
                                     { 47, "Toms" }, { 48, "HiHat" }, { 50, "Cymbals" }, { 53, "Cymbals" }, { 39, "Perc" }, { 56, "Perc" },
                                     { 61, "Perc" } } },
        { "Red_Zeppelin_4_LV2.sf2", { { 36, "Kick" }, { 38, "Snare" }, { 43, "Toms" }, { 46, "HiHat" }, { 48, "HiHat" }, { 50, "Cymbals" },
                                      { 52, "Cymbals" }, { 54, "Perc" }, { 58, "Cymbals" } } },
    };
    // Settings are stored as floats, so note and bus are rounded before use. The text for a note
    // without a pad matches no bus name in the tables.
    const auto busAt = [] (const BankDescription& bank, int note) -> juce::String
    {
        for (const auto& pad : bank.pads)
            if (juce::roundToInt (pad.settings[Settings::midiNote]) == note)
                return Settings::busName (juce::roundToInt (pad.settings[Settings::outputBus]));
        return "no pad";
    };
    const juce::File folder ("/usr/share/sounds/sf2");
    int checked = 0;
    for (const auto& kit : named)
    {
        const auto file = folder.getChildFile (kit.kit);
        if (! file.existsAsFile())
            continue;
        BankDescription bank;
        ASSERT_TRUE (sf2Importer().read (file, {}, bank)) << bank.report.failure;
        for (const auto& [note, bus] : kit.keys)
        {
            // Here a missing pad is a failure, unlike in the General MIDI loop, because the table
            // lists keys these kits are expected to have.
            EXPECT_EQ (busAt (bank, note), bus) << kit.kit << ": key " << note;
            ++checked;
        }
    }
    const auto fluid = folder.getChildFile ("FluidR3_GM.sf2");
    if (fluid.existsAsFile())
    {
        BankDescription bank;
        ASSERT_TRUE (sf2Importer().read (fluid, {}, bank)) << bank.report.failure;
        for (const auto& row : gm)
            for (int note : row.notes)
                if (busAt (bank, note) != "no pad")
                {
                    EXPECT_EQ (busAt (bank, note), row.bus) << "FluidR3_GM: key " << note;
                    ++checked;
                }
    }
    // Any one of the three fonts is enough for the test to count as run.
    if (checked == 0)
        GTEST_SKIP() << "no Debian SoundFont drum kit is installed";
}
