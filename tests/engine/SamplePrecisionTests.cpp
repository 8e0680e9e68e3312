// A sample held at its file's precision (16 or 24-bit integers) plays as the same sample held as
// float: voices convert as they read, through both the held copy and the interpolator.
#include "engine/DrumPad.h"
#include "support/PadFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    /** A few thousand frames of a decaying two-tone sound, one or two channels. */
    juce::AudioBuffer<float> tone (int channels, int frames)
    {
        juce::AudioBuffer<float> b (channels, frames);
        // The second channel runs at twice the first one's base frequency, so a reader that swaps
        // or merges channels gives different frames.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                b.setSample (c, i, 0.8f * std::exp (-0.0007f * (float) i)
                                      * std::sin (0.031f * (float) i * (float) (c + 1) + 0.4f * std::sin (0.0021f * (float) i)));
        return b;
    }

    int bytesOf (SamplePrecision p) { return p == SamplePrecision::int16 ? 2 : p == SamplePrecision::int24 ? 3 : 4; }

    /** The frames as a decoder holds them at `precision`; `heard` gets the float values the
        integers stand for (the source itself for float). */
    std::shared_ptr<LayerSample> held (const juce::AudioBuffer<float>& source, SamplePrecision precision,
                                       juce::AudioBuffer<float>& heard)
    {
        auto s = std::make_shared<LayerSample>();
        s->sampleRate = 48000.0;
        s->precision = precision;
        // Sizes `heard` as well as filling it, so the packed path below can overwrite it sample by
        // sample.
        heard.makeCopyOf (source);
        // Float frames go in `buffer` and the packed fields stay untouched; the integer formats do
        // the reverse.
        if (precision == SamplePrecision::float32)
        {
            s->buffer = source;
            return s;
        }
        const int width = bytesOf (precision);
        const double scale = precision == SamplePrecision::int16 ? 32768.0 : 8388608.0;
        s->packedChannels = source.getNumChannels();
        s->packedFrames = source.getNumSamples();
        s->packed.allocate ((size_t) (s->packedChannels * s->packedFrames * width), true);
        for (int c = 0; c < s->packedChannels; ++c)
            for (int i = 0; i < s->packedFrames; ++i)
            {
                // Full scale is asymmetric in two's complement: at 16 bits 1.0 scales to 32768 and
                // is limited to 32767, while -1.0 keeps -32768. Without the limit a full-scale
                // peak would wrap to the opposite sign once cut to `width` bytes.
                const auto v = (std::int32_t) std::lround (juce::jlimit (-scale, scale - 1.0, (double) source.getSample (c, i) * scale));
                // Channels lie one after another, not interleaved. With 3000 frames of 16 bits,
                // channel 1 frame 2 starts at byte (3000 + 2) * 2 = 6004.
                auto* p = s->packed.get() + ((size_t) c * (size_t) s->packedFrames + (size_t) i) * (size_t) width;
                // Lowest byte first, and the bytes above `width` are dropped: -2 at 16 bits is
                // stored as fe ff. The sign survives only in the top stored bit, so a reader has
                // to extend it.
                for (int k = 0; k < width; ++k)
                    p[k] = (std::uint8_t) (((std::uint32_t) v >> (8 * k)) & 0xff);
                // A 24-bit integer over a power of two fits a float exactly, so no rounding enters
                // here and the playback test can ask for equality.
                heard.setSample (c, i, (float) ((double) v / scale));
            }
        return s;
    }

    std::shared_ptr<const LayerSet> setOf (std::shared_ptr<const LayerSample> sample)
    {
        auto set = LayerSet::makeEmpty();
        SampleLayer layer;
        layer.samples.push_back (std::move (sample));
        set->layers.push_back (std::move (layer));
        return set;
    }

    /** The pad's output over a few blocks after one hit, played the way `mode` asks. */
    juce::AudioBuffer<float> play (std::shared_ptr<const LayerSample> sample, int mode)
    {
        // A new pad for each call, so no voice or setting carries over from one rendering to the
        // next.
        DrumPad pad (0);
        pad.prepare (48000.0, 256);
        pad.installLayers (setOf (std::move (sample)));
        pad.set (Settings::attack, 0.0f);
        // Mode 0 takes neither branch and leaves pitch and reverse at their defaults.
        if (mode == 1)
            pad.set (Settings::pitch, 7.0f);       // the interpolator, pitched up
        if (mode == 2)
            pad.set (Settings::reverse, 1.0f);     // the interpolator, backwards
        PadFixtures::Player player (pad);
        // 12 blocks make 3072 frames, a little more than the 3000 the playback test's samples
        // hold.
        juce::AudioBuffer<float> all (2, 256 * 12);
        player.noteOn (1.0f, 17);
        for (int block = 0; block < 12; ++block)
        {
            auto out = player.render (256);
            for (int c = 0; c < 2; ++c)
                all.copyFrom (c, block * 256, out, c, 0, 256);
        }
        return all;
    }
}

TEST (SamplePrecision, APackedSamplePlaysAsItsValuesDoAsFloat)
{
    struct Case { SamplePrecision precision; int channels; float quantum; };
    for (const auto& c : { Case { SamplePrecision::float32, 1, 0.0f }, Case { SamplePrecision::float32, 2, 0.0f },
                           Case { SamplePrecision::int16, 1, 1.0f / 32768.0f }, Case { SamplePrecision::int16, 2, 1.0f / 32768.0f },
                           Case { SamplePrecision::int24, 1, 1.0f / 8388608.0f }, Case { SamplePrecision::int24, 2, 1.0f / 8388608.0f } })
    {
        SCOPED_TRACE (juce::String (bytesOf (c.precision)) + " bytes, " + juce::String (c.channels) + " channels");
        const auto source = tone (c.channels, 3000);
        juce::AudioBuffer<float> heard;
        // Fills `heard`, so it has to run before `asFloat` copies that buffer.
        auto sample = held (source, c.precision, heard);
        EXPECT_EQ (sample->getNumFrames(), 3000);
        EXPECT_EQ (sample->getNumChannels(), c.channels);

        auto asFloat = std::make_shared<LayerSample>();
        asFloat->sampleRate = 48000.0;
        asFloat->buffer = heard;
        auto original = std::make_shared<LayerSample>();
        original->sampleRate = 48000.0;
        original->buffer = source;

        for (int mode = 0; mode < 3; ++mode)
        {
            SCOPED_TRACE ("mode " + juce::String (mode));
            const auto got = play (sample, mode);
            const auto same = play (asFloat, mode);
            const auto near = play (original, mode);
            // Two silent renderings would also compare equal, so the output must first be audible.
            EXPECT_GT (got.getMagnitude (0, 0, got.getNumSamples()), 0.1f);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < got.getNumSamples(); ++i)
                {
                    // Bit for bit what the same values play as float; within the format's step
                    // (times the kernel's gain) of the source.
                    ASSERT_EQ (got.getSample (ch, i), same.getSample (ch, i)) << "channel " << ch << " frame " << i;
                    // Rounding moves a sample by at most half a step, so four steps leave room for
                    // a gain of eight. At 16 bits the tolerance is about 0.000122; for float only
                    // the 1.0e-7 remains.
                    ASSERT_NEAR (got.getSample (ch, i), near.getSample (ch, i), 4.0f * c.quantum + 1.0e-7f) << "frame " << i;
                }
        }
    }
}

TEST (SamplePrecision, APackedSampleIsDrawnFromItsValues)
{
    const auto source = tone (2, 500);
    juce::AudioBuffer<float> heard;
    DrumPad pad (0);
    pad.installLayers (setOf (held (source, SamplePrecision::int24, heard)));
    const auto& drawn = pad.getDisplayBuffer();
    ASSERT_EQ (drawn.getNumChannels(), 2);
    ASSERT_EQ (drawn.getNumSamples(), 500);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 500; ++i)
            ASSERT_EQ (drawn.getSample (c, i), heard.getSample (c, i));
    // The rate comes with the sample: `held` sets it, and this pad is never prepared with one.
    EXPECT_EQ (pad.getDisplaySampleRate(), 48000.0);
}
