#pragma once

#include "model/SampleLayer.h"

#include <memory>

/** Every sample decoded in this process, by weak reference: a file that several pads, kits or
    plug-in instances use is decoded once and shared. A sample is known by the identity of the
    file it was read from (path, device and inode, size, modification time to the nanosecond),
    its stretch and, for a sample inside an archive, the archive's member; a file changed since
    is decoded again. An entry goes when the last user of its sample lets it go.

    Thread-safe: the loader threads of several instances use it at once. Never the audio thread
    (it locks, and the last user of a sample frees it outside the audio thread anyway). */
namespace DecodeCache
{
    /** any but audio: the live sample decoded from `readFrom` (the file itself, or the unpacked
        copy of an archive's member) for `ref`'s stretch and member, or null. */
    std::shared_ptr<const LayerSample> find (const SampleRef& ref, const juce::File& readFrom);

    /** any but audio: keeps track of a sample just decoded from `readFrom` for `ref`, and
        returns it as the loads share it: the one already there, when another thread decoded the
        same file meanwhile. A file that cannot be identified is not remembered. */
    std::shared_ptr<const LayerSample> remember (const SampleRef& ref, const juce::File& readFrom,
                                                 std::unique_ptr<LayerSample> decoded);

    /** any but audio: how many decoded samples are alive and known (for tests). */
    int numLive();
}
