// Cost of the sound-quality building blocks at 48 kHz: 64 voices read through the band-limited
// interpolator for one 128-frame block (stereo at playback steps around 1 and an octave up, and
// mono), and the master-bus peak limiter on one block. The "budget" counter is the share
// of one core's real-time budget (128 frames at 48 kHz = 2.67 ms) that the block uses.
#include "dsp/PeakLimiter.h"
#include "dsp/SincInterpolator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 128;
    constexpr int voices = 64;
    constexpr double blockSeconds = block / rate;
    int sampleFrames = 480000;   // 10 s: the voices read from memory, not from the cache

    struct Voice
    {
        std::vector<float> left, right;
        double position = 100.0;
        double step = 1.0;
    };

    std::vector<Voice> makeVoices (double centreStep)
    {
        std::vector<Voice> v ((size_t) voices);
        for (int i = 0; i < voices; ++i)
        {
            auto& voice = v[(size_t) i];
            voice.left.resize ((size_t) sampleFrames);
            voice.right.resize ((size_t) sampleFrames);
            for (size_t k = 0; k < voice.left.size(); ++k)
            {
                voice.left[k] = 0.3f * (float) std::sin ((double) k * (0.01 + 0.001 * i));
                voice.right[k] = 0.3f * (float) std::sin ((double) k * (0.013 + 0.001 * i));
            }
            // 44.1 kHz samples at 48 kHz, tuned by up to a few semitones either way.
            voice.step = centreStep * 44100.0 / rate * std::pow (2.0, ((i % 9) - 4) * 0.37 / 12.0);
        }
        return v;
    }

    void interpolateVoices (benchmark::State& state, double centreStep, bool mono = false)
    {
        const auto& sinc = SincInterpolator::shared();
        auto v = makeVoices (centreStep);
        std::vector<float> outL (block), outR (block), blockL (block), blockR (block);
        for (auto _ : state)
        {
            std::fill (outL.begin(), outL.end(), 0.0f);
            std::fill (outR.begin(), outR.end(), 0.0f);
            for (auto& voice : v)
            {
                voice.position = sinc.readStereoBlock (voice.left.data(), mono ? voice.left.data() : voice.right.data(), (int) voice.left.size(),
                                                       voice.position, voice.step, blockL.data(), blockR.data(), block);
                for (int i = 0; i < block; ++i)
                {
                    outL[(size_t) i] += blockL[(size_t) i];
                    outR[(size_t) i] += blockR[(size_t) i];
                }
                if (voice.position > sampleFrames - 1000.0)
                    voice.position = 100.0;
            }
            benchmark::DoNotOptimize (outL.data());
            benchmark::DoNotOptimize (outR.data());
        }
        state.counters["budget"] = benchmark::Counter ((double) state.iterations() * blockSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void BM_SincVoices64 (benchmark::State& state) { interpolateVoices (state, 1.0); }
    void BM_SincVoices64OctaveUp (benchmark::State& state) { interpolateVoices (state, 2.0); }
    void BM_SincVoices64Mono (benchmark::State& state) { interpolateVoices (state, 1.0, true); }

    void BM_PeakLimiterBlock (benchmark::State& state)
    {
        PeakLimiter limiter;
        limiter.prepare (rate, block);
        std::vector<float> l (block), r (block);
        double phase = 0.0;
        for (auto _ : state)
        {
            for (int i = 0; i < block; ++i, phase += 0.05)
            {
                l[(size_t) i] = 1.5f * (float) std::sin (phase);
                r[(size_t) i] = 1.2f * (float) std::sin (phase * 1.1);
            }
            limiter.process (l.data(), r.data(), block);
            benchmark::DoNotOptimize (l.data());
        }
        state.counters["budget"] = benchmark::Counter ((double) state.iterations() * blockSeconds,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

BENCHMARK (BM_SincVoices64);
BENCHMARK (BM_SincVoices64OctaveUp);
BENCHMARK (BM_SincVoices64Mono);
BENCHMARK (BM_PeakLimiterBlock);
BENCHMARK_MAIN();
