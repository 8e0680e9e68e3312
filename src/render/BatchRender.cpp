/*
 * Runs a batch from reading the list to the exit status. The entries are read and sorted, the kit
 * is loaded once, and all outputs are planned before the output folder is made, so a collision
 * stops the command before it writes. The shard's range is then shared out among worker threads
 * through one atomic index, and each entry ends by raising one of three counters: done, failed or
 * skipped. The calling thread polls those counters to report progress and to know when the batch
 * is over. Workers and the calling thread both write messages, so the console reporter serialises
 * them with a mutex.
 */
#include "render/BatchRender.h"
#include "render/UsableCores.h"

#include "kit/BoundedRead.h"
#include "kit/SiblingTemporary.h"

#include <atomic>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <sched.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace
{
    /** Standard error: failures as lines; progress redrawn in place on a terminal and as a
        line every ten seconds elsewhere (a cluster job's log). */
    class ConsoleReporter : public BatchRender::Reporter
    {
    public:
        void failed (const juce::String& line) override
        {
            // Called from several workers at once; the lock keeps lines whole and guards the
            // progress state. The progress line is erased first so that the message does not run
            // on from it.
            const std::lock_guard<std::mutex> lock (mutex);
            clearProgressLine();
            std::cerr << "kestrelbox-render: " << line << std::endl;
        }

        void notice (const juce::String& line) override
        {
            // Takes no lock here, as failed() does: std::mutex is not recursive, and locking it
            // twice on one thread would be undefined.
            failed (line);   // the same place: a line of its own, clear of the progress
        }

        void progress (const BatchRender::Progress& p) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            const auto now = juce::Time::getMillisecondCounterHiRes();
            // Applies only when standard error is not a terminal; on a terminal each call redraws
            // the line.
            if (! terminal && now - lastLine < 10000.0)
                return;
            lastLine = now;

            // Seconds of audio per second of waiting: 120 s rendered in 10 s shows as 12.0x. The
            // test avoids dividing by zero.
            const auto rate = p.secondsTaken > 0.0 ? p.secondsOfAudio / p.secondsTaken : 0.0;
            const auto text = "kestrelbox-render: " + juce::String (p.filesFinished) + "/" + juce::String (p.filesTotal) + " files, "
                            + juce::String (p.secondsOfAudio, 1) + " s of audio, " + juce::String (rate, 1) + "x real time";
            if (terminal)
            {
                // The carriage return goes back to the line's start, and the escape sequence
                // erases what a longer earlier text left to the right. No newline is written, so
                // the next call can overwrite it.
                std::cerr << "\r" << text << "\033[K" << std::flush;
                showing = true;
            }
            else
            {
                std::cerr << text << std::endl;
            }
        }

        void finish()
        {
            // Erases the last progress line so that the summary starts on a clean one.
            const std::lock_guard<std::mutex> lock (mutex);
            clearProgressLine();
        }

    private:
        // The caller must hold the mutex.
        void clearProgressLine()
        {
            if (showing)
                std::cerr << "\r\033[K" << std::flush;
            showing = false;
        }

        std::mutex mutex;
        // Descriptor 2 is standard error, the stream these messages go to; standard output may be
        // redirected separately.
        const bool terminal = isatty (2) != 0;
        bool showing = false;
        double lastLine = 0.0;
    };

    /** One worker per core this process may run on. */
    int defaultJobs()
    {
        return juce::jlimit (1, BatchRender::maxJobs, usableCores());
    }
}

bool BatchRender::readEntries (const juce::String& list, std::istream& standardInput,
                               std::vector<BatchList::Entry>& entries, juce::String& error)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    juce::MemoryBlock bytes;
    juce::String unreadable;
    if (list == "-")
    {
        if (! BoundedRead::stream (standardInput, BoundedRead::maxStreamBytes, "standard input", bytes, unreadable))
        {
            error = "cannot read the batch list: " + unreadable;
            return false;
        }
        if (! BatchList::fromListBytes (bytes.getData(), bytes.getSize(), cwd, entries, unreadable))
        {
            error = "the batch list on standard input: " + unreadable;
            return false;
        }
    }
    else
    {
        const auto file = cwd.getChildFile (list);
        if (file.isDirectory())
        {
            entries = BatchList::fromFolder (file);
        }
        else
        {
            // A pipe (--batch <(...)) is read where the shell hands it over; the list of a
            // pipe is relative to the working folder, as standard input's is.
            if (! BoundedRead::fileOrPipe (file, BoundedRead::maxStreamBytes, bytes, unreadable))
            {
                error = "cannot read the batch list " + unreadable;
                return false;
            }
            // A descriptor path's parent is no folder of the user's, so the lines of such a list
            // resolve against the working folder. A list at lists/a.txt resolves its lines against
            // lists.
            const auto base = BoundedRead::isOpenDescriptorPath (file) ? cwd : file.getParentDirectory();
            if (! BatchList::fromListBytes (bytes.getData(), bytes.getSize(), base, entries, unreadable))
            {
                error = "the batch list " + file.getFullPathName() + ": " + unreadable;
                return false;
            }
        }
    }
    // Done on the full list, before any sharding, so that positions in it mean the same to every
    // shard.
    BatchList::sortAndCheck (entries);
    return true;
}

BatchRender::Summary BatchRender::run (const std::vector<BatchList::Entry>& entries, const Options& options,
                                       const OfflineRender::Options& render, KitSource& kits, Reporter& reporter)
{
    // The jobs already use the cores: each renders its files on its own thread alone.
    auto oneThreadEach = render;
    // With 8 jobs, letting each render start threads of its own would put more threads to work
    // than there are cores for them.
    oneThreadEach.threads = 1;
    oneThreadEach.notice = [&reporter] (const juce::String& line) { reporter.notice (line); };

    const auto range = BatchList::shardRange (entries.size(), options.shard);
    const size_t begin = range.first, end = range.second;
    const auto busNames = RenderOutputs::busNames();

    // Holds the next index to hand out. It may run past end, as each worker takes one more index
    // before it stops.
    std::atomic<size_t> next { begin };
    std::atomic<int> done { 0 }, failed { 0 }, skipped { 0 };
    std::atomic<juce::int64> frames { 0 };

    // Handles one entry and raises exactly one of the three counters on each way out. An exception
    // leaves before that, and the worker then counts the entry as failed.
    auto renderOne = [&] (const BatchList::Entry& entry)
    {
        if (entry.problem.isNotEmpty())
        {
            reporter.failed (entry.midi.getFullPathName() + ": " + entry.problem);
            ++failed;
            return;
        }

        const auto target = options.outDir.getChildFile (BatchList::outputPathFor (entry.relativePath));
        const auto outputs = RenderOutputs::forTarget (target, render, busNames, kits.padNames(), kits.micChannels());
        // Skips only when the whole set of outputs exists; if one is missing, the file is rendered
        // again in full.
        if (options.skipExisting && RenderOutputs::allExist (outputs))
        {
            ++skipped;
            return;
        }

        juce::int64 counted = 0;
        const auto outcome = OfflineRender::renderFile (kits, entry.midi, entry.relativePath, target, outputs, oneThreadEach,
                                                        [&frames, &counted] (juce::int64 framesDone, juce::int64)
        {
            // The callback reports a running total for this file, so only the increase is added to
            // the batch's sum: reports of 1000 and then 2500 frames add 1000 and 1500. Frames of a
            // render that later fails stay in the sum.
            frames += framesDone - counted;
            counted = framesDone;
        });

        for (const auto& line : outcome.problems)
            reporter.notice (line);

        if (outcome.ok)
        {
            ++done;
        }
        else
        {
            reporter.failed (entry.midi.getFullPathName() + ": " + outcome.error);
            ++failed;
        }
    };

    auto worker = [&]
    {
        for (;;)
        {
            // The atomic increment gives each index to one worker, so no entry is rendered twice,
            // and a slow file holds up only the worker that took it.
            const auto i = next.fetch_add (1);
            if (i >= end)
                return;
            // An exception escaping a thread's function would end the whole process, so it is
            // caught per entry. Counting it as failed matters too: the waiting loop below would
            // otherwise never reach the total.
            try
            {
                renderOne (entries[i]);
            }
            catch (const std::exception& e)   // out of memory on a huge file, say: that file fails, the batch goes on
            {
                reporter.failed (entries[i].midi.getFullPathName() + ": " + juce::String (e.what()));
                ++failed;
            }
        }
    };

    const auto total = (int) (end - begin);
    // No more workers than files, but at least one: 8 jobs for 3 files start 3 threads, and an
    // empty shard starts one that returns at once. An explicit job count is capped at maxJobs, and
    // zero or less picks the default.
    const int jobs = juce::jmin (options.jobs > 0 ? juce::jmin (options.jobs, maxJobs) : defaultJobs(), juce::jmax (1, total));
    std::vector<std::thread> workers;
    try
    {
        for (int j = 0; j < jobs; ++j)
            workers.emplace_back (worker);
    }
    catch (const std::system_error&)   // out of threads: go on with those there are
    {
    }
    // If not even one thread could be started, the calling thread renders everything itself,
    // without progress, and the loop below ends at once.
    if (workers.empty())
        worker();

    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto finished = [&] { return done.load() + failed.load() + skipped.load(); };
    // Wakes ten times a second to compare the counters with the total. Progress is held back for
    // the first second, so a short batch shows none.
    while (finished() < total)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        const auto taken = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        if (taken > 1.0)
            reporter.progress ({ finished(), total, (double) frames.load() / render.sampleRate, taken });
    }
    // The threads use this function's locals by reference, so they must end before it returns.
    for (auto& w : workers)
        w.join();

    return { done.load(), failed.load(), skipped.load(), (double) frames.load() / render.sampleRate };
}

bool BatchRender::planOutputs (const std::vector<BatchList::Entry>& entries, const Options& options,
                               const OfflineRender::Options& render, const juce::StringArray& padNames,
                               const std::vector<MicChannelDescription>& mics, juce::String& error)
{
    const auto busNames = RenderOutputs::busNames();
    std::vector<RenderOutputs::Planned> planned;
    // Keyed by device and inode, so that two paths to one file compare equal. The pointers lead
    // into the caller's entries, which stay unchanged during the call.
    std::map<std::pair<dev_t, ino_t>, const BatchList::Entry*> inputs;
    SafeFile::Identity id;
    for (const auto& entry : entries)
    {
        if (entry.problem.isNotEmpty())
            continue;   // reported as failed when its turn comes; it writes nothing
        if (SafeFile::identify (entry.midi, id))
            inputs.emplace (std::make_pair (id.device, id.inode), &entry);
        const auto target = options.outDir.getChildFile (BatchList::outputPathFor (entry.relativePath));
        for (const auto& file : RenderOutputs::filesFor (target, render, busNames, padNames, mics))
            planned.push_back ({ file, entry.relativePath });
    }
    // Must pass before the comparison with the inputs: it catches two entries, or two outputs of
    // one entry, meeting in one file.
    if (! RenderOutputs::checkDistinct (planned, error))
        return false;

    // An output that is one of the batch's MIDI files (by any path: a list may name
    // "take.wav", and a link may lead into the output folder) would replace it.
    for (const auto& p : planned)
    {
        if (! SafeFile::identify (p.file, id))
            continue;
        if (const auto found = inputs.find ({ id.device, id.inode }); found != inputs.end())
        {
            error = "the output " + p.file.getFullPathName() + " (from " + p.from + ") is the MIDI file "
                  + found->second->midi.getFullPathName() + " of the batch";
            return false;
        }
    }
    return true;
}

int BatchRender::runCommand (const Options& options, const OfflineRender::Options& render)
{
    std::vector<BatchList::Entry> entries;
    juce::String error;
    if (! readEntries (options.list, std::cin, entries, error))
    {
        std::cerr << "kestrelbox-render: " << error << std::endl;
        return 1;
    }

    // Comes before the kit is loaded, so listing a shard needs no kit. Entries with a problem are
    // listed too, as they count towards the shard's range.
    if (options.listShardOnly)
    {
        const auto [begin, end] = BatchList::shardRange (entries.size(), options.shard);
        for (auto i = begin; i < end; ++i)
            std::cout << entries[i].midi.getFullPathName() << "\n";
        std::cout << std::flush;
        return 0;
    }

    juce::StringArray problems;
    auto kits = SharedKitSource::create (render.kit, render.folder, error, &problems, render.preset, render.midimap);
    for (const auto& line : problems)
        std::cerr << "kestrelbox-render: " << line << std::endl;
    // Dropping the kit sends this case through the same error exit as a kit that failed to load.
    if (kits != nullptr && ! render.allowMissing && kits->incompleteness().isNotEmpty())
    {
        // Once for the whole batch, before any file: every file would lack the same sounds.
        error = kits->incompleteness() + " (listed above); --allow-missing renders without them";
        kits.reset();
    }
    if (kits == nullptr)
    {
        std::cerr << "kestrelbox-render: " << error << std::endl;
        return 1;
    }

    if (! planOutputs (entries, options, render, kits->padNames(), kits->micChannels(), error))
    {
        std::cerr << "kestrelbox-render: " << error << "; nothing was rendered" << std::endl;
        return 1;
    }

    if (! SiblingTemporary::makeFolder (options.outDir, error))
    {
        std::cerr << "kestrelbox-render: " << error << std::endl;
        return 1;
    }

    // What the batch reads is never written over: the kit and its samples and the list here,
    // each render's own MIDI file in renderFile, and the other MIDI files in planOutputs
    // (they would make this list, checked for every output of every file, grow with the batch).
    auto withInputs = render;
    SafeFile::Identity id;
    for (const auto& kitInput : kits->inputFiles())
        withInputs.inputs.push_back (kitInput);
    // Standard input has no path to identify, so only a named list is added to the files that must
    // not be overwritten.
    if (options.list != "-" && SafeFile::identify (juce::File::getCurrentWorkingDirectory().getChildFile (options.list), id))
        withInputs.inputs.push_back (id);

    ConsoleReporter reporter;
    const auto summary = run (entries, options, withInputs, *kits, reporter);
    reporter.finish();
    std::cerr << "kestrelbox-render: done " << summary.done << ", failed " << summary.failed
              << ", skipped " << summary.skipped << std::endl;
    // Skipped files do not count as failures: a rerun that finds everything already rendered
    // returns 0.
    return summary.failed > 0 ? 1 : 0;
}
