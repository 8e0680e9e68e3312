#pragma once

#include <atomic>
#include <cstdint>

/** Tells the message thread whether the audio thread may still be looking at data that the
    message thread has just unpublished.

    The audio thread bumps the counter on entering and on leaving each block, so an odd value
    means "inside a block". Anything the message thread unpublishes while the counter is even
    can no longer be reached (the next block reads the new pointer); anything unpublished while
    it is odd is reachable until the counter moves on. The audio thread never waits for this.
*/
class AudioEpoch
{
public:
    /** Audio thread: first thing in a block. */
    void enterBlock() noexcept { counter.fetch_add (1, std::memory_order_seq_cst); }

    /** Audio thread: last thing in a block. */
    void exitBlock() noexcept { counter.fetch_add (1, std::memory_order_seq_cst); }

    /** Message thread: the stamp to keep with an object it has just unpublished. */
    std::uint64_t stamp() const noexcept { return counter.load (std::memory_order_seq_cst); }

    /** Message thread: true once no block that could have seen the object is still running. */
    bool isSafeToFree (std::uint64_t stampWhenUnpublished) const noexcept
    {
        return (stampWhenUnpublished & 1u) == 0 || stamp() != stampWhenUnpublished;
    }

private:
    std::atomic<std::uint64_t> counter { 0 };
};
