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
        slots.push_back (std::make_unique<Slot>());
    for (auto& slot : slots)
    {
        auto* s = slot.get();
        workers.emplace_back ([this, s] { workerLoop (*s); });
    }
}

PadWorkers::~PadWorkers()
{
    quit.store (true);
    for (auto& slot : slots)
    {
        const std::lock_guard<std::mutex> lock (slot->mutex);
        slot->generation.fetch_add (1);
        slot->bell.notify_one();
    }
    for (auto& w : workers)
        w.join();
}

void PadWorkers::attach (KestrelboxProcessor& processor)
{
    if (workers.empty())
        processor.padScheduler = nullptr;
    else
    {
        const auto* p = &processor;
        processor.padScheduler = [this, p] (int n, const std::function<void (int)>& renderPad) { run (*p, n, renderPad); };
    }
}

void PadWorkers::takePads()
{
    for (;;)
    {
        const int i = next.fetch_add (1, std::memory_order_acq_rel);
        if (i >= count)
            return;
        (*job) (busyPads[(size_t) i]);
        finished.fetch_add (1, std::memory_order_release);
    }
}

void PadWorkers::run (const KestrelboxProcessor& processor, int numPads, const std::function<void (int)>& renderPad)
{
    numPads = juce::jlimit (0, KestrelboxProcessor::maxPads, numPads);
    int busy = 0;
    for (int i = 0; i < numPads; ++i)
        if (processor.pads[(size_t) i].isActive())
            ++busy;
    if (busy < 2)
    {
        for (int i = 0; i < numPads; ++i)
            renderPad (i);
        return;
    }

    // Closed for writing; a worker late for the last piece leaves before anything changes.
    generation.store (++counter);
    while (inside.load() != 0)
        KESTRELBOX_PAUSE();
    busy = 0;
    for (int i = 0; i < numPads; ++i)
        if (processor.pads[(size_t) i].isActive())
            busyPads[(size_t) busy++] = i;
    job = &renderPad;
    count = busy;
    finished.store (0, std::memory_order_relaxed);
    next.store (0, std::memory_order_relaxed);
    const auto ready = ++counter;
    generation.store (ready);

    // Only as many workers as there are busy pads besides the one this thread takes.
    const int wanted = juce::jmin (busy - 1, (int) slots.size());
    for (int w = 0; w < wanted; ++w)
    {
        auto& slot = *slots[(size_t) w];
        slot.generation.store (ready, std::memory_order_release);
        const std::lock_guard<std::mutex> lock (slot.mutex);
        slot.bell.notify_one();
    }

    // The idle pads here, while the workers start on the busy ones.
    for (int i = 0, b = 0; i < numPads; ++i)
    {
        if (b < busy && busyPads[(size_t) b] == i)
            ++b;
        else
            renderPad (i);
    }
    takePads();
    while (finished.load (std::memory_order_acquire) < busy)
        KESTRELBOX_PAUSE();
}

void PadWorkers::workerLoop (Slot& slot)
{
    // The same floating-point mode as the rendering thread's blocks (which run under
    // juce::ScopedNoDenormals): denormals flushed alike on every thread, or the bytes differ.
    const juce::ScopedNoDenormals noDenormals;
    std::uint64_t seen = 0;
    for (;;)
    {
        // Asked for one piece, a worker is likely to be asked for the next, which follows
        // within microseconds: it looks for it a while before sleeping.
        for (int spin = 0; spin < spinsBeforeSleep && slot.generation.load (std::memory_order_acquire) == seen; ++spin)
            KESTRELBOX_PAUSE();
        {
            std::unique_lock<std::mutex> lock (slot.mutex);
            slot.bell.wait (lock, [&] { return slot.generation.load (std::memory_order_acquire) != seen; });
        }
        if (quit.load())
            return;
        seen = slot.generation.load (std::memory_order_acquire);

        inside.fetch_add (1);
        if (generation.load() == seen)
            takePads();
        inside.fetch_sub (1);
    }
}
