/*
 * Numbers sets so that a swap can be noticed, and picks the layer that answers a velocity. A new
 * empty set takes its number from the same counter as nextGeneration's other callers.
 */
#include "model/SampleLayer.h"

#include <atomic>
#include <cmath>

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

    // Layers 0 to 0.4 and 0.6 to 1 leave a gap: 0.45 is 0.25 and 0.35 from their centres, so layer
    // 0 answers.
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
