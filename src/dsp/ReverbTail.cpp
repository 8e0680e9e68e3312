#include "dsp/ReverbTail.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Size 0 to 1 in steps of 0.025; the ring grows steeply towards size 1, where the reverb's
    // feedback nears one.
    constexpr float measured[ReverbTail::sizeSteps + 1] = {
        0.01f, 0.50f, 0.57f, 0.63f, 0.68f, 0.72f, 0.76f, 0.82f,
        0.85f, 0.89f, 0.93f, 0.97f, 1.03f, 1.07f, 1.11f, 1.18f,
        1.22f, 1.30f, 1.37f, 1.44f, 1.51f, 1.59f, 1.71f, 1.82f,
        1.93f, 2.04f, 2.19f, 2.36f, 2.54f, 2.75f, 3.01f, 3.29f,
        3.64f, 4.08f, 4.57f, 5.24f, 6.12f, 7.25f, 8.92f, 11.43f,
        15.76f
    };
}

float ReverbTail::tableAt (int sizeIndex) noexcept
{
    return measured[std::clamp (sizeIndex, 0, sizeSteps)];
}

double ReverbTail::seconds (float size) noexcept
{
    if (! std::isfinite (size))
        return tableAt (sizeSteps);
    // The ring grows with the size, so the point above (or the point itself) bounds it.
    const float at = std::clamp (size, 0.0f, 1.0f) * (float) sizeSteps;
    return tableAt ((int) std::ceil (at - 1.0e-4f));
}
