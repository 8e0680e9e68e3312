/*
 * Checks the pad's effects (distortion, equaliser, compressor with its meter, and reverb) against
 * worked-out numbers. Most tests use ChainFixture: they fill in its values, call apply so the
 * chain starts from them, then run buffers and inspect the result or the meter. Filter memory,
 * meter reading and reverb tail live in the chain and carry over from one run to the next, so the
 * order and number of runs matter. The last test plays a whole DrumPad instead, to see how long
 * the reverb keeps the pad active.
 */
#include "support/PadFixtures.h"
#include "support/TestAudio.h"

#include <cmath>

namespace
{
    /** A pad's effect chain on its own. `apply` takes settings at once, as the pad does while
        nothing sounds; `run` processes a stereo buffer with the current settings. */
    struct ChainFixture
    {
        // `frames` is the block size the chain is prepared for; tests that pass longer buffers to
        // run construct the fixture with that length.
        explicit ChainFixture (int frames = 512, double rate = 44100.0)
        {
            chain.prepare (rate, frames, DrumPad::rampSeconds);
        }

        // Skips the ramp between old and new values. Without it the first frames after a change
        // would be processed with settings still on the way, and exact comparisons would fail.
        void apply() { chain.jumpTo (values); }

        // The buffer is taken by value because the chain works in place: the caller's input stays
        // untouched and can be compared with the result.
        juce::AudioBuffer<float> run (juce::AudioBuffer<float> buffer)
        {
            chain.process (buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples(), values);
            return buffer;
        }

        float gainReduction() const { return chain.getGainReductionDb(); }

        PadEffectChain chain;
        PadEffectChain::Values values;
    };

    // Compares samples exactly, with no tolerance, to show that an effect was bypassed rather than
    // run with a negligible result. Both buffers need two channels, and b must be at least as long
    // as a.
    bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (a.getSample (c, i) != b.getSample (c, i))
                    return false;
        return true;
    }

    /** Steady-state gain of the chain at one frequency, in dB. */
    float gainDb (ChainFixture& f, double hz, double rate = 44100.0)
    {
        // Only the second half, 8192 frames, is measured, so the filters' onset does not enter the
        // level. The fixture must have been prepared for 16384 frames.
        const int n = 16384;
        auto in = TestAudio::sine (2, n, rate, hz, 0.25f);
        auto out = f.run (in);
        return juce::Decibels::gainToDecibels (TestAudio::rms (out, 0, n / 2, n / 2) / TestAudio::rms (in, 0, n / 2, n / 2));
    }
}

TEST (Effects, AllOffLeavesTheSignalAndLetsTheMeterFall)
{
    ChainFixture f;
    // The compressor first runs on loud blocks to give the meter a reading that can fall.
    f.values.compOn = true;
    f.apply();
    const auto loud = TestAudio::sine (2, 512, 44100.0, 1000.0, 1.0f);
    for (int i = 0; i < 3; ++i)
        f.run (loud);
    const float reading = f.gainReduction();
    ASSERT_LT (reading, -1.0f);

    f.values.compOn = false;
    f.apply();
    auto in = TestAudio::sine (2, 512, 44100.0, 440.0, 0.9f);
    EXPECT_TRUE (identical (f.run (in), in));
    // With the compressor off the reading shrinks by a tenth per block: -10 dB would become -9,
    // then -8.1, hence 0.81 after the second run.
    EXPECT_NEAR (f.gainReduction(), reading * 0.9f, 1e-5);
    f.run (in);
    EXPECT_NEAR (f.gainReduction(), reading * 0.81f, 1e-5);
}

TEST (Effects, DistortionCurve)
{
    ChainFixture f;
    f.values.distOn = true;
    f.values.drive = 1.0f;
    f.values.mix = 1.0f;
    f.apply();
    auto out = f.run (TestAudio::makeBuffer (2, 4, [] (int, int i) { return std::array<float, 4> { 1.0f, 0.1f, -1.0f, 0.0f }[(size_t) i]; }));
    EXPECT_NEAR (out.getSample (0, 0), 1.0f, 1e-6);
    // The curve is tanh (k * x) / tanh (k) with k = 1 + 20 * drive. Full drive gives k = 21, so an
    // input of 0.1 becomes tanh (2.1), about 0.970, while an input of 1 stays at 1.
    EXPECT_NEAR (out.getSample (0, 1), std::tanh (2.1f) / std::tanh (21.0f), 1e-6);
    EXPECT_NEAR (out.getSample (0, 1), 0.970f, 1e-3);
    EXPECT_NEAR (out.getSample (1, 2), -1.0f, 1e-6);

    f.values.drive = 0.5f;
    f.values.mix = 0.25f;
    f.apply();
    out = f.run (TestAudio::constant (2, 1, 0.3f));
    // Half drive gives k = 11. A quarter of the shaped signal and three quarters of the dry 0.3
    // make about 0.249 + 0.225 = 0.474.
    EXPECT_NEAR (out.getSample (0, 0), std::tanh (11.0f * 0.3f) / std::tanh (11.0f) * 0.25f + 0.75f * 0.3f, 1e-6);
}

TEST (Effects, DistortionIsSkippedAtTinyDriveOrMix)
{
    // Either value being tiny is enough to bypass the effect, even with the other at its maximum.
    const struct { float drive, mix; } cases[] = { { 1.0f, 0.001f }, { 0.001f, 1.0f }, { 0.0f, 0.0f } };
    for (auto c : cases)
    {
        ChainFixture f;
        f.values.distOn = true;
        f.values.drive = c.drive;
        f.values.mix = c.mix;
        f.apply();
        auto in = TestAudio::constant (2, 16, 0.3f);
        EXPECT_TRUE (identical (f.run (in), in)) << c.drive << " " << c.mix;
    }
}

TEST (Effects, EqBandsAtTheirFrequencies)
{
    {
        ChainFixture f;
        f.values.eqOn = true;
        // Gains of up to 0.1 dB either way count as flat, so the samples must come back unchanged.
        f.values.lo = 0.05f;
        f.values.mid = -0.05f;
        f.values.hi = 0.1f;
        f.apply();
        auto in = TestAudio::sine (2, 512, 44100.0, 100.0, 0.5f);
        EXPECT_TRUE (identical (f.run (in), in));
    }

    // The low band reaches its full 6 dB at 50 Hz and half of it at 200 Hz, its corner. The 10 kHz
    // and 100 Hz rows check that the low and high bands leave the far end of the spectrum alone.
    const struct { float lo, mid, hi; double hz; float expectedDb, tolerance; } cases[] = {
        { 6.0f, 0.0f, 0.0f, 50.0, 6.0f, 0.5f },
        { 6.0f, 0.0f, 0.0f, 200.0, 3.0f, 0.5f },
        { 6.0f, 0.0f, 0.0f, 10000.0, 0.0f, 0.1f },
        { 0.0f, -9.0f, 0.0f, 1000.0, -9.0f, 0.3f },
        { 0.0f, 0.0f, 12.0f, 15000.0, 12.0f, 1.0f },
        { 0.0f, 0.0f, 12.0f, 100.0, 0.0f, 0.1f },
    };
    for (const auto& c : cases)
    {
        ChainFixture f (16384);
        f.values.eqOn = true;
        f.values.lo = c.lo;
        f.values.mid = c.mid;
        f.values.hi = c.hi;
        f.apply();
        EXPECT_NEAR (gainDb (f, c.hz), c.expectedDb, c.tolerance) << c.hz << " Hz";
    }
}

TEST (Effects, CompressorMeterFollowsTheStaticCurve)
{
    ChainFixture f;
    f.values.compOn = true;
    // A peak at 0 dB is 12 dB over the threshold; at 4:1 the reduction settles at 12 * (1 - 1/4) =
    // 9 dB.
    f.values.threshold = -12.0f;
    f.values.ratio = 4.0f;
    f.apply();
    const auto fullScale = TestAudio::sine (2, 512, 44100.0, 1000.0, 1.0f);   // peak 0 dBFS

    f.run (fullScale);
    // A rising reading moves 70% of the way per block: 9 * 0.7 = 6.3 dB first, then 9 * 0.7 + 6.3
    // * 0.3 = 8.19 dB.
    EXPECT_NEAR (f.gainReduction(), -6.3f, 0.01f);
    f.run (fullScale);
    EXPECT_NEAR (f.gainReduction(), -(9.0f * 0.7f + 6.3f * 0.3f), 0.01f);
    for (int i = 0; i < 10; ++i)
        f.run (fullScale);
    EXPECT_NEAR (f.gainReduction(), -9.0f, 0.01f);

    // Quiet blocks let the reading fall slowly: m * 0.92 + gr * 0.08 with gr 0.
    f.run (TestAudio::constant (2, 512, 0.0f));
    EXPECT_NEAR (f.gainReduction(), -9.0f * 0.92f, 0.01f);

    // The compressor itself turns a loud block down.
    ChainFixture g;
    g.values.compOn = true;
    g.values.threshold = -30.0f;
    g.values.ratio = 20.0f;
    g.apply();
    juce::AudioBuffer<float> last;
    for (int i = 0; i < 20; ++i)
        last = g.run (fullScale);
    EXPECT_LT (TestAudio::peak (last, 0), 0.5f);
}

TEST (Effects, CompressorAtRatioOneReadsZero)
{
    ChainFixture f;
    f.values.compOn = true;
    f.values.ratio = 1.0f;
    f.apply();
    for (int i = 0; i < 3; ++i)
        f.run (TestAudio::sine (2, 512, 44100.0, 1000.0, 1.0f));
    EXPECT_EQ (f.gainReduction(), 0.0f);
}

TEST (Effects, ReverbIsSkippedWhenSizeAndDecayAreTiny)
{
    // With size and decay both at zero the reverb is bypassed altogether, hence the exact
    // comparison. The next test shows that size 0 alone still runs it.
    ChainFixture f;
    f.values.reverbOn = true;
    f.values.size = 0.0f;
    f.values.decay = 0.0f;
    f.apply();
    auto in = TestAudio::sine (2, 512, 44100.0, 440.0, 0.5f);
    EXPECT_TRUE (identical (f.run (in), in));
}

TEST (Effects, ReverbPassesTheDryAtUnityAndAddsAWetTail)
{
    // Room size 0: no wet signal, so what comes out is the dry signal alone, at unity.
    {
        ChainFixture f;
        f.values.reverbOn = true;
        f.values.size = 0.0f;
        f.values.decay = 0.5f;
        f.apply();
        juce::AudioBuffer<float> out;
        for (int i = 0; i < 4; ++i)   // past the parameter smoothing
            out = f.run (TestAudio::constant (2, 512, 0.25f));
        EXPECT_NEAR (out.getSample (0, 500), 0.25f, 1e-4);
    }
    // Default size: an impulse leaves a tail after the dry sound has gone.
    {
        ChainFixture f (8192);
        f.values.reverbOn = true;
        f.apply();
        // Silent blocks let the reverb's smoothed parameters settle before the impulse arrives,
        // without leaving anything in its delay lines.
        for (int i = 0; i < 4; ++i)
            f.run (TestAudio::constant (2, 512, 0.0f));
        auto impulse = TestAudio::constant (2, 8192, 0.0f);
        impulse.setSample (0, 0, 1.0f);
        impulse.setSample (1, 0, 1.0f);
        auto out = f.run (impulse);
        EXPECT_NEAR (out.getSample (0, 0), 1.0f, 0.05f);
        EXPECT_GT (TestAudio::peak (out, 0, 1), 0.001f);
    }
}

TEST (Effects, ShortBlockProcessesOnlyItsSamples)
{
    ChainFixture f (512);
    f.values.distOn = true;
    f.values.drive = 1.0f;
    f.values.mix = 1.0f;
    f.apply();
    auto buffer = TestAudio::constant (2, 512, 0.1f);
    // Calls the chain directly, since the fixture's run would process the buffer's whole length.
    // Frame 99 is the last one shaped; frame 100 must keep its exact value.
    f.chain.process (buffer.getWritePointer (0), buffer.getWritePointer (1), 100, f.values);
    EXPECT_NEAR (buffer.getSample (0, 99), 0.970f, 1e-3);
    EXPECT_EQ (buffer.getSample (0, 100), 0.1f);
}

TEST (Effects, ReverbTailRingsOutAfterTheVoiceEndsAndThenStops)
{
    DrumPad pad;
    pad.prepare (44100.0, 512);
    pad.set (Settings::attack, 0.0f);
    pad.set (Settings::reverbEnabled, 1.0f);
    pad.set (Settings::reverbSize, 0.8f);
    // 256 frames fit inside the first block of 512, so from the second block on only the reverb
    // can sound.
    PadFixtures::give (pad, TestAudio::constant (1, 256, 0.5f));
    PadFixtures::Player player (pad);

    player.noteOn (1.0f).render (512);
    EXPECT_FALSE (pad.isPlaying());                            // the one-shot ended in this block
    EXPECT_TRUE (pad.isActive());                              // but its reverb rings on

    // The first echoes arrive after the reverb's delay lines, blocks after the dry sound.
    float tail = 0.0f;
    for (int i = 0; i < 8; ++i)
        tail = juce::jmax (tail, TestAudio::peak (player.render (512), 0));
    EXPECT_GT (tail, 0.001f);

    // Nine blocks have been rendered by now: the hit's own and the eight searched for the tail.
    // The limit of 2000 blocks, about 23 seconds, keeps a tail that does not end from hanging the
    // test.
    int blocks = 9;
    while (pad.isActive() && blocks < 2000)
    {
        player.render (512);
        ++blocks;
    }
    EXPECT_FALSE (pad.isActive());
    EXPECT_LT (blocks, 2000);
    EXPECT_EQ (TestAudio::peak (player.render (512), 0), 0.0f);   // stopped for good
    EXPECT_FALSE (player.sounded);

    // Without reverb nothing renders once the voice has ended.
    DrumPad dry;
    dry.prepare (44100.0, 512);
    PadFixtures::give (dry, TestAudio::constant (1, 256, 0.5f));
    PadFixtures::Player dryPlayer (dry);
    dryPlayer.noteOn (1.0f).render (512);
    EXPECT_FALSE (dry.isActive());
    EXPECT_EQ (TestAudio::peak (dryPlayer.render (512), 0), 0.0f);
    EXPECT_FALSE (dryPlayer.sounded);
}
