/*
 * Takes the smaller of the hardware thread count and the calling thread's affinity mask, skipping
 * whichever is unknown, and at least 1.
 */
#include "render/UsableCores.h"

#include <sched.h>
#include <thread>

int usableCores()
{
    int cores = (int) std::thread::hardware_concurrency();
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    if (sched_getaffinity (0, sizeof (allowed), &allowed) == 0 && CPU_COUNT (&allowed) > 0)
        cores = cores > 0 ? (cores < CPU_COUNT (&allowed) ? cores : CPU_COUNT (&allowed)) : CPU_COUNT (&allowed);
    return cores > 0 ? cores : 1;
}
