#pragma once

#include "render/BatchList.h"
#include "render/OfflineRender.h"

#include <iosfwd>

/** Batch mode: many MIDI files through one kit, on several worker threads, each file rendered
    whole by one worker with its own fresh engine (see KitSource), so the bytes written do
    not depend on the number of workers or on which worker took which file. A file that fails
    is reported and the batch goes on. */
namespace BatchRender
{
    inline constexpr int maxJobs = 1024;

    struct Options
    {
        juce::String list;           // a list file, "-" for standard input, or a folder to search
        juce::File outDir;
        int jobs = 0;                // 0: one per core the process may use
        bool skipExisting = false;   // leave files whose outputs all exist under their final names
        BatchList::Shard shard;
        bool listShardOnly = false;  // print the shard's files, one a line, and render nothing
    };

    struct Summary
    {
        int done = 0, failed = 0, skipped = 0;
        double secondsOfAudio = 0.0;
    };

    struct Progress
    {
        int filesFinished = 0, filesTotal = 0;   // finished counts done, failed and skipped
        double secondsOfAudio = 0.0, secondsTaken = 0.0;
    };

    /** Where a batch's messages go. */
    struct Reporter
    {
        virtual ~Reporter() = default;
        /** any (a worker): one line naming the file and what went wrong. */
        virtual void failed (const juce::String& line) = 0;
        /** any (a worker): one line worth knowing that is no failure (a long render ahead,
            a pad the engine silenced). */
        virtual void notice (const juce::String& line) { juce::ignoreUnused (line); }
        /** The thread that called run(), every so often once the batch has run a second. */
        virtual void progress (const Progress& progress) = 0;
    };

    /** message: the entries `list` names (see Options::list), relative to the list's folder,
        the searched folder or, for standard input, the working folder; sorted and checked
        (BatchList::sortAndCheck). False, with `error` set, when the list cannot be read. */
    bool readEntries (const juce::String& list, std::istream& standardInput,
                      std::vector<BatchList::Entry>& entries, juce::String& error);

    /** message: renders the shard's part of `entries` on the workers, blocking until all are
        finished. Outputs mirror the entries' relative paths under options.outDir. */
    Summary run (const std::vector<BatchList::Entry>& entries, const Options& options,
                 const OfflineRender::Options& render, KitSource& kits, Reporter& reporter);

    /** any: every file the batch would write, over the whole list (so that every shard agrees),
        checked with RenderOutputs::checkDistinct and against the batch's MIDI files. False
        with `error` naming both files of a collision, or the output that is a MIDI input. */
    bool planOutputs (const std::vector<BatchList::Entry>& entries, const Options& options,
                      const OfflineRender::Options& render, const juce::StringArray& padNames,
                      const std::vector<MicChannelDescription>& mics, juce::String& error);

    /** message: the whole command: reads the list, prints the shard or renders it with
        progress and failures on standard error and a final "done N, failed N, skipped N"
        line; returns the exit status (0, or 1 when anything failed). Nothing is written when
        the kit has missing or refused samples (unless render.allowMissing) or when two
        outputs would land on one file. */
    int runCommand (const Options& options, const OfflineRender::Options& render);
}
