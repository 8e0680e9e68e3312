#include "kit/formats/SoundDescriptions.h"
#include "kit/formats/FolderImport.h"

std::vector<LayerDescription> SoundDescriptions::ofFile (const juce::File& file)
{
    LayerDescription layer;
    layer.samples.push_back ({ file, 0, -1 });
    return { layer };
}

std::vector<LayerDescription> SoundDescriptions::ofFolder (const juce::File& folder)
{
    // The same naming rules as a folder imported as a kit, so that a folder of layers reads the
    // same whichever way it arrives.
    return FolderImport::layersOf (FolderImport::sortedAudioFiles (folder));
}

std::vector<LayerDescription> SoundDescriptions::ofPath (const juce::File& fileOrFolder)
{
    return fileOrFolder.isDirectory() ? ofFolder (fileOrFolder) : ofFile (fileOrFolder);
}

juce::String SoundDescriptions::nameFor (const juce::File& fileOrFolder)
{
    return fileOrFolder.isDirectory() ? fileOrFolder.getFileName() : fileOrFolder.getFileNameWithoutExtension();
}
