#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

/** Where threads of an offline render wait for each other's progress: a waiter spins for a
    moment before it sleeps, and a notifier wakes sleepers only when there are any.

    The render's threads hand work on every few tenths of a millisecond. Waking a sleeping
    thread costs the waker tens of microseconds on some machines (virtual ones most), which on
    the thread that limits and writes was a third of its time; a short spin takes most waits
    without a sleep, so most progress needs no wake-up at all. The progress itself lives in the
    caller's atomics, which the condition reads.

    Threads: any. */
class ProgressSignal
{
public:
    /** How long a waiter spins before it sleeps. */
    static constexpr std::chrono::microseconds spinTime { 200 };

    /** Returns once ready() is true. ready() must read atomics that notify() follows. */
    template <typename Ready>
    void waitFor (Ready&& ready)
    {
        if (ready())
            return;
        const auto deadline = std::chrono::steady_clock::now() + spinTime;
        for (int spin = 0;; ++spin)
        {
            for (int i = 0; i < 64; ++i)
            {
                pause();
                if (ready())
                    return;
            }
            if (std::chrono::steady_clock::now() > deadline)
                break;
            if (spin % 16 == 15)
                std::this_thread::yield();   // a machine with fewer cores than threads
        }

        std::unique_lock<std::mutex> lock (mutex);
        sleepers.fetch_add (1);
        std::atomic_thread_fence (std::memory_order_seq_cst);   // pairs with notify()'s
        wake.wait (lock, ready);
        sleepers.fetch_sub (1);
    }

    /** After the progress a waiter may wait for: wakes the sleepers, if any. Sequentially
        consistent with the sleepers' count, so a waiter that is going to sleep either sees the
        progress or is woken (the fences on both sides). */
    void notify()
    {
        std::atomic_thread_fence (std::memory_order_seq_cst);   // the progress before the count
        if (sleepers.load() > 0)
            notifyAll();
    }

    /** Wakes every sleeper whatever the count says (for stopping). */
    void notifyAll()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
        }
        wake.notify_all();
    }

private:
    static void pause() noexcept
    {
       #if defined (__x86_64__) || defined (__i386__)
        __builtin_ia32_pause();
       #elif defined (__aarch64__)
        asm volatile ("yield");
       #endif
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<int> sleepers { 0 };
};
