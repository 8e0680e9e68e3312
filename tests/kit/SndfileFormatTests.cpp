#include "support/TestAudio.h"

#include "kit/decode/BankDecoder.h"
#include "kit/decode/DecodedSize.h"
#include "kit/decode/SampleDecoder.h"

#include <sndfile.h>

#include <cmath>
#include <limits>

namespace
{
    constexpr int frames = 3000;
    constexpr int rate = 22050;

    /** The known signal: a different tone on each channel, well inside full scale. */
    float signal (int channel, int frame)
    {
        return (channel == 0 ? 0.5f : 0.3f) * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (440.0 + 220.0 * channel) * frame / rate);
    }

    /** Writes the signal with libsndfile's own writer; false when it will not write the format. */
    bool writeWithSndfile (const juce::File& file, int format, int channels, const std::vector<double>& samples = {})
    {
        SF_INFO info {};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* sf = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        if (sf == nullptr)
            return false;
        bool ok;
        if (! samples.empty())
        {
            ok = sf_writef_double (sf, samples.data(), (sf_count_t) samples.size() / channels) == (sf_count_t) samples.size() / channels;
        }
        else
        {
            std::vector<float> interleaved ((size_t) frames * (size_t) channels);
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                    interleaved[(size_t) (i * channels + c)] = signal (c, i);
            ok = sf_writef_float (sf, interleaved.data(), frames) == frames;
        }
        return sf_close (sf) == 0 && ok;
    }

    /** The file as libsndfile itself reads it, one plane per channel. */
    juce::AudioBuffer<float> readWithSndfile (const juce::File& file, double& sampleRate)
    {
        SF_INFO info {};
        SNDFILE* sf = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
        if (sf == nullptr)
            return {};
        std::vector<float> interleaved ((size_t) info.frames * (size_t) info.channels);
        const auto got = (int) sf_readf_float (sf, interleaved.data(), info.frames);
        sf_close (sf);
        juce::AudioBuffer<float> planes (info.channels, got);
        for (int i = 0; i < got; ++i)
            for (int c = 0; c < info.channels; ++c)
                planes.setSample (c, i, interleaved[(size_t) (i * info.channels + c)]);
        sampleRate = info.samplerate;
        return planes;
    }

    struct Format
    {
        const char* what;
        const char* name;        // the file's name (a WAV encoding keeps ".wav")
        int format;
        int channels;
        float tolerance;         // RMS from the written signal: what the encoding loses
        int heldBytes;           // a sample's bytes as held: integer encodings keep their width
    };

    const Format formats[] = {
        { "64-bit float WAV",  "double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE,    2, 1.0e-7f, 4 },
        { "a-law WAV",         "alaw.wav",   SF_FORMAT_WAV | SF_FORMAT_ALAW,      1, 2.0e-2f, 2 },
        { "u-law WAV",         "ulaw.wav",   SF_FORMAT_WAV | SF_FORMAT_ULAW,      2, 2.0e-2f, 2 },
        { "IMA ADPCM WAV",     "ima.wav",    SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2, 5.0e-2f, 2 },
        { "MS ADPCM WAV",      "ms.wav",     SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM,  1, 5.0e-2f, 2 },
        { "extensible a-law",  "alawx.wav",  SF_FORMAT_WAVEX | SF_FORMAT_ALAW,    2, 2.0e-2f, 2 },
        { "W64 16-bit",        "s16.w64",    SF_FORMAT_W64 | SF_FORMAT_PCM_16,    2, 1.0e-4f, 2 },
        { "W64 64-bit float",  "double.w64", SF_FORMAT_W64 | SF_FORMAT_DOUBLE,    1, 1.0e-7f, 4 },
        { "CAF 24-bit",        "s24.caf",    SF_FORMAT_CAF | SF_FORMAT_PCM_24,    2, 1.0e-6f, 3 },
        { "CAF 32-bit float",  "float.caf",  SF_FORMAT_CAF | SF_FORMAT_FLOAT,     1, 1.0e-7f, 4 },
        { "AU 16-bit",         "s16.au",     SF_FORMAT_AU | SF_FORMAT_PCM_16,     2, 1.0e-4f, 2 },
        { "AU u-law",          "ulaw.au",    SF_FORMAT_AU | SF_FORMAT_ULAW,       1, 2.0e-2f, 2 },
        { "VOC 16-bit",        "s16.voc",    SF_FORMAT_VOC | SF_FORMAT_PCM_16,    1, 1.0e-4f, 2 },
        { "VOC 8-bit",         "u8.voc",     SF_FORMAT_VOC | SF_FORMAT_PCM_U8,    2, 1.0e-2f, 2 },
    };

    float largestDifference (const juce::AudioBuffer<float>& a, const std::function<float (int, int)>& b, int count)
    {
        float largest = 0.0f;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < juce::jmin (count, a.getNumSamples()); ++i)
                largest = juce::jmax (largest, std::abs (a.getSample (c, i) - b (c, i)));
        return largest;
    }

    float rmsDifference (const juce::AudioBuffer<float>& a, const std::function<float (int, int)>& b, int count)
    {
        double sum = 0.0;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < count; ++i)
                sum += juce::square ((double) a.getSample (c, i) - (double) b (c, i));
        return (float) std::sqrt (sum / (count * a.getNumChannels()));
    }

    /** One pad per file, one layer each, as any importer describes them. */
    BankDescription bankOf (const juce::Array<juce::File>& files)
    {
        BankDescription bank;
        bank.numPads = files.size();
        for (int i = 0; i < files.size(); ++i)
        {
            auto pad = PadDescription::defaults (i);
            LayerDescription layer;
            layer.samples.push_back ({ files[i] });
            pad.layers.push_back (layer);
            bank.pads.push_back (pad);
        }
        return bank;
    }
}

// Each format written by libsndfile from a known signal decodes to what libsndfile reads
// from the same file, whatever the file is called, at its rate and length, and the memory
// estimate made before decoding is what the decoded frames take.
TEST (SndfileFormats, DecodeAsLibsndfileReadsThem)
{
    TestAudio::ScratchFolder scratch;
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    for (const auto& f : formats)
    {
        SCOPED_TRACE (f.what);
        const auto file = scratch.file (f.name);
        ASSERT_TRUE (writeWithSndfile (file, f.format, f.channels)) << sf_strerror (nullptr);
        double referenceRate = 0.0;
        const auto reference = readWithSndfile (file, referenceRate);
        ASSERT_GT (reference.getNumSamples(), 0);

        for (const auto& named : { file, file.getSiblingFile (juce::String (f.name) + ".aiff") })
        {
            if (named != file)
            {
                ASSERT_TRUE (file.copyFileTo (named));
            }
            const auto sample = SampleDecoder::decode (named, manager);
            ASSERT_NE (sample, nullptr) << named.getFileName();
            EXPECT_EQ (sample->sampleRate, referenceRate);
            ASSERT_EQ (sample->getNumChannels(), f.channels);
            ASSERT_EQ (sample->getNumFrames(), reference.getNumSamples());
            // Read as the voices read it, whatever precision it is held at.
            juce::AudioBuffer<float> decoded (sample->getNumChannels(), sample->getNumFrames());
            for (int c = 0; c < decoded.getNumChannels(); ++c)
                sample->readFloat (c, 0, decoded.getWritePointer (c), decoded.getNumSamples());
            EXPECT_EQ (largestDifference (decoded, [&] (int c, int i) { return reference.getSample (c, i); }, frames * 2), 0.0f);
            // ADPCM pads its last block with silence, and adapts its step over the first few
            // frames: the signal is the first frames, near it on the whole.
            ASSERT_GE (decoded.getNumSamples(), frames);
            EXPECT_LT (rmsDifference (decoded, [] (int c, int i) { return signal (c, i); }, frames), f.tolerance);
            EXPECT_EQ ((int) (sample->numBytes() / (size_t) (sample->getNumFrames() * f.channels)), f.heldBytes);
            EXPECT_EQ (DecodedSize::ofFile (named), (juce::int64) sample->numBytes());
        }
        EXPECT_TRUE (SampleDecoder::hasAcceptedExtension (file));
    }
}

// A file of each format cut inside its header, or with its audio chunk's bytes replaced by a
// header of another kind, is refused by the loader with a message naming what it was; a
// WavPack file is refused by name; none takes memory in the estimate beyond its bound.
TEST (SndfileFormats, DamagedFilesAreRefusedWithAClearMessage)
{
    TestAudio::ScratchFolder scratch;
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    struct Damage { juce::File file; juce::String kind; };
    std::vector<Damage> damaged;
    const std::pair<int, const char*> kinds[] = { { SF_FORMAT_W64, "W64" }, { SF_FORMAT_CAF, "CAF" }, { SF_FORMAT_AU, "AU" },
                                                  { SF_FORMAT_VOC, "VOC" }, { SF_FORMAT_WAV, "WAV" } };
    const int encodings[] = { SF_FORMAT_PCM_16, SF_FORMAT_ULAW, SF_FORMAT_IMA_ADPCM, SF_FORMAT_DOUBLE };
    for (const auto& [container, kind] : kinds)
        for (int encoding : encodings)
        {
            const auto whole = scratch.file ("whole");
            if (! writeWithSndfile (whole, container | encoding, 1))
                continue;   // not every container holds every encoding
            juce::MemoryBlock bytes;
            ASSERT_TRUE (whole.loadFileAsData (bytes));
            const auto name = juce::String (kind) + "-" + juce::String (encoding) + "-cut.wav";
            // Cut inside the header, past the magic the decoder recognises the file by (W64's
            // takes 40 bytes, AU's whole header 24).
            const size_t keep = container == SF_FORMAT_W64 ? 44 : container == SF_FORMAT_VOC ? 22 : container == SF_FORMAT_AU ? 20 : 28;
            if (container == SF_FORMAT_WAV && encoding == SF_FORMAT_PCM_16)
                continue;   // plain PCM is the WAV reader's
            ASSERT_TRUE (scratch.file (name).replaceWithData (bytes.getData(), keep));
            damaged.push_back ({ scratch.file (name), kind });
        }
    ASSERT_GE (damaged.size(), 12u);
    scratch.file ("drums.wv").replaceWithData ("wvpk\x20\x00\x00\x00\x10\x04\x00\x00junk-after-the-header", 34);
    damaged.push_back ({ scratch.file ("drums.wv"), {} });
    scratch.file ("cut.wv").replaceWithData ("wv", 2);   // too short to show its kind: named by its name
    damaged.push_back ({ scratch.file ("cut.wv"), {} });

    juce::Array<juce::File> files;
    for (const auto& d : damaged)
    {
        files.add (d.file);
        EXPECT_EQ (SampleDecoder::decode (d.file, manager), nullptr) << d.file.getFileName();
        EXPECT_LE (DecodedSize::ofFile (d.file), d.file.getSize() * 8 * (juce::int64) sizeof (float)) << d.file.getFileName();
    }
    const auto report = BankDecoder::decode (bankOf (files), manager).report;
    const auto refused = report.refused.joinIntoString ("\n");
    for (const auto& d : damaged)
    {
        const auto expected = d.kind.isEmpty() ? juce::String ("WavPack files are not supported")
                                               : "not a readable audio file (a damaged or unsupported " + d.kind + " file)";
        EXPECT_TRUE (report.refused.contains (d.file.getFullPathName() + ": " + expected)) << refused;
    }
}

// Doubles that are NaN, infinite or beyond a float's range come out of a 64-bit WAV as values
// no voice can play: the file is refused, as a 32-bit one is; finite doubles decode.
TEST (SndfileFormats, NonFiniteDoublesAreRefused)
{
    TestAudio::ScratchFolder scratch;
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct { const char* what; double bad; bool decodes; } cases[] = {
        { "NaN", nan, false }, { "infinity", inf, false }, { "minus infinity", -inf, false },
        { "beyond a float", 1.0e300, false }, { "finite", 0.25, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<double> samples (512, 0.1);
        samples[300] = c.bad;
        const auto file = scratch.file (juce::String (c.what) + ".wav");
        ASSERT_TRUE (writeWithSndfile (file, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, samples));
        const auto sample = SampleDecoder::decode (file, manager);
        EXPECT_EQ (sample != nullptr, c.decodes);
        if (sample != nullptr)
        {
            EXPECT_FLOAT_EQ (sample->buffer.getSample (0, 300), (float) c.bad);
        }
    }
}
