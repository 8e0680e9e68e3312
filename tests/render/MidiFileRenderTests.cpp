// The renderer, run as the installed program would be, on MIDI files built byte by byte: held
// re-hits and notes of no length sound as the plug-in plays them, SMPTE and format 2 files land
// on their exact frames, and a file read past a fault renders with the fault named on stderr.
#include "support/SessionLoads.h"
#include "support/MidiBytes.h"
#include "support/RenderFixtures.h"
#include "support/ProcessorBlock.h"

#ifndef KESTRELBOX_RENDER_BINARY
 #error "KESTRELBOX_RENDER_BINARY must name the built renderer"
#endif

using namespace MidiBytes;

namespace
{
    /** At 96 ticks a beat and 120 BPM a tick is 250 frames at 48 kHz. */
    constexpr int framesPerTick = 250;

    struct MidiRender : ::testing::Test
    {
        MidiRender()
        {
            // A pad that lets go at a note-off (one-shot off), playing a second of 0.2: two
            // voices of it sum to 0.4, clear of the limiter.
            TestAudio::writeWav (scratch.file ("long.wav"), TestAudio::constant (1, 48000, 0.2f), 48000.0);
            kit = scratch.file ("held.drumkit");
            kit.replaceWithText ("<KestrelboxKit version=\"1.0\" numPads=\"1\">"
                                 "<Pad index=\"0\" attack=\"0\" oneShot=\"0\" midiNote=\"36\" samplePath=\"long.wav\"/></KestrelboxKit>");
        }

        juce::File write (const juce::String& name, const Bytes& bytes)
        {
            auto f = scratch.file (name);
            f.replaceWithData (bytes.data(), bytes.size());
            return f;
        }

        /** Renders `midi` at 48 kHz in blocks of 512; `output` gets stdout and stderr. */
        juce::AudioBuffer<float> render (const juce::File& midi, juce::String& output, int& status, const char* rate = "48000",
                                         const juce::StringArray& more = {})
        {
            const auto out = scratch.file (midi.getFileNameWithoutExtension() + "-" + rate + juce::String (more.size()) + ".wav");
            juce::StringArray arguments { "--kit", kit.getFullPathName(), "--midi", midi.getFullPathName(), "--out",
                                          out.getFullPathName(), "--rate", rate, "--block", "512", "--tail", "0.5" };
            arguments.addArray (more);
            status = RenderFixtures::runRenderer (arguments, output);
            return status == 0 ? RenderFixtures::readWav (out) : juce::AudioBuffer<float>();
        }

        /** The kit played as a host plays the plug-in: each event at its frame in a block of 512,
            events on one frame in the order given. */
        juce::AudioBuffer<float> playAsAHost (const std::vector<std::pair<int, juce::MidiMessage>>& events, int frames)
        {
            KestrelboxProcessor p;
            SessionLoads::loadKit (p.session(), kit);
            p.setRateAndBufferSizeDetails (48000.0, 512);
            p.prepareToPlay (48000.0, 512);
            juce::AudioBuffer<float> out (2, frames), block (p.getTotalNumOutputChannels(), 512);
            size_t next = 0;
            for (int start = 0; start < frames; start += 512)
            {
                const int n = juce::jmin (512, frames - start);
                juce::MidiBuffer midi;
                for (; next < events.size() && events[next].first < start + n; ++next)
                    midi.addEvent (events[next].second, events[next].first - start);
                juce::AudioBuffer<float> piece (block.getArrayOfWritePointers(), block.getNumChannels(), n);
                piece.clear();
                p.processBlock (piece, midi);
                for (int c = 0; c < 2; ++c)
                    out.copyFrom (c, start, piece, c, 0, n);
            }
            return out;
        }

        TestAudio::ScratchFolder scratch;
        juce::File kit;
    };
}

TEST_F (MidiRender, HeldReHitsAndNotesOfNoLengthSoundAsThePlugInPlaysThem)
{
    using M = juce::MidiMessage;
    struct Case
    {
        const char* name;
        Bytes file;
        std::vector<std::pair<int, M>> asAHost;   // the same notes, at their frames
    };
    const Case cases[] = {
        { "held re-hit",
          file (0, 96, { Track().at (0, { 0x90, 36, 127 }).at (48, { 0x90, 36, 127 }).at (144, { 0x80, 36, 0 }).end().chunk() }),
          { { 0, M::noteOn (1, 36, (juce::uint8) 127) }, { 48 * framesPerTick, M::noteOn (1, 36, (juce::uint8) 127) },
            { 192 * framesPerTick, M::noteOff (1, 36) } } },
        { "note of no length",
          file (0, 96, { Track().at (24, { 0x90, 36, 127 }).at (0, { 0x90, 36, 0 }).at (24, { 0x90, 36, 127 }).at (24, { 0x80, 36, 0 }).end().chunk() }),
          { { 24 * framesPerTick, M::noteOn (1, 36, (juce::uint8) 127) }, { 24 * framesPerTick, M::noteOff (1, 36) },
            { 48 * framesPerTick, M::noteOn (1, 36, (juce::uint8) 127) }, { 72 * framesPerTick, M::noteOff (1, 36) } } },
        { "note-on before a note-off on one tick",
          file (0, 96, { Track().at (0, { 0x90, 36, 127 }).at (48, { 0x90, 36, 127 }).at (0, { 0x80, 36, 0 }).at (48, { 0x80, 36, 0 }).end().chunk() }),
          { { 0, M::noteOn (1, 36, (juce::uint8) 127) }, { 48 * framesPerTick, M::noteOn (1, 36, (juce::uint8) 127) },
            { 48 * framesPerTick, M::noteOff (1, 36) }, { 96 * framesPerTick, M::noteOff (1, 36) } } },
    };
    for (const auto& c : cases)
    {
        juce::String output;
        int status = -1;
        const auto rendered = render (write (juce::String (c.name).replaceCharacter (' ', '-') + ".mid", c.file), output, status);
        ASSERT_EQ (status, 0) << c.name << ": " << output;
        const auto played = playAsAHost (c.asAHost, rendered.getNumSamples());
        ASSERT_EQ (rendered.getNumChannels(), 2) << c.name;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < rendered.getNumSamples(); ++i)
                ASSERT_NEAR (rendered.getSample (ch, i), played.getSample (ch, i), 1e-6f) << c.name << ", channel " << ch << ", frame " << i;
    }

    // The held re-hit rings on: both voices sound until the note-off (no note-off was made up
    // at the second hit), then both let go.
    juce::String output;
    int status = -1;
    const auto held = render (scratch.file ("held-re-hit.mid"), output, status);
    ASSERT_EQ (status, 0) << output;
    const float one = held.getSample (0, 6000), both = held.getSample (0, 30000);
    EXPECT_GT (one, 0.05f);
    EXPECT_NEAR (both, 2.0f * one, 1e-4f);
    EXPECT_NEAR (held.getSample (0, 47000), 2.0f * one, 1e-4f);   // just before the note-off
    EXPECT_LT (std::abs (held.getSample (0, 192 * framesPerTick + 9600)), 0.05f * one);   // released, 0.2 s on

    // Humanized, the notes move but the first still has no note-off to be released by.
    const auto humanized = render (scratch.file ("held-re-hit.mid"), output, status, "48000", { "--humanize-time", "5", "--seed", "3" });
    ASSERT_EQ (status, 0) << output;
    EXPECT_NEAR (humanized.getSample (0, 30000), 2.0f * one, 1e-4f);
}

TEST_F (MidiRender, SmpteAndFormat2FilesLandOnTheirExactFrames)
{
    struct Case
    {
        const char* name;
        Bytes file;
        const char* rate;
        int onsetAfterFirst;   // the second hit's first frame
    };
    auto hitsAt = [] (std::uint32_t tick) { return Track().at (0, { 0x99, 36, 127 }).at (1, { 0x89, 36, 0 }).at (tick - 1, { 0x99, 36, 127 })
                                                          .at (1, { 0x89, 36, 0 }).end().chunk(); };
    const Case cases[] = {
        { "29.97 fps at 48 kHz", file (0, smpte (29, 1), { hitsAt (30) }), "48000", 48048 },       // 1.001 s
        { "29.97 fps at 44.1 kHz", file (0, smpte (29, 1), { hitsAt (30) }), "44100", 44144 },     // 44144.1 frames
        { "25 fps at 44.1 kHz", file (0, smpte (25, 40), { hitsAt (1001) }), "44100", 44144 },    // 1.001 s
        { "24 fps at 48 kHz", file (0, smpte (24, 80), { hitsAt (1919) }), "48000", 47975 },      // 0.99948 s
        { "30 fps at 44.1 kHz", file (1, smpte (30, 10), { Track().end().chunk(), hitsAt (307) }), "44100", 45129 },   // 1.02333 s
        { "format 2, the second track after the first", file (2, 96, { Track().at (0, { 0x99, 36, 127 }).at (1, { 0x89, 36, 0 }).end (95).chunk(),
                                                                       Track().at (0, { 0x99, 36, 127 }).at (1, { 0x89, 36, 0 }).end().chunk() }),
          "48000", 96 * framesPerTick },
    };
    for (const auto& c : cases)
    {
        juce::String output;
        int status = -1;
        const auto b = render (write (juce::String ("t") + juce::String (&c - cases) + ".mid", c.file), output, status, c.rate);
        ASSERT_EQ (status, 0) << c.name << ": " << output;
        // The first hit sounds from frame 0 and lets go at its note-off; the second starts on its frame.
        ASSERT_EQ (RenderFixtures::onset (b, 0, 0), 0) << c.name;
        int silent = 1;
        while (silent < b.getNumSamples() && std::abs (b.getSample (0, silent)) > 1e-6f)
            ++silent;
        EXPECT_LT (silent, c.onsetAfterFirst) << c.name;
        EXPECT_EQ (RenderFixtures::onset (b, 0, silent), c.onsetAfterFirst) << c.name;
    }

    // At 100 BPM and 96 ticks a beat, tick 28 is 7717.5 frames at 44.1 kHz exactly, which the
    // nearest double of its time in seconds times the rate puts a hair under the half.
    juce::String output;
    int status = -1;
    const auto half = render (write ("half.mid", file (0, 96, { Track().tempo (0, 600000).at (28, { 0x99, 36, 127 }).at (1, { 0x89, 36, 0 }).end().chunk() })),
                              output, status, "44100");
    ASSERT_EQ (status, 0) << output;
    EXPECT_EQ (RenderFixtures::onset (half, 0, 0), 7718);
}

TEST_F (MidiRender, FaultsReadPastAreNamedOnStandardErrorAndTheFileRenders)
{
    const auto plain = file (0, 96, { Track().at (0, { 0x99, 36, 127 }).at (24, { 0x89, 36, 0 }).end().chunk() });
    auto plus = [] (Bytes b, std::initializer_list<std::uint8_t> more) { b.insert (b.end(), more); return b; };
    struct Case
    {
        const char* name;
        Bytes bytes;
        int status;
        juce::String says;   // after "kestrelbox-render: <path>" (or nothing said, when empty)
    };
    const Case cases[] = {
        { "trailing", plus (plain, { 0 }), 0, ": 1 byte after the last chunk, too few for another, is ignored" },
        { "cut", Bytes (plain.begin(), plain.end() - 1), 0, ": track 1 is said to hold 12 bytes but the file ends 1 byte short of them" },
        { "unknown-chunk", plus (plain, { 'X', 'F', 'I', 'H', 0, 0, 0, 1, 0x99 }), 0, {} },
        { "not-midi", Bytes { 'M', 'T', 'h', 'x', 0, 0, 0, 6 }, 1, ": not a Standard MIDI File" },
    };
    for (const auto& c : cases)
    {
        const auto midi = write (juce::String (c.name) + ".mid", c.bytes);
        juce::String output;
        int status = -1;
        const auto b = render (midi, output, status);
        EXPECT_EQ (status, c.status) << c.name << ": " << output;
        if (c.status == 0)
        {
            EXPECT_EQ (RenderFixtures::onset (b, 0, 0), 0) << c.name;
        }
        const auto expected = c.says.isEmpty() ? juce::String()
                            : c.status == 0    ? "kestrelbox-render: " + midi.getFullPathName() + c.says
                                               : "kestrelbox-render: cannot read MIDI file " + midi.getFullPathName() + c.says;
        if (expected.isEmpty())
        {
            EXPECT_FALSE (output.contains (midi.getFullPathName())) << c.name << ": " << output;
        }
        else
        {
            EXPECT_TRUE (output.contains (expected)) << c.name << ": " << output;
        }
    }

    // A batch says the same of each file it reads past a fault, and renders it.
    const auto folder = scratch.file ("batch");
    folder.createDirectory();
    folder.getChildFile ("a.mid").replaceWithData (plain.data(), plain.size());
    const auto trailing = plus (plain, { 0 });
    folder.getChildFile ("b.mid").replaceWithData (trailing.data(), trailing.size());
    juce::String output;
    EXPECT_EQ (RenderFixtures::runRenderer ({ "--kit", kit.getFullPathName(), "--batch", folder.getFullPathName(), "--out-dir",
                                              scratch.file ("out").getFullPathName(), "--tail", "0.1" }, output), 0) << output;
    EXPECT_TRUE (output.contains (folder.getChildFile ("b.mid").getFullPathName() + ": 1 byte after the last chunk")) << output;
    EXPECT_FALSE (output.contains (folder.getChildFile ("a.mid").getFullPathName())) << output;
    EXPECT_TRUE (output.contains ("done 2, failed 0")) << output;
}
