#include "support/SessionLoads.h"
#include "support/ProcessorBlock.h"

#include "kit/decode/LayerFolder.h"
#include "kit/NaturalOrder.h"
#include "kit/formats/FolderImport.h"
#include "kit/decode/SampleDecoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#ifndef KESTRELBOX_FIXTURES
 #error "KESTRELBOX_FIXTURES must name the committed fixture folder"
#endif

namespace
{
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();

    /** A 32-bit float WAV (format 3) of the given mono samples. */
    juce::MemoryBlock floatWav (const std::vector<float>& samples)
    {
        juce::MemoryOutputStream out;
        const auto dataBytes = (int) (samples.size() * 4);
        out.write ("RIFF", 4);
        out.writeInt (36 + dataBytes);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (3);
        out.writeShort (1);
        out.writeInt (44100);
        out.writeInt (44100 * 4);
        out.writeShort (4);
        out.writeShort (32);
        out.write ("data", 4);
        out.writeInt (dataBytes);
        for (auto s : samples)
            out.writeFloat (s);
        return out.getMemoryBlock();
    }

    /** An AIFC file of 32-bit float ("fl32") mono samples. */
    juce::MemoryBlock floatAifc (const std::vector<float>& samples)
    {
        juce::MemoryOutputStream body;
        body.write ("AIFC", 4);
        body.write ("FVER", 4);
        body.writeIntBigEndian (4);
        body.writeIntBigEndian ((int) 0xa2805140);
        body.write ("COMM", 4);
        body.writeIntBigEndian (24);
        body.writeShortBigEndian (1);
        body.writeIntBigEndian ((int) samples.size());
        body.writeShortBigEndian (32);
        const juce::uint8 rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };   // 80-bit extended
        body.write (rate44100, 10);
        body.write ("fl32", 4);
        body.writeShortBigEndian (0);   // empty name, padded
        body.write ("SSND", 4);
        body.writeIntBigEndian (8 + (int) samples.size() * 4);
        body.writeIntBigEndian (0);
        body.writeIntBigEndian (0);
        for (auto s : samples)
            body.writeFloatBigEndian (s);

        juce::MemoryOutputStream out;
        out.write ("FORM", 4);
        out.writeIntBigEndian ((int) body.getDataSize());
        out.write (body.getData(), body.getDataSize());
        return out.getMemoryBlock();
    }

    /** 8-bit unsigned mono PCM at 22.05 kHz; odd data lengths get no pad byte, and `after`
        (another chunk) follows straight on, as some editors write it. */
    juce::MemoryBlock eightBitWav (const std::vector<juce::uint8>& samples, const juce::MemoryBlock& after = {})
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (36 + (int) samples.size() + (int) after.getSize());
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (1);
        out.writeInt (22050);
        out.writeInt (22050);
        out.writeShort (1);
        out.writeShort (8);
        out.write ("data", 4);
        out.writeInt ((int) samples.size());
        out.write (samples.data(), samples.size());
        out.write (after.getData(), after.getSize());
        return out.getMemoryBlock();
    }

    juce::MemoryBlock smplChunk()
    {
        juce::MemoryOutputStream out;
        out.write ("smpl", 4);
        out.writeInt (36);
        for (int i = 0; i < 9; ++i)
            out.writeInt (i == 2 ? 45351 : 0);
        return out.getMemoryBlock();
    }

    /** A canonical WAV (fmt chunk first, 36 bytes of header) with a long chunk before the audio. */
    juce::MemoryBlock withLongChunkBeforeTheAudio (const juce::MemoryBlock& wav, int chunkBytes)
    {
        juce::MemoryOutputStream out;
        out.write (wav.getData(), 36);
        out.write ("JUNK", 4);
        out.writeInt (chunkBytes);
        out.writeRepeatedByte (0, (size_t) chunkBytes);
        out.write (juce::addBytesToPointer (wav.getData(), 36), wav.getSize() - 36);
        auto bytes = out.getMemoryBlock();
        const auto riffSize = juce::ByteOrder::swapIfBigEndian ((juce::uint32) bytes.getSize() - 8);
        bytes.copyFrom (&riffSize, 4, 4);
        return bytes;
    }

    std::vector<float> someSamples (int n, float amplitude = 0.5f)
    {
        std::vector<float> v ((size_t) n);
        for (int i = 0; i < n; ++i)
            v[(size_t) i] = amplitude * (float) std::sin (i * 0.07);
        return v;
    }

    std::vector<float> with (std::vector<float> v, size_t index, float value)
    {
        v[index] = value;
        return v;
    }

    juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock b;
        f.loadFileAsData (b);
        return b;
    }

    /** The bytes with a stretch in the middle overwritten by a pattern no codec checksum accepts. */
    juce::MemoryBlock corrupted (juce::MemoryBlock b, double where = 0.5, size_t count = 64)
    {
        const auto start = (size_t) ((double) b.getSize() * where);
        for (size_t i = start; i < std::min (b.getSize(), start + count); ++i)
            b[i] = (char) (b[i] ^ (char) (0x5a + i));
        return b;
    }

    juce::MemoryBlock truncated (const juce::MemoryBlock& b, double keep)
    {
        return juce::MemoryBlock (b.getData(), (size_t) ((double) b.getSize() * keep));
    }

    struct Hygiene : ::testing::Test
    {
        Hygiene() { formats.registerBasicFormats(); }

        juce::File put (const juce::String& name, const juce::MemoryBlock& bytes)
        {
            auto f = scratch.file (name);
            f.getParentDirectory().createDirectory();
            f.replaceWithData (bytes.getData(), bytes.getSize());
            return f;
        }

        /** A valid second of noisy stereo in the format the extension names, written by JUCE's
            writers (noise, so that the audio and not the codec's headers makes up the file). */
        juce::MemoryBlock valid (const juce::String& extension)
        {
            auto f = scratch.file ("valid" + extension);
            juce::Random random (7);
            const auto audio = TestAudio::makeBuffer (2, 44100, [&] (int, int i)
                                                      { return 0.3f * (float) std::sin (i * 0.06) + 0.2f * (random.nextFloat() - 0.5f); });
            EXPECT_TRUE (TestAudio::write (f, audio, 44100.0, 16));
            return bytesOf (f);
        }

        std::unique_ptr<LayerSample> decode (const juce::File& f) { return SampleDecoder::decode (f, formats); }

        juce::StringArray listedNames (const juce::File& folder)
        {
            juce::StringArray names;
            for (const auto& f : LayerFolder::listAudioFiles (folder))
                names.add (f.getFileName());
            return names;
        }

        TestAudio::ScratchFolder scratch;
        juce::AudioFormatManager formats;
    };
}

TEST_F (Hygiene, NonFiniteOrDamagedAudioIsRefused)
{
    const auto mp3 = bytesOf (juce::File (KESTRELBOX_FIXTURES).getChildFile ("tone-440hz-100ms.mp3"));
    const auto flac = valid (".flac");
    const auto ogg = valid (".ogg");
    const auto good = someSamples (1000);

    // The undamaged originals decode, so what follows is refused for its damage alone.
    for (const auto& [name, bytes] : { std::pair { "ok.wav", floatWav (good) }, { "ok.aif", floatAifc (good) },
                                       { "ok.flac", flac }, { "ok.ogg", ogg }, { "ok.mp3", mp3 } })
        ASSERT_NE (decode (put (name, bytes)), nullptr) << name;

    const struct { const char* name; juce::MemoryBlock bytes; } cases[] = {
        { "nan.wav", floatWav (with (good, 500, notANumber)) },
        { "inf.wav", floatWav (with (good, 999, infinity)) },
        { "minus-inf.wav", floatWav (with (good, 0, -infinity)) },
        { "nan.aif", floatAifc (with (good, 500, notANumber)) },
        { "inf.aiff", floatAifc (with (good, 3, infinity)) },
        { "corrupted.flac", corrupted (flac) },
        { "truncated.flac", truncated (flac, 0.6) },
        { "corrupted-late.flac", corrupted (flac, 0.95, 8) },
        { "corrupted.ogg", corrupted (ogg) },
        { "truncated.ogg", truncated (ogg, 0.6) },
        { "corrupted.mp3", corrupted (mp3) },
        { "truncated.mp3", truncated (mp3, 0.6) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (decode (put (c.name, c.bytes)), nullptr) << c.name;
}

TEST_F (Hygiene, FilesDecodeByContentAndAsRealKitsWriteThem)
{
    const auto aiff = valid (".aiff");
    const auto wav = valid (".wav");
    std::vector<juce::uint8> eightBit (2425);
    for (size_t i = 0; i < eightBit.size(); ++i)
        eightBit[i] = (juce::uint8) (128 + (int) (100.0 * std::sin ((double) i * 0.05)));

    const struct { const char* name; juce::MemoryBlock bytes; double rate; int frames; } cases[] = {
        { "aiff-named.wav", aiff, 44100.0, 44100 },
        { "wav-named.aif", wav, 44100.0, 44100 },
        { "wav-named.flac", wav, 44100.0, 44100 },
        { "eight-bit.wav", eightBitWav (eightBit), 22050.0, 2425 },           // odd length, no pad byte at the end
        { "eight-bit-smpl.wav", eightBitWav (eightBit, smplChunk()), 22050.0, 2425 },  // and a chunk straight after
        { "long-metadata.wav", withLongChunkBeforeTheAudio (floatWav (someSamples (1000)), 300000), 44100.0, 1000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto sample = decode (put (c.name, c.bytes));
        ASSERT_NE (sample, nullptr);
        EXPECT_EQ (sample->sampleRate, c.rate);
        EXPECT_EQ (sample->getNumFrames(), c.frames);
    }

    // 8-bit WAV is unsigned: 128 is silence.
    auto sample = decode (scratch.file ("eight-bit.wav"));
    ASSERT_NE (sample, nullptr);
    for (int i : { 0, 31, 1000, 2424 })
        EXPECT_NEAR (sample->getSample (0, i), ((float) eightBit[(size_t) i] - 128.0f) / 128.0f, 1e-6f) << i;

    // Content that is no audio format is refused whatever its name.
    EXPECT_EQ (decode (put ("text.wav", juce::MemoryBlock ("just some text, long enough to look at", 38))), nullptr);
    EXPECT_EQ (decode (put ("empty.flac", {})), nullptr);
}

TEST_F (Hygiene, HiddenFilesAndWhatIsNotARegularFileAreSkipped)
{
    auto folder = scratch.file ("Kick");
    folder.createDirectory();
    const auto wavBytes = floatWav (someSamples (100));
    put ("Kick/Kick_1.wav", wavBytes);
    put ("Kick/._Kick_1.wav", juce::MemoryBlock ("\0\5\26\7\0\2\0\0Mac OS X        ", 24));   // AppleDouble
    put ("Kick/.Kick_2.wav", wavBytes);                                                        // hidden, if valid
    scratch.file ("Kick/folder.wav").createDirectory();

    const auto fifo = folder.getChildFile ("Kick_3.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = [&] (const char* name, const char* target)
    {
        return ::symlink (target, folder.getChildFile (name).getFullPathName().toRawUTF8()) == 0;
    };
    ASSERT_TRUE (link ("Kick_4.wav", "Kick_3.wav"));      // to the FIFO
    ASSERT_TRUE (link ("Kick_5.wav", "Kick_1.wav"));      // to a real file
    ASSERT_TRUE (link ("Kick_6.wav", "missing.wav"));     // to nothing

    EXPECT_EQ (listedNames (folder), juce::StringArray ({ "Kick_1.wav", "Kick_5.wav" }));

    // Handed over directly, neither the FIFO nor a link to it is opened (that would block).
    for (const auto& f : { fifo, folder.getChildFile ("Kick_4.wav"), folder.getChildFile ("folder.wav"),
                           folder.getChildFile ("Kick_6.wav") })
    {
        EXPECT_FALSE (SampleDecoder::isRegularFile (f)) << f.getFileName();
        EXPECT_EQ (decode (f), nullptr) << f.getFileName();
    }
    EXPECT_TRUE (SampleDecoder::isRegularFile (folder.getChildFile ("Kick_5.wav")));

    // A whole folder load takes only the two real files (two takes: one layer each).
    KestrelboxProcessor p;
    EXPECT_FALSE (SessionLoads::loadSample (p.session(), 0, folder).failed);
    juce::StringArray loaded;
    for (const auto& layer : p.pads[0].getLayerSet()->layers)
        for (const auto& sample : layer.samples)
            loaded.add (sample->file.getFileName());
    EXPECT_EQ (loaded, juce::StringArray ({ "Kick_1.wav", "Kick_5.wav" }));
}

TEST (NaturalOrder, NamesSortTheSameWayEverywhere)
{
    // Each row: a before b.
    const struct { const char* a; const char* b; } cases[] = {
        { "Snare_2.wav", "Snare_10.wav" },
        { "snare_2.wav", "Snare_10.wav" },      // case is ignored ...
        { "Snare_10.wav", "snare_11.wav" },
        { "Kick.wav", "kick.wav" },             // ... until nothing else tells the names apart
        { "Hat_9", "Hat_09x" },
        { "Hat_1.wav", "Hat_01.wav" },          // equal numbers: fewer leading zeros first
        { "Hat_01.wav", "Hat_001.wav" },
        { "kick1", "kick01" },
        { "kick01", "Kick001" },                // zeros tell names apart before case does
        { "g2.mid", "g02.mid" },
        { "a1b01", "a01b1" },                   // the first run whose zeros differ decides
        { "x007", "x7a" },                      // ... but only once the names are otherwise equal
        { "Kick01", "kick01" },
        { "a", "a1" },
        { "a1b", "a1c" },
        { "a-1", "a1" },                        // '-' is below the digits
        { "Tom_99", "Tom_100" },
        { "Tom_99999999999999999999", "Tom_100000000000000000000" },   // past 64 bits
        { "Ride_2_10", "Ride_10_2" },
        { "x2y10", "x2y11" },
        { "ab", "B" },
        { "\xc3\xa4" "a", "\xc3\x84" "b" },     // non-ASCII letters lower-case too
    };
    for (const auto& c : cases)
    {
        const auto a = juce::String::fromUTF8 (c.a), b = juce::String::fromUTF8 (c.b);
        EXPECT_TRUE (NaturalOrder::less (a, b)) << c.a << " < " << c.b;
        EXPECT_FALSE (NaturalOrder::less (b, a)) << c.b << " !< " << c.a;
        EXPECT_FALSE (NaturalOrder::less (a, a)) << c.a;
    }
}

TEST_F (Hygiene, VariationsOfALayerAreInNaturalOrder)
{
    auto folder = scratch.file ("Snare");
    for (auto n : { "Snare_PP_10.wav", "Snare_PP_2.wav", "snare_PP_1.wav", "Snare_FF_3.wav", "Snare_FF_20.wav" })
        put (juce::String ("Snare/") + n, floatWav (someSamples (50)));

    // The order files are given in does not matter.
    auto files = LayerFolder::listAudioFiles (folder);
    std::reverse (files.begin(), files.end());
    juce::StringArray order;
    for (const auto& layer : FolderImport::layersOf (files))
        for (const auto& sample : layer.samples)
            order.add (sample.file.getFileName());
    EXPECT_EQ (order, juce::StringArray ({ "snare_PP_1.wav", "Snare_PP_2.wav", "Snare_PP_10.wav", "Snare_FF_3.wav", "Snare_FF_20.wav" }));
}
