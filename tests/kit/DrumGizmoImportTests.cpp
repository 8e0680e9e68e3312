// DrumGizmo kits read through the importer registry, as a load reads them: pads, notes and
// chokes from the MIDI map and the instruments, the microphone channels with their pans and
// buses, each sample as one hit on every microphone, bleed, powers, and what the report says.
// Every kit is written here, small: a few channels, one or two instruments, 16-frame WAVs.

#include "support/TestAudio.h"

#include "kit/formats/DrumGizmoImporter.h"
#include "kit/formats/HydrogenImporter.h"
#include "kit/formats/KitImporter.h"

#include <gtest/gtest.h>

namespace
{
    // One <audiofile> element. fileChannel counts from 1, as the filechannel attribute does, while
    // the bank counts from 0: filechannel 4 here is expected back as fileChannel 3. The number
    // also sizes the WAV that KitWriter writes.
    struct Audio
    {
        juce::String channel, file;
        int fileChannel = 1;
    };

    // One <sample> element with its recordings in the order they are written. The power reaches
    // the file only for version 2.0 instruments; beside a <velocities> text it is ignored.
    struct Sample
    {
        juce::String name;
        float power = 0.5f;
        std::vector<Audio> audio;
    };

    // One <channelmap> of the kit file. An empty main leaves the attribute out, which is not the
    // same document as main="false"; the bleed test needs both.
    struct Map
    {
        juce::String in, out, main;      // main: "", "true" or "false"
    };

    // The tests fill this by position, as in { "Kick", "", maps, samples, {} }, so adding or
    // moving a field changes what those initialisers mean.
    struct Instrument
    {
        juce::String name, group;
        std::vector<Map> maps;
        std::vector<Sample> samples;
        juce::String velocities;         // version 1.0 when not empty: the <velocities> element
    };

    /** A kit folder: drumkit.xml (or another name), its instruments, their WAVs (each of the
        channel count the samples ask of it) and any MIDI maps. */
    struct KitWriter
    {
        TestAudio::ScratchFolder scratch;
        juce::StringArray channels;
        std::vector<Instrument> instruments;
        // These counts are applied after the ones worked out from the samples, so an entry wins
        // even when it is smaller. That is how a sample can ask for channel 3 of a file that holds
        // 2. An entry also gets its WAV written when no sample names the file.
        std::map<juce::String, int> fileChannels;      // a file's channels, when not the most its samples name

        // Writes everything to disk in one pass over the instruments: each instrument file as its
        // text is complete, then the WAVs, whose channel counts are known only after all samples
        // were seen, and the kit file last. Names go into the XML unescaped, so they must hold no
        // quotes, ampersands or angle brackets. MIDI maps are not written here; midimap() makes
        // them separately.
        juce::File write (const juce::String& kitName = "drumkit.xml") const
        {
            juce::String kit = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<drumkit name=\"Test kit\">\n<channels>\n";
            for (const auto& c : channels)
                kit << "<channel name=\"" << c << "\"/>\n";
            kit << "</channels>\n<instruments>\n";
            std::map<juce::String, int> wavChannels;
            for (const auto& i : instruments)
            {
                // The instrument file takes the instrument's name and lies beside the kit file, so
                // "Kick" gives Kick.xml. Two instruments of one name, or an instrument named like
                // the kit file, would overwrite each other.
                kit << "<instrument name=\"" << i.name << "\" group=\"" << i.group << "\" file=\"" << i.name << ".xml\">\n";
                for (const auto& m : i.maps)
                    kit << "<channelmap in=\"" << m.in << "\" out=\"" << m.out << "\""
                        << (m.main.isNotEmpty() ? " main=\"" + m.main + "\"" : juce::String()) << "/>\n";
                kit << "</instrument>\n";

                juce::String text;
                // The version follows from the velocities text: with it the file is 1.0 and its
                // samples get no power, without it 2.0 and each sample carries one.
                text << "<?xml version=\"1.0\"?>\n<instrument version=\"" << (i.velocities.isEmpty() ? "2.0" : "1.0")
                     << "\" name=\"" << i.name << "\">\n<samples>\n";
                for (const auto& s : i.samples)
                {
                    text << "<sample name=\"" << s.name << "\"";
                    if (i.velocities.isEmpty())
                        text << " power=\"" << s.power << "\"";
                    text << ">\n";
                    for (const auto& a : s.audio)
                    {
                        text << "<audiofile channel=\"" << a.channel << "\" file=\"" << a.file << "\" filechannel=\""
                             << a.fileChannel << "\"/>\n";
                        // A file seen for the first time starts at 0, and the highest channel
                        // asked of it stays. Channels 1, 2, 3 and 4 of Kick0.wav leave 4, so one
                        // WAV of four channels is written; a file named just with channel 1
                        // becomes mono.
                        auto& n = wavChannels[a.file];
                        n = juce::jmax (n, a.fileChannel);
                    }
                    text << "</sample>\n";
                }
                text << "</samples>\n" << i.velocities << "</instrument>\n";
                scratch.file (i.name + ".xml").replaceWithText (text);
            }
            kit << "</instruments>\n</drumkit>\n";
            // Must come after the loop over the instruments, or the counts found there would raise
            // these again.
            for (const auto& [given, count] : fileChannels)
                wavChannels[given] = count;
            // A file whose name starts with "absent" is named in the XML but not written, which is
            // how a test gets a missing recording.
            for (const auto& [file, count] : wavChannels)
                if (! file.startsWith ("absent"))
                    TestAudio::writeWav (scratch.file (file), TestAudio::constant (count, 16, 0.25f), 44100.0, 16);
            const auto kitFile = scratch.file (kitName);
            kitFile.replaceWithText (kit);
            return kitFile;
        }

        // Writes at once, on its own: call it before the load that should find the map. The
        // entries are raw <map> elements, so a test can also put in odd ones.
        juce::File midimap (const juce::String& name, const juce::String& entries) const
        {
            const auto f = scratch.file (name);
            f.replaceWithText ("<?xml version=\"1.0\"?>\n<midimap>\n" + entries + "</midimap>\n");
            return f;
        }
    };

    /** One instrument heard on every channel of the kit, a mono file per channel per sample. */
    Instrument onEveryChannel (const juce::String& name, const juce::StringArray& channels, int samples)
    {
        Instrument i { name, "", {}, {}, {} };
        // Each channel is mapped to itself with main left out, so nothing is marked as bleed until
        // a test sets a main.
        for (const auto& c : channels)
            i.maps.push_back ({ c, c, "" });
        for (int s = 0; s < samples; ++s)
        {
            // Powers rise with the index and end at 1: three samples get 1/3, 2/3 and 1, a single
            // one gets 1. Tests that need another order overwrite them.
            Sample sample { name + juce::String (s), (float) (s + 1) / (float) samples, {} };
            // File names join instrument, sample number and channel, as in "Kick-2-OH_R.wav". The
            // tests spell these names out when they check which recording landed where, so the
            // pattern must stay as it is.
            for (const auto& c : channels)
                sample.audio.push_back ({ c, name + "-" + juce::String (s) + "-" + c + ".wav", 1 });
            i.samples.push_back (sample);
        }
        return i;
    }

    // Finds the importer through the registry instead of calling DrumGizmo's directly, so each
    // load also checks that the kit is recognised. The result of read() is not looked at: callers
    // test bank.report.failed. A default File for the map means that none was given and the
    // importer has to choose.
    BankDescription load (const juce::File& kit, const juce::File& midimap = {})
    {
        BankDescription bank;
        const auto* importer = KitImporters::find (kit);
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns a bank. The null check below does the leaving instead.
        EXPECT_EQ (importer, &drumGizmoImporter()) << kit.getFullPathName();
        if (importer == nullptr)
            return bank;
        KitImporter::Options options;
        options.midimap = midimap;
        importer->read (kit, options, bank);
        return bank;
    }

    // Joins the report's four lists for searching and for failure messages. The failure text is a
    // field apart and is not included, so tests of refused loads read report.failure themselves.
    juce::StringArray lines (const LoadReport& r)
    {
        juce::StringArray all;
        all.addArray (r.missing);
        all.addArray (r.refused);
        all.addArray (r.dropped);
        all.addArray (r.notes);
        return all;
    }

    // The fragment must lie within a single line, and letter case counts.
    bool hasLine (const LoadReport& r, const juce::String& fragment)
    {
        for (const auto& l : lines (r))
            if (l.contains (fragment))
                return true;
        return false;
    }

    // Points into bank.pads, so the bank must stay alive and its pads unchanged while the result
    // is used. Null when no pad has the name; of two pads with one name the first is returned.
    const PadDescription* pad (const BankDescription& bank, const juce::String& name)
    {
        for (const auto& p : bank.pads)
            if (p.name == name)
                return &p;
        return nullptr;
    }

    // Rounded to int so that notes and choke groups can be compared exactly.
    int setting (const PadDescription& p, int s) { return juce::roundToInt (p.settings[(size_t) s]); }
}

// Loads the same kit twice, stored once with a mono file per microphone and once with multichannel
// files for the kick. Both must give the same pads, layers and hits; they may differ just in which
// file and which channel of it a stream names.
TEST (DrumGizmoImport, EachSampleIsOneHitOnEveryMicrophoneInBothFileForms)
{
    const juce::StringArray channels { "Kick", "Snare", "OH_L", "OH_R" };
    struct Case
    {
        const char* form;
        bool multichannel;
    };
    for (const auto& c : { Case { "a file per microphone", false }, Case { "one file holding them all", true } })
    {
        SCOPED_TRACE (c.form);
        KitWriter kit;
        kit.channels = channels;
        auto kick = onEveryChannel ("Kick", channels, 3);
        // Turns the kick's four files per sample into one: sample "Kick0" now names Kick0.wav for
        // all four microphones, with filechannel 1 to 4. The hats keep their mono files in both
        // forms.
        if (c.multichannel)
            for (auto& s : kick.samples)
                for (int m = 0; m < (int) s.audio.size(); ++m)
                    s.audio[(size_t) m] = { channels[m], s.name + ".wav", m + 1 };
        // With 0.9 and 0.1 set here, Kick1 keeps its 2/3, so rising power gives Kick2, Kick1,
        // Kick0, the reverse of the file's order.
        kick.samples[0].power = 0.9f;      // listed out of order: the layer is by power
        kick.samples[2].power = 0.1f;
        kit.instruments = { kick, onEveryChannel ("HihatClosed", channels, 1), onEveryChannel ("HihatOpen", channels, 1) };
        // The shared group name is what should become a common choke group. The kick's group stays
        // empty, so it has to stay out of it.
        kit.instruments[1].group = kit.instruments[2].group = "hihat";
        // The kick is given two notes, the higher one first. The pad can sit on one note, so the
        // expected result shows that the lowest is taken, not the first listed, and that the other
        // is reported.
        kit.midimap ("midimap.xml", "<map note=\"36\" instr=\"Kick\"/><map note=\"42\" instr=\"HihatClosed\"/>"
                                    "<map note=\"46\" instr=\"HihatOpen\"/><map note=\"35\" instr=\"Kick\"/>");
        const auto bank = load (kit.write());
        ASSERT_FALSE (bank.report.failed) << bank.report.failure;

        ASSERT_EQ (bank.micChannels.size(), 4u);
        for (int m = 0; m < 4; ++m)
        {
            EXPECT_EQ (bank.micChannels[(size_t) m].name, channels[m]);
            EXPECT_EQ (bank.micChannels[(size_t) m].numChannels, 1);
        }

        ASSERT_EQ (bank.pads.size(), 3u);
        const auto& k = bank.pads[0];
        EXPECT_EQ (k.name, "Kick");
        EXPECT_EQ (setting (k, Settings::midiNote), 35);
        EXPECT_TRUE (hasLine (bank.report, "Kick: on note 35; the MIDI map also gives it 36"));
        EXPECT_EQ (setting (*pad (bank, "HihatClosed"), Settings::midiNote), 42);
        EXPECT_EQ (setting (*pad (bank, "HihatOpen"), Settings::midiNote), 46);
        // A choke group of 1 or more means the pad chokes. The number itself is left open: it is
        // enough that both hats share it and that the kick is below 1.
        EXPECT_GE (setting (*pad (bank, "HihatOpen"), Settings::chokeGroup), 1);
        EXPECT_EQ (setting (*pad (bank, "HihatOpen"), Settings::chokeGroup), setting (*pad (bank, "HihatClosed"), Settings::chokeGroup));
        EXPECT_LT (setting (k, Settings::chokeGroup), 1);

        // The powers do not split the velocity range: one layer covers 0 to 1 and picks among its
        // hits by power.
        ASSERT_EQ (k.layers.size(), 1u);
        const auto& layer = k.layers[0];
        EXPECT_TRUE (layer.choiceByPower);
        EXPECT_EQ (layer.velocityLow, 0.0f);
        EXPECT_EQ (layer.velocityHigh, 1.0f);
        ASSERT_EQ (layer.samples.size(), 3u);
        ASSERT_EQ (layer.hits.size(), 3u);
        // In rising order of power, which is the order the layer must hold its hits in. The names
        // below run in parallel with these.
        const float powers[] = { 0.1f, 2.0f / 3.0f, 0.9f };
        const char* names[] = { "Kick2", "Kick1", "Kick0" };
        for (size_t v = 0; v < 3; ++v)
        {
            SCOPED_TRACE (names[v]);
            const auto& hit = layer.hits[v];
            EXPECT_NEAR (hit.power, powers[v], 1.0e-5f);
            // A hit's own sample is its first stream and the other microphones follow in kit
            // order. So others[0] is microphone 1, and others[2], checked further down, is
            // microphone 3, OH_R.
            EXPECT_EQ (hit.first.micChannel, 0);
            EXPECT_FALSE (hit.first.bleed);
            ASSERT_EQ (hit.others.size(), 3u);
            for (int m = 1; m < 4; ++m)
                EXPECT_EQ (hit.others[(size_t) m - 1].placement.micChannel, m);
            const juce::String kick (names[v]);
            // The forms differ here. In a shared file the channel counts from 0, so filechannel 1
            // becomes 0 and filechannel 4 becomes 3. A mono file gives -1 and no channel number.
            if (c.multichannel)
            {
                EXPECT_EQ (layer.samples[v].file.getFileName(), kick + ".wav");
                EXPECT_EQ (layer.samples[v].fileChannel, 0);
                EXPECT_EQ (hit.others[2].sample.file.getFileName(), kick + ".wav");
                EXPECT_EQ (hit.others[2].sample.fileChannel, 3);
            }
            else
            {
                // The last character of the sample name is its number: "Kick2" gives "2" and so
                // the file Kick-2-Kick.wav.
                EXPECT_EQ (layer.samples[v].file.getFileName(), "Kick-" + kick.getLastCharacters (1) + "-Kick.wav");
                EXPECT_EQ (layer.samples[v].fileChannel, -1);
                EXPECT_EQ (hit.others[2].sample.file.getFileName(), "Kick-" + kick.getLastCharacters (1) + "-OH_R.wav");
                EXPECT_EQ (hit.others[2].sample.fileChannel, -1);
            }
        }
        EXPECT_EQ (bank.report.padsLoaded, 3);
        // Three kick samples and one for each hat make 5, on 4 microphones: 20. This holds in both
        // forms, so it counts streams and not files on disk; in the multichannel form there are
        // just 3 + 4 + 4 = 11 of those.
        EXPECT_EQ (bank.report.filesLoaded, 5 * 4);
    }
}

TEST (DrumGizmoImport, OnlyOverheadAndRoomPairsArePannedByTheirNames)
{
    // The pans run parallel to the channels. A pan of 0 doubles as "not guessed", so the loop
    // below needs no separate list of flags.
    struct Case
    {
        juce::StringArray channels;
        std::vector<float> pans;
        juce::StringArray guessed;       // the report's lines for them
    };
    // The first rows vary the spelling: underscore, space or no separator, whole words, mixed
    // case. The last ones lack a condition each: no partner, a name that is neither overhead nor
    // room, or two halves with different names.
    const std::vector<Case> cases {
        { { "KdrumL", "KdrumR", "Snare" }, { 0.0f, 0.0f, 0.0f }, {} },
        { { "OH_L", "OH_R", "Kick" }, { -1.0f, 1.0f, 0.0f }, { "OH_L panned hard left", "OH_R panned hard right" } },
        { { "Amb L", "Amb R" }, { -1.0f, 1.0f }, { "Amb L panned hard left", "Amb R panned hard right" } },
        { { "AmbL", "AmbR", "OHL", "OHR" }, { -1.0f, 1.0f, -1.0f, 1.0f }, { "OHL panned hard left" } },
        { { "OverheadLeft", "OverheadRight" }, { -1.0f, 1.0f }, { "OverheadRight panned hard right" } },
        { { "room_l", "ROOM_R" }, { -1.0f, 1.0f }, { "room_l panned hard left" } },
        { { "OH_L", "Kick" }, { 0.0f, 0.0f }, {} },                  // no partner
        { { "TomL", "TomR" }, { 0.0f, 0.0f }, {} },                  // not a room or overhead
        { { "OH_L", "Amb_R" }, { 0.0f, 0.0f }, {} },                 // not the same name
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channels.joinIntoString (", "));
        KitWriter kit;
        kit.channels = c.channels;
        // The kit needs an instrument that plays, since a kit with nothing to play fails to load;
        // which one it is does not matter to the pans.
        kit.instruments = { onEveryChannel ("Kick", c.channels, 1) };
        const auto bank = load (kit.write());
        ASSERT_FALSE (bank.report.failed) << bank.report.failure;
        ASSERT_EQ (bank.micChannels.size(), c.pans.size());
        int guesses = 0;
        for (size_t m = 0; m < c.pans.size(); ++m)
        {
            EXPECT_EQ (bank.micChannels[m].pan, c.pans[m]) << bank.micChannels[m].name;
            EXPECT_EQ (bank.micChannels[m].panGuessed, c.pans[m] != 0.0f) << bank.micChannels[m].name;
            guesses += bank.micChannels[m].panGuessed ? 1 : 0;
        }
        for (const auto& line : c.guessed)
            EXPECT_TRUE (hasLine (bank.report, line + " (guessed from its name)")) << line;
        // The guessed lists hold just some of the lines, so the total is compared as well. AmbL,
        // AmbR, OHL and OHR list one line but must give four. A guess without a line, or a line
        // without a guess, shows up here.
        int guessLines = 0;
        for (const auto& l : lines (bank.report))
            guessLines += l.contains ("guessed from its name") ? 1 : 0;
        EXPECT_EQ (guessLines, guesses);
    }
}

TEST (DrumGizmoImport, ChannelsSpreadOverTheBusesByName)
{
    struct Case
    {
        const char* channel;
        const char* bus;
    };
    // The last two rows check the fallback: a name that fits no drum goes to Main, the same bus as
    // overheads and rooms. "Bass" is there beside "BD" so that a loose match for the kick would be
    // noticed.
    const Case cases[] = {
        { "Kdrum_back", "Kick" }, { "KickIn", "Kick" }, { "BD", "Kick" },
        { "SnareTop", "Snare" }, { "Sn_bottom", "Snare" },
        { "Hihat", "HiHat" }, { "Hi Hat", "HiHat" }, { "HH", "HiHat" },
        { "Tom1", "Toms" }, { "FloorTom", "Toms" },
        { "Ride", "Cymbals" }, { "CrashL", "Cymbals" }, { "China", "Cymbals" }, { "Splash", "Cymbals" }, { "Cymbals", "Cymbals" },
        { "OH_L", "Main" }, { "Overhead", "Main" }, { "RoomMono", "Main" }, { "AmbR", "Main" },
        { "Cowbell", "Main" }, { "Bass", "Main" },
    };
    KitWriter kit;
    for (const auto& c : cases)
        kit.channels.add (c.channel);
    // The instrument is heard on one channel, yet the bank is expected to hold all 21 of the kit.
    // Channels come from the kit's list, not from what the samples use.
    kit.instruments = { onEveryChannel ("Kick", { "Kdrum_back" }, 1) };
    const auto bank = load (kit.write());
    ASSERT_EQ (bank.micChannels.size(), std::size (cases));
    // The bank's channels keep the kit's order, so one index serves both lists. STREQ compares the
    // text of the names, where EQ would compare pointers.
    for (size_t m = 0; m < std::size (cases); ++m)
        EXPECT_STREQ (Settings::busName (bank.micChannels[m].bus), cases[m].bus) << cases[m].channel;
}

TEST (DrumGizmoImport, BleedOnlyWhereAnotherMapIsMain)
{
    // Both lists follow the order of the maps: Kick, Snare, OH. An empty main means the attribute
    // is left out.
    struct Case
    {
        const char* what;
        std::vector<juce::String> mains;          // per map of Kick, Snare, OH
        std::vector<bool> bleed;
    };
    // A stream is bleed when some map of the instrument is main and its own is not. In the third
    // row Kick and OH are main, so just Snare bleeds. In the last row false alone makes no bleed,
    // because no map is main.
    const std::vector<Case> cases {
        { "no map marked", { "", "", "" }, { false, false, false } },
        { "one main", { "true", "", "" }, { false, true, true } },
        { "two mains, one false", { "true", "false", "true" }, { false, true, false } },
        { "all false", { "false", "false", "false" }, { false, false, false } },
    };
    const juce::StringArray channels { "Kick", "Snare", "OH" };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        KitWriter kit;
        kit.channels = channels;
        auto kick = onEveryChannel ("Kick", channels, 1);
        for (size_t m = 0; m < 3; ++m)
            kick.maps[m].main = c.mains[m];
        kit.instruments = { kick };
        const auto bank = load (kit.write());
        ASSERT_EQ (bank.pads.size(), 1u);
        // at() throws on a missing layer or hit, which fails the test instead of reading past the
        // end.
        const auto& hit = bank.pads[0].layers.at (0).hits.at (0);
        ASSERT_EQ (hit.others.size(), 2u);
        EXPECT_EQ (hit.first.bleed, c.bleed[0]);
        EXPECT_EQ (hit.others[0].placement.bleed, c.bleed[1]);
        EXPECT_EQ (hit.others[1].placement.bleed, c.bleed[2]);
    }
}

TEST (DrumGizmoImport, VersionOneGroupsBecomeVelocityLayers)
{
    const juce::StringArray channels { "Snare", "OH" };
    KitWriter kit;
    kit.channels = channels;
    auto snare = onEveryChannel ("Snare", channels, 3);
    // The louder group stands first in the file, while the layers are expected softest first. The
    // layers must therefore be ordered by their velocity limits and not by their place in the
    // document.
    snare.velocities = "<velocities>\n"
                       "<velocity lower=\"0.5\" upper=\"1\"><sampleref name=\"Snare1\" probability=\"1\"/>"
                       "<sampleref name=\"Snare2\" probability=\"1\"/></velocity>\n"
                       "<velocity lower=\"0\" upper=\"0.5\"><sampleref name=\"Snare0\" probability=\"1\"/></velocity>\n"
                       "</velocities>\n";
    kit.instruments = { snare };
    const auto bank = load (kit.write());
    ASSERT_EQ (bank.pads.size(), 1u);
    const auto& layers = bank.pads[0].layers;
    ASSERT_EQ (layers.size(), 2u);
    EXPECT_EQ (layers[0].velocityLow, 0.0f);
    EXPECT_EQ (layers[0].velocityHigh, 0.5f);
    EXPECT_EQ (layers[1].velocityLow, 0.5f);
    for (const auto& l : layers)
    {
        // Version 1.0 samples have no power, so the choice within a layer is not by power, and
        // each hit carries -1 in its place.
        EXPECT_FALSE (l.choiceByPower);
        ASSERT_EQ (l.hits.size(), l.samples.size());
        for (const auto& h : l.hits)
        {
            EXPECT_EQ (h.power, -1.0f);
            ASSERT_EQ (h.others.size(), 1u);
            EXPECT_EQ (h.others[0].placement.micChannel, 1);
        }
    }
    // Within a group the samples keep the order of the references: Snare1, then Snare2, so index 1
    // is the file with number 2.
    ASSERT_EQ (layers[1].samples.size(), 2u);
    EXPECT_EQ (layers[1].samples[1].file.getFileName(), "Snare-2-Snare.wav");
}

// One sample with a good recording and a bad one. The load must succeed, name the bad one in the
// report and keep the hit with its good stream alone.
TEST (DrumGizmoImport, StreamsThatCannotPlayAreReportedAndLeftOut)
{
    struct Case
    {
        const char* what;
        Audio bad;                       // the second recording of the only sample
        const char* line;
    };
    const Case cases[] = {
        { "a channel the kit does not have", { "Ghost", "g.wav", 1 }, "channel 'Ghost' is not one of the kit's channels" },
        { "a missing file", { "OH", "absent.wav", 1 }, "absent.wav" },
        { "a filechannel beyond the file", { "OH", "two.wav", 3 }, "holds 2 channels, not channel 3" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        KitWriter kit;
        kit.channels = { "Kick", "OH" };
        // There are no channel maps here, so "Kick" and "OH" are found among the kit's channels by
        // their names, and "Ghost" is not found at all.
        Instrument kick { "Kick", "", {}, { { "Kick0", 0.5f, { { "Kick", "kick.wav", 1 }, c.bad } } }, {} };
        // Holds the file at 2 channels although the last case asks for its channel 3; without this
        // entry write() would make it 3 channels wide and nothing would be wrong. In the other
        // cases the file is written but not used.
        kit.fileChannels["two.wav"] = 2;
        kit.instruments = { kick };
        const auto bank = load (kit.write());
        ASSERT_FALSE (bank.report.failed) << bank.report.failure;
        EXPECT_TRUE (hasLine (bank.report, c.line)) << lines (bank.report).joinIntoString ("\n");
        ASSERT_EQ (bank.pads.size(), 1u);
        const auto& layer = bank.pads[0].layers.at (0);
        const auto& hit = layer.hits.at (0);
        EXPECT_EQ (layer.samples[0].file.getFileName(), "kick.wav");
        EXPECT_TRUE (hit.others.empty());
    }
}

TEST (DrumGizmoImport, TheMapNamedLikeTheKitOrTheOneGiven)
{
    KitWriter kit;
    kit.channels = { "Kick", "Snare" };
    kit.instruments = { onEveryChannel ("Kick", kit.channels, 1), onEveryChannel ("Snare", kit.channels, 1) };
    // "Kit_full" and "Midimap_full" share the ending that makes the map count as named like the
    // kit. All three maps lie beside this one kit file, so the cases differ just in what is given.
    const auto kitFile = kit.write ("Kit_full.xml");
    kit.midimap ("Midimap_basic.xml", "<map note=\"30\" instr=\"Kick\"/><map note=\"31\" instr=\"Snare\"/>");
    kit.midimap ("Midimap_full.xml", "<map note=\"36\" instr=\"Kick\"/><map note=\"38\" instr=\"Snare\"/>");
    const auto onlyKick = kit.midimap ("kick-only.xml", "<map note=\"40\" instr=\"Kick\"/>");

    struct Case
    {
        const char* what;
        juce::File given;
        int kickNote, snareNote;
        const char* line;
    };
    // The leftover maps are listed without regard to case: kick-only comes before Midimap_basic,
    // though a capital M sorts lower by character code. In the last row the given map has no entry
    // for the snare, which still gets a pad, on note 127.
    const Case cases[] = {
        { "named like the kit", {}, 36, 38, "MIDI map Midimap_full.xml (named like the kit); also beside the kit: kick-only.xml, Midimap_basic.xml" },
        { "given", kit.scratch.file ("Midimap_basic.xml"), 30, 31, "MIDI map Midimap_basic.xml (as given)" },
        { "given, one instrument on no note", onlyKick, 40, 127, "Snare: no note of the MIDI map plays it; its pad is on note 127" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto bank = load (kitFile, c.given);
        ASSERT_FALSE (bank.report.failed) << bank.report.failure;
        ASSERT_EQ (bank.pads.size(), 2u);
        EXPECT_EQ (setting (*pad (bank, "Kick"), Settings::midiNote), c.kickNote);
        EXPECT_EQ (setting (*pad (bank, "Snare"), Settings::midiNote), c.snareNote);
        EXPECT_TRUE (hasLine (bank.report, c.line)) << lines (bank.report).joinIntoString ("\n");
    }

    // Kit_full.xml, Kick.xml and Snare.xml lie in the same folder and must not be counted. This
    // has to run before the unusable files are added below.
    const auto maps = DrumGizmoImport::midimapsOf (kit.scratch.root);
    ASSERT_EQ (maps.size(), 3);
    EXPECT_EQ (maps[0].getFileName(), "kick-only.xml");

    // A map the user names that cannot be used fails the load, saying why.
    kit.scratch.file ("notamap.xml").replaceWithText ("<?xml version=\"1.0\"?><drums/>");
    // A folder with a map's name exists but cannot be read as a file, so its reason must differ
    // from that of a file which is not there.
    kit.scratch.file ("folder.xml").createDirectory();
    const struct { const char* file; const char* why; } unusable[] = {
        { "nowhere.xml", "nowhere.xml does not exist" },
        { "notamap.xml", "is not a MIDI map" },
        { "folder.xml", "not a regular file" },
    };
    for (const auto& u : unusable)
    {
        // The kit itself is good and has a usable map beside it. The load must still fail and not
        // fall back to that map, since another one was asked for.
        const auto refused = load (kitFile, kit.scratch.file (u.file));
        EXPECT_TRUE (refused.report.failed) << u.file;
        EXPECT_TRUE (refused.report.failure.contains (u.why)) << refused.report.failure;
    }
}

// Two kits whose files are both called drumkit.xml, one per format, so the name cannot tell them
// apart and the root element has to: <drumkit> or <drumkit_info>.
TEST (DrumGizmoImport, EachDrumkitXmlGoesToItsOwnFormatByItsRoot)
{
    TestAudio::ScratchFolder scratch;
    KitWriter drumGizmo;
    drumGizmo.channels = { "Kick" };
    drumGizmo.instruments = { onEveryChannel ("Kick", drumGizmo.channels, 1) };
    const auto dgXml = drumGizmo.write();

    const auto hydrogenFolder = scratch.file ("Hydrogen");
    hydrogenFolder.createDirectory();
    TestAudio::writeWav (hydrogenFolder.getChildFile ("kick.wav"), TestAudio::constant (1, 16, 0.5f));
    const auto h2Xml = hydrogenFolder.getChildFile ("drumkit.xml");
    h2Xml.replaceWithText ("<?xml version=\"1.0\"?>\n<drumkit_info><name>H</name><instrumentList><instrument><name>Kick</name>"
                           "<layer><filename>kick.wav</filename></layer></instrument></instrumentList></drumkit_info>\n");
    const auto other = scratch.file ("notes.xml");
    other.replaceWithText ("<?xml version=\"1.0\"?><notes/>");

    struct Case
    {
        juce::File kit;
        const KitImporter* format;
    };
    // Each kit is offered by its file and by its folder, and both ways must lead to the same
    // importer. An XML file of neither format must find none.
    const Case cases[] = {
        { dgXml, &drumGizmoImporter() },
        { drumGizmo.scratch.root, &drumGizmoImporter() },
        { h2Xml, &hydrogenImporter() },
        { hydrogenFolder, &hydrogenImporter() },
        { other, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kit.getFullPathName());
        // Compares addresses: each importer is one object that its function returns by reference.
        EXPECT_EQ (KitImporters::find (c.kit), c.format);
        if (c.format == nullptr)
            continue;
        BankDescription bank;
        EXPECT_TRUE (c.format->read (c.kit, {}, bank)) << bank.report.failure;
        EXPECT_EQ (bank.pads.size(), 1u);
        // The other format turns the document down with its reason.
        for (auto* importer : { &drumGizmoImporter(), &hydrogenImporter() })
            if (importer != c.format)
            {
                EXPECT_FALSE (importer->accepts (c.kit));
                BankDescription refused;
                EXPECT_FALSE (importer->read (c.kit, {}, refused));
                EXPECT_TRUE (refused.report.failed);
                EXPECT_TRUE (refused.report.failure.isNotEmpty());
            }
    }
}

TEST (DrumGizmoImport, MoreSamplesThanALayerHoldsKeepTheSoftestAndTheLoudest)
{
    KitWriter kit;
    kit.channels = { "Kick" };
    Instrument kick { "Kick", "", { { "Kick", "Kick", "" } }, {}, {} };
    // Taken from the limit itself, so the test still overflows the layer by 44 if the limit
    // changes.
    const int count = BankLimits::maxVariationsPerLayer + 44;
    // Power falls from 1 for the first sample in steps of 1/count, down to 1/count for the last.
    // As all samples name kick.wav, write() makes a single file however many there are.
    for (int s = 0; s < count; ++s)   // listed loudest first; every sample the same file
        kick.samples.push_back ({ "k" + juce::String (s), 1.0f - (float) s / (float) count, { { "Kick", "kick.wav", 1 } } });
    kit.instruments = { kick };
    const auto bank = load (kit.write());
    ASSERT_EQ (bank.pads.size(), 1u);
    const auto& layer = bank.pads[0].layers.at (0);
    ASSERT_EQ ((int) layer.hits.size(), BankLimits::maxVariationsPerLayer);
    // The softest sample and the loudest must both survive the thinning, and after sorting they
    // stand at the two ends.
    EXPECT_NEAR (layer.hits.front().power, 1.0f / (float) count, 1.0e-6f);
    EXPECT_EQ (layer.hits.back().power, 1.0f);
    // Strictly rising: the powers are all different, so an equal pair would mean that one sample
    // was picked twice.
    for (size_t i = 1; i < layer.hits.size(); ++i)
        ASSERT_LT (layer.hits[i - 1].power, layer.hits[i].power) << i;
    EXPECT_TRUE (hasLine (bank.report, "Kick: " + juce::String (count) + " samples, more than a layer holds; "
                                       + juce::String (BankLimits::maxVariationsPerLayer) + " spread evenly"))
        << lines (bank.report).joinIntoString ("\n");
}
