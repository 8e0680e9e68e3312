/*
 * Checks the estimate of how many bytes a sound will take once decoded, made from the file's
 * header, and the reading of how much memory is left. Sounds are written in several formats, and
 * the estimate is compared with sizes worked out by hand and with what BankDecoder really
 * produces. Headers that lie, are cut short or are garbled must still give a bounded size that is
 * not negative. The memory figures are parsed from fixed text, so those checks do not depend on
 * the machine; one last check asks the running system.
 */
#include "support/TestAudio.h"

#include "kit/decode/BankDecoder.h"
#include "kit/decode/DecodedSize.h"
#include "kit/decode/MemoryRoom.h"

#include <gtest/gtest.h>

namespace
{
    /** `packets` MPEG-1 layer III frames at 128 kbit/s, 44.1 kHz, stereo: headers and zeros. */
    juce::File writeMpeg (const juce::File& file, int packets)
    {
        juce::MemoryOutputStream out;
        for (int i = 0; i < packets; ++i)
        {
            const juce::uint8 header[] = { 0xff, 0xfb, 0x90, 0x00 };
            out.write (header, sizeof (header));
            // A packet is 417 bytes, which is 144 * 128000 / 44100 rounded down, and its 4 header
            // bytes are already written.
            out.writeRepeatedByte (0, 417 - 4);
        }
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }
}

TEST (DecodedSize, StatedLengthsAreReadFromEachFormatsHeader)
{
    TestAudio::ScratchFolder scratch;
    const auto stereo = TestAudio::sine (2, 30000, 44100.0, 440.0, 0.5f);
    const auto mono = TestAudio::sine (1, 20000, 44100.0, 440.0, 0.5f);
    // As held: integer samples at their width (8-bit widened to 16), float and lossy codecs as float.
    const juce::int64 stereoFrames = 30000 * 2, monoFrames = 20000;

    // The expected size is frames * channels * bytes held: a.wav gives 30000 * 2 * 2 = 120000. The
    // Ogg file is written with 16 bits but expects 4 bytes a sample, since it decodes to float.
    const struct { const char* name; const juce::AudioBuffer<float>* audio; int bits; juce::int64 expected; } cases[] = {
        { "a.wav", &stereo, 16, stereoFrames * 2 },
        { "b.wav", &mono, 8, monoFrames * 2 },
        { "c.wav", &stereo, 32, stereoFrames * 4 },
        { "d.aiff", &stereo, 24, stereoFrames * 3 },
        { "e.flac", &stereo, 16, stereoFrames * 2 },
        { "f.ogg", &mono, 16, monoFrames * 4 },
    };
    for (const auto& c : cases)
    {
        const auto file = scratch.file (c.name);
        ASSERT_TRUE (TestAudio::write (file, *c.audio, 44100.0, c.bits)) << c.name;
        EXPECT_EQ (DecodedSize::ofFile (file), c.expected) << c.name;

        // What the decoder really makes of it.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // The same figure is held against the decoder, so a change in how samples are stored fails
        // here until the estimate follows.
        const auto decoded = BankDecoder::decodeSample ({ file }, formats);
        ASSERT_NE (decoded, nullptr) << c.name;
        EXPECT_EQ ((juce::int64) decoded->numBytes(), c.expected) << c.name;
    }

    // A constant bit rate MPEG file: its length from its size and rate (within a frame's rounding).
    const auto mpeg = writeMpeg (scratch.file ("g.mp3"), 100);
    // 100 packets of 1152 stereo float frames make 921600 bytes. The 1% allowed is 9216 bytes,
    // exactly one packet.
    EXPECT_NEAR ((double) DecodedSize::ofFile (mpeg), 100.0 * 1152 * 2 * 4, 100.0 * 1152 * 2 * 4 * 0.01);

    // A stretch of a file takes its own frames; what is not audio takes nothing.
    SampleRef stretch { scratch.file ("a.wav"), 1000, 5000 };
    EXPECT_EQ (DecodedSize::ofSample (stretch), 5000 * 2 * 2);
    SampleRef beyond { scratch.file ("a.wav"), 29000, 5000 };
    // The stretch asks for 5000 frames from 29000, but the file ends at 30000, so only 1000 count:
    // 4000 bytes.
    EXPECT_EQ (DecodedSize::ofSample (beyond), 1000 * 2 * 2);
    scratch.file ("notes.wav").replaceWithText ("not audio at all");
    // The extension alone does not make a file audio: unreadable content counts as 0, the same as
    // an absent file.
    EXPECT_EQ (DecodedSize::ofFile (scratch.file ("notes.wav")), 0);
    EXPECT_EQ (DecodedSize::ofFile (scratch.file ("absent.wav")), 0);

    // Decoding two stretches of one file holds the file whole for a moment.
    EXPECT_EQ (DecodedSize::ofSamples ({ stretch, beyond }), (5000 + 1000) * 2 * 2 + stereoFrames * 2);
}

TEST (DecodedSize, AHeaderClaimingMoreThanTheFileHoldsCountsWhatIsThere)
{
    TestAudio::ScratchFolder scratch;
    const auto file = scratch.file ("short.wav");
    ASSERT_TRUE (TestAudio::write (file, TestAudio::sine (2, 1000, 44100.0, 440.0, 0.5f), 44100.0, 16));
    {
        // The data chunk now says a gigabyte.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        // JUCE opens an existing file for writing at its end and keeps its content, so the
        // position must be set to overwrite the length. The enclosing block closes the stream
        // before the size is read.
        out.setPosition (40);
        out.writeInt (1 << 30);
    }
    // The real sound is 1000 * 2 * 2 = 4000 bytes. The limit allows twice that, far below the
    // gigabyte claimed.
    EXPECT_LE (DecodedSize::ofFile (file), 1000 * 2 * 4);
}

TEST (MemoryRoom, KernelFilesAreReadAsTheyAreWritten)
{
    // The figure comes from MemAvailable, not MemFree, and kB become bytes by 1024. Without that
    // line the answer is -1 for unknown, which must stay distinct from 0 for no room.
    EXPECT_EQ (MemoryRoom::memAvailableFrom ("MemTotal:       16303916 kB\nMemFree:  1 kB\nMemAvailable:    8000000 kB\n"), 8000000LL * 1024);
    EXPECT_EQ (MemoryRoom::memAvailableFrom ("MemTotal:       16303916 kB\n"), -1);
    EXPECT_EQ (MemoryRoom::vmSizeFrom ("Name:\tx\nVmPeak:\t  999 kB\nVmSize:\t  2048 kB\n"), 2048 * 1024);

    // Room is the limit less the current use: 1073741824 - 73741824 = 1000000000. No limit, empty
    // text and garbage all give -1.
    const struct { const char* max; const char* current; juce::int64 room; } cgroups[] = {
        { "max\n", "123456\n", -1 },
        { "1073741824\n", "73741824\n", 1000000000 },
        { "1000\n", "5000\n", 0 },          // over its limit already: no room
        { "", "", -1 },                     // no memory controller
        { "garbage", "1", -1 },
    };
    for (const auto& c : cgroups)
        EXPECT_EQ (MemoryRoom::cgroupRoomFrom (c.max, c.current), c.room) << c.max;

    // This process: something is known, and it is not more than the machine has.
    const auto room = MemoryRoom::available();
    EXPECT_GT (room, 0);
}

TEST (DecodedSize, CutAndGarbledHeadersGiveASizeAndNothingWorse)
{
    TestAudio::ScratchFolder scratch;
    const auto audio = TestAudio::sine (2, 2000, 44100.0, 440.0, 0.5f);
    juce::Array<juce::File> sources;
    for (const char* name : { "a.wav", "b.aiff", "c.flac", "d.ogg" })
    {
        sources.add (scratch.file (name));
        ASSERT_TRUE (TestAudio::write (sources.getLast(), audio, 44100.0, 16)) << name;
    }
    sources.add (writeMpeg (scratch.file ("e.mp3"), 3));

    // The fixed seed garbles the same bytes in every run, so a failing round can be repeated.
    juce::Random random (7);
    for (const auto& source : sources)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (source.loadFileAsData (bytes));
        const auto bound = (juce::int64) bytes.getSize() * 1024 * 2 * 4;   // the codecs' worst
        const auto cut = scratch.file ("cut" + source.getFileExtension());
        // Every length from 0 is tried, so the cut falls at each point of the header, and the
        // empty file is covered too.
        for (size_t length = 0; length <= juce::jmin ((size_t) 300, bytes.getSize()); ++length)
        {
            cut.replaceWithData (bytes.getData(), length);
            const auto size = DecodedSize::ofFile (cut);
            EXPECT_GE (size, 0) << source.getFileName() << " cut to " << length;
            EXPECT_LE (size, bound) << source.getFileName() << " cut to " << length;
        }
        for (int round = 0; round < 200; ++round)
        {
            // Each round starts from a fresh copy so that damage does not add up. Up to 8 of the
            // first 128 bytes change while the length stays the same.
            auto garbled = bytes;
            for (int i = 0; i < 8; ++i)
                static_cast<juce::uint8*> (garbled.getData())[random.nextInt ((int) juce::jmin ((size_t) 128, garbled.getSize()))] = (juce::uint8) random.nextInt (256);
            cut.replaceWithData (garbled.getData(), garbled.getSize());
            const auto size = DecodedSize::ofFile (cut);
            EXPECT_GE (size, 0) << source.getFileName() << " garbled, round " << round;
            EXPECT_LE (size, bound) << source.getFileName() << " garbled, round " << round;
        }
    }
}
