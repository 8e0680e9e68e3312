#pragma once

#include "engine/KestrelboxProcessor.h"

#include <memory>

/** Where the renderer's processors come from: every rendered file gets a fresh processor, so
    that nothing (ringing voices, round-robin positions) carries over from the file a worker
    rendered before, and a batch gives the same bytes however it is split across workers. */
struct KitSource
{
    virtual ~KitSource() = default;

    /** any, from several worker threads at once: a new processor with the kit in its pads,
        owned by the calling thread from then on (which loads, lays out its buses, prepares and
        renders it, being its message and audio thread in one). nullptr, with `error` set,
        when the kit cannot be had. */
    virtual std::unique_ptr<KestrelboxProcessor> makeProcessor (juce::String& error) = 0;
};

/** Today's source: every processor reads the kit file (or imports the sample folder) itself,
    decoding every sample again. A source that decodes once and shares the decoded kit
    read-only between processors replaces it without the renderer changing. */
class LoadingKitSource : public KitSource
{
public:
    /** message: checks the kit file (or folder) once, up front; nullptr with `error` set when
        it cannot be read. With neither given, the demo kit. */
    static std::unique_ptr<LoadingKitSource> create (const juce::File& kit, const juce::File& folder, juce::String& error);

    std::unique_ptr<KestrelboxProcessor> makeProcessor (juce::String& error) override;

private:
    LoadingKitSource (const juce::File& kitFile, const juce::File& sampleFolder) : kit (kitFile), folder (sampleFolder) {}

    const juce::File kit, folder;
};
