/*
 * Encodes float frames into an interleaved little-endian buffer and passes full buffers to the
 * SafeFile::Writer, either directly or through a second thread. The constructor puts a header for
 * zero frames at the front of the buffer; write() appends samples and counts them in dataBytes;
 * commit() pads, drains both buffers and overwrites the header with the final sizes. With the
 * thread running, the two sides trade buffer and spare under behindMutex, and behindBytes says
 * whose turn it is. The first error is kept in error and makes later write() and commit() calls
 * fail.
 */
#include "render/WavFileWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

namespace
{
    constexpr juce::uint64 maxRiffSize = 0xffffffffULL;
    constexpr int extensibleAbove = 2;

    bool isExtensible (int channels) noexcept { return channels > extensibleAbove; }

    /** Bytes before the samples: RIFF header, fmt (16, 18 or 40 bytes), fact for float, data header. */
    juce::uint64 headerSize (WavFileWriter::Format format, int channels) noexcept
    {
        const bool isFloat = format == WavFileWriter::Format::float32;
        const juce::uint64 fmt = isExtensible (channels) ? 40 : (isFloat ? 18 : 16);
        // Stereo 16-bit gives 12 + 8 + 16 + 8 = 44, stereo float 12 + 8 + 18 + 12 + 8 = 58, and
        // float above two channels 80, which is the whole of HeaderBytes.
        return 12 + 8 + fmt + (isFloat ? 12 : 0) + 8;
    }

    /** The header, built in place: at most 80 bytes. */
    struct HeaderBytes
    {
        unsigned char bytes[80] {};
        size_t size = 0;

        void u16 (juce::uint32 v) { for (int i = 0; i < 2; ++i) bytes[size++] = (unsigned char) (v >> (8 * i)); }
        void u32 (juce::uint32 v) { for (int i = 0; i < 4; ++i) bytes[size++] = (unsigned char) (v >> (8 * i)); }
        void tag (const char* t) { for (int i = 0; i < 4; ++i) bytes[size++] = (unsigned char) t[i]; }
    };

    /** Rounds to the nearest step of a signed integer of `bits` bits, clipping to its range;
        NaN becomes 0. */
    juce::int32 quantise (float sample, int bits) noexcept
    {
        const double scale = (double) (1 << (bits - 1));
        const double scaled = (double) sample * scale;
        // Only NaN differs from itself. It has to leave here, because lround has no defined result
        // for it.
        if (! (scaled == scaled))
            return 0;
        // The positive end is one step short: at 16 bits, 1.0 scales to 32768 and is clipped to
        // 32767, while -1.0 gives -32768 exactly.
        const double clipped = juce::jlimit (-scale, scale - 1.0, scaled);
        return (juce::int32) std::lround (clipped);
    }
}

int WavFileWriter::bytesPerSample (Format format) noexcept
{
    switch (format)
    {
        case Format::float32: return 4;
        case Format::int24:   return 3;
        case Format::int16:   return 2;
    }
    return 4;
}

bool WavFileWriter::canHold (Format format, int channels, juce::int64 frames) noexcept
{
    // The bytes of one frame go into a 16-bit header field, hence the 0xffff bound.
    if (channels < 1 || frames < 0 || (juce::int64) channels * bytesPerSample (format) > 0xffff)
        return false;
    const auto frameBytes = (juce::uint64) channels * (juce::uint64) bytesPerSample (format);
    // The RIFF size leaves out its own first 8 bytes but counts the rest of the header, the data
    // and the pad. Stereo 16-bit leaves 4294967295 - 36 - 1 = 4294967258 bytes, or 1073741814
    // whole frames of 4 bytes.
    const auto room = maxRiffSize - (headerSize (format, channels) - 8) - 1;   // the pad byte
    return (juce::uint64) frames <= room / frameBytes;
}

juce::uint64 WavFileWriter::fileSize (Format format, int channels, juce::int64 frames) noexcept
{
    const auto data = (juce::uint64) juce::jmax ((juce::int64) 0, frames) * (juce::uint64) juce::jmax (0, channels)
                    * (juce::uint64) bytesPerSample (format);
    // An odd data size gains a pad byte: three mono 24-bit frames take 44 + 9 + 1 = 54 bytes.
    return headerSize (format, channels) + data + (data & 1);
}

WavFileWriter::WavFileWriter (const juce::File& targetFile, Format f, int channels, double rate, size_t bufferSize,
                              bool writeBehind, const SafeFile::Options& fileOptions)
    : target (targetFile), format (f), numChannels (channels), sampleRate (rate), bufferBytes (std::max (bufferSize, smallestBufferBytes))
{
    // Zero frames tests just the channel count and frame size. The rate test is written as a
    // negation so that NaN is refused too; its upper bound is what the 32-bit rate field holds.
    if (! canHold (format, numChannels, 0) || ! (rate >= 1.0 && rate <= 4294967295.0))
    {
        fail ("unsupported channel count or sample rate");
        return;
    }

    file = std::make_unique<SafeFile::Writer> (target, fileOptions);
    if (! file->isOpen())
    {
        error = file->error();
        return;
    }

    buffer.resize (bufferBytes);
    // With dataBytes still 0 this reserves the header's room. Its length depends on format and
    // channels alone, so the one commit() writes over it fits exactly.
    const auto header = makeHeader();
    std::memcpy (buffer.data(), header.data(), header.size());
    used = header.size();

    if (writeBehind)
    {
        // Same size as buffer, since flushBuffer() swaps the two and write() measures its room by
        // buffer.size().
        spare.resize (bufferBytes);
        try { behind = std::thread ([this] { writeBehindLoop(); }); }
        catch (const std::system_error&) {}   // out of threads: the caller writes each buffer itself
    }
}

WavFileWriter::~WavFileWriter()
{
    // The join has to come before the members are destroyed, as the thread uses file and spare. A
    // buffer already handed over is still dealt with before the thread quits.
    if (behind.joinable())
    {
        {
            const std::lock_guard<std::mutex> lock (behindMutex);
            behindQuit = true;
        }
        behindWake.notify_all();
        behind.join();
    }
    // The SafeFile::Writer removes its temporary unless it was committed.
}

bool WavFileWriter::fail (const juce::String& why)
{
    // The first problem is kept, as later ones tend to follow from it. Returns false so that
    // callers can return the call itself.
    if (error.isEmpty())
        error = "cannot write " + target.getFullPathName() + ": " + why;
    return false;
}

bool WavFileWriter::writeAll (const void* data, size_t size)
{
    return file->write (data, size);
}

void WavFileWriter::writeBehindLoop()
{
    std::unique_lock<std::mutex> lock (behindMutex);
    for (;;)
    {
        behindWake.wait (lock, [this] { return behindQuit || behindBytes > 0; });
        // Woken with nothing to write means behindQuit is set; pending bytes come before quitting.
        if (behindBytes == 0)
            return;
        const auto size = behindBytes;
        // The lock is not held during the write, so the caller can go on filling its buffer. While
        // behindBytes is above 0, spare belongs to this thread.
        lock.unlock();
        const bool ok = ! behindFailed && writeAll (spare.data(), size);
        lock.lock();
        behindFailed = behindFailed || ! ok;
        // Cleared after a failure too, otherwise finishWriteBehind() would wait for ever. Later
        // buffers are then dropped unwritten, because behindFailed stays set.
        behindBytes = 0;
        behindWake.notify_all();
    }
}

bool WavFileWriter::finishWriteBehind()
{
    if (! behind.joinable())
        return true;
    std::unique_lock<std::mutex> lock (behindMutex);
    // Once this wait ends the thread is idle, so the caller may use spare and file, including the
    // file's error text.
    behindWake.wait (lock, [this] { return behindBytes == 0; });
    return ! behindFailed || failWithFileError();
}

bool WavFileWriter::flushBuffer()
{
    if (used == 0)
        return true;

    if (! behind.joinable())
    {
        const bool ok = writeAll (buffer.data(), used);
        used = 0;
        return ok || failWithFileError();
    }

    // The thread must be done with the previous buffer before it gets this one.
    if (! finishWriteBehind())
        return false;
    {
        const std::lock_guard<std::mutex> lock (behindMutex);
        // Swapping exchanges the vectors' storage without copying samples. Setting behindBytes
        // under the same lock is what hands spare to the thread.
        std::swap (buffer, spare);
        behindBytes = used;
    }
    behindWake.notify_all();
    used = 0;
    return true;
}

bool WavFileWriter::write (const float* const* channels, int numFrames)
{
    if (file == nullptr || error.isNotEmpty())
        return false;
    if (numFrames <= 0)
        return true;

    const auto sampleBytes = (size_t) bytesPerSample (format);
    const auto frameBytes = sampleBytes * (size_t) numChannels;
    const auto framesSoFar = (juce::int64) (dataBytes / frameBytes);
    // Checked for the whole call before any frame is encoded, so a refused call adds nothing. It
    // does set error, after which commit() fails as well.
    if (! canHold (format, numChannels, framesSoFar + numFrames))
        return fail ("longer than a WAV file can hold (4 GiB)");

    // As many frames at a time as the buffer holds.
    for (int i = 0; i < numFrames;)
    {
        // Frames are never split between buffers. canHold() caps a frame at 65535 bytes and the
        // buffer has at least 65536, so after a flush one frame or more fits and the loop moves
        // on.
        if (buffer.size() - used < frameBytes && ! flushBuffer())
            return false;
        const int fit = (int) std::min ((buffer.size() - used) / frameBytes, (size_t) (numFrames - i));
        auto* out = buffer.data() + used;
        // Interleaved, little-endian, one sample format per loop.
        const auto encode = [&] (auto&& sample)
        {
            for (int k = i; k < i + fit; ++k)
                for (int c = 0; c < numChannels; ++c)
                    out = sample (channels[c][k], out);
        };
        switch (format)
        {
            case Format::float32:
               #if JUCE_LITTLE_ENDIAN
                // The file's byte order is the machine's: a stereo pair (the usual file)
                // interleaves its samples' bytes as they are, in a loop the compiler vectorises.
                if (numChannels == 2)
                {
                    const float* left = channels[0];
                    const float* right = channels[1];
                    for (int k = i; k < i + fit; ++k, out += 8)
                    {
                        std::memcpy (out, left + k, 4);
                        std::memcpy (out + 4, right + k, 4);
                    }
                    break;
                }
               #endif
                encode ([] (float x, unsigned char* o)
                {
                    juce::uint32 bits;
                    std::memcpy (&bits, &x, 4);
                    for (int b = 0; b < 4; ++b)
                        *o++ = (unsigned char) (bits >> (8 * b));
                    return o;
                });
                break;
            case Format::int24:
                encode ([] (float x, unsigned char* o)
                {
                    // The unsigned cast keeps the two's complement bits, of which the low three
                    // bytes are stored: -2 becomes fe ff ff.
                    const auto v = (juce::uint32) quantise (x, 24);
                    for (int b = 0; b < 3; ++b)
                        *o++ = (unsigned char) (v >> (8 * b));
                    return o;
                });
                break;
            case Format::int16:
                encode ([] (float x, unsigned char* o)
                {
                    const auto v = (juce::uint32) quantise (x, 16);
                    *o++ = (unsigned char) v;
                    *o++ = (unsigned char) (v >> 8);
                    return o;
                });
                break;
        }
        used += (size_t) fit * frameBytes;
        i += fit;
    }
    dataBytes += (juce::uint64) numFrames * frameBytes;
    return true;
}

std::vector<unsigned char> WavFileWriter::makeHeader() const
{
    const bool isFloat = format == Format::float32;
    const auto sampleBytes = (juce::uint32) bytesPerSample (format);
    const auto blockAlign = sampleBytes * (juce::uint32) numChannels;
    const auto rate = (juce::uint32) std::llround (sampleRate);
    const auto frames = (juce::uint32) (dataBytes / blockAlign);
    const auto pad = (juce::uint32) (dataBytes & 1);
    // For 100 frames of stereo 16-bit this is 44 - 8 + 400 + 0 = 436. write() has held the total
    // within 32 bits through canHold().
    const auto riffSize = (juce::uint32) (headerSize (format, numChannels) - 8 + dataBytes + pad);
    const juce::uint32 formatTag = isFloat ? 3 : 1;

    std::vector<unsigned char> out;
    HeaderBytes h;
    h.tag ("RIFF");
    h.u32 (riffSize);
    h.tag ("WAVE");

    h.tag ("fmt ");
    h.u32 (isExtensible (numChannels) ? 40 : (isFloat ? 18 : 16));
    // In the extensible form the real tag moves to the start of the sub-format further down.
    h.u16 (isExtensible (numChannels) ? 0xfffe : formatTag);
    h.u16 ((juce::uint32) numChannels);
    h.u32 (rate);
    // Capped, since a very high rate times the frame size can exceed 32 bits.
    h.u32 ((juce::uint32) juce::jmin ((juce::uint64) 0xffffffffULL, (juce::uint64) rate * blockAlign));
    h.u16 (blockAlign);
    h.u16 (sampleBytes * 8);
    if (isExtensible (numChannels))
    {
        h.u16 (22);               // extension size
        h.u16 (sampleBytes * 8);  // valid bits
        h.u32 (0);                // no speaker positions
        h.u32 (formatTag);        // the sub-format GUID: tag-0000-0010-8000-00aa00389b71
        h.u16 (0x0000);
        h.u16 (0x0010);
        for (auto byte : { 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 })
            h.bytes[h.size++] = (unsigned char) byte;
    }
    else if (isFloat)
    {
        h.u16 (0);                // no extension
    }

    if (isFloat)
    {
        h.tag ("fact");
        h.u32 (4);
        h.u32 (frames);
    }

    h.tag ("data");
    // The pad byte is left out here, although riffSize counts it.
    h.u32 ((juce::uint32) dataBytes);
    jassert (h.size == headerSize (format, numChannels));
    out.assign (h.bytes, h.bytes + h.size);
    return out;
}

bool WavFileWriter::commit()
{
    // A second commit() also ends here and returns false.
    if (file == nullptr || error.isNotEmpty() || committed)
        return fail ("not open");

    if ((dataBytes & 1) != 0)
    {
        // The samples may have filled the buffer to its last byte, leaving no room for the pad.
        if (used == buffer.size() && ! flushBuffer())
            return false;
        buffer[used++] = 0;   // chunks are padded to an even length
    }
    // Both steps are needed: flushBuffer() may just hand the last bytes to the thread, and file
    // must not be used here until that write is over and known to have succeeded.
    if (! flushBuffer() || ! finishWriteBehind())
        return false;

    const auto header = makeHeader();
    // The header goes in before the rename, so the target's name never shows a file with the zero
    // sizes of the first header.
    if (! file->writeAt (0, header.data(), header.size()) || ! file->commit())
        return failWithFileError();

    committed = true;
    return true;
}

bool WavFileWriter::failWithFileError()
{
    // The general message is used when the file gives no reason of its own.
    if (error.isEmpty())
        error = file->error().isNotEmpty() ? file->error() : "cannot write " + target.getFullPathName() + ": write failed";
    return false;
}
