#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

/** Ends the test binary when a stretch of code overruns its time: a read that blocks in the
    kernel (a FIFO's open, a device's endless read) cannot be interrupted from the test, and
    without this the test would wait for the harness's timeout, minutes later, saying nothing.
    Used on the test's own thread: construct before the stretch, destroy after it. */
class Watchdog
{
public:
    Watchdog (std::chrono::seconds limit, std::string what)
        : name (std::move (what)), thread ([this, limit]
          {
              std::unique_lock<std::mutex> lock (mutex);
              if (! done.wait_for (lock, limit, [this] { return finished; }))
              {
                  std::fprintf (stderr, "%s did not finish within %lld s: stopping the test binary\n", name.c_str(),
                                (long long) limit.count());
                  std::fflush (stderr);
                  std::abort();
              }
          })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        done.notify_all();
        thread.join();
    }

private:
    std::string name;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread thread;
};
