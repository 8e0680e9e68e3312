#pragma once

#include "AudioEpoch.h"
#include "SampleLayer.h"

#include <memory>
#include <vector>

/** Hands a pad's sample data from the message thread to the audio thread.

    The message thread publishes a complete LayerSet with one atomic exchange; the audio thread
    picks the newest set up at the start of its next block. Replaced sets go to a retire list
    and are deleted on the message thread once the AudioEpoch shows that no running block can
    still reach them. The audio thread never allocates, frees, locks or waits here.
*/
class LayerSetExchange
{
public:
    LayerSetExchange();
    ~LayerSetExchange();

    /** Message thread: points the exchange at the epoch of the processor that renders it.
        Call before audio starts. */
    void setEpoch (const AudioEpoch* newEpoch) noexcept { epoch = newEpoch; }

    /** Message thread: makes `next` the current set and retires the previous one. */
    void publish (std::unique_ptr<LayerSet> next);

    /** Message thread: the newest published set (never null). Valid until the next publish. */
    const LayerSet& published() const noexcept { return *current.load (std::memory_order_acquire); }

    /** Audio thread (or any thread while no other thread publishes): the newest set. */
    LayerSet* acquire() const noexcept { return current.load (std::memory_order_seq_cst); }

    /** Message thread: frees retired sets that the audio thread can no longer reach.
        Returns how many remain waiting. */
    int collectGarbage();

    /** Message thread: number of retired sets not yet freed. */
    int numRetired() const noexcept { return (int) retired.size(); }

private:
    struct Retired
    {
        std::unique_ptr<LayerSet> set;
        std::uint64_t stamp;
    };

    std::atomic<LayerSet*> current { nullptr };
    std::vector<Retired> retired;
    AudioEpoch ownEpoch;                 // used while the pad is not part of a processor
    const AudioEpoch* epoch = &ownEpoch;

    JUCE_DECLARE_NON_COPYABLE (LayerSetExchange)
};
