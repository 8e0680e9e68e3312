/*
 * Holds a bank to its size caps in two ways: one pass cuts the description in place and records
 * what went, the other leaves it untouched and lists what would be lost. The cutting pass works
 * from the outside in, pads and channels first, then layers, then variations with their hits, so
 * nothing inside a removed part is reported separately. Small helpers word the messages and answer
 * capacity questions.
 */
#include "model/BankLimits.h"

#include <vector>

namespace
{
    // Forms the plural with a bare "s", so the noun passed in must take one: 1 gives "1 layer", 3
    // gives "3 layers".
    juce::String counted (int n, const char* thing)
    {
        return juce::String (n) + " " + thing + (n == 1 ? "" : "s");
    }

    // Numbers pads from one, as messages show them: index 0 named Kick reads "pad 1 (Kick)".
    juce::String padLabel (const PadDescription& pad)
    {
        auto label = "pad " + juce::String (pad.index + 1);
        if (pad.name.isNotEmpty())
            label << " (" << pad.name << ")";
        return label;
    }
}

bool BankLimits::enforce (BankDescription& bank)
{
    auto& dropped = bank.report.dropped;
    // The report may already list losses from reading the kit; comparing counts makes the result
    // speak for this call alone.
    const int before = dropped.size();

    if (bank.numPads > maxPads)
    {
        const int beyond = bank.numPads - maxPads;
        dropped.add (counted (beyond, "pad") + " beyond the first " + juce::String (maxPads) + " left out");
    }
    // Clamped only after the excess is reported, which needs the original count. A negative count
    // becomes 0 without an entry.
    bank.numPads = juce::jlimit (0, maxPads, bank.numPads);

    int outOfRange = 0;
    for (auto it = bank.pads.begin(); it != bank.pads.end();)
    {
        // The test is against maxPads, not numPads, so a pad at index 10 stays in a bank of 8.
        if (it->index < 0 || it->index >= maxPads)
        {
            ++outOfRange;
            it = bank.pads.erase (it);
        }
        else
        {
            ++it;
        }
    }
    if (outOfRange > 0)
        dropped.add (counted (outOfRange, "pad") + " numbered outside 1 to "
                     + juce::String (maxPads) + " left out");

    if ((int) bank.micChannels.size() > maxChannels)
    {
        dropped.add (counted ((int) bank.micChannels.size() - maxChannels, "microphone channel")
                     + " beyond the first " + juce::String (maxChannels) + " left out");
        bank.micChannels.resize ((size_t) maxChannels);
    }

    for (auto& pad : bank.pads)
    {
        if ((int) pad.layers.size() > maxLayersPerPad)
        {
            dropped.add (padLabel (pad) + ": " + counted ((int) pad.layers.size() - maxLayersPerPad, "layer")
                         + " beyond " + juce::String (maxLayersPerPad) + " left out");
            pad.layers.resize ((size_t) maxLayersPerPad);
        }

        int layerNumber = 0;
        for (auto& layer : pad.layers)
        {
            // Counts from one for the message, over the layers that survived the cut above.
            ++layerNumber;
            if ((int) layer.samples.size() > maxVariationsPerLayer)
            {
                dropped.add (padLabel (pad) + ", layer " + juce::String (layerNumber) + ": "
                             + counted ((int) layer.samples.size() - maxVariationsPerLayer, "variation")
                             + " beyond " + juce::String (maxVariationsPerLayer) + " left out");
                layer.samples.resize ((size_t) maxVariationsPerLayer);
            }
            // A hit per variation, no more: the rest of the hits went with their variations.
            if (layer.hits.size() > layer.samples.size())
                layer.hits.resize (layer.samples.size());
        }
    }
    return dropped.size() == before;
}

int BankLimits::padCapacity (int wanted)
{
    return juce::jlimit (0, maxPads, wanted);
}

bool BankLimits::roomForLayer (int layers)
{
    // True at 126 layers, false at 127, so ask before adding the layer.
    return layers < maxLayersPerPad;
}

juce::StringArray BankLimits::beyondCaps (const BankDescription& bank, bool everyPad, juce::int64 documentBytes)
{
    juce::StringArray losses;
    if (bank.numPads > maxPads)
        losses.add (juce::String (bank.numPads) + " pads, more than " + juce::String (maxPads));
    // With numPads at 80 this is 64, and at 8 it is 8 unless every pad is written. It is never
    // negative, which the vector size below relies on.
    const int described = everyPad ? maxPads : padCapacity (bank.numPads);

    std::vector<bool> placed ((size_t) described, false);
    for (const auto& pad : bank.pads)
    {
        if (pad.index < 0 || pad.index >= described)
        {
            // Widened before adding one, so the largest int index does not overflow.
            losses.add ("pad " + juce::String ((juce::int64) pad.index + 1) + " outside the bank's " + juce::String (described));
            continue;
        }
        // A repeated index is reported, yet its layers are still checked below.
        if (placed[(size_t) pad.index])
            losses.add ("pad " + juce::String (pad.index + 1) + " twice");
        placed[(size_t) pad.index] = true;

        if ((int) pad.layers.size() > maxLayersPerPad)
            losses.add ("pad " + juce::String (pad.index + 1) + ": " + juce::String ((int) pad.layers.size())
                        + " layers, more than " + juce::String (maxLayersPerPad));
        for (const auto& layer : pad.layers)
            if ((int) layer.samples.size() > maxVariationsPerLayer)
            {
                losses.add ("pad " + juce::String (pad.index + 1) + ": a layer of " + juce::String ((int) layer.samples.size())
                            + " variations, more than " + juce::String (maxVariationsPerLayer));
                // One oversized layer is enough to report the pad; this leaves the layer loop
                // only, and the next pad is still examined.
                break;
            }
    }
    if ((int) bank.micChannels.size() > maxChannels)
        losses.add (juce::String ((int) bank.micChannels.size()) + " microphone channels, more than " + juce::String (maxChannels));
    // Compared in bytes, so exactly 16 MiB passes; the message shows whole MiB, rounded down.
    if (documentBytes > maxDocumentBytes)
        losses.add (juce::String (documentBytes / (1024 * 1024)) + " MiB of XML, more than "
                    + juce::String (maxDocumentBytes / (1024 * 1024)));
    return losses;
}
