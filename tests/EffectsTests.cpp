/*
 * Checks the effect chain of a single DrumPad: distortion, EQ, compressor with its meter, and
 * reverb. Most tests set parameters on the pad in a ChainFixture, send a test signal straight
 * through applyEffects and compare the result with a formula or with the input; the reverb tail
 * test triggers a voice and renders it instead. Filters, reverb and the meter keep their state in
 * the pad between runs. Several runs on one fixture therefore let values settle, and a new fixture
 * starts without history.
 */
#include "support/PadFixtures.h"
#include "support/TestAudio.h"

#include <cmath>

namespace
{
    struct ChainFixture
    {
        ChainFixture (int frames = 512, double rate = 44100.0)
        {
            pad.prepare (rate, frames);
        }

        // Takes the buffer by value, so the caller's input stays as it was and can be compared
        // with the result.
        juce::AudioBuffer<float> run (juce::AudioBuffer<float> buffer)
        {
            pad.applyEffects (buffer, buffer.getNumSamples());
            return buffer;
        }

        DrumPad pad;
    };

    // Compares bit for bit, without tolerance, so it can tell a skipped effect from one that runs
    // with almost no influence. Looks at the first two channels over the length of a.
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
        // Only the second half is measured, which leaves 8192 samples for the filters to settle.
        // Input and output use the same window, so the ratio does not depend on where the sine is
        // cut.
        const int n = 16384;
        auto in = TestAudio::sine (2, n, rate, hz, 0.25f);
        auto out = f.run (in);
        return juce::Decibels::gainToDecibels (TestAudio::rms (out, 0, n / 2, n / 2) / TestAudio::rms (in, 0, n / 2, n / 2));
    }
}

TEST (Effects, AllOffLeavesTheSignalAndLetsTheMeterFall)
{
    ChainFixture f;
    // With the compressor off each block multiplies the reading by 0.9: -5 becomes -4.5, then
    // -4.05.
    f.pad.compGainReduction = -5.0f;
    auto in = TestAudio::sine (2, 512, 44100.0, 440.0, 0.9f);
    EXPECT_TRUE (identical (f.run (in), in));
    EXPECT_NEAR (f.pad.compGainReduction.load(), -4.5f, 1e-6);
    f.run (in);
    EXPECT_NEAR (f.pad.compGainReduction.load(), -4.05f, 1e-5);
}

TEST (Effects, DistortionCurve)
{
    ChainFixture f;
    f.pad.distEnabled = true;
    // The curve is tanh (g * x) / tanh (g) with g = 1 + 20 * drive, so drive 1 gives g = 21 and an
    // input of 0.1 gives tanh (2.1) = 0.970. The division keeps full scale at exactly full scale.
    f.pad.distDrive = 1.0f;
    f.pad.distMix = 1.0f;
    auto out = f.run (TestAudio::makeBuffer (2, 4, [] (int, int i) { return std::array<float, 4> { 1.0f, 0.1f, -1.0f, 0.0f }[(size_t) i]; }));
    EXPECT_NEAR (out.getSample (0, 0), 1.0f, 1e-6);
    EXPECT_NEAR (out.getSample (0, 1), std::tanh (2.1f) / std::tanh (21.0f), 1e-6);
    EXPECT_NEAR (out.getSample (0, 1), 0.970f, 1e-3);
    EXPECT_NEAR (out.getSample (1, 2), -1.0f, 1e-6);

    // Drive 0.5 gives g = 11. The mix blends wet and dry linearly: 0.25 * 0.997 + 0.75 * 0.3 =
    // 0.474.
    f.pad.distDrive = 0.5f;
    f.pad.distMix = 0.25f;
    out = f.run (TestAudio::constant (2, 1, 0.3f));
    EXPECT_NEAR (out.getSample (0, 0), std::tanh (11.0f * 0.3f) / std::tanh (11.0f) * 0.25f + 0.75f * 0.3f, 1e-6);
}

TEST (Effects, DistortionIsSkippedAtTinyDriveOrMix)
{
    // Either value being tiny is enough to skip the effect. For drive this matters: at drive 0.001
    // and full mix the curve would still turn 0.3 into about 0.386.
    const struct { float drive, mix; } cases[] = { { 1.0f, 0.001f }, { 0.001f, 1.0f }, { 0.0f, 0.0f } };
    for (auto c : cases)
    {
        ChainFixture f;
        f.pad.distEnabled = true;
        f.pad.distDrive = c.drive;
        f.pad.distMix = c.mix;
        auto in = TestAudio::constant (2, 16, 0.3f);
        EXPECT_TRUE (identical (f.run (in), in)) << c.drive << " " << c.mix;
    }
}

TEST (Effects, EqBandsAtTheirFrequencies)
{
    {
        ChainFixture f;
        f.pad.eqEnabled = true;
        // Band gains this small count as flat, 0.1 dB included, and the signal must pass bit for
        // bit.
        f.pad.eqLo = 0.05f;
        f.pad.eqMid = -0.05f;
        f.pad.eqHi = 0.1f;
        auto in = TestAudio::sine (2, 512, 44100.0, 100.0, 0.5f);
        EXPECT_TRUE (identical (f.run (in), in));
    }

    // The low shelf gives its full 6 dB at 50 Hz, half of it in dB at 200 Hz and nothing at 10
    // kHz. The mid band is measured at its centre, and the high shelf well inside and far below
    // its range.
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
        // Prepared for the 16384 frames that gainDb sends as one block.
        ChainFixture f (16384);
        f.pad.eqEnabled = true;
        f.pad.eqLo = c.lo;
        f.pad.eqMid = c.mid;
        f.pad.eqHi = c.hi;
        EXPECT_NEAR (gainDb (f, c.hz), c.expectedDb, c.tolerance) << c.hz << " Hz";
    }
}

TEST (Effects, CompressorMeterFollowsTheStaticCurve)
{
    ChainFixture f;
    f.pad.compEnabled = true;
    // A 0 dBFS peak is 12 dB over this threshold. Ratio 4 lets a quarter through, so the reduction
    // settles at 12 * (1 - 1/4) = 9 dB, shown as -9.
    f.pad.compThreshold = -12.0f;
    f.pad.compRatio = 4.0f;
    const auto fullScale = TestAudio::sine (2, 512, 44100.0, 1000.0, 1.0f);   // peak 0 dBFS

    // A rising reduction moves the meter 70% of the way per block: 0.7 * 9 = 6.3, then 0.7 * 9 +
    // 0.3 * 6.3 = 8.19. After ten more blocks the remaining distance is negligible.
    f.run (fullScale);
    EXPECT_NEAR (f.pad.compGainReduction.load(), -6.3f, 0.01f);
    f.run (fullScale);
    EXPECT_NEAR (f.pad.compGainReduction.load(), -(9.0f * 0.7f + 6.3f * 0.3f), 0.01f);
    for (int i = 0; i < 10; ++i)
        f.run (fullScale);
    EXPECT_NEAR (f.pad.compGainReduction.load(), -9.0f, 0.01f);

    // Quiet blocks let the reading fall slowly: m * 0.92 + gr * 0.08 with gr 0.
    f.run (TestAudio::constant (2, 512, 0.0f));
    EXPECT_NEAR (f.pad.compGainReduction.load(), -9.0f * 0.92f, 0.01f);

    // The compressor itself turns a loud block down.
    ChainFixture g;
    g.pad.compEnabled = true;
    // By the static curve 30 dB over at ratio 20 asks for 28.5 dB of reduction. The bound of 0.5
    // demands only about 6 dB, and the twenty blocks give the detector time to settle.
    g.pad.compThreshold = -30.0f;
    g.pad.compRatio = 20.0f;
    juce::AudioBuffer<float> last;
    for (int i = 0; i < 20; ++i)
        last = g.run (fullScale);
    EXPECT_LT (TestAudio::peak (last, 0), 0.5f);
}

TEST (Effects, CompressorAtRatioOneReadsZero)
{
    ChainFixture f;
    f.pad.compEnabled = true;
    // Ratio 1 makes the factor 1 - 1/ratio zero, so even a full-scale signal leaves the reading at
    // exactly 0.
    f.pad.compRatio = 1.0f;
    for (int i = 0; i < 3; ++i)
        f.run (TestAudio::sine (2, 512, 44100.0, 1000.0, 1.0f));
    EXPECT_EQ (f.pad.compGainReduction.load(), 0.0f);
}

TEST (Effects, ReverbIsSkippedWhenSizeAndDecayAreTiny)
{
    ChainFixture f;
    f.pad.reverbEnabled = true;
    // Both values have to be tiny for the skip; the next test has size 0 with decay 0.5, and there
    // the reverb runs.
    f.pad.reverbSize = 0.0f;
    f.pad.reverbDecay = 0.0f;
    auto in = TestAudio::sine (2, 512, 44100.0, 440.0, 0.5f);
    EXPECT_TRUE (identical (f.run (in), in));
}

TEST (Effects, ReverbPassesTheDryAtUnityAndAddsAWetTail)
{
    // Room size 0: no wet signal, so what comes out is the dry signal alone, at unity.
    {
        ChainFixture f;
        f.pad.reverbEnabled = true;
        f.pad.reverbSize = 0.0f;
        f.pad.reverbDecay = 0.5f;
        juce::AudioBuffer<float> out;
        for (int i = 0; i < 4; ++i)   // past the parameter smoothing
            out = f.run (TestAudio::constant (2, 512, 0.25f));
        EXPECT_NEAR (out.getSample (0, 500), 0.25f, 1e-4);
    }
    // Default size: an impulse leaves a tail after the dry sound has gone.
    {
        ChainFixture f;
        f.pad.reverbEnabled = true;
        // Silent blocks take the parameter smoothing to its end, so the impulse meets settled
        // gains.
        for (int i = 0; i < 4; ++i)
            f.run (TestAudio::constant (2, 512, 0.0f));
        auto impulse = TestAudio::constant (2, 8192, 0.0f);
        impulse.setSample (0, 0, 1.0f);
        impulse.setSample (1, 0, 1.0f);
        auto out = f.run (impulse);
        EXPECT_NEAR (out.getSample (0, 0), 1.0f, 0.05f);
        // Searches from sample 1, which leaves out the dry impulse at sample 0.
        EXPECT_GT (TestAudio::peak (out, 0, 1), 0.001f);
    }
}

TEST (Effects, ShortBlockProcessesOnlyItsSamples)
{
    ChainFixture f (512);
    f.pad.distEnabled = true;
    f.pad.distDrive = 1.0f;
    f.pad.distMix = 1.0f;
    auto buffer = TestAudio::constant (2, 512, 0.1f);
    // The count passed in, not the buffer's size, limits the work: sample 99 is the last one
    // distorted and sample 100 keeps its input value.
    f.pad.applyEffects (buffer, 100);
    EXPECT_NEAR (buffer.getSample (0, 99), 0.970f, 1e-3);
    EXPECT_EQ (buffer.getSample (0, 100), 0.1f);
}

TEST (Effects, ReverbTailRingsOutAfterTheVoiceEndsAndThenStops)
{
    DrumPad pad;
    pad.prepare (44100.0, 512);
    pad.attack = 0.0f;
    pad.reverbEnabled = true;
    pad.reverbSize = 0.8f;
    // 256 frames in blocks of 512, so the voice ends halfway through the first block and whatever
    // follows comes from the reverb.
    PadFixtures::give (pad, TestAudio::constant (1, 256, 0.5f));
    pad.trigger (1.0f);

    PadFixtures::render (pad, 512);
    EXPECT_FALSE (pad.playing.load());                         // the one-shot ended in this block
    EXPECT_TRUE (pad.effectTailActive);

    // The first echoes arrive after the reverb's delay lines, blocks after the dry sound.
    float tail = 0.0f;
    for (int i = 0; i < 8; ++i)
        tail = juce::jmax (tail, TestAudio::peak (PadFixtures::render (pad, 512), 0));
    EXPECT_GT (tail, 0.001f);

    // One block with the voice and eight for the tail have been rendered already. The limit of
    // 2000 blocks, about 23 seconds of audio, turns a tail that does not end into a failure
    // instead of a hang.
    int blocks = 9;
    while (pad.effectTailActive && blocks < 2000)
    {
        PadFixtures::render (pad, 512);
        ++blocks;
    }
    EXPECT_FALSE (pad.effectTailActive);
    EXPECT_LT (blocks, 2000);
    EXPECT_EQ (TestAudio::peak (PadFixtures::render (pad, 512), 0), 0.0f);   // stopped for good

    // Without reverb nothing renders once the voice has ended.
    DrumPad dry;
    dry.prepare (44100.0, 512);
    PadFixtures::give (dry, TestAudio::constant (1, 256, 0.5f));
    dry.trigger (1.0f);
    PadFixtures::render (dry, 512);
    EXPECT_FALSE (dry.effectTailActive);
    EXPECT_EQ (TestAudio::peak (PadFixtures::render (dry, 512), 0), 0.0f);
}
