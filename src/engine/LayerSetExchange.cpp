#include "engine/LayerSetExchange.h"

std::uint64_t LayerSet::nextGeneration() noexcept
{
    static std::atomic<std::uint64_t> counter { 1 };
    return counter.fetch_add (1, std::memory_order_relaxed);
}

std::shared_ptr<LayerSet> LayerSet::makeEmpty()
{
    auto set = std::make_shared<LayerSet>();
    set->generation = nextGeneration();
    return set;
}

int LayerSet::layerForVelocity (float v) const noexcept
{
    const int n = (int) layers.size();
    for (int i = 0; i < n; ++i)
        if (layers[(size_t) i].velocityLow <= v && v <= layers[(size_t) i].velocityHigh)
            return i;

    int best = -1;
    float bestDistance = 3.0f;
    for (int i = 0; i < n; ++i)
    {
        const auto& layer = layers[(size_t) i];
        const float distance = std::abs (v - (layer.velocityLow + layer.velocityHigh) * 0.5f);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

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
