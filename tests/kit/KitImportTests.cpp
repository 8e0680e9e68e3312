/*
 * Checks what the kit importers share: choosing an importer for a path, renumbering choke groups,
 * and coping with stored awkward inputs. The registry test compares addresses, since each format
 * is one importer object reached through its own function. The replay test feeds each stored file
 * to the entry point of its format and asks only for a bounded number of pads and a reason with
 * each failure.
 */
#include "support/TestAudio.h"

#include "kit/formats/ChokeGroups.h"
#include "kit/formats/DrumkitImporter.h"
#include "kit/formats/DrumGizmoImporter.h"
#include "kit/formats/HydrogenImporter.h"
#include "kit/formats/KitImporter.h"
#include "kit/KitPaths.h"
#include "kit/formats/Sf2Importer.h"
#include "kit/formats/SfzImporter.h"

TEST (KitImporterRegistry, FormatsInOrderWithTheirPatterns)
{
    const auto& all = KitImporters::all();
    ASSERT_EQ (all.size(), 5u);
    EXPECT_EQ (all[0], &drumkitImporter());
    EXPECT_EQ (all[1], &drumGizmoImporter());
    EXPECT_EQ (all[2], &hydrogenImporter());
    EXPECT_EQ (all[3], &sfzImporter());
    EXPECT_EQ (all[4], &sf2Importer());
    // A drumkit.xml matches the earlier *.xml as well, yet find must still give it to Hydrogen, as
    // checked below.
    EXPECT_EQ (KitImporters::filePatterns(), "*.drumkit;*.xml;*.h2drumkit;drumkit.xml;*.sfz;*.sf2");

    TestAudio::ScratchFolder scratch;
    const auto kit = scratch.file ("Kit");
    kit.createDirectory();
    kit.getChildFile ("drumkit.xml").replaceWithText ("<drumkit_info/>");
    scratch.file ("a.sfz").replaceWithText ("<region> sample=x.wav");
    scratch.file ("a.sf2").replaceWithText ("RIFF");
    scratch.file ("a.h2drumkit").replaceWithText ("x");
    scratch.file ("a.wav").replaceWithText ("x");
    EXPECT_EQ (KitImporters::find (kit), &hydrogenImporter());
    EXPECT_EQ (KitImporters::find (kit.getChildFile ("drumkit.xml")), &hydrogenImporter());
    EXPECT_EQ (KitImporters::find (scratch.file ("a.h2drumkit")), &hydrogenImporter());
    EXPECT_EQ (KitImporters::find (scratch.file ("a.sfz")), &sfzImporter());
    EXPECT_EQ (KitImporters::find (scratch.file ("a.sf2")), &sf2Importer());
    EXPECT_EQ (KitImporters::find (scratch.file ("a.wav")), nullptr);
    // The folder has kit files in it but no drumkit.xml directly inside, so it is not a kit
    // itself.
    EXPECT_EQ (KitImporters::find (scratch.root), nullptr);
    for (auto* importer : all)
        EXPECT_TRUE (importer->formatName().isNotEmpty());
}

TEST (ChokeRenumbering, DistinctSourceGroupsBecomeOneToThirtyTwo)
{
    ChokeGroups groups;
    // 127 comes twice and must keep its first number; 0 is a real group, while -1 means none.
    for (juce::int64 g : { 127, 5, 127, 0, -1, 1000000 })
        groups.use (g);
    EXPECT_EQ (groups.groupFor (127), 1);     // in order of first use
    EXPECT_EQ (groups.groupFor (5), 2);
    EXPECT_EQ (groups.groupFor (0), 3);
    EXPECT_EQ (groups.groupFor (1000000), 4);
    EXPECT_EQ (groups.groupFor (-1), -1);
    EXPECT_EQ (groups.groupFor (6), -1);      // never used
    EXPECT_TRUE (groups.notes().isEmpty());

    ChokeGroups linked;
    // Links join groups through a common member: 10 and 30 meet at 20, so all three become group 1
    // and 40 gets 2.
    linked.link (10, 20);
    linked.link (30, 20);
    linked.use (40);
    EXPECT_EQ (linked.groupFor (10), 1);
    EXPECT_EQ (linked.groupFor (20), 1);
    EXPECT_EQ (linked.groupFor (30), 1);
    EXPECT_EQ (linked.groupFor (40), 2);

    ChokeGroups many;
    // Forty distinct groups, 0 to 117 in threes. The 32nd, 93, still gets a number; 96 is the 33rd
    // and gets -1, and the note counts the 8 left over.
    for (int g = 0; g < 40; ++g)
        many.use (g * 3);
    EXPECT_EQ (many.groupFor (0), 1);
    EXPECT_EQ (many.groupFor (31 * 3), 32);
    EXPECT_EQ (many.groupFor (32 * 3), -1);
    EXPECT_TRUE (many.notes().joinIntoString ("").contains ("8 choke groups"));
}

// Inputs the importers' fuzzers once broke something with, replayed through the same entry points.
TEST (KitImporterFuzzRegressions, ReadSoundlyOrFailCleanly)
{
    const auto root = juce::File (KESTRELBOX_FIXTURES).getSiblingFile ("fuzz").getChildFile ("regressions");
    TestAudio::ScratchFolder scratch;
    // This folder is not created, so sample names in the inputs lead to no files.
    const auto nowhere = scratch.file ("no-such-folder");
    for (const char* target : { "hydrogen", "sfz", "sf2" })
        for (const auto& f : root.getChildFile (target).findChildFiles (juce::File::findFiles, false, "*"))
        {
            if (f.getFileName().startsWithChar ('.'))
                continue;
            SCOPED_TRACE (f.getFileName().toStdString());
            juce::MemoryBlock bytes;
            f.loadFileAsData (bytes);
            BankDescription bank;
            if (juce::String (target) == "hydrogen")
            {
                // Goes straight to the XML reader with the raw bytes, so the registry and the file
                // name play no part.
                HydrogenKit::readXml (bytes.getData(), bytes.getSize(), nowhere, bank);
            }
            else if (juce::String (target) == "sfz")
            {
                Sfz::describe (Sfz::parse (KitPaths::textFromBytes (bytes.getData(), bytes.getSize()), nowhere), nowhere, bank);
            }
            else
            {
                // The SF2 importer takes a file, not bytes, so each input replaces the last under
                // one name.
                const auto copy = scratch.file ("input.sf2");
                copy.replaceWithData (bytes.getData(), bytes.getSize());
                sf2Importer().read (copy, {}, bank);
            }
            EXPECT_LE (bank.pads.size(), 64u);
            // A failed read must give its reason; a successful one passes whatever the text.
            EXPECT_TRUE (! bank.report.failed || bank.report.failure.isNotEmpty());
        }
}
