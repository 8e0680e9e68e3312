#pragma once

#include "engine/KestrelboxProcessor.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/** Renders a processor's pads on several threads, through its padScheduler hook: for each
    piece of a block the thread rendering the file and the workers take pads one at a time
    until every pad is rendered, then the processor sums them on the rendering thread in pad
    order as always. A pad is rendered whole by one thread and the sum's order does not
    change, so the output is the same, bit for bit, as rendering the pads in turn.

    Offline only: the rendering thread waits for the workers, which the audio thread must
    never do. Nothing is allocated per piece. Between pieces the workers spin briefly (the
    next piece follows within microseconds in an offline render), then sleep.

    Construction, destruction and attach: the thread that renders, while no block runs. */
class PadWorkers
{
public:
    /** `threads` counts the rendering thread: threads - 1 workers are started (none for 1). */
    explicit PadWorkers (int threads);
    ~PadWorkers();

    int getNumThreads() const noexcept { return (int) workers.size() + 1; }

    /** Sets the processor's padScheduler to this pool (or to null with one thread). The pool
        must outlive the processor's rendering; several processors may share it when they
        render in turn on the one rendering thread. */
    void attach (KestrelboxProcessor& processor);

    /** The rendering thread: calls renderPad (i) for every i in [0, numPads) and returns when
        all have returned. Only pads with something to do (voices, events, tails) go to the
        workers, and only as many workers as there are such pads less one are woken; idle
        pads, which return at once, are rendered on the calling thread. */
    void run (const KestrelboxProcessor& processor, int numPads, const std::function<void (int)>& renderPad);

private:
    /** One worker's doorbell: the generation it is asked to join, and a sleep to wait in. */
    struct Slot
    {
        std::mutex mutex;
        std::condition_variable bell;
        std::atomic<std::uint64_t> generation { 0 };
    };

    void workerLoop (Slot& slot);
    void takePads();

    std::vector<std::unique_ptr<Slot>> slots;
    std::vector<std::thread> workers;
    std::atomic<bool> quit { false };

    // One piece's work. `generation` is odd while the rendering thread rewrites it, which it
    // does only once no worker is inside takePads(); a worker enters, then checks the
    // generation is still the one it was called for.
    const std::function<void (int)>* job = nullptr;
    std::array<int, KestrelboxProcessor::maxPads> busyPads {};
    int count = 0;
    std::uint64_t counter = 0;
    std::atomic<std::uint64_t> generation { 0 };
    std::atomic<int> next { 0 }, finished { 0 }, inside { 0 };
};
