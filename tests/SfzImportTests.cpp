/*
 * Tests of the SFZ text parser and of the importer that turns SFZ files into drum pads. The
 * SfzText tests hand strings to Sfz::parse and look at the regions that come back. The fixture's
 * tests mostly write .sfz files, includes and short samples into a scratch folder and read them
 * through sfzImporter into a BankDescription. That bank carries the pads together with a report of
 * what was missing, refused or approximated, and both are checked. Damaged or extreme text has to
 * end in a reported failure or in pads with usable values.
 */
#include "support/TestAudio.h"

#include "persistence/KitImporter.h"
#include "persistence/SfzImporter.h"

namespace
{
    struct SfzFixture : ::testing::Test
    {
        // The file is 64 frames long, more than the end=41 that the tom region asks for.
        void sample (const juce::String& relativePath)
        {
            TestAudio::writeWav (scratch.file ("inst/" + relativePath), TestAudio::constant (1, 64, 0.5f));
        }

        // Makes the folders it needs and replaces earlier text, so a loop can write the same path
        // once per case.
        juce::File write (const juce::String& relativePath, const juce::String& text)
        {
            auto f = scratch.file ("inst/" + relativePath);
            f.getParentDirectory().createDirectory();
            f.replaceWithText (text);
            return f;
        }

        // Compares the importer's result with expectOk and returns the bank even after a failure,
        // because its report is still of interest then.
        BankDescription read (const juce::File& f, bool expectOk = true)
        {
            BankDescription bank;
            EXPECT_EQ (sfzImporter().read (f, {}, bank), expectOk) << bank.report.failure;
            return bank;
        }

        // The pointer leads into the bank passed in, so that bank must be a variable that outlives
        // it. Null means that no pad plays the note.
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
    // c4 is 60, which makes c-1 0 and g9 127, the two ends of the MIDI range. a#9 would be 130 and
    // so gives -1, like text that is no key at all.
    const struct { const char* text; int key; } keys[] = {
        { "36", 36 }, { "c4", 60 }, { "C4", 60 }, { "c#4", 61 }, { "db4", 61 }, { "f#3", 54 }, { "c-1", 0 }, { "g9", 127 },
        { "a#9", -1 }, { "128", -1 }, { "-3", -1 }, { "h2", -1 }, { "c", -1 }, { "", -1 },
    };
    for (auto k : keys)
        EXPECT_EQ (Sfz::keyNumber (k.text), k.key) << k.text;

    // The region inside the block comment must not count, a sample name with spaces ends only
    // where the next opcode begins, and a header may touch the opcode after it.
    const auto parsed = Sfz::parse ("<global> volume=-6 // a comment\n"
                                    "/* a block\n comment <region> sample=no.wav */\n"
                                    "<group> lovel=10 hivel=20 <region> sample=My Kick Drum.wav key=36 pan=-50\n"
                                    "<region>sample=b.wav lokey=37 hikey=38 weird_opcode=1 other=2\n"
                                    "<curve> v000=0\n", juce::File());
    ASSERT_EQ (parsed.regions.size(), 2u);
    EXPECT_EQ (parsed.regions[0].get ("sample"), "My Kick Drum.wav");
    EXPECT_EQ (parsed.regions[0].get ("volume"), "-6");
    EXPECT_EQ (parsed.regions[0].get ("pan"), "-50");
    EXPECT_EQ (parsed.regions[1].get ("lovel"), "10");
    EXPECT_EQ (parsed.regions[1].get ("hikey"), "38");
    EXPECT_EQ (parsed.ignoredOpcodes.at ("weird_opcode"), 1);
    EXPECT_EQ (parsed.ignoredOpcodes.at ("<curve>"), 1);
    EXPECT_EQ (parsed.ignoredOpcodes.at ("v000"), 1);
}

TEST_F (SfzFixture, ADrumKitWithLayersRoundRobinsChokesAndIncludes)
{
    for (auto* s : { "Samples/Kick_Soft.wav", "Samples/Kick Hard 1.wav", "Samples/Kick Hard 2.wav", "Samples/Snare_A.wav",
                     "Samples/Snare_B.wav", "Samples/Snare_C.wav", "Samples/HatOpen.wav", "Samples/HatClosed.wav",
                     "Samples/Tom.wav", "Samples/Crash.wav", "Samples/Ride.wav", "Samples/Release.wav" })
        sample (s);
    // The inner include path fits only when taken from the folder of defs.sfzh; from inst/ it
    // would lead outside. The tom pad on key 45 shows that $TOM was read.
    write ("common/defs.sfzh", "#define $HAT_GROUP 5\n#include \"../common/more.sfzh\"\n");
    write ("common/more.sfzh", "#define $TOM 45\n");
    // The open hat is cut by group 6, but the closed hat names no group that cuts it, so this
    // choke works one way. $HAT_GROUP comes from the other include, so defines have to carry over
    // between files.
    write ("hats.sfzh",
           "<group> group=$HAT_GROUP off_by=6 loop_mode=one_shot\n"
           "<region> sample=HatOpen.wav key=46\n"
           "<group> group=6\n"
           "<region> sample=HatClosed.wav key=42\n");
    // Key c2 is 36. Sample names differ in case from the files, and the default path ends in a
    // backslash. Key 47 has no file and key 48 asks for a generated sine, so neither becomes a pad
    // and eight are left.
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

    ASSERT_EQ (KitImporters::find (sfz), &sfzImporter());
    const auto bank = read (sfz);
    ASSERT_EQ (bank.pads.size(), 8u);   // 36 38 42 45 46 49 50 51, in key order
    int previous = -1;
    for (auto& p : bank.pads)
    {
        // Strictly rising notes also prove that no two pads share one.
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
    // Kick Hard 1 has amplitude=50, yet the layer stays at 1.0, because Kick Hard 2 comes first by
    // seq_position and sets the level.
    EXPECT_NEAR (kick->layers[1].gain, 1.0f, 1e-6f);                              // the lead variation's level
    // Percentages become fractions: pan -40 is -0.4 and sustain 50 is 0.5. These come from the
    // kick's group, while the release and no_loop come from the global header.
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
    EXPECT_NEAR (snare->layers[0].tuning, 1.5f - 22.0f, 1e-5f);                   // keycenter 60: 38 is 22 below
    EXPECT_TRUE (bank.report.notes.joinIntoString ("\n").contains ("lorand"));

    const auto* open = padForNote (bank, 46);
    const auto* closed = padForNote (bank, 42);
    ASSERT_TRUE (open != nullptr && closed != nullptr);
    EXPECT_EQ (open->settings[Settings::oneShot], 1.0f);
    EXPECT_GE (open->settings[Settings::chokeGroup], 1.0f);
    // Both hats land in one choke group although only the open one is cut in the text; the report
    // has to mention the one-way choke.
    EXPECT_EQ (open->settings[Settings::chokeGroup], closed->settings[Settings::chokeGroup]);
    EXPECT_TRUE (bank.report.notes.joinIntoString ("\n").contains ("one-way"));
    const auto* crash = padForNote (bank, 49);
    const auto* ride = padForNote (bank, 51);
    ASSERT_TRUE (crash != nullptr && ride != nullptr);
    // The cymbals cut each other, so they share a group, and it must not be the one the hats use.
    EXPECT_EQ (crash->settings[Settings::chokeGroup], ride->settings[Settings::chokeGroup]);
    EXPECT_NE (crash->settings[Settings::chokeGroup], open->settings[Settings::chokeGroup]);

    const auto* tom = padForNote (bank, 45);
    ASSERT_NE (tom, nullptr);
    // Key 45 lies two semitones above pitch_keycenter=43.
    EXPECT_NEAR (tom->layers[0].tuning, 2.0f, 1e-6f);
    EXPECT_EQ (tom->layers[0].samples[0].offset, 10);
    // `end` names the last frame played, so frames 10 to 41 are 41 - 10 + 1 = 32.
    EXPECT_EQ (tom->layers[0].samples[0].length, 32);

    EXPECT_EQ (bank.report.missing.size(), 1);
    EXPECT_TRUE (bank.report.refused.joinIntoString ("\n").contains ("generated"));
    EXPECT_TRUE (bank.report.notes.joinIntoString ("\n").contains ("mystery (1)"));
    EXPECT_TRUE (bank.report.notes.joinIntoString ("\n").contains ("release"));
}

TEST_F (SfzFixture, DamagedAndHostileText)
{
    sample ("a.wav");
    write ("self.sfzh", "#include \"self.sfzh\"\n<region> sample=a.wav key=40\n");
    // `ok` says whether any pads can be made. A missing include or a header cut off at the end
    // does not spoil a good region, and the extreme numbers must be brought into range, but a
    // region whose only key is out of range leaves nothing to load.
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
        // The wide region spans 128 keys, so the importer has to stop at a limit of its own.
        EXPECT_LE (bank.pads.size(), 64u) << c.what;
        for (auto& p : bank.pads)
            for (auto& l : p.layers)
            {
                // NaN or infinity from the text must not reach the gain or tuning, and the
                // velocity range must not come out reversed.
                EXPECT_TRUE (std::isfinite (l.gain) && std::isfinite (l.tuning)) << c.what;
                EXPECT_LE (l.velocityLow, l.velocityHigh) << c.what;
                for (auto& s : l.samples)
                    EXPECT_TRUE (s.offset >= 0 && (s.length == -1 || s.length > 0)) << c.what;
            }
    }

    const auto deep = Sfz::parse ("#include \"self.sfzh\"\n", scratch.file ("inst"));
    EXPECT_TRUE (deep.problems.joinIntoString ("\n").contains ("deep"));
    // Each level of self.sfzh adds its single region once the include inside it has returned or
    // been refused, so the number of regions equals the depth limit.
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
        // Fatal, because the next line reads the first region.
        ASSERT_EQ (parsed.regions.size(), 1u) << c.what;
        EXPECT_EQ (Sfz::keyNumber (parsed.regions[0].get ("key")), c.expected) << c.what << ": " << parsed.regions[0].get ("key");
    }

    // A define applies from its line on, not to the lines before it.
    const auto parsed = Sfz::parse ("<region> sample=a.wav key=$K\n#define $K 36\n<region> sample=a.wav key=$K\n", juce::File());
    ASSERT_EQ (parsed.regions.size(), 2u);
    // A name used before its define stays as written and is not filled in later.
    EXPECT_EQ (parsed.regions[0].get ("key"), "$K");
    EXPECT_EQ (parsed.regions[1].get ("key"), "36");
}
