// The renderer given FIFOs and links to them as its kit, MIDI file or batch list: it refuses
// each at once, saying what the file is, rather than waiting for a writer that never comes.
// A batch list from a pipe the shell hands over is read, and a NUL byte in a list is an error
// naming its line.
#include "support/RenderFixtures.h"
#include "support/BoundedChild.h"

#include <sys/stat.h>
#include <unistd.h>

#ifndef KESTRELBOX_RENDER_BINARY
 #error "KESTRELBOX_RENDER_BINARY must name the built renderer"
#endif

namespace
{
    // The defaults describe a failure: a result nobody filled in reads as late, with an exit code
    // that matches neither success (0) nor a refusal (1).
    struct Finished
    {
        bool inTime = false;
        int exitCode = -1;
        juce::String output;
    };

    /** Runs a bash script (the renderer is "$0", the arguments follow) in `folder`, killed when
        it is not done within 20 s: a renderer stuck in open() must fail the test, not hang it. */
    Finished runScript (const juce::String& script, const juce::File& folder, const juce::StringArray& arguments = {})
    {
        // Bash takes the word after the script as $0 and the rest as $1 onwards, so paths reach
        // the script as whole arguments and need no quoting inside its text. Bash rather than
        // plain sh is needed for the <(...) that some scripts use. The folder travels in an
        // environment variable for the same reason, and has to be set before the child starts,
        // because a child gets a copy of the environment. The && keeps the script from running in
        // the wrong folder if cd fails.
        juce::StringArray command { "/bin/bash", "-c", "cd \"$KESTRELBOX_TEST_FOLDER\" && " + script, KESTRELBOX_RENDER_BINARY };
        command.addArray (arguments);
        ::setenv ("KESTRELBOX_TEST_FOLDER", folder.getFullPathName().toRawUTF8(), 1);

        const auto run = BoundedChild::run (command, 20.0);
        Finished result;
        result.inTime = ! run.timedOut;
        result.output = run.output;
        result.exitCode = run.exitCode;
        return result;
    }

    // GoogleTest builds a new fixture for each test, so every test starts with its own folder, one
    // kit and two MIDI files. The scratch folder must stay declared before kit and groove: members
    // are initialised in declaration order, and both are written into it.
    struct SpecialInputs : ::testing::Test
    {
        SpecialInputs()
            : kit (RenderFixtures::writeSmallKit (scratch.file ("kit"))),
              groove (RenderFixtures::writeMidi (scratch.file ("in/a.mid"), { { 0.0, 36 }, { 0.5, 38 } }))
        {
            RenderFixtures::writeMidi (scratch.file ("in/b.mid"), { { 0.0, 38 } });
        }

        // Making a FIFO does not open it, so this returns at once; only a later open for reading
        // would wait. Mode 0600 lets the owner read it, so a refusal cannot come from permissions.
        juce::File fifo (const juce::String& name)
        {
            const auto f = scratch.file (name);
            EXPECT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0) << name;
            return f;
        }

        // The link holds the target's absolute path, so it resolves whatever the working folder
        // is.
        juce::File linkTo (const juce::File& target, const juce::String& name)
        {
            const auto f = scratch.file (name);
            EXPECT_EQ (::symlink (target.getFullPathName().toRawUTF8(), f.getFullPathName().toRawUTF8()), 0) << name;
            return f;
        }

        TestAudio::ScratchFolder scratch;
        juce::File kit, groove;
    };
}

TEST_F (SpecialInputs, FifosAsKitMidiOrListAreRefusedAtOnce)
{
    const auto out = scratch.file ("out.wav").getFullPathName();
    const auto fifoKit = fifo ("fifo.drumkit");
    const auto fifoMidi = fifo ("fifo.mid");
    const auto fifoList = fifo ("list.txt");
    const auto linkedKit = linkTo (fifoKit, "linked.drumkit");
    const auto linkedMidi = linkTo (fifoMidi, "linked.mid");

    // Each message must name the path as it was given, so a link is reported under its own name
    // although the FIFO is what lies behind it. The batch list's message is worded differently
    // from the other two, with "is not" in place of the colon.
    const struct { const char* what; juce::StringArray arguments; juce::String expected; } cases[] = {
        { "kit", { "--kit", fifoKit.getFullPathName(), "--midi", groove.getFullPathName(), "--out", out },
          "cannot read kit " + fifoKit.getFullPathName() + ": not a regular file (a FIFO)" },
        { "link to a kit", { "--kit", linkedKit.getFullPathName(), "--midi", groove.getFullPathName(), "--out", out },
          "cannot read kit " + linkedKit.getFullPathName() + ": not a regular file (a FIFO)" },
        { "MIDI file", { "--kit", kit.getFullPathName(), "--midi", fifoMidi.getFullPathName(), "--out", out },
          "cannot read MIDI file " + fifoMidi.getFullPathName() + ": not a regular file (a FIFO)" },
        { "link to a MIDI file", { "--kit", kit.getFullPathName(), "--midi", linkedMidi.getFullPathName(), "--out", out },
          "cannot read MIDI file " + linkedMidi.getFullPathName() + ": not a regular file (a FIFO)" },
        { "batch list", { "--kit", kit.getFullPathName(), "--batch", fifoList.getFullPathName(), "--out-dir", scratch.file ("batch").getFullPathName() },
          "cannot read the batch list " + fifoList.getFullPathName() + " is not a regular file (a FIFO)" },
    };
    for (const auto& c : cases)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        // With exec the renderer takes over the shell's process, so the exit code and the kill at
        // the time limit concern the renderer itself.
        const auto r = runScript ("exec \"$0\" \"$@\"", scratch.root, c.arguments);
        EXPECT_TRUE (r.inTime) << c.what << " was still being read after 20 s";
        // A tighter bound than the kill at 20 s: a run that ends by itself after 12 s passes the
        // check above and fails here.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 10000.0) << c.what;
        EXPECT_EQ (r.exitCode, 1) << c.what << ": " << r.output;
        EXPECT_TRUE (r.output.contains (c.expected)) << c.what << ": " << r.output;
    }
    // The four single renders share this output path, so one check after the loop covers them.
    EXPECT_FALSE (scratch.file ("out.wav").exists());
}

TEST_F (SpecialInputs, ABatchListFromAPipeIsRead)
{
    // Process substitution hands the renderer /dev/fd/N, a pipe; its paths are relative to
    // the working folder, as those on standard input are.
    const auto r = runScript ("exec \"$0\" --kit \"$1\" --batch <(printf 'in/a.mid\\nin/b.mid\\n') --out-dir piped --tail 0.05",
                              scratch.root, { kit.getFullPathName() });
    ASSERT_TRUE (r.inTime) << r.output;
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("done 2, failed 0, skipped 0")) << r.output;
    // The folder part of a listed path is kept below the output folder: in/a.mid becomes
    // piped/in/a.wav.
    EXPECT_TRUE (scratch.file ("piped/in/a.wav").existsAsFile()) << r.output;
    EXPECT_TRUE (scratch.file ("piped/in/b.wav").existsAsFile()) << r.output;
}

TEST_F (SpecialInputs, ANulByteInAListIsAnErrorNamingItsLine)
{
    const char listBytes[] = "# grooves\nin/a.mid\nin/b\0.mid\nin/c.mid\n";
    const auto list = scratch.file ("list.txt");
    ASSERT_TRUE (list.replaceWithData (listBytes, sizeof (listBytes) - 1));

    // The same bytes arrive by three routes. For the pipe the expected text starts at the colon,
    // as the /dev/fd number in the name is not fixed.
    const struct { const char* what; juce::String script; juce::String expected; } cases[] = {
        { "a list file", "exec \"$0\" --kit \"$1\" --batch \"$2\" --out-dir out", "the batch list " + list.getFullPathName() + ": line 3 holds a NUL byte" },
        { "standard input", "exec \"$0\" --kit \"$1\" --batch - --out-dir out < \"$2\"", "the batch list on standard input: line 3 holds a NUL byte" },
        { "a pipe", "exec \"$0\" --kit \"$1\" --batch <(cat \"$2\") --out-dir out", ": line 3 holds a NUL byte" },
    };
    for (const auto& c : cases)
    {
        const auto r = runScript (c.script, scratch.root, { kit.getFullPathName(), list.getFullPathName() });
        ASSERT_TRUE (r.inTime) << c.what;
        EXPECT_EQ (r.exitCode, 1) << c.what << ": " << r.output;
        EXPECT_TRUE (r.output.contains (c.expected)) << c.what << ": " << r.output;
        EXPECT_FALSE (scratch.file ("out").exists()) << c.what << ": nothing is rendered from a damaged list";
    }
}
