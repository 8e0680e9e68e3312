/*
 * Rewrites a bank's stored paths after files have moved: one missing file and the file found for
 * it give a mapping, and each chosen pad's sample and source paths go through it.
 */
#include "kit/Relink.h"

Relink::Mapping Relink::mappingFor (const juce::File& missing, const juce::File& found)
{
    return { missing.getParentDirectory(), found.getParentDirectory(), missing, found };
}

juce::File Relink::apply (const Mapping& m, const juce::File& file)
{
    // Tested before the folder, or a renamed file would keep its old name: with /a/x.wav found as
    // /b/y.wav, /a/x.wav becomes /b/y.wav, while /a/z.wav becomes /b/z.wav.
    if (file == m.missingFile)
        return m.foundFile;
    if (file == m.from)
        return m.to;
    if (file.isAChildOf (m.from))
        return m.to.getChildFile (file.getRelativePathFrom (m.from));
    return file;
}

int Relink::remap (BankDescription& bank, const Mapping& mapping, const std::vector<int>& padIndices)
{
    int changed = 0;
    auto rewrite = [&] (juce::File& f)
    {
        if (f == juce::File())
            return;
        const auto moved = apply (mapping, f);
        if (moved != f)
        {
            f = moved;
            ++changed;
        }
    };
    for (auto& pad : bank.pads)
    {
        if (! padIndices.empty() && std::find (padIndices.begin(), padIndices.end(), pad.index) == padIndices.end())
            continue;
        for (auto& layer : pad.layers)
            layer.forEachSample ([&rewrite] (SampleRef& sample) { rewrite (sample.isInArchive() ? sample.archive : sample.file); });
        rewrite (pad.sourcePath);
    }
    return changed;
}
