#include "support/BoundedChild.h"
#include "support/RenderFixtures.h"

#include <iostream>

#ifndef KESTRELBOX_RENDER_BINARY
 #error "KESTRELBOX_RENDER_BINARY must name the built renderer"
#endif

// A batch holds one decoded kit, whatever the number of workers, and a bounded amount per
// worker: a kit of more than 100 MB decoded, rendered by eight workers, must fit in the kit's
// size + 30 MiB + 16 MiB a worker at its peak.
namespace
{
    constexpr int pads = 12, channels = 2, rate = 44100;
    constexpr int framesPerSample = 1'100'000;   // 25 s: 12 stereo samples are 105.6 MB as float

    /** A 16-bit stereo WAV written directly (JUCE's writer would take longer than the test). */
    void writeSample (const juce::File& file, int seed)
    {
        const juce::uint32 dataBytes = (juce::uint32) framesPerSample * channels * 2;
        juce::MemoryOutputStream header;
        header.write ("RIFF", 4);
        header.writeInt ((int) (36 + dataBytes));
        header.write ("WAVEfmt ", 8);
        header.writeInt (16);
        header.writeShort (1);
        header.writeShort ((short) channels);
        header.writeInt (rate);
        header.writeInt (rate * channels * 2);
        header.writeShort ((short) (channels * 2));
        header.writeShort (16);
        header.write ("data", 4);
        header.writeInt ((int) dataBytes);

        std::vector<juce::int16> frames ((size_t) framesPerSample * channels);
        juce::uint32 noise = 0x9e3779b9u * (juce::uint32) (seed + 1);
        for (size_t i = 0; i < frames.size(); ++i)
        {
            noise = noise * 1664525u + 1013904223u;
            frames[i] = (juce::int16) ((juce::int32) (noise >> 16) / 8 - 2048);   // quiet noise, never silent
        }
        file.getParentDirectory().createDirectory();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
        out.setPosition (0);
        out.truncate();
        out.write (header.getData(), header.getDataSize());
        out.write (frames.data(), frames.size() * sizeof (juce::int16));
    }

    /** Runs the renderer (its standard output discarded) and waits for it, at most four minutes
        (the render takes seconds on an idle machine); the peak resident set of that process, in
        bytes. */
    int runMeasured (const juce::StringArray& arguments, long& peakBytes)
    {
        juce::StringArray command { KESTRELBOX_RENDER_BINARY };
        command.addArray (arguments);
        const auto outcome = BoundedChild::run (command, 240.0, BoundedChild::Output::discard);
        peakBytes = outcome.peakResidentBytes;
        return outcome.exitCode;
    }
}

TEST (BatchMemory, EightWorkersShareOneDecodedKit)
{
    TestAudio::ScratchFolder scratch;
    juce::String kitText = "<KestrelboxKit version=\"1.0\" numPads=\"12\">";
    for (int p = 0; p < pads; ++p)
    {
        writeSample (scratch.file ("kit/s" + juce::String (p) + ".wav"), p);
        kitText << "<Pad index=\"" << p << "\" midiNote=\"" << 36 + p << "\" samplePath=\"s" << p << ".wav\"/>";
    }
    const auto kit = scratch.file ("kit/big.drumkit");
    kit.replaceWithText (kitText + "</KestrelboxKit>");
    const long decodedBytes = (long) pads * framesPerSample * channels * (long) sizeof (float);
    ASSERT_GE (decodedBytes, 100'000'000L);

    // Sixteen short grooves, every pad in each, so that every worker has voices on every sample.
    for (int f = 0; f < 16; ++f)
    {
        std::vector<std::pair<double, int>> notes;
        for (int i = 0; i < 24; ++i)
            notes.push_back ({ 0.25 * i, 36 + (i + f) % pads });
        RenderFixtures::writeMidi (scratch.file ("in/g" + juce::String (f) + ".mid"), notes, 60 + f);
    }

    const int jobs = 8;
    long peak = 0;
    ASSERT_EQ (runMeasured ({ "--kit", kit.getFullPathName(), "--batch", scratch.file ("in").getFullPathName(),
                              "--out-dir", scratch.file ("out").getFullPathName(), "--jobs", juce::String (jobs),
                              "--stems", "pads", "--annotations", "csv", "--tail", "0.5" }, peak), 0);
    EXPECT_EQ (scratch.file ("out").getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 16 * (1 + pads));

    constexpr long mib = 1024L * 1024L;
    const long ceiling = decodedBytes + 30 * mib + jobs * 16 * mib;
    EXPECT_LE (peak, ceiling) << "peak " << peak / mib << " MiB, kit " << decodedBytes / mib << " MiB";
    RecordProperty ("peak_mib", (int) (peak / mib));
    std::cout << "peak resident " << peak / mib << " MiB for a kit of " << decodedBytes / mib << " MiB and " << jobs
              << " workers (ceiling " << ceiling / mib << " MiB)\n";
}
