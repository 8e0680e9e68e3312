/*
 * Exercises the offline renderer from both sides: some tests fill an OfflineRender::Options and
 * call render in this process, others start the built binary and check its exit status and printed
 * text. Both routes go through one fixture, which writes a small kit of constant-level samples,
 * builds MIDI files at known ticks and reads the resulting WAV back. Because the samples are flat,
 * the level and first sounding frame of an output show which pad played, where and how loud. A
 * test first creates its inputs in the scratch folder, then renders, then compares samples, bytes
 * or messages. One macro, the path of the renderer binary, must be supplied by the build.
 */
#include "support/SessionLoads.h"
#include "support/RenderFixtures.h"
#include "support/BoundedChild.h"
#include "support/Sf2Writer.h"
#include "support/ProcessorBlock.h"

#include "render/DemoKit.h"
#include "render/OfflineRender.h"

#include <cstdio>
#include <iostream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#ifndef KESTRELBOX_RENDER_BINARY
 #error "KESTRELBOX_RENDER_BINARY must name the built renderer"
#endif

namespace
{
    // GoogleTest builds a new fixture object for each test, so the constructor runs again each
    // time and a test may overwrite, lock or delete these files without affecting the next one.
    struct Render : ::testing::Test
    {
        // The two pads differ in level and in pan so that a test can tell them apart: the kick
        // reaches both sides, while the snare is hard left and leaves the right channel silent.
        // The zero attack matters, because a fade-in would move the first audible frame and spoil
        // the exact level checks near the start of a hit.
        Render()
        {
            // Pad 0 (Kick, note 36): a constant 0.5 for 1000 frames; pad 1 (Snare, note 38): 0.25.
            TestAudio::writeWav (scratch.file ("k.wav"), TestAudio::constant (1, 1000, 0.5f), 48000.0);
            TestAudio::writeWav (scratch.file ("s.wav"), TestAudio::constant (1, 1000, 0.25f), 48000.0);
            // The kit file lies in the same folder as its samples, since its sample paths are bare
            // file names. Tests that copy the kit elsewhere copy the samples along with it.
            kit = scratch.file ("small.drumkit");
            kit.replaceWithText ("<KestrelboxKit version=\"1.0\" numPads=\"12\">"
                                 "<Pad index=\"0\" attack=\"0\" samplePath=\"k.wav\"/>"
                                 "<Pad index=\"1\" attack=\"0\" pan=\"-1\" samplePath=\"s.wav\"/></KestrelboxKit>");
        }

        /** A type-1 file: a tempo track (120 BPM, then 60 BPM from beat 4) and a note track. */
        juce::File midiWith (std::vector<std::pair<double, int>> beatsAndNotes, const char* name = "groove.mid")
        {
            // Times in both sequences are ticks, at 96 to the beat. The tempo values are
            // microseconds per beat, so 500000 is half a second; the change sits at tick 4 x 96 =
            // 384, which is 2 s into the file. A note on beat 5 therefore starts at 2 s + 1 s = 3
            // s.
            juce::MidiMessageSequence tempo, notes;
            tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
            tempo.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 4.0 * 96);
            for (auto [beat, note] : beatsAndNotes)
            {
                notes.addEvent (juce::MidiMessage::noteOn (10, note, (juce::uint8) 127), beat * 96);
                // Each note lasts 24 ticks, a quarter of a beat: 0.125 s before the tempo change
                // and 0.25 s after it. Tests that work out the length of a render count from this
                // note-off, not from the note-on.
                notes.addEvent (juce::MidiMessage::noteOff (10, note), beat * 96 + 24);
            }
            juce::MidiFile file;
            file.setTicksPerQuarterNote (96);
            file.addTrack (tempo);
            file.addTrack (notes);
            auto f = scratch.file (name);
            // FileOutputStream appends when the file already exists, so a test that needs two MIDI
            // files must give them different names. The stream is a local and is flushed when it
            // goes out of scope, so the file is complete by the time the caller has its name.
            juce::FileOutputStream out (f);
            file.writeTo (out);
            return f;
        }

        // Accepts 32-bit float files only, which is what a render gives when no other format is
        // asked for; the test of the other formats reads its files with RenderFixtures::readWav
        // instead. A file that can't be opened fails the test and returns an empty buffer, leaving
        // the rate as the caller set it.
        juce::AudioBuffer<float> readWav (const juce::File& f, double& rate)
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));
            EXPECT_NE (reader, nullptr);
            // EXPECT_NE lets the function carry on, so the null reader has to be turned away here
            // before it is used.
            if (reader == nullptr)
                return {};
            EXPECT_EQ (reader->bitsPerSample, 32u);
            EXPECT_TRUE (reader->usesFloatingPointData);
            rate = reader->sampleRate;
            juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&b, 0, b.getNumSamples(), 0, true, true);
            return b;
        }

        /** First frame at or after `from` where the channel is not silent. */
        static int onset (const juce::AudioBuffer<float>& b, int channel, int from)
        {
            // The threshold of 1e-6 is far below the fixture's levels of 0.25 and up to 0.5, so
            // the first frame of a hit already counts. When nothing sounds up to the end the
            // result is -1, which callers must not use as a position.
            for (int i = from; i < b.getNumSamples(); ++i)
                if (std::abs (b.getSample (channel, i)) > 1e-6f)
                    return i;
            return -1;
        }

        // Runs the renderer as a separate process, returns its exit status and passes back what it
        // printed through output.
        int run (const juce::StringArray& arguments, juce::String& output)
        {
            return RenderFixtures::runRenderer (arguments, output);
        }

        // Declared before kit because members are destroyed in reverse order, and the paths handed
        // out by this folder belong to the lifetime of the test.
        TestAudio::ScratchFolder scratch;
        juce::File kit;
    };
}

TEST_F (Render, OnsetsFollowTheTempoMapQuantisedToBlocks)
{
    // With 480 frames to a block, one block is 10 ms, so the notes at 0 s, 0.5 s and 3 s all fall
    // on block starts (blocks 0, 50 and 300). Timing inside a block is left to the next test.
    OfflineRender::Options o;
    o.kit = kit;
    o.midi = midiWith ({ { 0.0, 36 }, { 1.0, 38 }, { 5.0, 36 } });   // 0 s, 0.5 s, then 2 s + 1 s = 3 s
    o.out = scratch.file ("out.wav");
    o.sampleRate = 48000.0;
    o.blockSize = 480;
    o.tailSeconds = 0.5;
    const auto outcome = OfflineRender::render (o);
    ASSERT_TRUE (outcome.ok) << outcome.error;

    double rate = 0.0;
    auto b = readWav (o.out, rate);
    EXPECT_EQ (rate, 48000.0);
    ASSERT_EQ (b.getNumChannels(), 2);
    // The length adds up to 144000 frames to the last note-on, 12000 for its 24 ticks at the
    // slower tempo and 24000 of tail: 180000 frames, with no rounding up to a larger unit.
    EXPECT_EQ (b.getNumSamples(), (int) (3.0 * 48000 + 24.0 / 96 * 48000 + 0.5 * 48000));   // last event is the note-off

    // The kick plays centre-panned: 0.5 x 0.707 (the pad's equal-power pan of a mono sample)
    // on both sides; the master's balance passes the centre at unity.
    EXPECT_EQ (onset (b, 0, 0), 0);
    // Frame 100 is well inside the 1000-frame sample, so this reads the flat part of the hit,
    // about 0.3536.
    EXPECT_NEAR (b.getSample (0, 100), 0.5f * 0.70710677f, 1e-5);
    EXPECT_NEAR (b.getSample (1, 100), 0.5f * 0.70710677f, 1e-5);
    // The snare (panned hard left) at 0.5 s, which is the start of block 50.
    EXPECT_EQ (onset (b, 0, 2000), 24000);
    EXPECT_NEAR (b.getSample (0, 24100), 0.25f, 1e-5);
    EXPECT_NEAR (b.getSample (1, 24100), 0.0f, 1e-6);
    // The third note after the tempo change: beat 4 at 2 s, one slow beat later at 3 s.
    EXPECT_EQ (onset (b, 0, 30000), 144000);
}

TEST_F (Render, TimingIsSampleAccurateWithinTheBlock)
{
    OfflineRender::Options o;
    o.kit = kit;
    // A block of 1000 frames puts frame 7500 exactly halfway through block 7. A renderer that
    // started notes at block edges would give 7000 or 8000 here.
    o.midi = midiWith ({ { 0.3125, 36 } });   // 30 ticks: 0.15625 s = frame 7500 at 48 kHz, inside a block
    o.out = scratch.file ("q.wav");
    o.sampleRate = 48000.0;
    o.blockSize = 1000;
    o.tailSeconds = 0.1;
    ASSERT_TRUE (OfflineRender::render (o).ok);
    double rate = 0.0;
    auto b = readWav (o.out, rate);
    EXPECT_EQ (onset (b, 0, 0), 7500);

    // The same MIDI renders to the same audio at another block size.
    o.out = scratch.file ("q64.wav");
    // At 64 frames the same note falls 12 frames into block 117 (117 x 64 = 7488), so its offset
    // within the block is quite different from the 500 of the first render.
    o.blockSize = 64;
    ASSERT_TRUE (OfflineRender::render (o).ok);
    auto c = readWav (o.out, rate);
    // The lengths must agree before the loop, which indexes both buffers with the length of the
    // first. They do so only if the end of the render is independent of the block size.
    ASSERT_EQ (c.getNumSamples(), b.getNumSamples());
    for (int i = 0; i < b.getNumSamples(); ++i)
        ASSERT_EQ (c.getSample (0, i), b.getSample (0, i)) << i;
}

TEST_F (Render, AllBusesGiveFourteenChannelsInBusOrder)
{
    OfflineRender::Options o;
    o.kit = kit;
    // Both notes start together, so the two pads sound at the same time and would show up in each
    // other's channels if the routing mixed them.
    o.midi = midiWith ({ { 0.0, 36 }, { 0.0, 38 } });
    o.out = scratch.file ("all.wav");
    o.allBuses = true;
    o.tailSeconds = 0.1;
    o.sampleRate = 48000.0;   // the samples' own rate: no resampling, so the levels are exact
    ASSERT_TRUE (OfflineRender::render (o).ok);
    double rate = 0.0;
    auto b = readWav (o.out, rate);
    // Seven stereo buses give 14 channels, with bus n on channels 2n and 2n + 1. Bus 1, the kick,
    // is therefore read from channel 2 and bus 2, the snare, from channels 4 and 5.
    ASSERT_EQ (b.getNumChannels(), 14);
    EXPECT_EQ (rate, 48000.0);
    // The silent channels are compared with exactly 0, not with a tolerance, so even a trace of
    // signal leaking onto the main bus or the snare's right side fails.
    EXPECT_EQ (TestAudio::peak (b, 0), 0.0f);                          // nothing on the main bus (multi-out on)
    EXPECT_NEAR (TestAudio::peak (b, 2), 0.5f * 0.70710677f, 1e-5);    // the kick bus
    EXPECT_NEAR (TestAudio::peak (b, 4), 0.25f, 1e-5);                 // the snare bus, hard left
    EXPECT_EQ (TestAudio::peak (b, 5), 0.0f);
}

TEST_F (Render, FolderAndDemoKit)
{
    auto folder = scratch.file ("folder");
    // The only sound in the folder is a snare, and the MIDI plays note 38, so there is output only
    // if the file name led to the right pad. The sample is stored at 44100 Hz, unlike the
    // fixture's own 48000 Hz samples.
    TestAudio::writeWav (folder.getChildFile ("snare.wav"), TestAudio::constant (1, 500, 0.5f), 44100.0);
    OfflineRender::Options o;
    o.folder = folder;
    o.midi = midiWith ({ { 0.0, 38 } });
    o.out = scratch.file ("folder.wav");
    o.tailSeconds = 0.05;
    ASSERT_TRUE (OfflineRender::render (o).ok);
    double rate = 0.0;
    // The bound is loose on purpose of the check: it asks whether the snare sounds at all, while
    // exact levels are covered by the tests above.
    EXPECT_GT (TestAudio::peak (readWav (o.out, rate), 0), 0.1f);

    // The demo kit: every pad sounds.
    juce::String error;
    // This half drives the processor directly instead of rendering a file, which allows a look at
    // the loaded layers as well as at the sound.
    ASSERT_TRUE (DemoKit::write (scratch.file ("demo"), error)) << error;
    KestrelboxProcessor p;
    SessionLoads::loadKit (p.session(), scratch.file ("demo").getChildFile (DemoKit::kitFileName));
    p.prepareToPlay (48000.0, 512);
    for (int i = 0; i < 12; ++i)
    {
        const auto& layers = p.pads[(size_t) i].getLayerSet()->layers;
        // The layer count is asserted because the next lines index layers[0]; an empty layer list
        // must end the test, not be read.
        ASSERT_EQ (layers.size(), 2u) << i;
        EXPECT_EQ (layers[0].samples.size(), 2u) << i;
        EXPECT_EQ (layers[0].samples[0]->sampleRate, 48000.0);
        // The trigger is only a request; the pad sounds when the block below is rendered, so all
        // 12 hits land in the same block.
        p.pads[(size_t) i].requestTrigger (1.0f);
    }
    // With multi-out on, the pads leave by their group buses. The loop below checks the left
    // channel of buses 1 to 6, channels 2 to 12 in steps of two, and passes over the main bus.
    p.global (Settings::multiOut).set (1.0f);
    auto out = TestAudio::renderBlock (p, 14, 512);
    for (int bus = 1; bus < 7; ++bus)   // every default pad sits on a group bus
        EXPECT_GT (TestAudio::peak (out, bus * 2), 0.001f) << bus;
}

TEST_F (Render, CommandLineExitsAndMessages)
{
    const auto midi = midiWith ({ { 0.0, 36 } });
    const auto out = scratch.file ("cli.wav");
    const auto k = kit.getFullPathName(), m = midi.getFullPathName(), o = out.getFullPathName();
    const auto fifo = scratch.file ("kit.fifo");
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // does here. The renderer therefore has to recognise it by its type before it tries to read.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);

    // More layers than a pad holds: the rest render, the ones left out are named on stderr. And a
    // kit nested deeper than any kit is refused with the reason.
    std::string layered ("<KestrelboxKit numPads=\"1\"><Pad index=\"0\" attack=\"0\">");
    // Of the 130 layers a pad takes 127, which leaves the 3 that the message below counts. Their
    // lower velocities rise in steps of 1/130, so no two layers are the same.
    for (int l = 0; l < 130; ++l)
        layered += "<Layer velocityLow=\"" + std::to_string (l / 130.0) + "\"><Sample path=\"k.wav\"/></Layer>";
    layered += "</Pad></KestrelboxKit>";
    const auto tooManyLayers = scratch.file ("layered.drumkit");
    tooManyLayers.replaceWithText (layered);
    const auto deep = scratch.file ("deep.drumkit");
    // Counting the root element as level 1, the sample is at level 4 and the elements inside it
    // run from a at level 5 to e at level 9, one beyond the 8 levels allowed.
    deep.replaceWithText ("<KestrelboxKit><Pad index=\"0\"><Layer><Sample path=\"k.wav\"><a><b><c><d><e/></d></c></b></a></Sample></Layer></Pad></KestrelboxKit>");

    // The exit status separates two kinds of failure: 2 for a command line that is wrong in
    // itself, 1 for a well-formed one whose files can't be used. Several cases write to the same
    // output, so an existing writable file is replaced without being asked. The unwritable path
    // lies in /proc, where even root can't create files, and the unreadable MIDI file is the kit
    // itself: it exists and is a regular file, but holds XML.
    const struct { const char* what; juce::StringArray args; int code; juce::String says; } cases[] = {
        { "good", { "--kit", k, "--midi", m, "--out", o, "--tail", "0.1" }, 0, "" },
        { "unknown option", { "--kit", k, "--midi", m, "--out", o, "--loud", "1" }, 2, "unknown option --loud" },
        { "rate out of range", { "--kit", k, "--midi", m, "--out", o, "--rate", "0" }, 2, "--rate" },
        { "block not whole", { "--kit", k, "--midi", m, "--out", o, "--block", "12.5" }, 2, "--block" },
        { "negative tail", { "--kit", k, "--midi", m, "--out", o, "--tail", "-1" }, 2, "--tail" },
        { "bad buses", { "--kit", k, "--midi", m, "--out", o, "--buses", "some" }, 2, "--buses" },
        { "value missing", { "--kit", k, "--midi", m, "--out" }, 2, "needs a value" },
        { "no midi", { "--kit", k, "--out", o }, 2, "--midi" },
        { "kit and folder", { "--kit", k, "--folder", "/tmp", "--midi", m, "--out", o }, 2, "not both" },
        { "missing kit", { "--kit", "/no/kit.drumkit", "--midi", m, "--out", o }, 1, "cannot read kit" },
        { "missing folder", { "--folder", "/no/such/folder", "--midi", m, "--out", o }, 1, "sample folder not found" },
        { "missing midi", { "--kit", k, "--midi", "/no/file.mid", "--out", o }, 1, "MIDI file not found" },
        { "unreadable midi", { "--kit", k, "--midi", k, "--out", o }, 1, "cannot read MIDI" },
        { "unwritable output", { "--kit", k, "--midi", m, "--out", "/proc/no/such.wav" }, 1, "cannot write" },
        { "kit is a FIFO", { "--kit", fifo.getFullPathName(), "--midi", m, "--out", o }, 1, "cannot read kit " + fifo.getFullPathName() + ": not a regular file" },
        { "MIDI is a FIFO", { "--kit", k, "--midi", fifo.getFullPathName(), "--out", o }, 1, "cannot read MIDI file " + fifo.getFullPathName() + ": not a regular file" },
        { "layers over the cap", { "--kit", tooManyLayers.getFullPathName(), "--midi", m, "--out", o, "--tail", "0.1" }, 0, "3 layers beyond 127 left out" },
        { "nested too deep", { "--kit", deep.getFullPathName(), "--midi", m, "--out", o }, 1, "deeper than 8 levels" },
    };
    for (const auto& c : cases)
    {
        juce::String output;
        // EXPECT rather than ASSERT, so one failing case doesn't hide the results of those after
        // it; the case's name and the full output go into the failure text.
        EXPECT_EQ (run (c.args, output), c.code) << c.what << ": " << output;
        EXPECT_TRUE (output.contains (c.says)) << c.what << ": " << output;
    }
}

// A SoundFont with two drum kits: --preset picks one by program number (the second has no
// 40 cB preset attenuation, so it is 10^(40/200) louder), the load report lists them, and
// --collect writes the chosen kit with its samples into a folder that renders the same alone.
TEST_F (Render, SoundFontPresetsAndCollectingFromTheCommandLine)
{
    const auto sf2 = scratch.file ("kits/two.sf2");
    // replaceWithData doesn't create the folder, so it has to exist before the SoundFont is
    // written.
    sf2.getParentDirectory().createDirectory();
    const auto data = Sf2Writer::drumKit (true).build();
    sf2.replaceWithData (data.getData(), data.getSize());
    const auto midi = midiWith ({ { 0.0, 36 } }).getFullPathName();
    const auto k = sf2.getFullPathName();

    // The lambda takes the options that differ between runs and adds the shared ones. MIDI, tail
    // and rate are the same for each call, so a difference between two results comes from the kit
    // or the preset.
    auto render = [&] (juce::StringArray extra, const char* name, juce::String& output)
    {
        const auto out = scratch.file (name);
        extra.addArray (juce::StringArray { "--midi", midi, "--out", out.getFullPathName(), "--tail", "0.1", "--rate", "22050" });
        EXPECT_EQ (run (extra, output), 0) << output;
        double rate = 0;
        return readWav (out, rate);
    };

    juce::String output;
    const auto first = render ({ "--kit", k }, "first.wav", output);
    EXPECT_TRUE (output.contains ("2 drum kits (0 Test Kit, 8 Second Kit)")) << output;
    // Asking for program 0 by name must match the run without --preset, which shows that the first
    // kit is the one used when none is chosen.
    const auto chosenFirst = render ({ "--kit", k, "--preset", "0" }, "first again.wav", output);
    const auto second = render ({ "--kit", k, "--preset", "8" }, "second.wav", output);
    // This has to come before the ratio below: it rules out a silent first render, which would
    // make the division meaningless.
    ASSERT_GT (first.getMagnitude (0, 0, first.getNumSamples()), 0.01f);
    EXPECT_EQ (chosenFirst.getMagnitude (0, 0, chosenFirst.getNumSamples()), first.getMagnitude (0, 0, first.getNumSamples()));
    // 40 cB is 4 dB, so the expected ratio is 10^0.2, about 1.585. Comparing a ratio keeps the
    // test independent of the absolute level of the samples.
    EXPECT_NEAR (second.getMagnitude (0, 0, second.getNumSamples()) / first.getMagnitude (0, 0, first.getNumSamples()),
                 std::pow (10.0f, 40.0f / 200.0f), 1.0e-3f);

    const auto collected = scratch.file ("collected");
    // No case gives --midi: collecting is a job of its own and needs no render. The successful
    // collect comes last, after the two failing cases that name the same folder, and the rest of
    // the test works on what it wrote. Program 128 is a usage error because programs run from 0 to
    // 127, while program 5 is a valid number that this file doesn't hold.
    const struct { const char* what; juce::StringArray args; int code; const char* says; } cases[] = {
        { "no such kit", { "--kit", k, "--preset", "5", "--collect", collected.getFullPathName() }, 1, "no drum kit 5; it holds 0 Test Kit, 8 Second Kit" },
        { "not a program", { "--kit", k, "--preset", "128" }, 2, "--preset must be" },
        { "folder", { "--folder", scratch.root.getFullPathName(), "--preset", "1", "--collect", collected.getFullPathName() }, 1, "--preset chooses" },
        { "collect into a file", { "--kit", k, "--collect", sf2.getFullPathName() }, 2, "give a folder" },
        { "collect", { "--kit", k, "--preset", "8", "--collect", collected.getFullPathName() }, 0, "collected 5 pads, 4 samples" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (run (c.args, output), c.code) << c.what << ": " << output;
        EXPECT_TRUE (output.contains (c.says)) << c.what << ": " << output;
    }

    // The SoundFont gone and the folder moved, the collected kit plays what the second kit played.
    ASSERT_TRUE (sf2.deleteFile());
    const auto moved = scratch.file ("elsewhere/kit");
    moved.getParentDirectory().createDirectory();
    ASSERT_TRUE (collected.moveFileTo (moved));
    // The kit file is named after the chosen preset, Second Kit, not after the SoundFont.
    const auto again = render ({ "--kit", moved.getChildFile ("Second Kit.drumkit").getFullPathName() }, "collected.wav", output);
    EXPECT_FALSE (output.contains ("missing")) << output;
    ASSERT_EQ (again.getNumSamples(), second.getNumSamples());
    // Samples are compared for equality, without a tolerance, so collecting must keep both the
    // audio data and the settings that shape the second kit's sound.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < again.getNumSamples(); ++i)
            ASSERT_EQ (again.getSample (c, i), second.getSample (c, i)) << "channel " << c << " frame " << i;
}

TEST_F (Render, ADrumGizmoKitPlaysByTheMidiMapGiven)
{
    // Two instruments on one microphone each; the map beside the kit puts Kick on 36 and Snare
    // on 38, the other map puts Snare on 36.
    const auto kitFolder = scratch.file ("dg");
    kitFolder.createDirectory();
    TestAudio::writeWav (kitFolder.getChildFile ("kick.wav"), TestAudio::constant (1, 1000, 0.5f), 48000.0);
    TestAudio::writeWav (kitFolder.getChildFile ("snare.wav"), TestAudio::constant (1, 1000, 0.25f), 48000.0);
    const auto kitXml = kitFolder.getChildFile ("Kit_full.xml");
    // The kit lists its instruments and points to one XML file for each, so the loop below has to
    // write Kick.xml and Snare.xml beside it before the first render.
    kitXml.replaceWithText ("<?xml version=\"1.0\"?>\n<drumkit name=\"DG\"><channels><channel name=\"K\"/><channel name=\"S\"/></channels>"
                            "<instruments><instrument name=\"Kick\" file=\"Kick.xml\"><channelmap in=\"K\" out=\"K\"/></instrument>"
                            "<instrument name=\"Snare\" file=\"Snare.xml\"><channelmap in=\"S\" out=\"S\"/></instrument>"
                            "</instruments></drumkit>\n");
    // Both instrument files come from the name alone: for Kick, the first letter gives channel K
    // and the lower-case form gives kick.wav. The letters have to match the channel names in the
    // kit above.
    for (const auto* name : { "Kick", "Snare" })
        kitFolder.getChildFile (juce::String (name) + ".xml")
            .replaceWithText ("<instrument version=\"2.0\" name=\"" + juce::String (name) + "\"><samples><sample name=\"a\" power=\"1\">"
                              "<audiofile channel=\"" + juce::String (name).substring (0, 1) + "\" file=\""
                              + juce::String (name).toLowerCase() + ".wav\" filechannel=\"1\"/></sample></samples></instrument>");
    // The part after the underscore ties this map to Kit_full.xml. That is why it is the one
    // picked when no map is given, even with Midimap_swapped.xml in the same folder.
    kitFolder.getChildFile ("Midimap_full.xml").replaceWithText ("<midimap><map note=\"36\" instr=\"Kick\"/><map note=\"38\" instr=\"Snare\"/></midimap>");
    const auto swapped = kitFolder.getChildFile ("Midimap_swapped.xml");
    swapped.replaceWithText ("<midimap><map note=\"36\" instr=\"Snare\"/><map note=\"38\" instr=\"Kick\"/></midimap>");
    // Well-formed XML with a different root element, so the refusal must come from looking at the
    // content and not from a failed parse.
    const auto notAMap = kitFolder.getChildFile ("notes.txt");
    notAMap.replaceWithText ("<drums/>");

    juce::String output;
    const auto on36 = midiWith ({ { 0.0, 36 } }, "36.mid"), on38 = midiWith ({ { 0.0, 38 } }, "38.mid");
    // Returns the raw bytes of the file, which lets whole renders be compared. Both MIDI files
    // hold a single note at beat 0 with the same velocity, so the choice of instrument is the only
    // thing that can make the outputs differ.
    auto render = [&] (juce::StringArray extra, int note, const char* name)
    {
        const auto out = scratch.file (name);
        extra.addArray ({ "--kit", kitXml.getFullPathName(), "--midi", (note == 36 ? on36 : on38).getFullPathName(),
                          "--out", out.getFullPathName(), "--tail", "0.05" });
        EXPECT_EQ (run (extra, output), 0) << output;
        juce::MemoryBlock bytes;
        out.loadFileAsData (bytes);
        return bytes;
    };
    const auto kickByDefault = render ({}, 36, "kick.wav");
    EXPECT_TRUE (output.contains ("Midimap_full.xml (named like the kit)")) << output;
    const auto snareByDefault = render ({}, 38, "snare.wav");
    const auto snareBySwapped = render ({ "--midimap", swapped.getFullPathName() }, 36, "swapped.wav");
    EXPECT_TRUE (output.contains ("Midimap_swapped.xml (as given)")) << output;
    // A plain WAV header takes 44 bytes, so a larger file holds something beyond it. Without this
    // check, the comparisons below could be made between files that failed to load or have no
    // audio.
    ASSERT_GT (kickByDefault.getSize(), 44u);
    EXPECT_NE (kickByDefault, snareByDefault);
    // The swapped map puts the snare on note 36, so playing 36 through it must give the same file
    // as playing 38 through the default map.
    EXPECT_EQ (snareBySwapped, snareByDefault);

    // The first four cases are well-formed commands that fail on their files and end with 1; the
    // empty map name is a usage error and ends with 2. The fourth passes a good map with the
    // fixture's own kit, which is not a DrumGizmo kit.
    const struct { const char* what; juce::StringArray args; int code; const char* says; } cases[] = {
        { "missing", { "--kit", kitXml.getFullPathName(), "--midimap", scratch.file ("none.xml").getFullPathName(), "--collect", scratch.file ("c").getFullPathName() }, 1, "MIDI map not found: " },
        { "a folder", { "--kit", kitXml.getFullPathName(), "--midimap", kitFolder.getFullPathName(), "--collect", scratch.file ("c").getFullPathName() }, 1, "cannot read the MIDI map" },
        { "not a map", { "--kit", kitXml.getFullPathName(), "--midimap", notAMap.getFullPathName(), "--collect", scratch.file ("c").getFullPathName() }, 1, "is not a MIDI map" },
        { "not a DrumGizmo kit", { "--kit", kit.getFullPathName(), "--midimap", swapped.getFullPathName(), "--collect", scratch.file ("c").getFullPathName() }, 1, "--midimap chooses the MIDI map of a DrumGizmo kit" },
        { "no value", { "--kit", kitXml.getFullPathName(), "--midimap", "" }, 2, "--midimap needs a MIDI map file" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (run (c.args, output), c.code) << c.what << ": " << output;
        EXPECT_TRUE (output.contains (c.says)) << c.what << ": " << output;
    }
}

TEST_F (Render, AFailedRenderLeavesTheOldOutputInPlace)
{
    const auto out = scratch.file ("keep.wav");
    out.replaceWithText ("a good render from before");
    OfflineRender::Options o;
    o.kit = kit;
    o.midi = scratch.file ("garbage.mid");
    // The text begins with the four letters that open a MIDI file but has no valid header after
    // them, so a check of those letters alone would let it through.
    o.midi.replaceWithText ("MThd but not really");
    o.out = out;
    EXPECT_FALSE (OfflineRender::render (o).ok);
    // Reading the old text back shows that the output is not emptied or overwritten before the
    // input has proved usable.
    EXPECT_EQ (out.loadFileAsString(), "a good render from before");
    EXPECT_EQ (out.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.tmp").size(), 0);
}

TEST_F (Render, BusStemsAreTheBusesAndTheMixIsThePlainRender)
{
    const auto midi = midiWith ({ { 0.0, 36 }, { 0.5, 38 }, { 1.0, 36 } });
    // The three renders share these options and differ only in the fields set afterwards, so their
    // outputs can be compared directly.
    auto options = [&] (const char* name)
    {
        OfflineRender::Options o;
        o.kit = kit;
        o.midi = midi;
        o.out = scratch.file (name);
        o.tailSeconds = 0.1;
        return o;
    };

    auto plain = options ("plain.wav");
    ASSERT_TRUE (OfflineRender::render (plain).ok);
    auto all = options ("all.wav");
    all.allBuses = true;
    ASSERT_TRUE (OfflineRender::render (all).ok);
    auto stems = options ("stems/groove.wav");
    stems.stems = OfflineRender::Stems::buses;
    const auto outcome = OfflineRender::render (stems);
    ASSERT_TRUE (outcome.ok) << outcome.error;

    // Writing stems must not change the mix: the file beside them has to match the plain render
    // byte for byte, header included.
    juce::MemoryBlock plainBytes, mixBytes;
    ASSERT_TRUE (plain.out.loadFileAsData (plainBytes));
    ASSERT_TRUE (stems.out.loadFileAsData (mixBytes));
    EXPECT_TRUE (plainBytes == mixBytes);

    double rate = 0.0;
    const auto everyBus = readWav (all.out, rate);
    const juce::StringArray names { "main", "kick", "snare", "hihat", "toms", "cymbals", "perc" };
    // The order of the names matters as much as the names: index b in this list is used below to
    // find channels 2b and 2b + 1 of the all-buses file.
    ASSERT_EQ (RenderOutputs::busNames(), names);
    for (int b = 0; b < names.size(); ++b)
    {
        const auto stem = readWav (scratch.file ("stems/groove." + names[b] + ".wav"), rate);
        ASSERT_EQ (stem.getNumChannels(), 2) << names[b];
        ASSERT_EQ (stem.getNumSamples(), everyBus.getNumSamples()) << names[b];
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (stem.getReadPointer (c), everyBus.getReadPointer (2 * b + c), sizeof (float) * (size_t) stem.getNumSamples()), 0)
                << names[b] << " " << c;
    }
    // Two silent files would also match, so this makes sure that the kick stem carries the hit,
    // whose level is about 0.35.
    EXPECT_GT (TestAudio::peak (readWav (scratch.file ("stems/groove.kick.wav"), rate), 0), 0.3f);
    // Seven stems and the mix make 8 entries. Counting folders as well as files means that
    // anything left behind by the render would show up.
    EXPECT_EQ (scratch.file ("stems").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 8);
    EXPECT_EQ (RenderOutputs::annotationFileFor (stems.out, HitAnnotations::Format::json), scratch.file ("stems/groove.hits.json"));

    // Stems alone.
    auto only = options ("only/groove.wav");
    only.stems = OfflineRender::Stems::buses;
    // Without the mix, the name in out only serves as the pattern for the stems: the file itself
    // isn't written and the folder holds 7 entries.
    only.mix = false;
    ASSERT_TRUE (OfflineRender::render (only).ok);
    EXPECT_FALSE (only.out.exists());
    EXPECT_EQ (scratch.file ("only").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 7);
}

TEST_F (Render, FormatsAndHumanizingFromTheCommandLine)
{
    const auto midi = midiWith ({ { 0.0, 36 }, { 1.0, 38 }, { 2.0, 36 }, { 3.0, 38 } });
    const auto k = kit.getFullPathName(), m = midi.getFullPathName();
    juce::String output;

    const struct { const char* format; unsigned int bits; } formats[] = { { "f32", 32 }, { "s24", 24 }, { "s16", 16 } };
    for (const auto& f : formats)
    {
        const auto out = scratch.file (juce::String ("format-") + f.format + ".wav");
        ASSERT_EQ (run ({ "--kit", k, "--midi", m, "--out", out.getFullPathName(), "--tail", "0.1", "--rate", "48000", "--format", f.format }, output), 0) << output;
        double rate = 0.0;
        unsigned int bits = 0;
        // The fixture's own readWav insists on 32-bit float, so the 24-bit and 16-bit files are
        // read by this one, which reports the bit depth.
        const auto b = RenderFixtures::readWav (out, &rate, &bits);
        EXPECT_EQ (bits, f.bits);
        // The tolerance is one step of 16-bit audio, the coarsest of the three formats, so the
        // same bound serves them all.
        EXPECT_NEAR (b.getSample (0, 100), 0.5f * 0.70710677f, 1.0 / 32768.0) << f.format;   // the centred kick
    }

    // Humanized: each onset within 5 ms (and a block) of the written one, the same bytes
    // for the same seed, other bytes for another.
    auto humanized = [&] (const char* seed, const char* name)
    {
        const auto out = scratch.file (name);
        EXPECT_EQ (run ({ "--kit", k, "--midi", m, "--out", out.getFullPathName(), "--tail", "0.1", "--rate", "48000",
                          "--block", "16", "--humanize-time", "5", "--humanize-velocity", "40", "--seed", seed }, output), 0) << output;
        juce::MemoryBlock bytes;
        out.loadFileAsData (bytes);
        return bytes;
    };
    const auto first = humanized ("7", "h1.wav");
    EXPECT_TRUE (first == humanized ("7", "h2.wav"));
    EXPECT_FALSE (first == humanized ("8", "h3.wav"));

    double rate = 0.0;
    const auto b = readWav (scratch.file ("h1.wav"), rate);
    // Beats 0 to 3 come before the tempo change, so they lie half a second apart, 24000 frames at
    // 48 kHz.
    const int written[] = { 0, 24000, 48000, 72000 };
    int searchFrom = 0;
    bool anyMoved = false;
    for (int note = 0; note < 4; ++note)
    {
        // The kick sounds on both sides, the snare only on the left: find each in turn.
        const int at = onset (b, 0, searchFrom);
        ASSERT_GE (at, 0) << note;
        // 5 ms is 240 frames at 48 kHz, and the 16 is one block.
        EXPECT_LE (std::abs (at - written[note]), 240 + 16) << note;
        anyMoved = anyMoved || at != written[note];
        // The jump of 2000 clears the current hit, yet stays far short of the next one, which is
        // 24000 frames away give or take 256.
        searchFrom = at + 2000;   // past this hit's 1000 frames of sample
    }
    // A random shift may happen to be zero, so the test doesn't ask each note to move, only that
    // at least one of them did.
    EXPECT_TRUE (anyMoved);
}

TEST_F (Render, AnyThreadsAndAnyBlockSizeGiveTheSameBytes)
{
    // The demo kit, every pad busy, effects on most of them (reverb tails decay into the
    // denormal range, which every thread must flush alike), chokes among the hats.
    juce::String error;
    ASSERT_TRUE (DemoKit::write (scratch.file ("demo"), error)) << error;
    const auto demo = scratch.file ("demo").getChildFile (DemoKit::kitFileName);
    auto xml = juce::parseXML (demo);
    ASSERT_NE (xml, nullptr);
    int index = 0;
    for (auto* pad : xml->getChildWithTagNameIterator ("Pad"))
    {
        // The remainders give neighbouring pads different sets of effects. Pad 5, for instance,
        // has compression (odd), EQ (5 % 4 = 1) and distortion, but no reverb (5 % 3 = 2). The
        // drive and mix are set on all pads and matter where distortion is on.
        const int i = index++;
        pad->setAttribute ("reverbEnabled", i % 3 != 2 ? 1 : 0);
        pad->setAttribute ("compEnabled", i % 2);
        pad->setAttribute ("eqEnabled", i % 4 == 1 ? 1 : 0);
        pad->setAttribute ("distEnabled", i == 0 || i == 5 ? 1 : 0);
        pad->setAttribute ("distDrive", 0.7);
        pad->setAttribute ("distMix", 0.5);
    }
    // Writing over the demo kit in its own folder keeps its relative sample paths valid.
    ASSERT_TRUE (xml->writeTo (demo, {}));

    std::vector<std::pair<double, int>> notes;
    // The fixed seed gives the same notes in each run of the test. Each of the 12 notes has a one
    // in three chance on each of 24 steps, and a delay of up to 0.09 beat takes hits off the grid.
    // The steps cover 6 beats, so the tempo change at beat 4 falls inside the pattern.
    juce::Random random (3);
    for (int step = 0; step < 24; ++step)
        for (int note : { 36, 38, 42, 46, 45, 48, 50, 49, 51, 39, 56, 37 })
            if (random.nextInt (3) == 0)
                notes.push_back ({ 0.25 * step + 0.01 * random.nextInt (10), note });
    const auto midi = midiWith (notes, "busy.mid");

    // Each combination gets a folder of its own, such as 3-pads or 1-buses-64, so that listing the
    // folder gives exactly the files of that render. The result maps file name to content.
    auto render = [&] (int threads, OfflineRender::Stems stems, int blockSize = 256)
    {
        const auto name = juce::String (threads) + (stems == OfflineRender::Stems::pads ? "-pads" : "-buses")
                        + (blockSize != 256 ? "-" + juce::String (blockSize) : juce::String());
        OfflineRender::Options o;
        o.kit = demo;
        o.midi = midi;
        o.out = scratch.file (name + "/busy.wav");
        o.blockSize = blockSize;
        o.tailSeconds = 1.0;
        o.stems = stems;
        o.annotate = true;
        o.threads = threads;
        const auto outcome = OfflineRender::render (o);
        EXPECT_TRUE (outcome.ok) << outcome.error;
        std::map<juce::String, juce::MemoryBlock> files;
        for (const auto& f : scratch.file (name).findChildFiles (juce::File::findFiles, false))
            f.loadFileAsData (files[f.getFileName()]);
        return files;
    };

    for (auto stems : { OfflineRender::Stems::pads, OfflineRender::Stems::buses })
    {
        const auto serial = render (1, stems);
        // The pad count is 12 stems, the mix and the annotation file, 14 in all; for buses it is 7
        // stems and the same two extras, 9.
        EXPECT_EQ (serial.size(), stems == OfflineRender::Stems::pads ? 14u : 9u);
        // Identical silence would pass the comparisons below, so the one-thread mix is first
        // checked for sound.
        EXPECT_GT (TestAudio::peak (RenderFixtures::readWav (scratch.file ((stems == OfflineRender::Stems::pads ? "1-pads" : "1-buses")
                                                                           + juce::String ("/busy.wav"))), 0), 0.1f);
        // 3 threads have to share the 12 pads between them, while 16 are more than there are pads.
        for (int threads : { 3, 16 })
        {
            const auto parallel = render (threads, stems);
            // Comparing the number of files first catches an extra one, which the loop wouldn't
            // notice because it only walks the names of the one-thread render.
            ASSERT_EQ (parallel.size(), serial.size()) << threads;
            for (const auto& [name, bytes] : serial)
                EXPECT_TRUE (parallel.at (name) == bytes) << name << " with " << threads << " threads";
        }

        // Effects and their tails end on their own sample too: any block size, the same bytes.
        for (int blockSize : { 64, 1000 })
        {
            const auto other = render (1, stems, blockSize);
            ASSERT_EQ (other.size(), serial.size()) << blockSize;
            for (const auto& [name, bytes] : serial)
                EXPECT_TRUE (other.at (name) == bytes) << name << " at blocks of " << blockSize;
        }
    }
}

// Each bad command line ends with status 2 and one line naming the option and what it takes.
TEST_F (Render, BadValuesAndRepeatedOptionsAreOneLineUsageErrors)
{
    const auto m = midiWith ({ { 0.0, 36 } }).getFullPathName();
    const auto out = scratch.file ("never.wav");
    const auto o = out.getFullPathName(), k = kit.getFullPathName();
    // Each entry is added to a command line that is otherwise complete, so the one thing wrong is
    // what the entry brings. Some values only look numeric: a lone point has no digits and 1.2.3
    // has two points, so accepting a value by its characters alone isn't enough.
    const struct { juce::StringArray extra; const char* line; } cases[] = {
        { { "--tail", "." }, "--tail must be a number of seconds from 0 to 600" },
        { { "--tail", "1.2.3" }, "--tail must be a number of seconds from 0 to 600" },
        { { "--rate", "44100.5" }, "--rate must be a whole number of Hz from 8000 to 384000" },
        { { "--rate", "48000", "--rate", "44100" }, "--rate is given more than once" },
        { { "--out", o }, "--out is given more than once" },
        { { "--force", "--force" }, "--force is given more than once" },
        { { "--stems", "buses", "--mix", "--no-mix" }, "give either --mix or --no-mix, not both" },
        { { "--max-length", "0" }, "--max-length must be a number of seconds above 0" },
        { { "--max-length", "ten" }, "--max-length must be a number of seconds above 0" },
        { { "--humanize-time", "." }, "--humanize-time must be a number of milliseconds from 0 to 1000" },
    };
    for (const auto& c : cases)
    {
        juce::StringArray args { "--kit", k, "--midi", m, "--out", o };
        args.addArray (c.extra);
        juce::String output;
        EXPECT_EQ (run (args, output), 2) << c.line << ": " << output;
        // The whole output is compared, not searched, so a second line or a usage text printed
        // after the message would fail.
        EXPECT_EQ (output, "kestrelbox-render: " + juce::String (c.line) + " (see --help)\n");
        EXPECT_FALSE (out.exists()) << c.line;
    }
}

// What must not be replaced is left exactly as it was, and the render says why: a FIFO, a
// folder, the files being read (the MIDI file, the kit, one of its samples), a read-only file
// without --force. A symlink is written through to its file, the link left a link.
TEST_F (Render, OutputsThatMustNotBeReplacedAreLeftAsTheyWere)
{
    // The kit reads k.wav, so the fixture's sample serves below as an output that is also an
    // input.
    const auto midi = midiWith ({ { 0.0, 36 } });
    const auto fifo = scratch.file ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    const auto folder = scratch.file ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());
    const auto readOnly = scratch.file ("kept.wav");
    readOnly.replaceWithText ("a render to keep");
    ASSERT_EQ (::chmod (readOnly.getFullPathName().toRawUTF8(), 0444), 0);
    const auto sample = scratch.file ("k.wav");

    auto bytesOf = [] (const juce::File& f)
    {
        juce::MemoryBlock m;
        f.loadFileAsData (m);
        return m;
    };
    // The copies are taken before the first run; each later comparison is against these bytes.
    const auto midiBytes = bytesOf (midi), kitBytes = bytesOf (kit), sampleBytes = bytesOf (sample);

    // The three input files are tried with --force to show that it doesn't lift that protection;
    // it only concerns read-only files. Naming a folder is a mistake in the command line and ends
    // with 2, while the other refusals end with 1.
    const struct { const char* what; juce::File target; juce::StringArray extra; int code; juce::String says; } cases[] = {
        { "a FIFO", fifo, {}, 1, "cannot write " + fifo.getFullPathName() + ": it is not a regular file (a device, FIFO or socket)" },
        { "a folder", folder, {}, 2, "--out names a folder (" + folder.getFullPathName() + "); give a file name" },
        { "the MIDI file", midi, { "--force" }, 1, "cannot write " + midi.getFullPathName() + ": it is one of the files being read" },
        { "the kit", kit, { "--force" }, 1, "cannot write " + kit.getFullPathName() + ": it is one of the files being read" },
        { "a sample", sample, { "--force" }, 1, "cannot write " + sample.getFullPathName() + ": it is one of the files being read" },
        { "read-only", readOnly, {}, 1, "cannot write " + readOnly.getFullPathName() + ": it is read-only (--force replaces it)" },
    };
    for (const auto& c : cases)
    {
        juce::StringArray args { "--kit", kit.getFullPathName(), "--midi", midi.getFullPathName(), "--out", c.target.getFullPathName(), "--tail", "0.1" };
        args.addArray (c.extra);
        juce::String output;
        EXPECT_EQ (run (args, output), c.code) << c.what << ": " << output;
        EXPECT_TRUE (output.contains (c.says)) << c.what << ": " << output;
    }
    struct stat st {};
    // lstat looks at the path itself. Had a render been moved into place over the FIFO, the name
    // would now belong to a regular file and the check below would fail.
    ASSERT_EQ (::lstat (fifo.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_TRUE (S_ISFIFO (st.st_mode));
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 0);
    EXPECT_EQ (bytesOf (midi), midiBytes);
    EXPECT_EQ (bytesOf (kit), kitBytes);
    EXPECT_EQ (bytesOf (sample), sampleBytes);
    EXPECT_EQ (readOnly.loadFileAsString(), "a render to keep");
    // The search is recursive, so a partial file would be found beside any of the targets,
    // including inside the folder that was named as an output.
    EXPECT_EQ (scratch.root.findChildFiles (juce::File::findFiles, true, "*.part").size(), 0);

    // Device nodes are special files like the FIFO and refused by the same test; making one
    // needs privileges a test must not use, so the FIFO stands for them.
    std::cout << "device nodes not made: the FIFO stands for every special file" << std::endl;

    // Asked for, the read-only file is replaced by the render and stays read-only.
    juce::String output;
    EXPECT_EQ (run ({ "--kit", kit.getFullPathName(), "--midi", midi.getFullPathName(), "--out", readOnly.getFullPathName(),
                      "--tail", "0.1", "--force" }, output), 0) << output;
    double rate = 0;
    EXPECT_GT (TestAudio::peak (readWav (readOnly, rate), 0), 0.1f);
    ASSERT_EQ (::stat (readOnly.getFullPathName().toRawUTF8(), &st), 0);
    // The mask keeps the permission bits and drops the file type. The new content must carry the
    // old mode, 0444, and not the one a newly created file would get.
    EXPECT_EQ (st.st_mode & 0777, 0444u);

    // A symlink: the render replaces the file it names, and the link stays a link.
    const auto named = scratch.file ("renders/real.wav");
    named.getParentDirectory().createDirectory();
    named.replaceWithText ("an old render");
    const auto link = scratch.file ("latest.wav");
    // The link is created at the second path and points to named. Renaming a finished file onto
    // the link would replace the link itself, so the renderer has to follow it to its target
    // first.
    ASSERT_TRUE (named.createSymbolicLink (link, true));
    EXPECT_EQ (run ({ "--kit", kit.getFullPathName(), "--midi", midi.getFullPathName(), "--out", link.getFullPathName(), "--tail", "0.1" },
                    output), 0) << output;
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (link.getLinkedTarget(), named);
    EXPECT_GT (TestAudio::peak (readWav (named, rate), 0), 0.1f);
}

// A kit that names a sample that is not there fails the render with the file listed, unless
// the user says to render without it.
TEST_F (Render, MissingSamplesFailUnlessAllowed)
{
    const auto midi = midiWith ({ { 0.0, 36 }, { 0.5, 38 } });
    const auto gappy = scratch.file ("gappy.drumkit");
    gappy.replaceWithText ("<KestrelboxKit version=\"1.0\" numPads=\"12\">"
                           "<Pad index=\"0\" attack=\"0\" samplePath=\"k.wav\"/>"
                           "<Pad index=\"1\" attack=\"0\" samplePath=\"gone.wav\"/></KestrelboxKit>");
    const auto out = scratch.file ("gappy.wav");
    const juce::StringArray args { "--kit", gappy.getFullPathName(), "--midi", midi.getFullPathName(), "--out", out.getFullPathName(), "--tail", "0.1" };

    juce::String output;
    // One of the two pads could still play, yet the render must stop before writing: the missing
    // file is named, the exit status is 1 and there is no output.
    EXPECT_EQ (run (args, output), 1) << output;
    EXPECT_TRUE (output.contains ("missing " + scratch.file ("gone.wav").getFullPathName())) << output;
    EXPECT_TRUE (output.contains ("the kit has 1 missing sample (listed above); --allow-missing renders without them")) << output;
    EXPECT_FALSE (out.exists());

    auto allowed = args;
    allowed.add ("--allow-missing");
    EXPECT_EQ (run (allowed, output), 0) << output;
    // Allowing missing samples changes the outcome, not the report: the file is still listed.
    EXPECT_TRUE (output.contains ("missing " + scratch.file ("gone.wav").getFullPathName())) << output;
    double rate = 0;
    EXPECT_GT (TestAudio::peak (readWav (out, rate), 0), 0.1f);

    // A sound folder whose file name is not valid UTF-8: JUCE cannot open it, so it is named
    // by its bytes and counts as refused.
    const auto sounds = scratch.file ("sounds");
    sounds.createDirectory();
    TestAudio::writeWav (sounds.getChildFile ("kick.wav"), TestAudio::constant (1, 1000, 0.5f), 48000.0);
    // In UTF-8 the byte e9 opens a three-byte sequence, and the full stop after it can't continue
    // one, so the name is invalid.
    const auto rawName = sounds.getFullPathName() + "/snare\xe9.wav";
    ASSERT_TRUE (juce::File (scratch.file ("k.wav")).copyFileTo (sounds.getChildFile ("plain.wav")));
    // The file is first copied under a plain name and then renamed through the system call, which
    // takes the name as bytes and doesn't check its encoding.
    ASSERT_EQ (::rename (sounds.getChildFile ("plain.wav").getFullPathName().toRawUTF8(), rawName.toRawUTF8()), 0);
    // The folder also holds a good kick.wav, so the status of 1 shows that a single refused sound
    // is enough to stop the render.
    EXPECT_EQ (run ({ "--folder", sounds.getFullPathName(), "--midi", midi.getFullPathName(), "--out", out.getFullPathName() }, output), 1) << output;
    // The expected text holds a backslash, an x and the two hex digits as separate characters,
    // which keeps the message itself valid text.
    EXPECT_TRUE (output.contains ("refused " + sounds.getFullPathName() + "/snare\\xe9.wav: the name is not valid UTF-8")) << output;
}

// --max-length refuses a render before it starts; one over ten minutes says its length and
// size first.
TEST_F (Render, LongRendersAreAnnouncedAndCanBeRefused)
{
    const auto midi = midiWith ({ { 0.0, 36 }, { 2.0, 38 } });   // the last note-off at 1.125 s
    const auto out = scratch.file ("long.wav");
    const juce::StringArray base { "--kit", kit.getFullPathName(), "--midi", midi.getFullPathName(), "--out", out.getFullPathName(),
                                   "--rate", "8000", "--format", "s16" };
    juce::String output;

    auto refused = base;
    // The note-off at 1.125 s and 2 s of tail make 3.125 s, just over the limit. The message gives
    // it twice, rounded up to whole seconds as 4 s and to one decimal as 3.1 s. The limit of 3.2
    // further down lets the same render through.
    refused.addArray ({ "--tail", "2", "--max-length", "3" });
    EXPECT_EQ (run (refused, output), 1) << output;
    EXPECT_TRUE (output.contains ("the render of " + midi.getFullPathName() + " would be 0 min 04 s long (3.1 s), over --max-length 3 s"))
        << output;
    EXPECT_FALSE (out.exists());

    auto allowed = base;
    allowed.addArray ({ "--tail", "2", "--max-length", "3.2" });
    EXPECT_EQ (run (allowed, output), 0) << output;
    EXPECT_FALSE (output.contains ("renders")) << output;   // short: nothing to announce

    // 1.125 s + 600 s of tail at 8 kHz, 16-bit stereo: 601.125 s, 9,618,044 bytes.
    auto long10 = base;
    long10.addArray ({ "--tail", "600" });
    EXPECT_EQ (run (long10, output), 0) << output;
    // 601.125 s rounds up to 602 s, hence 10 min 02 s. At 8000 Hz that length is 4,809,000 frames
    // of 2 channels with 2 bytes each, 19,236,000 bytes, which the message shows as 19.2 MB.
    EXPECT_TRUE (output.contains (midi.getFullPathName() + " renders 10 min 02 s of audio (601.1 s), 19.2 MB in 1 file")) << output;
    EXPECT_EQ (out.getSize(), (juce::int64) WavFileWriter::fileSize (WavFileWriter::Format::int16, 2, 4809000));
}

// A pad whose output overflows to infinity is silenced by the engine; the render names it, once.
TEST_F (Render, APadSilencedForNonFiniteOutputIsNamedOnce)
{
    // The largest float is about 3.4e38. After the centre pan, one hit reaches about 2.1e38 and
    // stays finite, while two together make about 4.2e38 and overflow, which is why the hits on
    // this pad come in pairs.
    TestAudio::writeWav (scratch.file ("huge.wav"), TestAudio::constant (1, 2000, 3.0e38f), 48000.0);
    const auto huge = scratch.file ("huge.drumkit");
    huge.replaceWithText ("<KestrelboxKit version=\"1.0\" numPads=\"12\">"
                          "<Pad index=\"0\" name=\"Boom\" attack=\"0\" samplePath=\"huge.wav\"/>"
                          "<Pad index=\"1\" attack=\"0\" samplePath=\"s.wav\"/></KestrelboxKit>");
    // Two hits at once sum past the largest float; later hits overflow again.
    const auto midi = midiWith ({ { 0.0, 36 }, { 0.0, 36 }, { 1.0, 36 }, { 1.0, 36 }, { 1.0, 38 } });
    // The message must appear once whether one thread renders the pads or several do.
    for (const char* threads : { "1", "4" })
    {
        const auto out = scratch.file ("huge.wav.out.wav");
        juce::String output;
        EXPECT_EQ (run ({ "--kit", huge.getFullPathName(), "--midi", midi.getFullPathName(), "--out", out.getFullPathName(), "--tail", "0.1",
                          "--threads", threads }, output), 0) << output;
        // Messages count pads from 1, so index 0 in the kit is pad 1 here, followed by its name.
        // The pad overflows at beat 0 and again at beat 1, but is reported a single time.
        const juce::String line ("groove.mid: pad 1 (Boom) produced non-finite samples and was silenced from there to its next hit");
        // Equal first and last positions mean that the line doesn't occur twice. Both are -1 when
        // it is absent, so the check for its presence below is needed too.
        EXPECT_EQ (output.indexOf (line), output.lastIndexOf (line)) << output;
        EXPECT_TRUE (output.contains (line)) << threads << ": " << output;
        EXPECT_FALSE (output.contains ("pad 2")) << output;
    }
}

// A file that is there but may not be read says "permission denied", never "missing" or "not
// audio". Run as root, the renderer is started as an unprivileged user (root reads anything).
TEST_F (Render, PermissionProblemsAreNamedAsSuch)
{
    juce::StringArray asUser;
    // asUser stays empty for an ordinary user. For root it becomes a prefix that starts the
    // renderer under another user and group id and clears the supplementary groups, which could
    // otherwise still grant access.
    if (::geteuid() == 0)
    {
        if (! juce::File ("/usr/bin/setpriv").existsAsFile())
            GTEST_SKIP() << "running as root without setpriv to drop privileges: permissions cannot be tested";
        asUser = { "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };
    }
    // The renderer may run as a user who doesn't own the scratch folder, and that user must be
    // able to enter it to reach the files inside.
    ASSERT_EQ (::chmod (scratch.root.getFullPathName().toRawUTF8(), 0755), 0);

    // All files are created and copied first and their modes changed afterwards, since a locked
    // file could no longer be copied by an ordinary user.
    const auto midi = midiWith ({ { 0.0, 36 } });
    const auto locked = midiWith ({ { 0.0, 36 } }, "locked.mid");
    const auto lockedKit = scratch.file ("locked.drumkit");
    ASSERT_TRUE (kit.copyFileTo (lockedKit));
    // This kit gets a folder with its own copies of the samples. Only that copy of k.wav is
    // locked, so the fixture's kit still loads in the other cases.
    const auto lockedSample = scratch.file ("sample kit/k.wav");
    lockedSample.getParentDirectory().createDirectory();
    ASSERT_TRUE (scratch.file ("k.wav").copyFileTo (lockedSample));
    ASSERT_TRUE (kit.copyFileTo (lockedSample.getSiblingFile ("kit.drumkit")));
    ASSERT_TRUE (scratch.file ("s.wav").copyFileTo (lockedSample.getSiblingFile ("s.wav")));
    const auto lockedFolder = scratch.file ("sounds");
    lockedFolder.createDirectory();
    ASSERT_TRUE (scratch.file ("k.wav").copyFileTo (lockedFolder.getChildFile ("kick.wav")));
    const auto openFolder = scratch.file ("open sounds");   // readable, but one of its sounds is not
    openFolder.createDirectory();
    ASSERT_TRUE (scratch.file ("k.wav").copyFileTo (openFolder.getChildFile ("kick.wav")));
    const auto lockedSound = openFolder.getChildFile ("snare.wav");
    ASSERT_TRUE (scratch.file ("s.wav").copyFileTo (lockedSound));
    const auto outs = scratch.file ("outs"), closed = scratch.file ("closed");
    outs.createDirectory();
    closed.createDirectory();
    // Mode 0300 on a folder allows entering and writing but not listing, which is what a scan for
    // sounds needs. Mode 0555 allows entering and listing but not creating a file. The others are
    // opened explicitly so that the usual file mask can't lock out the other user.
    for (auto [file, mode] : { std::pair<juce::File, int> { locked, 0 }, { lockedKit, 0 }, { lockedSample, 0 }, { lockedFolder, 0300 },
                               { lockedSound, 0 }, { openFolder, 0755 },
                               { outs, 0777 }, { closed, 0555 }, { midi, 0644 }, { kit, 0644 } })
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), (mode_t) mode), 0) << file.getFullPathName();
    // These files must be readable by the other user, or a case would fail on the wrong file and
    // name it in its message.
    for (auto* name : { "k.wav", "s.wav", "sample kit/s.wav", "sample kit/kit.drumkit" })
        ASSERT_EQ (::chmod (scratch.file (name).getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_EQ (::chmod (lockedSample.getParentDirectory().getFullPathName().toRawUTF8(), 0755), 0);

    const auto out = outs.getChildFile ("a.wav").getFullPathName(), m = midi.getFullPathName(), k = kit.getFullPathName();
    const struct { const char* what; juce::StringArray args; juce::String says; } cases[] = {
        { "MIDI file", { "--kit", k, "--midi", locked.getFullPathName(), "--out", out },
          "cannot read MIDI file " + locked.getFullPathName() + ": permission denied" },
        { "kit file", { "--kit", lockedKit.getFullPathName(), "--midi", m, "--out", out },
          "cannot read kit " + lockedKit.getFullPathName() + ": permission denied" },
        { "sample", { "--kit", lockedSample.getSiblingFile ("kit.drumkit").getFullPathName(), "--midi", m, "--out", out },
          "refused " + lockedSample.getFullPathName() + ": permission denied" },
        { "sound in a folder", { "--folder", openFolder.getFullPathName(), "--midi", m, "--out", out },
          "refused " + lockedSound.getFullPathName() + ": permission denied" },
        { "sample folder", { "--folder", lockedFolder.getFullPathName(), "--midi", m, "--out", out },
          "cannot read the sample folder " + lockedFolder.getFullPathName() + ": permission denied" },
        { "output folder", { "--kit", k, "--midi", m, "--out", closed.getChildFile ("a.wav").getFullPathName() },
          "cannot write " + closed.getChildFile ("a.wav").getFullPathName() + ": permission denied" },
    };
    for (const auto& c : cases)
    {
        // The command is built here and not through the fixture's run method because the prefix
        // has to come before the renderer's path.
        auto args = asUser;
        args.add (KESTRELBOX_RENDER_BINARY);
        args.addArray (c.args);
        args.addArray ({ "--tail", "0.1" });
        const auto run = BoundedChild::run (args, 60.0);
        ASSERT_FALSE (run.timedOut) << c.what;
        EXPECT_EQ (run.exitCode, 1) << c.what << ": " << run.output;
        EXPECT_TRUE (run.output.contains (c.says)) << c.what << ": " << run.output;
    }
    // The five cases that name this output all failed on their input, so none of them may have
    // left a file.
    EXPECT_FALSE (outs.getChildFile ("a.wav").exists());
    ::chmod (lockedFolder.getFullPathName().toRawUTF8(), 0755);   // so the scratch folder can go
    ::chmod (closed.getFullPathName().toRawUTF8(), 0755);
}

// Under a file-size limit the write fails with a message and the old file stays; the
// renderer is not killed by SIGXFSZ.
TEST_F (Render, AFileSizeLimitIsAnErrorNotAKill)
{
    const auto midi = midiWith ({ { 0.0, 36 } });
    const auto out = scratch.file ("limited.wav");
    out.replaceWithText ("an earlier render");
    // In bash the limit counts blocks of 1024 bytes, so 64 is 65,536 bytes. The render lasts 2.125
    // s in stereo float, which takes 136,000 bytes even at 8000 Hz, so the limit is sure to be
    // hit. With exec the renderer takes the place of the shell and its own exit status is the one
    // seen; the word sh only fills $0.
    const auto run = BoundedChild::run ({ "/bin/bash", "-c", "ulimit -f 64 && exec \"$@\"", "sh", KESTRELBOX_RENDER_BINARY,
                                          "--kit", kit.getFullPathName(), "--midi", midi.getFullPathName(),
                                          "--out", out.getFullPathName(), "--tail", "2" }, 60.0);
    const auto& output = run.output;
    ASSERT_FALSE (run.timedOut);
    EXPECT_EQ (run.exitCode, 1) << output;
    EXPECT_TRUE (output.contains ("cannot write " + out.getFullPathName() + ": file too large")) << output;
    // The limit strikes partway through writing, so the earlier text can survive only if the new
    // audio goes to a different file first.
    EXPECT_EQ (out.loadFileAsString(), "an earlier render");
    EXPECT_EQ (scratch.root.findChildFiles (juce::File::findFiles, false, "*.part").size(), 0);
}

// A path on the command line that is not valid UTF-8 is named by its bytes, not as missing.
TEST_F (Render, ACommandLinePathThatIsNotUtf8IsNamedByItsBytes)
{
    // The shell makes the name because printf can emit the raw byte: octal 351 is hex e9. The
    // renderer's path arrives as $1, after sh as $0.
    const auto run = BoundedChild::run ({ "/bin/bash", "-c", "exec \"$1\" --midi \"$(printf 'caf\\351.mid')\" --out x.wav",
                                          "sh", KESTRELBOX_RENDER_BINARY }, 60.0);
    const auto& output = run.output;
    ASSERT_FALSE (run.timedOut);
    EXPECT_EQ (run.exitCode, 2) << output;
    // The command also lacks a kit, but the complaint is about the name alone, so paths are
    // checked for their encoding before the options are checked for completeness.
    EXPECT_EQ (output, "kestrelbox-render: caf\\xe9.mid is not valid UTF-8, so it cannot be opened; rename it\n");
}
