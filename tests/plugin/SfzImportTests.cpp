/*
 * Exercises the SFZ importer at three depths: single values and parsed text through Sfz::keyNumber
 * and Sfz::parse, whole instruments through sfzImporter().read, and sound through a loaded kit
 * that is played. The fixture-based tests first write small WAV files and instrument text under
 * one scratch folder, then read the text back into a BankDescription and look pads up by MIDI
 * note. The sample files must be on disk before the read, because a region whose sample can't be
 * found ends up in the report instead of becoming a pad. Tables of cases share one loop, so each
 * row carries its own label for the failure message.
 */
#include "support/SessionLoads.h"
#include "support/KitPlayer.h"
#include "support/TestAudio.h"

#include "kit/formats/KitImporter.h"
#include "kit/formats/SfzImporter.h"

#include <functional>
#include <limits>

namespace
{
    // Files go under "inst/" in the scratch folder, which acts as the instrument's folder: sample
    // paths and includes in the written text are resolved from there.
    struct SfzFixture : ::testing::Test
    {
        // The content is 64 frames at a constant 0.5, as these tests look at file names and
        // settings rather than sound. An offset or end used in a test has to fit in those 64
        // frames to be kept as written.
        void sample (const juce::String& relativePath)
        {
            TestAudio::writeWav (scratch.file ("inst/" + relativePath), TestAudio::constant (1, 64, 0.5f));
        }

        // Overwrites a file of the same name, which lets the table tests reuse one name for case
        // after case. The parent folder is made first, since writing the text would fail without
        // it.
        juce::File write (const juce::String& relativePath, const juce::String& text)
        {
            auto f = scratch.file ("inst/" + relativePath);
            f.getParentDirectory().createDirectory();
            f.replaceWithText (text);
            return f;
        }

        // A wrong result is recorded without stopping the test, and the bank is returned either
        // way, so callers can still inspect the report of an import that was meant to fail.
        BankDescription read (const juce::File& f, bool expectOk = true)
        {
            BankDescription bank;
            EXPECT_EQ (sfzImporter().read (f, {}, bank), expectOk) << bank.report.failure;
            return bank;
        }

        // The result points into bank.pads, so the bank must outlive it; don't pass a temporary.
        // It is nullptr when no pad has the note, which some tests rely on to show that a region
        // made no pad.
        static const PadDescription* padForNote (const BankDescription& bank, int note)
        {
            for (auto& p : bank.pads)
                if ((int) p.settings[Settings::midiNote] == note)
                    return &p;
            return nullptr;
        }

        TestAudio::ScratchFolder scratch;
    };
}

TEST (SfzText, KeyNamesAndOpcodeValues)
{
    // Octaves count from -1, so a name comes to (octave + 1) * 12 plus its step: c4 is 5 * 12 =
    // 60, f#3 is 4 * 12 + 6 = 54 and g9 is 127. One past the range fails like bad text does: a#9
    // would be 130, so it gives -1, as do a missing octave and an empty string.
    const struct { const char* text; int key; } keys[] = {
        { "36", 36 }, { "c4", 60 }, { "C4", 60 }, { "c#4", 61 }, { "db4", 61 }, { "f#3", 54 }, { "c-1", 0 }, { "g9", 127 },
        { "a#9", -1 }, { "128", -1 }, { "-3", -1 }, { "h2", -1 }, { "c", -1 }, { "", -1 },
    };
    for (auto k : keys)
        EXPECT_EQ (Sfz::keyNumber (k.text), k.key) << k.text;

    // The sample name holds spaces, so its value has to run on until the next "name=" and not stop
    // at the first blank. The block comment spans two lines and hides a whole region, and the
    // second region has no space after its header.
    const auto parsed = Sfz::parse ("<global> volume=-6 // a comment\n"
                                    "/* a block\n comment <region> sample=no.wav */\n"
                                    "<group> lovel=10 hivel=20 <region> sample=My Kick Drum.wav key=36 pan=-50\n"
                                    "<region>sample=b.wav lokey=37 hikey=38 weird_opcode=1 other=2\n"
                                    "<curve> v000=0\n", juce::File());
    // Two, as the region inside the block comment doesn't count.
    ASSERT_EQ (parsed.regions.size(), 2u);
    EXPECT_EQ (parsed.regions[0].get ("sample"), "My Kick Drum.wav");
    // Inherited from <global> through <group>, with the line comment after it cut off.
    EXPECT_EQ (parsed.regions[0].get ("volume"), "-6");
    EXPECT_EQ (parsed.regions[0].get ("pan"), "-50");
    EXPECT_EQ (parsed.regions[1].get ("lovel"), "10");
    EXPECT_EQ (parsed.regions[1].get ("hikey"), "38");
    EXPECT_EQ (parsed.ignoredOpcodes.at ("weird_opcode"), 1);
    // An unsupported header is counted under its own name with the brackets, and the opcodes below
    // it are counted separately, as v000 shows.
    EXPECT_EQ (parsed.ignoredOpcodes.at ("<curve>"), 1);
    EXPECT_EQ (parsed.ignoredOpcodes.at ("v000"), 1);
}

TEST_F (SfzFixture, ADrumKitWithLayersRoundRobinsChokesAndIncludes)
{
    // Names here differ in case from some of the text below, and Missing.wav is left out on
    // purpose.
    for (auto* s : { "Samples/Kick_Soft.wav", "Samples/Kick Hard 1.wav", "Samples/Kick Hard 2.wav", "Samples/Snare_A.wav",
                     "Samples/Snare_B.wav", "Samples/Snare_C.wav", "Samples/HatOpen.wav", "Samples/HatClosed.wav",
                     "Samples/Tom.wav", "Samples/Crash.wav", "Samples/Ride.wav", "Samples/Release.wav" })
        sample (s);
    // The path "../common/more.sfzh" leads nowhere from the instrument's folder and works only
    // from common/, so this include depends on the fallback to the including file's own folder.
    // $TOM reaches the main file through two levels of include.
    write ("common/defs.sfzh", "#define $HAT_GROUP 5\n#include \"../common/more.sfzh\"\n");
    write ("common/more.sfzh", "#define $TOM 45\n");
    // Uses $HAT_GROUP from a different include, and the main file's default_path also holds in
    // here. Only the open hat has an off_by, so the choke is written in one direction: group 5 is
    // cut by 6, but 6 names nothing.
    write ("hats.sfzh",
           "<group> group=$HAT_GROUP off_by=6 loop_mode=one_shot\n"
           "<region> sample=HatOpen.wav key=46\n"
           "<group> group=6\n"
           "<region> sample=HatClosed.wav key=42\n");
    // The regions are deliberately out of order, with seq_position 2 before 1 and the lorand
    // ranges starting at 0.66, so the checks below can tell sorting from mere file order. The
    // default_path ends in a backslash, so that separator has to work too.
    const auto sfz = write ("Programs/../kit.sfz",
        "// a small kit\n"
        "#include \"common/defs.sfzh\"\n"
        "<control> default_path=Samples\\\n"
        "<global> ampeg_release=0.5 loop_mode=no_loop\n"
        "<group> key=c2 pan=-40 ampeg_attack=0.01 ampeg_sustain=50\n"
        "<region> sample=kick_SOFT.wav hivel=63 volume=-6\n"
        "<region> sample=Kick Hard 1.wav lovel=64 seq_length=2 seq_position=2 amplitude=50\n"
        "<region> sample=Kick Hard 2.wav lovel=64 seq_length=2 seq_position=1\n"
        "<region> sample=Kick Hard 1.wav lovel=64 trigger=release\n"
        "<group> key=38 tune=50 transpose=1\n"
        "<region> sample=Snare_C.wav lorand=0.66 hirand=1\n"
        "<region> sample=Snare_A.wav lorand=0 hirand=0.33\n"
        "<region> sample=Snare_B.wav lorand=0.33 hirand=0.66\n"
        "#include \"hats.sfzh\"\n"
        "<group> group=7 off_by=8 <region> sample=Crash.wav key=49\n"
        "<group> group=8 off_by=7 <region> sample=Ride.wav key=51\n"
        "<group> <region> sample=Tom.wav key=$TOM pitch_keycenter=43 offset=10 end=41\n"
        "<region> sample=Missing.wav key=47\n"
        "<region> sample=*sine key=48\n"
        "<region> sample=Snare_A.wav key=50 mystery=1\n");

    // Compares addresses: the lookup must hand back the one shared SFZ importer, not just some
    // importer.
    ASSERT_EQ (KitImporters::find (sfz), &sfzImporter());
    const auto bank = read (sfz);
    // Notes 47 and 48 are absent, because one sample is missing and the other is a generated wave.
    ASSERT_EQ (bank.pads.size(), 8u);   // 36 38 42 45 46 49 50 51, in key order
    int previous = -1;
    for (auto& p : bank.pads)
    {
        // Strictly greater, which proves both the order and that no two pads share a note.
        EXPECT_GT ((int) p.settings[Settings::midiNote], previous);
        previous = (int) p.settings[Settings::midiNote];
    }

    const auto* kick = padForNote (bank, 36);
    ASSERT_NE (kick, nullptr);
    ASSERT_EQ (kick->layers.size(), 2u);
    EXPECT_EQ (kick->layers[0].samples[0].file.getFileName(), "Kick_Soft.wav");   // found ignoring case
    EXPECT_FLOAT_EQ (kick->layers[0].velocityHigh, 63.0f / 127.0f);
    // -6 dB is 10^(-6/20), about 0.501.
    EXPECT_NEAR (kick->layers[0].gain, 0.501f, 0.001f);
    ASSERT_EQ (kick->layers[1].samples.size(), 2u);                               // the release region is not a variation
    EXPECT_EQ (kick->layers[1].samples[0].file.getFileName(), "Kick Hard 2.wav"); // seq_position order
    EXPECT_EQ (kick->layers[1].samples[1].file.getFileName(), "Kick Hard 1.wav");
    EXPECT_FLOAT_EQ (kick->layers[1].velocityLow, 64.0f / 127.0f);
    // The amplitude=50 belongs to Kick Hard 1, which is second in the cycle. Had the file's order
    // picked the lead, this would be 0.5.
    EXPECT_NEAR (kick->layers[1].gain, 1.0f, 1e-6f);                              // the lead variation's level
    // Pan and sustain are percentages in the text and fractions here: -40 becomes -0.4 and 50
    // becomes 0.5. The release comes from <global>, as neither the group nor the region sets it.
    EXPECT_NEAR (kick->settings[Settings::pan], -0.4f, 1e-6f);
    EXPECT_NEAR (kick->settings[Settings::attack], 0.01f, 1e-6f);
    EXPECT_NEAR (kick->settings[Settings::sustain], 0.5f, 1e-6f);
    EXPECT_NEAR (kick->settings[Settings::release], 0.5f, 1e-6f);
    EXPECT_EQ (kick->settings[Settings::oneShot], 0.0f);

    const auto* snare = padForNote (bank, 38);
    ASSERT_NE (snare, nullptr);
    ASSERT_EQ (snare->layers.size(), 1u);
    ASSERT_EQ (snare->layers[0].samples.size(), 3u);                              // lorand order
    EXPECT_EQ (snare->layers[0].samples[0].file.getFileName(), "Snare_A.wav");
    EXPECT_EQ (snare->layers[0].samples[2].file.getFileName(), "Snare_C.wav");
    // transpose=1 is a semitone and tune=50 is 50 cents, so together they make 1.5 semitones.
    EXPECT_NEAR (snare->layers[0].tuning, 1.5f, 1e-5f);                           // key=38 is also its pitch centre
    EXPECT_TRUE (bank.report.notes.joinIntoString ("\n").contains ("lorand"));

    const auto* open = padForNote (bank, 46);
    const auto* closed = padForNote (bank, 42);
    ASSERT_TRUE (open != nullptr && closed != nullptr);
    // The group's one_shot overrides the no_loop from <global>.
    EXPECT_EQ (open->settings[Settings::oneShot], 1.0f);
    EXPECT_GE (open->settings[Settings::chokeGroup], 1.0f);
    // Both hats land in one choke group although only one of them asked for it, so each cuts the
    // other. The report has to say so, hence the "one-way" note.
    EXPECT_EQ (open->settings[Settings::chokeGroup], closed->settings[Settings::chokeGroup]);
    EXPECT_TRUE (bank.report.notes.joinIntoString ("\n").contains ("one-way"));
    const auto* crash = padForNote (bank, 49);
    const auto* ride = padForNote (bank, 51);
    ASSERT_TRUE (crash != nullptr && ride != nullptr);
    EXPECT_EQ (crash->settings[Settings::chokeGroup], ride->settings[Settings::chokeGroup]);
    // Crash and ride name each other, 7 and 8, and form a second group that must stay apart from
    // the hats.
    EXPECT_NE (crash->settings[Settings::chokeGroup], open->settings[Settings::chokeGroup]);

    const auto* tom = padForNote (bank, 45);
    ASSERT_NE (tom, nullptr);
    // Key 45 with its centre at 43 plays two semitones up.
    EXPECT_NEAR (tom->layers[0].tuning, 2.0f, 1e-6f);
    EXPECT_EQ (tom->layers[0].samples[0].offset, 10);
    // end names the last frame played, so 10 to 41 is 41 - 10 + 1 = 32 frames.
    EXPECT_EQ (tom->layers[0].samples[0].length, 32);

    EXPECT_EQ (bank.report.missing.size(), 1);
    EXPECT_TRUE (bank.report.refused.joinIntoString ("\n").contains ("generated"));
    EXPECT_TRUE (bank.report.notes.joinIntoString ("\n").contains ("mystery (1)"));
    EXPECT_TRUE (bank.report.notes.joinIntoString ("\n").contains ("release"));
}

TEST_F (SfzFixture, DamagedAndHostileText)
{
    sample ("a.wav");
    // The include comes before the region, so each level opens the next one before it adds its own
    // region.
    write ("self.sfzh", "#include \"self.sfzh\"\n<region> sample=a.wav key=40\n");
    // ok says whether at least one pad can still be made. Damage around a usable region is
    // tolerated: a cut-off header, a missing include or absurd numbers still import. Text that
    // leaves no region with a valid key fails. The wide region covers 128 keys, which is more than
    // the pad limit checked below.
    const struct { const char* what; juce::String text; bool ok; } cases[] = {
        { "empty", "", false },
        { "no regions", "<group> key=36", false },
        { "unterminated header and comment", "<region sample=a.wav key=36 /* never closed", false },
        { "region then cut", "<region> sample=a.wav key=36\n<regi", true },
        { "huge numbers", "<region> sample=a.wav lokey=-5 hikey=1e300 lovel=-1e9 hivel=1e9 volume=1e308 "
                          "pan=nan tune=inf seq_length=99999999999 seq_position=-1 offset=1e300 end=-5 pitch_keycenter=zz", true },
        { "key out of range", "<region> sample=a.wav key=99999999999", false },
        { "recursive include", "#include \"self.sfzh\"\n", true },
        { "missing include", "#include \"nowhere.sfzh\"\n<region> sample=a.wav key=36", true },
        { "define loops", "#define $A $A$A\n<region> sample=a.wav key=36 lovel=$A", true },
        { "wide region", "<region> sample=a.wav lokey=0 hikey=127", true },
    };
    for (auto& c : cases)
    {
        const auto f = write ("case.sfz", c.text);
        const auto bank = read (f, c.ok);
        EXPECT_EQ (bank.report.failed, ! c.ok) << c.what;
        // The limit holds for the region over all 128 keys as well, so the surplus keys must be
        // dropped, not stored.
        EXPECT_LE (bank.pads.size(), 64u) << c.what;
        for (auto& p : bank.pads)
            for (auto& l : p.layers)
            {
                // Guards against inf and nan from the text, such as tune=inf or volume=1e308,
                // getting into the layer's numbers.
                EXPECT_TRUE (std::isfinite (l.gain) && std::isfinite (l.tuning)) << c.what;
                EXPECT_LE (l.velocityLow, l.velocityHigh) << c.what;
                // A length of zero is ruled out: it is -1 or a positive count, even with
                // offset=1e300 and end=-5.
                for (auto& s : l.samples)
                    EXPECT_TRUE (s.offset >= 0 && (s.length == -1 || s.length > 0)) << c.what;
            }
    }

    // The second argument is the folder from which includes are found; the parses without includes
    // pass an empty File.
    const auto deep = Sfz::parse ("#include \"self.sfzh\"\n", scratch.file ("inst"));
    EXPECT_TRUE (deep.problems.joinIntoString ("\n").contains ("deep"));
    // One region for each level that was opened. Reaching the limit refuses only the next include,
    // and each level still reads on to its own region afterwards, so nothing already open is lost.
    EXPECT_EQ ((int) deep.regions.size(), Sfz::Limits().maxIncludeDepth);
}

TEST (SfzText, DefinesTakeTheLongestNameFromTheirLineOn)
{
    // Each case: the text before a region, and the key the region's "key=$..." comes to.
    const struct { const char* what; const char* defines; const char* key; int expected; } cases[] = {
        { "plain", "#define $K 36\n", "$K", 36 },
        { "the longest name wins", "#define $K 3\n#define $KICK 40\n#define $KI 5\n", "$KICK", 40 },
        { "a shorter name inside a longer word", "#define $K 4\n", "$K1", 41 },
        { "redefined: the latest value", "#define $K 36\n#define $K 38\n", "$K", 38 },
        { "a value uses the names defined before it", "#define $B 50\n#define $A $B\n", "$A", 50 },
        { "but not those defined after it", "#define $A $B\n#define $B 50\n", "$A", -1 },
        { "undefined stays as written", "", "$NOPE", -1 },
        { "a name longer than 64 bytes is not defined",
          "#define $AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA 36\n",
          "$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", -1 },
        { "next to other text", "#define $N 4\n", "c$N", 60 },
    };
    for (const auto& c : cases)
    {
        const auto text = juce::String (c.defines) + "<region> sample=a.wav key=" + c.key + "\n";
        const auto parsed = Sfz::parse (text, juce::File());
        // The region is there even when its key is unusable, as parsing keeps the text and leaves
        // the judgement to keyNumber. The assert protects the index below.
        ASSERT_EQ (parsed.regions.size(), 1u) << c.what;
        EXPECT_EQ (Sfz::keyNumber (parsed.regions[0].get ("key")), c.expected) << c.what << ": " << parsed.regions[0].get ("key");
    }

    // A define applies from its line on, not to the lines before it.
    const auto parsed = Sfz::parse ("<region> sample=a.wav key=$K\n#define $K 36\n<region> sample=a.wav key=$K\n", juce::File());
    ASSERT_EQ (parsed.regions.size(), 2u);
    EXPECT_EQ (parsed.regions[0].get ("key"), "$K");
    EXPECT_EQ (parsed.regions[1].get ("key"), "36");
}

TEST_F (SfzFixture, EachOpcodeRuleAsAuthorsWriteIt)
{
    for (auto* s : { "a.wav", "b.wav", "c.wav", "One/a.wav", "Two/a.wav", "D #1.wav" })
        sample (s);
    write ("inc/r.sfzh", "<region> sample=a.wav key=$K #include \"inc/s.sfzh\"\n");
    write ("inc/s.sfzh", "<region> sample=b.wav key=40\n");         // found from the instrument's folder ...
    write ("inc/inc/s.sfzh", "<region> sample=b.wav key=41\n");     // ... before the including file's

    // Every third name of the 30 is written twice, which is 10 extra: 40 opcodes under 30 names.
    juce::String manyIgnored = "<region> sample=a.wav key=36";
    for (int i = 0; i < 30; ++i)
        manyIgnored << " op" << i << "=1" << (i % 3 == 0 ? " op" + juce::String (i) + "=2" : juce::String());

    using Check = std::function<void (const BankDescription&)>;
    // A missing pad is recorded as a failure, and a default pad stands in for it, so a check can
    // go on reading settings without a null pointer.
    auto pad = [] (const BankDescription& bank, int note)
    {
        const auto* p = padForNote (bank, note);
        EXPECT_NE (p, nullptr) << "no pad for note " << note;
        static const PadDescription none = PadDescription::defaults (0);
        return p != nullptr ? p : &none;
    };
    auto layer = [&] (const BankDescription& bank, int note) -> const LayerDescription&
    {
        static const LayerDescription none = []
        {
            LayerDescription l;
            l.tuning = l.velocityLow = l.velocityHigh = std::numeric_limits<float>::quiet_NaN();
            return l;
        }();
        const auto* p = pad (bank, note);
        return p->layers.empty() || p->layers[0].samples.empty() ? none : p->layers[0];
    };
    auto notes = [] (const BankDescription& bank) { return bank.report.notes.joinIntoString ("\n"); };
    // Gives the full path, because several folders hold an a.wav and only the folder tells them
    // apart. An empty string for a missing layer fails the endsWith checks.
    auto fileOf = [&] (const BankDescription& bank, int note)
    {
        const auto& l = layer (bank, note);
        return l.samples.empty() ? juce::String() : l.samples[0].file.getFullPathName();
    };

    // Each row gives the text, the expected number of pads and a check on the bank. In the first
    // rows, the order of opcodes matters: key sets the range and the centre, so key=40 then
    // pitch_keycenter=38 tunes by +2, while pitch_keycenter=30 then key=45 ends at 0. With key=40
    // lokey=38, the notes 38, 39 and 40 become three pads, and 38 plays at -2.
    const struct { const char* what; juce::String text; size_t pads; Check check; } cases[] = {
        { "key is the range and the pitch centre",
          "<region> sample=a.wav key=36\n<region> sample=a.wav key=c5\n", 2,
          [&] (auto& bank) { EXPECT_EQ (layer (bank, 36).tuning, 0.0f); EXPECT_EQ (layer (bank, 72).tuning, 0.0f); } },
        { "pitch_keycenter after key moves the centre, before it is replaced",
          "<group> key=40\n<region> sample=a.wav pitch_keycenter=38\n<region> sample=a.wav pitch_keycenter=30 key=45\n", 2,
          [&] (auto& bank) { EXPECT_EQ (layer (bank, 40).tuning, 2.0f); EXPECT_EQ (layer (bank, 45).tuning, 0.0f); } },
        { "lokey after key widens the range around key's centre",
          "<region> sample=a.wav key=40 lokey=38\n", 3,
          [&] (auto& bank) { EXPECT_EQ (layer (bank, 38).tuning, -2.0f); EXPECT_EQ (layer (bank, 40).tuning, 0.0f); } },
        { "a cycle whose first region leaves seq_position at 1",
          "<group> key=38 seq_length=3\n<region> sample=a.wav\n<region> sample=c.wav seq_position=3\n<region> sample=b.wav seq_position=2\n"
          "<region> sample=b.wav seq_position=4\n", 1,
          [&] (auto& bank)
          {
              const auto& layers = pad (bank, 38)->layers;
              ASSERT_EQ (layers.size(), 1u);
              // The region at seq_position=4 lies outside a cycle of 3, so it is left out and
              // reported. The others are sorted by position, with the unset one first.
              ASSERT_EQ (layers[0].samples.size(), 3u);
              EXPECT_EQ (layers[0].samples[0].file.getFileName(), "a.wav");
              EXPECT_EQ (layers[0].samples[1].file.getFileName(), "b.wav");
              EXPECT_EQ (layers[0].samples[2].file.getFileName(), "c.wav");
              EXPECT_TRUE (notes (bank).contains ("1 regions at a seq_position beyond"));
          } },
        { "default_path from its <control> on, each <control> starting again",
          "<region> sample=a.wav key=36\n<control> default_path=One/\n<region> sample=a.wav key=37\n"
          "<control> default_path=Two/ <region> sample=a.wav key=38\n<control>\n<region> sample=a.wav key=39\n", 4,
          [&] (auto& bank)
          {
              EXPECT_TRUE (fileOf (bank, 36).endsWith ("inst/a.wav"));
              EXPECT_TRUE (fileOf (bank, 37).endsWith ("inst/One/a.wav"));
              EXPECT_TRUE (fileOf (bank, 38).endsWith ("inst/Two/a.wav"));
              // The bare <control> clears the path, so this is the instrument's folder again.
              EXPECT_TRUE (fileOf (bank, 39).endsWith ("inst/a.wav"));
          } },
        { "note and octave offsets from their <control> on, each replaced when set again",
          "<region> sample=a.wav key=36\n<control> note_offset=1\n<region> sample=a.wav key=40\n"
          "<control> octave_offset=1\n<region> sample=a.wav key=50\n<control> note_offset=2\n<region> sample=a.wav key=60\n", 4,
          [&] (auto& bank)
          {
              // Unlike default_path, an offset outlives the next <control> until it is set again:
              // 40 + 1 = 41, then 50 + 1 + 12 = 63, then 60 + 2 + 12 = 74. A tuning of 0 shows
              // that the pitch centre moves along with the key.
              for (int note : { 36, 41, 63, 74 })
                  EXPECT_EQ (layer (bank, note).tuning, 0.0f) << note;
          } },
        { "negative group numbers choke",
          "<group> group=-1 off_by=-2\n<region> sample=a.wav key=42\n<group> group=-2 off_by=-1\n<region> sample=a.wav key=46\n"
          "<group> group=1 off_by=2\n<region> sample=a.wav key=49\n<group> group=2 off_by=1\n<region> sample=a.wav key=51\n", 4,
          [&] (auto& bank)
          {
              const auto hats = pad (bank, 42)->settings[Settings::chokeGroup], cymbals = pad (bank, 49)->settings[Settings::chokeGroup];
              EXPECT_GE (hats, 1.0f);
              EXPECT_EQ (pad (bank, 46)->settings[Settings::chokeGroup], hats);
              EXPECT_GE (cymbals, 1.0f);
              EXPECT_EQ (pad (bank, 51)->settings[Settings::chokeGroup], cymbals);
              // Groups -1 and -2 must not be taken for 1 and 2; dropping the sign would merge the
              // hats with the cymbals.
              EXPECT_NE (hats, cymbals);
          } },
        { "regions only controllers play are not pads",
          "<region> sample=a.wav lokey=-1 hikey=-1 on_locc64=64 on_hicc64=127\n<region> sample=b.wav key=-1\n"
          "<region> sample=a.wav lokey=50 hikey=-1\n<region> sample=a.wav key=36\n", 1,
          [&] (auto& bank) { pad (bank, 36); EXPECT_TRUE (notes (bank).contains ("3 regions played only by controllers")); } },
        { "directives anywhere on a line, include paths with defines, from the instrument's folder",
          "#define $DIR inc #define $K 36 <group> hivel=100 #include \"$DIR/r.sfzh\" #define $K 38 #include \"$DIR/r.sfzh\"\n", 3,
          [&] (auto& bank)
          {
              // The same file is included twice with $K changed in between, giving 36 and then 38,
              // and both times it brings in key 40, which still makes one pad. The group's
              // hivel=100 has to carry over into the included regions.
              for (int note : { 36, 38, 40 })
                  EXPECT_FLOAT_EQ (layer (bank, note).velocityHigh, 100.0f / 127.0f) << note;
              // Key 41 is in the copy beside the including file, so a pad here would mean the
              // folders were searched in the wrong order.
              EXPECT_EQ (padForNote (bank, 41), nullptr);
          } },
        { "a '#' inside a sample name is no directive",
          "<region> sample=D #1.wav key=45 #define $K 46 <region> sample=D #1.wav key=$K\n", 2,
          [&] (auto& bank) { EXPECT_TRUE (fileOf (bank, 45).endsWith ("D #1.wav")); EXPECT_TRUE (fileOf (bank, 46).endsWith ("D #1.wav")); } },
        { "a define's value is one word",
          "#define $K 36 lovel=20\n<region> sample=a.wav key=$K\n", 1,
          [&] (auto& bank) { EXPECT_EQ (layer (bank, 36).velocityLow, 0.0f); } },
        { "attack 0 unless ampeg_attack says",
          "<region> sample=a.wav key=36\n<region> sample=a.wav key=38 ampeg_attack=0.02\n", 2,
          [&] (auto& bank)
          {
              EXPECT_EQ (pad (bank, 36)->settings[Settings::attack], 0.0f);
              EXPECT_NEAR (pad (bank, 38)->settings[Settings::attack], 0.02f, 1e-6f);
          } },
        { "every ignored opcode with its count", manyIgnored, 1,
          [&] (auto& bank)
          {
              const auto text = notes (bank);
              EXPECT_TRUE (text.contains ("ignored 40 opcodes")) << text;
              // The " (" after the name keeps op1 from matching op10, and the loop over all 30
              // names shows that the list isn't cut short.
              for (int i = 0; i < 30; ++i)
                  EXPECT_TRUE (text.contains ("op" + juce::String (i) + " (" + (i % 3 == 0 ? "2" : "1") + ")")) << i << ": " << text;
          } },
    };
    for (const auto& c : cases)
    {
        // Puts the case's name on failures raised inside the helpers and the check, which don't
        // know it themselves.
        SCOPED_TRACE (c.what);
        const auto bank = read (write ("rule.sfz", c.text));
        EXPECT_EQ (bank.pads.size(), c.pads);
        c.check (bank);
    }
}

TEST_F (SfzFixture, KeyedPadsPlayTheirSamplesAsWrittenAtOnce)
{
    // A ramp shows a transposed or faded-in sample frame by frame; constants name the variation.
    TestAudio::writeWav (scratch.file ("inst/ramp.wav"), TestAudio::ramp (1, 2000));
    // Far enough apart that a wrong variation can't pass for the right one within the tolerance
    // used below.
    const float levels[] = { 0.1f, 0.2f, 0.3f };
    for (int i = 0; i < 3; ++i)
        TestAudio::writeWav (scratch.file ("inst/v" + juce::String (i + 1) + ".wav"), TestAudio::constant (1, 2000, levels[i]));
    // v3 is written before v2, so hits that follow the file's order would be caught.
    const auto sfz = write ("played.sfz", "<region> sample=ramp.wav key=36\n"
                                          "<group> key=38 seq_length=3\n<region> sample=v1.wav\n"
                                          "<region> sample=v3.wav seq_position=3\n<region> sample=v2.wav seq_position=2\n");
    KitPlayer player;
    ASSERT_FALSE (SessionLoads::loadKit (player.p.session(), sfz).failed);
    // Searches the loaded session by note, because a pad's index is its place in the kit and not
    // its note. Gives -1 if there is none.
    auto padIndex = [&] (int note)
    {
        for (int i = 0; i < player.p.getNumPads(); ++i)
            if ((int) player.p.pads[(size_t) i].get (Settings::midiNote) == note)
                return i;
        return -1;
    };
    const int ramp = padIndex (36), cycle = padIndex (38);
    ASSERT_TRUE (ramp >= 0 && cycle >= 0);
    for (int pad : { ramp, cycle })
    {
        // Transparent but for the attack the import gave.
        const auto attack = player.p.pads[(size_t) pad].get (Settings::attack);
        EXPECT_EQ (attack, 0.0f);
        // The attack is read before this call and put back after it, so a fade-in from the import
        // would still show in the comparisons below.
        player.makeTransparent (pad);
        player.p.pads[(size_t) pad].set (Settings::attack, attack);
    }

    double rate = 0.0;
    const auto source = KitPlayer::readFile (scratch.file ("inst/ramp.wav"), rate);
    // readFile fills in rate, so it has to come first. Running the player at the file's own rate
    // lets the output be compared with the source frame by frame.
    player.prepare (rate);
    EXPECT_LT (KitPlayer::mismatch (player.hit (36, 127, 1000), source, 1.0f, 1000), 1.0e-4f);

    // A centred pan gives each side cos(pi/4), about 0.707, so the 0.1 sample is expected at about
    // 0.0707.
    const float side = std::cos (juce::MathConstants<float>::pi / 4.0f);
    // The second round shows that the cycle starts again at v1 after v3.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 3; ++i)
        {
            const auto out = player.hit (38, 127, 256);
            // Frame 0 must already be at full level, which any fade-in would break; frame 200
            // shows that the level holds.
            EXPECT_NEAR (out.getSample (0, 0), levels[i] * side, 1.0e-4f) << "hit " << i << " of round " << round;
            EXPECT_NEAR (out.getSample (0, 200), levels[i] * side, 1.0e-4f) << "hit " << i << " of round " << round;
        }
}

// Buses by kind of drum: the region's label (else its sample's name) says it, else its note;
// never the pad's position in the kit.
TEST_F (SfzFixture, EachKeyGoesToTheBusOfItsKind)
{
    // Single letters say nothing about the kind of drum, so those regions fall back on their note,
    // while hat and Kick can be recognised by name.
    for (auto* name : { "a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "hat.wav", "Kick.wav", "x.wav" })
        sample (name);
    const auto file = write ("kit.sfz",
        "<region> sample=a.wav key=38\n"                                      // snare by note
        "<region> sample=b.wav key=42\n"                                      // closed hat by note
        "<region> sample=c.wav key=49\n"                                      // crash by note
        "<region> sample=d.wav key=45\n"                                      // tom by note
        "<region> sample=e.wav key=54\n"                                      // tambourine by note
        "<region> sample=hat.wav key=36\n"                                    // the name beats the note
        "<region> sample=Kick.wav key=60\n"
        "<region> sample=x.wav key=100 region_label=Ride Bell\n");            // a label names it
    const auto bank = read (file);
    // Note 36 goes to HiHat because its sample is called hat, and note 100 to Cymbals through its
    // label, as x.wav gives no hint.
    const struct { int note; const char* bus; } cases[] = {
        { 38, "Snare" }, { 42, "HiHat" }, { 49, "Cymbals" }, { 45, "Toms" }, { 54, "Perc" }, { 36, "HiHat" }, { 60, "Kick" }, { 100, "Cymbals" },
    };
    for (auto& c : cases)
    {
        const auto* pad = padForNote (bank, c.note);
        ASSERT_NE (pad, nullptr) << c.note;
        // The bus is kept as a float setting, so it is rounded to an index before its name is
        // looked up. The names are compared as text, not as pointers.
        EXPECT_STREQ (Settings::busName (juce::roundToInt (pad->settings[Settings::outputBus])), c.bus) << c.note;
    }
}
