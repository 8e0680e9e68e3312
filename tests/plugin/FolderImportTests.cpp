/*
 * Tests how a folder of loose sound files becomes a bank: which pad, layer, turn, note and bus
 * each file gets from its name. The Import tests write real files to a scratch folder and load or
 * describe them, so they also cover unreadable files and odd names. The FolderKeywords and most
 * FolderDescribe tests pass made-up paths, because names alone decide there. Small helpers turn a
 * bank into text such as "a,b|c", so that a whole layout is compared in one line. Tests that need
 * installed kits or an ordinary user's permissions skip themselves where those cannot be had.
 */
#include "support/SessionLoads.h"
#include "support/ProcessorBlock.h"
#include "support/BoundedChild.h"

#include "kit/formats/FolderImport.h"
#include "kit/NaturalOrder.h"
#include "model/BankLimits.h"

#include <set>

#include <cstdio>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    struct Import : ::testing::Test
    {
        /** Writes silent audio files (or text for non-audio names) and returns the folder. */
        juce::File folderWith (std::initializer_list<const char*> names)
        {
            // The folder's name is fixed, so a second call within one test would add to the same
            // folder.
            auto folder = scratch.file ("samples");
            folder.createDirectory();
            for (auto* n : names)
            {
                auto f = folder.getChildFile (n);
                // A write that returns false, as for a name with no audio format behind it, leaves
                // a text file instead, so the folder still holds every name asked for.
                if (! TestAudio::write (f, TestAudio::constant (1, 16, 0.5f), 44100.0))
                    f.replaceWithText ("not audio");
            }
            return folder;
        }

        /** The file name each pad in use got, or "" for none. */
        std::vector<juce::String> padFiles()
        {
            // The position in the result is the pad's index, and its length is the bank's present
            // size, which an import can change.
            std::vector<juce::String> names;
            for (int i = 0; i < p.getNumPads(); ++i)
            {
                // A pad of one file names it; a pad of several takes names its softest.
                const auto& pad = p.session().padInfo (i);
                auto file = pad.samplePath;
                if (file == juce::File() && ! pad.layers.empty() && ! pad.layers.front().samples.empty())
                    file = pad.layers.front().samples.front().file;
                names.push_back (file.getFileName());
            }
            return names;
        }

        // The scratch folder is declared before the processor, so it is destroyed after it and the
        // files outlast whatever uses them.
        TestAudio::ScratchFolder scratch;
        KestrelboxProcessor p;
    };
}

TEST_F (Import, KeywordsFirstThenTheLowestFreePads)
{
    SessionLoads::importFolder (p.session(), folderWith ({ "Kick.wav", "snare_2.aif", "OpenHiHat.flac", "shaker.ogg" }));
    const auto files = padFiles();
    // Kick, snare and open hat have pads of their own, 0, 1 and 3. The shaker has none and gets 2,
    // the lowest one left over.
    EXPECT_EQ (files[0], "Kick.wav");
    EXPECT_EQ (files[1], "snare_2.aif");
    EXPECT_EQ (files[2], "shaker.ogg");
    EXPECT_EQ (files[3], "OpenHiHat.flac");
    EXPECT_EQ (files[4], "");
}

TEST_F (Import, ThePlainestSoundWinsAPadAndItsFirstFileLoads)
{
    SessionLoads::importFolder (p.session(), folderWith ({ "Kick_02.wav", "kick_01.wav", "cowbell.wav", "bell.wav", "ride_bell.wav", "snare_rim.wav" }));
    const auto files = padFiles();
    // The names differ in case and number, yet count as one sound. Natural order puts 01 before
    // 02, so kick_01 is the softest take and the name padFiles gives.
    EXPECT_EQ (files[0], "kick_01.wav");    // the two kicks are one sound; its softest take loads
    EXPECT_EQ (files[10], "cowbell.wav");
    EXPECT_EQ (files[8], "bell.wav");       // a bell without "cow" is the ride's
    EXPECT_EQ (files[11], "snare_rim.wav");
    EXPECT_EQ (files[1], "ride_bell.wav");  // the second ride sound takes the lowest free pad
}


TEST_F (Import, ExtensionsAndSubfolders)
{
    auto folder = folderWith ({ "Snare.WAV", "snare.m4a", "snare", "clap.txt" });
    TestAudio::write (folder.getChildFile ("sub/kick.wav"), TestAudio::constant (1, 16, 0.5f), 44100.0);
    SessionLoads::importFolder (p.session(), folder);
    const auto files = padFiles();
    EXPECT_EQ (files[1], "Snare.WAV");
    // Pad 0 stays empty because the only kick lies in a subfolder, which the import does not
    // enter, and pad 9 because clap.txt is not a sound.
    EXPECT_EQ (files[0], "");
    EXPECT_EQ (files[9], "");
}

TEST_F (Import, KeywordPadsBeyondTheBankFillFreePads)
{
    // A folder makes a whole bank, as a kit does: a small bank grows back to hold the ride on
    // its own pad rather than squeezing it onto a free one.
    p.engine.setNumPads (4);
    SessionLoads::importFolder (p.session(), folderWith ({ "ride.wav", "kick.wav" }));
    const auto files = padFiles();
    ASSERT_EQ (files.size(), 12u);
    EXPECT_EQ (files[0], "kick.wav");
    EXPECT_EQ (files[8], "ride.wav");
    EXPECT_EQ (files[1], "");
}

TEST_F (Import, TwentyUnnamedFilesFillTheTwelvePadsInOrder)
{
    auto folder = scratch.file ("samples");
    folder.createDirectory();
    for (int i = 0; i < 20; ++i)
        TestAudio::write (folder.getChildFile ("zz" + juce::String (i).paddedLeft ('0', 2) + ".wav"), TestAudio::constant (1, 16, 0.5f), 44100.0);
    SessionLoads::importFolder (p.session(), folder);
    const auto files = padFiles();
    // Only pads 0 to 11 are compared, with zz00 to zz11. What becomes of sounds beyond the twelfth
    // is tested further down, on banks that grow.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (files[(size_t) i], "zz" + juce::String (i).paddedLeft ('0', 2) + ".wav");
}

TEST_F (Import, UnreadableFileStillTakesItsPadAndOnlyLoadedPadsChange)
{
    SessionLoads::loadSample (p.session(), 0, TestAudio::writeWav (scratch.file ("old-kick.wav"), TestAudio::constant (1, 16, 0.25f)));
    // This name comes from no file, so finding "Kick" afterwards shows that the import replaced
    // the pad's name along with its sound.
    p.session().rename (0, "Mine");
    SessionLoads::importFolder (p.session(), folderWith ({ "kick.wav", "tom.wav" }));
    EXPECT_EQ (p.session().padInfo (0).name, "Kick");                            // the folder's bank replaces the old one
    EXPECT_EQ (p.session().padInfo (0).samplePath.getFileName(), "kick.wav");

    auto broken = scratch.file ("broken");
    broken.createDirectory();
    broken.getChildFile ("kick.wav").replaceWithText ("not audio");
    TestAudio::write (broken.getChildFile ("zzz.wav"), TestAudio::constant (1, 16, 0.5f), 44100.0);
    // A fresh processor with a known sound on pad 0 makes it visible whether the broken kick
    // replaces that sound or leaves it playing.
    KestrelboxProcessor q;
    SessionLoads::loadSample (q.session(), 0, TestAudio::writeWav (scratch.file ("keep.wav"), TestAudio::constant (1, 16, 0.25f)));
    const auto report = SessionLoads::importFolder (q.session(), broken);
    // An import is a bank load: the kick the folder names takes pad 0 and, unreadable, leaves it
    // silent (and reported) rather than keeping the previous sound.
    EXPECT_EQ (q.session().padInfo (0).samplePath.getFileName(), "kick.wav");
    EXPECT_FALSE (q.pads[0].hasSample());
    // The unreadable kick may be listed as refused or as missing. Either will do, but it must be
    // listed exactly once.
    EXPECT_EQ (report.refused.size() + report.missing.size(), 1) << report.summary();
    EXPECT_EQ (q.session().padInfo (1).samplePath.getFileName(), "zzz.wav");    // and pad 0 still counted as taken
    EXPECT_TRUE (q.pads[1].hasSample());

    // Importing a folder that does not exist must leave the bank at its twelve pads.
    SessionLoads::importFolder (q.session(), scratch.file ("nothing-here"));
    EXPECT_EQ (q.getNumPads(), 12);
}

TEST_F (Import, LoadSampleIntoPadChecksTheIndex)
{
    auto file = TestAudio::writeWav (scratch.file ("x.wav"), TestAudio::constant (1, 16, 0.5f));
    // With twelve pads the valid indices are 0 to 11, so 12 is the first one past the end. Each of
    // these loads must be ignored without touching another pad.
    for (int index : { -1, 12, 64, 1000 })
        SessionLoads::loadSample (p.session(), index, file);
    for (auto& pad : p.pads)
        EXPECT_FALSE (pad.hasSample());

    auto folder = scratch.file ("layers");
    TestAudio::writeWav (folder.getChildFile ("a_PP.wav"), TestAudio::constant (1, 16, 0.5f));
    TestAudio::writeWav (folder.getChildFile ("a_FF.wav"), TestAudio::constant (1, 16, 0.5f));
    // Index 11 is the last valid one, which shows the check does not cut off one pad too many. PP
    // and FF are two dynamics, hence two layers.
    SessionLoads::loadSample (p.session(), 11, folder);
    EXPECT_EQ (p.pads[11].getLayerSet()->layers.size(), 2u);
}

// Where a name holds several keywords, the more specific one has to win: PearlSnareRimshot is a
// rimshot and not a snare, crash16i__ride_cup4 a ride and not a crash, and Djembe1 Bass no kick at
// all. A change to the keyword rules should be tried against this whole table, since a rule that
// mends one name easily breaks another.
TEST (FolderKeywords, RealLibraryNamesToPads)
{
    using namespace FolderImport;
    // freePad is the answer for a known instrument without a pad of its own, such as a tambourine.
    // noKeyword is the answer when no word is recognised, as in tomato or override, which merely
    // contain tom and ride.
    const struct { const char* name; int pad; } cases[] = {
        // from the Debian Hydrogen kits
        { "bd_01.flac", kick }, { "BD_03.aiff", kick }, { "PearlKick-Hard.wav", kick }, { "bassdrum-4mics-br-stereo-soft2.flac", kick },
        { "808_Kick_Long.flac", kick }, { "jsnare_01.flac", snare }, { "SN3_01.aiff", snare }, { "PearlSnare-Med.wav", snare },
        { "snare-opaque-2mics_normal-shot1.flac", snare }, { "EE_Snare_Low.flac", snare },
        { "hhclosed_01.flac", closedHat }, { "SabianHatClosed-Soft.wav", closedHat }, { "closehihat3.flac", closedHat },
        { "HH_01.aiff", closedHat }, { "hhpedal_01.flac", closedHat }, { "HiHatFoot-0.wav", closedHat },
        { "VP Hat 1 Pd.flac", closedHat }, { "EE_Hat_Cl_Dirty.flac", closedHat },
        { "hhopen_00.flac", openHat }, { "SabianHatOpen-Hard.wav", openHat }, { "openhat2.flac", openHat },
        { "hihat-semi-open-1.flac", openHat }, { "VP Hat 1 Op.flac", openHat }, { "104227__minorr__hhat-paiste-302-14-open-p.wav", openHat },
        { "floortom_01.flac", lowTom }, { "PearlTomFloor-Soft.wav", lowTom }, { "TomLow-0.wav", lowTom }, { "tom-low-1.flac", lowTom },
        { "TomMid-2.wav", midTom }, { "808_Tom_Mid.flac", midTom }, { "tom_01.flac", midTom }, { "PearlTom2-Hard.wav", midTom },
        { "TomHigh-1.wav", highTom }, { "VP Tom Hi.flac", highTom },
        { "crash_01.flac", crash }, { "SabianCrash-Med.wav", crash }, { "ZildjianSplash-Hard.wav", crash }, { "China-0.wav", crash },
        { "808_Cymbal.flac", crash }, { "crash20i__crash.flac", crash },
        { "ride_01.flac", ride }, { "PaisteRide-Soft.wav", ride }, { "24Ride-1.wav", ride }, { "RideBell-2.wav", ride },
        { "CrashRide18Bell-0.wav", ride }, { "crash16i__ride_cup4.flac", ride },
        { "clap_01.flac", clap }, { "HandClap.wav", clap }, { "EE_Clap_Hard.flac", clap },
        { "Cowbell-Hard.wav", cowbell }, { "808_Cowbell.flac", cowbell }, { "misc_Cowbell.flac", cowbell }, { "PaisteBell-Med.wav", ride },
        { "rim_01.flac", rimshot }, { "PearlSideStick-Soft.wav", rimshot }, { "PearlSnareRimshot-Med.wav", rimshot },
        { "SnareRim-3.wav", rimshot }, { "RimClick-0.wav", rimshot }, { "stick-rim-9.flac", rimshot }, { "Stick-2.wav", rimshot },
        { "Tambourine-0.wav", freePad }, { "808_Shaker.flac", freePad }, { "AgogoHigh-0.wav", freePad }, { "EE_Conga_1.flac", freePad },
        { "Djembe1 Bass.wav", freePad },
        // made-up spellings
        { "Kick.wav", kick }, { "BASS drum.wav", kick }, { "KickDrum_FF.wav", kick }, { "kik 3.wav", kick }, { "SD.wav", snare },
        { "snr_hard.wav", snare }, { "ClosedHiHat.wav", closedHat }, { "ch hat.wav", closedHat }, { "hh.wav", closedHat },
        { "OpenHiHat.flac", openHat }, { "oh hat.wav", openHat }, { "HHOpen.wav", openHat }, { "low tom.wav", lowTom },
        { "RackTom.wav", midTom }, { "hitom.wav", highTom }, { "splash.wav", crash }, { "ride_bell.wav", ride },
        { "cowbell.wav", cowbell }, { "bell.wav", ride }, { "cow bell.wav", cowbell }, { "rimshot.wav", rimshot }, { "xstick.wav", rimshot },
        // names that merely contain letters of a keyword
        { "salt.wav", noKeyword }, { "mt 1.wav", midTom }, { "override.wav", noKeyword }, { "tomato.wav", noKeyword },
        { "bottom.wav", noKeyword }, { "zz01.wav", noKeyword }, { "Pad.wav", noKeyword },
    };
    for (auto c : cases)
        EXPECT_EQ (keywordPadFor (juce::File ("/s/" + juce::String (c.name))), c.pad) << c.name;
}

TEST (FolderKeywords, WordsAndNaturalOrder)
{
    // Words are split at separators, digits and changes of case, put in lower case, and stripped
    // of their numbers. Known words written together are parted as well, so hhclosed gives hh and
    // closed, and floortom gives floor and tom.
    EXPECT_EQ (FolderImport::wordsOf ("hhclosed_01").joinIntoString (" "), "hh closed");
    EXPECT_EQ (FolderImport::wordsOf ("PearlTom2-Hard").joinIntoString (" "), "pearl tom hard");
    EXPECT_EQ (FolderImport::wordsOf ("SabianHatSemiOpen").joinIntoString (" "), "sabian hat semi open");
    // In a run of capitals the last one belongs to the word that follows, so this is HH and
    // Closed, not HHC and losed.
    EXPECT_EQ (FolderImport::wordsOf ("HHClosed").joinIntoString (" "), "hh closed");
    EXPECT_EQ (FolderImport::wordsOf ("floortom").joinIntoString (" "), "floor tom");

    // Each neighbouring pair tests one rule: case is ignored, 2 comes before 10, a name comes
    // before its own extension, 010 equals 10 so that b and c decide, and a long run of zeros
    // ending in 1 is still less than 2.
    const char* sorted[] = { "a", "Snare_2", "snare_10", "Snare_10b", "snare_010c", "x00000000000000000000000000001", "x2" };
    for (size_t i = 1; i < std::size (sorted); ++i)
    {
        EXPECT_TRUE (NaturalOrder::less (sorted[i - 1], sorted[i])) << sorted[i - 1] << " < " << sorted[i];
        // The reverse has to be false as well, because a sort needs a strict order. An order that
        // called both directions true could make std::sort misbehave.
        EXPECT_FALSE (NaturalOrder::less (sorted[i], sorted[i - 1])) << sorted[i];
    }
}

namespace
{
    /** describeFiles on made-up paths: names only, nothing read. */
    BankDescription describeNames (std::initializer_list<const char*> names, int numPads = 12, int maxPads = BankLimits::maxPads)
    {
        juce::Array<juce::File> files;
        for (auto* n : names)
            files.add (juce::File ("/kit/" + juce::String (n)));
        // The bank starts at numPads and may grow up to maxPads. Passing the same small number for
        // both forces a shortage of pads.
        return FolderImport::describeFiles (files, numPads, maxPads);
    }

    // A bank lists only the pads in use, so a pad is found by its index field and not by its
    // position. The pointer leads into `bank` and is good only as long as that lives; an unused
    // pad gives null.
    const PadDescription* padAt (const BankDescription& bank, int index)
    {
        for (auto& p : bank.pads)
            if (p.index == index)
                return &p;
        return nullptr;
    }

    /** "file,file|file" per layer, softest first. */
    juce::String layout (const PadDescription* pad)
    {
        // A pad that is not there reads "-", which differs from the empty text of a pad without
        // layers. The comparison then fails with a readable message instead of a crash.
        if (pad == nullptr)
            return "-";
        juce::StringArray layers;
        for (auto& l : pad->layers)
        {
            juce::StringArray names;
            for (auto& s : l.samples)
                names.add (s.file.getFileNameWithoutExtension());
            layers.add (names.joinIntoString (","));
        }
        return layers.joinIntoString ("|");
    }
}

TEST (FolderDescribe, SoundsLayersAndRoundRobinsByName)
{
    const auto pearl = describeNames ({
        "SabianHatClosed-Hard.wav", "SabianHatClosed-Soft.wav", "SabianHatClosed-Med.wav", "SabianHatChoke-Hard.wav",
        "SabianHatPedal-Soft.wav", "SabianHatOpen-Hard.wav", "SabianHatSemiOpen-Med.wav", "PearlTom1-Hard.wav", "PearlTom2-Hard.wav",
        "PearlTomFloor-Hard.wav", "PearlTomFloor-Softest.wav", "SabianCrash-Med.wav", "ZildjianSplash-Med.wav",
    }, 16);
    // Soft, Med and Hard are ordered by their meaning and not by the alphabet, which would put
    // Hard first.
    EXPECT_EQ (layout (padAt (pearl, 2)), "SabianHatClosed-Soft|SabianHatClosed-Med|SabianHatClosed-Hard");
    EXPECT_EQ (layout (padAt (pearl, 3)), "SabianHatOpen-Hard");
    EXPECT_EQ (layout (padAt (pearl, 6)), "PearlTom1-Hard");       // the lowest number is the high tom
    EXPECT_EQ (layout (padAt (pearl, 5)), "PearlTom2-Hard");
    EXPECT_EQ (layout (padAt (pearl, 4)), "PearlTomFloor-Softest|PearlTomFloor-Hard");
    EXPECT_EQ (layout (padAt (pearl, 7)), "SabianCrash-Med");
    // The other sounds take the free pads in natural order of their names.
    EXPECT_EQ (layout (padAt (pearl, 0)), "SabianHatChoke-Hard");
    EXPECT_EQ (layout (padAt (pearl, 1)), "SabianHatPedal-Soft");
    EXPECT_EQ (layout (padAt (pearl, 8)), "SabianHatSemiOpen-Med");
    EXPECT_EQ (layout (padAt (pearl, 9)), "ZildjianSplash-Med");
    // Thirteen files make ten sounds: the three closed hats share a pad as layers, and so do the
    // two floor toms.
    EXPECT_EQ (pearl.pads.size(), 10u);
    // Pads 0, 1 and 8 hold the choke, pedal and half-open hats. They must join the closed and open
    // ones in group 1 although they landed on free pads, so the group follows the kind of sound
    // and not the pad.
    for (int hat : { 0, 1, 2, 3, 8 })
        EXPECT_EQ (padAt (pearl, hat)->settings[Settings::chokeGroup], 1.0f) << hat;   // hats cut each other
    EXPECT_EQ (padAt (pearl, 7)->settings[Settings::chokeGroup], -1.0f);
    EXPECT_EQ (padAt (pearl, 8)->name, "SabianHatSemiOpen-Med");

    // Numbers set apart are takes, spread over the velocity range in natural order; equal
    // dynamics are round-robin variations; layer tokens keep their own ranges.
    const auto takes = describeNames ({
        "tom_10.wav", "tom_2.wav", "tom_1.wav", "Kick_Hard_1.wav", "Kick_Soft_2.wav", "Kick_Hard_2.wav", "Kick_Soft_1.wav",
        "Snare_PP_1.wav", "Snare_FF_1.wav", "Snare_PP_2.wav", "Snare_Ghost.wav", "hhopen_00.flac", "hhopen_01.flac",
    });
    // Natural order puts tom_2 before tom_10, where plain text order would put tom_10 first.
    EXPECT_EQ (layout (padAt (takes, 5)), "tom_1|tom_2|tom_10");
    EXPECT_EQ (layout (padAt (takes, 0)), "Kick_Soft_1,Kick_Soft_2|Kick_Hard_1,Kick_Hard_2");
    EXPECT_EQ (layout (padAt (takes, 1)), "Snare_Ghost|Snare_PP_1,Snare_PP_2|Snare_FF_1");
    const auto& toms = padAt (takes, 5)->layers;
    EXPECT_EQ (toms[0].velocityLow, 0.0f);
    // Three takes share the range in thirds. The first ends just below 1/3, where the second
    // starts, so no velocity belongs to two layers.
    EXPECT_LT (toms[0].velocityHigh, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ (toms[1].velocityLow, 1.0f / 3.0f);
    EXPECT_EQ (toms[2].velocityHigh, 1.0f);
    const auto& snareLayers = padAt (takes, 1)->layers;
    // PP keeps 0.05 to 0.15 and FF starts at 0.8 although no layer lies between them. Named
    // dynamics are not stretched to fill the gaps, unlike the numbered toms above.
    EXPECT_FLOAT_EQ (snareLayers[1].velocityLow, 0.05f);
    EXPECT_FLOAT_EQ (snareLayers[1].velocityHigh, 0.15f);
    EXPECT_FLOAT_EQ (snareLayers[2].velocityLow, 0.8f);
    EXPECT_EQ (layout (padAt (takes, 3)), "hhopen_00|hhopen_01");

    // A number against a dynamic word counts takes; against an instrument word it names one.
    const auto colombo = describeNames ({
        "bassdrum-4mics-br-stereo-normal3.flac", "bassdrum-4mics-br-stereo-soft2.flac", "bassdrum-4mics-br-stereo-soft4.flac",
        "24Ride-1.wav", "24Ride-2.wav", "Ride-Soft.wav", "Crash18-0.wav", "Crash18-1.wav",
    });
    // The 2 and 4 after "soft" count takes of one dynamic, so both files share the first layer as
    // turns. "normal" is louder and makes the second, whatever its number is.
    EXPECT_EQ (layout (padAt (colombo, 0)), "bassdrum-4mics-br-stereo-soft2,bassdrum-4mics-br-stereo-soft4|bassdrum-4mics-br-stereo-normal3");
    EXPECT_EQ (layout (padAt (colombo, 8)), "Ride-Soft");
    // 24Ride is a different sound from Ride, which keeps pad 8. It goes to the lowest free pad,
    // and as the bass drum has pad 0, that is pad 1. The numbers after the dash are its takes, one
    // layer each.
    EXPECT_EQ (layout (padAt (colombo, 1)), "24Ride-1|24Ride-2");
    EXPECT_EQ (layout (padAt (colombo, 7)), "Crash18-0|Crash18-1");

    // Millo_MultiLayered2's names: two snares (one keeps the pad), numbered takes everywhere.
    const auto millo = describeNames ({
        "bd_01.flac", "bd_02.flac", "floortom_01.flac", "floortom_02.flac", "hhclosed_01.flac", "hhpedal_01.flac",
        "jsnare_01.flac", "rsnare_01.flac", "rsnare_02.flac", "tom_01.flac", "rim_01.flac", "ride_01.flac",
    });
    EXPECT_EQ (layout (padAt (millo, 0)), "bd_01|bd_02");
    EXPECT_EQ (layout (padAt (millo, 1)), "jsnare_01");
    EXPECT_EQ (layout (padAt (millo, 2)), "hhclosed_01");
    EXPECT_EQ (layout (padAt (millo, 3)), "hhpedal_01");   // no open hat: the pedal sound takes the first free pad
    EXPECT_EQ (layout (padAt (millo, 4)), "floortom_01|floortom_02");
    EXPECT_EQ (layout (padAt (millo, 5)), "tom_01");
    // jsnare comes first in natural order and keeps the snare pad. By then pads 0 to 5 are taken,
    // the pedal hat having filled 3, so rsnare goes to 6 with both its takes.
    EXPECT_EQ (layout (padAt (millo, 6)), "rsnare_01|rsnare_02");
    EXPECT_EQ (layout (padAt (millo, 8)), "ride_01");
    EXPECT_EQ (layout (padAt (millo, 11)), "rim_01");
}

TEST (FolderDescribe, MoreSoundsThanPadsAreReported)
{
    // The limit of two pads keeps the bank from growing. The kick has its own pad, a.wav gets the
    // other, and b.wav and c.wav are the two files the report has to count.
    const auto bank = describeNames ({ "a.wav", "b.wav", "c.wav", "kick.wav" }, 2, 2);
    EXPECT_EQ (layout (padAt (bank, 0)), "kick");
    EXPECT_EQ (layout (padAt (bank, 1)), "a");
    EXPECT_TRUE (bank.report.notes.joinIntoString ("").contains ("2 files"));
    // No files at all must give a bank without pads, not an error or a row of empty ones.
    EXPECT_TRUE (describeNames ({}).pads.empty());
}

// Names that are not valid UTF-8 cannot be opened through JUCE: a sound among them is
// reported as refused by its bytes (so the load says it is short of a sound), anything else
// and hidden names are left out as before.
TEST_F (Import, SoundsWhoseNamesAreNotUtf8AreReportedByTheirBytes)
{
    const auto folder = folderWith ({ "kick.wav", "a.wav", "b.txt", "c.wav" });
    const auto path = folder.getFullPathName();
    const struct { const char* from; const char* to; } renames[] = {
        { "/a.wav", "/snare\xe9.wav" }, { "/b.txt", "/notes\xff.txt" }, { "/c.wav", "/.hidden\xff.wav" },
    };
    // The files are created under ordinary names and then renamed with the system call, as such
    // names cannot be reached through JUCE's own file handling. Each entry starts with a slash
    // because the folder's path ends without one.
    for (const auto& r : renames)
        ASSERT_EQ (::rename ((path + r.from).toRawUTF8(), (path + r.to).toRawUTF8()), 0);

    const auto bank = FolderImport::describe (folder, 12);
    // Comparing the whole list also shows that the text file and the hidden one are not reported.
    // The bad byte appears spelled out as a backslash, x and two hex digits, so the message itself
    // is plain text.
    EXPECT_EQ (bank.report.refused, juce::StringArray (path + "/snare\\xe9.wav: the name is not valid UTF-8, so it cannot be opened; rename it"));
    int sounds = 0;
    for (const auto& pad : bank.pads)
        sounds += pad.layers.empty() ? 0 : 1;
    EXPECT_EQ (sounds, 1);   // the kick
}

// A sound that cannot be opened takes no pad: the report says why instead of marking a pad
// whose file is there as missing. (A FIFO under a sound's name is not listed as a sound at all.)
// Root opens a file without read permission all the same, so as root the test runs itself
// again as an ordinary user.
TEST_F (Import, SoundsThatCannotBeOpenedTakeNoPadAndAreRefusedWithTheReason)
{
    if (::geteuid() == 0)
    {
        // This very test again, as an ordinary user.
        if (! juce::File ("/usr/bin/setpriv").existsAsFile())
            GTEST_SKIP() << "running as root without setpriv to drop privileges: permissions cannot be tested";
        // /proc/self/exe leads to the running test program, and the filter limits the second run
        // to this one test. Its user id is then 65534 and not 0, so the child goes on to the real
        // checks and does not start another copy. Clearing the groups matters too, since a group
        // kept from root could still grant access. The run is given 60 seconds.
        const auto run = BoundedChild::run ({ "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                              juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName(),
                                              "--gtest_filter=Import.SoundsThatCannotBeOpenedTakeNoPadAndAreRefusedWithTheReason" }, 60.0);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        // An exit code of 0 is not enough: a filter that matches nothing, or a test that skips
        // itself, also ends with 0. Only the line saying that one test passed proves the checks
        // ran.
        EXPECT_TRUE (run.output.contains ("[  PASSED  ] 1 test")) << run.output;
        return;
    }
    const auto folder = folderWith ({ "kick.wav", "tom.wav" });
    const auto fifo = folder.getChildFile ("snare.wav");
    // Opening a FIFO for reading normally blocks until something opens it for writing, so an
    // import that tried to open this one could hang.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    const auto locked = folder.getChildFile ("tom.wav");
    // Mode 0 takes the read permission from the owner as well, who is the user running the test.
    // The permission is given back at the end.
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);

    const auto bank = FolderImport::describe (folder, 12);
    // Only the locked tom may be listed. The FIFO must not appear here, nor as missing in the next
    // check.
    EXPECT_EQ (bank.report.refused, juce::StringArray (locked.getFullPathName() + ": permission denied"));
    EXPECT_TRUE (bank.report.missing.isEmpty()) << bank.report.missing.joinIntoString (", ");
    int sounds = 0;
    for (const auto& pad : bank.pads)
        sounds += (int) pad.layers.size();
    EXPECT_EQ (sounds, 1);
    ::chmod (locked.getFullPathName().toRawUTF8(), 0644);
}

namespace
{
    /** The pad whose first file is `fileName`, or null. */
    const PadDescription* padOfFile (const BankDescription& bank, const juce::String& fileName)
    {
        // Every sample of every layer is compared, so a later take or a louder layer finds its pad
        // too. The pointer leads into `bank` and must not outlive it.
        for (auto& p : bank.pads)
            for (auto& l : p.layers)
                for (auto& s : l.samples)
                    if (s.file.getFileName() == fileName)
                        return &p;
        return nullptr;
    }

    juce::String busOf (const PadDescription* pad)
    {
        // Settings are stored as floats, so the bus number is rounded before its name is looked
        // up. A null pad gives "-", which is no bus name, and the comparison fails instead of
        // crashing.
        return pad == nullptr ? juce::String ("-") : juce::String (Settings::busName (juce::roundToInt (pad->settings[Settings::outputBus])));
    }

    int noteOf (const PadDescription* pad)
    {
        // -1 is no MIDI note, so a null pad can never match an expected one.
        return pad == nullptr ? -1 : juce::roundToInt (pad->settings[Settings::midiNote]);
    }
}

// Each pad plays its kind's General MIDI note and goes to its kind's bus, wherever it lands.
TEST (FolderDescribe, EveryPadTakesTheNoteAndBusOfItsKind)
{
    // Twenty-two sounds go into a bank that starts with twelve pads, so many of them land on pads
    // whose usual note and bus belong to another kind. The expected values therefore have to come
    // from the sound itself.
    const auto bank = describeNames ({
        "Kick.wav", "Snare.wav", "SideStick.wav", "Clap.wav", "HatClosed.wav", "HatPedal.wav", "HatOpen.wav",
        "TomLow.wav", "TomMid.wav", "TomHigh.wav", "Crash.wav", "Crash2 Thin.wav", "Ride.wav", "RideBell.wav", "China.wav",
        "Splash.wav", "Tambourine.wav", "Cowbell.wav", "Conga Hi.wav", "Shaker.wav", "Whoosh.wav", "Zap.wav",
    });
    // Two crashes cannot both have 49, so the second gets 57, which General MIDI names Crash
    // Cymbal 2. Sounds of no known kind, Whoosh and Zap, still get a bus, Perc.
    const struct { const char* file; int note; const char* bus; } cases[] = {
        { "Kick.wav", 36, "Kick" },          { "Snare.wav", 38, "Snare" },        { "SideStick.wav", 37, "Snare" },
        { "Clap.wav", 39, "Perc" },          { "HatClosed.wav", 42, "HiHat" },    { "HatPedal.wav", 44, "HiHat" },
        { "HatOpen.wav", 46, "HiHat" },      { "TomLow.wav", 45, "Toms" },        { "TomMid.wav", 48, "Toms" },
        { "TomHigh.wav", 50, "Toms" },       { "Crash.wav", 49, "Cymbals" },      { "Crash2 Thin.wav", 57, "Cymbals" },
        { "Ride.wav", 51, "Cymbals" },       { "RideBell.wav", 53, "Cymbals" },   { "China.wav", 52, "Cymbals" },
        { "Splash.wav", 55, "Cymbals" },     { "Tambourine.wav", 54, "Perc" },    { "Cowbell.wav", 56, "Perc" },
        { "Conga Hi.wav", 62, "Perc" },      { "Shaker.wav", 82, "Perc" },        { "Whoosh.wav", 0, "Perc" },
        { "Zap.wav", 0, "Perc" },
    };
    for (auto& c : cases)
    {
        const auto* pad = padOfFile (bank, c.file);
        ASSERT_NE (pad, nullptr) << c.file;
        if (c.note != 0)   // 0: a sound of no known kind, on whichever note is left
        {
            EXPECT_EQ (noteOf (pad), c.note) << c.file;
        }
        EXPECT_EQ (busOf (pad), c.bus) << c.file;
    }
    // A plain ride and a ride bell: the ride keeps its pad, the bell gets one of its own.
    EXPECT_EQ (padOfFile (bank, "Ride.wav")->index, 8);
    EXPECT_NE (padOfFile (bank, "RideBell.wav")->index, 8);
    EXPECT_EQ (padOfFile (bank, "Cowbell.wav")->index, 10);

    std::set<int> notes;
    // insert reports false when the note is already in the set, so this fails for the first pad
    // that repeats another pad's note. Two pads on one note would sound together on every hit.
    for (auto& p : bank.pads)
        EXPECT_TRUE (notes.insert (noteOf (&p)).second) << p.name << " shares note " << noteOf (&p);
    // One pad for each of the 22 sounds, so the bank grew by ten and nothing was left out.
    EXPECT_EQ (bank.numPads, 22);
    EXPECT_TRUE (bank.report.dropped.isEmpty());
}

// "vl"/"vel"/"v" numbers are velocity layers (lowest softest), "rr" numbers round-robin turns,
// in any case and with any separator; dynamic words in any case, "mf" among them.
TEST (FolderDescribe, NumberedLayersAndRoundRobinsAndDynamicsInAnyCase)
{
    // The names are listed out of order, so the expected layout cannot come from simply keeping
    // the input order. In the second row VL10 must follow VL3, which needs the numbers compared as
    // numbers. In the fifth, rr numbers alone make one layer with three turns, not three layers.
    const struct { std::vector<const char*> names; const char* layout; } cases[] = {
        { { "Snare_vl2_rr1.wav", "Snare_vl1_rr2.wav", "Snare_vl1_rr1.wav", "Snare_vl2_rr2.wav" },
          "Snare_vl1_rr1,Snare_vl1_rr2|Snare_vl2_rr1,Snare_vl2_rr2" },
        { { "snare-VL3-RR1.wav", "snare-VL1-RR1.wav", "snare-VL10-RR1.wav", "snare-VL1-RR2.wav" },
          "snare-VL1-RR1,snare-VL1-RR2|snare-VL3-RR1|snare-VL10-RR1" },
        { { "Snare vel 2.wav", "Snare vel 1.wav" }, "Snare vel 1|Snare vel 2" },
        { { "Snare.v2.wav", "Snare.v1.wav", "Snare.V3.wav" }, "Snare.v1|Snare.v2|Snare.V3" },
        { { "Snare_rr3.wav", "Snare_rr1.wav", "Snare_rr2.wav" }, "Snare_rr1,Snare_rr2,Snare_rr3" },
        { { "Snare_ff.wav", "Snare_pp.wav", "Snare_mf.wav" }, "Snare_pp|Snare_mf|Snare_ff" },
        { { "Snare_FF.wav", "Snare_PP.wav", "Snare_MF.wav" }, "Snare_PP|Snare_MF|Snare_FF" },
    };
    for (auto& c : cases)
    {
        juce::Array<juce::File> files;
        for (auto* n : c.names)
            files.add (juce::File ("/kit/" + juce::String (n)));
        const auto bank = FolderImport::describeFiles (files, 12);
        // This one is an ASSERT because front() on an empty list below would be undefined. It also
        // requires that every spelling is seen as the same snare; a misread number would make a
        // second pad.
        ASSERT_EQ (bank.pads.size(), 1u) << c.layout;
        EXPECT_EQ (layout (&bank.pads.front()), c.layout);
        EXPECT_EQ (bank.pads.front().index, 1) << c.layout;
        // The loudest layer has to reach 1.0, or the hardest hits would find no layer.
        EXPECT_EQ (bank.pads.front().layers.back().velocityHigh, 1.0f) << c.layout;
    }
}

// More kinds than twelve pads: the bank grows; past 64 the report names what was left out.
TEST (FolderDescribe, TheBankGrowsToHoldEveryKindUpToSixtyFourPads)
{
    // The sizes sit on both sides of each limit: 12 fits as it is, 13 is the first to make the
    // bank grow, 64 fills it, and 70 leaves 6 out.
    const struct { int sounds; int pads; int left; } cases[] = { { 12, 12, 0 }, { 13, 13, 0 }, { 30, 30, 0 }, { 64, 64, 0 }, { 70, 64, 6 } };
    for (auto& c : cases)
    {
        juce::Array<juce::File> files;
        for (int i = 0; i < c.sounds; ++i)
            files.add (juce::File ("/kit/Sound" + juce::String (i).paddedLeft ('0', 2) + ".wav"));
        const auto bank = FolderImport::describeFiles (files, 12);
        EXPECT_EQ (bank.numPads, c.pads) << c.sounds;
        EXPECT_EQ ((int) bank.pads.size(), c.pads) << c.sounds;
        // Each sound is one file here, so the files loaded are the sounds less those left out: 70
        // - 6 = 64.
        EXPECT_EQ (bank.report.filesLoaded, c.sounds - c.left) << c.sounds;
        if (c.left == 0)
        {
            EXPECT_TRUE (bank.report.dropped.isEmpty()) << c.sounds;
            continue;
        }
        // All the sounds left out share one entry, which gives their number and names the last of
        // them, Sound69.
        ASSERT_EQ (bank.report.dropped.size(), 1) << c.sounds;
        EXPECT_TRUE (bank.report.dropped[0].contains (juce::String (c.left) + " sounds")) << bank.report.dropped[0];
        EXPECT_TRUE (bank.report.dropped[0].contains ("Sound69")) << bank.report.dropped[0];
        EXPECT_TRUE (bank.report.summary().contains ("left out")) << bank.report.summary();
    }
}

// The Debian kits as loose folders: every kind gets a pad, no pad of a known kind goes to
// the wrong bus, and no two pads share a note.
TEST (FolderDescribe, DebianKitFoldersPlaceEveryKind)
{
    const juce::File root ("/usr/share/hydrogen/data/drumkits");
    // The test depends on kits installed on the machine, so without them it is skipped and not
    // failed.
    if (! root.isDirectory())
        GTEST_SKIP() << "hydrogen-drumkits is not installed";

    const struct { const char* kit; const char* file; const char* bus; int note; } cases[] = {
        { "ForzeeStereo", "HiHatFoot-1.wav", "HiHat", 44 },   { "ForzeeStereo", "HiHatClosed-1.wav", "HiHat", 42 },
        { "ForzeeStereo", "Kick-1.wav", "Kick", 36 },         { "ForzeeStereo", "Snare-1.wav", "Snare", 38 },
        { "ForzeeStereo", "RideBell-1.wav", "Cymbals", 53 },  { "ForzeeStereo", "Ride-1.wav", "Cymbals", 51 },
        { "ForzeeStereo", "China-1.wav", "Cymbals", 52 },     { "ForzeeStereo", "Splash10-1.wav", "Cymbals", 55 },
        { "ForzeeStereo", "Tambourine-1.wav", "Perc", 54 },   { "ForzeeStereo", "AgogoHigh-1.wav", "Perc", 67 },
        { "ForzeeStereo", "TomLow-1.wav", "Toms", 45 },       { "ForzeeStereo", "RimClick-1.wav", "Snare", 37 },
        { "GMRockKit", "Bell-Med.wav", "Cymbals", 53 },        { "GMRockKit", "Cowbell-Med.wav", "Perc", 56 },
        { "GMRockKit", "HatPedal-Med.wav", "HiHat", 44 },      { "GMRockKit", "HandClap.wav", "Perc", 39 },
        { "The Black Pearl 1.0", "PaisteBell-Med.wav", "Cymbals", 53 },
        { "The Black Pearl 1.0", "Cowbell-Med.wav", "Perc", 56 },
    };
    for (auto& c : cases)
    {
        const auto folder = root.getChildFile (c.kit);
        // A single kit that is not installed is passed over, so the rest of the table is still
        // checked.
        if (! folder.isDirectory())
            continue;
        const auto bank = FolderImport::describe (folder, 12);
        const auto* pad = padOfFile (bank, c.file);
        ASSERT_NE (pad, nullptr) << c.kit << ": " << c.file;
        EXPECT_EQ (busOf (pad), c.bus) << c.kit << ": " << c.file;
        EXPECT_EQ (noteOf (pad), c.note) << c.kit << ": " << c.file;
    }

    for (const auto& folder : root.findChildFiles (juce::File::findDirectories, false))
    {
        // This is the list of sounds the folder holds, against which the count of loaded files is
        // measured below. A folder without any is passed over.
        const auto files = FolderImport::sortedAudioFiles (folder);
        if (files.isEmpty())
            continue;
        const auto bank = FolderImport::describe (folder, 12);
        const auto name = folder.getFileName();
        // A sound may be left out only when the bank has reached its largest size. If nothing was
        // dropped, every file must have been loaded, as a take, a turn or a pad of its own.
        if (bank.report.dropped.isEmpty())
            EXPECT_EQ (bank.report.filesLoaded, files.size()) << name;   // every file placed
        else
            EXPECT_EQ (bank.numPads, BankLimits::maxPads) << name;       // only when the bank is full
        // The set starts empty for each kit, as notes must be unique within one bank only.
        std::set<int> notes;
        for (auto& p : bank.pads)
            EXPECT_TRUE (notes.insert (noteOf (&p)).second) << name << ": " << p.name;
    }
    const auto forzee = root.getChildFile ("ForzeeStereo");
    if (forzee.isDirectory())
    {
        const auto bank = FolderImport::describe (forzee, 12);
        // The loop above compares the import with its own list of files, so a sound overlooked by
        // both would go unnoticed. A fixed count for one known kit catches that.
        EXPECT_EQ (bank.report.filesLoaded, 124);
        // More than twelve pads shows that the bank grew for a real kit too, not only for made-up
        // names.
        EXPECT_GT (bank.numPads, 12);
    }
}
