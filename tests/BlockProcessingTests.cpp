/*
 * Renders blocks through KestrelboxProcessor and checks note handling, choke groups, bus routing,
 * the master section and the level meters. Most tests start from a Bank, change a few pad or
 * master fields, pass MIDI through renderBlock and then read output samples, envelope stages and
 * meters. Since the samples are constant, an output sample past the attack is just the level times
 * the gains on its path, so expected values can be worked out by hand. Pad state lasts from one
 * renderBlock to the next within a test, so the order of the blocks matters.
 */
#include "support/PadFixtures.h"
#include "support/TestAudio.h"

#include <cmath>

namespace
{
    // Gain of one side at centre pan, the square root of 0.5. A pad on the main bus meets it
    // twice, once in its own pan and once in the master pan, so centre * centre = 0.5 there; a
    // group bus has it once.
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
                pad.attack = 0.0f;
                // 44100 frames outlast the few blocks of at most 256 frames a test renders, so no
                // voice runs out of sample by accident.
                PadFixtures::give (pad, TestAudio::constant (1, 44100, 0.01f * (float) (i + 1)));
            }
        }

        KestrelboxProcessor p;
    };
}

TEST (BlockProcessing, EmptyMidiAndNoPadGiveSilenceAndZeroLevels)
{
    Bank b;
    // A stale level is planted first, so the zero read below proves that the block wrote the
    // meter.
    b.p.outputLevelLeft = 0.7f;
    auto out = TestAudio::renderBlock (b.p, 14, 256);
    for (int c = 0; c < 14; ++c)
        EXPECT_EQ (TestAudio::peak (out, c), 0.0f);
    EXPECT_EQ (b.p.outputLevelLeft.load(), 0.0f);
    EXPECT_EQ (b.p.outputLevelRight.load(), 0.0f);
}

TEST (BlockProcessing, NoteOnFindsTheFirstPadWithTheNote)
{
    Bank b;
    // Two pads share note 60; the lower index wins and pad 7 stays idle.
    b.p.pads[4].midiNote = 60;
    b.p.pads[7].midiNote = 60;
    TestAudio::renderBlock (b.p, 2, 256, TestAudio::notes ({ { 60, 127 } }));
    EXPECT_TRUE (b.p.pads[4].playing.load());
    EXPECT_FALSE (b.p.pads[7].playing.load());

    // Both pads must react to a note-off, otherwise pad 7 would escape Release merely by being
    // one-shot. Pad 7 is triggered directly because the note only reaches pad 4.
    b.p.pads[4].oneShot = false;
    b.p.pads[7].oneShot = false;
    b.p.pads[7].trigger (1.0f);
    TestAudio::renderBlock (b.p, 2, 256, TestAudio::notes ({ { 60, 0 } }));   // velocity 0 = note-off
    EXPECT_EQ (b.p.pads[4].envStage.load(), DrumPad::Release);
    EXPECT_NE (b.p.pads[7].envStage.load(), DrumPad::Release);
}

TEST (BlockProcessing, NoteOffReleasesOnlyPadsThatAreNotOneShot)
{
    Bank b;
    b.p.pads[1].oneShot = false;
    // Note 36 plays pad 0 and note 38 plays pad 1, the only one of the two that is not one-shot.
    TestAudio::renderBlock (b.p, 2, 64, TestAudio::notes ({ { 36, 100 }, { 38, 100 } }));

    juce::MidiBuffer offs;
    offs.addEvent (juce::MidiMessage::noteOff (1, 36), 0);
    offs.addEvent (juce::MidiMessage::noteOff (1, 38), 0);
    // The note-offs need a block of their own: a release that starts from level 0 ends the voice
    // at once, and pad 1 would then read Idle. The release is longer than these 64 frames, so the
    // stage is still visible afterwards.
    TestAudio::renderBlock (b.p, 2, 64, offs);
    EXPECT_NE (b.p.pads[0].envStage.load(), DrumPad::Release);   // one-shot kick plays on
    EXPECT_TRUE (b.p.pads[0].playing.load());
    EXPECT_EQ (b.p.pads[1].envStage.load(), DrumPad::Release);
}

TEST (BlockProcessing, ChokeGroupReleasesTheOthersOfItsGroupOnly)
{
    Bank b;
    for (int i : { 2, 3, 4 })
        b.p.pads[(size_t) i].chokeGroup = 1;
    b.p.pads[5].chokeGroup = 2;
    // Pads 2 to 6 all sound before the note arrives, so a pad that is left alone shows Sustain and
    // a choked one shows Release.
    for (int i = 2; i <= 6; ++i)
        b.p.pads[(size_t) i].trigger (1.0f);
    TestAudio::renderBlock (b.p, 2, 64);   // the voices reach full level

    TestAudio::renderBlock (b.p, 2, 64, TestAudio::notes ({ { 42, 100 } }));   // pad 2, group 1
    EXPECT_EQ (b.p.pads[2].envStage.load(), DrumPad::Sustain);   // triggered, not choked
    EXPECT_EQ (b.p.pads[3].envStage.load(), DrumPad::Release);
    EXPECT_EQ (b.p.pads[4].envStage.load(), DrumPad::Release);
    EXPECT_EQ (b.p.pads[5].envStage.load(), DrumPad::Sustain);   // other group
    EXPECT_EQ (b.p.pads[6].envStage.load(), DrumPad::Sustain);   // no group
}

TEST (BlockProcessing, SeveralNoteOnsForOnePadRetriggerInTurn)
{
    Bank b;
    // One layer covers the whole velocity range and holds three variations with different levels,
    // so the output tells which one is sounding. Each note-on takes the next variation, and the
    // third gives 0.3 * 0.5 = 0.15; three voices added together would give 0.6 * 0.5 = 0.3.
    b.p.pads[0].installLayers (PadFixtures::makeSet ({ { 0.0f, 1.0f, { TestAudio::constant (1, 1000, 0.1f),
                                                                      TestAudio::constant (1, 1000, 0.2f),
                                                                      TestAudio::constant (1, 1000, 0.3f) } } }), {});
    auto out = TestAudio::renderBlock (b.p, 2, 64, TestAudio::notes ({ { 36, 127 }, { 36, 127 }, { 36, 127 } }));
    EXPECT_NEAR (out.getSample (0, 10), 0.3f * centre * centre, 1e-6);   // only the last is heard
}

TEST (BlockProcessing, RoutingByBusAndChannelCount)
{
    // Kick (pad 0, bus 1) and Snare (pad 1, bus 2); pad 11 moved to the main bus.
    const float kick = 0.01f * centre, snare = 0.02f * centre, rim = 0.12f * centre;
    // Bus b uses channels 2b and 2b + 1, and a pad whose bus does not fit goes to the main bus.
    // With 4 channels the Snare bus is missing, so main carries (0.12 + 0.02) * 0.5 = 0.07. With 2
    // channels all three pads meet there: 0.15 * 0.5 = 0.075. In mono the master pan is left out,
    // so just the pad pan remains: 0.15 * 0.7071 = 0.106.
    const struct { int channels; std::vector<float> expected; } cases[] = {
        { 14, { rim * centre, rim * centre, kick, kick, snare, snare, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { 4, { (rim + snare) * centre, (rim + snare) * centre, kick, kick } },   // Snare bus missing: to main
        { 2, { (kick + snare + rim) * centre, (kick + snare + rim) * centre } },
        { 1, { kick + snare + rim } },                                          // left signal, no pan
    };
    for (const auto& c : cases)
    {
        // A new Bank for each case keeps voices of the previous channel count out of the sums.
        Bank b;
        b.p.pads[11].outputBus = 0;
        b.p.masterVolume = 1.0f;
        auto out = TestAudio::renderBlock (b.p, c.channels, 64, TestAudio::notes ({ { 36, 127 }, { 38, 127 }, { 37, 127 } }));
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_NEAR (out.getSample (ch, 20), c.expected[(size_t) ch], 1e-6) << c.channels << " channels, channel " << ch;
        if (c.channels == 1)
        {
            EXPECT_EQ (b.p.outputLevelRight.load(), 0.0f);
        }
    }
}

TEST (BlockProcessing, GroupBusesBypassTheMasterSection)
{
    Bank b;
    // These master settings would silence the right side and halve the left. Both Kick channels
    // must still read 0.01 * 100 * 0.7071 = 0.707.
    b.p.masterVolume = 0.5f;
    b.p.masterPan = -1.0f;
    b.p.pads[0].volume = 100.0f;   // 0.01 * 100 * 0.707: far over full scale on the Kick bus
    auto out = TestAudio::renderBlock (b.p, 14, 64, TestAudio::notes ({ { 36, 127 } }));
    EXPECT_NEAR (out.getSample (2, 20), 1.0f * centre, 1e-5);
    EXPECT_NEAR (out.getSample (3, 20), 1.0f * centre, 1e-5);
    // The meters follow the main bus alone, which is silent here although the Kick bus is loud.
    EXPECT_EQ (b.p.outputLevelLeft.load(), 0.0f);
}

TEST (BlockProcessing, MasterPanVolumeAndLimiter)
{
    // The main bus carries (0.5, 0) before the master section.
    const struct { float pan, volume; bool limiter; float left; } cases[] = {
        { 0.0f, 1.0f, true, 0.5f * centre },
        { -1.0f, 0.8f, true, 0.4f },
        { 1.0f, 0.8f, true, 0.0f },
        { -1.0f, 3.6f, true, 1.0f },    // 1.8 clipped to full scale
        { -1.0f, 3.6f, false, 1.8f },
    };
    // Worked through for the left side: centre pan gives 0.5 * 0.7071 = 0.354, hard left at volume
    // 0.8 gives 0.4, and hard left at 3.6 gives 1.8, which the limiter cuts to 1.0.
    for (const auto& c : cases)
    {
        KestrelboxProcessor p;
        p.prepareToPlay (44100.0, 64);
        p.pads[0].outputBus = 0;
        p.pads[0].attack = 0.0f;
        // Hard left puts the full 0.5 on the left of the main bus and nothing on the right.
        p.pads[0].pan = -1.0f;
        PadFixtures::give (p.pads[0], TestAudio::constant (1, 1000, 0.5f));
        p.masterPan = c.pan;
        p.masterVolume = c.volume;
        p.limiterEnabled = c.limiter;
        auto out = TestAudio::renderBlock (p, 2, 64, TestAudio::notes ({ { 36, 127 } }));
        EXPECT_NEAR (out.getSample (0, 30), c.left, 1e-6) << c.pan << " " << c.volume;
        // Holds even for master pan 1: the master pan scales each side and does not carry the left
        // signal over to the right.
        EXPECT_NEAR (out.getSample (1, 30), 0.0f, 1e-6);
        // The meter is taken after the limiter, so it reads 1.0 with it and 1.8 without.
        EXPECT_NEAR (p.outputLevelLeft.load(), c.left, 1e-6);
        EXPECT_NEAR (p.outputLevelRight.load(), 0.0f, 1e-6);
    }
}

TEST (BlockProcessing, MasterPanMovesASignalOnBothSides)
{
    KestrelboxProcessor p;
    juce::AudioBuffer<float> main (2, 8);
    main.clear();
    for (int i = 0; i < 8; ++i)
    {
        main.setSample (0, i, 0.4f);
        main.setSample (1, i, 0.4f);
    }
    // Calls the master section directly with signal on both sides, which the single hard-left pad
    // above cannot provide. Right becomes 0.4 * 1 * 2 = 0.8, left 0.4 * 0 * 2 = 0.
    p.masterPan = 1.0f;
    p.masterVolume = 2.0f;
    p.applyMaster (main, 8);
    EXPECT_NEAR (main.getSample (0, 3), 0.0f, 1e-6);
    EXPECT_NEAR (main.getSample (1, 3), 0.8f, 1e-6);
    EXPECT_NEAR (p.outputLevelRight.load(), 0.8f, 1e-6);
    EXPECT_NEAR (p.outputLevelLeft.load(), 0.0f, 1e-6);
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
    // processBlock takes the buffer by reference and could change it, so the comparison needs a
    // copy made beforehand.
    const juce::MidiBuffer before (midi);

    juce::AudioBuffer<float> out (14, 64);
    b.p.processBlock (out, midi);

    // Must stop the test on a mismatch, because the loop advances a second iterator in step with
    // this one and would run past the end. The size check inside the loop does the same for
    // memcmp.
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
    EXPECT_TRUE (b.p.pads[0].playing.load());   // any channel triggers
}

TEST (BlockProcessing, TilePressesTakeEffectInTheNextBlockInOrder)
{
    Bank b;
    b.p.pads[3].oneShot = false;
    // A request is only queued; the next processBlock carries it out.
    b.p.pads[3].requestTrigger (1.0f);
    EXPECT_FALSE (b.p.pads[3].playing.load());   // nothing yet: the audio thread applies it

    auto out = TestAudio::renderBlock (b.p, 14, 64);
    EXPECT_TRUE (b.p.pads[3].playing.load());
    EXPECT_GT (TestAudio::peak (out, 6), 0.0f);   // OH Hat on the HiHat bus

    b.p.pads[3].requestNoteOff();
    TestAudio::renderBlock (b.p, 14, 64);
    EXPECT_EQ (b.p.pads[3].envStage.load(), DrumPad::Release);

    // Press and release before one block: both apply, in order, so the release starts from the
    // attack's level 0 and the voice ends at once (in the other order it would still sound).
    b.p.pads[5].oneShot = false;
    b.p.pads[5].requestTrigger (1.0f);
    b.p.pads[5].requestNoteOff();
    TestAudio::renderBlock (b.p, 14, 64);
    EXPECT_FALSE (b.p.pads[5].playing.load());
    EXPECT_EQ (b.p.pads[5].envStage.load(), DrumPad::Idle);

    // Presses do not choke.
    b.p.pads[6].chokeGroup = 4;
    b.p.pads[7].chokeGroup = 4;
    b.p.pads[7].trigger (1.0f);
    b.p.pads[6].requestTrigger (1.0f);
    TestAudio::renderBlock (b.p, 14, 64);
    EXPECT_NE (b.p.pads[7].envStage.load(), DrumPad::Release);
}

TEST (BlockProcessing, PadsBeyondNumPadsAreNeverTouched)
{
    Bank b;
    // Pad 12 exists in the array but lies outside the twelve in use. It gets a note, a sample and
    // a direct trigger, so the pad count is the one thing that can keep it silent; a play position
    // of 0 shows it was not even rendered.
    b.p.pads[12].midiNote = 70;
    PadFixtures::give (b.p.pads[12], TestAudio::constant (1, 100, 0.5f));
    b.p.pads[12].trigger (1.0f);
    auto out = TestAudio::renderBlock (b.p, 2, 64, TestAudio::notes ({ { 70, 127 } }));
    EXPECT_EQ (TestAudio::peak (out, 0), 0.0f);
    EXPECT_EQ (b.p.pads[12].playPosition.load(), 0.0);
}
