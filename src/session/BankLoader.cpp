#include "session/BankLoader.h"
#include "kit/decode/DecodedSize.h"
#include "plugin/KestrelboxProcessor.h"
#include "kit/decode/MemoryRoom.h"
#include "kit/decode/SampleDecoder.h"
#include "kit/SafeFileWriter.h"
#include "kit/ArchiveCache.h"
#include "kit/KitPaths.h"
#include "kit/formats/Sf2File.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <new>
#include <system_error>

namespace
{
    struct RefLess
    {
        bool operator() (const SampleRef& a, const SampleRef& b) const
        {
            // A sample inside an archive is the archive's member, wherever it was unpacked.
            if (a.isInArchive() != b.isInArchive()) return a.isInArchive();
            if (a.isInArchive())
            {
                const auto aa = a.archive.getFullPathName(), ab = b.archive.getFullPathName();
                if (aa != ab) return aa < ab;
                if (a.member != b.member) return a.member < b.member;
            }
            const auto pa = a.isInArchive() ? juce::String() : a.file.getFullPathName();
            const auto pb = b.isInArchive() ? juce::String() : b.file.getFullPathName();
            if (pa != pb) return pa < pb;
            if (a.offset != b.offset) return a.offset < b.offset;
            return a.length < b.length;
        }
    };

    /** Points each sample inside an archive at its unpacked copy, unpacking the archive again
        when the cache lost it (evicted, or the cache cleared). The leases keep the copies in
        the cache while they are decoded. A sample that cannot be had this way is pointed at
        where it would be inside the archive, which names it in the report. */
    std::vector<ArchiveCache::Lease> unpackArchived (std::vector<SampleRef>& refs, LoadReport& report)
    {
        std::vector<ArchiveCache::Lease> leases;
        std::map<juce::String, size_t> byArchive;
        for (auto& ref : refs)
        {
            if (! ref.isInArchive())
                continue;
            const auto key = ref.archive.getFullPathName();
            auto it = byArchive.find (key);
            if (it == byArchive.end())
            {
                LoadReport unpacking;   // what it refused was said when the kit was first read
                auto lease = ArchiveCache::open (ref.archive, ArchiveCache::defaultFolder(), unpacking);
                if (! lease.isValid() && ref.archive.existsAsFile())
                    report.refused.addIfNotAlreadyThere (key + ": " + unpacking.failure);
                it = byArchive.emplace (key, leases.size()).first;
                leases.push_back (std::move (lease));
            }
            const auto& lease = leases[it->second];
            const auto inside = lease.isValid() ? lease.folder().getChildFile (ref.member) : juce::File();
            if (lease.isValid() && KitPaths::isInside (inside, lease.folder()) && inside.existsAsFile())
            {
                ref.file = inside;
                continue;
            }
            // A missing archive is what the user finds again (the window relinks by it); a
            // member the archive lacks is named inside it. A member reaching out of the archive
            // is never followed.
            if (! ref.archive.exists())
            {
                ref.file = ref.archive;
                continue;
            }
            auto named = ref.archive.getChildFile (ref.member);
            if (! KitPaths::isInside (named, ref.archive))
                named = ref.archive.getChildFile (juce::File::createLegalFileName (ref.member));
            ref.file = named;
        }
        return leases;
    }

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

    /** The most semitones a layer's own tuning may add (any more is a damaged file). */
    constexpr float maxLayerTuning = 48.0f;
    /** The most a layer's gain may raise its samples (+24 dB). */
    constexpr float maxLayerGain = 16.0f;

    /** 0 when the file opens for reading, else the errno that stops it. */
    int unreadableBecause (const juce::File& file)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return errno;
        ::close (fd);
        return 0;
    }

    juce::String kitNameOf (const BankDescription& bank)
    {
        if (bank.report.source.isNotEmpty()) return bank.report.source;
        if (bank.name.isNotEmpty()) return bank.name;
        return "The kit";
    }

    /** A load that could not have the memory it needs: nothing is installed. */
    BankLoader::Decoded outOfMemory (const BankDescription& bank, const juce::String& why)
    {
        BankLoader::Decoded result;
        result.report.source = bank.report.source;
        result.report.failed = true;
        result.report.failure = why;
        return result;
    }

    juce::String ranOutOfMemory (const BankDescription& bank)
    {
        return kitNameOf (bank) + " could not be loaded: the memory ran out while decoding it";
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

std::unique_ptr<LayerSample> BankLoader::decodeSample (const SampleRef& ref, juce::AudioFormatManager& formats)
{
    // A SoundFont's sample is read on its own: the file holds every instrument's samples (a
    // General MIDI set is 140 MB) and no audio reader decodes it whole anyway.
    if (! ref.isWholeFile() && SampleDecoder::isRegularFile (ref.file) && Sf2File::isSoundFont (ref.file))
    {
        auto part = std::make_unique<LayerSample>();
        if (! Sf2File::readSample (ref.file, ref.offset, ref.length, part->buffer, part->sampleRate)
            || ! SampleDecoder::hasOnlyFiniteSamples (part->buffer))
            return nullptr;
        part->file = ref.file;
        part->ref = ref;
        return part;
    }

    auto whole = SampleDecoder::decode (ref.file, formats);
    if (whole == nullptr)
        return nullptr;
    whole->ref = ref;
    if (ref.isWholeFile())
        return whole;

    // A stretch inside a larger file: the frames asked for, bounded by what the file holds.
    const auto frames = (juce::int64) whole->buffer.getNumSamples();
    const auto first = juce::jlimit ((juce::int64) 0, frames, ref.offset);
    const auto count = ref.length < 0 ? frames - first : juce::jlimit ((juce::int64) 0, frames - first, ref.length);
    if (count <= 0)
        return nullptr;

    auto part = std::make_unique<LayerSample>();
    part->buffer.setSize (whole->buffer.getNumChannels(), (int) count);
    for (int c = 0; c < whole->buffer.getNumChannels(); ++c)
        part->buffer.copyFrom (c, 0, whole->buffer, c, (int) first, (int) count);
    part->sampleRate = whole->sampleRate;
    part->file = ref.file;
    part->ref = ref;
    return part;
}

std::shared_ptr<const LayerSet> BankLoader::assemble (const std::vector<LayerDescription>& layers,
                                                      const std::function<std::shared_ptr<const LayerSample> (const SampleRef&)>& lookup)
{
    auto set = LayerSet::makeEmpty();
    for (const auto& description : layers)
    {
        SampleLayer layer;
        const float low = std::isfinite (description.velocityLow) ? juce::jlimit (0.0f, 1.0f, description.velocityLow) : 0.0f;
        const float high = std::isfinite (description.velocityHigh) ? juce::jlimit (0.0f, 1.0f, description.velocityHigh) : 1.0f;
        layer.velocityLow = juce::jmin (low, high);
        layer.velocityHigh = juce::jmax (low, high);
        layer.gain = std::isfinite (description.gain) ? juce::jlimit (0.0f, maxLayerGain, description.gain) : 1.0f;
        layer.tuning = std::isfinite (description.tuning) ? juce::jlimit (-maxLayerTuning, maxLayerTuning, description.tuning) : 0.0f;
        for (const auto& ref : description.samples)
            if (auto sample = lookup (ref))
                layer.samples.push_back (std::move (sample));
        if (! layer.samples.empty() && (int) set->layers.size() < LayerSet::maxLayers)
            set->layers.push_back (std::move (layer));
    }
    std::stable_sort (set->layers.begin(), set->layers.end(),
                      [] (const SampleLayer& a, const SampleLayer& b) { return a.velocityLow < b.velocityLow; });
    return set;
}

BankLoader::Decoded BankLoader::decode (const BankDescription& bank, juce::AudioFormatManager& formats,
                                        std::function<void (int, int)> progress, const std::atomic<bool>* cancel,
                                        const SampleCache& reuse)
{
    Decoded result;
    result.report = bank.report;
    // The counts are what decoding gave, not what the bank promised (an importer
    // counts what it described; counting both would report every kit twice over).
    result.report.padsLoaded = result.report.layersLoaded = result.report.filesLoaded = 0;

    std::map<SampleRef, std::shared_ptr<const LayerSample>, RefLess> known;
    for (const auto& sample : reuse)
        if (sample != nullptr)
            known.emplace (sample->ref, sample);

    // Every distinct sample once, however many pads or layers name it.
    std::map<SampleRef, std::shared_ptr<const LayerSample>, RefLess> decoded;
    std::vector<SampleRef> order;
    for (const auto& pad : bank.pads)
        for (const auto& layer : pad.layers)
            for (const auto& ref : layer.samples)
                if (decoded.emplace (ref, nullptr).second)
                {
                    if (auto it = known.find (ref); it != known.end())
                    {
                        decoded[ref] = it->second;
                        ++result.report.filesLoaded;
                    }
                    else
                    {
                        order.push_back (ref);
                    }
                }

    auto readable = order;
    const auto held = unpackArchived (readable, result.report);

    const int total = (int) order.size();

    // A kit that cannot fit is refused before anything is decoded: running out half-way would
    // end the program (or, caught, waste the minutes spent decoding).
    const auto needed = DecodedSize::ofSamples (order);
    if (const auto room = MemoryRoom::available(); room >= 0 && needed > room)
        return outOfMemory (bank, kitNameOf (bank) + " needs " + DecodedSize::describe (needed) + " decoded; "
                                  + DecodedSize::describe (room) + " is available");

    std::vector<std::shared_ptr<const LayerSample>> slots ((size_t) total);
    std::atomic<int> next { 0 }, done { 0 };
    std::atomic<bool> memoryRanOut { false };
    const auto work = [&]
    {
        for (;;)
        {
            if ((cancel != nullptr && cancel->load()) || memoryRanOut.load())
                return;
            const int i = next.fetch_add (1);
            if (i >= total)
                return;
            // An exception leaving a worker thread ends the program: caught here, reported below.
            try { slots[(size_t) i] = decodeSample (readable[(size_t) i], formats); }
            catch (const std::bad_alloc&) { memoryRanOut = true; return; }
            const int finished = done.fetch_add (1) + 1;
            if (progress)
                progress (finished, total);
        }
    };

    const int threads = juce::jlimit (1, 64, juce::jmin (total, (int) std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t)
    {
        // Out of threads (or of the address space their stacks take): fewer workers do it all.
        try { workers.emplace_back (work); }
        catch (const std::system_error&) { break; }
    }
    work();
    for (auto& w : workers)
        w.join();

    if (memoryRanOut)
        return outOfMemory (bank, ranOutOfMemory (bank));

    if (cancel != nullptr && cancel->load())
    {
        result.cancelled = true;
        return result;
    }

    std::map<SampleRef, juce::File, RefLess> readFrom;
    for (int i = 0; i < total; ++i)
    {
        const auto& ref = order[(size_t) i];
        const auto& file = readable[(size_t) i].file;
        decoded[ref] = slots[(size_t) i];
        readFrom[ref] = file;
        if (slots[(size_t) i] != nullptr)
        {
            ++result.report.filesLoaded;
            continue;
        }
        // A file that is there but may not be read is no missing file and no bad audio: the
        // fix is a permission, and the report says so.
        const auto path = file.getFullPathName();
        const auto why = unreadableBecause (file);
        if (why == ENOENT || why == ENOTDIR)
            result.report.missing.addIfNotAlreadyThere (path);
        else if (why != 0)
            result.report.refused.addIfNotAlreadyThere (path + ": " + SafeFile::describeErrno (why));
        else
            result.report.refused.addIfNotAlreadyThere (path + ": " + SampleDecoder::describeRefusal (file));
    }

    for (const auto& pad : bank.pads)
    {
        juce::StringArray missing;
        auto set = assemble (pad.layers, [&] (const SampleRef& ref)
        {
            auto found = decoded[ref];
            if (found == nullptr)
                missing.addIfNotAlreadyThere ((ref.isInArchive() ? readFrom[ref] : ref.file).getFullPathName());
            return found;
        });
        if (! set->layers.empty())
        {
            ++result.report.padsLoaded;
            result.report.layersLoaded += (int) set->layers.size();
        }
        result.sets.push_back (std::move (set));
        result.missingPerPad.push_back (missing);
    }
    return result;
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
    try { decodedBank = decode (bank, processor.formatManager, {}, nullptr, loadedSamples (processor)); }
    catch (const std::bad_alloc&) { decodedBank = outOfMemory (bank, ranOutOfMemory (bank)); }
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
            j->result = decode (j->bank, formats,
                                [j] (int doneCount, int total) { j->filesDone = doneCount; j->filesTotal = total; },
                                &j->cancelFlag, reuse);
        }
        catch (const std::bad_alloc&)
        {
            j->result = outOfMemory (j->bank, ranOutOfMemory (j->bank));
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
