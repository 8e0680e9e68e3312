/*
 * Plays drum pads into small buffers and checks the samples and voice state against figures worked
 * out by hand. A test prepares a pad with a rate and block size, sets its parameters, hands it a
 * sample set, triggers it, and only then renders, since the trigger starts the voice and each
 * render carries it on from where the last one ended. Signals are chosen so that one factor shows
 * at a time: a constant exposes gain and envelope, a ramp exposes the read position, a sine
 * exposes the filter. One test goes through the whole processor instead, to bring in the master
 * tune.
 */
#include "support/PadFixtures.h"
#include "support/TestAudio.h"

#include <cmath>

using namespace PadFixtures;

namespace
{
    // cos(45°) = sin(45°): the gain of each side at pan 0, where the two squares add up to 1.
    constexpr float centre = 0.70710677f;
}

TEST (Voice, PadWithoutSamplesDoesNothing)
{
    DrumPad pad;
    pad.prepare (44100.0, 64);
    pad.trigger (1.0f);
    EXPECT_FALSE (pad.playing.load());
    EXPECT_EQ (pad.envStage.load(), DrumPad::Idle);
    auto out = render (pad, 64);
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);
    // A note-off on an idle pad must not start a release, as there is no voice to fade.
    pad.noteOff();
    EXPECT_EQ (pad.envStage.load(), DrumPad::Idle);   // not playing: unchanged
}

TEST (Voice, PlaybackStepFromPitchAndRates)
{
    // The step is 2^(pitch / 12) * sampleRate / padRate. A 44.1 kHz sample on a 48 kHz pad
    // advances 44100 / 48000 = 0.91875 frames per output sample; an 88.2 kHz sample an octave down
    // gives 2 * 0.5 = 1.
    const struct { double padRate, sampleRate; float pitch; double framesPerSample; } cases[] = {
        { 44100.0, 44100.0, 0.0f, 1.0 },
        { 44100.0, 44100.0, 12.0f, 2.0 },
        { 44100.0, 44100.0, -12.0f, 0.5 },
        { 48000.0, 44100.0, 0.0f, 0.91875 },
        { 44100.0, 88200.0, -12.0f, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.padRate) + " " + juce::String (c.sampleRate) + " " + juce::String (c.pitch));
        DrumPad pad;
        pad.prepare (c.padRate, 256);
        makeTransparent (pad);
        pad.pitch = c.pitch;
        // Even at step 2 the block uses only 512 of the 4000 frames, so the end of the sample
        // never comes into play.
        give (pad, TestAudio::ramp (1, 4000), c.sampleRate);
        pad.trigger (1.0f);
        auto out = render (pad, 256);

        // After the block the position is already that of the next sample to play, hence 256 steps
        // and not 255.
        EXPECT_NEAR (pad.playPosition.load(), 256 * c.framesPerSample, 1e-6);
        // The output is the source read at i * step, linearly interpolated: the ramp gives back i * step.
        for (int i : { 1, 17, 100, 255 })
            EXPECT_NEAR (out.getSample (0, i), i * c.framesPerSample, 1e-3) << i;
    }
}

TEST (Voice, MasterTuneMultipliesTheStep)
{
    KestrelboxProcessor p;
    p.prepareToPlay (44100.0, 128);
    p.pads[0].installLayers (makeSet ({ { 0.0f, 1.0f, { TestAudio::ramp (1, 4000) } } }), {});
    p.pads[0].pitch = 5.0f;
    // The two tunings add in semitones: 5 + 7 = 12 doubles the step, so 128 output samples move
    // the position by 256 frames.
    p.masterTune = 7.0f;            // together an octave
    TestAudio::renderBlock (p, 2, 128, TestAudio::notes ({ { 36, 100 } }));
    EXPECT_NEAR (p.pads[0].playPosition.load(), 256.0, 1e-6);
}

TEST (Voice, EqualPowerPanOfAMonoSample)
{
    // Pan maps to an angle of (pan + 1) * 45°, with cosine on the left and sine on the right. Pan
    // 0.5 gives 67.5°, so about 0.383 left and 0.924 right.
    const struct { float pan, left, right; } cases[] = {
        { 0.0f, centre, centre }, { -1.0f, 1.0f, 0.0f }, { 1.0f, 0.0f, 1.0f },
        { 0.5f, std::cos (0.75f * 1.5707964f), std::sin (0.75f * 1.5707964f) },
    };
    for (const auto& c : cases)
    {
        DrumPad pad;
        pad.prepare (44100.0, 64);
        // Without an attack ramp, sample 10 is at full level and shows the pan gain alone.
        pad.attack = 0.0f;
        pad.pan = c.pan;
        give (pad, TestAudio::constant (1, 1000, 0.5f));
        pad.trigger (1.0f);
        auto out = render (pad, 64);
        EXPECT_NEAR (out.getSample (0, 10), 0.5f * c.left, 1e-6) << c.pan;
        EXPECT_NEAR (out.getSample (1, 10), 0.5f * c.right, 1e-6) << c.pan;
    }
}

TEST (Voice, StereoSampleFeedsEachSideAndExtraChannelsAreIgnored)
{
    DrumPad pad;
    pad.prepare (44100.0, 32);
    pad.attack = 0.0f;
    // The third channel is the loudest, so any of it mixed into either side would break the
    // expected values.
    give (pad, TestAudio::makeBuffer (3, 100, [] (int c, int) { return c == 0 ? 0.25f : (c == 1 ? -0.5f : 0.9f); }));
    pad.trigger (1.0f);
    auto out = render (pad, 32);
    EXPECT_NEAR (out.getSample (0, 5), 0.25f * centre, 1e-6);
    EXPECT_NEAR (out.getSample (1, 5), -0.5f * centre, 1e-6);
}

TEST (Voice, AttackRampsLinearlyToFullLevel)
{
    DrumPad pad;
    pad.prepare (44100.0, 128);
    // Hard left has a gain of 1, so on a constant of 1 the left output is the envelope itself.
    pad.pan = -1.0f;
    give (pad, TestAudio::constant (1, 10000, 1.0f));
    pad.trigger (1.0f);
    auto out = render (pad, 128);

    // The level is raised before it is applied, so sample i holds (i + 1) / 44.1 with the pad's
    // unchanged attack. Sample 43 is at 44 / 44.1, about 0.998, and sample 44 would be past 1 and
    // is held there.
    EXPECT_NEAR (out.getSample (0, 0), 1.0f / 44.1f, 1e-6);
    EXPECT_NEAR (out.getSample (0, 20), 21.0f / 44.1f, 1e-5);
    EXPECT_LT (out.getSample (0, 43), 1.0f);
    EXPECT_EQ (out.getSample (0, 44), 1.0f);   // the 45th sample reaches full level
    EXPECT_EQ (pad.envStage.load(), DrumPad::Sustain);   // sustain 1 ends the decay at once
}

TEST (Voice, DecaySustainAndExponentialRelease)
{
    DrumPad pad;
    // At 1000 Hz one sample lasts a millisecond, which turns the envelope times below into round
    // sample counts. The source is given the same rate to keep the step at 1.
    pad.prepare (1000.0, 2000);
    pad.pan = -1.0f;
    pad.oneShot = false;
    pad.attack = 0.0f;     // one sample
    pad.decay = 0.1f;      // 100 samples
    pad.sustain = 0.5f;
    pad.release = 0.01f;   // time constant of 10 samples
    give (pad, TestAudio::constant (1, 100000, 1.0f), 1000.0);
    pad.trigger (1.0f);

    auto out = render (pad, 200);
    EXPECT_EQ (out.getSample (0, 0), 1.0f);
    // The decay loses 0.5 over 100 samples, 0.005 each. Sample 0 is the attack, so sample 50 has
    // had 50 steps and stands at 0.75.
    EXPECT_NEAR (out.getSample (0, 50), 1.0f - 50 * 0.005f, 1e-4);
    EXPECT_NEAR (out.getSample (0, 150), 0.5f, 1e-6);
    EXPECT_EQ (pad.envStage.load(), DrumPad::Sustain);

    pad.noteOff();
    EXPECT_EQ (pad.envStage.load(), DrumPad::Release);
    out = render (pad, 200);
    // Each release sample multiplies the level by 1 - 1 / 10 = 0.9, before output, so the first is
    // already 0.45 and sample 9 has had ten multiplications.
    EXPECT_NEAR (out.getSample (0, 0), 0.5f * 0.9f, 1e-6);
    EXPECT_NEAR (out.getSample (0, 9), 0.5f * std::pow (0.9f, 10.0f), 1e-5);

    // From 0.5 the level falls below 0.001 after ln(0.002) / ln(0.9), about 59 samples.
    EXPECT_FALSE (pad.playing.load());
    EXPECT_EQ (pad.envStage.load(), DrumPad::Idle);
    // Sample 57 is still about 0.0011. Sample 58 lands so close to the 0.001 threshold that
    // rounding could decide it, so only its neighbours are checked.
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
        pad.trigger (velocities[k]);
        levels[k] = render (pad, 64).getSample (0, 30);
    }
    EXPECT_NEAR (levels[0], 0.8f, 1e-6);
    EXPECT_NEAR (levels[1], 0.4f, 1e-6);
}

TEST (Voice, OneShotStopsAtTheSampleEndWithinTheBlock)
{
    DrumPad pad;
    pad.prepare (44100.0, 512);
    makeTransparent (pad);
    give (pad, TestAudio::constant (1, 100, 0.5f));
    pad.trigger (1.0f);
    auto out = render (pad, 512);
    // At step 1 the 100 frames fill samples 0 to 99. The voice then clears itself in the middle of
    // the block, and the other 412 samples stay silent.
    EXPECT_FALSE (pad.playing.load());
    EXPECT_EQ (pad.currentSample.load(), nullptr);
    EXPECT_EQ (pad.envStage.load(), DrumPad::Idle);
    EXPECT_EQ (out.getSample (0, 99), 0.5f);
    EXPECT_EQ (out.getMagnitude (0, 100, 412), 0.0f);
}

TEST (Voice, HeldPadRunsOutSilentlyAndEndsWithoutNoteOff)
{
    DrumPad pad;
    pad.prepare (44100.0, 512);
    makeTransparent (pad);
    // With one-shot off, the end of the sample moves the voice into its release instead of
    // stopping it, so it keeps playing in silence until the envelope runs out.
    pad.oneShot = false;
    give (pad, TestAudio::constant (1, 100, 0.5f));
    pad.trigger (1.0f);

    auto first = render (pad, 512);
    EXPECT_EQ (first.getMagnitude (0, 100, 412), 0.0f);
    EXPECT_TRUE (pad.playing.load());
    EXPECT_EQ (pad.envStage.load(), DrumPad::Release);

    // Release 0.05 s from level 1: about 6.9 * 2205 samples, a little over 15,000.
    int rendered = 512;
    // The upper bound keeps a voice that never ends from hanging the test. The count grows in
    // whole blocks, so an end near sample 15,330 is seen at 30 * 512 = 15,360.
    while (pad.playing.load() && rendered < 40000)
    {
        EXPECT_EQ (render (pad, 512).getMagnitude (0, 512), 0.0f);
        rendered += 512;
    }
    EXPECT_FALSE (pad.playing.load());
    EXPECT_GT (rendered, 15000);
    EXPECT_LT (rendered, 16000);
}

TEST (Voice, RetriggerRestartsFromTheTopWithTheNextVariation)
{
    DrumPad pad;
    pad.prepare (44100.0, 64);
    makeTransparent (pad);
    pad.installLayers (makeSet ({ { 0.0f, 1.0f, { TestAudio::constant (1, 1000, 0.1f),
                                                  TestAudio::constant (1, 1000, 0.2f),
                                                  TestAudio::constant (1, 1000, 0.3f) } } }), {});
    std::vector<float> heard;
    for (int k = 0; k < 5; ++k)
    {
        const float velocity = k % 2 == 0 ? 0.3f : 0.9f;   // any velocity inside the layer
        // Only 64 of 1000 frames have been played since the last trigger, so from the second pass
        // on this interrupts a sounding voice.
        pad.trigger (velocity);
        EXPECT_EQ (pad.playPosition.load(), 0.0);
        EXPECT_EQ (pad.envLevel.load(), 0.0f);
        // Dividing by the velocity leaves the constant of the variation that played: 0.03 / 0.3 =
        // 0.1.
        heard.push_back (render (pad, 64).getSample (0, 10) / velocity);
    }
    // The three variations play in order and wrap round, whatever the velocity.
    const std::vector<float> expected { 0.1f, 0.2f, 0.3f, 0.1f, 0.2f };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (heard[i], expected[i], 1e-5) << i;
}

TEST (Voice, VelocityLayerChoice)
{
    // Bounds are inclusive at both ends, and outside every layer the distance to the centre
    // decides. With centres 0.125 and 0.875, velocity 0.5 is 0.375 from both and takes the first,
    // while 0.6 is 0.475 and 0.275 away and takes the second.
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
            specs.push_back ({ c.layers[i].first, c.layers[i].second, { TestAudio::constant (1, 10, (float) i + 1.0f) } });

        DrumPad pad;
        pad.installLayers (makeSet (specs), {});
        pad.trigger (0.0f);   // adopt the set
        auto* chosen = pad.findLayerForVelocity (c.velocity);
        ASSERT_NE (chosen, nullptr) << c.what;
        EXPECT_EQ (pad.getLayers().indexOf (chosen), c.expectedLayer) << c.what;
    }
}

TEST (Voice, LowPassAttenuatesAboveCutoffAndBypassesFrom19900)
{
    auto levelThrough = [] (float cutoff, double hz)
    {
        DrumPad pad;
        pad.prepare (44100.0, 4096);
        makeTransparent (pad);
        pad.filterCutoff = cutoff;
        give (pad, TestAudio::sine (1, 8192, 44100.0, hz, 0.5f));
        pad.trigger (1.0f);
        auto out = render (pad, 4096);
        // Measured over the second half only, once the filter has settled, and divided by the
        // sine's own RMS, so 1 means unchanged.
        return TestAudio::rms (out, 0, 2048, 2048) / (0.5f / std::sqrt (2.0f));
    };

    EXPECT_LT (levelThrough (5000.0f, 15000.0), 0.15f);     // a 2nd-order low-pass, 1.6 octaves up
    EXPECT_NEAR (levelThrough (5000.0f, 500.0), 1.0f, 0.02f);
    EXPECT_NEAR (levelThrough (19900.0f, 15000.0), 1.0f, 0.01f);
    EXPECT_NEAR (levelThrough (20000.0f, 15000.0), 1.0f, 0.01f);
    EXPECT_LT (levelThrough (5.0f, 2000.0), 0.01f);          // below 20 Hz is made at 20 Hz
}

TEST (Voice, ResonanceAloneWaitsForTheNextCutoffMove)
{
    auto renderWith = [] (float reso, float secondCutoff)
    {
        DrumPad pad;
        pad.prepare (44100.0, 256);
        makeTransparent (pad);
        pad.filterCutoff = 3000.0f;
        give (pad, TestAudio::sine (1, 4096, 44100.0, 3000.0, 0.5f));
        pad.trigger (1.0f);
        // The first block gives the filter a cutoff of 3000 Hz, the value from which the second
        // block's move is measured.
        render (pad, 256);
        pad.filterReso = reso;
        pad.filterCutoff = secondCutoff;
        return render (pad, 256);
    };

    const auto base = renderWith (0.707f, 3000.0f);
    const auto resoOnly = renderWith (5.0f, 3000.5f);   // moved by less than 1 Hz
    const auto resoAndMove = renderWith (5.0f, 3002.0f);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (base.getSample (0, i), resoOnly.getSample (0, i)) << i;
    // The sine sits right on the cutoff, where resonance raises the level most. The factor is
    // modest because the ringing has only 256 samples, about 17 cycles, to build up.
    EXPECT_GT (TestAudio::rms (resoAndMove, 0), 1.5f * TestAudio::rms (base, 0));
}

TEST (Voice, LongerBlockThanPreparedGrowsTheRenderBuffer)
{
    DrumPad pad;
    pad.prepare (44100.0, 64);
    makeTransparent (pad);
    give (pad, TestAudio::constant (1, 5000, 0.5f));
    pad.trigger (1.0f);
    auto out = render (pad, 1000);
    EXPECT_EQ (pad.renderBuffer.getNumSamples(), 1000);
    // The last sample proves that the voice filled all 1000 samples, not just the 64 prepared for.
    EXPECT_EQ (out.getSample (0, 999), 0.5f);
}

TEST (Voice, StopSilencesAtOnce)
{
    DrumPad pad;
    pad.prepare (44100.0, 64);
    give (pad, TestAudio::constant (1, 5000, 0.5f));
    pad.trigger (1.0f);
    // Lets the attack finish first, so that the stop has a full-level voice to cut without a
    // release tail.
    render (pad, 64);
    pad.stop();
    EXPECT_FALSE (pad.playing.load());
    EXPECT_EQ (pad.currentSample.load(), nullptr);
    EXPECT_EQ (pad.envLevel.load(), 0.0f);
    EXPECT_EQ (render (pad, 64).getMagnitude (0, 64), 0.0f);
}

TEST (Voice, OneChannelTargetGetsTheLeftSignalOnly)
{
    DrumPad pad;
    pad.prepare (44100.0, 64);
    pad.attack = 0.0f;
    pad.pan = 1.0f;   // everything on the right: a mono target hears nothing
    give (pad, TestAudio::constant (1, 5000, 0.5f));
    pad.trigger (1.0f);
    auto out = render (pad, 64, 1);
    // Folding both sides into one channel would give 0.5 here. The tolerance allows for cos(90°)
    // not being exactly zero in floating point.
    EXPECT_NEAR (out.getMagnitude (0, 64), 0.0f, 1e-7);
}
