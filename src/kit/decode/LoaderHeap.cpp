#include "kit/decode/LoaderHeap.h"

#if defined (__GLIBC__)
 #include <malloc.h>
#endif

void LoaderHeap::setUpForLoading() noexcept
{
#if defined (__GLIBC__)
    // Above 4 MiB a block is still mapped on its own (a long sample), so that freeing it gives
    // the memory straight back; 16 MiB of growth at a time covers dozens of samples.
    mallopt (M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt (M_TOP_PAD, 16 * 1024 * 1024);
#endif
}
