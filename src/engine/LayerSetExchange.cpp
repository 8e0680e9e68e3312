/*
 * Swaps the raw pointer the audio thread loads, parking the replaced set's shared_ptr in a retired
 * list that each non-null publish sweeps.
 */
#include "engine/LayerSetExchange.h"

LayerSetExchange::LayerSetExchange()
    : owned (LayerSet::makeEmpty())
{
    current.store (owned.get());
}

LayerSetExchange::~LayerSetExchange()
{
    // The owner is being destroyed, so no audio block can be running on it any more.
    current.store (nullptr);
}

void LayerSetExchange::publish (std::shared_ptr<const LayerSet> next)
{
    jassert (next != nullptr);
    if (next == nullptr)
        return;
    auto previous = std::move (owned);
    owned = std::move (next);
    current.exchange (owned.get(), std::memory_order_seq_cst);
    // Stamped after the exchange: a block starting between an earlier stamp and the exchange could
    // still load the old pointer.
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
