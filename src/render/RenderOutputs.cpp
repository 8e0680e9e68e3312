/*
 * Works out which files a render writes and which channels fill each of them, without touching any
 * audio. forTarget() builds the list from the options and the names of buses, pads and
 * microphones, and filesFor() takes its paths from that same list and adds the hit list, so the
 * two cannot disagree. uses() and allExist() answer questions about a finished list.
 * checkDistinct() compares the planned paths of one or more renders and belongs before the first
 * file is written.
 */
#include "render/RenderOutputs.h"

#include "engine/DrumEngine.h"

#include <unordered_map>

juce::StringArray RenderOutputs::busNames()
{
    // The plug-in's output buses are made from the same names (KestrelboxProcessor::makeBuses).
    juce::StringArray names;
    for (int b = 0; b < DrumEngine::numOutputBuses; ++b)
    {
        // Lower-casing has to come first, because the kept characters hold no capitals. A name
        // with nothing left becomes "bus" and its number from 1, so index 2 gives "bus3". The
        // position in the list matters: forTarget() derives a bus's channels from it.
        auto name = juce::String (Settings::busName (b)).toLowerCase()
                        .retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");
        names.add (name.isNotEmpty() ? name : "bus" + juce::String (b + 1));
    }
    return names;
}

std::vector<RenderOutputs::Output> RenderOutputs::forTarget (const juce::File& target, const OfflineRender::Options& options,
                                                             const juce::StringArray& names, const juce::StringArray& padNames,
                                                             const std::vector<MicChannelDescription>& mics)
{
    std::vector<Output> outputs;
    // Two channels for each bus when all are asked for, so seven names make a mix of 14 channels.
    if (options.mix)
        outputs.push_back ({ target, Source::mix, 0, options.allBuses ? 2 * names.size() : 2 });

    if (options.stems == OfflineRender::Stems::buses)
    {
        const auto base = target.getFileNameWithoutExtension();
        // The first channel counts within the stems' own sum, not within the mix: bus index 3
        // takes channels 6 and 7.
        for (int b = 0; b < names.size(); ++b)
            outputs.push_back ({ target.getSiblingFile (base + "." + names[b] + ".wav"), Source::stems, 2 * b, 2 });
    }

    // The number keeps pads of the same name apart: two called "Snare" in third and fourth place
    // give pad03-snare and pad04-snare.
    if (options.stems == OfflineRender::Stems::pads)
        for (int i = 0; i < padNames.size(); ++i)
            outputs.push_back ({ numberedStem (target, "pad", i + 1, fileNamePart (padNames[i], false)), Source::pads, 2 * i, 2 });

    // Each microphone owns a pair of channels even when it is mono, so the third one starts at
    // channel 4 and a mono one leaves channel 5 unused. The channel count is held to 1 or 2
    // whatever the description says.
    if (options.stems == OfflineRender::Stems::mics)
        for (int c = 0; c < (int) mics.size() && c < Settings::numMicChannels; ++c)
            outputs.push_back ({ numberedStem (target, "mic", c + 1, fileNamePart (mics[(size_t) c].name, true)), Source::mics, 2 * c,
                                 juce::jlimit (1, 2, mics[(size_t) c].numChannels) });
    return outputs;
}

juce::String RenderOutputs::fileNamePart (const juce::String& name, bool othersAsDash)
{
    // Pad stems have always dropped what is not a letter or digit; microphone names run words
    // together with underscores ("OH_L"), which read better kept apart.
    const juce::String kept ("abcdefghijklmnopqrstuvwxyz0123456789");
    juce::String part;
    bool dashPending = false;
    const auto lower = name.toLowerCase();
    for (auto p = lower.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (kept.containsChar (c))
        {
            // A dash is written only once another kept character turns up and something stands
            // before it. That gives one dash for a whole run and none at the ends: "_OH__L_"
            // becomes "oh-l".
            if (dashPending && part.isNotEmpty())
                part << '-';
            dashPending = false;
            part << juce::String::charToString (c);
        }
        else
        {
            dashPending = othersAsDash;
        }
    }
    return part;
}

juce::File RenderOutputs::numberedStem (const juce::File& target, const juce::String& kind, int number, const juce::String& part)
{
    // Padding only ever lengthens, so 3 becomes "03" and 100 stays "100".
    return target.getSiblingFile (target.getFileNameWithoutExtension() + "." + kind + juce::String (number).paddedLeft ('0', 2)
                                  + (part.isNotEmpty() ? "-" + part : juce::String()) + ".wav");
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
    // An empty list counts as not existing, so a render without outputs is not taken for one
    // already done.
    return ! outputs.empty();
}

juce::Array<juce::File> RenderOutputs::filesFor (const juce::File& target, const OfflineRender::Options& options,
                                                 const juce::StringArray& names, const juce::StringArray& padNames,
                                                 const std::vector<MicChannelDescription>& mics)
{
    juce::Array<juce::File> files;
    for (const auto& o : forTarget (target, options, names, padNames, mics))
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
        // The key is the lower-cased path, so one lookup finds both equal paths and those
        // differing in case. The value is the index of the first file with that key; emplace
        // leaves it in place on a clash, and the message can then show both original spellings and
        // where they came from.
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
