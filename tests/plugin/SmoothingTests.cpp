/*
 * Holds one sine note on a pad while a single setting moves quickly, and fails if the output steps
 * from one sample to the next by more than 1.25 times what the same sound does with the setting
 * held still. Each sweep in a table goes through render, which builds a fresh processor, drives it
 * block by block and returns interleaved stereo; largestStep then reduces that to one number. The
 * limit is measured from steady renders, so each sweep is judged against its own sound. The test
 * runs once per block size, because the block size decides how coarsely the setting moves.
 */
#include "support/SessionLoads.h"
#include "support/ProcessorBlock.h"

#include <cstdio>

#include <cmath>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int rampStart = 9600;                  // 200 ms into the note
    constexpr int rampLength = 480;                  // the host sweeps within 10 ms
    constexpr int measureLength = 9600;              // 200 ms from the ramp's start
    // Derived from the window, so that measuring [9600, 19200) never reads past what render
    // returns.
    constexpr int total = rampStart + measureLength;

    struct Sweep
    {
        const char* name;
        // Decides in parameterOf whether `setting` indexes the processor's global settings or
        // those of pad 0.
        bool global;
        int setting;
        float from, to;
        std::vector<std::pair<int, float>> context;  // other pad settings the sweep needs
    };

    SettingParameter& parameterOf (KestrelboxProcessor& p, const Sweep& s)
    {
        auto* parameter = p.parameterFor (s.global ? p.global (s.setting) : p.pads[0].setting (s.setting));
        jassert (parameter != nullptr);
        return *parameter;
    }

    /** A steady 440 Hz sine (half scale) held on pad 0; the setting follows `valueAt` (called
        before each block with the block's first sample), as host automation arrives. */
    std::vector<float> render (const Sweep& sweep, int blockSize, const std::function<float (int)>& valueAt)
    {
        KestrelboxProcessor p;
        p.engine.setNumPads (1);
        auto& pad = p.pads[0];
        // Static, so the WAV is written once and shared by every render; the folder comes first
        // because the file is created in it. Two seconds are enough even for the pitch sweep: at
        // +24 semitones the sound runs four times as fast and lasts 24000 samples, still more than
        // the 19200 rendered.
        static const TestAudio::ScratchFolder scratch;
        static const auto sine = TestAudio::writeWav (scratch.file ("sine.wav"), TestAudio::sine (1, (int) rate * 2, rate, 440.0, 0.5f), rate);
        SessionLoads::loadSample (p.session(), 0, sine);
        pad.set (Settings::midiNote, 60.0f);
        for (auto [s, v] : sweep.context)
            pad.set (s, v);
        p.global (Settings::limiterEnabled).set (0.0f);   // the limiter's own gain would hide the ramps
        auto& parameter = parameterOf (p, sweep);
        // The starting value is in place before prepareToPlay, so the note begins on it instead of
        // moving there from the default. The first pass of the loop sends the same value again.
        parameter.getSettingValue().set (valueAt (0));

        p.prepareToPlay (rate, blockSize);
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2 * KestrelboxProcessor::numOutputBuses, blockSize);
        for (int start = 0; start < total; start += blockSize)
        {
            // Hosts send values from 0 to 1, so the setting's own units are converted through its
            // spec. The processor gets one value per block and has to smooth the change itself.
            parameter.setValue (Settings::toNormalised (parameter.getSpec(), valueAt (start)));
            juce::MidiBuffer midi;
            if (start == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
            const int n = juce::jmin (blockSize, total - start);
            // A view onto the same memory with only n samples. The last block can be short: at
            // 4096 it starts at 16384 and holds 2816.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
            p.processBlock (block, midi);
            for (int i = 0; i < n; ++i)
            {
                out.push_back (block.getSample (0, i));
                out.push_back (block.getSample (1, i));
            }
        }
        return out;
    }

    /** The largest sample-to-sample step of either channel over [first, first + length). */
    float largestStep (const std::vector<float>& interleaved, int first, int length)
    {
        float largest = 0.0f;
        // Each step needs the sample before it, hence the floor of 1. With first = 9600 the step
        // from 9599 to 9600 counts too, so a jump right at the ramp's start is caught.
        for (int i = juce::jmax (1, first); i < first + length; ++i)
            for (int c = 0; c < 2; ++c)
                largest = juce::jmax (largest, std::abs (interleaved[(size_t) (2 * i + c)] - interleaved[(size_t) (2 * (i - 1) + c)]));
        return largest;
    }

    bool allFinite (const std::vector<float>& v)
    {
        return std::all_of (v.begin(), v.end(), [] (float x) { return std::isfinite (x); });
    }
}

class Smoothing : public ::testing::TestWithParam<int> {};

TEST_P (Smoothing, ASweepOrASwitchWithinTenMillisecondsNeverStepsBeyondTheSteadySound)
{
    const int blockSize = GetParam();
    // The context makes each sweep audible: an effect's setting needs that effect switched on, and
    // a switch needs settings that give the effect something to do. The EQ sweeps pass through 0
    // dB halfway, so another band is held at 1 to keep the bands from all being flat at once.
    const std::vector<Sweep> sweeps = {
        { "volume", false, Settings::volume, 0.0f, 2.0f, {} },
        { "pan", false, Settings::pan, -1.0f, 1.0f, {} },
        { "pitch", false, Settings::pitch, -24.0f, 24.0f, {} },
        { "sustain", false, Settings::sustain, 1.0f, 0.0f, { { Settings::decay, 0.0f } } },
        { "cutoff", false, Settings::filterCutoff, 20000.0f, 20.0f, {} },
        { "resonance", false, Settings::filterReso, 0.1f, 10.0f, { { Settings::filterCutoff, 2000.0f } } },
        { "compressor threshold", false, Settings::compThreshold, 0.0f, -60.0f, { { Settings::compEnabled, 1.0f } } },
        { "compressor ratio", false, Settings::compRatio, 1.0f, 20.0f, { { Settings::compEnabled, 1.0f }, { Settings::compThreshold, -30.0f } } },
        { "eq low", false, Settings::eqLo, -12.0f, 12.0f, { { Settings::eqEnabled, 1.0f }, { Settings::eqMid, 1.0f } } },
        { "eq mid", false, Settings::eqMid, -12.0f, 12.0f, { { Settings::eqEnabled, 1.0f }, { Settings::eqLo, 1.0f } } },
        { "eq high", false, Settings::eqHi, -12.0f, 12.0f, { { Settings::eqEnabled, 1.0f }, { Settings::eqLo, 1.0f } } },
        { "drive", false, Settings::distDrive, 0.01f, 1.0f, { { Settings::distEnabled, 1.0f }, { Settings::distMix, 1.0f } } },
        { "distortion mix", false, Settings::distMix, 0.01f, 1.0f, { { Settings::distEnabled, 1.0f }, { Settings::distDrive, 1.0f } } },
        { "reverb size", false, Settings::reverbSize, 0.02f, 1.0f, { { Settings::reverbEnabled, 1.0f } } },
        { "reverb decay", false, Settings::reverbDecay, 0.02f, 1.0f, { { Settings::reverbEnabled, 1.0f } } },
        { "master volume", true, Settings::masterVolume, 0.0f, 2.0f, {} },
        { "master pan", true, Settings::masterPan, -1.0f, 1.0f, {} },
        { "compressor switch", false, Settings::compEnabled, 0.0f, 1.0f, { { Settings::compThreshold, -40.0f } } },
        { "eq switch", false, Settings::eqEnabled, 0.0f, 1.0f, { { Settings::eqHi, 12.0f }, { Settings::eqLo, -12.0f } } },
        { "distortion switch", false, Settings::distEnabled, 0.0f, 1.0f, { { Settings::distDrive, 1.0f }, { Settings::distMix, 1.0f } } },
        { "reverb switch", false, Settings::reverbEnabled, 0.0f, 1.0f, { { Settings::reverbSize, 1.0f } } },
        { "mute", false, Settings::mute, 0.0f, 1.0f, {} },
    };

    float worstRatio = 0.0f;
    const char* worstSweep = "";
    for (const auto& sweep : sweeps)
    {
        SCOPED_TRACE (sweep.name);

        // The bound: the steady sound's own largest step, at the sweep's ends and between them.
        float steady = 0.0f;
        // The steepest steady sound need not lie at either end, so points between are held as
        // well. For pitch the five values are -24, -12, 0, 12 and 24.
        for (float share : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
        {
            const float v = sweep.from + share * (sweep.to - sweep.from);
            const auto held = render (sweep, blockSize, [v] (int) { return v; });
            steady = juce::jmax (steady, largestStep (held, rampStart, measureLength));
        }

        const auto swept = render (sweep, blockSize, [&sweep] (int sample)
        {
            // Clamped to the starting value before the ramp and the end value after it. Sample
            // 9840 gives 240 / 480 = 0.5, which for the volume sweep is 1.0.
            const float t = juce::jlimit (0.0f, 1.0f, (float) (sample - rampStart) / (float) rampLength);
            return sweep.from + t * (sweep.to - sweep.from);
        });
        // Has to come before the step check: a NaN loses every comparison, so largestStep would
        // skip over it and the sweep could pass.
        ASSERT_TRUE (allFinite (swept));
        const float worst = largestStep (swept, rampStart, measureLength);
        EXPECT_LE (worst, 1.25f * steady) << "steady step " << steady;
        if (steady > 0.0f && worst / steady > worstRatio)
        {
            worstRatio = worst / steady;
            worstSweep = sweep.name;
        }
    }
    // The figure the bound is about, for the record.
    std::printf ("smoothing, block %d: largest step %.3f times the steady sound's (%s)\n", blockSize, worstRatio, worstSweep);
}

// The same ramp arrives as single-sample changes at 1 and in steps of 64 / 480 at 64. At 4096 no
// block starts inside it: the block at 8192 still gets the first value and the one at 12288 the
// last, so the whole sweep is a single jump.
INSTANTIATE_TEST_SUITE_P (BlockSizes, Smoothing, ::testing::Values (1, 64, 4096));
