/*
 * Decodes small hand-built bank descriptions and checks the layers, hits and report that come
 * back. A test writes constant-valued WAV files into a scratch folder, wraps one layer in a
 * one-pad bank with bankOf and hands it to BankDecoder::decode. A hit's own sample sits in the
 * layer's samples, while its further streams sit in the hit's others, so the checks line both up
 * before comparing. Sample pointers tell whether streams share one decoded recording, and the
 * report tells what was missing, dropped or loaded.
 */
#include "support/TestAudio.h"

#include "kit/decode/BankDecoder.h"

#include <gtest/gtest.h>

namespace
{
    /** Channel c of every fixture file holds the constant (c + 1) / 16 + the file's own offset,
        so a stream's channel can be told by the value it reads. */
    juce::File writeChannels (const juce::File& file, int channels, float offset)
    {
        // The offsets in use keep values below full scale: a mono file with offset 0.5 reads 1/16
        // + 0.5 = 0.5625 throughout.
        return TestAudio::writeWav (file, TestAudio::makeBuffer (channels, 64, [offset] (int c, int)
                                                                 { return (float) (c + 1) / 16.0f + offset; }));
    }

    StreamPlacement onMic (int channel)
    {
        StreamPlacement p;
        p.micChannel = channel;
        return p;
    }

    // The channel counts from zero. A ref made from the file alone, such as { kick }, is expected
    // to decode with channel -1 instead.
    SampleRef channelOf (const juce::File& file, int channel)
    {
        SampleRef ref { file };
        ref.fileChannel = channel;
        return ref;
    }

    // One pad with one layer, so the tests can go straight to sets[0] and its layers[0].
    BankDescription bankOf (LayerDescription layer)
    {
        BankDescription bank;
        auto pad = PadDescription::defaults (0);
        pad.layers.push_back (std::move (layer));
        bank.pads.push_back (pad);
        return bank;
    }

    /** What one stream of the decoded hit should be: its channel, the value it reads, and
        which stream's sample it shares (-1: a sample of its own). */
    struct ExpectedStream
    {
        int channel;
        float value;
        // An index into the same case's streams, so it must name an earlier entry.
        int sharesWith;
        // Counts from zero. The last stream of a case must have the highest one, because
        // micChannelsUsed is worked out from it.
        int micChannel;
    };
}

TEST (HitDecoding, EveryStreamOfAHitIsDecodedWithItsChannel)
{
    TestAudio::ScratchFolder scratch;
    const auto kick = writeChannels (scratch.file ("kick-in.wav"), 1, 0.0f);
    const auto snare = writeChannels (scratch.file ("kick-oh.wav"), 1, 0.25f);
    const auto room = writeChannels (scratch.file ("kick-room.wav"), 1, 0.5f);
    const auto multi = writeChannels (scratch.file ("kick-1.wav"), 4, 0.0f);
    // Only the path is made; no audio is written there, which is what makes the sample missing.
    const auto gone = scratch.file ("kick-gone.wav");

    // Builds a layer of one variation: samples[0] is the hit's own sample, hits[0].first places
    // it, and the others carry their samples and placements with them.
    const auto hitOf = [] (const SampleRef& own, int ownMic, std::vector<StreamDescription> others)
    {
        LayerDescription layer;
        layer.samples.push_back (own);
        HitDescription hit;
        hit.first = onMic (ownMic);
        hit.others = std::move (others);
        hit.power = 0.5f;
        layer.hits.push_back (hit);
        return layer;
    };

    const struct
    {
        const char* name;
        LayerDescription layer;
        std::vector<ExpectedStream> streams;
        // How many files the report must list as missing. A channel that the file lacks is not
        // counted here but gives a dropped line.
        int missing;
        const char* dropped;
    } cases[] = {
        { "a file per microphone",
          hitOf ({ kick }, 0, { { { snare }, onMic (1) }, { { room }, onMic (2) } }),
          { { -1, 1.0f / 16, -1, 0 }, { -1, 1.0f / 16 + 0.25f, -1, 1 }, { -1, 1.0f / 16 + 0.5f, -1, 2 } }, 0, "" },
        { "one file holding every microphone",
          hitOf (channelOf (multi, 0), 0, { { channelOf (multi, 1), onMic (1) }, { channelOf (multi, 3), onMic (3) } }),
          { { 0, 1.0f / 16, -1, 0 }, { 1, 2.0f / 16, 0, 1 }, { 3, 4.0f / 16, 0, 3 } }, 0, "" },
        { "a missing file leaves the rest of the hit",
          hitOf ({ kick }, 0, { { { gone }, onMic (1) }, { { room }, onMic (2) } }),
          { { -1, 1.0f / 16, -1, 0 }, { -1, 1.0f / 16 + 0.5f, -1, 2 } }, 1, "" },
        { "a channel past the file is dropped",
          hitOf (channelOf (multi, 0), 0, { { channelOf (multi, 19), onMic (1) }, { channelOf (multi, 2), onMic (2) } }),
          { { 0, 1.0f / 16, -1, 0 }, { 2, 3.0f / 16, 0, 2 } }, 0, "kick-1.wav has 4 channels; channel 20 is not there" },
        { "a missing first sample gives its place to the next",
          hitOf ({ gone }, 0, { { { snare }, onMic (1) }, { { room }, onMic (2) } }),
          { { -1, 1.0f / 16 + 0.25f, -1, 1 }, { -1, 1.0f / 16 + 0.5f, -1, 2 } }, 1, "" },
    };

    // The decoder reads the fixtures through this manager, so the basic formats, WAV among them,
    // must be registered before decode is called.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto decoded = BankDecoder::decode (bankOf (c.layer), formats);
        // The size checks are assertions because the lines after them index the first element.
        ASSERT_EQ (decoded.sets.size(), 1u);
        const auto& set = *decoded.sets[0];
        ASSERT_EQ (set.layers.size(), 1u);
        const auto& layer = set.layers[0];
        ASSERT_EQ (layer.samples.size(), 1u);
        ASSERT_EQ (layer.hits.size(), 1u);
        const auto& hit = layer.hits[0];
        EXPECT_FLOAT_EQ (hit.power, 0.5f);
        // The hit's own sample is not in others, hence the 1. This also keeps the stream loop
        // below inside its vectors.
        ASSERT_EQ (hit.others.size() + 1, c.streams.size());

        // Stream 0 is the variation's own sample; the others follow in the kit's order.
        std::vector<const LayerSample*> samples { layer.samples[0].get() };
        std::vector<int> channels { hit.firstChannel }, mics { hit.first.micChannel };
        for (const auto& o : hit.others)
        {
            samples.push_back (o.sample.get());
            channels.push_back (o.fileChannel);
            mics.push_back (o.placement.micChannel);
        }
        for (size_t s = 0; s < c.streams.size(); ++s)
        {
            const auto& want = c.streams[s];
            EXPECT_EQ (channels[s], want.channel) << "stream " << s;
            EXPECT_EQ (mics[s], want.micChannel) << "stream " << s;
            // Channel -1 is read as channel 0, the only one a mono file has. Any frame below 64
            // would do, since the fixture is constant.
            EXPECT_NEAR (samples[s]->getSample (juce::jmax (0, want.channel), 10), want.value, 1.0e-6f) << "stream " << s;
            if (want.sharesWith >= 0)
            {
                // Comparing pointers, not values, proves that the recording was decoded once and
                // not copied for each stream.
                EXPECT_EQ (samples[s], samples[(size_t) want.sharesWith]) << "stream " << s;
            }
            else
            {
                // Looking back at each earlier stream covers every pair once the loop has ended.
                for (size_t t = 0; t < s; ++t)
                    EXPECT_NE (samples[s], samples[t]) << "stream " << s;
            }
        }
        // The multichannel recording is one sample, decoded whole, which every stream holds.
        if (c.streams.size() > 1 && c.streams[1].sharesWith == 0)
        {
            EXPECT_EQ (layer.samples[0]->getNumChannels(), 4);
            // The layer holds one reference and each further stream one more: three streams make 1
            // + 2 = 3. A reference kept anywhere else in the result would break this.
            EXPECT_EQ (layer.samples[0].use_count(), (long) c.streams.size());
        }

        EXPECT_EQ (set.maxStreamsPerHit, (int) c.streams.size());
        // Highest channel plus one, not a count of distinct channels: microphones 0, 1 and 3 give
        // 4.
        EXPECT_EQ (set.micChannelsUsed, c.streams.back().micChannel + 1);
        EXPECT_EQ (decoded.report.missing.size(), c.missing);
        if (c.missing > 0)
        {
            EXPECT_EQ (decoded.report.missing[0], gone.getFullPathName());
        }
        // Channels count from zero in the description but from one in the message, so channel 19
        // is reported as channel 20.
        const juce::StringArray droppedExpected = *c.dropped != 0 ? juce::StringArray (c.dropped) : juce::StringArray();
        EXPECT_EQ (decoded.report.dropped, droppedExpected) << decoded.report.dropped.joinIntoString ("\n");
        // A last stream that shares sample 0 means one file served the whole hit. Otherwise each
        // surviving stream has its own file, and a missing file is not counted.
        EXPECT_EQ (decoded.report.filesLoaded, c.streams.back().sharesWith == 0 ? 1 : (int) c.streams.size());
    }
}

// The hit asks for its own sample plus maxStreams + 6 others. With the bound at 64 that is 1 + 70
// = 71, and the decoder must cut it and say so.
TEST (HitDecoding, AHitBeyondTheStreamBoundKeepsItsFirstStreams)
{
    TestAudio::ScratchFolder scratch;
    const auto multi = writeChannels (scratch.file ("wide.wav"), 2, 0.0f);
    LayerDescription layer;
    layer.samples.push_back (channelOf (multi, 0));
    HitDescription hit;
    // The remainders keep file channels within the stereo file and microphones within
    // numMicChannels, so the stream bound is the only reason to drop anything.
    for (int i = 0; i < LayerSet::maxStreams + 6; ++i)
        hit.others.push_back ({ channelOf (multi, i % 2), onMic (i % Settings::numMicChannels) });
    layer.hits.push_back (hit);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto decoded = BankDecoder::decode (bankOf (layer), formats);
    const auto& set = *decoded.sets[0];
    ASSERT_EQ (set.layers.size(), 1u);
    // The hit's own sample counts towards the bound, which leaves 63 places for others.
    EXPECT_EQ ((int) set.layers[0].hits[0].others.size() + 1, LayerSet::maxStreams);
    EXPECT_EQ (set.maxStreamsPerHit, LayerSet::maxStreams);
    // The text holds the numbers themselves, so a change of maxStreams needs a change here too.
    EXPECT_TRUE (decoded.report.dropped.contains ("A hit of wide.wav has 71 samples; the first 64 play"))
        << decoded.report.dropped.joinIntoString ("\n");
}

TEST (HitDecoding, LayersWithoutHitsDecodeAsLoneSamples)
{
    TestAudio::ScratchFolder scratch;
    LayerDescription layer;
    layer.samples = { { writeChannels (scratch.file ("a.wav"), 2, 0.0f) }, { writeChannels (scratch.file ("b.wav"), 1, 0.0f) } };
    layer.choiceByPower = true;   // nothing to choose by: the variations play in turn

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto decoded = BankDecoder::decode (bankOf (layer), formats);
    const auto& set = *decoded.sets[0];
    ASSERT_EQ (set.layers.size(), 1u);
    EXPECT_EQ (set.layers[0].samples.size(), 2u);
    EXPECT_TRUE (set.layers[0].hits.empty());
    // The description asked for choice by power, but without hits no variation carries a power, so
    // decoding must clear the flag.
    EXPECT_FALSE (set.layers[0].choiceByPower);
    // A lone sample still counts as one stream, while no hit places it on a microphone channel, so
    // that count stays zero.
    EXPECT_EQ (set.maxStreamsPerHit, 1);
    EXPECT_EQ (set.micChannelsUsed, 0);
    EXPECT_EQ (set.layers[0].samples[0]->getNumChannels(), 2);
    EXPECT_TRUE (decoded.report.dropped.isEmpty());
}
