#pragma once

#include "model/BankDescription.h"
#include "engine/DrumEngine.h"
#include "kit/SafeFileWriter.h"

#include <memory>

/** Where the renderer's engines come from: every rendered file gets a fresh engine, so
    that nothing (ringing voices, round-robin positions) carries over from the file a worker
    rendered before, and a batch gives the same bytes however it is split across workers. */
struct KitSource
{
    virtual ~KitSource() = default;

    /** any, from several worker threads at once: a new engine with the kit in its pads,
        owned by the calling thread from then on (which prepares and renders it, being its
        message and audio thread in one). nullptr, with `error` set, when the kit cannot be
        had. */
    virtual std::unique_ptr<DrumEngine> makeEngine (juce::String& error) = 0;

    /** any: the names of the pads in use, in order (for per-pad stems). */
    virtual juce::StringArray padNames() const = 0;

    /** any: the kit's microphone channels, in the kit's order (for microphone stems); empty
        for a kit recorded without them. */
    virtual std::vector<MicChannelDescription> micChannels() const { return {}; }
};

/** The kit read and decoded once; every engine gets the same decoded samples by reference
    (they are immutable), with playing state of its own. Memory: one kit, whatever the number
    of workers. */
class SharedKitSource : public KitSource
{
public:
    /** message: reads the kit (any format the kit loader knows) or imports the sample folder,
        and decodes it on every core. nullptr with `error` set when nothing can be loaded: the
        file is unreadable, or no pad has a sound. `problems` receives one line per file that
        was missing or refused (for stderr). With neither kit nor folder, the demo kit. */
    static std::unique_ptr<SharedKitSource> create (const juce::File& kit, const juce::File& folder,
                                                    juce::String& error, juce::StringArray* problems = nullptr,
                                                    int preset = -1, const juce::File& midimap = {});

    /** any: reads the kit or sample folder into `bank` without decoding anything (what create()
        starts with). `preset` picks a SoundFont's drum kit by its program number; -1 takes the
        first. `midimap`, when given, plays a DrumGizmo kit by that map. False with `error` set
        when there is nothing to read. */
    static bool describe (const juce::File& kit, const juce::File& folder, int preset, BankDescription& bank, juce::String& error,
                          const juce::File& midimap = {});

    std::unique_ptr<DrumEngine> makeEngine (juce::String& error) override;

    juce::StringArray padNames() const override;

    std::vector<MicChannelDescription> micChannels() const override { return bank.micChannels; }

    const LoadReport& getReport() const noexcept { return report; }

    /** any: the files the kit was read from (the kit file and every sample it names that
        exists), which no render may write over. */
    std::vector<SafeFile::Identity> inputFiles() const;

    /** any: "the kit has 2 missing and 1 refused samples" when the load left any out; empty
        when every sample it names was loaded. */
    juce::String incompleteness() const;

private:
    SharedKitSource() = default;

    BankDescription bank;
    juce::File kitFile;   // none for a sample folder
    juce::File midimapFile;   // the MIDI map given for a DrumGizmo kit, or none
    std::vector<std::shared_ptr<const LayerSet>> sets;
    LoadReport report;
};
