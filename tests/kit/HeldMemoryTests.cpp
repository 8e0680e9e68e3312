#include "support/BoundedChild.h"
#include "support/FileFixtures.h"
#include "support/RenderFixtures.h"

#include <gtest/gtest.h>

#include <iostream>
#include <unistd.h>

#ifndef KESTRELBOX_RENDER_BINARY
 #error "KESTRELBOX_RENDER_BINARY must name the built renderer"
#endif

// A 24-bit kit loaded by the program takes what its samples hold, three bytes a sample, not the
// four of float: the renderer, a process of its own so that its peak is its own, loads a kit of
// 300 MiB as float (225 MiB of 24-bit mono files) within 80 % of that plus 64 MiB.
namespace
{
    constexpr int pads = 12, variations = 10, rate = 44100;
    constexpr int framesPerSample = 655'360;   // 1.875 MiB at 24 bits: 120 of them are 225 MiB
    constexpr long mib = 1024L * 1024L;

    /** A folder of the build's own, removed with everything in it however the test ends. */
    struct BuildScratch
    {
        BuildScratch()
            : root (juce::File (KESTRELBOX_BUILD_TEMPORARY).getChildFile ("held-memory-" + juce::String ((int) ::getpid())))
        {
            root.deleteRecursively();
            root.createDirectory();
        }
        ~BuildScratch() { root.deleteRecursively(); }
        juce::File root;
    };

    /** A 24-bit mono WAV of quiet noise, written directly (JUCE's writer would take longer). */
    bool writeSample (const juce::File& file, juce::uint32 seed, juce::MemoryBlock& frames)
    {
        const juce::uint32 dataBytes = (juce::uint32) framesPerSample * 3;
        const auto header = FileFixtures::wavHeader (1, rate, 24, dataBytes);

        frames.setSize (dataBytes);
        auto* p = static_cast<juce::uint8*> (frames.getData());
        juce::uint32 noise = 0x9e3779b9u * (seed + 1);
        for (int i = 0; i < framesPerSample; ++i, p += 3)
        {
            noise = noise * 1664525u + 1013904223u;
            const auto v = (juce::int32) (noise >> 8) / 16 - (1 << 19);   // never silent, never clipped
            p[0] = (juce::uint8) v;
            p[1] = (juce::uint8) (v >> 8);
            p[2] = (juce::uint8) (v >> 16);
        }
        juce::FileOutputStream out (file);
        return out.openedOk() && out.write (header.getData(), header.getSize()) && out.write (frames.getData(), frames.getSize());
    }
}

TEST (HeldMemory, A24BitKitTakesThreeBytesASample)
{
   #if KESTRELBOX_SANITIZED
    GTEST_SKIP() << "the sanitizer's shadow memory is part of the peak";
   #endif
    BuildScratch scratch;
    juce::String kitText = "<KestrelboxKit version=\"1.0\" numPads=\"12\">";
    juce::MemoryBlock frames;
    std::vector<std::pair<double, int>> notes;
    for (int p = 0; p < pads; ++p)
    {
        kitText << "<Pad index=\"" << p << "\" midiNote=\"" << 36 + p << "\"><Layer velocityLow=\"0\" velocityHigh=\"1\">";
        for (int v = 0; v < variations; ++v)
        {
            const auto name = "p" + juce::String (p) + "v" + juce::String (v) + ".wav";
            ASSERT_TRUE (writeSample (scratch.root.getChildFile (name), (juce::uint32) (p * variations + v), frames)) << name;
            kitText << "<Sample path=\"" << name << "\"/>";
        }
        kitText << "</Layer></Pad>";
        notes.push_back ({ 0.25 * p, 36 + p });
    }
    const auto kit = scratch.root.getChildFile ("held.drumkit");
    ASSERT_TRUE (kit.replaceWithText (kitText + "</KestrelboxKit>"));
    const auto midi = RenderFixtures::writeMidi (scratch.root.getChildFile ("notes.mid"), notes);

    const long floatBytes = (long) pads * variations * framesPerSample * (long) sizeof (float);
    ASSERT_GE (floatBytes, 300 * mib);

    const juce::StringArray command { KESTRELBOX_RENDER_BINARY, "--kit", kit.getFullPathName(), "--midi", midi.getFullPathName(),
                                      "--out", scratch.root.getChildFile ("out.wav").getFullPathName(), "--tail", "0.1" };
    const auto outcome = BoundedChild::run (command, 40.0);
    ASSERT_FALSE (outcome.timedOut) << outcome.output;
    ASSERT_EQ (outcome.exitCode, 0) << outcome.output;
    EXPECT_TRUE (scratch.root.getChildFile ("out.wav").existsAsFile());

    // Every sample was held (the peak is at least the kit as held), and no float copy of it.
    const long ceiling = floatBytes * 8 / 10 + 64 * mib;
    EXPECT_GE (outcome.peakResidentBytes, floatBytes * 3 / 4);
    EXPECT_LE (outcome.peakResidentBytes, ceiling) << "peak " << outcome.peakResidentBytes / mib << " MiB, kit "
                                                   << floatBytes / mib << " MiB as float";
    RecordProperty ("peak_mib", (int) (outcome.peakResidentBytes / mib));
    std::cout << "[ figures  ] peak resident " << outcome.peakResidentBytes / mib << " MiB for a 24-bit kit of "
              << floatBytes / mib << " MiB as float, " << floatBytes * 3 / 4 / mib << " MiB held (ceiling " << ceiling / mib << " MiB)\n";
}
