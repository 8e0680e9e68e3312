#include "LayerFolder.h"
#include "SampleDecoder.h"

#include <map>
#include <string>

namespace
{
    struct TokenRange
    {
        const char* token;
        float low, high;
    };

    constexpr TokenRange tokenRanges[] = {
        { "Ghost", 0.0f, 0.05f },
        { "PP", 0.05f, 0.15f },
        { "P", 0.15f, 0.35f },
        { "MP", 0.35f, 0.55f },
        { "F", 0.55f, 0.8f },
        { "FF", 0.8f, 1.0f },
    };
}

juce::Range<float> LayerFolder::velocityRangeForToken (const juce::String& token)
{
    for (const auto& r : tokenRanges)
        if (token == r.token)
            return { r.low, r.high };
    return { 0.0f, 1.0f };
}

juce::String LayerFolder::tokenForFile (const juce::File& file)
{
    const auto parts = juce::StringArray::fromTokens (file.getFileNameWithoutExtension(), "_", "");
    for (const auto& part : parts)
        for (const auto& r : tokenRanges)
            if (part == r.token)
                return part;
    return "FF";
}

juce::Array<juce::File> LayerFolder::listAudioFiles (const juce::File& folder)
{
    juce::Array<juce::File> kept;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::yes))
        if (SampleDecoder::hasAcceptedExtension (f))
            kept.add (f);
    return kept;
}

bool LayerFolder::pathLessIgnoringCase (const juce::File& a, const juce::File& b)
{
    return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
}

std::unique_ptr<LayerSet> LayerFolder::singleSample (std::unique_ptr<LayerSample> sample)
{
    auto set = std::make_unique<LayerSet>();
    if (sample == nullptr)
        return set;
    auto* layer = new SampleLayer();
    layer->samples.add (sample.release());
    set->layers.add (layer);
    return set;
}

LayerFolder::Plan LayerFolder::plan (const juce::Array<juce::File>& audioFiles)
{
    // Grouped by token in plain character-code order; listing order within a group.
    std::map<std::string, juce::Array<juce::File>> groups;
    for (const auto& f : audioFiles)
        groups[tokenForFile (f).toStdString()].add (f);

    const bool singleFullRange = groups.size() == 1 && groups.begin()->first == "FF";

    Plan result;
    for (auto& [token, files] : groups)
    {
        if (! singleFullRange && files.size() > 1)
            std::stable_sort (files.begin(), files.end(), pathLessIgnoringCase);
        result.groups.push_back ({ singleFullRange ? juce::Range<float> (0.0f, 1.0f) : velocityRangeForToken (token),
                                   files.size() });
        result.decodeOrder.addArray (files);
    }
    return result;
}

std::unique_ptr<LayerSet> LayerFolder::assemble (const Plan& plan, std::vector<std::unique_ptr<LayerSample>>& decoded, size_t first)
{
    auto set = std::make_unique<LayerSet>();
    size_t next = first;
    for (const auto& group : plan.groups)
    {
        auto layer = std::make_unique<SampleLayer>();
        layer->velocityLow = group.range.getStart();
        layer->velocityHigh = group.range.getEnd();

        for (int i = 0; i < group.numFiles; ++i, ++next)
            if (next < decoded.size() && decoded[next] != nullptr)
                layer->samples.add (decoded[next].release());

        if (! layer->samples.isEmpty())
            set->layers.add (layer.release());
    }

    std::stable_sort (set->layers.begin(), set->layers.end(),
                      [] (const SampleLayer* a, const SampleLayer* b) { return a->velocityLow < b->velocityLow; });
    return set;
}

std::unique_ptr<LayerSet> LayerFolder::build (const juce::Array<juce::File>& audioFiles, juce::AudioFormatManager& formatManager)
{
    const auto thePlan = plan (audioFiles);
    auto decoded = SampleDecoder::decodeAll (thePlan.decodeOrder, formatManager);
    return assemble (thePlan, decoded);
}
