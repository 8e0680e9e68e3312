#pragma once

#include "model/BankDescription.h"
#include "model/SampleLayer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** Turns a bank description into decoded sample data: the pure half of every load, shared by
    the kit session, the renderer (which decodes one kit for many engines) and the collector.
    It reads files and nothing else: no pads, no engine, no processor. Every function here may
    run on any thread but the audio thread. */
namespace BankDecoder
{
    /** The decoded bank: one set per pad of the description (in its order), and the report. */
    struct Decoded
    {
        std::vector<std::shared_ptr<const LayerSet>> sets;
        std::vector<juce::StringArray> missingPerPad;
        LoadReport report;
        bool cancelled = false;
    };

    /** Samples already decoded, by reference: a load reuses them instead of reading the file
        again (a kit reloaded, a state restored over the same kit, undo). */
    using SampleCache = std::vector<std::shared_ptr<const LayerSample>>;

    /** any: decodes every sample the description names, on every core. `progress` (optional)
        is called from worker threads with files done and total, and `bytesProgress` (optional)
        with the bytes they come to decoded, done and total; `cancel` (optional) stops the
        work early (the result then says cancelled); samples found in `reuse`, or alive
        anywhere in the process (see DecodeCache), are taken from there instead of being read
        again, and count in neither total. */
    Decoded decode (const BankDescription& bank, juce::AudioFormatManager& formats,
                    std::function<void (int done, int total)> progress = {},
                    const std::atomic<bool>* cancel = nullptr,
                    const SampleCache& reuse = {},
                    std::function<void (juce::int64 bytesDone, juce::int64 bytesTotal)> bytesProgress = {});

    /** any: what a load of `bank` that ran out of memory gives: a failed report and nothing to
        install. */
    Decoded outOfMemory (const BankDescription& bank);

    /** any: decodes one sample reference (a whole file, or frames inside a larger file); null
        when it cannot be read. */
    std::unique_ptr<LayerSample> decodeSample (const SampleRef& ref, juce::AudioFormatManager& formats);

    /** any: builds one pad's set from its layer descriptions and the decoded samples. A
        variation's hit takes every sample of it that was decoded, each reading the channel its
        reference names (a multichannel recording is one sample shared by all its streams); a
        stream whose channel the file lacks, or beyond LayerSet::maxStreams, is left out and
        `dropped` (optional) told why, in a line for the load report. */
    std::shared_ptr<const LayerSet> assemble (const std::vector<LayerDescription>& layers,
                                              const std::function<std::shared_ptr<const LayerSample> (const SampleRef&)>& lookup,
                                              const std::function<void (const juce::String&)>& dropped = {});
}
