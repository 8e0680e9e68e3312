#pragma once

#include "render/RenderOptions.h"
#include "model/BankDescription.h"

#include <vector>

/** The files one render writes and which channels of which of its outputs each takes.

    The mix is what a render without stems gives (Main, or every bus with --buses all), so a
    stems render's mix file is the same file a plain render writes. Stems are the same pads
    summed with every bus on a pair of its own, since a bus that has channels no longer feeds Main: one
    stereo file per bus, "<name>.<bus>.wav" beside "<name>.wav". Pad stems are each pad's own
    output before it meets a bus: "<name>.pad03-snare.wav". Microphone stems are each of the
    kit's microphone channels as recorded, before the mixer, in the channel's own channel
    count: "<name>.mic01-kdrum-in.wav". */
namespace RenderOutputs
{
    enum class Source { mix, stems, pads, mics };

    struct Output
    {
        juce::File file;
        Source source = Source::mix;
        int firstChannel = 0;
        int numChannels = 2;
    };

    /** any: the engine's output bus names as file-name parts ("main", "kick", ...): lower
        case, letters and digits only. */
    juce::StringArray busNames();

    /** any: a name as the part of a stem's file name after its number: lower case, letters
        and digits, every run of other characters one `-` (none at either end) when
        `othersAsDash`, else left out ("KDrum_in" gives "kdrum-in", or "kdrumin"). */
    juce::String fileNamePart (const juce::String& name, bool othersAsDash);

    /** any: "<name>.<kind>NN-<part>.wav" beside `target` (NN the number from 01, at least two
        digits; no dash when `part` is empty). */
    juce::File numberedStem (const juce::File& target, const juce::String& kind, int number, const juce::String& part);

    /** any: the outputs for a mix file named `target`, in a fixed order (mix, then the
        stems in bus, pad or microphone order). A microphone stem takes channels 2c and on of
        the microphone sum (DrumPad::getMicOutput's layout), one or two as the channel has.
        Empty when the options ask for nothing. */
    std::vector<Output> forTarget (const juce::File& target, const OfflineRender::Options& options,
                                   const juce::StringArray& busNames, const juce::StringArray& padNames = {},
                                   const std::vector<MicChannelDescription>& mics = {});

    /** any: where the hit list of the render whose mix is `target` goes: "<name>.hits.csv" or
        "<name>.hits.json" beside it. */
    juce::File annotationFileFor (const juce::File& target, HitAnnotations::Format format);

    /** any: every file a render with the mix `target` writes: its outputs and, when the
        options ask for one, its hit list. */
    juce::Array<juce::File> filesFor (const juce::File& target, const OfflineRender::Options& options,
                                      const juce::StringArray& busNames, const juce::StringArray& padNames,
                                      const std::vector<MicChannelDescription>& mics = {});

    /** A file some render will write, and what it is written for (the MIDI file, for messages). */
    struct Planned
    {
        juce::File file;
        juce::String from;
    };

    /** any: false, with `error` naming both, when two of the files are one path, or paths that
        differ only in case (one file on a case-insensitive file system, and a trap anywhere
        a dataset is copied to one). Checked before anything is rendered, since otherwise one
        render would silently replace another's file. */
    bool checkDistinct (const std::vector<Planned>& files, juce::String& error);

    /** any: whether a source is needed at all. */
    bool uses (const std::vector<Output>& outputs, Source source);

    /** any: whether every output exists as a finished file. */
    bool allExist (const std::vector<Output>& outputs);
}
