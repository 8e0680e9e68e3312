#pragma once

#include "model/AudioEpoch.h"
#include "model/SampleLayer.h"

#include <memory>
#include <vector>

/** Hands a pad's sample data from the message thread to the audio thread.

    The message thread publishes a complete LayerSet with one atomic exchange; the audio thread
    picks the newest set up at the start of its next block. Sets are shared (the undo history,
    other processors); the exchange keeps a reference to every set the audio thread might still
    see and drops it on the message thread once the AudioEpoch shows no running block can reach
    it. The audio thread never allocates, frees, locks, waits or touches a reference count here.
*/
class LayerSetExchange
{
public:
    LayerSetExchange();
    ~LayerSetExchange();

    /** message: points the exchange at the epoch of the processor that renders it. Call before
        audio starts. */
    void setEpoch (const AudioEpoch* newEpoch) noexcept { epoch = newEpoch; }

    /** message: makes `next` the current set and retires the previous one. */
    void publish (std::shared_ptr<const LayerSet> next);

    /** message: the newest published set (never null). */
    const std::shared_ptr<const LayerSet>& published() const noexcept { return owned; }

    /** audio (or any thread while no other thread publishes): the newest set. */
    const LayerSet* acquire() const noexcept { return current.load (std::memory_order_seq_cst); }

    /** message: drops retired sets that the audio thread can no longer reach. Returns how many
        remain waiting. */
    int collectGarbage();

    /** message: number of retired sets not yet dropped. */
    int numRetired() const noexcept { return (int) retired.size(); }

private:
    struct Retired
    {
        std::shared_ptr<const LayerSet> set;
        std::uint64_t stamp;
    };

    std::shared_ptr<const LayerSet> owned;
    std::atomic<const LayerSet*> current { nullptr };
    std::vector<Retired> retired;
    AudioEpoch ownEpoch;                 // used while the pad is not part of a processor
    const AudioEpoch* epoch = &ownEpoch;

    JUCE_DECLARE_NON_COPYABLE (LayerSetExchange)
};
