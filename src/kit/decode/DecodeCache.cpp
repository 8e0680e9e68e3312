/*
 * Shares decoded samples across the process through one mutex-guarded map of weak pointers, so the
 * map itself keeps no sample alive. Both lookup and registration build their key from a fresh stat
 * of the file. Registration attaches a deleter that carries the key, and that deleter removes the
 * entry when the last owner lets go.
 */
#include "kit/decode/DecodeCache.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <tuple>

namespace
{
    struct Key
    {
        juce::String path, member;
        dev_t device = 0;
        ino_t inode = 0;
        juce::int64 size = 0, modifiedSeconds = 0, modifiedNanoseconds = 0, offset = 0, length = -1;

        bool operator< (const Key& o) const
        {
            return std::tie (path, member, device, inode, size, modifiedSeconds, modifiedNanoseconds, offset, length)
                 < std::tie (o.path, o.member, o.device, o.inode, o.size, o.modifiedSeconds, o.modifiedNanoseconds, o.offset, o.length);
        }
    };

    // Fills the key from what stat reports now, following symbolic links. False when the path
    // cannot be reached or is not a regular file, and the key must then not be used.
    bool keyOf (const SampleRef& ref, const juce::File& readFrom, Key& key)
    {
        struct stat info {};
        if (::stat (readFrom.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
            return false;
        key.path = readFrom.getFullPathName();
        key.member = ref.isInArchive() ? ref.archive.getFullPathName() + "\n" + ref.member : juce::String();
        key.device = info.st_dev;
        key.inode = info.st_ino;
        key.size = (juce::int64) info.st_size;
        key.modifiedSeconds = (juce::int64) info.st_mtim.tv_sec;
        key.modifiedNanoseconds = (juce::int64) info.st_mtim.tv_nsec;
        key.offset = ref.offset;
        key.length = ref.length;
        return true;
    }

    struct Entry
    {
        std::weak_ptr<const LayerSample> sample;
        const LayerSample* address = nullptr;   // to tell, once it has expired, whose entry this is
    };

    struct Cache
    {
        std::mutex lock;
        std::map<Key, Entry> entries;
    };

    Cache& cache()
    {
        // Never destroyed: samples may outlive static destruction order (a host's last instance).
        static auto* c = new Cache();
        return *c;
    }

    /** Frees a shared sample and forgets its entry, on whichever thread lets it go last. */
    struct Forget
    {
        Key key;
        void operator() (const LayerSample* sample) const
        {
            {
                auto& c = cache();
                std::lock_guard<std::mutex> held (c.lock);
                // Once the last owner has let go, another thread may register a new sample under
                // this key before the lock is taken here. The address then differs and the newer
                // entry stays. Deleting only afterwards means no new sample can have reused this
                // address.
                if (auto it = c.entries.find (key); it != c.entries.end() && it->second.address == sample)
                    c.entries.erase (it);
            }
            delete sample;
        }
    };
}

std::shared_ptr<const LayerSample> DecodeCache::find (const SampleRef& ref, const juce::File& readFrom)
{
    Key key;
    if (! keyOf (ref, readFrom, key))
        return nullptr;
    auto& c = cache();
    std::lock_guard<std::mutex> held (c.lock);
    if (auto it = c.entries.find (key); it != c.entries.end())
        return it->second.sample.lock();
    return nullptr;
}

std::shared_ptr<const LayerSample> DecodeCache::remember (const SampleRef& ref, const juce::File& readFrom,
                                                          std::unique_ptr<LayerSample> decoded)
{
    if (decoded == nullptr)
        return nullptr;
    Key key;
    // Without a key the caller still gets its sample, with an ordinary deleter and no entry to
    // forget.
    if (! keyOf (ref, readFrom, key))
        return std::shared_ptr<const LayerSample> (std::move (decoded));

    auto& c = cache();
    std::unique_lock<std::mutex> held (c.lock);
    if (auto it = c.entries.find (key); it != c.entries.end())
        if (auto already = it->second.sample.lock())
            return already;   // ours is freed as this returns, outside the lock

    const auto* address = decoded.get();
    std::shared_ptr<const LayerSample> shared (decoded.release(), Forget { key });
    // Overwrites an expired entry if one is left.
    c.entries[key] = { shared, address };
    return shared;
}

int DecodeCache::numLive()
{
    auto& c = cache();
    std::lock_guard<std::mutex> held (c.lock);
    int live = 0;
    // Expired entries can linger until their deleter gets the lock, so the map's size could
    // overcount.
    for (auto& e : c.entries)
        live += e.second.sample.expired() ? 0 : 1;
    return live;
}
