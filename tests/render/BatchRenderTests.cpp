/*
 * Drives the renderer through its command line over folders and lists of MIDI files, and checks
 * the exit code, the printed summary and the files left on disk. The fixture gives a test its own
 * scratch folder and a small kit; a test writes grooves under in/, builds the arguments, runs them
 * and compares the output folder by file names, bytes or peak level. Exit code 0 stands for a
 * batch with no failure, 1 for one that was refused or had a failed file, and 2 for a command line
 * that makes no sense. A few tests call the listing, ordering and sharding functions directly,
 * because the command line relies on the same rules.
 */
#include "support/RenderFixtures.h"

#include "kit/decode/LayerFolder.h"
#include "kit/formats/FolderImport.h"
#include "kit/NaturalOrder.h"
#include "render/BatchList.h"
#include "render/BatchRender.h"

#include <set>
#include <unistd.h>

#ifndef KESTRELBOX_RENDER_BINARY
 #error "KESTRELBOX_RENDER_BINARY must name the built renderer"
#endif

namespace
{
    // GoogleTest builds a new fixture for each test, so no test sees the inputs or outputs of
    // another. Within one test the scratch folder is shared by its runs, which is what lets a
    // second run meet the leavings of the first.
    struct Batch : ::testing::Test
    {
        Batch() : kit (RenderFixtures::writeSmallKit (scratch.file ("kit"))) {}

        /** A short groove; each file differs a little so that outputs can be told apart. */
        juce::File groove (const juce::String& relativePath, int variant = 0)
        {
            // The middle note repeats its place every four variants, so the last argument has to
            // keep them apart: variants 1 and 5 both put note 38 at 0.5, but pass 47 and 75.
            return RenderFixtures::writeMidi (scratch.file ("in/" + relativePath),
                                              { { 0.0, 36 }, { 0.25 * (1 + variant % 4), 38 }, { 1.0, 36 } }, 40 + 7 * variant);
        }

        // Keeps the kit's path at index 1, where tests overwrite it to try another kit; put new
        // arguments after it. The list goes through unchanged, while outDir is a name inside the
        // scratch folder.
        juce::StringArray args (const juce::String& list, const juce::String& outDir, juce::StringArray more = {})
        {
            juce::StringArray a { "--kit", kit.getFullPathName(), "--batch", list, "--out-dir", scratch.file (outDir).getFullPathName(), "--tail", "0.05" };
            a.addArray (more);
            return a;
        }

        // Returns the renderer's exit code. Tests reuse one string over several runs and compare
        // it whole, so they count on each run replacing the text rather than adding to it.
        int run (const juce::StringArray& arguments, juce::String& output)
        {
            return RenderFixtures::runRenderer (arguments, output);
        }

        /** Every file under a folder, hidden ones too, as relative paths. */
        static std::set<juce::String> filesUnder (const juce::File& folder)
        {
            // A set, so comparisons do not depend on the order in which the file system lists a
            // folder. Hidden files are included so that a leftover .part file makes a comparison
            // fail.
            std::set<juce::String> files;
            // Folders are not listed, not even empty ones, so a test that cares about a folder has
            // to check it separately.
            for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
                files.insert (f.getRelativePathFrom (folder));
            return files;
        }

        static juce::MemoryBlock bytesOf (const juce::File& f)
        {
            // An unreadable file leaves the block empty, so two missing files would compare equal;
            // establish that the files exist before relying on equal bytes.
            juce::MemoryBlock m;
            f.loadFileAsData (m);
            return m;
        }

        // Must stay declared before kit: members are initialised in this order, and the
        // constructor writes the kit into this folder.
        TestAudio::ScratchFolder scratch;
        juce::File kit;
    };
}

// Two of the six inputs fail at different stages, bad.mid when it is read and blocked.mid when its
// output is written, so both paths are shown to leave the other four alone.
TEST_F (Batch, AFailedFileIsReportedAndTheRestAreRendered)
{
    groove ("g1.mid", 1);
    groove ("g2.mid", 2);
    groove ("g10.mid", 3);
    groove ("sub/a.mid", 4);
    groove ("blocked.mid", 5);
    scratch.file ("in/bad.mid").replaceWithText ("MThd, but nothing after it");
    ASSERT_TRUE (scratch.file ("out/blocked.wav").createDirectory());   // a folder where a file must go

    juce::String output;
    // One failed file is enough for exit code 1, although four others were rendered. Three workers
    // make the failures happen beside other work.
    EXPECT_EQ (run (args (scratch.file ("in").getFullPathName(), "out", { "--jobs", "3" }), output), 1) << output;
    EXPECT_TRUE (output.contains ("done 4, failed 2, skipped 0")) << output;
    EXPECT_TRUE (output.contains (scratch.file ("in/bad.mid").getFullPathName() + ": cannot read MIDI")) << output;
    EXPECT_TRUE (output.contains (scratch.file ("in/blocked.mid").getFullPathName() + ": cannot write "
                                  + scratch.file ("out/blocked.wav").getFullPathName())) << output;

    // The rest rendered, mirrored under the output folder; nothing half-written anywhere.
    EXPECT_EQ (filesUnder (scratch.file ("out")), (std::set<juce::String> { "g1.wav", "g2.wav", "g10.wav", "sub/a.wav" }));
    // The listing above holds only files, so this is what shows that the folder in the way was not
    // removed or replaced.
    EXPECT_TRUE (scratch.file ("out/blocked.wav").isDirectory());
    // A peak above the threshold shows that real audio was written, not merely a file with a
    // header and silence.
    for (auto* name : { "g1.wav", "g2.wav", "g10.wav", "sub/a.wav" })
        EXPECT_GT (TestAudio::peak (RenderFixtures::readWav (scratch.file ("out").getChildFile (name)), 0), 0.01f) << name;
}

TEST_F (Batch, SkipExistingRendersOnlyWhatIsMissing)
{
    for (int i = 1; i <= 3; ++i)
        groove ("g" + juce::String (i) + ".mid", i);
    // The list lies in the same folder as the grooves, so its bare names resolve there and the
    // outputs land directly in out/.
    const auto list = scratch.file ("in/list.txt");
    list.replaceWithText ("g1.mid\ng2.mid\ng3.mid\n");
    juce::String output;
    ASSERT_EQ (run (args (list.getFullPathName(), "out", { "--stems", "buses" }), output), 0) << output;
    EXPECT_TRUE (output.contains ("done 3, failed 0, skipped 0")) << output;
    // Eight files for each groove: the mix and seven bus stems.
    EXPECT_EQ (filesUnder (scratch.file ("out")).size(), 3u * 8u);

    // As a killed run leaves things: one output never renamed into place (only its .part
    // there), one stem of another file missing.
    const auto out = scratch.file ("out");
    // Not audio at all, on purpose: g1 has all its outputs, so it must be skipped on their
    // presence alone, and the text survives only if nothing rendered it again.
    out.getChildFile ("g1.wav").replaceWithText ("kept");
    // The .part file must not count as the output it was meant to become, so g2 is still to be
    // rendered.
    ASSERT_TRUE (out.getChildFile ("g2.wav").moveFileTo (out.getChildFile (".g2.wav.999-0.part")));
    ASSERT_TRUE (out.getChildFile ("g3.snare.wav").deleteFile());
    // The good bytes are saved before the stem is spoiled. With the snare gone, g3 counts as
    // incomplete, and the stale kick shows whether the stems that do exist are rewritten too.
    const auto g3kick = bytesOf (out.getChildFile ("g3.kick.wav"));
    out.getChildFile ("g3.kick.wav").replaceWithText ("stale");

    // g2 lacks its mix and g3 a stem, so two are rendered; only g1 is complete and skipped.
    ASSERT_EQ (run (args (list.getFullPathName(), "out", { "--stems", "buses", "--skip-existing" }), output), 0) << output;
    EXPECT_TRUE (output.contains ("done 2, failed 0, skipped 1")) << output;
    EXPECT_EQ (out.getChildFile ("g1.wav").loadFileAsString(), "kept");
    EXPECT_TRUE (out.getChildFile ("g2.wav").existsAsFile());
    EXPECT_TRUE (out.getChildFile ("g3.snare.wav").existsAsFile());
    EXPECT_TRUE (bytesOf (out.getChildFile ("g3.kick.wav")) == g3kick);   // the whole file's outputs again

    // The previous run filled every gap, so nothing is left to do. g1 is still skipped with its
    // text in place of audio.
    ASSERT_EQ (run (args (list.getFullPathName(), "out", { "--stems", "buses", "--skip-existing" }), output), 0) << output;
    EXPECT_TRUE (output.contains ("done 0, failed 0, skipped 3")) << output;
}

// Renders the same ten files with one worker and with eight, and compares every output byte for
// byte. The checks after that make sure the comparison had something to find.
TEST_F (Batch, TheNumberOfWorkersDoesNotChangeTheBytes)
{
    // Round robin and velocity layers in play: each file must get its own fresh counters,
    // whichever worker renders it after whichever other file.
    kit = RenderFixtures::writeLayeredKit (scratch.file ("layered"));
    for (int i = 0; i < 10; ++i)
        groove ("set" + juce::String (i % 2) + "/take" + juce::String (i) + ".mid", i);
    // Humanizing with a fixed seed is part of the test: the random shifts may depend on the seed
    // and the file, but not on which worker took the file or what it rendered before.
    const juce::StringArray common { "--stems", "buses", "--format", "s24", "--humanize-time", "8", "--humanize-velocity", "20", "--seed", "11",
                                     "--annotations", "csv" };

    juce::String output;
    // Both start from the same options and differ only in --jobs, so a difference in the outputs
    // can come from nothing else.
    auto one = common, eight = common;
    one.addArray ({ "--jobs", "1" });
    eight.addArray ({ "--jobs", "8" });
    ASSERT_EQ (run (args (scratch.file ("in").getFullPathName(), "one", one), output), 0) << output;
    ASSERT_EQ (run (args (scratch.file ("in").getFullPathName(), "eight", eight), output), 0) << output;

    const auto files = filesUnder (scratch.file ("one"));
    // Nine files for each groove: the mix, seven bus stems and the list of hits.
    EXPECT_EQ (files.size(), 10u * 9u);
    // Equal sets of names mean that each path read in the loop below exists on both sides, so no
    // comparison is between two empty blocks.
    EXPECT_EQ (files, filesUnder (scratch.file ("eight")));
    std::set<juce::String> distinctMixes, variationsPlayed;
    for (const auto& f : files)
    {
        const auto a = bytesOf (scratch.file ("one").getChildFile (f));
        EXPECT_TRUE (a == bytesOf (scratch.file ("eight").getChildFile (f))) << f;
        // Removing the last extension leaves a dot in stems and hit lists but not in mixes:
        // take3.wav becomes take3, take3.kick.wav becomes take3.kick. The leading slash makes the
        // relative path an absolute one, as juce::File expects.
        if (! juce::File::createFileWithoutCheckingPath ("/" + f).getFileNameWithoutExtension().containsChar ('.'))   // a mix, not a stem
            distinctMixes.insert (a.toBase64Encoding());
        if (f.endsWith (".hits.csv"))
        {
            juce::StringArray lines;
            lines.addLines (a.toString());
            lines.removeEmptyStrings();
            EXPECT_EQ (lines.size(), 4) << f;   // the header and three hits
            for (int i = 1; i < lines.size(); ++i)
            {
                juce::StringArray fields;
                fields.addTokens (lines[i], ",", "");
                // Gives keys such as 0/1/1, for pad 0, layer 1, variation 1. The indexes follow
                // the column order of the CSV header, so they must change with it.
                variationsPlayed.insert (fields[2] + "/" + fields[6] + "/" + fields[7]);   // pad, layer, variation
            }
        }
    }
    // Without this, equal bytes could also come from every file sounding the same, which would
    // hide outputs swapped between files.
    EXPECT_EQ (distinctMixes.size(), 10u);   // and the files really differ from each other
    // The kick plays twice in a groove, so its second variation appears when both hits fall in one
    // layer. Without it, the round-robin counters would never have been put to the test.
    EXPECT_TRUE (variationsPlayed.count ("0/0/1") + variationsPlayed.count ("0/1/1") > 0);   // a kick's second variation
    EXPECT_TRUE (variationsPlayed.count ("0/0/0") > 0 && variationsPlayed.count ("0/1/0") > 0);   // both kick layers
}

TEST_F (Batch, ShardsAreDisjointContiguousAndCoverTheList)
{
    // The totals include none at all and fewer files than shards, such as 2 in 5, where some
    // shards have to be empty.
    for (size_t total : { 0u, 1u, 2u, 5u, 7u, 13u, 100u })
        for (int n = 1; n <= 5; ++n)
        {
            // smallest starts at the highest possible size and largest at the lowest, so the first
            // shard sets both.
            size_t expectedBegin = 0, smallest = total, largest = 0;
            for (int k = 1; k <= n; ++k)
            {
                // Shards are numbered from 1, and end is one past the last entry, so each shard
                // has to begin exactly where the one before it ended.
                const auto [begin, end] = BatchList::shardRange (total, { k, n });
                EXPECT_EQ (begin, expectedBegin) << total << " " << k << "/" << n;
                EXPECT_LE (begin, end);
                expectedBegin = end;
                smallest = std::min (smallest, end - begin);
                largest = std::max (largest, end - begin);
            }
            // Together with the check on begin, this proves full cover without overlap. Sizes may
            // differ by one at most: 7 files in 3 shards must give two of 2 and one of 3.
            EXPECT_EQ (expectedBegin, total) << total << " in " << n;
            EXPECT_LE (largest - smallest, 1u) << total << " in " << n;
        }

    // Through the command line: the parts, in order, are the whole list in natural order.
    for (int i : { 10, 2, 1, 33, 3, 20, 9 })
        groove ("g" + juce::String (i) + ".mid");
    juce::String output;
    const auto folder = scratch.file ("in").getFullPathName();
    // Listing needs neither a kit nor an output folder, and 1/1 is the whole list as a single
    // shard.
    ASSERT_EQ (run ({ "--batch", folder, "--list-shard", "1/1" }, output), 0) << output;
    juce::StringArray whole;
    // Trimming the final newline keeps an empty last line out of the comparison.
    whole.addLines (output.trimEnd());
    juce::StringArray expected;
    // Sorting character by character would put g10 before g2; here the digits count as numbers.
    for (int i : { 1, 2, 3, 9, 10, 20, 33 })
        expected.add (scratch.file ("in/g" + juce::String (i) + ".mid").getFullPathName());
    EXPECT_EQ (whole, expected);

    for (int n = 2; n <= 5; ++n)
    {
        // The shards are joined in order of K and nothing is sorted afterwards, so a shard in the
        // wrong place fails as surely as a missing file.
        juce::StringArray joined;
        for (int k = 1; k <= n; ++k)
        {
            const auto shard = juce::String (k) + "/" + juce::String (n);
            ASSERT_EQ (run ({ "--batch", folder, "--list-shard", shard }, output), 0) << output;
            juce::StringArray part;
            part.addLines (output.trimEnd());
            part.removeEmptyStrings();
            joined.addArray (part);
        }
        EXPECT_EQ (joined, expected) << n;
    }

    // --shard renders exactly what --list-shard names.
    ASSERT_EQ (run ({ "--batch", folder, "--list-shard", "2/3" }, output), 0) << output;
    juce::StringArray second;
    second.addLines (output.trimEnd());
    ASSERT_EQ (run (args (folder, "part", { "--shard", "2/3" }), output), 0) << output;
    // The grooves lie at the top of the searched folder, so each output is simply the input's name
    // with .wav.
    std::set<juce::String> expectedOutputs;
    for (const auto& path : second)
        expectedOutputs.insert (juce::File (path).getFileNameWithoutExtension() + ".wav");
    EXPECT_EQ (filesUnder (scratch.file ("part")), expectedOutputs);
    // Seven files in three shards are two shards of 2 and one of 3; the second shard is one of
    // those with 2.
    EXPECT_TRUE (output.contains ("done 2, failed 0, skipped 0")) << output;
}

TEST_F (Batch, ListFilesAndStandardInput)
{
    groove ("a.mid");
    groove ("deep/b.mid");
    groove ("c.midi");
    // A valid MIDI file, so that its place is the only reason it can fail.
    RenderFixtures::writeMidi (scratch.file ("elsewhere.mid"), { { 0.0, 36 } });
    const auto list = scratch.file ("in/list.txt");
    // Mixes what a list written by hand may hold: comments, a blank line, spaces around a name, a
    // Windows line ending, and relative as well as absolute paths.
    list.replaceWithText ("# takes for the test\n"
                          "\n"
                          "  deep/b.mid  \n"
                          + scratch.file ("in/a.mid").getFullPathName() + "\n"
                          "c.midi\r\n"
                          "a.mid\n"                // the same file again: rendered once
                          "../elsewhere.mid\n"     // outside the list's folder: cannot be mirrored
                          "# the end\n");

    juce::String output;
    EXPECT_EQ (run (args (list.getFullPathName(), "out"), output), 1) << output;
    // The list names five files but four are counted: the second mention of a.mid is dropped and
    // is neither a failure nor a skip.
    EXPECT_TRUE (output.contains ("done 3, failed 1, skipped 0")) << output;
    EXPECT_TRUE (output.contains (scratch.file ("elsewhere.mid").getFullPathName() + ": lies outside")) << output;
    EXPECT_EQ (filesUnder (scratch.file ("out")), (std::set<juce::String> { "a.wav", "c.wav", "deep/b.wav" }));

    // The same list on standard input: relative to the working folder.
    const auto stdinList = scratch.file ("stdin.txt");
    stdinList.replaceWithText ("in/a.mid\nin/deep/b.mid\n");
    // Runs in the scratch folder, so the names in the list and the relative --out-dir both resolve
    // there.
    EXPECT_EQ (RenderFixtures::runRenderer ({ "--kit", kit.getFullPathName(), "--batch", "-", "--out-dir", "piped", "--tail", "0.05" },
                                            output, stdinList, scratch.root), 0) << output;
    // The outputs mirror the paths relative to the working folder, which is why in/ appears here
    // and did not when the list lay inside in/.
    EXPECT_EQ (filesUnder (scratch.file ("piped")), (std::set<juce::String> { "in/a.wav", "in/deep/b.wav" }));

    // A missing list, or a missing kit, stops the batch before it starts.
    EXPECT_EQ (run (args (scratch.file ("no-list.txt").getFullPathName(), "none"), output), 1);
    EXPECT_TRUE (output.contains ("cannot read the batch list")) << output;
    auto noKit = args (list.getFullPathName(), "none");
    // Index 1 is the kit's path in what args builds.
    noKit.set (1, "/no/such.drumkit");
    EXPECT_EQ (run (noKit, output), 1);
    EXPECT_TRUE (output.contains ("cannot read kit")) << output;
    EXPECT_FALSE (scratch.file ("none").exists() && scratch.file ("none").getNumberOfChildFiles (juce::File::findFiles) > 0);
}

TEST_F (Batch, NaturalOrderFolderSearchAndCollisions)
{
    // Digits compare by value and letters without case; case and leading zeros only settle ties,
    // and a name comes before any longer name it begins. The last row has numbers too long for a
    // 64-bit integer, so digits cannot simply be converted.
    const struct { const char* a; const char* b; int sign; } order[] = {
        { "g2.mid", "g10.mid", -1 }, { "G2.mid", "g10.mid", -1 }, { "g10.mid", "g9.mid", 1 },
        { "a.mid", "B.mid", -1 }, { "take 2/x.mid", "take 10/a.mid", -1 }, { "g2.mid", "g02.mid", -1 },
        { "g2.mid", "g2.mid", 0 }, { "G2.mid", "g2.mid", -1 }, { "g2", "g2a", -1 }, { "", "a", -1 },
        { "x99999999999999999999999.mid", "x100000000000000000000000.mid", -1 },
    };
    for (const auto& c : order)
    {
        EXPECT_EQ (NaturalOrder::compare (c.a, c.b), c.sign) << c.a << " vs " << c.b;
        // Swapping the names must flip the sign, since sorting with an order that breaks this has
        // no defined result.
        EXPECT_EQ (NaturalOrder::compare (c.b, c.a), -c.sign) << c.a;
    }

    // The extension is recognised whatever its case. notes.txt holds the same kind of data as the
    // others, so only its name can keep it out, and names that start with a dot are left out
    // whether they are files or folders.
    groove ("Set/g10.MID");
    groove ("Set/g2.mid");
    groove ("Set/notes.txt");
    groove (".hidden/x.mid");
    groove ("Set/.y.mid");
    groove ("twice.mid");
    groove ("twice.midi");
    // Following the link would find the same files again under ever longer paths.
    ASSERT_TRUE (scratch.file ("in").createSymbolicLink (scratch.file ("in/Set/loop"), true));   // a loop back to the top

    auto entries = BatchList::fromFolder (scratch.file ("in"));
    // The order and the problems are read only after this call; the folder search alone promises
    // neither.
    BatchList::sortAndCheck (entries);
    juce::StringArray paths, problems;
    for (const auto& e : entries)
    {
        paths.add (e.relativePath);
        problems.add (e.problem);
    }
    EXPECT_EQ (paths, (juce::StringArray { "Set/g2.mid", "Set/g10.MID", "twice.mid", "twice.midi" }));
    EXPECT_TRUE (problems[2].isEmpty());
    // The first entry in order keeps the output and the later one carries the problem, so
    // twice.mid can still be rendered.
    EXPECT_TRUE (problems[3].contains ("twice.wav is also the output of twice.mid")) << problems[3];
    EXPECT_EQ (BatchList::outputPathFor ("Set/g10.MID"), "Set/g10.wav");
    // Only a dot in the file's own name starts an extension; the one in the folder's name must
    // stay.
    EXPECT_EQ (BatchList::outputPathFor ("a.b/noext"), "a.b/noext.wav");
}

TEST_F (Batch, BadValuesAreUsageErrors)
{
    groove ("g.mid");
    const auto list = scratch.file ("in").getFullPathName();
    const auto out = scratch.file ("out").getFullPathName();
    const auto k = kit.getFullPathName();
    // The batch rows give no --kit, so each complaint must come before any about the kit. Some
    // values guard against silent wrapping: 4294967297 is 2^32 + 1 and would turn into 1 job if
    // cut to 32 bits, and 18446744073709551616 is 2^64, one more than the largest seed.
    const struct { juce::StringArray args; const char* says; } cases[] = {
        { { "--batch", list, "--out-dir", out, "--shard", "4/3" }, "--shard must be K/N" },
        { { "--batch", list, "--out-dir", out, "--shard", "1/0" }, "--shard must be K/N" },
        { { "--batch", list, "--out-dir", out, "--shard", "0/3" }, "--shard must be K/N" },
        { { "--batch", list, "--out-dir", out, "--shard", "-1/3" }, "--shard must be K/N" },
        { { "--batch", list, "--out-dir", out, "--shard", "1/99999999999999999999" }, "--shard must be K/N" },
        { { "--batch", list, "--out-dir", out, "--shard", "1/1000001" }, "--shard must be K/N" },
        { { "--batch", list, "--out-dir", out, "--shard", "2" }, "--shard must be K/N" },
        { { "--batch", list, "--list-shard", "1/2/3" }, "--list-shard must be K/N" },
        { { "--batch", list, "--out-dir", out, "--shard", "1/2", "--list-shard", "1/2" }, "not both" },
        { { "--batch", list, "--out-dir", out, "--jobs", "-2" }, "--jobs must be" },
        { { "--batch", list, "--out-dir", out, "--jobs", "0" }, "--jobs must be" },
        { { "--batch", list, "--out-dir", out, "--jobs", "1e9" }, "--jobs must be" },
        { { "--batch", list, "--out-dir", out, "--jobs", "4294967297" }, "--jobs must be" },
        { { "--batch", list, "--out-dir", out, "--jobs", "1025" }, "--jobs must be" },
        { { "--batch", list }, "--out-dir is required" },
        { { "--batch", list, "--out-dir", out, "--midi", "x.mid" }, "leave out --midi and --out" },
        { { "--kit", k, "--midi", "x.mid", "--out", "x.wav", "--jobs", "2" }, "--jobs needs --batch" },
        { { "--kit", k, "--midi", "x.mid", "--out", "x.wav", "--skip-existing" }, "--skip-existing needs --batch" },
        { { "--batch", list, "--out-dir", out, "--annotations", "xml" }, "--annotations must be" },
        { { "--batch", list, "--out-dir", out, "--stems", "tracks" }, "--stems must be" },
        { { "--batch", list, "--out-dir", out, "--no-mix" }, "--no-mix leaves nothing" },
        { { "--batch", list, "--out-dir", out, "--stems", "buses", "--buses", "all" }, "leave out --buses all" },
        { { "--batch", list, "--out-dir", out, "--format", "s32" }, "--format must be" },
        { { "--batch", list, "--out-dir", out, "--seed", "-1" }, "--seed must be" },
        { { "--batch", list, "--out-dir", out, "--seed", "18446744073709551616" }, "--seed must be" },
        { { "--batch", list, "--out-dir", out, "--humanize-time", "-5" }, "--humanize-time must be" },
        { { "--batch", list, "--out-dir", out, "--humanize-time", "1e400" }, "--humanize-time must be" },
        { { "--batch", list, "--out-dir", out, "--humanize-velocity", "200" }, "--humanize-velocity must be" },
        { { "--batch", list, "--out-dir", out, "--humanize-velocity", "2.5" }, "--humanize-velocity must be" },
        { { "--batch", list, "--out-dir", out, "--threads", "4" }, "--threads is for a single render" },
        { { "--kit", k, "--midi", "x.mid", "--out", "x.wav", "--threads", "0" }, "--threads must be" },
        { { "--kit", k, "--midi", "x.mid", "--out", "x.wav", "--threads", "1025" }, "--threads must be" },
    };
    for (const auto& c : cases)
    {
        juce::String output;
        EXPECT_EQ (run (c.args, output), 2) << c.args.joinIntoString (" ") << ": " << output;
        EXPECT_TRUE (output.contains (c.says)) << c.args.joinIntoString (" ") << ": " << output;
        // The final newline is trimmed first, so any newline left would mean a second line, such
        // as the help text printed after the error.
        EXPECT_EQ (output.trimEnd().indexOfChar ('\n'), -1) << "one line: " << output;
    }
    // Checked once after all the cases: had any of them created the output folder, it would still
    // be there.
    EXPECT_FALSE (scratch.file ("out").exists());

    // The largest seed is a good one; --help names every option.
    juce::String output;
    // 2^64 - 1 still fits an unsigned 64-bit integer. Listing a shard checks the option without
    // rendering anything.
    EXPECT_EQ (run ({ "--batch", list, "--list-shard", "1/1", "--seed", "18446744073709551615" }, output), 0) << output;
    EXPECT_EQ (run ({ "--help" }, output), 0);
    for (auto* option : { "--batch", "--out-dir", "--jobs", "--skip-existing", "--shard", "--list-shard", "--format", "--stems",
                          "--mix", "--no-mix", "--annotations", "--humanize-time", "--humanize-velocity", "--seed", "--buses", "--tail", "--threads" })
        EXPECT_TRUE (output.contains (option)) << option;
}

// Every output of the batch is planned before anything is rendered: two on one path, or on
// paths that differ only in case, stop the batch with both named and nothing written.
TEST_F (Batch, CollidingOutputsAreRefusedBeforeAnythingIsWritten)
{
    // In the first case the stem of b.mid for the bus main and the mix of b.main.mid are both
    // b.main.wav. In the last, the two paths would be one file on a disk that ignores case, so
    // they are refused on every disk. The texts also fix the order in which the two outputs are
    // named.
    const struct { const char* what; std::vector<const char*> inputs; juce::StringArray options; juce::String says; } cases[] = {
        { "a bus stem and a mix", { "b.mid", "b.main.mid" }, { "--stems", "buses" },
          "two outputs on one path: " + scratch.file ("out/b.main.wav").getFullPathName() + " (from b.main.mid) and "
              + scratch.file ("out/b.main.wav").getFullPathName() + " (from b.mid)" },
        { "a pad stem and a mix", { "d.mid", "d.pad01-kick.mid" }, { "--stems", "pads" },
          "two outputs on one path: " + scratch.file ("out/d.pad01-kick.wav").getFullPathName() + " (from d.mid) and "
              + scratch.file ("out/d.pad01-kick.wav").getFullPathName() + " (from d.pad01-kick.mid)" },
        { "names differing in case", { "Take.mid", "take.mid" }, {},
          "two outputs on paths that differ only in case: " + scratch.file ("out/Take.wav").getFullPathName() + " (from Take.mid) and "
              + scratch.file ("out/take.wav").getFullPathName() + " (from take.mid)" },
    };
    for (const auto& c : cases)
    {
        // The whole folder is searched, so inputs from the case before would join this one. The
        // output folder needs no clearing, since each case expects it not to exist.
        scratch.file ("in").deleteRecursively();
        int variant = 0;
        for (auto* input : c.inputs)
            groove (input, variant++);
        juce::String output;
        EXPECT_EQ (run (args (scratch.file ("in").getFullPathName(), "out", c.options), output), 1) << c.what << ": " << output;
        EXPECT_TRUE (output.contains (c.says + "; nothing was rendered")) << c.what << ": " << output;
        EXPECT_FALSE (scratch.file ("out").exists()) << c.what;
    }
}

// A kit with a missing sample fails the batch once, before any file, unless allowed.
TEST_F (Batch, AKitWithMissingSamplesFailsOnceBeforeAnyFile)
{
    groove ("a.mid", 1);
    groove ("b.mid", 2);
    // Lies in the small kit's folder, so the relative k.wav finds that kit's sample and gone.wav
    // is the only one missing.
    const auto gappy = scratch.file ("kit/gappy.drumkit");
    gappy.replaceWithText ("<KestrelboxKit version=\"1.0\" numPads=\"12\">"
                           "<Pad index=\"0\" attack=\"0\" samplePath=\"k.wav\"/>"
                           "<Pad index=\"1\" attack=\"0\" samplePath=\"gone.wav\"/></KestrelboxKit>");
    auto a = args (scratch.file ("in").getFullPathName(), "out");
    a.set (1, gappy.getFullPathName());

    juce::String output;
    EXPECT_EQ (run (a, output), 1) << output;
    // Equal first and last positions rule out a second mention, but they are also equal (-1) if
    // the text is absent; the next check is what shows that it is there.
    EXPECT_EQ (output.indexOf ("the kit has 1 missing sample"), output.lastIndexOf ("the kit has 1 missing sample")) << output;
    EXPECT_TRUE (output.contains ("the kit has 1 missing sample (listed above); --allow-missing renders without them")) << output;
    // No summary, because the batch was stopped before its first file.
    EXPECT_FALSE (output.contains ("done")) << output;
    EXPECT_FALSE (scratch.file ("out").exists());

    // Added to the same arguments, so this option alone turns the refusal into two rendered files.
    a.add ("--allow-missing");
    EXPECT_EQ (run (a, output), 0) << output;
    EXPECT_TRUE (output.contains ("done 2, failed 0, skipped 0")) << output;
    EXPECT_EQ (filesUnder (scratch.file ("out")), (std::set<juce::String> { "a.wav", "b.wav" }));
}

// A searched folder holding names that are not valid UTF-8: each is reported by its bytes as
// failed (JUCE cannot open it), the others are rendered.
TEST_F (Batch, NamesThatAreNotUtf8AreReportedByTheirBytes)
{
    groove ("ok.mid", 1);
    groove ("plain.mid", 2);
    groove ("sub/x.mid", 3);
    const auto in = scratch.file ("in").getFullPathName();
    // Neither name can be UTF-8: the byte e9 has to be followed by continuation bytes and a dot is
    // not one, while ff occurs nowhere in UTF-8. The files are therefore made under plain names
    // and renamed by the system call.
    ASSERT_EQ (::rename ((in + "/plain.mid").toRawUTF8(), (in + "/caf\xe9.mid").toRawUTF8()), 0);
    ASSERT_EQ (::rename ((in + "/sub").toRawUTF8(), (in + "/d\xff").toRawUTF8()), 0);

    juce::String output;
    EXPECT_EQ (run (args (in, "out"), output), 1) << output;
    // The double backslash stands for one printed backslash: the message shows the characters
    // \xe9, not the byte itself.
    EXPECT_TRUE (output.contains (in + "/caf\\xe9.mid: the file's name is not valid UTF-8, so it cannot be opened; rename it")) << output;
    EXPECT_TRUE (output.contains (in + "/d\\xff: the folder's name is not valid UTF-8, so it cannot be opened; rename it")) << output;
    // The folder counts as one failure and x.mid inside it is not counted, so the two failures are
    // one file and one folder.
    EXPECT_TRUE (output.contains ("done 1, failed 2, skipped 0")) << output;
    EXPECT_EQ (filesUnder (scratch.file ("out")), (std::set<juce::String> { "ok.wav" }));
}

// Outputs never replace what the batch reads: a MIDI file named like an output refuses the
// whole batch before anything is written; the list itself, in the output folder, fails the file
// whose output it would be. Both stay byte for byte as they were.
TEST_F (Batch, OutputsNeverReplaceTheFilesTheBatchReads)
{
    groove ("a.mid", 1);
    const auto midiNamedWav = groove ("b.wav", 2);   // its output is b.wav: itself
    groove ("list.mid", 3);                          // its output is list.wav: the list
    // Named .wav so that it is exactly the output of list.mid once the output folder is the input
    // folder.
    const auto list = scratch.file ("in/list.wav");
    list.replaceWithText ("a.mid\nb.wav\nlist.mid\n");
    const auto midiBefore = bytesOf (midiNamedWav), listBefore = bytesOf (list);

    juce::String output;
    EXPECT_EQ (run (args (list.getFullPathName(), "in"), output), 1) << output;
    EXPECT_TRUE (output.contains ("the output " + midiNamedWav.getFullPathName() + " (from b.wav) is the MIDI file "
                                  + midiNamedWav.getFullPathName() + " of the batch; nothing was rendered")) << output;
    // a.mid had no conflict of its own, yet it was not rendered: a clash with an input MIDI file
    // stops the whole batch at the planning stage.
    EXPECT_FALSE (scratch.file ("in/a.wav").exists());
    EXPECT_EQ (bytesOf (midiNamedWav), midiBefore);

    // Without b.wav the planning succeeds, which leaves only the clash with the list; that one
    // fails list.mid alone.
    list.replaceWithText ("a.mid\nlist.mid\n");
    // The list has just been rewritten, so the earlier copy no longer serves for the comparison.
    const auto shorterList = bytesOf (list);
    EXPECT_EQ (run (args (list.getFullPathName(), "in"), output), 1) << output;
    EXPECT_TRUE (output.contains ("cannot write " + list.getFullPathName() + ": it is one of the files being read")) << output;
    EXPECT_TRUE (output.contains ("done 1, failed 1, skipped 0")) << output;
    EXPECT_EQ (bytesOf (list), shorterList);
    EXPECT_GT (TestAudio::peak (RenderFixtures::readWav (scratch.file ("in/a.wav")), 0), 0.01f);
}

// The batch, the layer folders and the folder import list the same files in the same order,
// leading-zero ties included: a kit made from a folder and a batch over it never disagree.
TEST (NaturalOrderEverywhere, BatchesLayerFoldersAndFolderImportsAgree)
{
    // In the one order: values first, then fewer leading zeros, and a later difference in
    // the names counts before any zeros.
    const char* const sorted[] = { "hat_9", "Hat_09x", "kick1", "kick01", "kick001", "kick2", "snare_2", "Snare_10", "tom01a", "tom1b" };
    TestAudio::ScratchFolder scratch;
    // Written in reverse so that no listing gets the order from the folder itself.
    for (int i = (int) std::size (sorted); --i >= 0;)
    {
        // Each name gets a .wav for the two audio listings and a .mid for the batch. The .mid
        // files hold no usable MIDI, which does not matter because they are listed and never
        // rendered.
        TestAudio::writeWav (scratch.file (juce::String (sorted[i]) + ".wav"), TestAudio::constant (1, 16, 0.5f), 48000.0);
        ASSERT_TRUE (scratch.file (juce::String (sorted[i]) + ".mid").replaceWithText ("MThd"));
    }
    // None of the names contains a space, so two joined strings are equal only if the names and
    // their order are.
    const auto expected = juce::StringArray (sorted, (int) std::size (sorted)).joinIntoString (" ");

    // Drops the extension so that listings of .wav files can be compared with the batch's .mid
    // files.
    const auto stems = [] (const juce::Array<juce::File>& files)
    {
        juce::StringArray names;
        for (const auto& f : files)
            names.add (f.getFileNameWithoutExtension());
        return names.joinIntoString (" ");
    };
    EXPECT_EQ (stems (LayerFolder::listAudioFiles (scratch.root)), expected);
    EXPECT_EQ (stems (FolderImport::sortedAudioFiles (scratch.root)), expected);

    auto entries = BatchList::fromFolder (scratch.root);
    BatchList::sortAndCheck (entries);
    juce::StringArray batch;
    for (const auto& e : entries)
    {
        // Names that differ only in leading zeros, such as kick1 and kick01, still have separate
        // outputs and must not be reported as a collision.
        EXPECT_TRUE (e.problem.isEmpty()) << e.relativePath << ": " << e.problem;
        batch.add (e.relativePath.upToLastOccurrenceOf (".", false, false));
    }
    EXPECT_EQ (batch.joinIntoString (" "), expected);
}
