#include "kit/decode/SampleDecoder.h"
#include "model/FiniteSamples.h"
#include "kit/decode/AiffHeaderCheck.h"
#include "kit/decode/FlacDecoder.h"
#include "kit/decode/Mp3Decoder.h"
#include "kit/decode/PackedFrames.h"
#include "kit/decode/SndfileDecoder.h"
#include "kit/decode/VorbisDecoder.h"
#include "kit/decode/WavHeaderCheck.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <thread>
#include <vector>

namespace
{
    constexpr int maxChannels = 64;
    constexpr int headerBytesToRead = 1 << 16;
    constexpr int maxWavHeaderBytes = 1 << 24;   // the audio of a WAV must start within this

    // Compressed formats cannot hold more frames than this per byte of file (digital silence in
    // FLAC comes to a few hundred); a stream claiming more is nonsense and is refused.
    constexpr juce::int64 maxCompressedFramesPerByte = 1024;

    enum class Kind { unknown, wav, aiff, flac, oggVorbis, mpeg, sndfile, wavPack };

    bool startsWith (const juce::MemoryBlock& head, size_t offset, const char* id)
    {
        const auto n = std::strlen (id);
        return head.getSize() >= offset + n && std::memcmp (static_cast<const char*> (head.getData()) + offset, id, n) == 0;
    }

    /** The length of an ID3v2 tag at the start, or 0 (both FLAC and MP3 files may carry one). */
    size_t id3TagLength (const juce::MemoryBlock& head)
    {
        if (! startsWith (head, 0, "ID3") || head.getSize() < 10)
            return 0;
        const auto* b = static_cast<const juce::uint8*> (head.getData());
        if (((b[6] | b[7] | b[8] | b[9]) & 0x80) != 0)
            return 0;
        const size_t body = ((size_t) b[6] << 21) | ((size_t) b[7] << 14) | ((size_t) b[8] << 7) | (size_t) b[9];
        return 10 + body + ((b[5] & 0x10) != 0 ? 10 : 0);
    }

    bool isMpegFrameSync (const juce::MemoryBlock& head, size_t offset)
    {
        const auto* b = static_cast<const juce::uint8*> (head.getData());
        return head.getSize() >= offset + 2 && b[offset] == 0xff && (b[offset + 1] & 0xe0) == 0xe0;
    }

    Kind kindOf (const juce::MemoryBlock& head)
    {
        if (SndfileDecoder::handles (head.getData(), head.getSize()))
            return Kind::sndfile;
        if (startsWith (head, 0, "wvpk"))
            return Kind::wavPack;
        if ((startsWith (head, 0, "RIFF") || startsWith (head, 0, "RF64")) && startsWith (head, 8, "WAVE"))
            return Kind::wav;
        if (startsWith (head, 0, "FORM") && (startsWith (head, 8, "AIFF") || startsWith (head, 8, "AIFC")))
            return Kind::aiff;
        if (startsWith (head, 0, "fLaC"))
            return Kind::flac;
        if (startsWith (head, 0, "OggS"))
            return Kind::oggVorbis;
        if (const auto tag = id3TagLength (head); tag > 0)
            return startsWith (head, tag, "fLaC") ? Kind::flac : Kind::mpeg;
        if (isMpegFrameSync (head, 0))
            return Kind::mpeg;
        return Kind::unknown;
    }

    /** The registered reader for an extension, or the given fallback when there is none. */
    juce::AudioFormat& formatFor (juce::AudioFormatManager& manager, const char* extension, juce::AudioFormat& fallback)
    {
        if (auto* registered = manager.findFormatForFileExtension (extension))
            return *registered;
        return fallback;
    }

    std::unique_ptr<LayerSample> decodePcm (const juce::File& file, Kind kind, const juce::MemoryBlock& head,
                                            juce::AudioFormatManager& formatManager)
    {
        const auto fileBytes = file.getSize();
        juce::int64 audioBytes = fileBytes;
        juce::int64 readableBytes = fileBytes;

        if (kind == Kind::wav)
        {
            // JUCE's WAV reader trusts chunk sizes and frame widths; vet them before it sees the file.
            auto wav = WavHeaderCheck::inspect (head.getData(), head.getSize(), fileBytes);
            if (wav.safe && wav.dataEnd < 0 && (juce::int64) head.getSize() < fileBytes)
            {
                // Metadata longer than the first read (pictures, long notes): look further.
                juce::MemoryBlock longer;
                juce::FileInputStream in (file);
                if (! in.openedOk())
                    return nullptr;
                in.readIntoMemoryBlock (longer, maxWavHeaderBytes);
                wav = WavHeaderCheck::inspect (longer.getData(), longer.getSize(), fileBytes);
            }
            if (! wav.safe || wav.dataEnd < 0)
                return nullptr;
            audioBytes = wav.dataBytesPresent;
            readableBytes = wav.dataEnd;
        }
        else if (! AiffHeaderCheck::isSafeToOpen (head.getData(), head.getSize(), fileBytes))
        {
            return nullptr;
        }

        auto fileStream = std::make_unique<juce::FileInputStream> (file);
        if (! fileStream->openedOk())
            return nullptr;
        // The reader sees the file only up to the end of the audio (see WavHeaderCheck).
        auto* stream = new juce::SubregionStream (fileStream.release(), 0, readableBytes, true);

        juce::WavAudioFormat wavFallback;
        juce::AiffAudioFormat aiffFallback;
        auto& format = kind == Kind::wav ? formatFor (formatManager, ".wav", wavFallback)
                                         : formatFor (formatManager, ".aiff", aiffFallback);
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream, true));
        if (reader == nullptr)
            return nullptr;

        const double rate = reader->sampleRate;
        if (reader->numChannels == 0 || reader->numChannels > (unsigned int) maxChannels
            || ! std::isfinite (rate) || rate <= 0.0)
            return nullptr;

        const juce::int64 claimed = reader->lengthInSamples;
        if (claimed <= 0 || claimed > std::numeric_limits<juce::int32>::max())
            return nullptr;

        // A header may claim far more than the file holds; never allocate for frames that are not there.
        const auto bytesPerFrame = (juce::int64) reader->numChannels * (juce::int64) juce::jmax (1u, reader->bitsPerSample / 8);
        const juce::int64 frames = std::min (claimed, audioBytes / juce::jmax ((juce::int64) 1, bytesPerFrame));
        if (frames <= 0)
            return nullptr;

        auto sample = std::make_unique<LayerSample>();
        sample->sampleRate = rate;
        sample->file = file;
        const auto precision = reader->usesFloatingPointData ? SamplePrecision::float32
                                                            : PackedFrames::forIntegerBits ((int) reader->bitsPerSample);
        if (precision == SamplePrecision::float32)
        {
            sample->buffer.setSize ((int) reader->numChannels, (int) frames);
            if (! reader->read (&sample->buffer, 0, (int) frames, 0, true, true))
                return nullptr;
            return sample;
        }

        // Integers, held at the file's own width: read a stretch at a time through a small
        // buffer, so that nothing the size of the whole file is ever held as float.
        if (! PackedFrames::allocate (*sample, precision, (int) reader->numChannels, (int) frames))
            throw std::bad_alloc();
        constexpr int chunk = 1 << 15;
        juce::HeapBlock<int> scratch ((size_t) chunk * reader->numChannels);
        std::vector<int*> planes (reader->numChannels);
        for (unsigned int c = 0; c < reader->numChannels; ++c)
            planes[c] = scratch.get() + (size_t) c * chunk;
        for (juce::int64 start = 0; start < frames; start += chunk)
        {
            const int count = (int) std::min ((juce::int64) chunk, frames - start);
            if (! reader->read (planes.data(), (int) reader->numChannels, start, count, true))
                return nullptr;
            for (unsigned int c = 0; c < reader->numChannels; ++c)
                PackedFrames::storeFullRange (*sample, (int) c, (int) start, planes[c], count);
        }
        return sample;
    }

    std::unique_ptr<LayerSample> decodeByKind (const juce::File& file, juce::AudioFormatManager& formatManager)
    {
        juce::MemoryBlock head;
        {
            juce::FileInputStream in (file);
            if (! in.openedOk())
                return nullptr;
            in.readIntoMemoryBlock (head, headerBytesToRead);
        }
        const auto maxFrames = file.getSize() * maxCompressedFramesPerByte;

        switch (kindOf (head))
        {
            case Kind::wav:
            case Kind::aiff:      return decodePcm (file, kindOf (head), head, formatManager);
            case Kind::flac:      return FlacDecoder::decode (file, maxFrames);
            case Kind::oggVorbis: return VorbisDecoder::decode (file, maxFrames);
            case Kind::mpeg:      return Mp3Decoder::decode (file);
            case Kind::sndfile:   return SndfileDecoder::decode (file);
            case Kind::wavPack:
            case Kind::unknown:   break;
        }
        return nullptr;
    }
}

const juce::StringArray& SampleDecoder::acceptedExtensions()
{
    // WavPack is listed so that a folder's .wv files are reported as refused, not passed over.
    static const juce::StringArray extensions { ".wav", ".aiff", ".aif", ".flac", ".ogg", ".mp3",
                                                ".w64", ".caf", ".au", ".snd", ".voc", ".wv" };
    return extensions;
}

bool SampleDecoder::hasAcceptedExtension (const juce::File& file)
{
    return acceptedExtensions().contains (file.getFileExtension().toLowerCase());
}

juce::String SampleDecoder::describeRefusal (const juce::File& file)
{
    juce::MemoryBlock head;
    if (isRegularFile (file))   // before opening: opening a FIFO blocks
    {
        juce::FileInputStream in (file);
        if (in.openedOk())
            in.readIntoMemoryBlock (head, headerBytesToRead);
    }
    juce::String name;
    switch (kindOf (head))
    {
        case Kind::wavPack:   return "WavPack files are not supported";
        case Kind::wav:       name = "WAV"; break;
        case Kind::aiff:      name = "AIFF"; break;
        case Kind::flac:      name = "FLAC"; break;
        case Kind::oggVorbis: name = "Ogg Vorbis"; break;
        case Kind::mpeg:      name = "MP3"; break;
        case Kind::sndfile:   name = SndfileDecoder::kindName (head.getData(), head.getSize()); break;
        case Kind::unknown:   break;
    }
    if (name.isEmpty() && file.hasFileExtension ("wv"))
        return "WavPack files are not supported";
    if (name.isEmpty())
        return "not a readable audio file";
    return "not a readable audio file (a damaged or unsupported " + name + " file)";
}

bool SampleDecoder::isRegularFile (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool SampleDecoder::hasOnlyFiniteSamples (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        if (! allFinite (buffer.getReadPointer (c), buffer.getNumSamples()))
            return false;
    return true;
}

std::unique_ptr<LayerSample> SampleDecoder::decode (const juce::File& file, juce::AudioFormatManager& formatManager)
{
    // Checked before anything opens the path: opening a FIFO blocks until a writer comes.
    if (! isRegularFile (file) || file.getSize() <= 0)
        return nullptr;

    auto sample = decodeByKind (file, formatManager);
    // Integers are finite by nature; float frames are checked.
    if (sample == nullptr || sample->getNumFrames() <= 0
        || (sample->precision == SamplePrecision::float32 && ! hasOnlyFiniteSamples (sample->buffer)))
        return nullptr;
    return sample;
}

std::vector<std::unique_ptr<LayerSample>> SampleDecoder::decodeAll (const juce::Array<juce::File>& files,
                                                                    juce::AudioFormatManager& formatManager)
{
    std::vector<std::unique_ptr<LayerSample>> results ((size_t) files.size());
    if (files.isEmpty())
        return results;

    const int workers = juce::jlimit (1, files.size(), (int) std::max (1u, std::thread::hardware_concurrency()));
    if (workers == 1)
    {
        for (int i = 0; i < files.size(); ++i)
            results[(size_t) i] = decode (files.getReference (i), formatManager);
        return results;
    }

    // Each worker takes the next undecoded file; results land in their file's slot, so the
    // order is the sequential one whatever finishes first.
    std::atomic<int> next { 0 };
    auto work = [&]
    {
        for (int i = next.fetch_add (1); i < files.size(); i = next.fetch_add (1))
            results[(size_t) i] = decode (files.getReference (i), formatManager);
    };

    std::vector<std::thread> threads;
    threads.reserve ((size_t) workers - 1);
    for (int t = 1; t < workers; ++t)
        threads.emplace_back (work);
    work();
    for (auto& t : threads)
        t.join();

    return results;
}
