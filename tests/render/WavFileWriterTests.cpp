/*
 * Checks the WAV writer from the outside: sample values and header bytes, buffering, failed
 * writes, temporary files and the largest size a header can state. Most round trips go through one
 * helper that opens a writer, feeds it blocks and commits; the result is then read by JUCE's own
 * reader or picked apart byte by byte. Tests that look at the disk between those steps, or need
 * the error text, drive the writer directly. A file counts as finished only after a successful
 * commit, and a writer destroyed before that must leave no temporary behind. Creating output
 * folders from several threads and looking up format names are tested here too.
 */
#include "support/TestAudio.h"

#include "kit/SiblingTemporary.h"
#include "render/RenderChoices.h"
#include "render/WavFileWriter.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <thread>

namespace
{
    using Format = WavFileWriter::Format;

    /** A signal with edges: full scale, beyond full scale, tiny values, exact zeros, -0. */
    juce::AudioBuffer<float> testSignal (int channels, int frames)
    {
        // The first four values of each group of eight are the same in every channel; the other
        // four depend on the channel, so swapped channels show up. The tiny value rounds to zero
        // at 16 bits, where a step is about 3.1e-5, but to one step in the first channel at 24
        // bits, where a step is about 1.2e-7.
        return TestAudio::makeBuffer (channels, frames, [] (int c, int i)
        {
            switch (i % 8)
            {
                case 0: return 0.0f;
                case 1: return -0.0f;
                case 2: return 1.0f;
                case 3: return -1.0f;
                case 4: return 1.0e-7f * (float) (c + 1);
                default: return 0.9f * std::sin (0.001f * (float) i + (float) c);
            }
        });
    }

    // Writes the buffer in blocks of `chunk` frames, the last one shorter: 1001 frames in blocks
    // of 333 go as 333, 333, 333 and 2. With no frames the loop is skipped and the commit alone
    // makes the file. An early return destroys the writer uncommitted, which abandons the file.
    bool writeFile (const juce::File& f, Format format, const juce::AudioBuffer<float>& b, double rate, int chunk = 1000,
                    size_t bufferBytes = WavFileWriter::defaultBufferBytes, bool writeBehind = false)
    {
        WavFileWriter writer (f, format, b.getNumChannels(), rate, bufferBytes, writeBehind);
        if (! writer.isOpen())
            return false;
        std::vector<const float*> pointers ((size_t) b.getNumChannels());
        for (int start = 0; start < b.getNumSamples(); start += chunk)
        {
            for (int c = 0; c < b.getNumChannels(); ++c)
                pointers[(size_t) c] = b.getReadPointer (c, start);
            if (! writer.write (pointers.data(), juce::jmin (chunk, b.getNumSamples() - start)))
                return false;
        }
        return writer.commit();
    }

    std::unique_ptr<juce::AudioFormatReader> openWithJuce (const juce::File& f)
    {
        juce::WavAudioFormat wav;
        // The `true` has JUCE delete the stream if no reader can be made; otherwise the reader
        // owns it. The result is null when the file is not a readable WAV.
        return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (new juce::FileInputStream (f), true));
    }

    // Built from single bytes, so the result does not depend on the host's byte order. The caller
    // must make sure that four bytes are there at `at`.
    juce::uint32 le32 (const juce::MemoryBlock& m, size_t at)
    {
        auto* b = static_cast<const unsigned char*> (m.getData()) + at;
        return (juce::uint32) b[0] | ((juce::uint32) b[1] << 8) | ((juce::uint32) b[2] << 16) | ((juce::uint32) b[3] << 24);
    }

    /** The offset of a chunk's body, or 0 when the file has no such chunk. */
    size_t findChunk (const juce::MemoryBlock& m, const char* tag)
    {
        // Chunks begin after the 12 bytes of "RIFF", the size and "WAVE". A body therefore starts
        // at 20 or later, which leaves 0 free to mean "not found".
        for (size_t at = 12; at + 8 <= m.getSize();)
        {
            const auto size = le32 (m, at + 4);
            if (std::memcmp (static_cast<const char*> (m.getData()) + at, tag, 4) == 0)
                return at + 8;
            // Past the tag, the size field and the body, plus the pad byte that follows an odd
            // body but is not counted in its size: a body of 15 bytes moves on by 8 + 15 + 1 = 24.
            at += 8 + size + (size & 1);
        }
        return 0;
    }

    // Looks in this one folder, not below it. Names that start with a dot, as the writer's
    // temporaries do, are listed too, because the flags do not ask for hidden files to be ignored.
    juce::Array<juce::File> partFiles (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFiles, false, "*.part", juce::File::FollowSymlinks::no);
    }
}

TEST (WavFileWriter, ReadsBackThroughJuceExactlyOrWithinHalfAStep)
{
    TestAudio::ScratchFolder scratch;
    const struct { Format format; int bits; int channels; int frames; } cases[] = {
        { Format::float32, 32, 1, 1001 }, { Format::float32, 32, 2, 4000 }, { Format::float32, 32, 14, 777 },
        { Format::int24, 24, 1, 1001 },   { Format::int24, 24, 2, 4000 },   { Format::int24, 24, 3, 777 },
        { Format::int16, 16, 1, 1001 },   { Format::int16, 16, 2, 4000 },   { Format::int16, 16, 14, 777 },
        { Format::float32, 32, 2, 0 },
    };
    for (const auto& c : cases)
    {
        const auto what = juce::String (c.bits) + " bits, " + juce::String (c.channels) + " channels, " + juce::String (c.frames) + " frames";
        // Bits, channels and frames together differ in every case, so no case reads back another's
        // file.
        const auto f = scratch.file ("rt-" + juce::String (c.bits) + "-" + juce::String (c.channels) + "-" + juce::String (c.frames) + ".wav");
        const auto signal = testSignal (c.channels, c.frames);
        ASSERT_TRUE (writeFile (f, c.format, signal, 48000.0, 333)) << what;

        auto reader = openWithJuce (f);
        ASSERT_NE (reader, nullptr) << what;
        EXPECT_EQ (reader->numChannels, (unsigned int) c.channels) << what;
        EXPECT_EQ (reader->sampleRate, 48000.0) << what;
        EXPECT_EQ (reader->bitsPerSample, (unsigned int) c.bits) << what;
        EXPECT_EQ (reader->usesFloatingPointData, c.format == Format::float32) << what;
        ASSERT_EQ (reader->lengthInSamples, c.frames) << what;

        // At least one sample long, so that the case without frames still has a real buffer to
        // hand to the reader.
        juce::AudioBuffer<float> back (c.channels, juce::jmax (1, c.frames));
        back.clear();
        reader->read (&back, 0, c.frames, 0, true, true);
        const double step = 1.0 / (double) (1 << (c.bits - 1));
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.frames; ++i)
            {
                const float in = signal.getSample (ch, i), out = back.getSample (ch, i);
                if (c.format == Format::float32)
                {
                    // Compares bits rather than values: == would take -0 for 0.
                    ASSERT_EQ (std::memcmp (&in, &out, 4), 0) << what << " at " << i;
                    continue;
                }
                // Rounded to the nearest step: within half of it, clipped at the top, and
                // zeros exact.
                const double expected = juce::jlimit (-1.0, 1.0 - step, (double) in);
                ASSERT_LE (std::abs ((double) out - expected), 0.5 * step + 1e-12) << what << " at " << i;
                // True for -0 as well, so both zeros must come back as zero.
                if (in == 0.0f)
                {
                    ASSERT_EQ (out, 0.0f) << what << " at " << i;
                }
            }
    }
    EXPECT_TRUE (partFiles (scratch.root).isEmpty());
}

TEST (WavFileWriter, HeaderFieldsAndPadding)
{
    TestAudio::ScratchFolder scratch;
    const struct { Format format; int channels; int frames; juce::uint32 tag; bool hasFact; } cases[] = {
        { Format::float32, 2, 5, 3, true },          // IEEE float with its fact chunk
        { Format::float32, 14, 5, 0xfffe, true },    // extensible above two channels
        { Format::int24, 1, 5, 1, false },           // 15 data bytes: padded to 16
        { Format::int16, 3, 5, 0xfffe, false },
    };
    for (const auto& c : cases)
    {
        const auto f = scratch.file ("h.wav");
        ASSERT_TRUE (writeFile (f, c.format, testSignal (c.channels, c.frames), 44100.0));
        juce::MemoryBlock m;
        ASSERT_TRUE (f.loadFileAsData (m));
        const auto dataBytes = (juce::uint32) (c.frames * c.channels * WavFileWriter::bytesPerSample (c.format));

        EXPECT_EQ (std::memcmp (m.getData(), "RIFF", 4), 0);
        // The RIFF size leaves out its own tag and size field, 8 bytes.
        EXPECT_EQ (le32 (m, 4), m.getSize() - 8);
        EXPECT_EQ (m.getSize() % 2, 0u);
        const auto fmt = findChunk (m, "fmt ");
        ASSERT_NE (fmt, 0u);
        // The first four bytes of the body hold two 16-bit fields: the format tag in the low half,
        // the channel count in the high half. The sample rate follows at offset 4.
        EXPECT_EQ (le32 (m, fmt) & 0xffff, c.tag);
        EXPECT_EQ (le32 (m, fmt) >> 16, (juce::uint32) c.channels);
        EXPECT_EQ (le32 (m, fmt + 4), 44100u);
        const auto fact = findChunk (m, "fact");
        EXPECT_EQ (fact != 0, c.hasFact);
        if (fact != 0)
        {
            EXPECT_EQ (le32 (m, fact), (juce::uint32) c.frames);
        }
        const auto data = findChunk (m, "data");
        ASSERT_NE (data, 0u);
        // The size field sits just before the body and does not count the pad byte: 5 mono frames
        // at 24 bits give 15 here, though 16 bytes follow.
        EXPECT_EQ (le32 (m, data - 4), dataBytes);
        // Also shows that the data chunk is the last thing in the file.
        EXPECT_EQ (data + dataBytes + (dataBytes & 1), m.getSize());
    }
}

TEST (WavFileWriter, WritesLargerThanItsBufferInOnePiece)
{
    // More than the writer's buffer in one call, so it flushes mid-write; and in small pieces
    // through the smallest buffer, written behind by the writer's thread, many times over.
    TestAudio::ScratchFolder scratch;
    const int frames = 700000;
    // The values repeat every 1000 frames and the channels are offset from each other, so lost,
    // repeated or reordered pieces generally break the comparison below.
    const auto signal = TestAudio::makeBuffer (2, frames, [] (int c, int i) { return (float) ((i * 7 + c * 3) % 1000) / 1000.0f - 0.5f; });
    const struct { const char* name; int chunk; size_t bufferBytes; bool behind; } cases[] = {
        { "one call", frames, WavFileWriter::defaultBufferBytes, false },
        { "one call, behind", frames, WavFileWriter::defaultBufferBytes, true },
        { "small pieces, behind", 333, WavFileWriter::smallestBufferBytes, true },
    };
    for (const auto& c : cases)
    {
        const auto f = scratch.file (juce::String (c.name).replace (" ", "").replace (",", "") + ".wav");
        ASSERT_TRUE (writeFile (f, Format::float32, signal, 44100.0, c.chunk, c.bufferBytes, c.behind)) << c.name;
        // 58 bytes precede the samples, and a stereo float frame takes 8, so 5,600,058 bytes in
        // all. A lost or doubled piece changes this size.
        EXPECT_EQ (f.getSize(), 58 + (juce::int64) frames * 8) << c.name;
        auto reader = openWithJuce (f);
        ASSERT_NE (reader, nullptr) << c.name;
        juce::AudioBuffer<float> back (2, frames);
        reader->read (&back, 0, frames, 0, true, true);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (back.getReadPointer (ch), signal.getReadPointer (ch), (size_t) frames * 4), 0) << c.name << " " << ch;
    }
}

TEST (WavFileWriter, AFullDiskFailsTheWriteOrTheCommitInEitherMode)
{
    // The process's file size limit stands in for a full disk: a write past it fails (EFBIG).
    TestAudio::ScratchFolder scratch;
    struct Limit   // the process's limit and signal back as they were, however the test ends
    {
        struct rlimit old {};
        void (*previousHandler) (int) = SIG_DFL;
        bool set = false;
        Limit()
        {
            if (getrlimit (RLIMIT_FSIZE, &old) != 0)
                return;
            // The default action of SIGXFSZ ends the process. With the signal ignored, the write
            // returns an error that the writer can report.
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            struct rlimit small = old;
            // Only the soft limit is lowered; without privileges a lowered hard limit could not be
            // raised again. At 1 MiB and 8 bytes a frame, the file hits it after about 131,000 of
            // its 400,000 frames.
            small.rlim_cur = 1u << 20;
            set = setrlimit (RLIMIT_FSIZE, &small) == 0;
        }
        ~Limit()
        {
            setrlimit (RLIMIT_FSIZE, &old);
            std::signal (SIGXFSZ, previousHandler);
        }
    };
    // Holds for the whole process until the test returns, so other files written meanwhile are
    // limited as well.
    const Limit limit;
    ASSERT_TRUE (limit.set);

    const int frames = 400000;   // 3.2 MB of stereo float
    const auto signal = TestAudio::makeBuffer (2, frames, [] (int c, int i) { return (float) (i % 100 + c) / 200.0f; });
    for (bool behind : { false, true })
    {
        const auto f = scratch.file (behind ? "behind.wav" : "direct.wav");
        WavFileWriter writer (f, Format::float32, 2, 48000.0, WavFileWriter::smallestBufferBytes, behind);
        ASSERT_TRUE (writer.isOpen());
        bool ok = true;
        for (int start = 0; start < frames && ok; start += 1000)
        {
            const float* pointers[] = { signal.getReadPointer (0, start), signal.getReadPointer (1, start) };
            ok = writer.write (pointers, 1000);
        }
        // Written behind, a failure may surface only in a later write or in the commit, so either
        // may report it. After a failed write the commit is not tried.
        ok = ok && writer.commit();
        EXPECT_FALSE (ok) << (behind ? "behind" : "direct");
        EXPECT_TRUE (writer.getError().contains ("cannot write " + f.getFullPathName())) << writer.getError();
        EXPECT_FALSE (f.exists());
    }

    // Checked after the loop, when both writers have been destroyed and their temporaries must be
    // gone.
    EXPECT_TRUE (partFiles (scratch.root).isEmpty());
}

TEST (WavFileWriter, NothingAppearsUnderTheFinalNameUntilCommitted)
{
    TestAudio::ScratchFolder scratch;
    const auto signal = testSignal (2, 100);
    const float* pointers[] = { signal.getReadPointer (0), signal.getReadPointer (1) };

    // Abandoned: the temporary goes, the old file stays.
    const auto kept = scratch.file ("kept.wav");
    kept.replaceWithText ("an earlier render");
    {
        // The inner scope matters: the closing brace destroys the writer without a commit, and
        // that is what abandons the render.
        WavFileWriter writer (kept, Format::int16, 2, 44100.0);
        ASSERT_TRUE (writer.isOpen());
        ASSERT_TRUE (writer.write (pointers, 100));
        EXPECT_TRUE (writer.getTemporaryFile().existsAsFile());
        // A temporary beside the final file is on the same file system, where a rename can replace
        // a file in one step. The leading dot keeps it out of ordinary listings and patterns such
        // as *.wav.
        EXPECT_EQ (writer.getTemporaryFile().getParentDirectory(), scratch.root);
        EXPECT_TRUE (writer.getTemporaryFile().getFileName().startsWith ("."));
        EXPECT_EQ (kept.loadFileAsString(), "an earlier render");
    }
    EXPECT_EQ (kept.loadFileAsString(), "an earlier render");
    EXPECT_TRUE (partFiles (scratch.root).isEmpty());

    // Committed: replaces the old file, in a folder made on the way.
    const auto nested = scratch.file ("a/b/new.wav");
    {
        // Neither a nor b exists yet, so the writer has to make both.
        WavFileWriter writer (nested, Format::int24, 2, 44100.0);
        ASSERT_TRUE (writer.write (pointers, 100));
        EXPECT_FALSE (nested.exists());
        ASSERT_TRUE (writer.commit()) << writer.getError();
    }
    EXPECT_TRUE (nested.existsAsFile());
    EXPECT_TRUE (partFiles (nested.getParentDirectory()).isEmpty());

    // A folder where the file must go: refused before anything is written, nothing left behind.
    const auto blocked = scratch.file ("blocked.wav");
    ASSERT_TRUE (blocked.createDirectory());
    {
        WavFileWriter writer (blocked, Format::float32, 2, 44100.0);
        EXPECT_FALSE (writer.isOpen());
        // A writer that failed to open may still be called: write and commit return false and the
        // error text remains available.
        EXPECT_FALSE (writer.write (pointers, 100));
        EXPECT_FALSE (writer.commit());
        EXPECT_TRUE (writer.getError().contains ("cannot write " + blocked.getFullPathName())) << writer.getError();
    }
    EXPECT_TRUE (blocked.isDirectory());
    EXPECT_TRUE (partFiles (scratch.root).isEmpty());

    // A folder that cannot be made.
    WavFileWriter nowhere (scratch.file ("kept.wav/inside.wav"), Format::float32, 2, 44100.0);
    // kept.wav is still the plain file from the first part, so no folder of that name can be made
    // for inside.wav.
    EXPECT_FALSE (nowhere.isOpen());
    EXPECT_FALSE (nowhere.write (pointers, 100));
    EXPECT_FALSE (nowhere.commit());
    EXPECT_TRUE (nowhere.getError().startsWith ("cannot write"));
}

TEST (WavFileWriter, SizeLimitOfThirtyTwoBitHeaders)
{
    const juce::int64 fourGiB = 1LL << 32;
    // The header's sizes are 32-bit and must cover the samples and the other chunks. Cases with
    // 100 bytes to spare fit; those whose samples alone reach 4 GiB do not. Three hours come to
    // 518,400,000 frames of 8 bytes, 4,147,200,000 in all, just under 4,294,967,296. The 24-bit
    // case adds one frame because 4 GiB is no multiple of 42, and the division rounds down to a
    // count whose samples stay below the limit.
    const struct { Format format; int channels; juce::int64 frames; bool fits; } cases[] = {
        { Format::float32, 2, 0, true },
        { Format::float32, 2, 48000LL * 3600 * 3, true },            // three hours of stereo float at 48 kHz
        { Format::float32, 2, (fourGiB - 100) / 8, true },
        { Format::float32, 2, fourGiB / 8, false },
        { Format::int16, 1, (fourGiB - 100) / 2, true },
        { Format::int16, 1, fourGiB / 2, false },
        { Format::int24, 14, (fourGiB - 100) / 42, true },
        { Format::int24, 14, fourGiB / 42 + 1, false },
        { Format::float32, 0, 10, false },
        { Format::float32, 20000, 10, false },                        // a frame larger than the header can say
        { Format::float32, 2, -1, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (WavFileWriter::canHold (c.format, c.channels, c.frames), c.fits) << c.channels << " channels, " << c.frames << " frames";

    int f = 0;
    EXPECT_TRUE (RenderChoices::find (RenderChoices::format(), "s16", f));
    // The lookup yields a plain int that is cast to the writer's enum, so the table's values and
    // the enumerators have to stay in step.
    EXPECT_EQ ((Format) f, Format::int16);
    EXPECT_TRUE (RenderChoices::find (RenderChoices::format(), "s24", f));
    EXPECT_EQ ((Format) f, Format::int24);
    // Names must match whole and in case: "S16" and "32" are refused, as is an empty name.
    for (auto* bad : { "", "f64", "S16", "s8", "32" })
        EXPECT_FALSE (RenderChoices::find (RenderChoices::format(), bad, f)) << bad;
}

TEST (WavFileWriter, FoldersMadeByManyWritersAtOnce)
{
    // Workers (and a cluster's shards) make the same output folders at the same moment: none
    // may fail because another made a folder first.
    TestAudio::ScratchFolder scratch;
    // The threads may not collide in a given round, so it is repeated, each time with a new top
    // folder that leaves five levels to make.
    for (int round = 0; round < 20; ++round)
    {
        const auto deep = scratch.file ("r" + juce::String (round) + "/a/b/c/d");
        std::atomic<int> failures { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back ([&deep, &failures]
            {
                // Each thread has its own reason string; the threads share only the path, which
                // they read, and the atomic count.
                juce::String reason;
                if (! SiblingTemporary::makeFolder (deep, reason))
                    ++failures;
            });
        // Joined within the round, because the threads hold references to this round's variables
        // and destroying a joinable std::thread ends the program.
        for (auto& t : threads)
            t.join();
        EXPECT_EQ (failures.load(), 0) << round;
        EXPECT_TRUE (deep.isDirectory());
    }

    juce::String reason;
    const auto file = scratch.file ("plain");
    file.replaceWithText ("x");
    // A plain file stands where the parent folder should be, so this must fail and give a reason,
    // however often it is tried.
    EXPECT_FALSE (SiblingTemporary::makeFolder (file.getChildFile ("below"), reason));
    EXPECT_TRUE (reason.startsWith ("cannot create the folder " + file.getFullPathName())) << reason;
}
