#include "support/PadFixtures.h"
#include "support/ProcessorBlock.h"

#include "plugin/KestrelboxProcessor.h"
#include "dsp/PadEffectChain.h"
#include "dsp/ReverbTail.h"

#include <cstdio>
#include <cstdlib>

namespace
{
    enum class Drive { constant, noise };

    /** Seconds from the end of two seconds of a full-scale sound (constant, the table's worst
        case, or noise) until the reverb's output stays below -60 dBFS. */
    double measureRing (float size, float decay, Drive drive, double rate = 44100.0)
    {
        PadEffectChain::Values v;
        v.reverbOn = true;
        v.size = size;
        v.decay = decay;
        juce::Reverb reverb;
        reverb.setSampleRate (rate);
        reverb.setParameters (PadEffectChain::reverbParameters (v));
        reverb.reset();

        constexpr int block = 512;
        std::vector<float> left (block), right (block);
        juce::Random noise (1);
        const auto loudFrames = (juce::int64) (2.0 * rate);
        juce::int64 frame = 0, lastLoud = 0;
        for (int i = 0; i < (int) (0.02 * rate) / block + 1; ++i)   // the reverb's own settings ramp, on silence
        {
            std::fill (left.begin(), left.end(), 0.0f);
            std::fill (right.begin(), right.end(), 0.0f);
            reverb.processStereo (left.data(), right.data(), block);
        }
        while (frame < (juce::int64) (60.0 * rate) && frame - lastLoud < (juce::int64) (2.0 * rate))
        {
            for (int i = 0; i < block; ++i)
            {
                const bool loud = frame + i < loudFrames;
                left[(size_t) i] = ! loud ? 0.0f : drive == Drive::constant ? 1.0f : noise.nextFloat() * 2.0f - 1.0f;
                right[(size_t) i] = ! loud ? 0.0f : drive == Drive::constant ? 1.0f : noise.nextFloat() * 2.0f - 1.0f;
            }
            reverb.processStereo (left.data(), right.data(), block);
            for (int i = 0; i < block; ++i)
                if (std::abs (left[(size_t) i]) > 1.0e-3f || std::abs (right[(size_t) i]) > 1.0e-3f)
                    lastLoud = frame + i;
            frame += block;
        }
        return (double) juce::jmax ((juce::int64) 0, lastLoud - loudFrames) / rate;
    }
}

TEST (ReverbTail, TheTableHoldsTheRingOfTheReverbItself)
{
    if (std::getenv ("KESTRELBOX_PRINT_REVERB_TAIL") != nullptr)
    {
        // A fresh table for engine/ReverbTail.cpp, rounded up to the next hundredth.
        for (int s = 0; s <= ReverbTail::sizeSteps; ++s)
            std::printf ("%.2ff,%s", std::ceil (measureRing ((float) s / ReverbTail::sizeSteps, 0.5f, Drive::constant) * 100.0) / 100.0,
                         s % 8 == 7 ? "\n" : " ");
        std::printf ("\n");
    }

    // Sizes on the table's points and between them, at several decays and rates, with the worst
    // case and with noise; at size 1 the reverb rings for more than ten seconds.
    const struct { float size, decay; double rate; } cases[] = {
        { 1.0f, 0.5f, 44100.0 }, { 1.0f, 1.0f, 48000.0 }, { 0.97f, 0.5f, 44100.0 }, { 0.5f, 0.0f, 96000.0 },
        { 0.3f, 0.5f, 44100.0 }, { 0.12f, 0.83f, 44100.0 }, { 0.0f, 0.0f, 44100.0 },
    };
    for (const auto& c : cases)
    {
        const double worst = measureRing (c.size, c.decay, Drive::constant, c.rate);
        const double bright = measureRing (c.size, c.decay, Drive::noise, c.rate);
        const double reported = ReverbTail::seconds (c.size);
        EXPECT_GE (reported, worst) << c.size << " " << c.decay << " at " << c.rate;
        EXPECT_GE (reported, bright) << c.size << " " << c.decay << " at " << c.rate;
        EXPECT_LE (reported, worst * 1.25 + 0.02) << c.size << " " << c.decay << " at " << c.rate;   // not wildly long either
    }
    EXPECT_GT (ReverbTail::seconds (1.0f), 10.0);
}

TEST (ReverbTail, TheReportedTailCoversAHitThroughTheProcessor)
{
    // A full-scale hit into a pad with the reverb at its largest: once the reported tail has
    // passed after the hit's end, the output stays below -60 dBFS; shortly before, it does not.
    KestrelboxProcessor p;
    const double rate = 44100.0;
    p.prepareToPlay (rate, 512);
    auto hit = TestAudio::constant (1, (int) rate / 4, 1.0f);
    PadFixtures::give (p.pads[0], hit);
    auto& pad = p.pads[0];
    pad.set (Settings::oneShot, 1.0f);
    pad.set (Settings::reverbEnabled, 1.0f);
    pad.set (Settings::reverbSize, 1.0f);
    pad.set (Settings::reverbDecay, 0.5f);
    const double tail = p.getTailLengthSeconds();
    EXPECT_GT (tail, 10.0);
    EXPECT_LE (tail, KestrelboxProcessor::maxTailSeconds);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (10, pad.setting (Settings::midiNote).getInt(), (juce::uint8) 127), 0);
    const auto hitEnd = (juce::int64) rate / 4;
    juce::int64 frame = 0, lastLoud = 0;
    while (frame < hitEnd + (juce::int64) ((tail + 1.0) * rate))
    {
        auto out = TestAudio::renderBlock (p, 2, 512, frame == 0 ? midi : juce::MidiBuffer());
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                if (std::abs (out.getSample (ch, i)) > 1.0e-3f)
                    lastLoud = frame + i;
        frame += 512;
    }
    const double rang = (double) (lastLoud - hitEnd) / rate;
    EXPECT_LE (rang, tail);
    EXPECT_GT (rang, tail * 0.5);   // the reverb really rings that long: the report is no guess
}
