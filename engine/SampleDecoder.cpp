#include "SampleDecoder.h"
#include "AiffHeaderCheck.h"
#include "Mp3Decoder.h"
#include "WavHeaderCheck.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
    constexpr int maxChannels = 64;

    // Compressed formats cannot hold more frames than this per byte of file (digital silence in
    // FLAC comes to a few hundred); a header claiming more is nonsense and is refused.
    constexpr juce::int64 maxCompressedFramesPerByte = 1024;

    bool isUncompressedPcm (const juce::AudioFormatReader& reader)
    {
        const auto format = reader.getFormatName();
        return format.startsWithIgnoreCase ("WAV") || format.startsWithIgnoreCase ("AIFF");
    }

    /** The most frames this file can really hold: for PCM the audio bytes present (or, without
        a WAV header to tell, the file's size), for compressed formats a generous bound. */
    juce::int64 framesTheFileCanHold (const juce::AudioFormatReader& reader, juce::int64 fileBytes,
                                      const WavHeaderCheck::Result& wav)
    {
        if (isUncompressedPcm (reader))
        {
            const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) juce::jmax (1u, reader.bitsPerSample / 8);
            const auto audioBytes = wav.dataBytesPresent >= 0 ? wav.dataBytesPresent : fileBytes;
            return audioBytes / juce::jmax ((juce::int64) 1, bytesPerFrame);
        }
        return fileBytes * maxCompressedFramesPerByte;
    }
}

const juce::StringArray& SampleDecoder::acceptedExtensions()
{
    static const juce::StringArray extensions { ".wav", ".aiff", ".aif", ".flac", ".ogg", ".mp3" };
    return extensions;
}

bool SampleDecoder::hasAcceptedExtension (const juce::File& file)
{
    return acceptedExtensions().contains (file.getFileExtension().toLowerCase());
}

std::unique_ptr<LayerSample> SampleDecoder::decode (const juce::File& file, juce::AudioFormatManager& formatManager)
{
    if (! file.existsAsFile())
        return nullptr;

    // JUCE's WAV reader trusts chunk sizes and frame widths; vet them before it sees the file.
    const auto wav = WavHeaderCheck::inspect (file);
    if (! wav.safe || ! AiffHeaderCheck::isSafeToOpen (file))
        return nullptr;

    // MP3 files (chosen by extension, as the format manager would) go to the platform decoder.
    if (file.hasFileExtension (".mp3"))
        return Mp3Decoder::decode (file);

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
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
    const juce::int64 frames = std::min (claimed, framesTheFileCanHold (*reader, file.getSize(), wav));
    if (frames <= 0)
        return nullptr;

    auto sample = std::make_unique<LayerSample>();
    sample->buffer.setSize ((int) reader->numChannels, (int) frames);
    if (! reader->read (&sample->buffer, 0, (int) frames, 0, true, true))
        return nullptr;

    sample->sampleRate = rate;
    sample->file = file;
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
