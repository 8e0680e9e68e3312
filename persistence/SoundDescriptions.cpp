/*
 * Describes a sound file or a folder of them as velocity layers, without decoding audio. A file
 * becomes one layer with one sample; a folder is listed, planned into groups, and each group that
 * receives files becomes a layer.
 */
#include "SoundDescriptions.h"
#include "engine/LayerFolder.h"

std::vector<LayerDescription> SoundDescriptions::ofFile (const juce::File& file)
{
    LayerDescription layer;
    layer.samples.push_back ({ file, 0, -1 });
    return { layer };
}

std::vector<LayerDescription> SoundDescriptions::ofFolder (const juce::File& folder)
{
    const auto files = LayerFolder::listAudioFiles (folder);
    if (files.isEmpty())
        return {};

    const auto plan = LayerFolder::plan (files);
    std::vector<LayerDescription> layers;
    // Runs on across groups, since they share one flat file list: groups of 2 and 3 files take
    // entries 0 to 1, then 2 to 4.
    int next = 0;
    for (const auto& group : plan.groups)
    {
        LayerDescription layer;
        layer.velocityLow = group.range.getStart();
        layer.velocityHigh = group.range.getEnd();
        for (int k = 0; k < group.numFiles && next < plan.decodeOrder.size(); ++k)
            layer.samples.push_back ({ plan.decodeOrder.getReference (next++), 0, -1 });
        if (! layer.samples.empty())
            layers.push_back (std::move (layer));
    }
    return layers;
}

std::vector<LayerDescription> SoundDescriptions::ofPath (const juce::File& fileOrFolder)
{
    return fileOrFolder.isDirectory() ? ofFolder (fileOrFolder) : ofFile (fileOrFolder);
}

juce::String SoundDescriptions::nameFor (const juce::File& fileOrFolder)
{
    // A folder keeps its full name, as "Kick.v2" would otherwise lose ".v2" as an extension.
    return fileOrFolder.isDirectory() ? fileOrFolder.getFileName() : fileOrFolder.getFileNameWithoutExtension();
}
