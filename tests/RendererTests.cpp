/*
 * Tests of the offline renderer, which turns a drum kit and a MIDI file into audio files. The
 * fixture writes a two-pad kit of constant-level samples, so that levels and onsets in the output
 * can be worked out by hand. A test builds its MIDI with midiWith, renders it in this process
 * through OfflineRender::render or by starting the command-line program through run, and reads the
 * result back from disk. Timing, levels, bus layout, exit codes and messages are checked, and that
 * the bytes do not depend on thread count or block size.
 */
#include "support/RenderFixtures.h"
#include "support/Sf2Writer.h"
#include "support/TestAudio.h"

#include "tools/DemoKit.h"
#include "tools/OfflineRender.h"

#include <map>

#ifndef KESTRELBOX_RENDER_BINARY
 #error "KESTRELBOX_RENDER_BINARY must name the built renderer"
#endif

namespace
{
    // GoogleTest makes a new Render for each TEST_F, so the samples and the kit are written afresh
    // before a test body runs.
    struct Render : ::testing::Test
    {
        Render()
        {
            // Pad 0 (Kick, note 36): a constant 0.5 for 1000 frames; pad 1 (Snare, note 38): 0.25.
            TestAudio::writeWav (scratch.file ("k.wav"), TestAudio::constant (1, 1000, 0.5f), 48000.0);
            TestAudio::writeWav (scratch.file ("s.wav"), TestAudio::constant (1, 1000, 0.25f), 48000.0);
            kit = scratch.file ("small.drumkit");
            // An attack of 0 puts a hit at full level from its first frame; a ramp would shift the
            // onset and level checks. Pan -1 keeps the snare off the right channel, which tells it
            // from the centred kick.
            kit.replaceWithText ("<KestrelboxKit version=\"1.0\" numPads=\"12\">"
                                 "<Pad index=\"0\" attack=\"0\" samplePath=\"k.wav\"/>"
                                 "<Pad index=\"1\" attack=\"0\" pan=\"-1\" samplePath=\"s.wav\"/></KestrelboxKit>");
        }

        /** A type-1 file: a tempo track (120 BPM, then 60 BPM from beat 4) and a note track. */
        juce::File midiWith (std::vector<std::pair<double, int>> beatsAndNotes, const char* name = "groove.mid")
        {
            juce::MidiMessageSequence tempo, notes;
            tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
            tempo.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 4.0 * 96);
            // The notes may come in any order, since addEvent places each message by its
            // timestamp. The busy pattern of the thread test relies on this.
            for (auto [beat, note] : beatsAndNotes)
            {
                // Full velocity leaves the sample levels unscaled, so tests can expect 0.5 and
                // 0.25 times the pan gain alone. The note-off a quarter beat later counts too: the
                // tail starts from the last event.
                notes.addEvent (juce::MidiMessage::noteOn (10, note, (juce::uint8) 127), beat * 96);
                notes.addEvent (juce::MidiMessage::noteOff (10, note), beat * 96 + 24);
            }
            juce::MidiFile file;
            file.setTicksPerQuarterNote (96);
            file.addTrack (tempo);
            file.addTrack (notes);
            auto f = scratch.file (name);
            // The stream closes when the function returns, before the caller can render the file.
            // juce::FileOutputStream opens an existing file at its end, so a second MIDI file in
            // the same test needs another name.
            juce::FileOutputStream out (f);
            file.writeTo (out);
            return f;
        }

        // Insists on 32-bit float, so it suits only renders in that format; the s24 and s16
        // outputs are read through RenderFixtures::readWav. If the file cannot be opened, `rate`
        // keeps its old value.
        juce::AudioBuffer<float> readWav (const juce::File& f, double& rate)
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));
            // A fatal ASSERT cannot be used in a function that returns a value, so the failure is
            // recorded here and an empty buffer is returned instead of reading through a null
            // pointer.
            EXPECT_NE (reader, nullptr);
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
            // A search that starts inside a hit returns its own starting frame, so `from` must lie
            // past the previous sample's 1000 frames. -1 means silence to the end.
            for (int i = from; i < b.getNumSamples(); ++i)
                if (std::abs (b.getSample (channel, i)) > 1e-6f)
                    return i;
            return -1;
        }

        int run (const juce::StringArray& arguments, juce::String& output)
        {
            return RenderFixtures::runRenderer (arguments, output);
        }

        TestAudio::ScratchFolder scratch;
        juce::File kit;
    };
}

TEST_F (Render, OnsetsFollowTheTempoMapQuantisedToBlocks)
{
    OfflineRender::Options o;
    o.kit = kit;
    o.midi = midiWith ({ { 0.0, 36 }, { 1.0, 38 }, { 5.0, 36 } });   // 0 s, 0.5 s, then 2 s + 1 s = 3 s
    o.out = scratch.file ("out.wav");
    o.sampleRate = 48000.0;
    // 480 frames are 0.01 s at 48 kHz, so the onsets at frames 0, 24000 and 144000 all fall on
    // block starts (0, 50 and 300). Onsets inside a block are left to the next test.
    o.blockSize = 480;
    o.tailSeconds = 0.5;
    const auto outcome = OfflineRender::render (o);
    ASSERT_TRUE (outcome.ok) << outcome.error;

    double rate = 0.0;
    auto b = readWav (o.out, rate);
    EXPECT_EQ (rate, 48000.0);
    ASSERT_EQ (b.getNumChannels(), 2);
    // The last note-off is 24 ticks after beat 5, a quarter of a one-second beat: 144000 + 12000 +
    // 24000 = 180000 frames.
    EXPECT_EQ (b.getNumSamples(), (int) (3.0 * 48000 + 24.0 / 96 * 48000 + 0.5 * 48000));   // last event is the note-off

    // The kick plays centre-panned: 0.5 x 0.707 (the pad's equal-power pan of a mono sample)
    // on both sides; the master's balance passes the centre at unity.
    EXPECT_EQ (onset (b, 0, 0), 0);
    EXPECT_NEAR (b.getSample (0, 100), 0.5f * 0.70710677f, 1e-5);
    EXPECT_NEAR (b.getSample (1, 100), 0.5f * 0.70710677f, 1e-5);
    // The snare (panned hard left) at 0.5 s, which is the start of block 50.
    EXPECT_EQ (onset (b, 0, 2000), 24000);
    // Frame 24100 is 100 frames into the snare. The kick ended at frame 1000, so the left channel
    // holds the snare alone.
    EXPECT_NEAR (b.getSample (0, 24100), 0.25f, 1e-5);
    EXPECT_NEAR (b.getSample (1, 24100), 0.0f, 1e-6);
    // The third note after the tempo change: beat 4 at 2 s, one slow beat later at 3 s.
    EXPECT_EQ (onset (b, 0, 30000), 144000);
}

TEST_F (Render, TimingIsSampleAccurateWithinTheBlock)
{
    OfflineRender::Options o;
    o.kit = kit;
    o.midi = midiWith ({ { 0.3125, 36 } });   // 30 ticks: 0.15625 s = frame 7500 at 48 kHz, inside a block
    o.out = scratch.file ("q.wav");
    o.sampleRate = 48000.0;
    // Frame 7500 is frame 500 of block 7 here, and frame 12 of block 117 in the render with 64.
    // Notes started at block edges would come at 7000 and 7488.
    o.blockSize = 1000;
    o.tailSeconds = 0.1;
    ASSERT_TRUE (OfflineRender::render (o).ok);
    double rate = 0.0;
    auto b = readWav (o.out, rate);
    EXPECT_EQ (onset (b, 0, 0), 7500);

    // The same MIDI renders to the same audio at another block size.
    o.out = scratch.file ("q64.wav");
    o.blockSize = 64;
    ASSERT_TRUE (OfflineRender::render (o).ok);
    auto c = readWav (o.out, rate);
    // The note-off at 13500 plus 4800 frames of tail makes 18300, a multiple of neither 1000 nor
    // 64. Equal lengths therefore mean that the output is not rounded up to whole blocks. The loop
    // also needs them to stay inside both buffers.
    ASSERT_EQ (c.getNumSamples(), b.getNumSamples());
    for (int i = 0; i < b.getNumSamples(); ++i)
        ASSERT_EQ (c.getSample (0, i), b.getSample (0, i)) << i;
}

// The buses are stereo and lie side by side, so bus n has channels 2n and 2n + 1: the kick's bus 1
// is at 2 and 3, the snare's bus 2 at 4 and 5.
TEST_F (Render, AllBusesGiveFourteenChannelsInBusOrder)
{
    OfflineRender::Options o;
    o.kit = kit;
    o.midi = midiWith ({ { 0.0, 36 }, { 0.0, 38 } });
    o.out = scratch.file ("all.wav");
    o.allBuses = true;
    o.tailSeconds = 0.1;
    o.sampleRate = 48000.0;   // the samples' own rate: no resampling, so the levels are exact
    ASSERT_TRUE (OfflineRender::render (o).ok);
    double rate = 0.0;
    auto b = readWav (o.out, rate);
    ASSERT_EQ (b.getNumChannels(), 14);
    EXPECT_EQ (rate, 48000.0);
    EXPECT_EQ (TestAudio::peak (b, 0), 0.0f);                          // nothing on the main bus (multi-out on)
    EXPECT_NEAR (TestAudio::peak (b, 2), 0.5f * 0.70710677f, 1e-5);    // the kick bus
    EXPECT_NEAR (TestAudio::peak (b, 4), 0.25f, 1e-5);                 // the snare bus, hard left
    EXPECT_EQ (TestAudio::peak (b, 5), 0.0f);
}

TEST_F (Render, FolderAndDemoKit)
{
    auto folder = scratch.file ("folder");
    // The folder has one sample and no kit file, so note 38 sounds only if the loader puts
    // snare.wav on it. No render rate is set to match the 44100 Hz sample, so the check below asks
    // for a clear signal, not an exact level.
    TestAudio::writeWav (folder.getChildFile ("snare.wav"), TestAudio::constant (1, 500, 0.5f), 44100.0);
    OfflineRender::Options o;
    o.folder = folder;
    o.midi = midiWith ({ { 0.0, 38 } });
    o.out = scratch.file ("folder.wav");
    o.tailSeconds = 0.05;
    ASSERT_TRUE (OfflineRender::render (o).ok);
    double rate = 0.0;
    EXPECT_GT (TestAudio::peak (readWav (o.out, rate), 0), 0.1f);

    // The demo kit: every pad sounds.
    juce::String error;
    ASSERT_TRUE (DemoKit::write (scratch.file ("demo"), error)) << error;
    // From here the renderer is left out: the kit goes straight into a processor, whose pads are
    // triggered by hand.
    KestrelboxProcessor p;
    p.loadKit (scratch.file ("demo").getChildFile (DemoKit::kitFileName));
    p.prepareToPlay (48000.0, 512);
    for (int i = 0; i < 12; ++i)
    {
        const auto& layers = p.pads[(size_t) i].getLayerSet()->layers;
        // Fatal, because the next lines index the first layer and its first sample.
        ASSERT_EQ (layers.size(), 2u) << i;
        EXPECT_EQ (layers[0].samples.size(), 2u) << i;
        EXPECT_EQ (layers[0].samples[0]->sampleRate, 48000.0);
        p.pads[(size_t) i].requestTrigger (1.0f);
    }
    // Multi-out has to be on before the block is rendered, or the pads would not reach their group
    // buses. The triggers requested above are taken up in that same block.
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

    // Exit code 2 stands for a command line that is wrong in itself, such as a bad value or two
    // kit sources, and 1 for a well-formed command whose files cannot be read or written. The
    // unwritable path relies on Linux, where no folder can be made under /proc.
    const struct { const char* what; juce::StringArray args; int code; const char* says; } cases[] = {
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
    };
    // EXPECT lets the remaining cases run after one fails, and `what` names the one that did.
    for (const auto& c : cases)
    {
        juce::String output;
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
    sf2.getParentDirectory().createDirectory();
    const auto data = Sf2Writer::drumKit (true).build();
    sf2.replaceWithData (data.getData(), data.getSize());
    const auto midi = midiWith ({ { 0.0, 36 } }).getFullPathName();
    const auto k = sf2.getFullPathName();

    // `extra` is taken by value, so adding the shared options leaves the caller's list alone. The
    // audio is returned in memory, which is why `second` can still be compared after the SoundFont
    // has been deleted.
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
    const auto chosenFirst = render ({ "--kit", k, "--preset", "0" }, "first again.wav", output);
    const auto second = render ({ "--kit", k, "--preset", "8" }, "second.wav", output);
    // Rules out silence first: two silent renders would have equal peaks, and the ratio below
    // would divide by zero.
    ASSERT_GT (first.getMagnitude (0, 0, first.getNumSamples()), 0.01f);
    EXPECT_EQ (chosenFirst.getMagnitude (0, 0, chosenFirst.getNumSamples()), first.getMagnitude (0, 0, first.getNumSamples()));
    // 40 centibels are 4 dB, and 10^(40/200) is about 1.585.
    EXPECT_NEAR (second.getMagnitude (0, 0, second.getNumSamples()) / first.getMagnitude (0, 0, first.getNumSamples()),
                 std::pow (10.0f, 40.0f / 200.0f), 1.0e-3f);

    const auto collected = scratch.file ("collected");
    // 128 is one past the last MIDI program, so it is a wrong command line (2), while 5 is a legal
    // number that the file lacks (1). "Collect into a file" names the SoundFont itself, which must
    // survive because the last case reads it again. That last case writes the folder used below.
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
    // After the move an absolute path would lead nowhere, so the collected kit has to find its
    // samples from its own folder.
    ASSERT_TRUE (collected.moveFileTo (moved));
    const auto again = render ({ "--kit", moved.getChildFile ("Second Kit.drumkit").getFullPathName() }, "collected.wav", output);
    EXPECT_FALSE (output.contains ("missing")) << output;
    // Equality is exact, so the collected kit must carry the second preset's level and tuning as
    // well as its audio without loss. The lengths are checked first to keep the loop in range.
    ASSERT_EQ (again.getNumSamples(), second.getNumSamples());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < again.getNumSamples(); ++i)
            ASSERT_EQ (again.getSample (c, i), second.getSample (c, i)) << "channel " << c << " frame " << i;
}

TEST_F (Render, AFailedRenderLeavesTheOldOutputInPlace)
{
    const auto out = scratch.file ("keep.wav");
    out.replaceWithText ("a good render from before");
    OfflineRender::Options o;
    o.kit = kit;
    o.midi = scratch.file ("garbage.mid");
    // The first four bytes are a real MIDI header tag and the rest is not, so the render fails in
    // parsing, not because the file is absent.
    o.midi.replaceWithText ("MThd but not really");
    o.out = out;
    EXPECT_FALSE (OfflineRender::render (o).ok);
    EXPECT_EQ (out.loadFileAsString(), "a good render from before");
    // A failed render must not leave a temporary file beside the output either.
    EXPECT_EQ (out.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.tmp").size(), 0);
}

TEST_F (Render, BusStemsAreTheBusesAndTheMixIsThePlainRender)
{
    const auto midi = midiWith ({ { 0.0, 36 }, { 0.5, 38 }, { 1.0, 36 } });
    auto options = [&] (const char* name)
    {
        OfflineRender::Options o;
        o.kit = kit;
        o.midi = midi;
        o.out = scratch.file (name);
        o.tailSeconds = 0.1;
        return o;
    };

    // The same notes are rendered three ways. The plain file is the reference for the mix that
    // comes with the stems, and the 14-channel file is the reference for the stems themselves.
    auto plain = options ("plain.wav");
    ASSERT_TRUE (OfflineRender::render (plain).ok);
    auto all = options ("all.wav");
    all.allBuses = true;
    ASSERT_TRUE (OfflineRender::render (all).ok);
    auto stems = options ("stems/groove.wav");
    stems.stems = OfflineRender::Stems::buses;
    const auto outcome = OfflineRender::render (stems);
    ASSERT_TRUE (outcome.ok) << outcome.error;

    juce::MemoryBlock plainBytes, mixBytes;
    ASSERT_TRUE (plain.out.loadFileAsData (plainBytes));
    ASSERT_TRUE (stems.out.loadFileAsData (mixBytes));
    EXPECT_TRUE (plainBytes == mixBytes);

    double rate = 0.0;
    const auto everyBus = readWav (all.out, rate);
    const juce::StringArray names { "main", "kick", "snare", "hihat", "toms", "cymbals", "perc" };
    // A name's position is its bus number, which the loop uses to find the channels, so the order
    // is checked first.
    ASSERT_EQ (RenderOutputs::busNames(), names);
    for (int b = 0; b < names.size(); ++b)
    {
        const auto stem = readWav (scratch.file ("stems/groove." + names[b] + ".wav"), rate);
        ASSERT_EQ (stem.getNumChannels(), 2) << names[b];
        ASSERT_EQ (stem.getNumSamples(), everyBus.getNumSamples()) << names[b];
        // Stem b must match channels 2b and 2b + 1, so hihat (3) is compared with 6 and 7. memcmp
        // compares bits, which is stricter than ==, where 0.0 equals -0.0.
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (stem.getReadPointer (c), everyBus.getReadPointer (2 * b + c), sizeof (float) * (size_t) stem.getNumSamples()), 0)
                << names[b] << " " << c;
    }
    // Stems and buses that were both silent would pass the loop above. The centred kick peaks at
    // about 0.354.
    EXPECT_GT (TestAudio::peak (readWav (scratch.file ("stems/groove.kick.wav"), rate), 0), 0.3f);
    // Seven stems and the mix. The annotation name on the next line is only worked out; the count
    // shows that no such file was written.
    EXPECT_EQ (scratch.file ("stems").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 8);
    EXPECT_EQ (RenderOutputs::annotationFileFor (stems.out, HitAnnotations::Format::json), scratch.file ("stems/groove.hits.json"));

    // Stems alone.
    auto only = options ("only/groove.wav");
    only.stems = OfflineRender::Stems::buses;
    // `out` is still needed without a mix, as the stem names are built from it.
    only.mix = false;
    ASSERT_TRUE (OfflineRender::render (only).ok);
    EXPECT_FALSE (only.out.exists());
    EXPECT_EQ (scratch.file ("only").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 7);
}

TEST_F (Render, FormatsAndHumanizingFromTheCommandLine)
{
    // Beats 0 to 3 come before the tempo change, so the notes lie 0.5 s apart, or 24000 frames at
    // 48 kHz.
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
        const auto b = RenderFixtures::readWav (out, &rate, &bits);
        EXPECT_EQ (bits, f.bits);
        // The tolerance is one step of 16-bit audio, the coarsest of the three formats.
        EXPECT_NEAR (b.getSample (0, 100), 0.5f * 0.70710677f, 1.0 / 32768.0) << f.format;   // the centred kick
    }

    // Humanized: each onset within 5 ms (and a block) of the written one, the same bytes
    // for the same seed, other bytes for another.
    auto humanized = [&] (const char* seed, const char* name)
    {
        const auto out = scratch.file (name);
        // No --format is given, so this relies on 32-bit float being the default: the fixture's
        // readWav, used on h1.wav below, expects it.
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
    const int written[] = { 0, 24000, 48000, 72000 };
    int searchFrom = 0;
    // A program that ignored the humanize options would also stay within the limits, so at least
    // one onset has to differ from the written one.
    bool anyMoved = false;
    for (int note = 0; note < 4; ++note)
    {
        // The kick sounds on both sides, the snare only on the left: find each in turn.
        const int at = onset (b, 0, searchFrom);
        ASSERT_GE (at, 0) << note;
        // 5 ms at 48 kHz are 240 frames, and the block adds 16. That is far less than the 24000
        // frames between notes, so a hit cannot be taken for its neighbour.
        EXPECT_LE (std::abs (at - written[note]), 240 + 16) << note;
        anyMoved = anyMoved || at != written[note];
        searchFrom = at + 2000;   // past this hit's 1000 frames of sample
    }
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
        // The remainders spread the effects unevenly: pad 0 gets reverb and distortion, pad 5
        // compressor, EQ and distortion without reverb, and pads 2 and 8 none of the four.
        const int i = index++;
        pad->setAttribute ("reverbEnabled", i % 3 != 2 ? 1 : 0);
        pad->setAttribute ("compEnabled", i % 2);
        pad->setAttribute ("eqEnabled", i % 4 == 1 ? 1 : 0);
        pad->setAttribute ("distEnabled", i == 0 || i == 5 ? 1 : 0);
        pad->setAttribute ("distDrive", 0.7);
        pad->setAttribute ("distMix", 0.5);
    }
    ASSERT_TRUE (xml->writeTo (demo, {}));

    std::vector<std::pair<double, int>> notes;
    // The fixed seed repeats the same pattern in each run. 24 steps of 12 notes at a chance of one
    // in three make about 96 hits, up to 0.09 beat late. Step 16 is beat 4, so the pattern crosses
    // the tempo change.
    juce::Random random (3);
    for (int step = 0; step < 24; ++step)
        for (int note : { 36, 38, 42, 46, 45, 48, 50, 49, 51, 39, 56, 37 })
            if (random.nextInt (3) == 0)
                notes.push_back ({ 0.25 * step + 0.01 * random.nextInt (10), note });
    const auto midi = midiWith (notes, "busy.mid");

    // Renders into a folder named after the settings, such as 3-pads or 1-buses-64, and returns
    // its files by name. Everything in the folder is collected, so two different settings must not
    // share one.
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
        // The annotation file is compared like the audio, so its content may not depend on the
        // output folder, the thread count or the block size.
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
        // The mix and the annotation file, plus 12 pad stems or 7 bus stems.
        EXPECT_EQ (serial.size(), stems == OfflineRender::Stems::pads ? 14u : 9u);
        EXPECT_GT (TestAudio::peak (RenderFixtures::readWav (scratch.file ((stems == OfflineRender::Stems::pads ? "1-pads" : "1-buses")
                                                                           + juce::String ("/busy.wav"))), 0), 0.1f);
        // 3 threads are fewer than the pads or the buses, 16 are more than either.
        for (int threads : { 3, 16 })
        {
            const auto parallel = render (threads, stems);
            ASSERT_EQ (parallel.size(), serial.size()) << threads;
            // Equal counts do not prove equal names. If a file of the serial run is absent here,
            // `at` throws, and that fails the test as well.
            for (const auto& [name, bytes] : serial)
                EXPECT_TRUE (parallel.at (name) == bytes) << name << " with " << threads << " threads";
        }

        // Effects and their tails end on their own sample too: any block size, the same bytes.
        for (int blockSize : { 64, 1000 })
        {
            // One thread again, so that only the block size differs from the serial run. 1000 is a
            // multiple of neither 64 nor 256, so the effects get their input cut at different
            // places.
            const auto other = render (1, stems, blockSize);
            ASSERT_EQ (other.size(), serial.size()) << blockSize;
            for (const auto& [name, bytes] : serial)
                EXPECT_TRUE (other.at (name) == bytes) << name << " at blocks of " << blockSize;
        }
    }
}
