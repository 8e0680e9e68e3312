#include "render/HitCollector.h"

#include <algorithm>

void HitCollector::collect (const DrumEngine& engine, std::uint64_t padMask)
{
    for (int i = 0; i < engine.getNumPads(); ++i)
    {
        if (! DrumEngine::inMask (padMask, i))
            continue;
        const auto& pad = engine.pad (i);
        for (int c = 0; c < pad.getNumChokes(); ++c)
        {
            const auto& choke = pad.getChoke (c);
            for (size_t h = 0; h < voices.size(); ++h)
                if (voices[h].first == i && voices[h].second == choke.voice && ! hits[h].choked)
                {
                    hits[h].choked = true;
                    hits[h].chokeTimeSeconds = (double) (blockStart + choke.offset) / sampleRate;
                }
        }
        for (int k = 0; k < pad.getNumHits(); ++k)
        {
            const auto& info = pad.getHit (k);
            HitAnnotations::Hit hit;
            hit.sampleIndex = blockStart + info.offset;
            hit.timeSeconds = (double) hit.sampleIndex / sampleRate;
            hit.padIndex = i;
            hit.padName = padNames[i];
            hit.midiNote = info.note;
            hit.velocity = juce::roundToInt (info.velocity * 127.0f);
            hit.layerIndex = info.layer;
            hit.variationIndex = info.variation;
            hits.push_back (hit);
            voices.push_back ({ i, info.voice });
        }
    }
}

void HitCollector::sortInTimeOrder (std::vector<HitAnnotations::Hit>& hits)
{
    std::stable_sort (hits.begin(), hits.end(), [] (const HitAnnotations::Hit& a, const HitAnnotations::Hit& b)
    {
        return a.sampleIndex != b.sampleIndex ? a.sampleIndex < b.sampleIndex : a.padIndex < b.padIndex;
    });
}
