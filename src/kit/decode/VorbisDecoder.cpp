/*
 * Decodes a whole Ogg Vorbis file into a LayerSample, or gives null at the first sign that it is
 * incomplete. decode() first has libogg look at the file's tail for an end-of-stream mark, then
 * rewinds and lets libvorbisfile read the same JUCE stream through three callbacks. The audio is
 * gathered in one growing vector per channel, and is copied to the sample's buffer only once the
 * length is known to be right.
 */
#include "kit/decode/VorbisDecoder.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <limits>
#include <vector>

namespace
{
    constexpr int maxChannels = 64;

    // Follows fread: the result counts whole items, not bytes. One call gives at most 1 MiB, which
    // keeps the length within read()'s int; a short count is allowed and the library asks again. A
    // negative result from read() becomes 0, as the return type is unsigned.
    size_t readBytes (void* buffer, size_t size, size_t count, void* source)
    {
        auto* in = static_cast<juce::InputStream*> (source);
        const auto wanted = (juce::int64) (size * count);
        if (size == 0 || wanted <= 0)
            return 0;
        const auto got = in->read (buffer, (int) std::min (wanted, (juce::int64) (1 << 20)));
        return got > 0 ? (size_t) got / size : 0;
    }

    int seekTo (void* source, ogg_int64_t offset, int whence)
    {
        auto* in = static_cast<juce::InputStream*> (source);
        juce::int64 target = offset;
        if (whence == SEEK_CUR)
            target += in->getPosition();
        else if (whence == SEEK_END)
            target += in->getTotalLength();
        // The end itself is a valid target, because the library seeks there to learn the file's
        // length. Anything outside the file is refused before the stream moves.
        if (target < 0 || target > in->getTotalLength())
            return -1;
        return in->setPosition (target) ? 0 : -1;
    }

    long position (void* source)
    {
        return (long) static_cast<juce::InputStream*> (source)->getPosition();
    }

    /** True when the last whole page of the file ends its logical stream. A file cut short
        decodes cleanly up to its last whole page, whose granule position then gives the decoder
        a length that agrees; only the missing end-of-stream mark tells. */
    bool endsWithEndOfStream (juce::InputStream& in)
    {
        // A page is at most 65307 bytes, so the last whole one starts within this many.
        constexpr juce::int64 tailBytes = 2 * 65536;
        const auto total = in.getTotalLength();
        // A file of 1,000,000 bytes is read from 868,928; one shorter than the tail is read from
        // its start.
        const auto start = std::max ((juce::int64) 0, total - tailBytes);
        if (! in.setPosition (start))
            return false;

        ogg_sync_state sync;
        ogg_sync_init (&sync);
        const auto size = (long) (total - start);
        bool lastEnds = false;
        if (auto* buffer = ogg_sync_buffer (&sync, size))
        {
            const auto got = in.read (buffer, (int) size);
            if (got > 0 && ogg_sync_wrote (&sync, got) == 0)
            {
                ogg_page page;
                // The tail mostly begins inside a page, so the first results can be negative while
                // libogg skips to the next page it recognises; the loop carries on past those and
                // ends at 0, when no whole page is left. Each good page overwrites lastEnds, so
                // the last one decides.
                for (int result; (result = ogg_sync_pageout (&sync, &page)) != 0;)
                    if (result > 0)
                        lastEnds = ogg_page_eos (&page) != 0;   // CRC-checked by libogg
            }
        }
        ogg_sync_clear (&sync);
        return lastEnds;
    }

    // Clears the decoder on every way out of decode(), but only once open is set, which happens
    // after the library has accepted the file.
    struct VorbisFile
    {
        OggVorbis_File vf {};
        bool open = false;
        ~VorbisFile()
        {
            if (open)
                ov_clear (&vf);
        }
    };
}

std::unique_ptr<LayerSample> VorbisDecoder::decode (const juce::File& file, juce::int64 maxFrames)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return nullptr;

    // The tail check leaves the stream near its end, and the library starts reading from wherever
    // the stream stands, hence the rewind.
    if (! endsWithEndOfStream (in) || ! in.setPosition (0))
        return nullptr;

    // The null entry is the close callback: the stream belongs to decode(), and being declared
    // before f it outlives the decoder that reads from it.
    const ov_callbacks callbacks { readBytes, seekTo, nullptr, position };
    VorbisFile f;
    if (ov_open_callbacks (&in, &f.vf, nullptr, 0, callbacks) != 0)
        return nullptr;
    f.open = true;

    const auto* info = ov_info (&f.vf, -1);
    if (info == nullptr || info->channels < 1 || info->channels > maxChannels || info->rate <= 0)
        return nullptr;
    // Copied as the reference for the whole file: each later link of a chained stream must match
    // these two values.
    const int channels = info->channels;
    const long rate = info->rate;

    // The sample buffer takes its length as an int, so no caller's limit may go beyond that. The
    // same limit caps the reserve below, whatever length the stream promises.
    maxFrames = std::min (maxFrames, (juce::int64) std::numeric_limits<juce::int32>::max());
    std::vector<std::vector<float>> planes ((size_t) channels);
    const auto promised = ov_pcm_total (&f.vf, -1);
    if (promised > 0)
        for (auto& plane : planes)
            plane.reserve ((size_t) std::min ((juce::int64) promised, maxFrames));

    int link = -1;
    for (;;)
    {
        float** pcm = nullptr;
        int currentLink = 0;
        // Gives up to 4096 frames per channel, often fewer. The pcm pointers belong to the decoder
        // and hold only until the next call, so each block is copied out in this pass.
        const long got = ov_read_float (&f.vf, &pcm, 4096, &currentLink);
        if (got == 0)
            break;
        if (got < 0)
            return nullptr;   // a hole or a broken link: the file is damaged

        // link starts at -1, so the first block is checked too.
        if (currentLink != link)
        {
            const auto* linkInfo = ov_info (&f.vf, currentLink);
            if (linkInfo == nullptr || linkInfo->channels != channels || linkInfo->rate != rate)
                return nullptr;
            link = currentLink;
        }
        // Tested before anything is appended. With a limit of 10,000 frames, two blocks of 4096
        // fit (8192) and a third would make 12,288, so the file is refused rather than shortened.
        if ((juce::int64) planes[0].size() + got > maxFrames)
            return nullptr;
        for (int c = 0; c < channels; ++c)
            planes[(size_t) c].insert (planes[(size_t) c].end(), pcm[c], pcm[c] + got);
    }

    const auto frames = planes[0].size();
    if (frames == 0)
        return nullptr;
    // A seekable stream knows its length from its last page; decoding must reach it.
    if (promised > 0 && (ogg_int64_t) frames < promised)
        return nullptr;

    auto sample = std::make_unique<LayerSample>();
    sample->buffer.setSize (channels, (int) frames);
    for (int c = 0; c < channels; ++c)
        std::copy (planes[(size_t) c].begin(), planes[(size_t) c].end(), sample->buffer.getWritePointer (c));
    sample->sampleRate = (double) rate;
    sample->file = file;
    return sample;
}
