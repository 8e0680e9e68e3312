/*
 * Checks how the data folder and its demo kit are located, and how a processor takes that kit. The
 * search is first run as a plain function of two paths over invented directory trees, then end to
 * end through the environment variable and the running binary. Tests that need a kit write one
 * into a scratch folder and point the variable at it with a scoped override, which must exist
 * before the lookup or the offer runs. The variable belongs to the whole process, so these tests
 * must not run on parallel threads of one process.
 */
#include "plugin/KestrelboxProcessor.h"
#include "kit/InstalledData.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
    // Creates a file (and its folders) under the scratch root.
    juce::File touch (const TestAudio::ScratchFolder& scratch, const juce::String& path)
    {
        auto file = scratch.file (path);
        // The folders come first because replaceWithText does not create them.
        file.getParentDirectory().createDirectory();
        // One letter is enough for the layout table, which only looks files up. A Demo.drumkit
        // made here is not a loadable kit; writeKit makes that.
        file.replaceWithText ("x");
        return file;
    }

    // A one-pad kit with a short tone, as the demo kit's folder holds it.
    void writeKit (const juce::File& dataFolder)
    {
        const auto kit = InstalledData::demoKitIn (dataFolder);
        kit.getParentDirectory().createDirectory();
        // 4410 frames at 44.1 kHz last a tenth of a second. The WAV sits beside the kit file
        // because the kit names it without a folder.
        TestAudio::writeWav (kit.getSiblingFile ("tone.wav"), TestAudio::sine (1, 4410, 44100.0, 220.0, 0.5f));
        kit.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<KestrelboxKit version=\"2.0\" numPads=\"1\" kitName=\"Demo\">"
                             "<Pad index=\"0\" name=\"Tone\" midiNote=\"36\" samplePath=\"tone.wav\"/></KestrelboxKit>");
    }

    // Sets KESTRELBOX_DATA_DIR (or, given nothing, unsets it) for one test and puts it back after.
    struct DataDirOverride
    {
        explicit DataDirOverride (const juce::String& value)
        {
            // The old value is copied into a String before the variable changes, since setenv and
            // unsetenv may invalidate the pointer getenv returned.
            if (const auto* old = std::getenv (InstalledData::overrideVariable))
                previous = old, hadPrevious = true;
            if (value.isEmpty())
                ::unsetenv (InstalledData::overrideVariable);
            else
                ::setenv (InstalledData::overrideVariable, value.toRawUTF8(), 1);
        }
        // Runs at the end of the scope, so the variable is also restored when a failed ASSERT or a
        // GTEST_SKIP returns early from the test.
        ~DataDirOverride()
        {
            if (hadPrevious)
                ::setenv (InstalledData::overrideVariable, previous.toRawUTF8(), 1);
            else
                ::unsetenv (InstalledData::overrideVariable);
        }
        juce::String previous;
        // Tells a variable that was unset from one set to an empty string; previous is empty in
        // both cases.
        bool hadPrevious = false;
    };
}

TEST (InstalledData, FindsTheDataFolderOnEveryLayout)
{
    struct Case
    {
        const char* what;
        const char* installedFile;          // the program or plug-in library
        std::vector<const char*> files;     // what else the layout holds
        const char* expected;               // the data folder, "" for none
        const char* overrideFolder;         // relative to the scratch root, "" for none
    };
    // The rows without an expected folder matter as much as the others: build/demo-kit counts only
    // with CMakeCache.txt beside it, and share/kestrelbox only with the demo kit inside. In the
    // last row both folders hold a kit, so only precedence can decide.
    const Case cases[] = {
        { "a program in <prefix>/bin", "opt/kb/bin/kestrelbox", { "opt/kb/share/kestrelbox/demo-kit/Demo.drumkit" }, "opt/kb/share/kestrelbox", "" },
        { "the system prefix", "usr/bin/kestrelbox", { "usr/share/kestrelbox/demo-kit/Demo.drumkit" }, "usr/share/kestrelbox", "" },
        { "an LV2 bundle under <prefix>/lib", "usr/lib/x86_64-linux-gnu/lv2/Kestrelbox.lv2/Kestrelbox.so",
          { "usr/share/kestrelbox/demo-kit/Demo.drumkit" }, "usr/share/kestrelbox", "" },
        { "a user's program in ~/.local/bin", "home/u/.local/bin/kestrelbox",
          { "home/u/.local/share/kestrelbox/demo-kit/Demo.drumkit" }, "home/u/.local/share/kestrelbox", "" },
        { "a user's VST3 bundle in ~/.vst3", "home/u/.vst3/Kestrelbox.vst3/Contents/x86_64-linux/Kestrelbox.so",
          { "home/u/.local/share/kestrelbox/demo-kit/Demo.drumkit" }, "home/u/.local/share/kestrelbox", "" },
        { "a user's LV2 bundle in ~/.lv2", "home/u/.lv2/Kestrelbox.lv2/Kestrelbox.so",
          { "home/u/.local/share/kestrelbox/demo-kit/Demo.drumkit" }, "home/u/.local/share/kestrelbox", "" },
        { "the build tree", "build/Kestrelbox_artefacts/Release/Standalone/Kestrelbox",
          { "build/CMakeCache.txt", "build/demo-kit/Demo.drumkit" }, "build", "" },
        { "a demo-kit folder that is no build tree", "build/bin/kestrelbox", { "build/demo-kit/Demo.drumkit" }, "", "" },
        { "share/kestrelbox without the demo kit", "p/bin/kestrelbox", { "p/share/kestrelbox/README" }, "", "" },
        { "nothing installed", "p/bin/kestrelbox", {}, "", "" },
        { "the override wins", "opt/kb/bin/kestrelbox", { "opt/kb/share/kestrelbox/demo-kit/Demo.drumkit", "elsewhere/demo-kit/Demo.drumkit" },
          "elsewhere", "elsewhere" },
    };

    for (const auto& c : cases)
    {
        // Each row gets its own scratch folder. In a shared one, the CMakeCache.txt of the build
        // tree row would make the next row find build as well.
        TestAudio::ScratchFolder scratch;
        const auto installed = touch (scratch, c.installedFile);
        for (const auto* f : c.files)
            touch (scratch, f);
        // An empty override stays an empty string, and below an empty expectation becomes
        // juce::File(), the result for no folder found, instead of a path under the scratch root.
        const juce::String overrideFolder = juce::String (c.overrideFolder).isEmpty() ? juce::String() : scratch.file (c.overrideFolder).getFullPathName();
        const auto expected = juce::String (c.expected).isEmpty() ? juce::File() : scratch.file (c.expected);
        EXPECT_EQ (InstalledData::dataFolderFrom (installed, overrideFolder), expected) << c.what;
    }
}

TEST (InstalledData, TheRunningProgramIsFoundThroughProcSelfExe)
{
    // The test binary lives in the build tree (build/tests/...): without an override the build
    // tree's demo kit is found from where the binary really is, not from argv[0].
    const DataDirOverride noOverride ({});
    const auto exe = juce::File ("/proc/self/exe").getLinkedTarget();
    const auto kit = InstalledData::demoKit();
    if (kit == juce::File())
        GTEST_SKIP() << "this build has no demo kit";
    // Two steps up from the kit file: build/demo-kit/Demo.drumkit gives build/demo-kit, then
    // build.
    const auto folder = kit.getParentDirectory().getParentDirectory();
    EXPECT_TRUE (folder.getChildFile ("CMakeCache.txt").existsAsFile());
    EXPECT_TRUE (exe.isAChildOf (folder)) << exe.getFullPathName() << " vs " << folder.getFullPathName();
}

TEST (InstalledData, TheOverrideNamesTheDemoKit)
{
    TestAudio::ScratchFolder scratch;
    writeKit (scratch.file ("data"));
    {
        const DataDirOverride dataDir (scratch.file ("data").getFullPathName());
        EXPECT_EQ (InstalledData::demoKit(), InstalledData::demoKitIn (scratch.file ("data")));
    }
    {
        // Nothing creates this folder, so the override points nowhere. The lookup must still not
        // fall back to a kit in the build tree.
        const DataDirOverride dataDir (scratch.file ("empty").getFullPathName());
        EXPECT_EQ (InstalledData::demoKit(), juce::File()) << "a data folder without the demo kit offers none";
    }
}

TEST (InstalledData, AnUntouchedInstanceTakesTheDemoKitOnce)
{
    TestAudio::ScratchFolder scratch;
    writeKit (scratch.file ("data"));
    // Declared outside both blocks so that the second one also has a kit on offer; its refusal
    // then comes from the restored state, not from a missing kit.
    const DataDirOverride dataDir (scratch.file ("data").getFullPathName());

    {
        KestrelboxProcessor processor;
        // The pads are read straight afterwards, so the kit must be loaded by the time this
        // returns.
        ASSERT_TRUE (processor.offerDemoKit());
        EXPECT_EQ (processor.getNumPads(), 1);
        EXPECT_EQ (processor.session().padInfo (0).name, "Tone");
        EXPECT_EQ (processor.session().report().summary(), KestrelboxProcessor::demoKitHeadline);

        // Loaded once: what the user does next is never replaced by it again.
        processor.engine.setNumPads (3);
        EXPECT_FALSE (processor.offerDemoKit());
        EXPECT_EQ (processor.getNumPads(), 3);
    }
    {
        // A restored state comes first: the demo is never decoded.
        KestrelboxProcessor source;
        // Five pads, again unlike the demo kit's one, show whose contents the restored processor
        // ends up with.
        source.engine.setNumPads (5);
        juce::MemoryBlock state;
        source.getStateInformation (state);

        KestrelboxProcessor processor;
        processor.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_FALSE (processor.offerDemoKit());
        EXPECT_EQ (processor.getNumPads(), 5);
    }
}
