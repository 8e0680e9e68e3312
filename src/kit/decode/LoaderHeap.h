#pragma once

/** How a program that loads kits sets up its allocator. Decoded samples are blocks of a few
    hundred KiB to a few MiB, thousands of them, allocated on every core at once. Left to its
    defaults, glibc gives each block above 128 KiB its own mmap and grows its heaps a page run
    at a time: every one of those takes the kernel's memory-map lock for writing, and the
    loader threads spend the load waiting on each other (and on the page faults the lock
    holds up). Kept in the heaps, grown in large steps, they do not.

    Process-wide, so only a program's own main calls it, never a plug-in inside a host. */
namespace LoaderHeap
{
    /** message (early in a program's own start, before kits load): keeps blocks up to a few MiB in
        the allocator's heaps and grows those in steps of many MiB. Does nothing where the C
        library has no such settings. */
    void setUpForLoading() noexcept;
}
