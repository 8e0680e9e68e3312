#include "support/HitFixtures.h"
#include "support/TestAudio.h"

#include "kit/decode/BankDecoder.h"
#include "kit/decode/DecodeCache.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using TestAudio::ScratchFolder;

TEST (DecodeCache, LoadsAtOnceShareAndCountTheirBytes)
{
    ScratchFolder scratch;
    const auto bank = HitFixtures::twoPadKit (scratch);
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
