/*
 * Checks that SavedProperties and juce::PropertiesFile can read each other's files, that
 * unreadable files are reported and left as they were, and that a failed save keeps the old file.
 * A last test feeds damaged base64 text to PluginState::readBase64. The settings tests lean on
 * object lifetime: a SavedProperties with unsaved changes saves when it is destroyed, so inner
 * blocks decide when that happens relative to the checks. Each of them works in its own scratch
 * folder, so they can run in any order.
 */
#include "support/TestAudio.h"

#include "kit/PluginState.h"
#include "kit/SavedProperties.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{
    juce::PropertiesFile::Options xmlOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "test";
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        // A negative delay turns off timed saving, so the file is written when the test calls
        // save().
        options.millisecondsBeforeSaving = -1;
        return options;
    }

    /** A small file size limit for this process, with the signal that would end it ignored, so
        that writing past it fails the way a full disk does. */
    struct FileSizeLimit
    {
        // The signal is ignored before the limit drops, since writing past the limit would
        // otherwise end the process; ignored, the write fails with EFBIG instead. Check set
        // afterwards, because a constructor cannot report failure here.
        explicit FileSizeLimit (rlim_t bytes)
        {
            if (getrlimit (RLIMIT_FSIZE, &old) != 0)
                return;
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            // Only the soft limit is lowered. The hard one keeps its old value, so the destructor
            // can raise the soft limit again without privileges.
            auto small = old;
            small.rlim_cur = bytes;
            set = setrlimit (RLIMIT_FSIZE, &small) == 0;
        }
        ~FileSizeLimit()
        {
            // The limit goes back first, so there is no moment when the small limit is in force
            // and the signal could end the process.
            setrlimit (RLIMIT_FSIZE, &old);
            std::signal (SIGXFSZ, previousHandler);
        }
        struct rlimit old {};
        void (*previousHandler) (int) = nullptr;
        bool set = false;
    };
}

TEST (SavedProperties, ReadsWhatPropertiesFileWroteAndWritesWhatItReads)
{
    TestAudio::ScratchFolder scratch;
    const auto theirs = scratch.file ("theirs.settings");
    const auto ours = scratch.file ("ours.settings");
    const juce::String setup ("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\"/>");
    {
        juce::PropertiesFile written (theirs, xmlOptions());
        written.setValue ("filterState", "12.abcdEFGH+.");
        written.setValue ("text", "quotes \" and <angles> & ampersands");
        written.setValue ("audioSetup", juce::parseXML (setup).get());
        ASSERT_TRUE (written.save());
    }

    SavedProperties read (theirs, -1);
    ASSERT_EQ (read.loaded(), SavedProperties::Loaded::values);
    EXPECT_EQ (read.getValue ("filterState"), "12.abcdEFGH+.");
    EXPECT_EQ (read.getValue ("text"), "quotes \" and <angles> & ampersands");
    // ASSERT, because the next line dereferences the result.
    ASSERT_NE (read.getXmlValue ("audioSetup"), nullptr);
    EXPECT_EQ (read.getXmlValue ("audioSetup")->getStringAttribute ("deviceType"), "JACK");
    EXPECT_FALSE (read.needsToBeSaved());   // reading is not a change

    {
        // There is no save() call: the file exists afterwards only because the destructor writes
        // it, which is why this block has to close before the file is read back.
        SavedProperties written (ours, -1);
        written.addAllPropertiesFrom (read);
        EXPECT_TRUE (written.needsToBeSaved());
    }   // saved as it goes
    juce::PropertiesFile back (ours, xmlOptions());
    EXPECT_EQ (back.getAllProperties(), read.getAllProperties());
    ASSERT_NE (back.getXmlValue ("audioSetup"), nullptr);   // kept as elements, not escaped text
    // Looks at the raw text, because getXmlValue would also parse a value stored as escaped text,
    // where this would read &lt;DEVICESETUP.
    EXPECT_TRUE (ours.loadFileAsString().contains ("<DEVICESETUP"));
}

TEST (SavedProperties, WhatCannotBeReadIsSaidAndLeftAlone)
{
    TestAudio::ScratchFolder scratch;
    // Opening a FIFO for reading normally waits for a writer, so it has to be recognised before it
    // is opened.
    const auto fifo = scratch.file ("fifo.settings");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    scratch.file ("folder.settings").createDirectory();
    {
        // The block closes the stream, and so flushes it, before anything reads the file.
        juce::FileOutputStream big (scratch.file ("big.settings"));
        big << "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"x\" val=\"";
        // 5 * 1024 pieces of 1024 characters make 5,242,880 bytes. The document is well formed, so
        // its size is the only reason to refuse it.
        for (int i = 0; i < 5 * 1024; ++i)
            big << juce::String::repeatedString ("x", 1024);
        big << "\"/></PROPERTIES>";
    }
    scratch.file ("text.settings").replaceWithText ("volume=3\n");
    // Valid XML with a different root element, so being able to parse a file is not enough to
    // accept it.
    scratch.file ("other.settings").replaceWithText ("<?xml version=\"1.0\"?><KestrelboxKit/>");
    scratch.file ("cut.settings").replaceWithText ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"a\" va");
    scratch.file ("utf8.settings").replaceWithData ("<PROPERTIES><VALUE name=\"\xc3\" val=\"\xff\xfe\"/></PROPERTIES>", 46);
    scratch.file ("empty.settings").create();

    const struct { const char* name; const char* problem; } cases[] = {
        { "fifo.settings", "not a regular file" },
        { "folder.settings", "" },
        { "big.settings", "larger than" },
        { "text.settings", "not a settings document" },
        { "other.settings", "not a settings document" },
        { "cut.settings", "not a settings document" },
        { "utf8.settings", "not a settings document" },
        { "empty.settings", "not a settings document" },
    };
    for (const auto& c : cases)
    {
        const auto file = scratch.file (c.name);
        struct stat info {};
        // Only regular files have contents to compare; trying to read the FIFO here would block
        // the test itself.
        const bool regular = stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
        const auto before = regular ? file.loadFileAsString() : juce::String();
        {
            // The object is destroyed before the contents are compared, so a save on the way out
            // would be caught too.
            SavedProperties settings (file, -1);
            EXPECT_EQ (settings.loaded(), SavedProperties::Loaded::unreadable) << c.name;
            EXPECT_TRUE (settings.loadProblem().contains (c.problem)) << c.name << ": " << settings.loadProblem();
            EXPECT_TRUE (settings.getAllProperties().getAllKeys().isEmpty()) << c.name;
        }
        if (regular)
        {
            EXPECT_EQ (file.loadFileAsString(), before) << c.name;   // nothing changed: nothing saved
        }
    }

    // A file that does not exist is a normal first start: it gives nothing rather than unreadable,
    // with no problem to report.
    SavedProperties none (scratch.file ("absent.settings"), -1);
    EXPECT_EQ (none.loaded(), SavedProperties::Loaded::nothing);
    EXPECT_TRUE (none.loadProblem().isEmpty());
}

TEST (SavedProperties, AFullDiskKeepsTheOldFileAndSaysSo)
{
    TestAudio::ScratchFolder scratch;
    const auto file = scratch.file ("Kestrelbox.settings");
    {
        SavedProperties settings (file, -1);
        settings.setValue ("filterState", "kept");
        ASSERT_TRUE (settings.save());
    }
    const auto before = file.loadFileAsString();

    // Declared outside the block because the callback holds a reference to it and settings must
    // not outlive it.
    juce::String reported;
    {
        SavedProperties settings (file, -1);
        settings.onSaveFailed = [&] (const juce::String& e) { reported = e; };
        // 1,000,000 characters against a limit of 65,536 bytes, so the save is bound to fail
        // partway.
        settings.setValue ("filterState", juce::String::repeatedString ("0123456789", 100000));   // 1 MB
        // Declared after settings, so it is destroyed first and the limit is already lifted when
        // the settings go. Without stopSaving() that last save could succeed and replace the old
        // file.
        const FileSizeLimit limit (64 * 1024);
        ASSERT_TRUE (limit.set);
        EXPECT_FALSE (settings.save());
        EXPECT_TRUE (settings.saveError().containsIgnoreCase ("file too large")) << settings.saveError();
        EXPECT_EQ (reported, settings.saveError());
        EXPECT_TRUE (settings.needsToBeSaved());   // still unsaved
        settings.stopSaving();                     // so that going does not try again unlimited
    }
    EXPECT_EQ (file.loadFileAsString(), before);
    // The one file expected is the settings file itself.
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).size(), 1)
        << "a temporary was left behind";
}

TEST (SavedState, Base64TextIsCheckedBeforeItIsDecoded)
{
    BankDescription defaults;
    juce::MemoryBlock blob;
    PluginState::write (defaults, blob);
    // The encoding is the number of bytes in decimal, a dot, then the data at six bits a
    // character.
    const auto good = blob.toBase64Encoding();
    // Cut at the first dot, because a dot is also one of the characters that can stand for data.
    const auto chars = good.fromFirstOccurrenceOf (".", false, false);

    // Correctly encoded with a true size, so it gets past the checks on the text and has to be
    // refused for what it decodes to. The fixed seed gives the same bytes in every run.
    juce::MemoryBlock noise (300);
    juce::Random (99).fillBitsRandomly (noise.getData(), noise.getSize());

    // Most rows keep the real characters and change only the size before the dot. One byte more
    // than the blob holds is enough to be wrong: it adds eight bits, which needs at least one more
    // character than is there. The truncated row does the reverse, keeping the size and dropping
    // half the characters.
    const struct { const char* what; juce::String text; bool readable; } cases[] = {
        { "as written", good, true },
        { "negative size", "-5." + chars, false },
        { "huge size", "2147483647." + chars, false },
        { "larger than its text", juce::String (blob.getSize() + 1) + "." + chars, false },
        { "size beyond 64 bits", "99999999999999999999999." + chars, false },
        { "size not a number", "1e3." + chars, false },
        { "no dot", chars, false },
        { "no size", "." + chars, false },
        { "truncated", good.dropLastCharacters (chars.length() / 2), false },
        { "random bytes", noise.toBase64Encoding(), false },
        { "empty", "", false },
    };
    for (const auto& c : cases)
    {
        BankDescription bank;
        // A marker that a successful read may replace but a refused one must leave, showing that
        // the bank is not touched before the text has been accepted.
        bank.name = "Untouched";
        EXPECT_EQ (PluginState::readBase64 (c.text, bank), c.readable) << c.what;
        if (! c.readable)
        {
            EXPECT_EQ (bank.name, "Untouched") << c.what;
        }
    }
}
