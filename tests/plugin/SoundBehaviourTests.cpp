/*
 * Plays short synthetic sounds through the whole processor and compares the output with values
 * worked out by hand: event timing, voice handling, trimming, velocity, panning, non-finite input
 * and the limiter. Tests build a Rig, adjust its pads, install sounds made by setOf and call
 * render, which turns absolute event positions into per-block MIDI. Constant and ramp sounds make
 * a single output sample enough to read a gain or a playback position. The limiter is off in a new
 * Rig, so levels can be checked directly, and the limiter test turns it on itself.
 */
#include "support/ProcessorBlock.h"

#include <cmath>

namespace
{
    constexpr double rate = 48000.0;

    // Wraps one buffer as a set of one layer holding one sample. The buffer is copied, so the
    // caller may change or drop its own afterwards.
    std::shared_ptr<const LayerSet> setOf (const juce::AudioBuffer<float>& buffer, double sampleRate = rate)
    {
        auto set = LayerSet::makeEmpty();
        auto sample = std::make_shared<LayerSample>();
        sample->buffer = buffer;
        sample->sampleRate = sampleRate;
        SampleLayer layer;
        layer.samples.push_back (sample);
        set->layers.push_back (layer);
        return set;
    }

    /** A processor with `numPads` pads in use, each on note 60 + index, attack 0, prepared. */
    struct Rig
    {
        explicit Rig (int numPads, int blockSize = 512)
        {
            p.engine.setNumPads (numPads);
            for (int i = 0; i < numPads; ++i)
            {
                p.pads[(size_t) i].set (Settings::midiNote, (float) (60 + i));
                p.pads[(size_t) i].set (Settings::attack, 0.0f);
                // Takes the pads out of any shared choke group, so that a hit on one leaves the
                // others ringing; the choke test puts both pads into group 1.
                p.pads[(size_t) i].set (Settings::chokeGroup, -1.0f);
            }
            p.global (Settings::limiterEnabled).set (0.0f);
            // blockSize is the largest block the processor is told to expect, so no entry in a
            // render plan should exceed it.
            p.prepareToPlay (rate, blockSize);
        }

        /** Renders `total` samples in blocks from `plan` (repeated), with MIDI events at their
            absolute sample positions; returns the Main pair. */
        juce::AudioBuffer<float> render (int total, const std::vector<int>& plan,
                                         const std::vector<std::tuple<int, int, int>>& events)   // sample, note, velocity (0 = off)
        {
            juce::AudioBuffer<float> out (2, total);
            out.clear();
            int start = 0, k = 0;
            while (start < total)
            {
                // The plan is cycled and the last block cut to fit. The mixed plan adds up to
                // 5729, so a render of 8192 begins a second round and its third block shrinks from
                // 4096 to 2362.
                const int n = juce::jmin (plan[(size_t) (k++ % (int) plan.size())], total - start);
                juce::AudioBuffer<float> block (2 * KestrelboxProcessor::numOutputBuses, n);
                juce::MidiBuffer midi;
                // The half-open range puts each event in exactly one block. With blocks of 512, an
                // event at 512 belongs to the second block at offset 0; in the mixed plan, 4097
                // falls in the block starting at 101, at offset 3996.
                for (auto [at, note, velocity] : events)
                    if (at >= start && at < start + n)
                        midi.addEvent (velocity > 0 ? juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity)
                                                    : juce::MidiMessage::noteOff (1, note), at - start);
                p.processBlock (block, midi);
                out.copyFrom (0, start, block, 0, 0, n);
                out.copyFrom (1, start, block, 1, 0, n);
                start += n;
            }
            return out;
        }

        KestrelboxProcessor p;
    };

    // Looks for exact zeros, so the faintest leak before a hit counts as sound. Silence gives -1,
    // which can't be mistaken for an onset.
    int firstNonZero (const juce::AudioBuffer<float>& b, int from = 0)
    {
        for (int i = from; i < b.getNumSamples(); ++i)
            if (b.getSample (0, i) != 0.0f || b.getSample (1, i) != 0.0f)
                return i;
        return -1;
    }

    // `to` is an end position here, not a length, and is left out of the range.
    float largestStep (const juce::AudioBuffer<float>& b, int from, int to)
    {
        float largest = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = juce::jmax (1, from); i < to; ++i)
                largest = juce::jmax (largest, std::abs (b.getSample (c, i) - b.getSample (c, i - 1)));
        return largest;
    }
}

TEST (SampleAccurateEvents, EveryHitStartsOnItsEventsSampleAtEveryBlockSize)
{
    const std::vector<std::vector<int>> plans = { { 1 }, { 32 }, { 64 }, { 512 }, { 4096 }, { 100, 1, 4096, 17, 512, 3, 1000 } };
    // Chosen around block edges: the last sample of a 512 block, the first of the next, and the
    // second sample after a 4096 edge.
    const std::vector<int> onsets = { 0, 37, 511, 512, 1000, 4097, 6001 };

    for (const auto& plan : plans)
    {
        SCOPED_TRACE ("first block " + std::to_string (plan.front()));
        // One pad per onset, so that each hit can be found in its own rendering.
        for (int onset : onsets)
        {
            // A mixed plan prepares for its largest block, 4096; a uniform one for its own size.
            Rig rig (1, plan.size() == 1 ? plan.front() : 4096);
            rig.p.pads[0].installLayers (setOf (TestAudio::constant (1, 2000, 0.5f)));
            const auto out = rig.render (8192, plan, { { onset, 60, 127 } });
            EXPECT_EQ (firstNonZero (out), onset);
        }

        // Two hits of one pad inside one block both sound, each at its own offset.
        Rig rig (1, plan.size() == 1 ? plan.front() : 4096);
        rig.p.pads[0].installLayers (setOf (TestAudio::constant (1, 4000, 0.25f)));
        const auto out = rig.render (8192, plan, { { 100, 60, 127 }, { 300, 60, 127 } });
        // A centred mono sound reaches each side at cos(pi/4), about 0.707. Sample 200 has only
        // the first hit, about 0.177; sample 400 has both, about 0.354.
        EXPECT_NEAR (out.getSample (0, 200), 0.25f * std::cos (juce::MathConstants<float>::pi / 4.0f), 1.0e-5f);
        EXPECT_NEAR (out.getSample (0, 400), 0.5f * std::cos (juce::MathConstants<float>::pi / 4.0f), 1.0e-5f);
    }
}

TEST (Voices, EveryPadOnTheNoteSoundsAndRetriggersRingOn)
{
    Rig rig (2);
    for (int i = 0; i < 2; ++i)
    {
        rig.p.pads[(size_t) i].set (Settings::midiNote, 40.0f);
        // Hard left passes a mono sound to the left channel at full gain, so the expected sums
        // need no pan factor.
        rig.p.pads[(size_t) i].set (Settings::pan, -1.0f);
        rig.p.pads[(size_t) i].installLayers (setOf (TestAudio::constant (1, 4000, i == 0 ? 0.25f : 0.125f)));
    }
    const auto out = rig.render (2048, { 512 }, { { 10, 40, 127 }, { 1000, 40, 127 } });
    EXPECT_NEAR (out.getSample (0, 500), 0.375f, 1.0e-5f);    // kick and sub layered
    EXPECT_NEAR (out.getSample (0, 1500), 0.75f, 1.0e-5f);    // the second hit adds to the first
    EXPECT_EQ (rig.p.pads[0].getNumActiveVoices(), 2);
}

TEST (Voices, BeyondPolyphonyTheQuietestVoiceFadesOut)
{
    Rig rig (1);
    auto& pad = rig.p.pads[0];
    pad.set (Settings::pan, -1.0f);
    pad.installLayers (setOf (TestAudio::constant (1, 48000, 0.1f)));
    // The event list below is built for four voices, so a changed default should stop the test
    // here and not show up as a wrong level.
    ASSERT_EQ (pad.setting (Settings::polyphony).getInt(), 4);

    // Velocities 127, 114, 38 (the quietest), 102, then a fifth hit of 64.
    const auto out = rig.render (4800, { 256 }, { { 0, 60, 127 }, { 100, 60, 114 }, { 200, 60, 38 }, { 300, 60, 102 }, { 400, 60, 64 } });
    // The velocity 38 voice is missing from the sum: 0.1 * 407 / 127 is about 0.320. Reading at
    // 4000 leaves 3600 samples, or 75 ms, after the fifth hit for the fade to finish.
    const float expected = 0.1f * (127.0f + 114.0f + 102.0f + 64.0f) / 127.0f;
    EXPECT_NEAR (out.getSample (0, 4000), expected, 1.0e-4f);
    EXPECT_EQ (pad.getNumActiveVoices(), 4);
}

TEST (Voices, RetriggersAndChokesNeverClick)
{
    const float amplitude = 0.5f;
    const double hz = 440.0;
    // The steepest slope of the sine, about 0.029 per sample, at its zero crossing.
    const float sineStep = (float) (amplitude * 2.0 * juce::MathConstants<double>::pi * hz / rate);
    const auto sine = TestAudio::sine (1, 48000, rate, hz, amplitude);
    // What a linear fade from full amplitude takes off per sample.
    const float fadeStep = amplitude / (float) (DrumPad::fadeSeconds * rate);

    struct Case { const char* name; int polyphony; bool choke; int voicesAfter; };
    // Both pads share group 1 in every case. The first case still expects two voices, so a pad hit
    // again must not choke itself; in the last, pad 1's hit must silence pad 0 and leave one
    // voice.
    for (const auto& c : { Case { "retrigger rings on", 4, false, 2 }, Case { "retrigger with one voice", 1, false, 1 }, Case { "choke", 4, true, 1 } })
    {
        SCOPED_TRACE (c.name);
        Rig rig (2);
        for (int i = 0; i < 2; ++i)
        {
            auto& pad = rig.p.pads[(size_t) i];
            pad.set (Settings::pan, -1.0f);
            pad.set (Settings::polyphony, (float) c.polyphony);
            pad.set (Settings::chokeGroup, 1.0f);
            pad.installLayers (setOf (sine));
        }
        // The second event lands mid-cycle (1000.5 / 109.1 cycles in): the earlier voice is loud.
        const auto out = rig.render (4800, { 128 }, { { 0, 60, 127 }, { 1027, c.choke ? 61 : 60, 127 } });
        // Two sines may overlap and each add its own steepest step, with the fade on top. A voice
        // cut off without a fade would jump by up to its full level of 0.5. The range starts at
        // 1000 to leave out the first onset.
        EXPECT_LE (largestStep (out, 1000, 2000), 2.0f * sineStep + fadeStep + 1.0e-4f);
        EXPECT_EQ (rig.p.pads[0].getNumActiveVoices() + rig.p.pads[1].getNumActiveVoices(), c.voicesAfter);
    }
}

TEST (Voices, TrimAndReversePlayTheChosenStretch)
{
    const auto ramp = TestAudio::ramp (1, 1000);
    for (bool reversed : { false, true })
    {
        Rig rig (1);
        auto& pad = rig.p.pads[0];
        pad.set (Settings::pan, -1.0f);
        pad.set (Settings::sampleStart, 0.25f);
        pad.set (Settings::sampleEnd, 0.75f);
        pad.set (Settings::reverse, reversed ? 1.0f : 0.0f);
        pad.installLayers (setOf (ramp));
        const auto out = rig.render (1024, { 512 }, { { 0, 60, 127 } });
        // Each ramp sample equals its index, so the output shows which one was played. The trim
        // keeps 250 to 749: forwards, output 499 is 749; reversed, playback starts at 749 and
        // output 499 is 250.
        for (int i : { 0, 1, 250, 499 })
            EXPECT_FLOAT_EQ (out.getSample (0, i), reversed ? (float) (749 - i) : (float) (250 + i)) << i;
        // The end is exclusive: 500 samples play and the next is exactly zero.
        EXPECT_EQ (out.getSample (0, 500), 0.0f);
    }
}

TEST (Voices, VelocitySensitivityAndCurveShapeTheLevel)
{
    struct Case { float sensitivity, curve; int velocity; float expected; };
    const float v = 64.0f / 127.0f;
    // Sensitivity blends between full level and the velocity: 0.5 gives 0.5 + 0.5 * 0.504, about
    // 0.752. Curves of 1 and -1 raise the velocity to the power 4 and 1/4, about 0.064 and 0.843.
    for (const auto& c : { Case { 1.0f, 0.0f, 64, v }, Case { 0.0f, 0.0f, 64, 1.0f }, Case { 0.5f, 0.0f, 64, 0.5f + 0.5f * v },
                           Case { 1.0f, 1.0f, 64, std::pow (v, 4.0f) }, Case { 1.0f, -1.0f, 64, std::pow (v, 0.25f) } })
    {
        Rig rig (1);
        auto& pad = rig.p.pads[0];
        pad.set (Settings::pan, -1.0f);
        pad.set (Settings::velocitySensitivity, c.sensitivity);
        pad.set (Settings::velocityCurve, c.curve);
        pad.installLayers (setOf (TestAudio::constant (1, 1000, 1.0f)));
        const auto out = rig.render (512, { 512 }, { { 0, 60, c.velocity } });
        EXPECT_NEAR (out.getSample (0, 100), c.expected, 1.0e-5f) << c.sensitivity << " " << c.curve;
    }
}

TEST (PanLaws, MonoIsEqualPowerStereoAndMasterAreBalances)
{
    struct Case { int channels; float padPan, masterPan, left, right; };
    const float centre = std::cos (juce::MathConstants<float>::pi / 4.0f);
    // A balance only turns down the side it moves away from: pad pan -0.5 halves the right and
    // leaves the left at 1, and master pan 0.5 does the reverse. Mono at full right silences the
    // left.
    for (const auto& c : { Case { 1, 0.0f, 0.0f, centre, centre }, Case { 2, 0.0f, 0.0f, 1.0f, 1.0f }, Case { 2, -0.5f, 0.0f, 1.0f, 0.5f },
                           Case { 2, 0.0f, 0.5f, 0.5f, 1.0f }, Case { 1, 1.0f, 0.0f, 0.0f, 1.0f } })
    {
        Rig rig (1);
        auto& pad = rig.p.pads[0];
        pad.set (Settings::pan, c.padPan);
        rig.p.global (Settings::masterPan).set (c.masterPan);
        pad.installLayers (setOf (TestAudio::constant (c.channels, 1000, 0.5f)));
        const auto out = rig.render (512, { 512 }, { { 0, 60, 127 } });
        EXPECT_NEAR (out.getSample (0, 100), 0.5f * c.left, 1.0e-5f);
        EXPECT_NEAR (out.getSample (1, 100), 0.5f * c.right, 1.0e-5f);
    }
}

TEST (CleanOutput, ANonFiniteSampleNeverReachesABusAndLeavesNoTrace)
{
    Rig rig (1);
    auto& pad = rig.p.pads[0];
    pad.set (Settings::filterCutoff, 1000.0f);   // a filter would otherwise keep the NaN for ever
    auto poisoned = TestAudio::constant (1, 1000, 0.5f);
    poisoned.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    poisoned.setSample (0, 20, std::numeric_limits<float>::infinity());
    pad.installLayers (setOf (poisoned));

    const auto bad = rig.render (2048, { 512 }, { { 0, 60, 127 } });
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < bad.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (bad.getSample (c, i))) << i;
    EXPECT_GT (pad.getNumNonFiniteResets(), 0);

    // The same Rig is used on purpose, since a new one would have no filter state left over from
    // the bad sound. That sound is 1000 samples long and ended within the first 2048.
    pad.installLayers (setOf (TestAudio::constant (1, 1000, 0.5f)));
    const auto clean = rig.render (2048, { 512 }, { { 0, 60, 127 } });
    EXPECT_GT (TestAudio::peak (clean, 0), 0.1f);
    // The centred constant settles near 0.5 * 0.707 = 0.354, between the two limits; silence would
    // fail the lower one.
    EXPECT_LT (TestAudio::peak (clean, 0), 0.5f);
}

TEST (Limiter, HoldsItsCeilingOnAFullScaleBurstAndLeavesQuieterSoundUntouched)
{
    const float ceiling = juce::Decibels::decibelsToGain (-0.3f);
    // A full-scale square with a period of 110 samples.
    const auto square = TestAudio::makeBuffer (2, 24000, [] (int, int i) { return (i / 55) % 2 == 0 ? 1.0f : -1.0f; });
    const auto quiet = TestAudio::sine (2, 24000, rate, 1000.0, juce::Decibels::decibelsToGain (-12.0f));

    for (int blockSize : { 1, 64, 4096 })
    {
        SCOPED_TRACE (blockSize);
        // The limiter switch is set after the Rig has been built, because its constructor turns
        // the limiter off.
        const auto renderWith = [blockSize] (const juce::AudioBuffer<float>& sound, bool limiter, float volume)
        {
            Rig rig (1, blockSize);
            rig.p.pads[0].installLayers (setOf (sound));
            rig.p.pads[0].set (Settings::volume, volume);
            rig.p.global (Settings::limiterEnabled).set (limiter ? 1.0f : 0.0f);
            return rig.render (16384, { blockSize }, { { 0, 60, 127 }, { 5000, 60, 127 } });
        };

        // Two overlapping hits at +6 dB: up to four times full scale before the limiter.
        const auto loud = renderWith (square, true, 2.0f);
        for (int c = 0; c < 2; ++c)
            EXPECT_LE (TestAudio::peak (loud, c), ceiling + 1.0e-6f);
        // Without a lower bound, a limiter that turned everything far down would pass.
        EXPECT_GT (TestAudio::peak (loud, 0), 0.9f * ceiling);

        // Each hit peaks near 0.251 * 0.5 = 0.126, so even two together stay well below the
        // ceiling of about 0.966.
        const auto limited = renderWith (quiet, true, 0.5f);
        const auto open = renderWith (quiet, false, 0.5f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < limited.getNumSamples(); ++i)
                ASSERT_EQ (limited.getSample (c, i), open.getSample (c, i)) << i;
    }
}
