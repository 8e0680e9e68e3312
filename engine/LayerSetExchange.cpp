/*
 * Owns the current LayerSet through a raw atomic pointer and swaps in a new one on publish. The
 * replaced set waits in the retired list with an epoch stamp until the epoch releases it.
 */
#include "LayerSetExchange.h"

namespace
{
    std::uint64_t nextGeneration()
    {
        static std::atomic<std::uint64_t> counter { 1 };
        return counter.fetch_add (1, std::memory_order_relaxed);
    }
}

LayerSetExchange::LayerSetExchange()
{
    auto empty = std::make_unique<LayerSet>();
    // Starting with an empty set lets published() dereference without a null check.
    empty->generation = nextGeneration();
    current.store (empty.release());
}

LayerSetExchange::~LayerSetExchange()
{
    // The owner is being destroyed, so no audio block can be running on it any more.
    delete current.exchange (nullptr);
}

void LayerSetExchange::publish (std::unique_ptr<LayerSet> next)
{
    jassert (next != nullptr);
    next->generation = nextGeneration();

    std::unique_ptr<LayerSet> previous (current.exchange (next.release(), std::memory_order_seq_cst));
    // Stamped after the exchange, so later acquires already get the new set.
    retired.push_back ({ std::move (previous), epoch->stamp() });
    collectGarbage();
}

int LayerSetExchange::collectGarbage()
{
    retired.erase (std::remove_if (retired.begin(), retired.end(),
                                   [this] (const Retired& r) { return epoch->isSafeToFree (r.stamp); }),
                   retired.end());
    return (int) retired.size();
}
