/*
 * Gathers the hits and chokes that the pads report for each rendered piece into one list with
 * file-wide times. The caller sets blockStart to the piece's first frame before collect, which
 * reads the pads in index order; sortInTimeOrder then puts the finished list in time order.
 * namesOf builds the name table that collect looks up through sampleNames.
 */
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
            // hits and voices run in parallel, so h names the same hit in both. A hit already
            // choked is passed over, so its first choke time stands.
            for (size_t h = 0; h < voices.size(); ++h)
                if (voices[h].first == i && voices[h].second == choke.voice && ! hits[h].choked)
                {
                    hits[h].choked = true;
                    // Offsets count from the start of the piece: with blockStart 48000, offset 240
                    // and a rate of 48000 the time is 1.005 s.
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
            // The engine's velocity is a fraction of 127: 0.8 gives 101.6, written as 102.
            hit.velocity = juce::roundToInt (info.velocity * 127.0f);
            hit.layerIndex = info.layer;
            hit.variationIndex = info.variation;
            // Without a table, or with an index outside it, the hit keeps an empty name and number
            // 0.
            if (sampleNames != nullptr && (size_t) i < sampleNames->size())
            {
                const auto& layers = (*sampleNames)[(size_t) i];
                if (info.layer >= 0 && (size_t) info.layer < layers.size() && info.variation >= 0
                    && (size_t) info.variation < layers[(size_t) info.layer].size())
                {
                    const auto& named = layers[(size_t) info.layer][(size_t) info.variation];
                    hit.sampleName = named.name;
                    hit.sampleNumber = named.number;
                }
            }
            // Both lists must grow together, or the choke search above would mark the wrong hit.
            hits.push_back (hit);
            voices.push_back ({ i, info.voice });
        }
    }
}

void HitCollector::sortInTimeOrder (std::vector<HitAnnotations::Hit>& hits)
{
    // Sorting hits breaks their match with voices, so a collector's own list is sorted only after
    // its last collect. The stable sort keeps a pad's hits on one frame in played order.
    std::stable_sort (hits.begin(), hits.end(), [] (const HitAnnotations::Hit& a, const HitAnnotations::Hit& b)
    {
        return a.sampleIndex != b.sampleIndex ? a.sampleIndex < b.sampleIndex : a.padIndex < b.padIndex;
    });
}

std::shared_ptr<const HitCollector::SampleNames> HitCollector::namesOf (const DrumEngine& engine)
{
    auto names = std::make_shared<SampleNames>();
    for (int i = 0; i < engine.getNumPads(); ++i)
    {
        // Added even for a pad without a set, so that the table's index stays the pad index.
        auto& pad = names->emplace_back();
        const auto& set = engine.pad (i).getLayerSet();
        if (set == nullptr)
            continue;
        // Runs on across the layers: with two samples in each layer, the second layer starts at 2.
        int number = 0;
        for (const auto& layer : set->layers)
        {
            auto& variations = pad.emplace_back();
            for (const auto& sample : layer.samples)
            {
                SampleName named;
                // Counted for unnamed samples too, so a number marks a place among all of the
                // pad's samples. For an archive member, drums/kick.wav gives kick.wav.
                named.number = number++;
                // A SoundFont's zone is a stretch of the font: the font's name says nothing of it.
                if (sample != nullptr && sample->ref.isWholeFile())
                    named.name = sample->ref.isInArchive() ? sample->ref.member.fromLastOccurrenceOf ("/", false, false)
                                                           : (sample->ref.file != juce::File() ? sample->ref.file : sample->file).getFileName();
                variations.push_back (named);
            }
        }
    }
    return names;
}
