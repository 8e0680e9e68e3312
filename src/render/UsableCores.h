#pragma once

/** any: the cores this process may run on: the machine's (std::thread::hardware_concurrency),
    or fewer when the process is confined to some of them, as a cluster's scheduler (Slurm's
    cpusets) or taskset does. At least 1. */
int usableCores();
