#include "support/TestAudio.h"

#include "kit/decode/BankDecoder.h"

#include <gtest/gtest.h>

namespace
{
    constexpr int frames = 3000, channels = 2;

    /** The file's integer at (channel, frame) for `bits`-bit samples, the extremes included. */
    int valueAt (int channel, int frame, int bits)
    {
        const int top = 1 << (bits - 1);
        if (frame == 0) return -top;
        if (frame == 1) return top - 1;
        return (int) (((long long) frame * 7919 + channel * 104729) % (2 * top)) - top;
    }

    /** Writes integers exactly: JUCE's integer writers take them full range, whatever the width.
        Metadata, when given, goes in chunks before the audio. */
    bool writeIntegers (const juce::File& file, juce::AudioFormat& format, int bits, int numChannels = channels,
                        int numFrames = frames, const juce::StringPairArray& metadata = {})
    {
        std::vector<std::vector<int>> planes ((size_t) numChannels, std::vector<int> ((size_t) numFrames));
        std::vector<const int*> pointers;
        for (int c = 0; c < numChannels; ++c)
        {
            for (int i = 0; i < numFrames; ++i)
                planes[(size_t) c][(size_t) i] = (int) ((unsigned int) valueAt (c, i, bits) << (32 - bits));
            pointers.push_back (planes[(size_t) c].data());
        }
        pointers.push_back (nullptr);

        file.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (file), 44100.0,
                                                                                 (unsigned int) numChannels, bits, metadata, 0));
        return writer != nullptr && writer->write (pointers.data(), numFrames);
    }

    /** How many frames of a decoded sample differ from what writeIntegers wrote, from `first`. */
    int wrongFrames (const LayerSample& sample, int bits, int first = 0)
    {
        const float scale = 1.0f / (float) (1 << (bits - 1));
        std::vector<float> read ((size_t) sample.getNumFrames());
        int wrong = 0;
        for (int ch = 0; ch < sample.getNumChannels(); ++ch)
        {
            sample.readFloat (ch, 0, read.data(), sample.getNumFrames());
            for (int i = 0; i < sample.getNumFrames(); ++i)
            {
                const float expected = (float) valueAt (ch, first + i, bits) * scale;
                wrong += sample.getSample (ch, i) != expected || read[(size_t) i] != expected;
            }
        }
        return wrong;
    }
}

TEST (SourcePrecision, IntegerFilesAreHeldAtTheirWidthAndReadBackExactly)
{
    TestAudio::ScratchFolder scratch;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    const struct { const char* name; juce::AudioFormat* format; int bits; SamplePrecision held; } cases[] = {
        { "a16.wav", &wav, 16, SamplePrecision::int16 },
        { "a24.wav", &wav, 24, SamplePrecision::int24 },
        { "a16.aiff", &aiff, 16, SamplePrecision::int16 },
        { "a24.aiff", &aiff, 24, SamplePrecision::int24 },
        { "a16.flac", &flac, 16, SamplePrecision::int16 },
        { "a24.flac", &flac, 24, SamplePrecision::int24 },
    };
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = scratch.file (c.name);
        ASSERT_TRUE (writeIntegers (file, *c.format, c.bits));

        // The whole file, and a stretch of it, which keeps the precision too.
        for (const auto& ref : { SampleRef (file), SampleRef (file, 1000, 500) })
        {
            const auto sample = BankDecoder::decodeSample (ref, formats);
            ASSERT_NE (sample, nullptr);
            EXPECT_EQ (sample->precision, c.held);
            EXPECT_EQ (sample->buffer.getNumSamples(), 0);   // no float copy beside the packed frames
            ASSERT_EQ (sample->getNumChannels(), channels);
            const int length = ref.isWholeFile() ? frames : 500;
            ASSERT_EQ (sample->getNumFrames(), length);
            EXPECT_EQ (sample->numBytes(), (std::size_t) (channels * length * (c.bits / 8)));
            EXPECT_EQ (wrongFrames (*sample, c.bits, (int) ref.offset), 0);
        }
    }
}

TEST (SourcePrecision, WavFilesOfEveryShapeReadBackExactly)
{
    // WAV audio is copied into the packed planes a stretch at a time: one channel and many,
    // files shorter and longer than one stretch, audio after metadata chunks, and files cut
    // off inside their audio (only the frames present are kept).
    TestAudio::ScratchFolder scratch;
    juce::WavAudioFormat wav;
    juce::StringPairArray notes;
    notes.set (juce::WavAudioFormat::bwavDescription, juce::String::repeatedString ("a long note ", 40));
    notes.set (juce::WavAudioFormat::riffInfoArtist, "someone");
    const struct { const char* name; int bits, channels, frames; bool metadata; juce::int64 cutBytes; } cases[] = {
        { "mono16.wav", 16, 1, 1, false, 0 },
        { "mono24.wav", 24, 1, 70001, false, 0 },
        { "three24.wav", 24, 3, 23456, true, 0 },
        { "sixteen24.wav", 24, 16, 4099, false, 0 },
        { "sixteen16.wav", 16, 16, 5000, true, 0 },
        { "cut24.wav", 24, 2, 40000, false, 6 * 1000 + 4 },   // 1000 frames and part of another gone
    };
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = scratch.file (c.name);
        ASSERT_TRUE (writeIntegers (file, wav, c.bits, c.channels, c.frames, c.metadata ? notes : juce::StringPairArray()));
        int kept = c.frames;
        if (c.cutBytes > 0)
        {
            const auto frameBytes = (juce::int64) c.channels * c.bits / 8;
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            bytes.setSize (bytes.getSize() - (size_t) c.cutBytes);
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            kept = c.frames - (int) ((c.cutBytes + frameBytes - 1) / frameBytes);
        }

        const auto sample = BankDecoder::decodeSample (SampleRef (file), formats);
        ASSERT_NE (sample, nullptr);
        EXPECT_EQ (sample->precision, c.bits == 16 ? SamplePrecision::int16 : SamplePrecision::int24);
        ASSERT_EQ (sample->getNumChannels(), c.channels);
        ASSERT_EQ (sample->getNumFrames(), kept);
        EXPECT_EQ (wrongFrames (*sample, c.bits), 0);
    }
}

TEST (SourcePrecision, FloatFilesStayFloat)
{
    TestAudio::ScratchFolder scratch;
    const auto sine = TestAudio::sine (2, 2000, 44100.0, 440.0, 0.7f);
    const auto file = TestAudio::writeWav (scratch.file ("float.wav"), sine, 44100.0, 32);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto sample = BankDecoder::decodeSample ({ file }, formats);
    ASSERT_NE (sample, nullptr);
    EXPECT_EQ (sample->precision, SamplePrecision::float32);
    EXPECT_EQ (sample->numBytes(), (std::size_t) (2 * 2000 * 4));
    int wrong = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2000; ++i)
            wrong += sample->getSample (c, i) != sine.getSample (c, i);
    EXPECT_EQ (wrong, 0);
}
