#include "support/SessionLoads.h"
#include "support/TestAudio.h"

#include "kit/KitFiles.h"
#include "kit/decode/DecodeCache.h"
#include "session/KitSession.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using TestAudio::ScratchFolder;

namespace
{
    /** Two pads of a 24-bit kit, one of them a hit of two microphones read from one file. */
    BankDescription kitOf (const ScratchFolder& scratch)
    {
        const auto kick = TestAudio::write (scratch.file ("kit/kick.wav"), TestAudio::constant (1, 4000, 0.25f), 44100.0, 24);
        const auto multi = TestAudio::write (scratch.file ("kit/snare-2mic.wav"), TestAudio::constant (2, 3000, 0.5f), 44100.0, 24);
        EXPECT_TRUE (kick && multi);
        BankDescription bank;
        bank.numPads = 2;
        auto a = PadDescription::defaults (0);
        LayerDescription la;
        la.samples.push_back ({ scratch.file ("kit/kick.wav") });
        a.layers.push_back (la);
        auto b = PadDescription::defaults (1);
        LayerDescription lb;
        SampleRef first { scratch.file ("kit/snare-2mic.wav") };
        first.fileChannel = 0;
        lb.samples.push_back (first);
        HitDescription hit;
        hit.first.micChannel = 0;
        auto second = first;
        second.fileChannel = 1;
        hit.others.push_back ({ second, {} });
        hit.others.back().placement.micChannel = 1;
        lb.hits.push_back (hit);
        b.layers.push_back (lb);
        bank.pads = { a, b };
        bank.micChannels.resize (2);
        return bank;
    }

    /** Every sample a session's pads play, in pad order. */
    std::vector<const LayerSample*> samplesOf (DrumEngine& engine)
    {
        std::vector<const LayerSample*> all;
        for (int i = 0; i < engine.getNumPads(); ++i)
            for (const auto& layer : engine.pad (i).getLayerSet()->layers)
            {
                for (const auto& s : layer.samples)
                    all.push_back (s.get());
                for (const auto& h : layer.hits)
                    for (const auto& o : h.others)
                        all.push_back (o.sample.get());
            }
        return all;
    }
}

TEST (DecodeSharing, SessionsLoadingOneKitShareItsSamplesUntilAFileChanges)
{
    SessionLoads::ensureMessageThread();
    ScratchFolder scratch;
    const auto kitFile = scratch.file ("kit/Shared.drumkit");
    ASSERT_FALSE (KitFiles::write (kitOf (scratch), kitFile).failed);
    const int liveBefore = DecodeCache::numLive();

    auto first = std::make_unique<DrumEngine>();
    auto firstSession = std::make_unique<KitSession> (*first);
    ASSERT_FALSE (firstSession->restoreKit (kitFile).failed);
    const auto played = samplesOf (*first);
    ASSERT_EQ (played.size(), 3u);
    EXPECT_EQ (played[1], played[2]);   // the two microphones of one file: one sample
    EXPECT_EQ (DecodeCache::numLive(), liveBefore + 2);

    const struct
    {
        const char* name;
        std::function<void()> change;   // done to the files before the second session loads
        std::vector<bool> shared;       // per sample of `played`
    } cases[] = {
        { "unchanged files", [] {}, { true, true, true } },
        { "a file rewritten", [&]
          {
              // Another sound of the same length and width: only its identity tells it apart.
              ASSERT_TRUE (TestAudio::write (scratch.file ("kit/kick.wav"), TestAudio::constant (1, 4000, -0.125f), 44100.0, 24));
          }, { false, true, true } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.change();
        DrumEngine second;
        KitSession secondSession (second);
        ASSERT_FALSE (secondSession.restoreKit (kitFile).failed);
        const auto again = samplesOf (second);
        ASSERT_EQ (again.size(), played.size());
        for (size_t s = 0; s < played.size(); ++s)
            EXPECT_EQ (again[s] == played[s], (bool) c.shared[s]) << "sample " << s;
        if (! c.shared[0])
        {
            EXPECT_FLOAT_EQ (again[0]->getSample (0, 100), -0.125f);
        }
    }

    // The entries go with their last users.
    firstSession.reset();
    first.reset();
    EXPECT_EQ (DecodeCache::numLive(), liveBefore);
}

TEST (DecodeSharing, LoadsAtOnceShareAndCountTheirBytes)
{
    ScratchFolder scratch;
    const auto bank = kitOf (scratch);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // A first load counts every byte it decodes, as held: 24-bit, three bytes a sample.
    juce::int64 lastDone = -1, lastTotal = -1;
    std::mutex progressLock;
    auto a = BankDecoder::decode (bank, formats, {}, nullptr, {}, [&] (juce::int64 done, juce::int64 total)
    {
        std::lock_guard<std::mutex> held (progressLock);
        lastDone = juce::jmax (lastDone, done);
        lastTotal = total;
    });
    EXPECT_EQ (lastTotal, (juce::int64) (4000 + 2 * 3000) * 3);
    EXPECT_EQ (lastDone, lastTotal);

    // While it is alive, another load decodes nothing, says nothing of progress and shares it.
    int calls = 0;
    auto b = BankDecoder::decode (bank, formats, [&] (int, int) { ++calls; });
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (b.report.filesLoaded, 2);
    EXPECT_EQ (b.sets[0]->layers[0].samples[0], a.sets[0]->layers[0].samples[0]);
    EXPECT_EQ (b.sets[1]->layers[0].hits[0].others[0].sample, a.sets[1]->layers[0].hits[0].others[0].sample);

    // Once nothing holds them, two loader threads decoding the kit at the same moment end up
    // with one sample each between them.
    a = {};
    b = {};
    for (int round = 0; round < 8; ++round)
    {
        BankDecoder::Decoded x, y;
        std::thread other ([&] { y = BankDecoder::decode (bank, formats); });
        x = BankDecoder::decode (bank, formats);
        other.join();
        ASSERT_EQ (x.sets.size(), 2u);
        ASSERT_EQ (y.sets.size(), 2u);
        for (size_t p = 0; p < 2; ++p)
            EXPECT_EQ (x.sets[p]->layers[0].samples[0], y.sets[p]->layers[0].samples[0]) << "round " << round << " pad " << p;
        EXPECT_EQ (x.sets[1]->layers[0].hits[0].others[0].sample, y.sets[1]->layers[0].hits[0].others[0].sample);
    }
}
