/*
 * Cuts a bank description down to the fixed limits, in place, and notes each kind of cut in the
 * bank's report. Pads go first, then layers, then variations, so nothing is reported about the
 * contents of parts already removed.
 */
#include "BankLimits.h"

namespace
{
    juce::String padLabel (const PadDescription& pad)
    {
        // Indices count from 0 and the report from 1: index 0 named "Kick" reads "pad 1 (Kick)".
        auto label = "pad " + juce::String (pad.index + 1);
        if (pad.name.isNotEmpty())
            label << " (" << pad.name << ")";
        return label;
    }
}

bool BankLimits::enforce (BankDescription& bank)
{
    auto& dropped = bank.report.dropped;
    // The report can already hold entries, so the result compares counts: true means that nothing
    // was added here.
    const int before = dropped.size();

    if (bank.numPads > maxPads)
        dropped.add (juce::String (bank.numPads - maxPads) + " pads beyond the first " + juce::String (maxPads) + " were left out");
    // A negative count becomes 0 without an entry.
    bank.numPads = juce::jlimit (0, maxPads, bank.numPads);

    int outOfRange = 0;
    for (auto it = bank.pads.begin(); it != bank.pads.end();)
    {
        if (it->index < 0 || it->index >= maxPads)
        {
            ++outOfRange;
            // erase returns the element after the removed one, so the iterator advances only in
            // the other branch; otherwise a pad would be skipped.
            it = bank.pads.erase (it);
        }
        else
        {
            ++it;
        }
    }
    if (outOfRange > 0)
        dropped.add (juce::String (outOfRange) + (outOfRange == 1 ? " pad" : " pads") + " numbered outside 1 to "
                     + juce::String (maxPads) + " left out");

    for (auto& pad : bank.pads)
    {
        if ((int) pad.layers.size() > maxLayersPerPad)
        {
            dropped.add (padLabel (pad) + ": " + juce::String ((int) pad.layers.size() - maxLayersPerPad)
                         + " layers beyond " + juce::String (maxLayersPerPad) + " left out");
            pad.layers.resize ((size_t) maxLayersPerPad);
        }

        int layerNumber = 0;
        for (auto& layer : pad.layers)
        {
            ++layerNumber;
            if ((int) layer.samples.size() > maxVariationsPerLayer)
            {
                dropped.add (padLabel (pad) + ", layer " + juce::String (layerNumber) + ": "
                             + juce::String ((int) layer.samples.size() - maxVariationsPerLayer)
                             + " variations beyond " + juce::String (maxVariationsPerLayer) + " left out");
                layer.samples.resize ((size_t) maxVariationsPerLayer);
            }
        }
    }
    return dropped.size() == before;
}
