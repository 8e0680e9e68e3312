#include "render/RenderOutputs.h"

#include "engine/DrumEngine.h"

#include <unordered_map>

juce::StringArray RenderOutputs::busNames()
{
    // The plug-in's output buses are made from the same names (KestrelboxProcessor::makeBuses).
    juce::StringArray names;
    for (int b = 0; b < DrumEngine::numOutputBuses; ++b)
    {
        auto name = juce::String (Settings::busName (b)).toLowerCase()
                        .retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");
        names.add (name.isNotEmpty() ? name : "bus" + juce::String (b + 1));
    }
    return names;
}

std::vector<RenderOutputs::Output> RenderOutputs::forTarget (const juce::File& target, const OfflineRender::Options& options,
                                                             const juce::StringArray& names, const juce::StringArray& padNames)
{
    std::vector<Output> outputs;
    if (options.mix)
        outputs.push_back ({ target, Source::mix, 0, options.allBuses ? 2 * names.size() : 2 });

    if (options.stems == OfflineRender::Stems::buses)
    {
        const auto base = target.getFileNameWithoutExtension();
        for (int b = 0; b < names.size(); ++b)
            outputs.push_back ({ target.getSiblingFile (base + "." + names[b] + ".wav"), Source::stems, 2 * b, 2 });
    }

    if (options.stems == OfflineRender::Stems::pads)
    {
        const auto base = target.getFileNameWithoutExtension();
        for (int i = 0; i < padNames.size(); ++i)
        {
            auto name = padNames[i].toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");
            const auto number = juce::String (i + 1).paddedLeft ('0', 2);
            outputs.push_back ({ target.getSiblingFile (base + ".pad" + number + (name.isNotEmpty() ? "-" + name : juce::String()) + ".wav"),
                                 Source::pads, 2 * i, 2 });
        }
    }
    return outputs;
}

juce::File RenderOutputs::annotationFileFor (const juce::File& target, HitAnnotations::Format format)
{
    return target.getSiblingFile (target.getFileNameWithoutExtension() + HitAnnotations::fileSuffix (format));
}

bool RenderOutputs::uses (const std::vector<Output>& outputs, Source source)
{
    for (const auto& o : outputs)
        if (o.source == source)
            return true;
    return false;
}

bool RenderOutputs::allExist (const std::vector<Output>& outputs)
{
    for (const auto& o : outputs)
        if (! o.file.existsAsFile())
            return false;
    return ! outputs.empty();
}

juce::Array<juce::File> RenderOutputs::filesFor (const juce::File& target, const OfflineRender::Options& options,
                                                 const juce::StringArray& names, const juce::StringArray& padNames)
{
    juce::Array<juce::File> files;
    for (const auto& o : forTarget (target, options, names, padNames))
        files.add (o.file);
    if (options.annotate)
        files.add (annotationFileFor (target, options.annotations));
    return files;
}

bool RenderOutputs::checkDistinct (const std::vector<Planned>& files, juce::String& error)
{
    std::unordered_map<std::string, size_t> seen;
    seen.reserve (files.size());
    for (size_t i = 0; i < files.size(); ++i)
    {
        const auto path = files[i].file.getFullPathName();
        const auto [it, isNew] = seen.emplace (path.toLowerCase().toStdString(), i);
        if (isNew)
            continue;
        const auto& first = files[it->second];
        const auto firstPath = first.file.getFullPathName();
        error = (firstPath == path ? "two outputs on one path: " : "two outputs on paths that differ only in case: ")
              + firstPath + " (from " + first.from + ") and " + path + " (from " + files[i].from + ")";
        return false;
    }
    return true;
}
