#include "support/PadFixtures.h"
#include "support/ProcessorBlock.h"

#include <cmath>

namespace
{
    constexpr float centre = 0.70710677f;

    /** A processor whose pads each hold a constant-level sample with a one-sample attack, so
        every pad's output level is known: pad i plays 0.01 * (i + 1). */
    struct Bank
    {
        explicit Bank (int frames = 256)
        {
            p.prepareToPlay (44100.0, frames);
            for (int i = 0; i < 12; ++i)
            {
                auto& pad = p.pads[(size_t) i];
                pad.set (Settings::attack, 0.0f);
                PadFixtures::give (pad, TestAudio::constant (1, 44100, 0.01f * (float) (i + 1)));
            }
            settle();
        }

        /** Runs silent blocks until the master section's gains have reached their settings
            (they ramp over 15 ms whenever they change). */
        void settle() { TestAudio::renderBlock (p, 14, 2048); }

        KestrelboxProcessor p;
    };

    bool released (const DrumPad& pad) { return ! pad.isPlaying() && pad.getNumActiveVoices() == 0; }
}

TEST (BlockProcessing, EmptyMidiAndNoPadGiveSilenceAndZeroLevels)
{
    Bank b;
    b.p.engine.meters().left = 0.7f;
    auto out = TestAudio::renderBlock (b.p, 14, 256);
    for (int c = 0; c < 14; ++c)
        EXPECT_EQ (TestAudio::peak (out, c), 0.0f);
    EXPECT_EQ (b.p.engine.meters().left.load(), 0.0f);
    EXPECT_EQ (b.p.engine.meters().right.load(), 0.0f);
}

TEST (BlockProcessing, NoteOnTriggersEveryPadWithTheNote)
{
    Bank b;
    b.p.pads[4].set (Settings::midiNote, 60);
    b.p.pads[7].set (Settings::midiNote, 60);
    auto out = TestAudio::renderBlock (b.p, 2, 256, TestAudio::notes ({ { 60, 127 } }));
    EXPECT_TRUE (b.p.pads[4].isPlaying());
    EXPECT_TRUE (b.p.pads[7].isPlaying());
    EXPECT_NEAR (out.getSample (0, 100), (0.05f + 0.08f) * centre, 1e-6);

    // A note-off releases every held pad on the note (a release of 0 ends a voice at once).
    for (int i : { 4, 7 })
    {
        b.p.pads[(size_t) i].set (Settings::oneShot, 0.0f);
        b.p.pads[(size_t) i].set (Settings::release, 0.0f);
    }
    TestAudio::renderBlock (b.p, 2, 256, TestAudio::notes ({ { 60, 0 } }));   // velocity 0 = note-off
    EXPECT_TRUE (released (b.p.pads[4]));
    EXPECT_TRUE (released (b.p.pads[7]));
}

TEST (BlockProcessing, NoteOffReleasesOnlyPadsThatAreNotOneShot)
{
    Bank b;
    b.p.pads[1].set (Settings::oneShot, 0.0f);
    for (int i : { 0, 1 })
        b.p.pads[(size_t) i].set (Settings::release, 0.0f);
    TestAudio::renderBlock (b.p, 2, 64, TestAudio::notes ({ { 36, 100 }, { 38, 100 } }));

    juce::MidiBuffer offs;
    offs.addEvent (juce::MidiMessage::noteOff (1, 36), 0);
    offs.addEvent (juce::MidiMessage::noteOff (1, 38), 0);
    TestAudio::renderBlock (b.p, 2, 64, offs);
    EXPECT_TRUE (b.p.pads[0].isPlaying());   // one-shot kick plays on
    EXPECT_TRUE (released (b.p.pads[1]));
}

TEST (BlockProcessing, ChokeGroupFadesTheOthersOfItsGroupOnly)
{
    Bank b;
    for (int i : { 2, 3, 4 })
        b.p.pads[(size_t) i].set (Settings::chokeGroup, 1);
    b.p.pads[5].set (Settings::chokeGroup, 2);
    for (int i = 2; i <= 6; ++i)
        b.p.pads[(size_t) i].requestTrigger (1.0f);
    TestAudio::renderBlock (b.p, 2, 64);   // the voices reach full level

    TestAudio::renderBlock (b.p, 2, 64, TestAudio::notes ({ { 42, 100 } }));   // pad 2, group 1
    EXPECT_TRUE (b.p.pads[2].isPlaying());    // triggered, not choked
    EXPECT_FALSE (b.p.pads[3].isPlaying());   // fading out
    EXPECT_FALSE (b.p.pads[4].isPlaying());
    EXPECT_TRUE (b.p.pads[5].isPlaying());    // other group
    EXPECT_TRUE (b.p.pads[6].isPlaying());    // no group

    // The choke is a 5 ms fade, not the pads' release.
    for (int k = 0; k < 4; ++k)
        TestAudio::renderBlock (b.p, 2, 64);
    EXPECT_TRUE (released (b.p.pads[3]));
    EXPECT_TRUE (released (b.p.pads[4]));
    EXPECT_EQ (b.p.pads[2].getNumActiveVoices(), 2);
}

TEST (BlockProcessing, SeveralNoteOnsForOnePadSoundTogetherWithTheNextVariations)
{
    Bank b;
    b.p.pads[0].installLayers (PadFixtures::makeSet ({ { 0.0f, 1.0f, { TestAudio::constant (1, 1000, 0.1f),
                                                                      TestAudio::constant (1, 1000, 0.2f),
                                                                      TestAudio::constant (1, 1000, 0.4f) } } }));
    auto out = TestAudio::renderBlock (b.p, 2, 64, TestAudio::notes ({ { 36, 127 }, { 36, 127 } }));
    EXPECT_NEAR (out.getSample (0, 10), (0.1f + 0.2f) * centre, 1e-6);   // both voices, in turn
    EXPECT_EQ (b.p.pads[0].getNumActiveVoices(), 2);
    out = TestAudio::renderBlock (b.p, 2, 64, TestAudio::notes ({ { 36, 127 } }));
    EXPECT_NEAR (out.getSample (0, 10), (0.1f + 0.2f + 0.4f) * centre, 1e-6);
}

TEST (BlockProcessing, RoutingByMultiOutBusAndChannelCount)
{
    // Kick (pad 0, bus 1) and Snare (pad 1, bus 2); pad 11 moved to the main bus. Pads pan their
    // mono samples at centre; the master's balance passes the main pair at unity.
    const float kick = 0.01f * centre, snare = 0.02f * centre, rim = 0.12f * centre;
    const float all = kick + snare + rim;
    const struct { bool multiOut; int channels; std::vector<float> expected; } cases[] = {
        { true, 14, { rim, rim, kick, kick, snare, snare, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { true, 4, { rim + snare, rim + snare, kick, kick } },   // Snare bus missing: to main
        { true, 2, { all, all } },
        { true, 1, { all } },                                    // left signal only
        { false, 14, { all, all, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },   // every pad on main
        { false, 4, { all, all, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        Bank b;
        b.p.pads[11].set (Settings::outputBus, 0);
        b.p.global (Settings::multiOut).set (c.multiOut ? 1.0f : 0.0f);
        auto out = TestAudio::renderBlock (b.p, c.channels, 64, TestAudio::notes ({ { 36, 127 }, { 38, 127 }, { 37, 127 } }));
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_NEAR (out.getSample (ch, 20), c.expected[(size_t) ch], 1e-6)
                << (c.multiOut ? "multi-out, " : "") << c.channels << " channels, channel " << ch;
        if (c.channels == 1)
        {
            EXPECT_EQ (b.p.engine.meters().right.load(), 0.0f);
        }
    }
}

TEST (BlockProcessing, GroupBusesBypassTheMasterSection)
{
    Bank b;
    b.p.global (Settings::multiOut).set (1.0f);
    b.p.global (Settings::masterVolume).set (0.5f);
    b.p.global (Settings::masterPan).set (-1.0f);
    b.settle();
    PadFixtures::give (b.p.pads[0], TestAudio::constant (1, 1000, 1.0f));
    b.p.pads[0].set (Settings::volume, 2.0f);   // 2 * 0.707: over full scale on the Kick bus
    auto out = TestAudio::renderBlock (b.p, 14, 64, TestAudio::notes ({ { 36, 127 } }));
    EXPECT_NEAR (out.getSample (2, 20), 2.0f * centre, 1e-5);
    EXPECT_NEAR (out.getSample (3, 20), 2.0f * centre, 1e-5);
    EXPECT_EQ (b.p.engine.meters().left.load(), 0.0f);
}

TEST (BlockProcessing, MasterPanVolumeAndLimiter)
{
    // The main bus carries (0.5 * pad volume, 0) before the master section, whose pan is a
    // balance: centre passes both sides at unity. The limiter leaves levels below full scale
    // alone and holds a louder one under it.
    const struct { float padVolume, pan, volume; bool limiter; float left; } cases[] = {
        { 1.0f, 0.0f, 1.0f, true, 0.5f },
        { 1.0f, -1.0f, 0.8f, true, 0.4f },
        { 1.0f, -0.5f, 0.8f, true, 0.4f },
        { 1.0f, 0.5f, 0.8f, true, 0.2f },
        { 1.0f, 1.0f, 0.8f, true, 0.0f },
        { 2.0f, -1.0f, 1.8f, false, 1.8f },
    };
    for (const auto& c : cases)
    {
        KestrelboxProcessor p;
        p.prepareToPlay (44100.0, 64);
        p.pads[0].set (Settings::attack, 0.0f);
        p.pads[0].set (Settings::pan, -1.0f);
        p.pads[0].set (Settings::volume, c.padVolume);
        PadFixtures::give (p.pads[0], TestAudio::constant (1, 1000, 0.5f));
        p.global (Settings::masterPan).set (c.pan);
        p.global (Settings::masterVolume).set (c.volume);
        p.global (Settings::limiterEnabled).set (c.limiter ? 1.0f : 0.0f);
        TestAudio::renderBlock (p, 2, 2048);   // past the master's ramps
        auto out = TestAudio::renderBlock (p, 2, 64, TestAudio::notes ({ { 36, 127 } }));
        EXPECT_NEAR (out.getSample (0, 30), c.left, 1e-6) << c.pan << " " << c.volume;
        EXPECT_NEAR (out.getSample (1, 30), 0.0f, 1e-6);
        EXPECT_NEAR (p.engine.meters().left.load(), c.left, 1e-6);
        EXPECT_NEAR (p.engine.meters().right.load(), 0.0f, 1e-6);
    }

    // 1.8 with the limiter on: held at or under full scale, and not far under it.
    KestrelboxProcessor p;
    p.prepareToPlay (44100.0, 64);
    p.pads[0].set (Settings::attack, 0.0f);
    p.pads[0].set (Settings::pan, -1.0f);
    p.pads[0].set (Settings::volume, 2.0f);
    PadFixtures::give (p.pads[0], TestAudio::constant (1, 44100, 0.5f));
    p.global (Settings::masterPan).set (-1.0f);
    p.global (Settings::masterVolume).set (1.8f);
    TestAudio::renderBlock (p, 2, 2048);
    float loudest = 0.0f;
    for (int k = 0; k < 20; ++k)
    {
        auto out = TestAudio::renderBlock (p, 2, 64, k == 0 ? TestAudio::notes ({ { 36, 127 } }) : juce::MidiBuffer());
        loudest = juce::jmax (loudest, TestAudio::peak (out, 0));
        EXPECT_LE (p.engine.meters().left.load(), 1.0f);
    }
    EXPECT_LE (loudest, 1.0f);
    EXPECT_GT (loudest, 0.9f);
}

TEST (BlockProcessing, MasterPanMovesASignalOnBothSides)
{
    KestrelboxProcessor p;
    p.prepareToPlay (44100.0, 64);
    p.pads[0].set (Settings::attack, 0.0f);
    PadFixtures::give (p.pads[0], TestAudio::constant (2, 1000, 0.4f));   // a stereo sample: (0.4, 0.4) on main
    p.global (Settings::masterPan).set (1.0f);
    p.global (Settings::masterVolume).set (2.0f);
    TestAudio::renderBlock (p, 2, 2048);
    auto main = TestAudio::renderBlock (p, 2, 8, TestAudio::notes ({ { 36, 127 } }));
    EXPECT_NEAR (main.getSample (0, 3), 0.0f, 1e-6);
    EXPECT_NEAR (main.getSample (1, 3), 0.8f, 1e-6);
    EXPECT_NEAR (p.engine.meters().right.load(), 0.8f, 1e-6);
    EXPECT_NEAR (p.engine.meters().left.load(), 0.0f, 1e-6);
}

TEST (BlockProcessing, MidiLeavesTheBlockUnchanged)
{
    Bank b;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (3, 36, (juce::uint8) 90), 5);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 9);
    const juce::uint8 sysex[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex)), 20);
    midi.addEvent (juce::MidiMessage::noteOff (2, 38), 30);
    const juce::MidiBuffer before (midi);

    juce::AudioBuffer<float> out (14, 64);
    b.p.processBlock (out, midi);

    ASSERT_EQ (midi.getNumEvents(), before.getNumEvents());
    auto a = midi.begin();
    for (const auto m : before)
    {
        const auto x = *a;
        EXPECT_EQ (x.samplePosition, m.samplePosition);
        ASSERT_EQ (x.numBytes, m.numBytes);
        EXPECT_EQ (std::memcmp (x.data, m.data, (size_t) m.numBytes), 0);
        ++a;
    }
    EXPECT_TRUE (b.p.pads[0].isPlaying());   // any channel triggers
}

TEST (BlockProcessing, NoteOnsLandOnTheirSample)
{
    Bank b;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127), 37);
    auto out = TestAudio::renderBlock (b.p, 2, 64, midi);
    EXPECT_EQ (TestAudio::peak (out, 0, 0, 37), 0.0f);
    EXPECT_NEAR (out.getSample (0, 37), 0.01f * centre, 1e-6);
}

TEST (BlockProcessing, TilePressesTakeEffectInTheNextBlockInOrder)
{
    Bank b;
    b.p.global (Settings::multiOut).set (1.0f);
    b.p.pads[3].set (Settings::oneShot, 0.0f);
    b.p.pads[3].set (Settings::release, 0.0f);
    b.p.pads[3].requestTrigger (1.0f);
    EXPECT_FALSE (b.p.pads[3].isPlaying());   // nothing yet: the audio thread applies it

    auto out = TestAudio::renderBlock (b.p, 14, 64);
    EXPECT_TRUE (b.p.pads[3].isPlaying());
    EXPECT_GT (TestAudio::peak (out, 6), 0.0f);   // OH Hat on the HiHat bus

    b.p.pads[3].requestNoteOff();
    TestAudio::renderBlock (b.p, 14, 64);
    EXPECT_TRUE (released (b.p.pads[3]));

    // Press and release before one block: both apply, in order, so the release starts from the
    // attack's level 0 and the voice ends at once (in the other order it would still sound).
    b.p.pads[5].set (Settings::oneShot, 0.0f);
    b.p.pads[5].requestTrigger (1.0f);
    b.p.pads[5].requestNoteOff();
    TestAudio::renderBlock (b.p, 14, 64);
    EXPECT_TRUE (released (b.p.pads[5]));

    // Presses do not choke.
    b.p.pads[6].set (Settings::chokeGroup, 4);
    b.p.pads[7].set (Settings::chokeGroup, 4);
    b.p.pads[7].requestTrigger (1.0f);
    TestAudio::renderBlock (b.p, 14, 64);
    b.p.pads[6].requestTrigger (1.0f);
    TestAudio::renderBlock (b.p, 14, 64);
    EXPECT_TRUE (b.p.pads[7].isPlaying());
    EXPECT_TRUE (b.p.pads[6].isPlaying());
}

TEST (BlockProcessing, PadsBeyondNumPadsAreNeverTouched)
{
    Bank b;
    b.p.pads[12].set (Settings::midiNote, 70);
    PadFixtures::give (b.p.pads[12], TestAudio::constant (1, 100, 0.5f));
    b.p.pads[12].requestTrigger (1.0f);
    auto out = TestAudio::renderBlock (b.p, 2, 64, TestAudio::notes ({ { 70, 127 } }));
    EXPECT_EQ (TestAudio::peak (out, 0), 0.0f);
    EXPECT_FALSE (b.p.pads[12].isPlaying());
    EXPECT_EQ (b.p.pads[12].getNumActiveVoices(), 0);
}

TEST (BlockProcessing, DeviceMidiPlaysAtItsFramesBesideTheBlocksOwn)
{
    // A device that reads MIDI in its own audio callback hands each block's events over in a
    // slot; they play at their frames, merged with the events the block came with.
    struct Event { int pad, frame; };
    struct Case { const char* what; std::vector<Event> host, device; };
    const Case cases[] = {
        { "device events alone", {}, { { 0, 40 }, { 2, 180 } } },
        { "device and block events interleaved", { { 1, 50 }, { 3, 230 } }, { { 0, 10 }, { 2, 120 } } },
        { "both at the same frame", { { 1, 100 } }, { { 0, 100 } } },
    };

    for (const auto& c : cases)
    {
        Bank b;
        b.p.global (Settings::limiterEnabled).set (0.0f);
        b.settle();
        const auto eventsOf = [&b] (const std::vector<Event>& events)
        {
            juce::MidiBuffer midi;
            for (const auto& e : events)
                midi.addEvent (juce::MidiMessage::noteOn (1, b.p.pads[(size_t) e.pad].setting (Settings::midiNote).getInt(), (juce::uint8) 127),
                               e.frame);
            return midi;
        };
        const auto deviceEvents = eventsOf (c.device);
        KestrelboxProcessor::DeviceMidiSlot slot;
        slot.block.store (&deviceEvents);
        b.p.setDeviceMidi (&slot);
        const auto out = TestAudio::renderBlock (b.p, 2, 256, eventsOf (c.host));
        b.p.setDeviceMidi (nullptr);

        // Pad i adds 0.01 * (i + 1) from the frame after its onset.
        std::vector<Event> all (c.host);
        all.insert (all.end(), c.device.begin(), c.device.end());
        for (int frame : { 0, 11, 41, 51, 99, 101, 121, 181, 231, 255 })
        {
            float expected = 0.0f;
            for (const auto& e : all)
                if (frame > e.frame)
                    expected += 0.01f * (float) (e.pad + 1) * centre;
            EXPECT_NEAR (out.getSample (0, frame), expected, 1e-5) << c.what << " at frame " << frame;
        }
    }
}
