// DrumGizmo kits read into plain data: both instrument-file versions, the two ways of storing a
// sample's microphones, the bleed rule, the MIDI map's choice, and damaged or hostile kits.
// Every kit is written here, small: a few instruments, four microphones, 64-frame WAVs.

#include "kit/formats/DrumGizmoKit.h"
#include "kit/formats/DrumGizmoMidimap.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace
{
    // The kit's channel list, in order. A recording's kitChannel is an index into it: AmbL is 0,
    // Kick 2, Snare 3. Reordering it changes the indexes that some tests write as plain numbers.
    const juce::StringArray microphones { "AmbL", "AmbR", "Kick", "Snare" };

    /** A folder of its own, removed with everything in it. Named by a UUID: ctest runs each
        test in its own process at once, and a name merely free when looked at can be taken
        by another process before it is made. */
    struct TempFolder
    {
        TempFolder()
            : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kestrelbox-dgkit-test-" + juce::Uuid().toString()))
        {
            folder.createDirectory();
        }

        ~TempFolder() { folder.deleteRecursively(); }

        // The path may name subfolders, as "Kick/Kick.xml" does. They are made first, because a
        // file cannot be created in a folder that is not there.
        juce::File write (const juce::String& path, const juce::String& text) const
        {
            const auto f = folder.getChildFile (path);
            f.getParentDirectory().createDirectory();
            f.replaceWithText (text);
            return f;
        }

        // Writes a short 24-bit sine at 48000 Hz, the rate the kit file states. Channel c is
        // scaled by 0.1 * (c + 1), so the channels of one file differ: the third peaks near 0.3,
        // the first near 0.1.
        juce::File wav (const juce::String& path, int channels) const
        {
            const auto f = folder.getChildFile (path);
            f.getParentDirectory().createDirectory();
            juce::AudioBuffer<float> b (channels, 64);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < 64; ++i)
                    b.setSample (c, i, 0.1f * (float) (c + 1) * std::sin ((float) i * 0.3f));
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (new juce::FileOutputStream (f), 48000.0,
                                                                                (unsigned int) channels, 24, {}, 0));
            // If no writer could be made, nothing is written and the test that needs the file
            // fails on its own checks. The writer is destroyed when the function returns, which
            // completes the WAV header before the caller reads the file.
            if (w != nullptr)
                w->writeFromAudioSampleBuffer (b, 0, 64);
            return f;
        }

        juce::File folder;
    };

    // How instrumentXml() stores a sample. The first two are version 2.0 files with powers and
    // differ in their WAVs; versionOne has velocity groups in place of powers and uses mono files
    // like the first.
    enum class Form { monoPerMicrophone, multichannel, versionOne };

    // Describes one drum for both writers: kitXml() makes its channel maps from it,
    // instrumentXml() its samples and WAVs. Since both read the same list, the two files agree
    // until a test edits one of them.
    struct InstrumentLayout
    {
        const char* name;
        const char* group;
        juce::StringArray channels;      // the instrument's microphones
        const char* mainChannel;         // main="true" on this one's map, or none
    };

    // Three drums chosen to differ: the kick has a main microphone and therefore bleed, the snare
    // has none marked, and the hat has a group and just two microphones. The numbers of recordings
    // expected further down, such as 3 per snare sample, follow from these lists.
    const std::vector<InstrumentLayout> instruments {
        { "Kick", "", { "AmbL", "AmbR", "Kick" }, "Kick" },
        { "Snare", "", { "AmbL", "AmbR", "Snare" }, nullptr },
        { "HihatClosed", "hihat", { "AmbL", "AmbR" }, nullptr },
    };

    // The name and description stand twice with different values, as attributes and in the
    // metadata block, so that a test can tell which of them was read.
    juce::String kitXml()
    {
        juce::String s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<drumkit version=\"1.0\" name=\"Attribute name\" description=\"old\" samplerate=\"48000\">\n"
                         "  <metadata><title>Small kit</title><description>Three drums</description></metadata>\n"
                         "  <channels>\n";
        for (const auto& m : microphones)
            s << "    <channel name=\"" << m << "\"/>\n";
        s << "  </channels>\n  <instruments>\n";
        for (const auto& i : instruments)
        {
            // Instrument files lie in subfolders, as Kick/Kick.xml, so that paths inside them have
            // to be resolved from the instrument's folder and not from the kit's.
            s << "    <instrument name=\"" << i.name << "\" group=\"" << i.group << "\" file=\"" << i.name << "/" << i.name << ".xml\">\n";
            for (const auto& c : i.channels)
                s << "      <channelmap in=\"" << c << "\" out=\"" << c << "\""
                  << (i.mainChannel != nullptr && c == i.mainChannel ? " main=\"true\"" : "") << "/>\n";
            s << "    </instrument>\n";
        }
        return s + "  </instruments>\n</drumkit>\n";
    }

    /** Two samples per instrument (powers 0.25 and 0.75), their audio files written too. */
    juce::String instrumentXml (const TempFolder& kit, const InstrumentLayout& i, Form form)
    {
        juce::String s;
        s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<instrument name=\"" << i.name << "\" version=\""
          << (form == Form::versionOne ? "1.0" : "2.0") << "\">\n  <samples>\n";
        // Numbered from 1, so "Kick-1" is index 0 in the list that is read back.
        for (int k = 1; k <= 2; ++k)
        {
            s << "    <sample name=\"" << i.name << "-" << k << "\"";
            if (form != Form::versionOne)
                s << " power=\"" << (k == 1 ? "0.25" : "0.75") << "\"";
            s << ">\n";
            for (int c = 0; c < i.channels.size(); ++c)
            {
                juce::String file;
                int fileChannel = 1;
                // The place in the instrument's own microphone list gives the channel in the file.
                // For the snare that is AmbL 1, AmbR 2, Snare 3, although Snare is the fourth
                // channel of the kit.
                if (form == Form::multichannel)
                {
                    file << "samples/" << k << ".wav";
                    fileChannel = c + 1;
                }
                else
                {
                    file << "samples/" << k << "-" << i.channels[c] << ".wav";
                }
                s << "      <audiofile channel=\"" << i.channels[c] << "\" file=\"" << file << "\" filechannel=\"" << fileChannel << "\"/>\n";
            }
            s << "    </sample>\n";
        }
        s << "  </samples>\n";
        // The upper group refers to the second sample and then again to the first, so one sample
        // belongs to both groups, with probability 0.3 in the lower and 0.5 in the upper.
        if (form == Form::versionOne)
            s << "  <velocities>\n    <velocity lower=\"0\" upper=\"0.5\"><sampleref name=\"" << i.name << "-1\" probability=\"0.3\"/></velocity>\n"
              << "    <velocity lower=\"0.5\" upper=\"1\"><sampleref name=\"" << i.name << "-2\" probability=\"1\"/>"
              << "<sampleref name=\"" << i.name << "-1\" probability=\"0.5\"/></velocity>\n  </velocities>\n";
        s << "</instrument>\n";

        for (int k = 1; k <= 2; ++k)
        {
            // These paths start at the kit's folder, unlike the ones in the XML above, which start
            // at the instrument's; so the instrument's name goes in front.
            const juce::String folder = juce::String (i.name) + "/samples/";
            if (form == Form::multichannel)
                kit.wav (folder + juce::String (k) + ".wav", i.channels.size());
            else
                for (const auto& c : i.channels)
                    kit.wav (folder + juce::String (k) + "-" + c + ".wav", 1);
        }
        return s;
    }

    /** Writes the whole kit; `edit` may change any file's text before it is written. */
    juce::File writeKit (const TempFolder& kit, Form form,
                         const std::function<void (const juce::String& path, juce::String& text)>& edit = {})
    {
        // The kit file's text is offered to `edit` as "drumkit.xml" and each instrument's under
        // its path from the kit's folder, such as "Kick/Kick.xml". A test has to compare the path,
        // as the callback runs for all of them.
        auto text = kitXml();
        if (edit)
            edit ("drumkit.xml", text);
        const auto kitFile = kit.write ("drumkit.xml", text);
        for (const auto& i : instruments)
        {
            // The WAVs are written in this call, before the edit sees the text. An edit therefore
            // changes what the kit says and not what is on disk: filechannel 7 still meets a file
            // of 3 channels.
            auto t = instrumentXml (kit, i, form);
            const auto path = juce::String (i.name) + "/" + i.name + ".xml";
            if (edit)
                edit (path, t);
            kit.write (path, t);
        }
        return kitFile;
    }

    // Null when the kit has no such instrument, which some tests expect. The pointer is into
    // kit.instruments and holds until the kit is read again or goes away.
    const DrumGizmoKit::Instrument* find (const DrumGizmoKit::Kit& kit, const juce::String& name)
    {
        for (const auto& i : kit.instruments)
            if (i.name == name)
                return &i;
        return nullptr;
    }

    // Searches allLines(), which the tests also rely on to include the reason of a failed read.
    // The fragment must lie within one line, and letter case counts.
    bool anyLineHas (const DrumGizmoKit::Kit& kit, const juce::String& fragment)
    {
        for (const auto& line : DrumGizmoKit::allLines (kit.report))
            if (line.contains (fragment))
                return true;
        return false;
    }
}

// The plain case, field by field. The expected values come from the same layouts the kit was
// written from, so a change to those tables needs no change here.
TEST (DrumGizmoKit, ReadsTheKitAndEachSampleWithAFilePerMicrophone)
{
    TempFolder kit;
    const auto file = writeKit (kit, Form::monoPerMicrophone);
    DrumGizmoKit::Kit k;
    ASSERT_TRUE (DrumGizmoKit::read (file, k)) << k.report.failure;

    // A sound kit must read without a word; the lines are joined into the message so that a
    // failure shows what was noted.
    EXPECT_TRUE (DrumGizmoKit::allLines (k.report).isEmpty()) << DrumGizmoKit::allLines (k.report).joinIntoString ("\n");
    EXPECT_EQ (k.name, "Small kit");                 // the metadata block wins over the attribute
    EXPECT_EQ (k.description, "Three drums");
    EXPECT_EQ (k.sampleRate, 48000.0);
    EXPECT_EQ (k.channels, microphones);
    ASSERT_EQ (k.instruments.size(), instruments.size());

    for (size_t n = 0; n < instruments.size(); ++n)
    {
        const auto& layout = instruments[n];
        const auto& i = k.instruments[n];
        SCOPED_TRACE (layout.name);
        EXPECT_EQ (i.name, layout.name);
        EXPECT_EQ (i.group, layout.group);
        // The relative path in the kit file must come back as a full path under the kit's folder.
        EXPECT_EQ (i.file, kit.folder.getChildFile (juce::String (layout.name) + "/" + layout.name + ".xml"));
        EXPECT_EQ (i.version, "2.0");
        EXPECT_TRUE (i.choosesByPower());
        ASSERT_EQ ((int) i.channelMaps.size(), layout.channels.size());
        ASSERT_EQ (i.samples.size(), 2u);
        EXPECT_EQ (i.samples[0].name, juce::String (layout.name) + "-1");
        EXPECT_FLOAT_EQ (i.samples[0].power, 0.25f);
        EXPECT_FLOAT_EQ (i.samples[1].power, 0.75f);
        for (int k2 = 0; k2 < 2; ++k2)
        {
            const auto& audio = i.samples[(size_t) k2].audioFiles;
            ASSERT_EQ ((int) audio.size(), layout.channels.size());
            for (int c = 0; c < layout.channels.size(); ++c)
            {
                EXPECT_EQ (audio[(size_t) c].channel, layout.channels[c]);
                // The recording's channel name is turned into a place in the kit: for the snare's
                // third recording that is microphone 3, counted from 0, while its fileChannel is
                // 1, counted from 1.
                EXPECT_EQ (audio[(size_t) c].kitChannel, microphones.indexOf (layout.channels[c]));
                EXPECT_EQ (audio[(size_t) c].fileChannel, 1);
                EXPECT_EQ (audio[(size_t) c].file.getFileName(), juce::String (k2 + 1) + "-" + layout.channels[c] + ".wav");
            }
        }
    }
}

TEST (DrumGizmoKit, ReadsOneFileHoldingEveryMicrophoneByItsChannelInTheFile)
{
    TempFolder kit;
    DrumGizmoKit::Kit k;
    ASSERT_TRUE (DrumGizmoKit::read (writeKit (kit, Form::multichannel), k)) << k.report.failure;
    EXPECT_TRUE (DrumGizmoKit::allLines (k.report).isEmpty()) << DrumGizmoKit::allLines (k.report).joinIntoString ("\n");

    const auto* snare = find (k, "Snare");
    ASSERT_NE (snare, nullptr);
    // The second sample, whose three recordings all lie in Snare/samples/2.wav. Since the file is
    // the same for each, fileChannel is the one thing that separates them.
    const auto& audio = snare->samples[1].audioFiles;
    ASSERT_EQ (audio.size(), 3u);
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_EQ (audio[(size_t) c].file, kit.folder.getChildFile ("Snare/samples/2.wav"));
        EXPECT_EQ (audio[(size_t) c].fileChannel, c + 1);
    }
    // Index 3 in the kit, counted from 0. The recording's channel in the file is also 3, but
    // counted from 1, so the two agree by chance and must not be mixed up.
    EXPECT_EQ (audio[2].kitChannel, microphones.indexOf ("Snare"));
}

TEST (DrumGizmoKit, ReadsVersionOneVelocityGroupsWithoutPowers)
{
    TempFolder kit;
    DrumGizmoKit::Kit k;
    // The edit touches just the kick, so the snare, checked at the end, still shows both
    // references of its upper group.
    ASSERT_TRUE (DrumGizmoKit::read (writeKit (kit, Form::versionOne, [] (const juce::String& path, juce::String& text)
    {
        // A reference to a sample the file does not have is noted and left out.
        if (path == "Kick/Kick.xml")
            text = text.replace ("<sampleref name=\"Kick-1\" probability=\"0.5\"/>", "<sampleref name=\"Kick-9\" probability=\"0.5\"/>");
    }), k)) << k.report.failure;

    const auto* kick = find (k, "Kick");
    ASSERT_NE (kick, nullptr);
    EXPECT_FALSE (kick->choosesByPower());
    ASSERT_EQ (kick->samples.size(), 2u);
    // With no power in the file the field stays at 0. That is not a real power, and
    // choosesByPower() has to be asked before it is used.
    EXPECT_EQ (kick->samples[0].power, 0.0f);
    ASSERT_EQ (kick->velocities.size(), 2u);
    EXPECT_EQ (kick->velocities[0].lower, 0.0);
    EXPECT_EQ (kick->velocities[0].upper, 0.5);
    ASSERT_EQ (kick->velocities[0].refs.size(), 1u);
    // References are resolved to indexes into samples: "Kick-1" becomes 0.
    EXPECT_EQ (kick->velocities[0].refs[0].sample, 0);
    EXPECT_DOUBLE_EQ (kick->velocities[0].refs[0].probability, 0.3);
    // The upper group had two references. "Kick-9" matches no sample, so one is left, to Kick-2 at
    // index 1, and the group itself stays.
    ASSERT_EQ (kick->velocities[1].refs.size(), 1u);
    EXPECT_EQ (kick->velocities[1].refs[0].sample, 1);
    EXPECT_TRUE (anyLineHas (k, "Kick: a velocity group names sample 'Kick-9'"));

    const auto* snare = find (k, "Snare");
    ASSERT_NE (snare, nullptr);
    ASSERT_EQ (snare->velocities[1].refs.size(), 2u);
    // The lower sample again, now in the upper group: the same index 0 with its other probability,
    // 0.5.
    EXPECT_EQ (snare->velocities[1].refs[1].sample, 0);
    EXPECT_DOUBLE_EQ (snare->velocities[1].refs[1].probability, 0.5);
}

TEST (DrumGizmoKit, MarksBleedOnlyWhenSomeMapIsMain)
{
    using M = DrumGizmoKit::MainMark;
    struct Case
    {
        const char* what;
        std::vector<M> marks;
        std::vector<bool> bleed;
    };
    // The rule in numbers: a map is bleed when the list holds at least one mainTrue and the map is
    // not mainTrue itself. For mainFalse, mainTrue, unset that gives true, false, true. Take the
    // mainTrue away and the whole list is false, whatever the other marks are.
    const Case cases[] = {
        { "no map marked: nothing is bleed", { M::unset, M::unset, M::unset }, { false, false, false } },
        { "one main: the unmarked are bleed", { M::unset, M::mainTrue, M::unset }, { true, false, true } },
        { "main=false beside a main is bleed", { M::mainFalse, M::mainTrue, M::unset }, { true, false, true } },
        { "only main=false: no main, so no bleed", { M::mainFalse, M::mainFalse, M::unset }, { false, false, false } },
        { "every map main", { M::mainTrue, M::mainTrue }, { false, false } },
        { "no maps", {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<DrumGizmoKit::ChannelMap> maps;
        for (auto m : c.marks)
        {
            maps.emplace_back();
            maps.back().mark = m;
            maps.back().bleed = ! maps.back().bleed;   // whatever was there is replaced
        }
        // Needs the complete list of an instrument's maps: a main one at the end decides about
        // those before it, so the marks cannot be settled map by map while reading.
        DrumGizmoKit::markBleed (maps);
        std::vector<bool> got;
        for (const auto& m : maps)
            got.push_back (m.bleed);
        // Compares the whole vectors, so a map added or lost would fail too, and the empty list is
        // covered without a special case.
        EXPECT_EQ (got, c.bleed);
    }
}

TEST (DrumGizmoKit, AudioFilesCarryTheirMapsBleedIntoTheKit)
{
    TempFolder kit;
    DrumGizmoKit::Kit k;
    ASSERT_TRUE (DrumGizmoKit::read (writeKit (kit, Form::monoPerMicrophone, [] (const juce::String& path, juce::String& text)
    {
        // The kick's AmbR map goes: its AmbR recordings find the kit channel by name, and are
        // bleed like every channel of an instrument with a main one.
        if (path == "drumkit.xml")
            text = text.replaceFirstOccurrenceOf ("<channelmap in=\"AmbR\" out=\"AmbR\"/>", "");
    }), k)) << k.report.failure;

    const auto* kick = find (k, "Kick");
    ASSERT_NE (kick, nullptr);
    // Recordings keep the order of the instrument file, here AmbL, AmbR, Kick, whether or not a
    // map exists for them.
    const auto& audio = kick->samples[0].audioFiles;
    ASSERT_EQ (audio.size(), 3u);
    EXPECT_TRUE (audio[0].bleed);     // AmbL, mapped without main
    EXPECT_TRUE (audio[1].bleed);     // AmbR, by name
    EXPECT_EQ (audio[1].kitChannel, 1);
    EXPECT_FALSE (audio[2].bleed);    // Kick, main
    // The snare has maps but no main one, so none of its recordings are bleed, although the kick
    // in the same kit has some: the rule is applied per instrument.
    for (const auto& a : find (k, "Snare")->samples[0].audioFiles)
        EXPECT_FALSE (a.bleed);
}

TEST (DrumGizmoKit, NotesWhatIsMissingAndKeepsTheRest)
{
    // One damage per case. With `from` and `to` the text of `path` is edited before it is written;
    // with both null the file is deleted after the kit is complete. The last three fields say how
    // much of the affected instrument must survive.
    struct Case
    {
        const char* what;
        Form form;
        const char* path;                // the file edited (or, with no `to`, removed)
        const char* from;
        const char* to;
        const char* line;                // a line the report must hold
        const char* instrument;          // the instrument affected
        int samplesLeft;                 // its samples left (-1: the instrument is left out)
        int audioFilesLeftInFirst;       // audio files of its first sample left
    };
    // The numbers left follow from the layouts. SnareTop costs the snare one of 3 recordings, even
    // though its own name "Snare" is a kit channel: the map decides first. The hat loses one of 2
    // to "Room". When Kick/samples/1.wav is gone, sample Kick-1 has nothing left and drops out, so
    // the first sample is then Kick-2 with its 3. The mono case damages the second snare sample,
    // so the first keeps 3.
    const Case cases[] = {
        { "a map to a channel the kit lacks", Form::monoPerMicrophone, "drumkit.xml",
          "<channelmap in=\"Snare\" out=\"Snare\"/>", "<channelmap in=\"Snare\" out=\"SnareTop\"/>",
          "Snare: channel 'SnareTop' is not one of the kit's channels", "Snare", 2, 2 },
        { "a channel neither mapped nor the kit's", Form::monoPerMicrophone, "HihatClosed/HihatClosed.xml",
          "channel=\"AmbR\"", "channel=\"Room\"",
          "HihatClosed: channel 'Room' is not one of the kit's channels and no channel map", "HihatClosed", 2, 1 },
        { "a missing audio file", Form::monoPerMicrophone, "Kick/samples/1-Kick.wav", nullptr, nullptr,
          "Kick/samples/1-Kick.wav", "Kick", 2, 2 },
        { "every audio file of a sample missing", Form::multichannel, "Kick/samples/1.wav", nullptr, nullptr,
          "Kick, sample 'Kick-1': none of its audio files can be played", "Kick", 1, 3 },
        { "a filechannel beyond the file", Form::multichannel, "Snare/Snare.xml",
          "file=\"samples/1.wav\" filechannel=\"3\"", "file=\"samples/1.wav\" filechannel=\"7\"",
          "1.wav holds 3 channels, not channel 7", "Snare", 2, 2 },
        { "filechannel 2 of a mono file", Form::monoPerMicrophone, "Snare/Snare.xml",
          "file=\"samples/2-AmbL.wav\" filechannel=\"1\"", "file=\"samples/2-AmbL.wav\" filechannel=\"2\"",
          "2-AmbL.wav holds 1 channel, not channel 2", "Snare", 2, 3 },
        { "a missing instrument file", Form::monoPerMicrophone, "HihatClosed/HihatClosed.xml", nullptr, nullptr,
          "HihatClosed: its instrument file is missing", "HihatClosed", -1, 0 },
        { "an instrument file that is not one", Form::monoPerMicrophone, "Snare/Snare.xml",
          "instrument", "drumkit", "Snare: its instrument file is not one", "Snare", -1, 0 },
        { "a damaged instrument file", Form::monoPerMicrophone, "Snare/Snare.xml",
          "</samples>", "</sample", "Snare: its instrument file: the document is not well-formed XML", "Snare", -1, 0 },
        { "a sample without a power", Form::monoPerMicrophone, "Kick/Kick.xml",
          "power=\"0.25\"", "", "Kick, sample 'Kick-1': its power '' is not a number", "Kick", 1, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder kit;
        const auto file = writeKit (kit, c.form, [&c] (const juce::String& path, juce::String& text)
        {
            if (c.from != nullptr && path == c.path)
            {
                // Makes sure the edit still finds its text. Without it, a change to the XML
                // writers would leave the kit undamaged and the failure would be hard to trace.
                // ASSERT leaves just the lambda, so the rest of the case still runs.
                ASSERT_TRUE (text.contains (c.from));
                text = text.replace (c.from, c.to);
            }
        });
        if (c.from == nullptr)
        {
            ASSERT_TRUE (kit.folder.getChildFile (c.path).deleteFile());
        }

        DrumGizmoKit::Kit k;
        // Whatever the case damages, the kit as a whole must read, since the other instruments can
        // still play.
        ASSERT_TRUE (DrumGizmoKit::read (file, k)) << k.report.failure;
        EXPECT_TRUE (anyLineHas (k, c.line)) << DrumGizmoKit::allLines (k.report).joinIntoString ("\n");
        const auto* affected = find (k, c.instrument);
        if (c.samplesLeft < 0)
        {
            EXPECT_EQ (affected, nullptr);
            // One instrument is gone and no more than that. The checks below need `affected`, so
            // the case ends here.
            EXPECT_EQ (k.instruments.size(), instruments.size() - 1);
            continue;
        }
        ASSERT_NE (affected, nullptr);
        EXPECT_EQ ((int) affected->samples.size(), c.samplesLeft);
        EXPECT_EQ ((int) affected->samples[0].audioFiles.size(), c.audioFilesLeftInFirst);
        EXPECT_EQ (k.instruments.size(), instruments.size());   // the others are whole
    }
}

TEST (DrumGizmoKit, HostileKitsGiveLinesNotCrashes)
{
    // Built well beyond the limits that the report lines name: 2000 channels against 32, over 300
    // instruments against 64, over 3000 samples against 1024.
    juce::String manyChannels, manyInstruments, manySamples;
    for (int i = 0; i < 2000; ++i)
        manyChannels << "<channel name=\"c" << i << "\"/>";
    for (int i = 0; i < 300; ++i)
        manyInstruments << "<instrument name=\"i" << i << "\" file=\"x" << i << ".xml\"/>";
    for (int i = 0; i < 3000; ++i)
        manySamples << "<sample name=\"s" << i << "\" power=\"" << i << "\"><audiofile channel=\"AmbL\" file=\"samples/1-AmbL.wav\"/></sample>";
    // As many closing as opening tags, so the document is well-formed and can be turned down for
    // its depth alone.
    juce::String deep;
    for (int i = 0; i < 5000; ++i)
        deep << "<a>";
    for (int i = 0; i < 5000; ++i)
        deep << "</a>";

    // kitFails tells the two outcomes apart: the read as a whole is refused, or it succeeds with
    // the bad entry noted and left out.
    struct Case
    {
        const char* what;
        const char* path;
        juce::String from, to;
        const char* line;
        bool kitFails;
    };
    // The edit replaces all matches, not just the first: the filechannel cases change all six
    // recordings of the kick. The kit still reads, because the snare and the hat are untouched.
    // For "drumkit" both the opening and the closing tag change, which keeps that document
    // well-formed.
    const Case cases[] = {
        { "an instrument file outside the folder", "drumkit.xml", "file=\"Kick/Kick.xml\"", "file=\"../../Kick.xml\"",
          "Kick: its instrument file '../../Kick.xml' is outside the kit's folder", false },
        { "an absolute instrument file", "drumkit.xml", "file=\"Kick/Kick.xml\"", "file=\"/etc/passwd\"",
          "is outside the kit's folder", false },
        { "an audio file outside the folder", "Kick/Kick.xml", "file=\"samples/1-AmbL.wav\"", "file=\"../../../../x.wav\"",
          "'../../../../x.wav' is outside the kit's folder", false },
        { "backslashes climbing out", "Kick/Kick.xml", "file=\"samples/1-AmbL.wav\"", "file=\"..\\..\\..\\x.wav\"",
          "is outside the kit's folder", false },
        { "2000 channels", "drumkit.xml", "</channels>", manyChannels + "</channels>", "more than 32 channels", false },
        { "300 instruments", "drumkit.xml", "</instruments>", manyInstruments + "</instruments>", "more than 64 instruments", false },
        { "3000 samples", "Kick/Kick.xml", "<samples>", "<samples>" + manySamples, "samples beyond the first 1024", false },
        { "a huge filechannel", "Kick/Kick.xml", "filechannel=\"1\"", "filechannel=\"99999999999999999999\"",
          "is not a channel number", false },
        { "a negative filechannel", "Kick/Kick.xml", "filechannel=\"1\"", "filechannel=\"-3\"", "is not a channel number", false },
        { "an absurd power", "Kick/Kick.xml", "power=\"0.25\"", "power=\"1e999999999\"", "is not a number", false },
        { "a negative sample rate", "drumkit.xml", "samplerate=\"48000\"", "samplerate=\"-5\"", "is not a sample rate", false },
        { "a main mark that is neither", "drumkit.xml", "main=\"true\"", "main=\"yes\"", "main='yes' is neither", false },
        { "broken XML", "drumkit.xml", "</instruments>", "</instrum", "not well-formed", true },
        { "nesting without end", "drumkit.xml", "<metadata>", "<metadata>" + deep, "nests deeper", true },
        { "a Hydrogen kit", "drumkit.xml", "drumkit", "drumkit_info",
          "not a DrumGizmo kit (its root element is <drumkit_info>", true },
        { "no instruments at all", "drumkit.xml", "<instruments>", "<nothing>", "no instrument of the kit has anything to play", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder kit;
        const auto file = writeKit (kit, Form::monoPerMicrophone, [&c] (const juce::String& path, juce::String& text)
        {
            if (path == c.path)
            {
                ASSERT_TRUE (text.contains (c.from));
                text = text.replace (c.from, c.to);
                // The closing tag has to change with the opening one, or the read would fail for
                // broken XML and not for the lack of instruments.
                if (c.from == "<instruments>" && c.to == "<nothing>")
                    text = text.replace ("</instruments>", "</nothing>");
            }
        });
        DrumGizmoKit::Kit k;
        // The return value and report.failed must say the same thing, so a caller may go by
        // either.
        EXPECT_EQ (DrumGizmoKit::read (file, k), ! c.kitFails);
        EXPECT_EQ (k.report.failed, c.kitFails);
        EXPECT_TRUE (anyLineHas (k, c.line)) << DrumGizmoKit::allLines (k.report).joinIntoString ("\n");
        // These limits are checked in the failing cases as well: a refused read may leave a partly
        // filled kit, but not an oversized one.
        EXPECT_LE (k.channels.size(), DrumGizmoKit::maxChannels);
        EXPECT_LE ((int) k.instruments.size(), DrumGizmoKit::maxInstruments);
        for (const auto& i : k.instruments)
        {
            EXPECT_LE ((int) i.samples.size(), DrumGizmoKit::maxSamplesPerInstrument);
            // Whatever path was written in the XML, a recording that stays in the kit must lie
            // under the kit's folder. This runs for all cases, not just for those about paths.
            for (const auto& s : i.samples)
                for (const auto& a : s.audioFiles)
                    EXPECT_TRUE (a.file.isAChildOf (kit.folder)) << a.file.getFullPathName();
        }
        // The report is bounded too: 1 + 4 * 201 = 805 lines at most, fewer than the 3000 samples
        // one case adds, so a line for each bad entry would not fit.
        EXPECT_LE (DrumGizmoKit::allLines (k.report).size(), 1 + 4 * 201);
    }
}

TEST (DrumGizmoKit, SpecialFilesAndTheWrongThingAreRefused)
{
    TempFolder kit;
    // The same kit object goes through all the reads below, four refused and one that succeeds, so
    // a refusal must leave it fit to be used again.
    DrumGizmoKit::Kit k;
    EXPECT_FALSE (DrumGizmoKit::read (kit.folder.getChildFile ("none.xml"), k));
    EXPECT_TRUE (k.report.failed);
    EXPECT_TRUE (k.report.failure.contains ("none.xml")) << k.report.failure;

    EXPECT_FALSE (DrumGizmoKit::read (kit.folder, k));       // a folder
    EXPECT_TRUE (k.report.failed);

    // A device that gives bytes without end, so it has to be recognised by its type; reading it to
    // find out would not finish.
    EXPECT_FALSE (DrumGizmoKit::read (juce::File ("/dev/zero"), k));
    EXPECT_TRUE (k.report.failure.contains ("not a regular file")) << k.report.failure;

    // No data at all must be an ordinary failure, without touching the null pointer.
    EXPECT_FALSE (DrumGizmoKit::readKitXml (nullptr, 0, k));
    EXPECT_TRUE (k.report.failed);

    // FIFOs in place of an audio file and of an instrument file: refused, and nothing waits
    // for a writer that never comes.
    const auto file = writeKit (kit, Form::monoPerMicrophone);
    // The real file has to go first, as mkfifo fails on a path that exists. True when both steps
    // worked, so the ASSERTs below stop the test if the FIFO is not in place.
    const auto fifo = [] (const juce::File& f)
    {
        return f.deleteFile() && ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0;
    };
    ASSERT_TRUE (fifo (kit.folder.getChildFile ("Kick/samples/2-AmbR.wav")));
    ASSERT_TRUE (fifo (kit.folder.getChildFile ("Snare/Snare.xml")));
    // Opening a FIFO to read normally blocks until someone writes to it. If the type were no
    // longer checked first, this line would hang and not fail.
    ASSERT_TRUE (DrumGizmoKit::read (file, k)) << k.report.failure;
    EXPECT_TRUE (anyLineHas (k, "Kick, sample 'Kick-2': 2-AmbR.wav is not a regular file"))
        << DrumGizmoKit::allLines (k.report).joinIntoString ("\n");
    EXPECT_TRUE (anyLineHas (k, "Snare: ") && anyLineHas (k, "Snare.xml is not a regular file (a FIFO)")) << DrumGizmoKit::allLines (k.report).joinIntoString ("\n");
    EXPECT_EQ (find (k, "Snare"), nullptr);
    ASSERT_NE (find (k, "Kick"), nullptr);
    // Three recordings less the FIFO leave 2; the sample itself stays.
    EXPECT_EQ (find (k, "Kick")->samples[1].audioFiles.size(), 2u);
}

TEST (DrumGizmoKit, TellsDrumGizmoKitsFromHydrogenKitsByTheRoot)
{
    struct Case
    {
        const char* text;
        bool isKit;
    };
    // The second text is not closed and still counts, so the answer must come from the start of
    // the document up to the root tag, past a byte order mark, a declaration and comments.
    // "drumkits" and "drumkit_info" show that the whole name must match, not its beginning. A
    // DOCTYPE is turned down even when the root after it is right.
    const Case cases[] = {
        { "<drumkit name=\"x\"/>", true },
        { "\xef\xbb\xbf<?xml version=\"1.0\"?>\n<!-- made by hand -->\n  <drumkit version=\"2.0\">", true },
        { "<?xml version=\"1.0\"?><drumkit_info xmlns=\"http://www.hydrogen-music.org/drumkit\">", false },
        { "<drumkits/>", false },
        { "<instrument version=\"2.0\"/>", false },
        { "<!DOCTYPE drumkit><drumkit/>", false },
        { "<?xml version=\"1.0\"", false },
        { "<!-- never closed <drumkit>", false },
        { "drumkit", false },
        { "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (DrumGizmoKit::isKitDocument (c.text, std::strlen (c.text)), c.isKit);
    }

    TempFolder kit;
    EXPECT_TRUE (DrumGizmoKit::isKitFile (writeKit (kit, Form::monoPerMicrophone)));
    // An instrument file is valid XML of the same format but has another root, and a file that
    // does not exist is simply no kit.
    EXPECT_FALSE (DrumGizmoKit::isKitFile (kit.folder.getChildFile ("Kick/Kick.xml")));
    EXPECT_FALSE (DrumGizmoKit::isKitFile (kit.folder.getChildFile ("absent.xml")));
}

TEST (DrumGizmoMidimap, TakesTheMapNamedLikeTheKitElseTheFirstByName)
{
    // `explicitMap` is null when the user gives no file; an empty `chosen` means that no map is
    // expected. noteHas is looked for in the joined notes.
    struct Case
    {
        const char* what;
        const char* kitFile;
        juce::StringArray maps;          // MIDI maps beside the kit
        juce::StringArray otherXml;      // .xml files beside it that are not maps
        const char* explicitMap;         // given by the user, or none
        const char* chosen;
        const char* noteHas;
    };
    // Three ways to be named like the kit: a shared ending ("Bench_full" and "Midimap_full"), the
    // kit file's name, or the kit's own name, "Small kit". The last matters when the file is just
    // drumkit.xml. In natural order Midimap_2 comes before Midimap_10, which plain text order
    // would reverse.
    const Case cases[] = {
        { "named like the kit's variant", "Bench_full.xml", { "Midimap_basic.xml", "Midimap_full.xml" }, {}, nullptr,
          "Midimap_full.xml", "Midimap_full.xml (named like the kit); also beside the kit: Midimap_basic.xml" },
        { "named after the kit file", "Bench.xml", { "a.xml", "Bench_midimap.xml" }, {}, nullptr,
          "Bench_midimap.xml", "(named like the kit)" },
        { "named after the kit's name", "drumkit.xml", { "midimap_other.xml", "Small kit-midimap.xml" }, {}, nullptr,
          "Small kit-midimap.xml", "(named like the kit)" },
        { "none named like it: natural order", "drumkit.xml", { "Midimap_10.xml", "Midimap_2.xml" }, {}, nullptr,
          "Midimap_2.xml", "none is named like the kit: the first by name" },
        { "a single map", "drumkit.xml", { "midimap.xml" }, { "Bench_full.xml" }, nullptr, "midimap.xml", "MIDI map midimap.xml" },
        { "other XML is not a map", "Bench_full.xml", {}, { "Bench_basic.xml", "full.xml" }, nullptr, "", "no MIDI map beside the kit" },
        { "an explicit file overrides", "Bench_full.xml", { "Midimap_full.xml" }, {}, "elsewhere/mine.xml",
          "mine.xml", "MIDI map mine.xml (as given)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempFolder folder;
        const auto kitFile = folder.write (c.kitFile, "<drumkit name=\"Small kit\"/>");
        // Each map's single entry names its own file as the instrument, so the entry read back
        // proves which file was opened, not just which was reported.
        for (const auto& m : c.maps)
            folder.write (m, "<midimap><map note=\"36\" instr=\"" + m + "\"/></midimap>");
        // These have tempting names but a <drumkit> root, so the choice must look at the content
        // and not go by the name alone.
        for (const auto& x : c.otherXml)
            folder.write (x, "<drumkit name=\"" + x + "\"/>");
        // Stays a default File when the case names none, which read() takes as "choose one
        // yourself".
        juce::File explicitFile;
        if (c.explicitMap != nullptr)
            explicitFile = folder.write (c.explicitMap, "<midimap><map note=\"40\" instr=\"mine\"/></midimap>");

        const auto map = DrumGizmoMidimap::read (kitFile, "Small kit", explicitFile);
        EXPECT_EQ (map.file.getFileName(), juce::String (c.chosen));
        EXPECT_TRUE (map.notes.joinIntoString ("\n").contains (c.noteHas)) << map.notes.joinIntoString ("\n");
        if (juce::String (c.chosen).isNotEmpty())
        {
            ASSERT_EQ (map.entries.size(), 1u);
            EXPECT_EQ (map.entries[0].instrument, c.explicitMap != nullptr ? juce::String ("mine") : juce::String (c.chosen));
        }
    }
}

TEST (DrumGizmoMidimap, GivesEachInstrumentItsNotes)
{
    TempFolder kit;
    DrumGizmoKit::Kit k;
    ASSERT_TRUE (DrumGizmoKit::read (writeKit (kit, Form::monoPerMicrophone), k));
    // One map with all the oddities: two notes for the kick with the higher first, the snare's
    // note twice, a drum the kit does not have, notes 300 and -1, and an entry without an
    // instrument. The last three are the 3 entries counted in the note below.
    kit.write ("midimap.xml", "<?xml version=\"1.0\"?>\n<midimap>\n"
                              "  <map note=\"36\" instr=\"Kick\"/>\n  <map note=\"35\" instr=\"Kick\"/>\n"
                              "  <map note=\"38\" instr=\"Snare\"/>\n  <map note=\"38\" instr=\"Snare\"/>\n"
                              "  <map note=\"49\" instr=\"Crash\"/>\n  <map note=\"300\" instr=\"Kick\"/>\n"
                              "  <map note=\"-1\" instr=\"Kick\"/>\n  <map note=\"42\"/>\n</midimap>\n");
    const auto map = DrumGizmoMidimap::read (k.kitFile, k.name);
    EXPECT_TRUE (map.notes.joinIntoString ("\n").contains ("3 entries without a note from 0 to 127")) << map.notes.joinIntoString ("\n");

    // The result has one list per instrument, in the order of k.instruments: Kick, Snare,
    // HihatClosed.
    const auto a = DrumGizmoMidimap::assign (k, map);
    ASSERT_EQ (a.notesPerInstrument.size(), 3u);
    // The kick's notes come back sorted, 35 before 36, and the snare's repeated 38 just once. The
    // hat keeps an empty list instead of being left out, so the indexes still match the kit's.
    EXPECT_EQ (a.notesPerInstrument[0], (std::vector<int> { 35, 36 }));
    EXPECT_EQ (a.notesPerInstrument[1], (std::vector<int> { 38 }));
    EXPECT_TRUE (a.notesPerInstrument[2].empty());
    EXPECT_TRUE (a.notes.joinIntoString ("\n").contains ("instruments the kit does not play: Crash"));
    EXPECT_TRUE (a.notes.joinIntoString ("\n").contains ("No note of the MIDI map plays HihatClosed"));
}

TEST (DrumGizmoMidimap, DamagedMapsGiveNotes)
{
    struct Case
    {
        juce::String text;
        const char* noteHas;
    };
    // 5000 good entries, so the limit of 1024 is the one thing that can cut them.
    juce::String many = "<midimap>";
    for (int i = 0; i < 5000; ++i)
        many << "<map note=\"36\" instr=\"k\"/>";
    many << "</midimap>";
    // Whether a note is a number is judged strictly: "1e9" is no note from 0 to 127, and the entry
    // is counted as unusable.
    const Case cases[] = {
        { "<midimap><map note=\"36\"", "not well-formed" },
        { "<drumkit/>", "is not a MIDI map" },
        { many, "entries beyond the first 1024" },
        { "<midimap><map note=\"1e9\" instr=\"k\"/></midimap>", "1 entries without a note" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.noteHas);
        DrumGizmoMidimap::Map map;
        // Takes raw bytes and their count, so no file is needed. The length is in UTF-8 bytes
        // without the terminator, not in characters.
        DrumGizmoMidimap::readXml (c.text.toRawUTF8(), c.text.getNumBytesAsUTF8(), map);
        EXPECT_TRUE (map.notes.joinIntoString ("\n").contains (c.noteHas)) << map.notes.joinIntoString ("\n");
        EXPECT_LE ((int) map.entries.size(), DrumGizmoMidimap::maxEntries);
    }
}
