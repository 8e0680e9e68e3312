#include "support/BoundedChild.h"
#include "support/FileFixtures.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <unistd.h>

#ifndef KESTRELBOX_RENDER_BINARY
 #error "KESTRELBOX_RENDER_BINARY must name the built renderer"
#endif

// The renderer given less memory than a kit needs, through an address-space limit on its
// process: it refuses the kit with a message naming it, or reports running out while decoding;
// it never aborts.
namespace
{
    void writeOneNote (const juce::File& file)
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100), 0);
        track.addEvent (juce::MidiMessage::noteOff (10, 36), 96);
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (96);
        midi.addTrack (track);
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        midi.writeTo (out);
    }

    struct Outcome
    {
        bool exited = false;   // false: ended by a signal (an abort), or still running at the bound
        int status = -1;
        juce::String errors;
    };

    /** The renderer under `prlimit --as=limit`, bounded to a minute. */
    Outcome renderLimited (juce::int64 limit, const juce::StringArray& arguments)
    {
        juce::StringArray command { "/usr/bin/prlimit", "--as=" + juce::String (limit), KESTRELBOX_RENDER_BINARY };
        command.addArray (arguments);
        const auto run = BoundedChild::run (command, 60.0);
        return { run.exitCode >= 0 && ! run.timedOut, run.exitCode, run.output };
    }
}

TEST (MemoryLimit, AKitTooLargeIsRefusedAndAnAllocationFailureIsReported)
{
   #if KESTRELBOX_SANITIZED
    GTEST_SKIP() << "the sanitizer's runtime reserves terabytes of address space, so an address-space limit cannot be set";
   #endif
    TestAudio::ScratchFolder scratch;
    ASSERT_TRUE (FileFixtures::writeSparseWav (scratch.file ("Huge Kit/kick.wav"), 1536u * 1024 * 1024));   // 1.5 GiB held at 16 bits
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE (FileFixtures::writeSparseWav (scratch.file ("Large Kit/s" + juce::String (i) + ".wav"), 128u * 1024 * 1024));   // 640 MiB in all, held at 16 bits
    writeOneNote (scratch.file ("one.mid"));

    // Refused before decoding: the sizes are in the message.
    const auto huge = renderLimited (1500000000, { "--folder", scratch.file ("Huge Kit").getFullPathName(), "--midi", scratch.file ("one.mid").getFullPathName(),
                                                   "--out", scratch.file ("huge.wav").getFullPathName() });
    ASSERT_TRUE (huge.exited) << huge.errors;
    EXPECT_EQ (huge.status, 1) << huge.errors;
    EXPECT_TRUE (huge.errors.contains ("Huge Kit needs 1.5 GiB decoded; ")) << huge.errors;
    EXPECT_TRUE (huge.errors.contains (" is available")) << huge.errors;
    EXPECT_FALSE (scratch.file ("huge.wav").exists());

    // Around the point where it fits, with the decoding threads' own needs unknown beforehand:
    // refused, reported as having run out, or rendered; never ended by an uncaught exception.
    for (const juce::int64 limit : { 900000000LL, 1400000000LL, 1500000000LL, 1600000000LL, 1700000000LL, 4000000000LL })
    {
        const auto out = scratch.file ("large" + juce::String (limit) + ".wav");
        const auto large = renderLimited (limit, { "--folder", scratch.file ("Large Kit").getFullPathName(), "--midi", scratch.file ("one.mid").getFullPathName(),
                                                    "--out", out.getFullPathName() });
        ASSERT_TRUE (large.exited) << limit << ": " << large.errors;
        if (large.status == 0)
        {
            EXPECT_TRUE (out.existsAsFile()) << limit;
            continue;
        }
        EXPECT_EQ (large.status, 1) << limit << ": " << large.errors;
        EXPECT_TRUE (large.errors.contains ("Large Kit needs ") || large.errors.contains ("Large Kit could not be loaded: the memory ran out"))
            << limit << ": " << large.errors;
        EXPECT_FALSE (out.exists()) << limit;
    }
}
