#include "kit/decode/BankDecoder.h"
#include "kit/decode/DecodeCache.h"
#include "kit/PathOrder.h"
#include "kit/decode/DecodedSize.h"
#include "kit/decode/MemoryRoom.h"
#include "kit/decode/PackedFrames.h"
#include "kit/decode/SampleDecoder.h"
#include "kit/SafeFileWriter.h"
#include "kit/ArchiveCache.h"
#include "kit/KitPaths.h"
#include "kit/formats/Sf2File.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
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
                if (const auto byArchive = PathOrder::compare (a.archive.getFullPathName(), b.archive.getFullPathName()); byArchive != 0)
                    return byArchive < 0;
                if (const auto byMember = PathOrder::compare (a.member, b.member); byMember != 0)
                    return byMember < 0;
            }
            const auto pa = a.isInArchive() ? juce::String() : a.file.getFullPathName();
            const auto pb = b.isInArchive() ? juce::String() : b.file.getFullPathName();
            if (const auto byPath = PathOrder::compare (pa, pb); byPath != 0)
                return byPath < 0;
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
    BankDecoder::Decoded refusedForMemory (const BankDescription& bank, const juce::String& why)
    {
        BankDecoder::Decoded result;
        result.report.source = bank.report.source;
        result.report.failed = true;
        result.report.failure = why;
        return result;
    }

    /** Appends strings not listed yet, in the order they come: a kit of tens of thousands of
        missing files lists them without comparing each with every other. */
    struct UniqueAppender
    {
        explicit UniqueAppender (juce::StringArray& l) : list (l), seen (l.begin(), l.end()) {}
        void add (const juce::String& s)
        {
            if (seen.insert (s).second)
                list.add (s);
        }
        juce::StringArray& list;
        std::set<juce::String> seen;
    };

    /** A layer whose variations sound as several samples, or read one channel of a file:
        anything else decodes exactly as lone samples always have. */
    bool hasHits (const LayerDescription& layer)
    {
        if (! layer.hits.empty())
            return true;
        return std::any_of (layer.samples.begin(), layer.samples.end(),
                            [] (const SampleRef& ref) { return ref.fileChannel >= 0; });
    }

    /** A placement a voice can play: finite, in range, on a channel that exists or on none. */
    StreamPlacement playable (const StreamPlacement& p)
    {
        StreamPlacement safe;
        safe.micChannel = p.micChannel >= 0 && p.micChannel < Settings::numMicChannels ? p.micChannel : -1;
        safe.bleed = p.bleed;
        safe.gain = std::isfinite (p.gain) ? juce::jlimit (0.0f, maxLayerGain, p.gain) : 1.0f;
        safe.pan = std::isfinite (p.pan) ? juce::jlimit (-1.0f, 1.0f, p.pan) : 0.0f;
        safe.tuning = std::isfinite (p.tuning) ? juce::jlimit (-maxLayerTuning, maxLayerTuning, p.tuning) : 0.0f;
        return safe;
    }

    juce::String shortNameOf (const SampleRef& ref)
    {
        if (ref.isInArchive())
            return juce::File::createFileWithoutCheckingPath ("/" + ref.member).getFileName();
        return ref.file.getFileName();
    }

    /** One variation decoded: its first playable sample and the rest of its hit. */
    struct AssembledHit
    {
        std::shared_ptr<const LayerSample> first;
        DecodedHit rest;
    };

    /** The streams of one variation that can play. A stream whose file is missing is passed
        over (the lookup lists the file); one reading a channel its file lacks is dropped with
        a line saying so. When the variation's own sample cannot play, the next stream that
        can takes its place, so the rest of the hit still sounds. */
    AssembledHit assembleHit (const SampleRef& own, const HitDescription& description,
                              const std::function<std::shared_ptr<const LayerSample> (const SampleRef&)>& lookup,
                              const std::function<void (const juce::String&)>& dropped)
    {
        AssembledHit hit;
        int beyondBound = 0;
        const auto take = [&] (const SampleRef& ref, const StreamPlacement& placement)
        {
            auto sample = lookup (ref);
            if (sample == nullptr)
                return;
            const int channel = juce::jmax (-1, ref.fileChannel);
            if (channel >= sample->getNumChannels())
            {
                if (dropped)
                    dropped (shortNameOf (ref) + " has " + juce::String (sample->getNumChannels())
                             + (sample->getNumChannels() == 1 ? " channel" : " channels")
                             + "; channel " + juce::String (channel + 1) + " is not there");
                return;
            }
            if (hit.first == nullptr)
            {
                hit.first = std::move (sample);
                hit.rest.first = playable (placement);
                hit.rest.firstChannel = channel;
            }
            else if ((int) hit.rest.others.size() + 1 < LayerSet::maxStreams)
            {
                hit.rest.others.push_back ({ std::move (sample), channel, playable (placement) });
            }
            else
            {
                ++beyondBound;
            }
        };

        take (own, description.first);
        for (const auto& other : description.others)
            take (other.sample, other.placement);

        if (beyondBound > 0 && dropped)
            dropped ("A hit of " + shortNameOf (own) + " has " + juce::String (LayerSet::maxStreams + beyondBound)
                     + " samples; the first " + juce::String (LayerSet::maxStreams) + " play");
        hit.rest.power = std::isfinite (description.power) && description.power >= 0.0f ? description.power : -1.0f;
        return hit;
    }

    juce::String ranOutOfMemory (const BankDescription& bank)
    {
        return kitNameOf (bank) + " could not be loaded: the memory ran out while decoding it";
    }
}

std::unique_ptr<LayerSample> BankDecoder::decodeSample (const SampleRef& ref, juce::AudioFormatManager& formats)
{
    // A SoundFont's sample is read on its own: the file holds every instrument's samples (a
    // General MIDI set is 140 MB) and no audio reader decodes it whole anyway.
    if (! ref.isWholeFile() && SampleDecoder::isRegularFile (ref.file) && Sf2File::isSoundFont (ref.file))
    {
        auto part = std::make_unique<LayerSample>();
        if (! Sf2File::readSample (ref.file, ref.offset, ref.length, part->buffer, part->sampleRate)
            || ! SampleDecoder::hasOnlyFiniteSamples (part->buffer))
            return nullptr;
        // Its 16-bit (or, with the low bytes' chunk, 24-bit) frames, held at that width.
        PackedFrames::packWhereExact (*part);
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
    const auto frames = (juce::int64) whole->getNumFrames();
    const auto first = juce::jlimit ((juce::int64) 0, frames, ref.offset);
    const auto count = ref.length < 0 ? frames - first : juce::jlimit ((juce::int64) 0, frames - first, ref.length);
    if (count <= 0)
        return nullptr;

    auto part = PackedFrames::stretch (*whole, (int) first, (int) count);
    if (part == nullptr)
        throw std::bad_alloc();
    part->file = ref.file;
    part->ref = ref;
    return part;
}

std::shared_ptr<const LayerSet> BankDecoder::assemble (const std::vector<LayerDescription>& layers,
                                                      const std::function<std::shared_ptr<const LayerSample> (const SampleRef&)>& lookup,
                                                      const std::function<void (const juce::String&)>& dropped)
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
        if (hasHits (description))
        {
            for (size_t i = 0; i < description.samples.size(); ++i)
                if (auto hit = assembleHit (description.samples[i], description.hit (i), lookup, dropped); hit.first != nullptr)
                {
                    layer.samples.push_back (std::move (hit.first));
                    layer.hits.push_back (std::move (hit.rest));
                }
            layer.choiceByPower = description.choiceByPower && ! layer.hits.empty();
        }
        else
        {
            for (const auto& ref : description.samples)
                if (auto sample = lookup (ref))
                    layer.samples.push_back (std::move (sample));
        }
        if (! layer.samples.empty() && (int) set->layers.size() < LayerSet::maxLayers)
            set->layers.push_back (std::move (layer));
    }
    std::stable_sort (set->layers.begin(), set->layers.end(),
                      [] (const SampleLayer& a, const SampleLayer& b) { return a.velocityLow < b.velocityLow; });

    for (const auto& layer : set->layers)
        for (const auto& hit : layer.hits)
        {
            set->maxStreamsPerHit = juce::jmax (set->maxStreamsPerHit, 1 + (int) hit.others.size());
            set->micChannelsUsed = juce::jmax (set->micChannelsUsed, hit.first.micChannel + 1);
            for (const auto& other : hit.others)
                set->micChannelsUsed = juce::jmax (set->micChannelsUsed, other.placement.micChannel + 1);
        }
    return set;
}

BankDecoder::Decoded BankDecoder::decode (const BankDescription& bank, juce::AudioFormatManager& formats,
                                        std::function<void (int, int)> progress, const std::atomic<bool>* cancel,
                                        const SampleCache& reuse, std::function<void (juce::int64, juce::int64)> bytesProgress)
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
    // A multichannel recording is decoded once, whole, whichever of its channels each stream
    // reads: the map tells references apart by file and stretch, not by channel.
    const auto want = [&] (SampleRef ref)
    {
        ref.fileChannel = -1;
        if (! decoded.emplace (ref, nullptr).second)
            return;
        if (auto it = known.find (ref); it != known.end())
        {
            decoded[ref] = it->second;
            ++result.report.filesLoaded;
        }
        else
        {
            order.push_back (ref);
        }
    };
    for (const auto& pad : bank.pads)
        for (const auto& layer : pad.layers)
            layer.forEachSample (want);

    auto readable = order;
    const auto held = unpackArchived (readable, result.report);

    // A sample another load of this process holds (another pad, kit or instance) is shared,
    // not decoded again.
    std::vector<std::shared_ptr<const LayerSample>> slots (order.size());
    std::vector<size_t> toDecode;
    std::vector<SampleRef> toMeasure;
    for (size_t i = 0; i < order.size(); ++i)
    {
        if (auto cached = DecodeCache::find (readable[i], readable[i].file))
        {
            slots[i] = std::move (cached);
            continue;
        }
        toDecode.push_back (i);
        toMeasure.push_back (order[i]);
    }
    const int total = (int) toDecode.size();

    // A kit that cannot fit is refused before anything is decoded: running out half-way would
    // end the program (or, caught, waste the minutes spent decoding).
    // The bytes each file comes to: the total refused or not, and the progress shown while they decode.
    const auto sizes = DecodedSize::ofEachSample (toMeasure);
    const auto needed = DecodedSize::ofSamples (toMeasure, sizes);
    if (const auto room = MemoryRoom::available(); room >= 0 && needed > room)
        return refusedForMemory (bank, kitNameOf (bank) + " needs " + DecodedSize::describe (needed) + " decoded; "
                                  + DecodedSize::describe (room) + " is available");

    juce::int64 bytesTotal = 0;
    for (const auto size : sizes)
        bytesTotal += size;

    // The totals at once, so that a window can say how much there is before the first file ends.
    if (progress && total > 0)
        progress (0, total);
    if (bytesProgress && total > 0)
        bytesProgress (0, bytesTotal);

    std::atomic<int> next { 0 }, done { 0 };
    std::atomic<juce::int64> bytesDone { 0 };
    std::atomic<bool> memoryRanOut { false };
    const auto work = [&]
    {
        for (;;)
        {
            if ((cancel != nullptr && cancel->load()) || memoryRanOut.load())
                return;
            const int j = next.fetch_add (1);
            if (j >= total)
                return;
            const auto i = toDecode[(size_t) j];
            // An exception leaving a worker thread ends the program: caught here, reported below.
            try { slots[i] = DecodeCache::remember (readable[i], readable[i].file, decodeSample (readable[i], formats)); }
            catch (const std::bad_alloc&) { memoryRanOut = true; return; }
            const int finished = done.fetch_add (1) + 1;
            if (progress)
                progress (finished, total);
            if (bytesProgress)
                bytesProgress (bytesDone.fetch_add (sizes[(size_t) j]) + sizes[(size_t) j], bytesTotal);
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
        return refusedForMemory (bank, ranOutOfMemory (bank));

    if (cancel != nullptr && cancel->load())
    {
        result.cancelled = true;
        return result;
    }

    std::map<SampleRef, juce::File, RefLess> readFrom;
    UniqueAppender missingFiles (result.report.missing), refusedFiles (result.report.refused);
    for (size_t i = 0; i < order.size(); ++i)
    {
        const auto& ref = order[i];
        const auto& file = readable[i].file;
        decoded[ref] = slots[i];
        readFrom[ref] = file;
        if (slots[i] != nullptr)
        {
            ++result.report.filesLoaded;
            continue;
        }
        // A file that is there but may not be read is no missing file and no bad audio: the
        // fix is a permission, and the report says so.
        const auto path = file.getFullPathName();
        const auto why = unreadableBecause (file);
        if (why == ENOENT || why == ENOTDIR)
            missingFiles.add (path);
        else if (why != 0)
            refusedFiles.add (path + ": " + SafeFile::describeErrno (why));
        else
            refusedFiles.add (path + ": " + SampleDecoder::describeRefusal (file));
    }

    UniqueAppender droppedStreams (result.report.dropped);
    for (const auto& pad : bank.pads)
    {
        juce::StringArray missing;
        UniqueAppender missingOfPad (missing);
        auto set = assemble (pad.layers, [&] (const SampleRef& ref)
        {
            auto found = decoded[ref];
            if (found == nullptr)
                missingOfPad.add ((ref.isInArchive() ? readFrom[ref] : ref.file).getFullPathName());
            return found;
        }, [&] (const juce::String& why) { droppedStreams.add (why); });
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

BankDecoder::Decoded BankDecoder::outOfMemory (const BankDescription& bank)
{
    return refusedForMemory (bank, ranOutOfMemory (bank));
}
