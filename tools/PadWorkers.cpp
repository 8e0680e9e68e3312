#include "PadWorkers.h"

#if defined (__x86_64__) || defined (__i386__)
 #include <immintrin.h>
 #define KESTRELBOX_PAUSE() _mm_pause()
#else
 #define KESTRELBOX_PAUSE() std::this_thread::yield()
#endif

namespace
{
    /** How long a worker looks for the next piece before it sleeps, in spins of a few tens
        of nanoseconds: long enough for the rendering thread to sum, write and dispatch the
        next piece's events. */
    constexpr int spinsBeforeSleep = 20000;
}

PadWorkers::PadWorkers (int threads)
{
    for (int t = 1; t < threads; ++t)
        workers.emplace_back ([this] { workerLoop(); });
}

PadWorkers::~PadWorkers()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        quit = true;
        generation.fetch_add (1, std::memory_order_release);
    }
    wake.notify_all();
    for (auto& w : workers)
        w.join();
}

void PadWorkers::attach (KestrelboxProcessor& processor)
{
    if (workers.empty())
        processor.padScheduler = nullptr;
    else
        processor.padScheduler = [this] (int n, const std::function<void (int)>& renderPad) { run (n, renderPad); };
}

void PadWorkers::takePads()
{
    for (;;)
    {
        const int i = next.fetch_add (1, std::memory_order_acq_rel);
        if (i >= count)
            return;
        (*job) (i);
        finished.fetch_add (1, std::memory_order_release);
    }
}

void PadWorkers::run (int numPads, const std::function<void (int)>& renderPad)
{
    if (numPads <= 0)
        return;
    {
        // A worker that came late for the last piece may still be on its way out of
        // takePads(); it reads count and next, so they change only once it has left. New
        // workers come in only under the lock.
        const std::lock_guard<std::mutex> lock (mutex);
        while (inside.load (std::memory_order_acquire) != 0)
            KESTRELBOX_PAUSE();
        job = &renderPad;
        count = numPads;
        finished.store (0, std::memory_order_relaxed);
        next.store (0, std::memory_order_relaxed);
        generation.fetch_add (1, std::memory_order_release);
    }
    wake.notify_all();

    takePads();
    while (finished.load (std::memory_order_acquire) < numPads)
        KESTRELBOX_PAUSE();
}

void PadWorkers::workerLoop()
{
    // The same floating-point mode as the rendering thread's blocks (which run under
    // juce::ScopedNoDenormals): denormals flushed alike on every thread, or the bytes differ.
    const juce::ScopedNoDenormals noDenormals;
    std::uint64_t seen = 0;
    for (;;)
    {
        for (int spin = 0; spin < spinsBeforeSleep && generation.load (std::memory_order_acquire) == seen; ++spin)
            KESTRELBOX_PAUSE();
        {
            std::unique_lock<std::mutex> lock (mutex);
            wake.wait (lock, [&] { return generation.load (std::memory_order_acquire) != seen; });
            if (quit)
                return;
            seen = generation.load (std::memory_order_acquire);
            inside.fetch_add (1, std::memory_order_acq_rel);
        }
        takePads();
        inside.fetch_sub (1, std::memory_order_acq_rel);
    }
}
