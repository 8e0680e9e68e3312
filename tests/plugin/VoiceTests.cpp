#include "support/PadFixtures.h"
#include "support/ProcessorBlock.h"

#include <cmath>

using namespace PadFixtures;

namespace
{
    constexpr float centre = 0.70710677f;
}

TEST (Voice, PadWithoutSamplesDoesNothing)
{
    DrumPad pad;
    pad.prepare (44100.0, 64);
    Player player (pad);
    auto out = player.noteOn (1.0f).render (64);
    EXPECT_FALSE (pad.isPlaying());
    EXPECT_EQ (pad.getNumActiveVoices(), 0);
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);
    out = player.noteOff().render (64);   // not playing: nothing changes
    EXPECT_EQ (pad.getNumActiveVoices(), 0);
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);
}

TEST (Voice, PlaybackStepFromPitchAndRates)
{
    const struct { double padRate, sampleRate; float pitch; double tuneRatio; double framesPerSample; } cases[] = {
        { 44100.0, 44100.0, 0.0f, 1.0, 1.0 },
        { 44100.0, 44100.0, 12.0f, 1.0, 2.0 },
        { 44100.0, 44100.0, -12.0f, 1.0, 0.5 },
        { 48000.0, 44100.0, 0.0f, 1.0, 0.91875 },
        { 44100.0, 88200.0, -12.0f, 1.0, 1.0 },
        { 44100.0, 44100.0, 5.0f, std::pow (2.0, 7.0 / 12.0), 2.0 },   // the master tune multiplies the step
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.padRate) + " " + juce::String (c.sampleRate) + " " + juce::String (c.pitch));
        DrumPad pad;
        pad.prepare (c.padRate, 256);
        makeTransparent (pad);
        pad.set (Settings::pitch, c.pitch);
        give (pad, TestAudio::ramp (1, 4000), c.sampleRate);
        auto out = Player (pad).noteOn (1.0f).render (256, c.tuneRatio);

        // The output is the source read at i * step: the ramp gives back i * step (away from its
        // first frames, where the band-limited reader also sees the silence before the start).
        for (int i : { 17, 100, 255 })
            EXPECT_NEAR (out.getSample (0, i), i * c.framesPerSample, 0.01) << i;
    }
}

TEST (Voice, MasterTuneMultipliesTheStep)
{
    KestrelboxProcessor p;
    p.prepareToPlay (44100.0, 1024);
    p.pads[0].installLayers (makeSet ({ { 0.0f, 1.0f, { TestAudio::ramp (1, 4000) } } }));
    makeTransparent (p.pads[0]);
    p.pads[0].set (Settings::pitch, 5.0f);
    p.global (Settings::masterTune).set (7.0f);   // together an octave
    p.global (Settings::masterPan).set (-1.0f);   // the left channel at unity
    p.global (Settings::limiterEnabled).set (0.0f);
    auto out = TestAudio::renderBlock (p, 2, 1024, TestAudio::notes ({ { 36, 127 } }));
    // The ramp source read two frames per output sample.
    for (int i : { 17, 100, 900 })
        EXPECT_NEAR (out.getSample (0, i), 2.0f * (float) i, 0.01) << i;
}

TEST (Voice, EqualPowerPanOfAMonoSample)
{
    const struct { float pan, left, right; } cases[] = {
        { 0.0f, centre, centre }, { -1.0f, 1.0f, 0.0f }, { 1.0f, 0.0f, 1.0f },
        { 0.5f, std::cos (0.75f * 1.5707964f), std::sin (0.75f * 1.5707964f) },
    };
    for (const auto& c : cases)
    {
        DrumPad pad;
        pad.prepare (44100.0, 64);
        pad.set (Settings::attack, 0.0f);
        pad.set (Settings::pan, c.pan);
        give (pad, TestAudio::constant (1, 1000, 0.5f));
        auto out = Player (pad).noteOn (1.0f).render (64);
        EXPECT_NEAR (out.getSample (0, 10), 0.5f * c.left, 1e-6) << c.pan;
        EXPECT_NEAR (out.getSample (1, 10), 0.5f * c.right, 1e-6) << c.pan;
    }
}

TEST (Voice, StereoSamplePansAsABalanceAndExtraChannelsAreIgnored)
{
    // A two-channel sample: centre passes both channels at unity; a pan lowers the far side only.
    const struct { float pan, left, right; } cases[] = {
        { 0.0f, 1.0f, 1.0f }, { -0.5f, 1.0f, 0.5f }, { 0.25f, 0.75f, 1.0f }, { 1.0f, 0.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        DrumPad pad;
        pad.prepare (44100.0, 32);
        pad.set (Settings::attack, 0.0f);
        pad.set (Settings::pan, c.pan);
        give (pad, TestAudio::makeBuffer (3, 100, [] (int ch, int) { return ch == 0 ? 0.25f : (ch == 1 ? -0.5f : 0.9f); }));
        auto out = Player (pad).noteOn (1.0f).render (32);
        EXPECT_NEAR (out.getSample (0, 5), 0.25f * c.left, 1e-6) << c.pan;
        EXPECT_NEAR (out.getSample (1, 5), -0.5f * c.right, 1e-6) << c.pan;
    }
}

TEST (Voice, AttackRampsLinearlyToFullLevel)
{
    DrumPad pad;
    pad.prepare (44100.0, 128);
    pad.set (Settings::pan, -1.0f);
    give (pad, TestAudio::constant (1, 10000, 1.0f));
    auto out = Player (pad).noteOn (1.0f).render (128);

    EXPECT_NEAR (out.getSample (0, 0), 1.0f / 44.1f, 1e-6);
    EXPECT_NEAR (out.getSample (0, 20), 21.0f / 44.1f, 1e-5);
    EXPECT_LT (out.getSample (0, 43), 1.0f);
    EXPECT_EQ (out.getSample (0, 44), 1.0f);   // the 45th sample reaches full level
    EXPECT_EQ (out.getSample (0, 127), 1.0f);  // sustain 1 ends the decay at once
    EXPECT_TRUE (pad.isPlaying());
}

TEST (Voice, DecaySustainAndExponentialRelease)
{
    DrumPad pad;
    pad.prepare (1000.0, 2000);
    pad.set (Settings::pan, -1.0f);
    pad.set (Settings::oneShot, 0.0f);
    pad.set (Settings::attack, 0.0f);     // one sample
    pad.set (Settings::decay, 0.1f);      // 100 samples
    pad.set (Settings::sustain, 0.5f);
    pad.set (Settings::release, 0.01f);   // time constant of 10 samples
    give (pad, TestAudio::constant (1, 100000, 1.0f), 1000.0);
    Player player (pad);

    auto out = player.noteOn (1.0f).render (200);
    EXPECT_EQ (out.getSample (0, 0), 1.0f);
    EXPECT_NEAR (out.getSample (0, 50), 1.0f - 50 * 0.005f, 1e-4);
    EXPECT_NEAR (out.getSample (0, 150), 0.5f, 1e-6);
    EXPECT_NEAR (out.getSample (0, 199), 0.5f, 1e-6);
    EXPECT_TRUE (pad.isPlaying());

    out = player.noteOff().render (200);
    EXPECT_NEAR (out.getSample (0, 0), 0.5f * 0.9f, 1e-6);
    EXPECT_NEAR (out.getSample (0, 9), 0.5f * std::pow (0.9f, 10.0f), 1e-5);

    // From 0.5 the level falls below 0.001 after ln(0.002) / ln(0.9), about 59 samples.
    EXPECT_FALSE (pad.isPlaying());
    EXPECT_EQ (pad.getNumActiveVoices(), 0);
    EXPECT_EQ (out.getSample (0, 59), 0.0f);
    EXPECT_GT (out.getSample (0, 57), 0.0f);
}

TEST (Voice, VelocityScalesLinearly)
{
    float levels[2] {};
    const float velocities[] = { 1.0f, 0.5f };
    for (int k = 0; k < 2; ++k)
    {
        DrumPad pad;
        pad.prepare (44100.0, 64);
        makeTransparent (pad);
        give (pad, TestAudio::constant (1, 1000, 0.8f));
        levels[k] = Player (pad).noteOn (velocities[k]).render (64).getSample (0, 30);
    }
    EXPECT_NEAR (levels[0], 0.8f, 1e-6);
    EXPECT_NEAR (levels[1], 0.4f, 1e-6);
}

TEST (Voice, VoiceStopsAtTheSampleEndWithinTheBlockOneShotOrNot)
{
    // Held pads too: a voice that runs out of sample ends there, without waiting for a note-off.
    for (bool oneShot : { true, false })
    {
        SCOPED_TRACE (oneShot);
        DrumPad pad;
        pad.prepare (44100.0, 512);
        makeTransparent (pad);
        pad.set (Settings::oneShot, oneShot ? 1.0f : 0.0f);
        give (pad, TestAudio::constant (1, 100, 0.5f));
        Player player (pad);
        auto out = player.noteOn (1.0f).render (512);
        EXPECT_FALSE (pad.isPlaying());
        EXPECT_EQ (pad.getNumActiveVoices(), 0);
        EXPECT_EQ (out.getSample (0, 99), 0.5f);
        EXPECT_EQ (out.getMagnitude (0, 100, 412), 0.0f);
        EXPECT_FALSE (player.render (512).getMagnitude (0, 512) > 0.0f);
    }
}

TEST (Voice, RetriggerStartsFromTheTopWithTheNextVariation)
{
    DrumPad pad;
    pad.prepare (44100.0, 64);
    makeTransparent (pad);
    // Short ramps scaled per variation: a voice ends inside its block, and the value heard at
    // frame 10 says both which variation played and that it started from its first frame.
    auto scaledRamp = [] (float scale) { return TestAudio::makeBuffer (1, 20, [scale] (int, int i) { return scale * (float) i; }); };
    pad.installLayers (makeSet ({ { 0.0f, 1.0f, { scaledRamp (0.1f), scaledRamp (0.2f), scaledRamp (0.3f) } } }));
    Player player (pad);
    std::vector<float> heard;
    for (int k = 0; k < 5; ++k)
    {
        const float velocity = k % 2 == 0 ? 0.3f : 0.9f;   // any velocity inside the layer
        heard.push_back (player.noteOn (velocity).render (64).getSample (0, 10) / velocity);
    }
    const std::vector<float> expected { 1.0f, 2.0f, 3.0f, 1.0f, 2.0f };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (heard[i], expected[i], 1e-5) << i;
}

TEST (Voice, RetriggerLetsTheEarlierVoiceRingOnUpToThePolyphony)
{
    DrumPad pad;
    pad.prepare (44100.0, 64);
    makeTransparent (pad);
    give (pad, TestAudio::constant (1, 44100, 0.1f));
    Player player (pad);
    auto out = player.noteOn (1.0f).render (64);
    EXPECT_NEAR (out.getSample (0, 40), 0.1f, 1e-6);
    out = player.noteOn (1.0f, 20).render (64);     // a second hit a third into the block
    EXPECT_NEAR (out.getSample (0, 10), 0.1f, 1e-6);
    EXPECT_NEAR (out.getSample (0, 40), 0.2f, 1e-6);
    EXPECT_EQ (pad.getNumActiveVoices(), 2);

    // Beyond the polyphony the quietest voice fades over 5 ms instead of stopping dead.
    pad.set (Settings::polyphony, 2.0f);
    player.noteOn (1.0f).render (64);
    EXPECT_EQ (pad.getNumActiveVoices(), 3);        // one of them fading
    for (int k = 0; k < 8; ++k)
        player.render (64);
    EXPECT_EQ (pad.getNumActiveVoices(), 2);
}

TEST (Voice, VelocityLayerChoice)
{
    const struct { const char* what; std::vector<std::pair<float, float>> layers; float velocity; int expectedLayer; } cases[] = {
        { "shared bound goes to the lower layer", { { 0.05f, 0.15f }, { 0.15f, 0.35f } }, 0.15f, 0 },
        { "inside the upper layer", { { 0.05f, 0.15f }, { 0.15f, 0.35f } }, 0.2f, 1 },
        { "outside every layer: nearest centre", { { 0.15f, 0.35f } }, 0.9f, 0 },
        { "equal distance keeps the earlier", { { 0.0f, 0.25f }, { 0.75f, 1.0f } }, 0.5f, 0 },
        { "nearest centre above", { { 0.0f, 0.25f }, { 0.75f, 1.0f } }, 0.6f, 1 },
        { "full velocity", { { 0.0f, 0.05f }, { 0.8f, 1.0f } }, 1.0f, 1 },
        { "zero velocity", { { 0.0f, 0.05f }, { 0.8f, 1.0f } }, 0.0f, 0 },
    };
    for (const auto& c : cases)
    {
        std::vector<LayerSpec> specs;
        for (size_t i = 0; i < c.layers.size(); ++i)
            specs.push_back ({ c.layers[i].first, c.layers[i].second, { TestAudio::constant (1, 1000, (float) i + 1.0f) } });
        const auto set = makeSet (specs);
        EXPECT_EQ (set->layerForVelocity (c.velocity), c.expectedLayer) << c.what;

        // The pad plays the layer the set chooses.
        DrumPad pad;
        pad.prepare (44100.0, 64);
        makeTransparent (pad);
        pad.set (Settings::velocitySensitivity, 0.0f);   // every hit at full level
        pad.installLayers (set);
        auto out = Player (pad).noteOn (c.velocity).render (64);
        EXPECT_EQ (out.getSample (0, 10), (float) c.expectedLayer + 1.0f) << c.what;
    }
    EXPECT_EQ (LayerSet::makeEmpty()->layerForVelocity (0.5f), -1);
}

TEST (Voice, LowPassAttenuatesAboveCutoffAndBypassesFrom19900)
{
    auto levelThrough = [] (float cutoff, double hz)
    {
        DrumPad pad;
        pad.prepare (44100.0, 4096);
        makeTransparent (pad);
        pad.set (Settings::filterCutoff, cutoff);
        give (pad, TestAudio::sine (1, 8192, 44100.0, hz, 0.5f));
        auto out = Player (pad).noteOn (1.0f).render (4096);
        return TestAudio::rms (out, 0, 2048, 2048) / (0.5f / std::sqrt (2.0f));
    };

    EXPECT_LT (levelThrough (5000.0f, 15000.0), 0.15f);     // a 2nd-order low-pass, 1.6 octaves up
    EXPECT_NEAR (levelThrough (5000.0f, 500.0), 1.0f, 0.02f);
    EXPECT_NEAR (levelThrough (19900.0f, 15000.0), 1.0f, 0.01f);
    EXPECT_NEAR (levelThrough (20000.0f, 15000.0), 1.0f, 0.01f);
    EXPECT_LT (levelThrough (5.0f, 2000.0), 0.01f);          // below 20 Hz is made at 20 Hz
}

TEST (Voice, ResonanceMovesTheSoundWithoutACutoffMove)
{
    // The filter follows its ramped settings, so a resonance change alone is heard (once the
    // ramp is through), and a sine at the cutoff rises with it.
    auto renderWith = [] (float reso)
    {
        DrumPad pad;
        pad.prepare (44100.0, 1024);
        makeTransparent (pad);
        pad.set (Settings::filterCutoff, 3000.0f);
        give (pad, TestAudio::sine (1, 8192, 44100.0, 3000.0, 0.5f));
        Player player (pad);
        player.noteOn (1.0f).render (1024);
        pad.set (Settings::filterReso, reso);
        player.render (1024);
        return player.render (1024);
    };

    const auto base = renderWith (0.707f);
    const auto resonant = renderWith (5.0f);
    EXPECT_GT (TestAudio::rms (resonant, 0), 1.5f * TestAudio::rms (base, 0));
}

TEST (Voice, LongerBlockThanPreparedIsRenderedInPieces)
{
    KestrelboxProcessor p;
    p.prepareToPlay (44100.0, 64);
    makeTransparent (p.pads[0]);
    give (p.pads[0], TestAudio::constant (1, 5000, 0.5f));
    p.global (Settings::masterPan).set (-1.0f);
    auto out = TestAudio::renderBlock (p, 2, 1000, TestAudio::notes ({ { 36, 127 } }));
    EXPECT_NEAR (out.getSample (0, 999), 0.5f, 1e-6);
    EXPECT_NEAR (out.getSample (0, 700), 0.5f, 1e-6);
}

TEST (Voice, EventsOfALongBlockStartInTheirPieces)
{
    // Prepared for 64 frames, given 1000: the pieces read the block's events in turn, each
    // from where the last stopped; an event past the end sounds on the block's last frame.
    const struct { int offset; int sounds; } cases[] = {
        { 0, 0 }, { 63, 63 }, { 64, 64 }, { 130, 130 }, { 640, 640 }, { 999, 999 }, { 1200, 999 },
    };
    for (const auto& c : cases)
    {
        KestrelboxProcessor p;
        p.prepareToPlay (44100.0, 64);
        makeTransparent (p.pads[0]);
        give (p.pads[0], TestAudio::constant (1, 5000, 0.5f));
        p.global (Settings::masterPan).set (-1.0f);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);            // no pad on note 60
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127), c.offset);
        auto out = TestAudio::renderBlock (p, 2, 1000, midi);
        EXPECT_EQ (out.getMagnitude (0, 0, c.sounds), 0.0f) << "note at " << c.offset;
        EXPECT_NEAR (out.getSample (0, c.sounds), 0.5f, 1e-6) << "note at " << c.offset;
    }
}

TEST (Voice, StopSilencesAtOnce)
{
    DrumPad pad;
    pad.prepare (44100.0, 64);
    give (pad, TestAudio::constant (1, 5000, 0.5f));
    Player player (pad);
    player.noteOn (1.0f).render (64);
    ASSERT_TRUE (pad.isPlaying());
    pad.stop();
    EXPECT_FALSE (pad.isPlaying());
    EXPECT_EQ (pad.getNumActiveVoices(), 0);
    EXPECT_EQ (player.render (64).getMagnitude (0, 64), 0.0f);
}

TEST (Voice, OneChannelTargetGetsTheLeftSignalOnly)
{
    KestrelboxProcessor p;
    p.prepareToPlay (44100.0, 64);
    p.pads[0].set (Settings::attack, 0.0f);
    p.pads[0].set (Settings::pan, 1.0f);   // everything on the right: a mono target hears nothing
    give (p.pads[0], TestAudio::constant (1, 5000, 0.5f));
    auto out = TestAudio::renderBlock (p, 1, 64, TestAudio::notes ({ { 36, 127 } }));
    EXPECT_NEAR (out.getMagnitude (0, 0, 64), 0.0f, 1e-7);
    EXPECT_TRUE (p.pads[0].isPlaying());
}
