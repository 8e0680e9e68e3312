// Rendering some of a kit's microphone channels: what is rendered is bit for bit what the whole
// render gives, so several engines may share one file's channels.
#include "engine/DrumEngine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    constexpr int blocks = 40;
    constexpr int channels = 6;

    /** A recording of `numChannels` channels, each its own tone (read through the sinc when pitched). */
    std::shared_ptr<const LayerSample> recording (int numChannels, int frames, float tone)
    {
        auto s = std::make_shared<LayerSample>();
        s->sampleRate = 44100.0;
        s->buffer.setSize (numChannels, frames);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < frames; ++i)
                s->buffer.setSample (c, i, 0.3f * std::sin (tone * (float) i * (float) (c + 1)) * (1.0f - (float) i / (float) frames));
        return s;
    }

    /** Two variations of one layer, chosen in turn: each a multichannel recording's channels on
        channels 0..3 (one of them bleed), a sample of its own on channels 4 and 5 (a stereo
        pair) and one on the pad's own output. */
    std::shared_ptr<const LayerSet> micSet (float tone)
    {
        auto set = LayerSet::makeEmpty();
        SampleLayer layer;
        for (int v = 0; v < 2; ++v)
        {
            const auto multi = recording (4, 6000 + 1000 * v, tone * (float) (v + 1));
            const auto pair = recording (2, 5000, tone * 0.7f);
            const auto own = recording (1, 7000, tone * 1.3f);
            DecodedHit hit;
            hit.first.micChannel = 0;
            hit.firstChannel = 0;
            layer.samples.push_back (multi);
            for (int c = 1; c < 4; ++c)
            {
                StreamPlacement p;
                p.micChannel = c;
                p.bleed = c == 3;
                p.gain = 0.5f + 0.1f * (float) c;
                hit.others.push_back ({ multi, c, p });
            }
            StreamPlacement stereo;
            stereo.micChannel = 4;
            hit.others.push_back ({ pair, -1, stereo });
            StreamPlacement second;
            second.micChannel = 5;
            hit.others.push_back ({ pair, 1, second });
            hit.others.push_back ({ own, -1, StreamPlacement {} });
            layer.hits.push_back (std::move (hit));
        }
        set->layers.push_back (std::move (layer));
        set->maxStreamsPerHit = 7;
        set->micChannelsUsed = channels;
        return set;
    }

    struct Heard
    {
        std::array<juce::AudioBuffer<float>, 2> mics, own;   // per pad
    };

    /** Two pads choking each other, pitched (so the recording is read through the sinc), with
        two voices each (so hits steal), played a busy pattern; every block's outputs kept. */
    Heard play (std::uint32_t micMask, bool ownOutput)
    {
        DrumEngine engine;
        engine.prepare (rate, block);
        engine.global (Settings::kitBleed).set (0.5f);
        for (int p = 0; p < 2; ++p)
        {
            auto& pad = engine.pad (p);
            pad.set (Settings::pitch, p == 0 ? 3.0f : 0.0f);
            pad.set (Settings::polyphony, 2.0f);
            pad.set (Settings::chokeGroup, 1.0f);
            pad.set (Settings::reverbEnabled, p == 1 ? 1.0f : 0.0f);
            pad.installLayers (micSet (0.02f + 0.01f * (float) p));
        }
        engine.setRenderedChannels (micMask, ownOutput);

        Heard heard;
        for (int p = 0; p < 2; ++p)
        {
            // Cleared: blocks a pad did not sound in are left as they are, and must read silent.
            heard.mics[(size_t) p].setSize (2 * channels, block * blocks);
            heard.mics[(size_t) p].clear();
            heard.own[(size_t) p].setSize (2, block * blocks);
            heard.own[(size_t) p].clear();
        }
        juce::AudioBuffer<float> buses (2, block);
        for (int b = 0; b < blocks; ++b)
        {
            std::vector<EngineEvent> events;
            if (b % 3 == 0 || b % 7 == 1)
            {
                const int p = (b / 3) % 2;
                const std::uint8_t on[] = { 0x90, (std::uint8_t) engine.pad (p).setting (Settings::midiNote).getInt(),
                                            (std::uint8_t) (40 + 7 * (b % 11)) };
                EngineEvent e;
                EngineEvent::ofMessage (on, 3, (b * 37) % block, e);
                events.push_back (e);
            }
            engine.renderBlock ({ events.data(), (int) events.size() }, buses);
            for (int p = 0; p < 2; ++p)
            {
                const auto& pad = engine.pad (p);
                if (pad.rendersMics())
                    for (int c = 0; c < 2 * channels; ++c)
                        heard.mics[(size_t) p].copyFrom (c, b * block, pad.getMicOutput(), c, 0, block);
                if (engine.padOutput (p) != nullptr)
                    for (int c = 0; c < 2; ++c)
                        heard.own[(size_t) p].copyFrom (c, b * block, pad.getOutput(), c, 0, block);
            }
        }
        return heard;
    }

    bool sameBits (const juce::AudioBuffer<float>& a, int ca, const juce::AudioBuffer<float>& b, int cb)
    {
        return std::memcmp (a.getReadPointer (ca), b.getReadPointer (cb), sizeof (float) * (size_t) a.getNumSamples()) == 0;
    }
}

TEST (ChannelMask, EveryRenderedChannelIsTheWholeRendersAndTheRestIsSilent)
{
    const auto whole = play (DrumPad::allMicChannels, true);
    ASSERT_GT (whole.mics[0].getMagnitude (0, 0, block * blocks), 0.01f);
    ASSERT_GT (whole.mics[1].getMagnitude (9, 0, block * blocks), 0.01f);
    ASSERT_GT (whole.own[0].getMagnitude (0, 0, block * blocks), 0.01f);

    // A partition of the channels, the pad's own output with one part only: put together, the
    // parts are the whole.
    struct Case { const char* what; std::uint32_t mask; bool own; };
    const Case cases[] = {
        { "one channel of the recording", 0b000010u, false },
        { "the recording's first and last", 0b001001u, false },
        { "the stereo pair's channels", 0b110000u, false },
        { "its second channel alone", 0b100000u, false },
        { "the pad's own output alone", 0u, true },
        { "some channels with the pad's own", 0b000100u, true },
        { "every channel without the pad's own", DrumPad::allMicChannels, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto part = play (c.mask, c.own);
        for (int p = 0; p < 2; ++p)
        {
            for (int ch = 0; ch < 2 * channels; ++ch)
            {
                const bool rendered = ((c.mask >> (ch / 2)) & 1u) != 0;
                if (rendered)
                    EXPECT_TRUE (sameBits (part.mics[(size_t) p], ch, whole.mics[(size_t) p], ch)) << "pad " << p << " channel " << ch;
                else
                    EXPECT_EQ (part.mics[(size_t) p].getMagnitude (ch, 0, block * blocks), 0.0f) << "pad " << p << " channel " << ch;
            }
            for (int ch = 0; ch < 2; ++ch)
            {
                if (c.own)
                    EXPECT_TRUE (sameBits (part.own[(size_t) p], ch, whole.own[(size_t) p], ch)) << "pad " << p;
                else
                    EXPECT_EQ (part.own[(size_t) p].getMagnitude (ch, 0, block * blocks), 0.0f) << "pad " << p;
            }
        }
    }
}
