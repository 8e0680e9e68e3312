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

    /** Writes integers exactly: JUCE's integer writers take them full range, whatever the width. */
    bool writeIntegers (const juce::File& file, juce::AudioFormat& format, int bits)
    {
        std::vector<std::vector<int>> planes ((size_t) channels, std::vector<int> ((size_t) frames));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                planes[(size_t) c][(size_t) i] = (int) ((unsigned int) valueAt (c, i, bits) << (32 - bits));
        std::vector<const int*> pointers { planes[0].data(), planes[1].data(), nullptr };

        file.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (file), 44100.0,
                                                                                 (unsigned int) channels, bits, {}, 0));
        return writer != nullptr && writer->write (pointers.data(), frames);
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

            const float scale = 1.0f / (float) (1 << (c.bits - 1));
            std::vector<float> read ((size_t) length);
            for (int ch = 0; ch < channels; ++ch)
            {
                sample->readFloat (ch, 0, read.data(), length);
                int wrong = 0;
                for (int i = 0; i < length; ++i)
                {
                    const float expected = (float) valueAt (ch, (int) ref.offset + i, c.bits) * scale;
                    wrong += sample->getSample (ch, i) != expected || read[(size_t) i] != expected;
                }
                EXPECT_EQ (wrong, 0) << "channel " << ch;
            }
        }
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
