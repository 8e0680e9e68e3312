#include "support/PadFixtures.h"
#include "support/ProcessorBlock.h"

#include <thread>

namespace
{
    /** A set whose every sample holds `value`, in two layers of two variations, at 48 kHz.
        Every sample is shorter than the blocks these tests render, so a hit ends inside its
        block; played at its own rate, a sample's frames come out as they are. */
    std::shared_ptr<const LayerSet> setOf (float value)
    {
        return PadFixtures::makeSet ({ { 0.0f, 0.5f, { TestAudio::constant (1, 100, value), TestAudio::constant (1, 80, value) }, 48000.0 },
                                       { 0.5f, 1.0f, { TestAudio::constant (1, 110, value), TestAudio::constant (1, 60, value) }, 48000.0 } });
    }
}

TEST (Handover, RetiredSetsWaitForTheBlockThatCouldSeeThem)
{
    AudioEpoch epoch;
    LayerSetExchange exchange;
    exchange.setEpoch (&epoch);

    exchange.publish (LayerSet::makeEmpty());
    EXPECT_EQ (exchange.numRetired(), 0);          // no block running: freed at once

    epoch.enterBlock();
    auto* seenByAudio = exchange.acquire();
    exchange.publish (LayerSet::makeEmpty());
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
    pad.set (Settings::attack, 0.0f);
    PadFixtures::Player player (pad);
    for (int i = 0; i < 50; ++i)
    {
        pad.installLayers (setOf (0.1f));
        player.noteOn (1.0f).render (64);
        ASSERT_TRUE (pad.isPlaying());
        pad.installLayers (setOf (0.2f));   // freed and reallocated, often at the same address
        auto out = player.render (64);
        EXPECT_FALSE (pad.isPlaying());
        EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);
        pad.collectGarbage();
    }
}

TEST (Handover, LoadingWhileAnotherThreadRenders)
{
    KestrelboxProcessor p;
    p.prepareToPlay (48000.0, 128);
    for (int i = 0; i < 12; ++i)
    {
        p.pads[(size_t) i].set (Settings::attack, 0.0f);
        p.pads[(size_t) i].set (Settings::pan, -1.0f);
        p.pads[(size_t) i].installLayers (setOf (0.001f));
    }
    // The kick alone on the main bus; the others on their group buses.
    p.global (Settings::multiOut).set (1.0f);
    p.pads[0].set (Settings::outputBus, 0);
    p.global (Settings::limiterEnabled).set (0.0f);
    p.global (Settings::masterPan).set (-1.0f);
    TestAudio::renderBlock (p, 14, 4096);   // past the master's ramps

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
        p.pads[0].installLayers (setOf ((float) load / 1000.0f));
        p.pads[(size_t) (1 + load % 11)].requestTrigger (1.0f);   // the others, on their buses
        p.engine.collectGarbage();
        if (load % 50 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    const int blocksDuringLoads = blocks.load();
    while (blocks.load() < blocksDuringLoads + 3)
        std::this_thread::yield();
    done = true;
    audio.join();

    EXPECT_EQ (mixedBlocks.load(), 0);
    p.engine.collectGarbage();
    EXPECT_EQ (p.pads[0].collectGarbage(), 0);   // everything retired is freed once audio moved on
    const auto& layers = p.pads[0].getLayerSet()->layers;
    ASSERT_EQ (layers.size(), 2u);
    EXPECT_EQ (layers[1].samples[0]->buffer.getSample (0, 0), 0.4f);
}

TEST (Handover, DisplayBufferNeverPointsIntoARetiredSet)
{
    DrumPad pad;
    pad.prepare (44100.0, 64);
    pad.installLayers (setOf (0.1f));
    PadFixtures::Player (pad).noteOn (1.0f).render (64);   // a voice now reads the first set

    pad.installLayers (setOf (0.3f));                     // the voice stops at the next block
    EXPECT_EQ (pad.getDisplayBuffer().getSample (0, 0), 0.3f);
    // The loudest layer's first variation, from the set published now.
    EXPECT_EQ (&pad.getDisplayBuffer(), &pad.getLayerSet()->layers.back().samples.front()->buffer);
}
