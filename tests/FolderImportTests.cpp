/*
 * Checks how the files of a folder are spread over the pads. One test feeds names to
 * FolderImport::keywordPadFor; the others write small files into a scratch folder, call
 * loadSampleFolder or loadSampleIntoPad and read back which file each pad holds. Files whose name
 * contains a keyword claim their pad first, then the rest fill the lowest free pads in sorted
 * order, so a result depends on the whole set of names.
 */
#include "support/TestAudio.h"

#include "persistence/FolderImport.h"

namespace
{
    struct Import : ::testing::Test
    {
        /** Writes silent audio files (or text for non-audio names) and returns the folder. */
        juce::File folderWith (std::initializer_list<const char*> names)
        {
            // The folder name is fixed, so a second call within one test would add to the files of
            // the first.
            auto folder = scratch.file ("samples");
            folder.createDirectory();
            for (auto* n : names)
            {
                auto f = folder.getChildFile (n);
                // A false result means the name's extension cannot be written as audio; such a
                // file is filled with text, so that it exists all the same.
                if (! TestAudio::write (f, TestAudio::constant (1, 16, 0.5f), 44100.0))
                    f.replaceWithText ("not audio");
            }
            return folder;
        }

        /** The file name each pad in use got, or "" for none. */
        std::vector<juce::String> padFiles()
        {
            std::vector<juce::String> names;
            // The result is as long as the number of pads in use, which is 12 unless a test
            // changes it, so an index beyond that is out of range.
            for (int i = 0; i < p.numPads.load(); ++i)
                names.push_back (p.pads[(size_t) i].samplePath.getFileName());
            return names;
        }

        TestAudio::ScratchFolder scratch;
        KestrelboxProcessor p;
    };
}

TEST (FolderKeywords, KeywordPadOfAName)
{
    // Keywords match anywhere in the name, whatever the case, so even "salt" lands on the low tom
    // through its "lt". Where two keywords fit, one takes precedence: snare over rim, ride over
    // bell. A result of -1 means no keyword.
    const struct { const char* name; int pad; } cases[] = {
        { "Kick.wav", 0 }, { "BASS drum.wav", 0 }, { "bd_01.wav", 0 }, { "snare_2.aif", 1 }, { "SD.wav", 1 },
        { "snare_rim.wav", 1 }, { "ClosedHiHat.wav", 2 }, { "ch hat.wav", 2 }, { "OpenHiHat.flac", 3 },
        { "oh hat.wav", 3 }, { "low tom.wav", 4 }, { "salt.wav", 4 }, { "MidTom.wav", 5 }, { "mt 1.wav", 5 },
        { "hitom.wav", 6 }, { "crash.wav", 7 }, { "ride_bell.wav", 8 }, { "clap.wav", 9 },
        { "cowbell.wav", 10 }, { "bell.wav", 10 }, { "rim.wav", 11 }, { "shaker.ogg", -1 }, { "tambourine.wav", -1 },
    };
    // The files do not exist on disk; the name alone decides.
    for (auto c : cases)
        EXPECT_EQ (FolderImport::keywordPadFor (juce::File ("/s/" + juce::String (c.name))), c.pad) << c.name;
}

TEST_F (Import, KeywordsFirstThenTheLowestFreePads)
{
    p.loadSampleFolder (folderWith ({ "Kick.wav", "snare_2.aif", "OpenHiHat.flac", "shaker.ogg" }));
    const auto files = padFiles();
    EXPECT_EQ (files[0], "Kick.wav");
    EXPECT_EQ (files[1], "snare_2.aif");
    // The shaker has no keyword. Pads 0, 1 and 3 are taken by then, so pad 2 is the lowest free
    // one.
    EXPECT_EQ (files[2], "shaker.ogg");
    EXPECT_EQ (files[3], "OpenHiHat.flac");
    EXPECT_EQ (files[4], "");
}

TEST_F (Import, FirstInSortedOrderWinsAPad)
{
    // Sorted without regard to case, bell comes before cowbell and kick_01 before Kick_02. By
    // plain character codes the capital K would come first and Kick_02 would win pad 0. The loser
    // of a keyword pad is dropped, even though other pads are free.
    p.loadSampleFolder (folderWith ({ "Kick_02.wav", "kick_01.wav", "cowbell.wav", "bell.wav", "ride_bell.wav", "snare_rim.wav" }));
    const auto files = padFiles();
    EXPECT_EQ (files[0], "kick_01.wav");    // sorted ignoring case
    EXPECT_EQ (files[10], "bell.wav");
    EXPECT_EQ (files[8], "ride_bell.wav");
    EXPECT_EQ (files[1], "snare_rim.wav");
    for (const auto& f : files)
        EXPECT_NE (f, "Kick_02.wav");        // loaded nowhere
}

TEST_F (Import, ExtensionsAndSubfolders)
{
    // Only the first name has an accepted extension, in capitals. The kick written below sits in a
    // subfolder, which is not searched, so pad 0 stays empty.
    auto folder = folderWith ({ "Snare.WAV", "snare.m4a", "snare", "clap.txt" });
    TestAudio::write (folder.getChildFile ("sub/kick.wav"), TestAudio::constant (1, 16, 0.5f), 44100.0);
    p.loadSampleFolder (folder);
    const auto files = padFiles();
    EXPECT_EQ (files[1], "Snare.WAV");
    EXPECT_EQ (files[0], "");
    EXPECT_EQ (files[9], "");
}

TEST_F (Import, KeywordPadsBeyondTheBankFillFreePads)
{
    // With four pads the ride's own pad 8 is out of use, so the file is treated like one without a
    // keyword and takes pad 1, the lowest free pad after the kick. Pad 8 itself must stay
    // untouched.
    p.setNumPads (4);
    p.loadSampleFolder (folderWith ({ "ride.wav", "kick.wav" }));
    const auto files = padFiles();
    ASSERT_EQ (files.size(), 4u);
    EXPECT_EQ (files[0], "kick.wav");
    EXPECT_EQ (files[1], "ride.wav");
    EXPECT_EQ (p.pads[8].samplePath, juce::File());
}

TEST_F (Import, TwentyUnnamedFilesFillTheTwelvePadsInOrder)
{
    auto folder = scratch.file ("samples");
    folder.createDirectory();
    // Two-digit numbers make the sorted order equal the numeric one. Files 12 to 19 find no free
    // pad and are left out.
    for (int i = 0; i < 20; ++i)
        TestAudio::write (folder.getChildFile ("zz" + juce::String (i).paddedLeft ('0', 2) + ".wav"), TestAudio::constant (1, 16, 0.5f), 44100.0);
    p.loadSampleFolder (folder);
    const auto files = padFiles();
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (files[(size_t) i], "zz" + juce::String (i).paddedLeft ('0', 2) + ".wav");
}

TEST_F (Import, UnreadableFileStillTakesItsPadAndOnlyLoadedPadsChange)
{
    // Pad 0 starts with a sample and a name of its own, so the import can be seen to replace the
    // first and keep the second.
    p.loadSampleIntoPad (0, TestAudio::writeWav (scratch.file ("old-kick.wav"), TestAudio::constant (1, 16, 0.25f)));
    p.pads[0].name = "Mine";
    p.loadSampleFolder (folderWith ({ "kick.wav", "tom.wav" }));
    EXPECT_EQ (p.pads[0].name, "Mine");                            // names never change
    EXPECT_EQ (p.pads[0].samplePath.getFileName(), "kick.wav");

    auto broken = scratch.file ("broken");
    broken.createDirectory();
    // Pads are assigned by name before anything is decoded, so this text file claims pad 0
    // although it cannot be loaded, and zzz.wav moves on to pad 1.
    broken.getChildFile ("kick.wav").replaceWithText ("not audio");
    TestAudio::write (broken.getChildFile ("zzz.wav"), TestAudio::constant (1, 16, 0.5f), 44100.0);
    KestrelboxProcessor q;
    q.loadSampleIntoPad (0, TestAudio::writeWav (scratch.file ("keep.wav"), TestAudio::constant (1, 16, 0.25f)));
    q.loadSampleFolder (broken);
    EXPECT_EQ (q.pads[0].samplePath.getFileName(), "keep.wav");   // the failed kick left pad 0 as it was
    EXPECT_EQ (q.pads[1].samplePath.getFileName(), "zzz.wav");    // and pad 0 still counted as taken

    // A folder that does not exist must leave the bank size as it was.
    q.loadSampleFolder (scratch.file ("nothing-here"));
    EXPECT_EQ (q.numPads.load(), 12);
}

TEST_F (Import, LoadSampleIntoPadChecksTheIndex)
{
    auto file = TestAudio::writeWav (scratch.file ("x.wav"), TestAudio::constant (1, 16, 0.5f));
    // One index below the range and three above it. Index 12 is the closest case: the array has
    // such a pad, but it is not in use.
    for (int index : { -1, 12, 64, 1000 })
        p.loadSampleIntoPad (index, file);
    for (auto& pad : p.pads)
        EXPECT_FALSE (pad.hasSample());

    auto folder = scratch.file ("layers");
    TestAudio::writeWav (folder.getChildFile ("a_PP.wav"), TestAudio::constant (1, 16, 0.5f));
    TestAudio::writeWav (folder.getChildFile ("a_FF.wav"), TestAudio::constant (1, 16, 0.5f));
    // Given a folder instead of a file, the same call builds velocity layers, one for each dynamic
    // suffix here, on the last valid pad.
    p.loadSampleIntoPad (11, folder);
    EXPECT_EQ (p.pads[11].getLayers().size(), 2);
}
