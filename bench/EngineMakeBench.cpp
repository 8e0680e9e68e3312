// What a render pays before its first block: making the engine and preparing it (48 kHz,
// blocks of 512), for the DrumEngine the renderer makes and for the plug-in's processor around
// one (its host parameters and buses too, which is what the renderer used to make). Reported
// as milliseconds and as the heap each holds once made (MiB counters).
#include "plugin/KestrelboxProcessor.h"
#include "dsp/SincInterpolator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <malloc.h>

namespace
{
    double heapMiB() { return (double) mallinfo2().uordblks / (1024.0 * 1024.0); }

    void makeAndPrepare (benchmark::State& state)
    {
        const bool processor = state.range (0) != 0;
        const bool prepare = state.range (1) != 0;
        SincInterpolator::shared();   // built once per program, whoever makes the first engine
        double made = 0.0, prepared = 0.0;
        for (auto _ : state)
        {
            const auto before = heapMiB();
            const auto start = std::chrono::steady_clock::now();
            std::unique_ptr<KestrelboxProcessor> p;
            std::unique_ptr<DrumEngine> e;
            if (processor)
                p = std::make_unique<KestrelboxProcessor>();
            else
                e = std::make_unique<DrumEngine>();
            const auto afterMaking = heapMiB();
            if (prepare)
            {
                if (processor)
                    p->prepareToPlay (48000.0, 512);
                else
                    e->prepare (48000.0, 512);
            }
            const auto end = std::chrono::steady_clock::now();
            made = afterMaking - before;
            prepared = heapMiB() - afterMaking;
            state.SetIterationTime (std::chrono::duration<double> (end - start).count());
            benchmark::DoNotOptimize (p.get());
            benchmark::DoNotOptimize (e.get());
        }
        state.counters["made_MiB"] = made;
        state.counters["prepared_MiB"] = prepared;
        state.SetLabel (std::string (processor ? "KestrelboxProcessor" : "DrumEngine") + (prepare ? ", made and prepared" : ", made"));
    }
}

BENCHMARK (makeAndPrepare)
    ->ArgsProduct ({ { 0, 1 }, { 0, 1 } })
    ->ArgNames ({ "processor", "prepare" })
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
