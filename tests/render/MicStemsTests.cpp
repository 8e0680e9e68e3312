// A kit recorded with several microphones through the installed renderer: one stem per
// microphone as recorded (before the mixer), the same bytes however the work is shared out,
// pad stems and the mix through the mixer, the hit list naming the sample, and kit-report
// listing the channels. The kit is a small DrumGizmo kit written here: two instruments (three
// where the order of a sum matters) heard on three mono microphones, every file a ramp of its
// own level so that a stem's frames name the sample and the gain they were played at.

#include "support/MicrophoneKit.h"
#include "support/RenderFixtures.h"

#include "render/OfflineRender.h"

#include <map>

#ifndef KESTRELBOX_RENDER_BINARY
 #error "KESTRELBOX_RENDER_BINARY must name the built renderer"
#endif
#ifndef KESTRELBOX_KIT_REPORT_BINARY
 #error "KESTRELBOX_KIT_REPORT_BINARY must name the built kit-report"
#endif

namespace
{
    using namespace MicrophoneKit;

    /** The kit's recorded frames, as its files decode: [instrument][mic]. */
    std::vector<std::vector<juce::AudioBuffer<float>>> recorded (const juce::File& folder)
    {
        std::vector<std::vector<juce::AudioBuffer<float>>> frames (2);
        for (int i = 0; i < 2; ++i)
            for (int m = 0; m < 3; ++m)
                frames[(size_t) i].push_back (RenderFixtures::readWav (folder.getChildFile (fileOf (i, m))));
        return frames;
    }

    struct ListedHit
    {
        juce::int64 sample;
        int pad, velocity;
        juce::String sampleName;
    };

    std::vector<ListedHit> readHits (const juce::File& csv)
    {
        juce::StringArray lines;
        lines.addLines (csv.loadFileAsString());
        lines.removeEmptyStrings();
        std::vector<ListedHit> hits;
        for (int i = 1; i < lines.size(); ++i)
        {
            juce::StringArray f;
            f.addTokens (lines[i], ",", "\"");
            if (f.size() == 11)
                hits.push_back ({ f[1].getLargeIntValue(), f[2].getIntValue(), f[5].getIntValue(), f[10] });
        }
        return hits;
    }

    int run (const juce::StringArray& arguments, juce::String& output)
    {
        return RenderFixtures::runRenderer (arguments, output);
    }

    struct MicStems : ::testing::Test
    {
        MicStems() { kit = writeKit (scratch.file ("kit")); }

        /** Kick (127), snare (64), kick (40), snare (100), each alone: half a second apart. */
        juce::File isolatedHits()
        {
            auto midi = scratch.file ("isolated.mid");
            juce::MidiMessageSequence track;
            const std::pair<int, int> notes[] = { { 36, 127 }, { 38, 64 }, { 36, 40 }, { 38, 100 } };
            for (int k = 0; k < 4; ++k)
            {
                track.addEvent (juce::MidiMessage::noteOn (10, notes[k].first, (juce::uint8) notes[k].second), k * 96.0);
                track.addEvent (juce::MidiMessage::noteOff (10, notes[k].first), k * 96.0 + 24);
            }
            juce::MidiFile file;
            file.setTicksPerQuarterNote (96);
            file.addTrack (track);
            juce::FileOutputStream out (midi);
            file.writeTo (out);
            return midi;
        }

        /** Kick and snare (and the hat) over several seconds, overlapping and at many velocities. */
        juce::File busyGroove (const juce::String& name, bool withHat = false)
        {
            std::vector<RenderFixtures::Note> notes;
            for (int i = 0; i < 48; ++i)
            {
                notes.push_back ({ 0.125 * i, i % 3 == 0 ? 38 : 36, 20 + (i * 37) % 108 });
                // All three at once now and then, the hat a little behind: summed in another
                // order, frames where they overlap would round otherwise.
                if (withHat && i % 3 == 1)
                    notes.push_back ({ 0.125 * i, 38, 10 + (i * 29) % 117 });
                if (withHat)
                    notes.push_back ({ 0.125 * i + 0.005, 42, 30 + (i * 53) % 98 });
            }
            return RenderFixtures::writeMidiWithTempi (scratch.file (name), { { 0.0, 100.0 } }, notes, 960);
        }

        TestAudio::ScratchFolder scratch;
        juce::File kit;
    };
}

TEST_F (MicStems, EachMicrophoneIsRecordedAsItsOwnFileAtOneGainPerHit)
{
    const auto out = scratch.file ("out/take.wav");
    juce::String output;
    ASSERT_EQ (run ({ "--kit", kit.getFullPathName(), "--midi", isolatedHits().getFullPathName(), "--out", out.getFullPathName(),
                      "--rate", "48000", "--stems", "mics", "--no-mix", "--annotations", "csv", "--tail", "0.1" }, output), 0) << output;

    // One file per channel, named by its number and name, and nothing else but the hits.
    EXPECT_FALSE (out.exists());
    juce::StringArray written;
    for (const auto& f : out.getParentDirectory().findChildFiles (juce::File::findFiles, false))
        written.add (f.getFileName());
    written.sort (false);
    EXPECT_EQ (written.joinIntoString (" "), "take.hits.csv take.mic01-kdrum-in.wav take.mic02-snare-top.wav take.mic03-oh.wav");

    std::vector<juce::AudioBuffer<float>> stems;
    for (const auto& stem : micStems)
    {
        stems.push_back (RenderFixtures::readWav (out.getSiblingFile ("take." + stem + ".wav")));
        EXPECT_EQ (stems.back().getNumChannels(), 1) << stem << ": a mono microphone writes a mono file";
    }
    ASSERT_EQ (stems.size(), 3u);
    ASSERT_GT (stems[0].getNumSamples(), 3 * 24000 + sampleFrames);

    const auto frames = recorded (kit.getParentDirectory());
    const auto hits = readHits (out.getSiblingFile ("take.hits.csv"));
    ASSERT_EQ (hits.size(), 4u);
    std::map<int, float> gainAtVelocity;
    juce::int64 silentFrom = 0;
    for (const auto& h : hits)
    {
        SCOPED_TRACE ("hit of pad " + juce::String (h.pad) + " at " + juce::String (h.sample));
        ASSERT_GE (h.pad, 0);
        ASSERT_LE (h.pad, 1);
        EXPECT_EQ (h.sampleName, fileOf (h.pad, 0)) << "the hit list names the sample the hit played";

        // Nothing sounds on any microphone between the hits.
        for (int m = 0; m < 3; ++m)
            for (auto s = silentFrom; s < h.sample; ++s)
                ASSERT_EQ (stems[(size_t) m].getSample (0, (int) s), 0.0f) << micStems[m] << " at " << s;
        silentFrom = h.sample + sampleFrames;

        // Frame by frame, every microphone holds its own recording at one gain: the envelope
        // and the velocity, common to the hit. The kick-in file of the kick and the top file
        // of the snare are the loudest, and set the gain.
        const int loudest = h.pad == 0 ? 0 : 1;
        float settled = 0.0f;
        for (int f = 0; f < sampleFrames - 1; ++f)
        {
            const float heard = stems[(size_t) loudest].getSample (0, (int) h.sample + f);
            const float gain = heard / frames[(size_t) h.pad][(size_t) loudest].getSample (0, f);
            for (int m = 0; m < 3; ++m)
                ASSERT_NEAR (stems[(size_t) m].getSample (0, (int) h.sample + f), gain * frames[(size_t) h.pad][(size_t) m].getSample (0, f), 2.0e-6f)
                    << micStems[m] << " frame " << f;
            if (f == sampleFrames / 2)
                settled = gain;
        }
        EXPECT_GT (settled, 0.0f);
        EXPECT_LE (settled, 1.0f + 1.0e-6f);
        gainAtVelocity[h.velocity] = settled;
    }
    // The velocity sets the gain, the same for every drum.
    EXPECT_GT (gainAtVelocity[127], gainAtVelocity[100]);
    EXPECT_GT (gainAtVelocity[100], gainAtVelocity[64]);
    EXPECT_GT (gainAtVelocity[64], gainAtVelocity[40]);
}

TEST_F (MicStems, TheSameBytesOnAnyNumberOfThreadsOrJobs)
{
    // The pads are rendered on several threads and summed into the microphones in pad order
    // (three drums, so that another order would round otherwise); a batch renders whole files
    // on its jobs. Neither may change a byte of any file.
    const auto threeDrums = writeKit (scratch.file ("kit3"), 3);
    struct Case
    {
        const char* what;
        juce::StringArray one, many;
    };
    const auto midiFolder = scratch.file ("grooves");
    busyGroove ("grooves/a.mid", true);
    busyGroove ("grooves/b/c.mid", true);
    const juce::StringArray common { "--kit", threeDrums.getFullPathName(), "--rate", "48000", "--block", "256", "--stems", "mics",
                                     "--annotations", "json", "--humanize-time", "5", "--humanize-velocity", "20", "--seed", "77" };
    const Case cases[] = {
        { "a single render", { "--midi", midiFolder.getChildFile ("a.mid").getFullPathName(), "--threads", "1" },
                             { "--midi", midiFolder.getChildFile ("a.mid").getFullPathName(), "--threads", "8" } },
        { "a batch", { "--batch", midiFolder.getFullPathName(), "--jobs", "1" }, { "--batch", midiFolder.getFullPathName(), "--jobs", "8" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::map<juce::String, juce::MemoryBlock> firstRun;
        for (int pass = 0; pass < 2; ++pass)
        {
            const auto folder = scratch.file (juce::String (c.what).replaceCharacter (' ', '-') + "-" + juce::String (pass));
            auto args = common;
            args.addArray (pass == 0 ? c.one : c.many);
            if (args.contains ("--batch"))
                args.addArray ({ "--out-dir", folder.getFullPathName() });
            else
                args.addArray ({ "--out", folder.getChildFile ("a.wav").getFullPathName() });
            juce::String output;
            ASSERT_EQ (run (args, output), 0) << output;

            std::map<juce::String, juce::MemoryBlock> files;
            for (const auto& f : folder.findChildFiles (juce::File::findFiles, true))
            {
                juce::MemoryBlock bytes;
                f.loadFileAsData (bytes);
                files[f.getRelativePathFrom (folder)] = bytes;
            }
            EXPECT_EQ (files.size(), (args.contains ("--batch") ? 2u : 1u) * 5u) << "the mix, three microphones and the hits per file";
            if (pass == 0)
            {
                firstRun = files;
                const auto oh = RenderFixtures::readWav (folder.getChildFile ("a.mic03-oh.wav"));
                EXPECT_GT (TestAudio::peak (oh, 0), 0.05f);
                continue;
            }
            ASSERT_EQ (files.size(), firstRun.size());
            for (const auto& [name, bytes] : files)
                EXPECT_TRUE (bytes == firstRun[name]) << name << " differs";
        }
    }
}

namespace
{
    /** The kit as the renderer reads it, with some of its microphone channels muted in the
        mixer, as a person mutes them. */
    struct MutedSource : KitSource
    {
        MutedSource (const juce::File& kit, std::vector<int> channels) : muted (std::move (channels))
        {
            juce::String error;
            shared = SharedKitSource::create (kit, {}, error);
            EXPECT_NE (shared, nullptr) << error;
        }

        std::unique_ptr<DrumEngine> makeEngine (juce::String& error) override
        {
            auto engine = shared->makeEngine (error);
            for (int c : muted)
                engine->global (Settings::micSetting (c, Settings::micMute)).set (1.0f);
            return engine;
        }

        juce::StringArray padNames() const override { return shared->padNames(); }
        std::vector<MicChannelDescription> micChannels() const override { return shared->micChannels(); }

        std::unique_ptr<SharedKitSource> shared;
        std::vector<int> muted;
    };
}

TEST_F (MicStems, PadStemsAndTheMixGoThroughTheMixer)
{
    // Pad stems and microphone stems of one render each, with every channel open, with only
    // the snare's top microphone open, and with every channel muted; on one thread, where the
    // renderer sums the pads itself, and on three, where its workers do.
    const auto midi = busyGroove ("groove.mid");
    for (const int threads : { 1, 3 })
    {
        SCOPED_TRACE ("threads " + juce::String (threads));
        struct Case
        {
            const char* what;
            std::vector<int> muted;
        };
        const Case cases[] = { { "open", {} }, { "top only", { 0, 2 } }, { "all muted", { 0, 1, 2 } } };
        std::map<juce::String, std::map<juce::String, juce::AudioBuffer<float>>> heard;
        for (const auto& c : cases)
            for (auto stems : { OfflineRender::Stems::pads, OfflineRender::Stems::mics })
            {
                MutedSource source (kit, c.muted);
                ASSERT_NE (source.shared, nullptr);
                OfflineRender::Options o;
                o.sampleRate = 48000.0;
                o.tailSeconds = 0.1;
                o.stems = stems;
                o.threads = threads;
                const auto target = scratch.file (juce::String (threads) + "/" + juce::String (c.what).replaceCharacter (' ', '-') + "/" + (stems == OfflineRender::Stems::pads ? "p" : "m") + ".wav");
                const auto outputs = RenderOutputs::forTarget (target, o, RenderOutputs::busNames(), source.padNames(), source.micChannels());
                const auto outcome = OfflineRender::renderFile (source, midi, midi.getFileName(), target, outputs, o);
                ASSERT_TRUE (outcome.ok) << outcome.error;
                for (const auto& output : outputs)
                    heard[c.what][output.file.getFileNameWithoutExtension()] = RenderFixtures::readWav (output.file);
            }

        auto& open = heard["open"];
        auto& topOnly = heard["top only"];
        auto& muted = heard["all muted"];

        // Before the mixer, the microphones are as recorded whatever is muted.
        for (const auto& stem : micStems)
            for (auto* other : { &topOnly, &muted })
            {
                const auto& a = open["m." + stem];
                const auto& b = (*other)["m." + stem];
                ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
                for (int s = 0; s < a.getNumSamples(); ++s)
                    ASSERT_EQ (a.getSample (0, s), b.getSample (0, s)) << stem << " at " << s;
            }

        // After it: the open kit sounds in both pad stems and the mix, which they add up to;
        // muted channels are silent in every one.
        const auto kick = open["p.pad01-kick"], snare = open["p.pad02-snare"], mix = open["p"];
        EXPECT_GT (TestAudio::peak (kick, 0), 0.1f);
        EXPECT_GT (TestAudio::peak (snare, 0), 0.1f);
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < mix.getNumSamples(); ++s)
                ASSERT_NEAR (mix.getSample (ch, s), kick.getSample (ch, s) + snare.getSample (ch, s), 1.0e-6f) << ch << " " << s;
        for (const auto* name : { "p", "p.pad01-kick", "p.pad02-snare" })
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (TestAudio::peak (muted[name], ch), 0.0f) << name;

        // With only the top microphone open, the pad stems hold that microphone alone: they add up
        // to the mix, which is the top microphone's recording (the other two are shaped otherwise)
        // at one factor throughout, the strip's level and centred pan, on both sides.
        const auto& top = open["m.mic02-snare-top"];
        const auto& topMix = topOnly["p"];
        ASSERT_EQ (topMix.getNumSamples(), top.getNumSamples());
        int loudest = 0;
        for (int s = 0; s < top.getNumSamples(); ++s)
            if (std::abs (top.getSample (0, s)) > std::abs (top.getSample (0, loudest)))
                loudest = s;
        ASSERT_GT (std::abs (top.getSample (0, loudest)), 0.1f);
        const float factor = topMix.getSample (0, loudest) / top.getSample (0, loudest);
        EXPECT_GT (factor, 0.5f);
        EXPECT_LE (factor, 1.0f + 1.0e-6f);
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < top.getNumSamples(); ++s)
            {
                ASSERT_NEAR (topMix.getSample (ch, s), factor * top.getSample (0, s), 2.0e-6f) << ch << " " << s;
                ASSERT_NEAR (topMix.getSample (ch, s), topOnly["p.pad01-kick"].getSample (ch, s) + topOnly["p.pad02-snare"].getSample (ch, s), 1.0e-6f);
            }
    }
}

TEST_F (MicStems, AKitWithoutMicrophonesSaysSo)
{
    const auto small = RenderFixtures::writeSmallKit (scratch.root);
    juce::String output;
    const auto midi = RenderFixtures::writeMidi (scratch.file ("one.mid"), { { 0.0, 36 } });
    EXPECT_EQ (run ({ "--kit", small.getFullPathName(), "--midi", midi.getFullPathName(), "--out", scratch.file ("o/x.wav").getFullPathName(),
                      "--stems", "mics" }, output), 1) << output;
    EXPECT_TRUE (output.contains ("no microphone channels")) << output;
    EXPECT_FALSE (scratch.file ("o/x.wav").exists());
}

TEST_F (MicStems, SitBesideAMixOfEveryBus)
{
    // Taken before the mixer, they leave the buses to the mix: --buses all is no conflict.
    const auto out = scratch.file ("all/take.wav");
    juce::String output;
    ASSERT_EQ (run ({ "--kit", kit.getFullPathName(), "--midi", busyGroove ("all.mid").getFullPathName(), "--out", out.getFullPathName(),
                      "--stems", "mics", "--buses", "all", "--tail", "0.1" }, output), 0) << output;
    const auto mix = RenderFixtures::readWav (out);
    EXPECT_EQ (mix.getNumChannels(), 14);
    for (const auto& stem : micStems)
        EXPECT_EQ (RenderFixtures::readWav (out.getSiblingFile ("take." + stem + ".wav")).getNumChannels(), 1) << stem;
}

TEST (MicStemNames, NamesAreLowerCaseWithOtherCharactersAsDashes)
{
    struct Case
    {
        const char* name;
        const char* asMic;
        const char* asPad;
    };
    const Case cases[] = {
        { "KDrum_in", "kdrum-in", "kdrumin" },
        { "OH L", "oh-l", "ohl" },
        { "  Snare (top) ", "snare-top", "snaretop" },
        { "__", "", "" },
        { "Room2", "room2", "room2" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (RenderOutputs::fileNamePart (juce::String::fromUTF8 (c.name), true), c.asMic) << c.name;
        EXPECT_EQ (RenderOutputs::fileNamePart (juce::String::fromUTF8 (c.name), false), c.asPad) << c.name;
    }
    const auto target = juce::File ("/data/take.wav");
    EXPECT_EQ (RenderOutputs::numberedStem (target, "mic", 3, "oh-l").getFullPathName(), "/data/take.mic03-oh-l.wav");
    EXPECT_EQ (RenderOutputs::numberedStem (target, "mic", 12, "").getFullPathName(), "/data/take.mic12.wav");
}

TEST_F (MicStems, KitReportListsTheChannelsAndTheSamplesOfAHit)
{
    auto outcome = BoundedChild::run ({ KESTRELBOX_KIT_REPORT_BINARY, kit.getFullPathName() }, RenderFixtures::renderSeconds);
    ASSERT_EQ (outcome.exitCode, 0) << outcome.output;
    const auto& text = outcome.output;
    EXPECT_TRUE (text.contains ("3 microphone channels")) << text;
    EXPECT_TRUE (text.contains ("| 1 | KDrum_in | 1 | 0.00 | ")) << text;
    EXPECT_TRUE (text.contains ("| 2 | Snare Top | 1 | 0.00 | ")) << text;
    EXPECT_TRUE (text.contains ("| 3 | OH | 1 | ")) << text;
    EXPECT_TRUE (text.contains ("| 1 | Kick | 3 |")) << text;
    EXPECT_TRUE (text.contains ("| 2 | Snare | 3 |")) << text;
}
