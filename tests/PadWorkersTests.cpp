#include "support/PadFixtures.h"
#include "support/TestAudio.h"

#include "tools/PadWorkers.h"

// The offline renderer's pool through the processor's pad hook, in every build (the thread
// sanitizer's too): the same samples as the processor rendering its pads in turn, block after
// block of notes, chokes, effects and idle stretches, however many threads take part.
namespace
{
    void setUp (KestrelboxProcessor& p)
    {
        p.prepareToPlay (48000.0, 128);
        for (int i = 0; i < 12; ++i)
        {
            auto& pad = p.pads[(size_t) i];
            pad.installLayers (PadFixtures::makeSet ({
                { 0.0f, 0.5f, { TestAudio::sine (2, 2000 + 400 * i, 48000.0, 150.0 + 40 * i, 0.3f),
                                TestAudio::sine (1, 1500 + 300 * i, 48000.0, 310.0, 0.3f) }, 48000.0 },
                { 0.5f, 1.0f, { TestAudio::sine (2, 5000, 44100.0, 95.0, 0.4f) }, 44100.0 } }));
            pad.set (Settings::chokeGroup, i < 4 ? 1.0f : -1.0f);
            pad.set (Settings::reverbEnabled, i % 3 == 0 ? 1.0f : 0.0f);
            pad.set (Settings::compEnabled, i % 2 == 0 ? 1.0f : 0.0f);
        }
    }

    std::vector<float> render (int threads)
    {
        KestrelboxProcessor p;
        setUp (p);
        PadWorkers workers (threads);
        workers.attach (p);
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        std::vector<float> out;
        juce::Random random (9);
        for (int block = 0; block < 300; ++block)
        {
            midi.clear();
            if (block % 40 < 25)   // stretches with notes, then every pad idles or rings out
                for (int k = random.nextInt (4); k > 0; --k)
                {
                    const juce::uint8 bytes[] = { 0x90, (juce::uint8) p.pads[(size_t) random.nextInt (12)].setting (Settings::midiNote).getInt(),
                                                  (juce::uint8) (1 + random.nextInt (127)) };
                    midi.addEvent (bytes, 3, random.nextInt (128));
                }
            p.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + 128);
        }
        p.padScheduler = nullptr;
        return out;
    }
}

TEST (PadWorkers, AnyNumberOfThreadsGivesTheSerialSamples)
{
    const auto serial = render (1);
    float loudest = 0.0f;
    for (auto v : serial)
        loudest = std::max (loudest, std::abs (v));
    EXPECT_GT (loudest, 0.05f);
    for (int threads : { 2, 4, 13 })
    {
        const auto parallel = render (threads);
        ASSERT_EQ (parallel.size(), serial.size());
        EXPECT_EQ (std::memcmp (parallel.data(), serial.data(), serial.size() * sizeof (float)), 0) << threads << " threads";
    }
}
