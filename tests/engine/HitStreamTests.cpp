// A hit sounding as several samples (every microphone of a kit, every component of an
// instrument): the pad plays them as one voice, and the engine mixes the microphone channels.
#include "engine/DrumEngine.h"
#include "support/PadFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;

    /** A constant level: what a stream adds is then plain to read off the output. */
    std::shared_ptr<const LayerSample> level (float value, int frames = 4800, int channels = 1, float step = 0.0f)
    {
        // Channel c holds value * (c + 1), so level (0.01f, 3000, 3) carries 0.01, 0.02 and 0.03
        // and the output tells which channel was read. A non-zero step adds a ramp, which also
        // shows which frame was read.
        auto s = std::make_shared<LayerSample>();
        s->sampleRate = rate;
        s->buffer.setSize (channels, frames);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                s->buffer.setSample (c, i, value * (float) (c + 1) + step * (float) i);
        return s;
    }

    // One stream of a hit. A mic of -1 sends it to the pad's own output, otherwise it goes to that
    // microphone channel. A fileChannel of -1 plays the sample as it is, so a two-channel one
    // stays a stereo pair; any other value picks a single channel of it.
    struct StreamSpec
    {
        std::shared_ptr<const LayerSample> sample;
        int mic = -1;
        float gain = 1.0f;
        bool bleed = false;
        int fileChannel = -1;
        float pan = 0.0f;
    };

    /** One layer whose variations are hits: the first stream of each is the variation's sample. */
    std::shared_ptr<const LayerSet> hitsSet (const std::vector<std::vector<StreamSpec>>& variations)
    {
        auto set = LayerSet::makeEmpty();
        SampleLayer layer;
        // Both figures are maxima over the variations. A mic of -1 adds 0, so a set with pad
        // streams alone reports no microphone channels.
        int streams = 1, mics = 0;
        for (auto& v : variations)
        {
            DecodedHit hit;
            for (size_t k = 0; k < v.size(); ++k)
            {
                StreamPlacement p;
                p.micChannel = v[k].mic;
                p.gain = v[k].gain;
                p.bleed = v[k].bleed;
                p.pan = v[k].pan;
                mics = juce::jmax (mics, v[k].mic + 1);
                // The first stream is stored apart from the others: its sample goes in
                // layer.samples and its placement in hit.first. A variation therefore needs at
                // least one stream, or samples and hits would no longer share an index.
                if (k == 0)
                {
                    layer.samples.push_back (v[k].sample);
                    hit.first = p;
                    hit.firstChannel = v[k].fileChannel;
                }
                else
                    hit.others.push_back ({ v[k].sample, v[k].fileChannel, p });
            }
            streams = juce::jmax (streams, (int) v.size());
            layer.hits.push_back (std::move (hit));
        }
        set->layers.push_back (std::move (layer));
        set->maxStreamsPerHit = streams;
        set->micChannelsUsed = mics;
        return set;
    }

    // Removes what would otherwise scale the constant levels: with no attack the first frame is
    // already at full level, and hard left passes a mono stream unchanged.
    void prepareQuiet (DrumPad& pad)
    {
        pad.prepare (rate, block);
        pad.set (Settings::attack, 0.0f);
        pad.set (Settings::pan, -1.0f);     // a mono sum passes on the left at unity
    }
}

TEST (HitStreams, EveryStreamOfAHitStartsOnTheHitsSampleUnderOneGain)
{
    // Two recordings of one hit, and two channels of one multichannel recording.
    auto a = level (0.1f, 4800, 1, 1.0e-5f), b = level (0.05f, 2000, 1, 2.0e-5f), multi = level (0.01f, 3000, 3);
    // At frame 100 the two samples give 0.101 + 0.5 * 0.052 = 0.127. At frame 3000 the second,
    // 2000 frames long, is over and the first gives 0.13. In the multichannel case channel 2 gives
    // 0.03 and channel 0, at gain 2, gives 0.02; both end together at frame 3000, leaving 0.
    struct Case { const char* what; std::vector<StreamSpec> streams; float expectedAt100; float expectedAt3000; };
    for (const auto& c : { Case { "two samples", { { a }, { b, -1, 0.5f } }, 0.1f + 1.0e-3f + 0.5f * (0.05f + 2.0e-3f), 0.1f + 0.03f },
                           Case { "two channels of one file", { { multi, -1, 1.0f, false, 2 }, { multi, -1, 2.0f, false, 0 } }, 0.03f + 0.02f, 0.0f } })
    {
        SCOPED_TRACE (c.what);
        for (float velocity : { 1.0f, 0.5f })
        {
            DrumPad pad (0);
            prepareQuiet (pad);
            pad.installLayers (hitsSet ({ c.streams }));
            PadFixtures::Player player (pad);
            const float g = velocity;   // sensitivity 1, curve 0: the velocity itself
            auto first = player.noteOn (velocity, 40).render (block);
            // The note is placed at frame 40, so frame 39 must still be silent and frame 140 holds
            // the hit's frame 100.
            EXPECT_EQ (first.getSample (0, 39), 0.0f);
            EXPECT_NEAR (first.getSample (0, 40 + 100), g * c.expectedAt100, 1.0e-6f);
            for (int k = 0; k < 10; ++k)
                player.render (block);
            // Block 11 holds frame 3000 of the hit (at 40 + 3000 = 3040 = 11 * 256 + 224); the
            // shorter sample has ended there, the longer sounds on.
            auto later = player.render (block);
            EXPECT_NEAR (later.getSample (0, 224), g * c.expectedAt3000, 1.0e-6f);
            // Two streams count as one voice, which lasts until the longer of them has ended.
            EXPECT_EQ (pad.getNumActiveVoices(), c.expectedAt3000 != 0.0f ? 1 : 0);
        }
    }
}

TEST (HitStreams, AChokeFadesEveryStreamAndPolyphonyCountsHits)
{
    auto one = level (0.1f), two = level (0.2f), three = level (0.3f), four = level (0.4f);
    {
        DrumPad pad (0);
        prepareQuiet (pad);
        // One stream goes to the pad's own output and one to microphone channel 0, so the choke
        // has to reach both paths.
        pad.installLayers (hitsSet ({ { { one }, { two, 0 } } }));
        PadFixtures::Player player (pad);
        player.noteOn (1.0f).render (block);
        EXPECT_TRUE (pad.rendersMics());
        auto choked = player.choke (10).render (block);
        EXPECT_LT (std::abs (choked.getSample (0, 10 + 240)), 1.0e-6f);   // the 5 ms fade at 48 kHz
        EXPECT_EQ (pad.getMicOutput().getSample (0, 10 + 240), 0.0f);
        // Frame 130 is 120 frames into the 240-frame fade, about halfway, so the level must lie
        // clearly between full and silent.
        EXPECT_LT (pad.getMicOutput().getSample (0, 130), 0.2f);          // fading with the pad's own
        EXPECT_GT (pad.getMicOutput().getSample (0, 130), 0.05f);
        player.render (block);
        EXPECT_EQ (pad.getNumActiveVoices(), 0);
    }
    {
        // Polyphony 1: the second hit's streams stay, the first hit fades as a whole.
        DrumPad pad (0);
        prepareQuiet (pad);
        pad.set (Settings::polyphony, 1.0f);
        // Two variations with four different levels: any remnant of the first hit would show as
        // 0.4 instead of 0.3 on the pad, or 0.6 instead of 0.4 on the microphone channel.
        pad.installLayers (hitsSet ({ { { one }, { two, 0 } }, { { three }, { four, 0 } } }));
        PadFixtures::Player player (pad);
        player.noteOn (1.0f).render (block);
        player.noteOn (1.0f).render (block);
        // One more block is rendered before reading, because the first hit is still fading in the
        // block where the second one starts.
        auto after = player.render (block);
        EXPECT_EQ (pad.getNumActiveVoices(), 1);
        EXPECT_FLOAT_EQ (after.getSample (0, 100), 0.3f);
        EXPECT_FLOAT_EQ (pad.getMicOutput().getSample (0, 100), 0.4f);
    }
}

TEST (HitStreams, StreamsOnMicrophoneChannelsBypassThePad)
{
    auto own = level (0.1f), close = level (0.2f), pair = level (0.05f, 4800, 2);
    DrumPad pad (0);
    prepareQuiet (pad);
    // Volume and filter are set away from neutral so that a microphone stream wrongly passing
    // through the pad would change level.
    pad.set (Settings::volume, 0.5f);
    pad.set (Settings::filterCutoff, 200.0f);
    pad.installLayers (hitsSet ({ { { own }, { close, 1, 0.5f }, { pair, 2 } } }));
    PadFixtures::Player player (pad);
    auto out = player.noteOn (1.0f).render (block);
    ASSERT_TRUE (pad.rendersMics());
    const auto& mics = pad.getMicOutput();
    ASSERT_EQ (mics.getNumChannels(), 2 * Settings::numMicChannels);
    struct Case { int channel; float expected; };
    // Microphone channel m occupies buffer channels 2m and 2m + 1. The mono stream on channel 1
    // appears on the left only, 0.2 * 0.5 = 0.1 on buffer channel 2; the pair on channel 2 fills
    // both 4 and 5.
    for (const auto& c : { Case { 0, 0.0f }, Case { 1, 0.0f }, Case { 2, 0.1f }, Case { 3, 0.0f }, Case { 4, 0.05f }, Case { 5, 0.1f } })
        EXPECT_FLOAT_EQ (mics.getSample (c.channel, 200), c.expected) << "channel " << c.channel;
    // The pad's own sum holds its own stream alone, through its volume and filter.
    EXPECT_NEAR (out.getSample (0, 200), 0.05f, 0.005f);

    // A layer without hits writes no microphone channel.
    pad.installLayers (PadFixtures::makeSet ({ { 0.0f, 1.0f, { own->buffer }, rate } }));
    // The same pad gets a plain layer after one with microphone streams, so the flag has to follow
    // the latest hit and not stay set.
    player.noteOn (1.0f).render (block);
    EXPECT_FALSE (pad.rendersMics());
}

TEST (HitStreams, BleedAmountsScaleOnlyBleedStreams)
{
    auto own = level (0.1f), close = level (0.2f), spill = level (0.3f), kitSpill = level (0.4f);
    struct Case { float channelBleed, kitBleed, expectedMic0, expectedMic1, expectedPad; };
    // A bleed stream on a microphone channel is scaled by both amounts, one on the pad's own
    // output by the kit's amount alone. With both at 0.5, the 0.3 stream becomes 0.3 * 0.25 =
    // 0.075 and the 0.4 stream becomes 0.2. The streams not marked as bleed keep 0.2 and 0.1
    // throughout.
    for (const auto& c : { Case { 1.0f, 1.0f, 0.2f + 0.3f, 0.0f, 0.1f + 0.4f },
                           Case { 0.0f, 1.0f, 0.2f, 0.0f, 0.1f + 0.4f },
                           Case { 0.5f, 0.5f, 0.2f + 0.075f, 0.0f, 0.1f + 0.2f },
                           Case { 1.0f, 0.0f, 0.2f, 0.0f, 0.1f } })
    {
        DrumEngine engine;
        engine.setNumPads (1);
        engine.prepare (rate, block);
        // The limiter is off so that the levels stay plain products and sums.
        engine.global (Settings::limiterEnabled).set (0.0f);
        engine.global (Settings::micSetting (0, Settings::micBleed)).set (c.channelBleed);
        engine.global (Settings::kitBleed).set (c.kitBleed);
        auto& pad = engine.pad (0);
        pad.set (Settings::attack, 0.0f);
        pad.set (Settings::pan, -1.0f);
        pad.installLayers (hitsSet ({ { { own }, { close, 0 }, { spill, 0, 1.0f, true }, { kitSpill, -1, 1.0f, true } } }));
        EngineEvent hit;
        // Velocity 127 plays at full gain, so the streams' levels arrive unscaled.
        const std::uint8_t on[] = { 0x90, (std::uint8_t) pad.setting (Settings::midiNote).getInt(), 127 };
        ASSERT_TRUE (EngineEvent::ofMessage (on, 3, 0, hit));
        juce::AudioBuffer<float> buses (2, block);
        engine.renderBlock ({ &hit, 1 }, buses);
        EXPECT_NEAR (engine.getMicSum().getSample (0, 100), c.expectedMic0, 1.0e-6f);
        EXPECT_NEAR (engine.getMicSum().getSample (1, 100), c.expectedMic1, 1.0e-6f);
        EXPECT_NEAR (pad.getOutput().getSample (0, 100), c.expectedPad, 1.0e-6f);
    }
}

TEST (HitStreams, TheMixerPlacesEachChannelOnItsBus)
{
    // Channel 0 is mono (0.5 from the hit), channel 1 a pair (0.2 left, 0.4 right); both start
    // from the strip as the case sets it, the other channel at its defaults.
    constexpr float halfPower = 0.70710677f;
    struct Case
    {
        const char* what;
        int channel;
        float levelDb, pan;
        bool polarity, mute, solo, soloOther;
        int bus;
        bool multiOut;
        float main[2], bus1[2];      // the other channel muted unless soloed
    };
    const float dB6 = juce::Decibels::decibelsToGain (-6.0f);
    // A pair uses its pan as a balance: at 0.5 to the right the left side halves from 0.2 to 0.1
    // and the right keeps 0.4. The fader's bottom means silence, not -60 dB, which would still
    // leave about 0.00035, far above the tolerance.
    for (const auto& c : { Case { "mono at unity", 0, 0.0f, 0.0f, false, false, false, false, 0, false, { 0.5f * halfPower, 0.5f * halfPower }, { 0, 0 } },
                           Case { "mono hard left, -6 dB", 0, -6.0f, -1.0f, false, false, false, false, 0, false, { 0.5f * dB6, 0.0f }, { 0, 0 } },
                           Case { "mono reversed", 0, 0.0f, 1.0f, true, false, false, false, 0, false, { 0.0f, -0.5f }, { 0, 0 } },
                           Case { "the fader's bottom", 0, -60.0f, 0.0f, false, false, false, false, 0, false, { 0, 0 }, { 0, 0 } },
                           Case { "muted", 1, 0.0f, 0.0f, false, true, false, false, 0, false, { 0, 0 }, { 0, 0 } },
                           Case { "another soloed: only it sounds", 1, 0.0f, 0.0f, false, false, false, true, 0, false, { 0.5f * halfPower, 0.5f * halfPower }, { 0, 0 } },
                           Case { "soloed itself", 1, 0.0f, 0.0f, false, false, true, false, 0, false, { 0.2f, 0.4f }, { 0, 0 } },
                           Case { "pair, balance right", 1, 0.0f, 0.5f, false, false, false, false, 0, false, { 0.1f, 0.4f }, { 0, 0 } },
                           Case { "pair on bus 1", 1, 0.0f, 0.0f, false, false, false, false, 1, true, { 0, 0 }, { 0.2f, 0.4f } },
                           Case { "bus 1 without multi-out", 1, 0.0f, 0.0f, false, false, false, false, 1, false, { 0.2f, 0.4f }, { 0, 0 } } })
    {
        SCOPED_TRACE (c.what);
        DrumEngine engine;
        BankDescription bank;
        bank.numPads = 1;
        bank.pads.push_back (PadDescription::defaults (0));
        // The attack is written into the description, so the installed pad starts its hits at full
        // level. Pan can stay at its default because both streams bypass the pad.
        bank.pads[0].settings[(size_t) Settings::attack] = 0.0f;
        MicChannelDescription mono, pair;
        mono.name = "Kick";
        pair.name = "OH";
        pair.numChannels = 2;
        bank.micChannels = { mono, pair };
        engine.install (bank, { hitsSet ({ { { level (0.5f), 0 }, { level (0.2f, 4800, 2), 1 } } }) });
        engine.prepare (rate, block);
        // The globals are set after install, because installing a kit without saved globals sets
        // the channel strips from its description and would overwrite them.
        engine.global (Settings::limiterEnabled).set (0.0f);
        engine.global (Settings::multiOut).set (c.multiOut ? 1.0f : 0.0f);
        engine.setRouting (DrumEngine::everyBus());
        const int other = 1 - c.channel;
        // The other channel is muted, so what reaches the buses comes from the channel under test.
        // In the solo case it is unmuted and soloed instead, and the expected values are then its
        // own.
        engine.global (Settings::micSetting (other, Settings::micMute)).set (c.soloOther ? 0.0f : 1.0f);
        engine.global (Settings::micSetting (other, Settings::micSolo)).set (c.soloOther ? 1.0f : 0.0f);
        engine.global (Settings::micSetting (c.channel, Settings::micLevel)).set (c.levelDb);
        engine.global (Settings::micSetting (c.channel, Settings::micPan)).set (c.pan);
        engine.global (Settings::micSetting (c.channel, Settings::micPolarity)).set (c.polarity ? 1.0f : 0.0f);
        engine.global (Settings::micSetting (c.channel, Settings::micMute)).set (c.mute ? 1.0f : 0.0f);
        engine.global (Settings::micSetting (c.channel, Settings::micSolo)).set (c.solo ? 1.0f : 0.0f);
        engine.global (Settings::micBus (c.channel)).set ((float) c.bus);

        EngineEvent hit;
        const std::uint8_t on[] = { 0x90, (std::uint8_t) engine.pad (0).setting (Settings::midiNote).getInt(), 127 };
        ASSERT_TRUE (EngineEvent::ofMessage (on, 3, 0, hit));
        // Output bus b takes buffer channels 2b and 2b + 1, so the main bus is at 0 and 1 and bus
        // 1 at 2 and 3.
        juce::AudioBuffer<float> buses (2 * DrumEngine::numOutputBuses, block);
        engine.renderBlock ({ &hit, 1 }, buses);
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_NEAR (buses.getSample (ch, 100), c.main[ch], 1.0e-6f) << "main " << ch;
            EXPECT_NEAR (buses.getSample (2 + ch, 100), c.bus1[ch], 1.0e-6f) << "bus 1 " << ch;
        }
        // The meter reads after fader, mute and pan: a mono channel at the centre shows about
        // 0.354, not 0.5. The signal is constant, so the loudest expected side is also the block's
        // peak. A channel silenced by another's solo shows 0.
        const float peak = juce::jmax (std::abs (c.main[0]), std::abs (c.main[1]), std::abs (c.bus1[0]), std::abs (c.bus1[1]));
        EXPECT_NEAR (engine.getMicMeter (c.channel), c.soloOther ? 0.0f : peak, 1.0e-6f);
    }
}

TEST (HitStreams, AKitSetsTheStripsAndAStateKeepsItsOwn)
{
    DrumEngine engine;
    BankDescription kit;
    kit.numPads = 1;
    kit.pads.push_back (PadDescription::defaults (0));
    MicChannelDescription kick;
    // These values, apart from the level set on channel 1 below, differ from what a strip without
    // a kit would show, and they are exact in binary, so plain equality can be used.
    kick.level = -3.0f;
    kick.pan = 0.25f;
    kick.mute = true;
    kick.polarity = true;
    kick.bleed = 0.5f;
    kick.bus = 2;
    kit.micChannels = { kick };
    kit.kitBleed = 0.75f;
    engine.global (Settings::micSetting (1, Settings::micLevel)).set (5.0f);   // past the kit's channels: back to defaults
    engine.install (kit, {});

    struct Case { int setting; float expected; };
    const std::vector<Case> kitCases { { Settings::micSetting (0, Settings::micLevel), -3.0f }, { Settings::micSetting (0, Settings::micPan), 0.25f },
                                       { Settings::micSetting (0, Settings::micMute), 1.0f }, { Settings::micSetting (0, Settings::micPolarity), 1.0f },
                                       { Settings::micSetting (0, Settings::micBleed), 0.5f }, { Settings::micBus (0), 2.0f },
                                       { Settings::kitBleed, 0.75f }, { Settings::micSetting (1, Settings::micLevel), 0.0f } };
    for (const auto& c : kitCases)
        EXPECT_EQ (engine.global (c.setting).get(), c.expected) << Settings::global (c.setting).id;

    // A bank without channels resets them; a restored state keeps its own globals.
    BankDescription plain = kit;
    plain.micChannels.clear();
    engine.install (plain, {});
    EXPECT_EQ (engine.global (Settings::micSetting (0, Settings::micLevel)).get(), 0.0f);
    EXPECT_EQ (engine.global (Settings::kitBleed).get(), 1.0f);

    // The state keeps the kit's channel description, with its level of -3 and its mute, next to
    // globals that say otherwise. With hasGlobals set the globals must win, giving level 4 and no
    // mute.
    BankDescription state = kit;
    state.hasGlobals = true;
    for (int g = 0; g < Settings::numGlobalSettings; ++g)
        state.globals[(size_t) g] = Settings::global (g).defaultValue;
    state.globals[(size_t) Settings::micSetting (0, Settings::micLevel)] = 4.0f;
    engine.install (state, {});
    EXPECT_EQ (engine.global (Settings::micSetting (0, Settings::micLevel)).get(), 4.0f);
    EXPECT_EQ (engine.global (Settings::micSetting (0, Settings::micMute)).get(), 0.0f);
}

TEST (HitStreams, AMultichannelRecordingPitchedSoundsAsItsChannelsApart)
{
    // Streams reading channels of one recording step together (and share each read's kernel);
    // they sound as the same channels held as samples of their own.
    constexpr int channels = 6;
    auto recording = std::make_shared<LayerSample>();
    recording->sampleRate = 44100.0;
    recording->buffer.setSize (channels, 3000);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < 3000; ++i)
            recording->buffer.setSample (c, i, 0.3f * std::sin (0.05f * (float) i * (float) (c + 1)));
    std::vector<StreamSpec> together, apart;
    for (int c = 0; c < channels; ++c)
    {
        // The same audio is described in two ways: here each stream picks channel c of the shared
        // recording, while below it plays a one-channel copy. Both go to microphone channel c, so
        // the outputs can be compared channel by channel.
        together.push_back ({ recording, c, 1.0f, false, c });
        auto own = std::make_shared<LayerSample>();
        own->sampleRate = 44100.0;
        own->buffer.setSize (1, 3000);
        own->buffer.copyFrom (0, 0, recording->buffer, c, 0, 3000);
        apart.push_back ({ own, c });
    }
    // At 44.1 kHz into 48 kHz these pitches give steps of about 1.093, 0.688 and 1.838, so reads
    // fall between frames. At 12 semitones the 3000 frames run out within the eight blocks, which
    // brings the end of the sample into the comparison.
    for (float pitch : { 3.0f, -5.0f, 12.0f })
    {
        SCOPED_TRACE ("pitch " + juce::String (pitch));
        juce::AudioBuffer<float> heard[2];
        int k = 0;
        for (const auto* streams : { &together, &apart })
        {
            DrumPad pad (0);
            prepareQuiet (pad);
            pad.set (Settings::pitch, pitch);
            pad.installLayers (hitsSet ({ *streams }));
            PadFixtures::Player player (pad);
            auto& mics = heard[k++];
            mics.setSize (2 * channels, 8 * block);
            // A single note, three frames into the first block; the seven blocks after it carry
            // the same voice on, so the read positions must also agree across block borders.
            player.noteOn (0.8f, 3);
            for (int b = 0; b < 8; ++b)
            {
                player.render (block);
                for (int c = 0; c < 2 * channels; ++c)
                    mics.copyFrom (c, b * block, pad.getMicOutput(), c, 0, block);
            }
        }
        // Guards against two silent renders passing as equal.
        EXPECT_GT (heard[0].getMagnitude (0, 0, 8 * block), 0.1f);
        for (int c = 0; c < 2 * channels; ++c)
            for (int i = 0; i < 8 * block; ++i)
                ASSERT_NEAR (heard[0].getSample (c, i), heard[1].getSample (c, i), 2.0e-6f) << "channel " << c << " frame " << i;
    }
}
