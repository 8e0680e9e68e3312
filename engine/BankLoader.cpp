#include "BankLoader.h"
#include "KestrelboxProcessor.h"

#include <algorithm>

namespace
{
    /** The installed descriptions take the unpacked copies' places, so that what reads the
        files again (collecting a kit with its samples) finds them while the copies last. */
    void adoptUnpackedFiles (KestrelboxProcessor& processor)
    {
        for (auto& pad : processor.pads)
        {
            const auto set = pad.getLayerSet();
            for (auto& layer : pad.soundLayers)
                for (auto& ref : layer.samples)
                    if (ref.isInArchive())
                        for (const auto& played : set->layers)
                            for (const auto& sample : played.samples)
                                if (sample->ref == ref)
                                    ref.file = sample->ref.file;
        }
    }

}

/** One background load. Its thread touches nothing but the job itself, the copies it was
    started with and the processor's format manager (which outlives the loader, and so every
    job): a job that is cancelled can be left to stop on its own. */
struct BankLoader::Job
{
    BankDescription bank;
    std::function<void (const LoadReport&)> onDone;
    std::function<void()> beforeDecoding;
    std::atomic<bool> cancelFlag { false };
    std::atomic<bool> finished { false };
    std::atomic<int> filesDone { 0 }, filesTotal { 0 };
    Decoded result;
    std::thread thread;

    ~Job()
    {
        cancelFlag = true;
        if (thread.joinable())
            thread.join();
    }
};

BankLoader::BankLoader (KestrelboxProcessor& owner) : processor (owner) {}

BankLoader::~BankLoader()
{
    stopTimer();
    // Every thread is told to stop before any is waited for.
    if (job != nullptr)
        job->cancelFlag = true;
    for (auto& j : abandoned)
        j->cancelFlag = true;
    job.reset();
    abandoned.clear();
}

int BankLoader::getFilesDone() const noexcept
{
    return job != nullptr ? job->filesDone.load() : 0;
}

int BankLoader::getFilesTotal() const noexcept
{
    return job != nullptr ? job->filesTotal.load() : 0;
}

BankLoader::SampleCache BankLoader::loadedSamples (const KestrelboxProcessor& processor)
{
    SampleCache samples;
    for (const auto& pad : processor.pads)
        for (const auto& layer : pad.getLayerSet()->layers)
            for (const auto& sample : layer.samples)
                samples.push_back (sample);
    return samples;
}

LoadReport BankLoader::loadNow (const BankDescription& bank)
{
    cancel();
    Decoded decodedBank;
    try { decodedBank = BankDecoder::decode (bank, processor.formatManager, {}, nullptr, loadedSamples (processor)); }
    catch (const std::bad_alloc&) { decodedBank = BankDecoder::outOfMemory (bank); }
    if (decodedBank.report.failed)
    {
        processor.lastReport = decodedBank.report;   // the bank stays as it was
        return decodedBank.report;
    }
    processor.installBank (bank, std::move (decodedBank.sets));
    for (size_t i = 0; i < decodedBank.missingPerPad.size() && i < bank.pads.size(); ++i)
    {
        const int index = bank.pads[i].index;
        if (index >= 0 && index < KestrelboxProcessor::maxPads)
            processor.pads[(size_t) index].missingFiles = decodedBank.missingPerPad[i];
    }
    adoptUnpackedFiles (processor);
    processor.lastReport = decodedBank.report;
    return decodedBank.report;
}

void BankLoader::start (const BankDescription& bank, std::function<void (const LoadReport&)> onDone)
{
    cancel();
    job = std::make_unique<Job>();
    job->bank = bank;
    job->onDone = std::move (onDone);
    job->beforeDecoding = beforeDecoding;
    processor.pendingBank = std::make_unique<BankDescription> (bank);

    auto* j = job.get();
    j->thread = std::thread ([j, &formats = processor.formatManager, reuse = loadedSamples (processor)]
    {
        // The load's boundary: running out of memory here is reported, not the end of the program.
        try
        {
            if (j->beforeDecoding)
                j->beforeDecoding();
            j->result = BankDecoder::decode (j->bank, formats,
                                [j] (int doneCount, int total) { j->filesDone = doneCount; j->filesTotal = total; },
                                &j->cancelFlag, reuse);
        }
        catch (const std::bad_alloc&)
        {
            j->result = BankDecoder::outOfMemory (j->bank);
        }
        j->finished = true;
    });
    startTimerHz (30);
}

void BankLoader::cancel()
{
    if (job == nullptr)
        return;
    // Never waits: a file being decoded can take a second or more, and the window (or a host)
    // would freeze for that long. The thread is told to stop and left to; the timer joins it
    // once it has, and its result goes with it unused.
    job->cancelFlag = true;
    auto onDone = std::move (job->onDone);
    abandoned.push_back (std::move (job));
    processor.pendingBank.reset();
    startTimerHz (30);
    if (onDone)
    {
        LoadReport report;
        report.failed = true;
        report.failure = "cancelled";
        onDone (report);
    }
}

void BankLoader::timerCallback()
{
    releaseStoppedJobs();
    if (job != nullptr && job->finished.load())
        finish();
    if (job == nullptr && abandoned.empty())
        stopTimer();
}

void BankLoader::releaseStoppedJobs()
{
    // A finished thread is joined at once; the others are left for a later tick.
    abandoned.erase (std::remove_if (abandoned.begin(), abandoned.end(),
                                     [] (const std::unique_ptr<Job>& j) { return j->finished.load(); }),
                     abandoned.end());
}

void BankLoader::finish()
{
    if (abandoned.empty())
        stopTimer();
    auto done = std::move (job);
    if (done->thread.joinable())
        done->thread.join();
    processor.pendingBank.reset();

    if (done->result.report.failed)
    {
        processor.lastReport = done->result.report;   // the bank stays as it was
        if (done->onDone)
            done->onDone (done->result.report);
        return;
    }
    processor.installBank (done->bank, std::move (done->result.sets));
    for (size_t i = 0; i < done->result.missingPerPad.size() && i < done->bank.pads.size(); ++i)
    {
        const int index = done->bank.pads[i].index;
        if (index >= 0 && index < KestrelboxProcessor::maxPads)
            processor.pads[(size_t) index].missingFiles = done->result.missingPerPad[i];
    }
    adoptUnpackedFiles (processor);
    processor.lastReport = done->result.report;
    if (done->onDone)
        done->onDone (done->result.report);
}
