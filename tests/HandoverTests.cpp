#include "support/PadFixtures.h"
#include "support/TestAudio.h"

#include <thread>

namespace
{
    /** A set whose every sample holds `value`, in two layers of two variations. */
    std::unique_ptr<LayerSet> setOf (float value)
    {
        return PadFixtures::makeSet ({ { 0.0f, 0.5f, { TestAudio::constant (1, 300, value), TestAudio::constant (1, 200, value) } },
                                       { 0.5f, 1.0f, { TestAudio::constant (1, 400, value), TestAudio::constant (1, 100, value) } } });
    }
}

TEST (Handover, RetiredSetsWaitForTheBlockThatCouldSeeThem)
{
    AudioEpoch epoch;
    LayerSetExchange exchange;
    exchange.setEpoch (&epoch);

    exchange.publish (std::make_unique<LayerSet>());
    EXPECT_EQ (exchange.numRetired(), 0);          // no block running: freed at once

    epoch.enterBlock();
    auto* seenByAudio = exchange.acquire();
    exchange.publish (std::make_unique<LayerSet>());
    EXPECT_EQ (exchange.numRetired(), 1);          // the running block may still read it
    EXPECT_NE (exchange.acquire(), seenByAudio);
    EXPECT_EQ (exchange.collectGarbage(), 1);
    epoch.exitBlock();
    EXPECT_EQ (exchange.collectGarbage(), 0);
}

TEST (Handover, GenerationsNeverRepeatSoAReusedAddressIsNoticed)
{
    DrumPad pad;
    pad.prepare (44100.0, 64);
    pad.attack = 0.0f;
    pad.installLayers (setOf (0.1f), {});
    pad.trigger (1.0f);
    ASSERT_TRUE (pad.playing.load());
    for (int i = 0; i < 50; ++i)
    {
        pad.installLayers (setOf (0.2f), {});   // freed and reallocated, often at the same address
        auto out = PadFixtures::render (pad, 64);
        EXPECT_FALSE (pad.playing.load());
        EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);
        pad.trigger (1.0f);
    }
}

TEST (Handover, LoadingWhileAnotherThreadRenders)
{
    KestrelboxProcessor p;
    p.prepareToPlay (48000.0, 128);
    for (int i = 0; i < 12; ++i)
    {
        p.pads[(size_t) i].attack = 0.0f;
        p.pads[(size_t) i].pan = -1.0f;
        p.pads[(size_t) i].installLayers (setOf (0.001f), {});
    }
    p.pads[0].outputBus = 0;   // the kick alone on the main bus; the others on their group buses
    p.limiterEnabled = false;
    p.masterPan = -1.0f;

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 }, mixedBlocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (14, 128);
        juce::MidiBuffer midi;
        int k = 0;
        while (! done.load())
        {
            midi.clear();
            const juce::uint8 on[] = { 0x90, 36, (juce::uint8) ((k++ % 2) ? 30 : 120) };
            midi.addEvent (on, 3, 0);
            p.processBlock (buffer, midi);

            // One trigger per block on the kick: every sample heard in the block comes from one set.
            float first = 0.0f;
            for (int i = 0; i < 128; ++i)
            {
                const float x = buffer.getSample (0, i);
                if (x == 0.0f) continue;
                if (first == 0.0f) first = x;
                else if (x != first) { mixedBlocks.fetch_add (1); break; }
            }
            blocks.fetch_add (1);
        }
    });

    for (int load = 1; load <= 400; ++load)
    {
        p.pads[0].installLayers (setOf ((float) load / 1000.0f), {});
        p.pads[(size_t) (load % 12)].requestTrigger (1.0f);
        p.collectGarbage();
        if (load % 50 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    const int blocksDuringLoads = blocks.load();
    while (blocks.load() < blocksDuringLoads + 3)
        std::this_thread::yield();
    done = true;
    audio.join();

    EXPECT_EQ (mixedBlocks.load(), 0);
    p.collectGarbage();
    EXPECT_EQ (p.pads[0].collectGarbage(), 0);   // everything retired is freed once audio moved on
    ASSERT_EQ (p.pads[0].getLayers().size(), 2);
    EXPECT_EQ (p.pads[0].getLayers()[1]->samples[0]->buffer.getSample (0, 0), 0.4f);
}

TEST (Handover, DisplayBufferNeverPointsIntoARetiredSet)
{
    DrumPad pad;
    pad.prepare (44100.0, 64);
    pad.installLayers (setOf (0.1f), {});
    pad.trigger (1.0f);                                  // the voice now points into the first set
    EXPECT_EQ (&pad.getDisplayBuffer(), &pad.currentSample.load()->buffer);

    pad.installLayers (setOf (0.3f), {});              // the voice's pointer is stale until the next block
    EXPECT_EQ (pad.getDisplayBuffer().getSample (0, 0), 0.3f);
    EXPECT_EQ (&pad.getDisplayBuffer(), &pad.getLayers()[0]->samples[0]->buffer);
}
