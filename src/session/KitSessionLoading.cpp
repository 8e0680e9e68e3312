// The session's background half: every load's decoding runs on a thread of its own and ends in
// install() on the message thread; a state restore decodes and installs at once.
#include "session/KitSession.h"

#include <algorithm>
#include <new>
#include <thread>
#include <utility>

namespace
{
    /** A load whose one pad had to come out with a sound (a sample loaded into it) fails
        when it did not: the pad stays as it was. */
    void failWithoutSound (BankDecoder::Decoded& decoded, const BankDescription& bank, int requiredPad)
    {
        if (requiredPad < 0 || decoded.report.failed)
            return;
        for (size_t k = 0; k < bank.pads.size() && k < decoded.sets.size(); ++k)
            if (bank.pads[k].index == requiredPad && (decoded.sets[k] == nullptr || decoded.sets[k]->layers.empty()))
            {
                decoded.report.failed = true;
                decoded.report.failure = decoded.report.refused.isEmpty() ? "no readable audio" : decoded.report.refused[0];
            }
    }
}

/** One background load. Its thread touches nothing but the job itself, the copies it was
    started with and the session's format manager (which outlives every job): a job that is
    cancelled can be left to stop on its own. */
struct KitSession::Job
{
    BankDescription bank;
    juce::String stepName;
    bool replacesKit = false;
    int requiredPad = -1;
    Done done;
    EditHistory::Snapshot before;   // the bank as it was, for the undo step the load becomes
    std::function<void()> beforeDecoding, whenCounted;
    std::atomic<bool> cancelFlag { false };
    std::atomic<bool> finished { false };
    std::atomic<int> filesDone { 0 }, filesTotal { 0 };
    std::atomic<juce::int64> bytesDone { 0 }, bytesTotal { 0 };
    BankDecoder::Decoded result;
    std::thread thread;

    ~Job()
    {
        cancelFlag = true;
        if (thread.joinable())
            thread.join();
    }
};

KitSession::KitSession (DrumEngine& e) : engine (e)
{
    for (int i = 0; i < DrumEngine::maxPads; ++i)
    {
        const auto defaults = PadDescription::defaults (i);
        pads[(size_t) i].name = defaults.name;
        pads[(size_t) i].colour = defaults.colour;
    }
    formatManager.registerBasicFormats();
    edits.getManager().addChangeListener (this);
}

KitSession::~KitSession()
{
    stopTimer();
    edits.getManager().removeChangeListener (this);
    // Every thread is told to stop before any is waited for.
    if (job != nullptr)
        job->cancelFlag = true;
    for (auto& j : abandoned)
        j->cancelFlag = true;
    job.reset();
    abandoned.clear();
}

KitSession::Progress KitSession::progress() const noexcept
{
    if (job == nullptr)
        return {};
    return { job->filesDone.load(), job->filesTotal.load(), job->bytesDone.load(), job->bytesTotal.load() };
}

BankDecoder::SampleCache KitSession::loadedSamples() const
{
    BankDecoder::SampleCache samples;
    for (const auto& pad : engine.allPadsArray())
        for (const auto& layer : pad.getLayerSet()->layers)
        {
            for (const auto& sample : layer.samples)
                samples.push_back (sample);
            for (const auto& hit : layer.hits)
                for (const auto& other : hit.others)
                    samples.push_back (other.sample);
        }
    return samples;
}

void KitSession::adoptUnpackedFiles()
{
    for (int i = 0; i < DrumEngine::maxPads; ++i)
    {
        const auto set = engine.pad (i).getLayerSet();
        for (auto& layer : pads[(size_t) i].layers)
            layer.forEachSample ([&set] (SampleRef& ref)
            {
                if (! ref.isInArchive())
                    return;
                // The decoded sample is the whole file, whichever channel a stream reads of it.
                auto whole = ref;
                whole.fileChannel = -1;
                for (const auto& played : set->layers)
                    for (const auto& sample : played.samples)
                        if (sample->ref == whole)
                            ref.file = sample->ref.file;
                for (const auto& played : set->layers)
                    for (const auto& hit : played.hits)
                        for (const auto& other : hit.others)
                            if (other.sample->ref == whole)
                                ref.file = other.sample->ref.file;
            });
    }
}

void KitSession::install (const BankDescription& bank, std::vector<std::shared_ptr<const LayerSet>> sets,
                          const std::vector<juce::StringArray>& missingPerPad)
{
    engine.install (bank, sets);
    // The same pads as the engine's install takes: those in use, and any the bank describes.
    for (int i = 0; i < DrumEngine::maxPads; ++i)
    {
        const PadDescription* described = nullptr;
        const juce::StringArray* missing = nullptr;
        for (size_t k = 0; k < bank.pads.size(); ++k)
            if (bank.pads[k].index == i)
            {
                described = &bank.pads[k];
                missing = k < missingPerPad.size() ? &missingPerPad[k] : nullptr;
            }
        if (i >= engine.getNumPads() && described == nullptr)
            continue;
        const auto description = described != nullptr ? *described : PadDescription::defaults (i);
        auto& info = pads[(size_t) i];
        info.name = description.name;
        info.colour = description.colour;
        info.layers = description.layers;
        info.samplePath = description.sourcePath;
        info.missingFiles = missing != nullptr ? *missing : juce::StringArray();
    }
    adoptUnpackedFiles();
    channels = bank.micChannels;
    name = bank.name;
    file = bank.kitFile;
    engine.collectGarbage();
    bankGeneration.fetch_add (1);
    listeners.call ([] (Listener& l) { l.kitBankInstalled(); });
}

LoadReport KitSession::installNow (const BankDescription& bank)
{
    cancel();
    BankDecoder::Decoded decoded;
    try { decoded = BankDecoder::decode (bank, formatManager, {}, nullptr, loadedSamples()); }
    catch (const std::bad_alloc&) { decoded = BankDecoder::outOfMemory (bank); }
    lastReport = decoded.report;
    if (! decoded.report.failed)   // else the bank stays as it was
        install (bank, std::move (decoded.sets), decoded.missingPerPad);
    return decoded.report;
}

LoadReport KitSession::restore (const BankDescription& bank)
{
    const auto report = installNow (bank);
    if (! report.failed && ! bank.hasGlobals)
        applyMicStrips (bank);
    edits.clear();
    refreshEditedMirror();
    return report;
}

LoadReport KitSession::restoreKit (const juce::File& kit)
{
    const auto bank = describeKit (kit);
    if (! bank.report.failed)
        return restore (bank);
    lastReport = bank.report;
    return lastReport;
}

void KitSession::start (const BankDescription& bank, const juce::String& stepName, bool replacesKit, Done done, int requiredPad)
{
    cancel();
    job = std::make_unique<Job>();
    job->bank = bank;
    job->stepName = stepName;
    job->replacesKit = replacesKit;
    job->done = std::move (done);
    job->before = edits.capture();
    job->beforeDecoding = beforeDecoding;
    job->whenCounted = whenCounted;
    job->requiredPad = requiredPad;
    pendingBank = std::make_unique<BankDescription> (bank);

    auto* j = job.get();
    j->thread = std::thread ([j, &formats = formatManager, reuse = loadedSamples()]
    {
        // The load's boundary: running out of memory here is reported, not the end of the program.
        try
        {
            if (j->beforeDecoding)
                j->beforeDecoding();
            j->result = BankDecoder::decode (j->bank, formats,
                                             [j] (int doneCount, int total) { j->filesDone = doneCount; j->filesTotal = total; },
                                             &j->cancelFlag, reuse,
                                             [j] (juce::int64 doneBytes, juce::int64 total)
                                             {
                                                 j->bytesDone = doneBytes;
                                                 j->bytesTotal = total;
                                                 // The first call, before any file: the totals are known.
                                                 if (doneBytes == 0 && j->whenCounted)
                                                     std::exchange (j->whenCounted, nullptr)();
                                             });
        }
        catch (const std::bad_alloc&)
        {
            j->result = BankDecoder::outOfMemory (j->bank);
        }
        j->finished = true;
    });
    startTimerHz (30);
}

void KitSession::cancel()
{
    if (job == nullptr)
        return;
    // Never waits: a file being decoded can take a second or more, and the window (or a host)
    // would freeze for that long. The thread is told to stop and left to; the timer joins it
    // once it has, and its result goes with it unused.
    job->cancelFlag = true;
    auto done = std::move (job->done);
    abandoned.push_back (std::move (job));
    pendingBank.reset();
    startTimerHz (30);

    LoadReport report;
    report.failed = true;
    report.failure = "cancelled";
    if (done)
        done (report);
    listeners.call ([&report] (Listener& l) { l.kitLoadFinished (report); });
}

void KitSession::timerCallback()
{
    releaseStoppedJobs();
    if (job != nullptr && job->finished.load())
        finish();
    if (job == nullptr && abandoned.empty())
        stopTimer();
}

void KitSession::releaseStoppedJobs()
{
    // A finished thread is joined at once; the others are left for a later tick.
    abandoned.erase (std::remove_if (abandoned.begin(), abandoned.end(),
                                     [] (const std::unique_ptr<Job>& j) { return j->finished.load(); }),
                     abandoned.end());
}

void KitSession::finish()
{
    if (abandoned.empty())
        stopTimer();
    auto over = std::move (job);
    if (over->thread.joinable())
        over->thread.join();
    pendingBank.reset();

    auto& result = over->result;
    failWithoutSound (result, over->bank, over->requiredPad);
    lastReport = result.report;
    if (! result.report.failed)   // else the bank stays as it was
    {
        install (over->bank, std::move (result.sets), result.missingPerPad);
        // Before the step is recorded, so that redoing the load brings the kit's mix too.
        if (over->replacesKit && ! over->bank.hasGlobals)
            applyMicStrips (over->bank);
        edits.recordBankChange (over->stepName, std::move (over->before));
        if (over->replacesKit)
            edits.markSaved();   // the pads are now what the kit's file holds
        refreshEditedMirror();
    }
    if (over->done)
        over->done (lastReport);
    listeners.call ([this] (Listener& l) { l.kitLoadFinished (lastReport); });
}
