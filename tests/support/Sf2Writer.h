/*
 * Builds a small SoundFont in memory from tables that a test fills in or takes ready-made from the
 * drum kit factory. The tables refer to each other by position: a preset zone names an instrument
 * index, an instrument zone a sample index, and a stereo sample its partner. Building walks the
 * tables once, turning positions into the running indices the file stores, and closes each table
 * with a terminal record. The finished tables are then wrapped from the inside out, chunks into
 * lists and lists into the RIFF. Building changes nothing in the writer, so a test can edit a
 * table and build again.
 */
#pragma once

#include "kit/formats/Sf2File.h"

#include <juce_core/juce_core.h>

#include <vector>

/** A SoundFont 2 file written from plain tables, for the tests and the fuzzers' seeds: the
    RIFF layout, 16-bit samples with an optional sm24 chunk, presets and instruments with their
    zones. */
struct Sf2Writer
{
    struct SampleSpec { juce::String name; std::vector<juce::int16> words; std::vector<juce::uint8> low; int pitch; int type; int link; };
    // Generators are written in the order given here, so a zone has to follow the format's order
    // itself: key range first, then velocity range, with the sample or instrument index last.
    struct ZoneSpec { std::vector<std::pair<int, int>> gens; };   // (oper, amount)
    struct PresetSpec { juce::String name; int program, bank; std::vector<ZoneSpec> zones; };
    struct InstrumentSpec { juce::String name; std::vector<ZoneSpec> zones; };

    std::vector<SampleSpec> samples;
    std::vector<InstrumentSpec> instruments;
    std::vector<PresetSpec> presets;
    bool with24 = false;

    static Sf2Writer drumKit (bool twentyFourBit);

    // Packs a range into one amount, low bound in the low byte: range (64, 127) is 64 + 127 * 256
    // = 32576.
    static int range (int lo, int hi) { return lo | (hi << 8); }

    static void name20 (juce::MemoryOutputStream& o, const juce::String& n)
    {
        // The array starts zeroed and the copy keeps room for its terminator, so a name holds at
        // most 19 bytes of UTF-8 and a shorter one is padded with zeros. The records around it
        // rely on these exactly 20 bytes.
        char b[20] = {};
        n.copyToUTF8 (b, 20);
        o.write (b, 20);
    }

    static void chunk (juce::MemoryOutputStream& o, const char* id, const juce::MemoryBlock& data)
    {
        o.write (id, 4);
        // The size leaves out the pad byte below: three bytes of data store 3 but take up four,
        // which keeps the next chunk on an even offset.
        o.writeInt ((int) data.getSize());
        o.write (data.getData(), data.getSize());
        if (data.getSize() & 1)
            o.writeByte (0);
    }

    static juce::MemoryBlock list (const char* type, const juce::MemoryBlock& content)
    {
        // Makes only the payload of a list. The caller passes it to chunk(), whose size then
        // counts the four type bytes too.
        juce::MemoryOutputStream o;
        o.write (type, 4);
        o.write (content.getData(), content.getSize());
        return o.getMemoryBlock();
    }

    juce::MemoryBlock build() const
    {
        juce::MemoryOutputStream smpl, sm24, shdr;
        std::vector<std::pair<int, int>> starts;
        for (auto& s : samples)
        {
            // Offsets count 16-bit words from the start of smpl, not bytes. In the drum kit the
            // first sample has 50 words and 46 of padding, so the second starts at 96.
            const int start = (int) (smpl.getDataSize() / 2);
            for (auto w : s.words)
                smpl.writeShort (w);
            for (int i = 0; i < 46; ++i)
                smpl.writeShort (0);   // the format's padding between samples
            // One low byte for each word, and zero where the spec gives fewer. This and the
            // padding below keep sm24 in step with smpl, so one offset serves both.
            for (size_t i = 0; i < s.words.size(); ++i)
                sm24.writeByte ((char) (i < s.low.size() ? s.low[i] : 0));
            sm24.writeRepeatedByte (0, 46);
            name20 (shdr, s.name);
            shdr.writeInt (start);
            shdr.writeInt (start + (int) s.words.size());
            // The loop points repeat the start and end, so the loop spans the whole sample.
            shdr.writeInt (start);
            shdr.writeInt (start + (int) s.words.size());
            shdr.writeInt (22050);
            shdr.writeByte ((char) s.pitch);
            shdr.writeByte (0);
            shdr.writeShort ((short) s.link);
            shdr.writeShort ((short) s.type);
        }
        name20 (shdr, "EOS");
        // With its name this makes 46 bytes, the same size as the sample records above.
        shdr.writeRepeatedByte (0, 26);

        // Flattens the zones of presets or instruments, which share this layout. A bag holds the
        // index of its zone's first generator, and the zone ends where the next bag begins. The
        // drum kit's instruments have 8 zones and 1, so firstBag becomes 0, 8, 9.
        auto tables = [] (const auto& owners, juce::MemoryOutputStream& bags, juce::MemoryOutputStream& gens, std::vector<int>& firstBag)
        {
            int bag = 0, gen = 0;
            for (auto& owner : owners)
            {
                firstBag.push_back (bag);
                for (auto& z : owner.zones)
                {
                    bags.writeShort ((short) gen);
                    bags.writeShort (0);
                    ++bag;
                    for (auto& [oper, amount] : z.gens)
                    {
                        gens.writeShort ((short) oper);
                        gens.writeShort ((short) amount);
                        ++gen;
                    }
                }
            }
            // The closing entries give the last owner and the last zone an end. Without them a
            // reader could not tell how many zones or generators those have.
            firstBag.push_back (bag);
            bags.writeShort ((short) gen);
            bags.writeShort (0);
            gens.writeRepeatedByte (0, 4);
        };
        juce::MemoryOutputStream pbag, pgen, ibag, igen, phdr, inst, mod;
        std::vector<int> presetBags, instrumentBags;
        tables (presets, pbag, pgen, presetBags);
        tables (instruments, ibag, igen, instrumentBags);
        // Runs one past the last preset to write the terminal record, whose bag index is the extra
        // entry in presetBags. The instrument loop below does the same.
        for (size_t i = 0; i <= presets.size(); ++i)
        {
            name20 (phdr, i < presets.size() ? presets[i].name : juce::String ("EOP"));
            phdr.writeShort ((short) (i < presets.size() ? presets[i].program : 0));
            phdr.writeShort ((short) (i < presets.size() ? presets[i].bank : 0));
            phdr.writeShort ((short) presetBags[i]);
            phdr.writeRepeatedByte (0, 12);
        }
        for (size_t i = 0; i <= instruments.size(); ++i)
        {
            name20 (inst, i < instruments.size() ? instruments[i].name : juce::String ("EOI"));
            inst.writeShort ((short) instrumentBags[i]);
        }
        // A single empty modulator record serves as both pmod and imod, which is why every bag's
        // modulator index is 0.
        mod.writeRepeatedByte (0, 10);

        juce::MemoryOutputStream sdta, pdta, info, body;
        chunk (sdta, "smpl", smpl.getMemoryBlock());
        // The low bytes are always gathered, but only this flag puts them in the file; the 16-bit
        // words are the same either way.
        if (with24)
            chunk (sdta, "sm24", sm24.getMemoryBlock());
        juce::MemoryOutputStream ifil;
        ifil.writeShort (2);
        ifil.writeShort (4);
        chunk (info, "ifil", ifil.getMemoryBlock());
        chunk (pdta, "phdr", phdr.getMemoryBlock());
        chunk (pdta, "pbag", pbag.getMemoryBlock());
        chunk (pdta, "pmod", mod.getMemoryBlock());
        chunk (pdta, "pgen", pgen.getMemoryBlock());
        chunk (pdta, "inst", inst.getMemoryBlock());
        chunk (pdta, "ibag", ibag.getMemoryBlock());
        chunk (pdta, "imod", mod.getMemoryBlock());
        chunk (pdta, "igen", igen.getMemoryBlock());
        chunk (pdta, "shdr", shdr.getMemoryBlock());

        juce::MemoryOutputStream lists;
        lists.write ("sfbk", 4);
        chunk (lists, "LIST", list ("INFO", info.getMemoryBlock()));
        chunk (lists, "LIST", list ("sdta", sdta.getMemoryBlock()));
        chunk (lists, "LIST", list ("pdta", pdta.getMemoryBlock()));
        chunk (body, "RIFF", lists.getMemoryBlock());
        return body.getMemoryBlock();
    }
};

/** A kit: kick with two velocity layers (36), a stereo snare pair (38), two hats in one
    exclusive class (42, 46), a second drum kit and a piano. */
inline Sf2Writer Sf2Writer::drumKit (bool twentyFourBit)
{
    Sf2Writer w;
    w.with24 = twentyFourBit;
    // A ramp centred on zero: words (50, 100) runs from -2500 to 2400. The snare sides use
    // opposite scales, so one is the negative of the other.
    auto words = [] (int n, int scale) { std::vector<juce::int16> v; for (int i = 0; i < n; ++i) v.push_back ((juce::int16) ((i - n / 2) * scale)); return v; };
    // Wraps at 256, so the low bytes vary: entry 7 is 259 - 256 = 3.
    auto lows = [] (int n) { std::vector<juce::uint8> v; for (int i = 0; i < n; ++i) v.push_back ((juce::uint8) (i * 37)); return v; };
    w.samples = {
        { "KickSoft", words (50, 100), lows (50), 36, 1, 0 },
        { "KickHard", words (60, 300), lows (60), 36, 1, 0 },
        { "Hat", words (40, 50), lows (40), 60, 1, 0 },
        { "SnareL", words (30, 200), lows (30), 38, 4, 4 },
        { "SnareR", words (30, -200), lows (30), 38, 2, 3 },
    };
    using R = Sf2Writer;
    // Sample indices are positions in the list above, so reordering it means renumbering here and
    // in the snare links. Key 49 plays the hat sample too, but in a class apart from the two hats.
    w.instruments = {
        { "Drums", {
            { { { Sf2File::releaseVolEnv, 0 } } },   // a global zone: release 1 s
            { { { Sf2File::keyRange, R::range (36, 36) }, { Sf2File::velRange, R::range (0, 63) }, { Sf2File::pan, 250 },
                { Sf2File::initialAttenuation, 60 }, { Sf2File::sampleID, 0 } } },
            { { { Sf2File::keyRange, R::range (36, 36) }, { Sf2File::velRange, R::range (64, 127) }, { Sf2File::sampleID, 1 } } },
            { { { Sf2File::keyRange, R::range (38, 38) }, { Sf2File::pan, -500 }, { Sf2File::sampleID, 3 } } },
            { { { Sf2File::keyRange, R::range (38, 38) }, { Sf2File::pan, 500 }, { Sf2File::sampleID, 4 } } },
            { { { Sf2File::keyRange, R::range (42, 42) }, { Sf2File::exclusiveClass, 100 }, { Sf2File::overridingRootKey, 40 },
                { Sf2File::fineTune, 50 }, { Sf2File::sampleID, 2 } } },
            { { { Sf2File::keyRange, R::range (46, 46) }, { Sf2File::exclusiveClass, 100 }, { Sf2File::coarseTune, -1 }, { Sf2File::sampleID, 2 } } },
            { { { Sf2File::keyRange, R::range (49, 49) }, { Sf2File::exclusiveClass, 7 }, { Sf2File::sampleID, 2 } } },
        } },
        { "Piano", { { { { Sf2File::sampleID, 2 } } } } },
    };
    // The first zone of Test Kit names no instrument, which makes it global: its attenuation of 40
    // adds to the instrument's own, so the soft kick's 60 becomes 100.
    w.presets = {
        { "Piano", 0, 0, { { { { Sf2File::instrument, 1 } } } } },
        { "Second Kit", 8, 128, { { { { Sf2File::instrument, 0 } } } } },
        { "Test Kit", 0, 128, { { { { Sf2File::initialAttenuation, 40 } } }, { { { Sf2File::instrument, 0 } } } } },
    };
    return w;
}

