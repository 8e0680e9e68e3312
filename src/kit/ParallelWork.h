#pragma once

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

/** Runs work(i) for every i in [0, count) on up to one thread per core, the calling thread
    among them, and returns once all are done. Each index is taken once, by whichever thread
    is free, so work(i) must only touch what belongs to i. For the loading threads (message or
    a loader thread), never the audio thread: it starts threads. */
namespace ParallelWork
{
    /** any but audio: the threads a load may use for `count` items, at least one. */
    inline int workersFor (int count)
    {
        const int cores = (int) std::max (1u, std::thread::hardware_concurrency());
        return std::max (1, std::min ({ count, cores, 64 }));
    }

    /** any but audio: work(i) for every i below count, spread over workersFor (count) threads. */
    template <typename Work>
    void forEach (int count, Work&& work)
    {
        if (count <= 0)
            return;
        const int workers = workersFor (count);
        std::atomic<int> next { 0 };
        auto loop = [&]
        {
            for (int i = next.fetch_add (1); i < count; i = next.fetch_add (1))
                work (i);
        };
        if (workers == 1)
        {
            loop();
            return;
        }
        std::vector<std::thread> threads;
        threads.reserve ((size_t) workers - 1);
        for (int t = 1; t < workers; ++t)
        {
            // A machine out of threads still finishes the work, on the threads it gave.
            try { threads.emplace_back (loop); }
            catch (const std::system_error&) { break; }
        }
        loop();
        for (auto& t : threads)
            t.join();
    }
}
