#include "support/PadFixtures.h"
#include "support/TestAudio.h"

#include "render/BlockEvents.h"
#include "render/HitCollector.h"
#include "render/ParallelPadRender.h"

#include <cstring>

// The offline renderer's parallel pads, in every build (the thread sanitizer's too): an
// engine that sums pads rendered by workers a stretch ahead gives the samples and the hit
// list of an engine rendering every block itself, over notes, chokes, effects, idle stretches
// and a short last block, however many workers take part.
namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 128;
    constexpr juce::int64 totalFrames = 300 * blockSize - 37;

    /** The names the hits carry, as the kit would give them. */
    juce::StringArray padNames()
    {
        juce::StringArray names;
        for (int i = 0; i < 12; ++i)
            names.add ("pad " + juce::String (i));
        return names;
    }

    std::unique_ptr<DrumEngine> makeEngine()
    {
        auto p = std::make_unique<DrumEngine>();
        p->prepare (rate, blockSize);
        for (int i = 0; i < 12; ++i)
        {
            auto& pad = p->pad (i);
            pad.installLayers (PadFixtures::makeSet ({
                { 0.0f, 0.5f, { TestAudio::sine (2, 2000 + 400 * i, 48000.0, 150.0 + 40 * i, 0.3f),
                                TestAudio::sine (1, 1500 + 300 * i, 48000.0, 310.0, 0.3f) }, 48000.0 },
                { 0.5f, 1.0f, { TestAudio::sine (2, 5000, 44100.0, 95.0, 0.4f) }, 44100.0 } }));
            pad.set (Settings::chokeGroup, i < 4 ? 1.0f : -1.0f);
            pad.set (Settings::reverbEnabled, i % 3 == 0 ? 1.0f : 0.0f);
            pad.set (Settings::compEnabled, i % 2 == 0 ? 1.0f : 0.0f);
        }
        return p;
    }

    juce::MidiMessageSequence notes()
    {
        juce::MidiMessageSequence events;
        juce::Random random (9);
        const auto probe = makeEngine();
        for (int block = 0; block < 300; ++block)
            if (block % 40 < 25)   // stretches with notes, then every pad idles or rings out
                for (int k = random.nextInt (4); k > 0; --k)
                {
                    const int note = probe->pad (random.nextInt (12)).setting (Settings::midiNote).getInt();
                    const double time = (block * blockSize + random.nextInt (blockSize)) / rate;
                    events.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (1 + random.nextInt (127))), time);
                }
        events.sort();
        return events;
    }

    struct Result
    {
        std::vector<float> samples;
        std::vector<HitAnnotations::Hit> hits;
    };

    /** Renders the notes through an engine with `channels` outputs (14: multi-out on, the
        pads spread over the buses), its pads played by `workers` workers (-1: by itself; 0: tasks on the rendering thread), the
        master section taking a block at a time or (`wholeStretches`) a stretch. */
    Result render (const juce::MidiMessageSequence& events, int workers, int channels, bool wholeStretches = false)
    {
        auto p = makeEngine();
        p->setRouting (channels > 2 ? DrumEngine::everyBus() : DrumEngine::mainOnly());
        if (channels > 2)
        {
            p->global (Settings::multiOut).set (1.0f);
            for (int i = 0; i < 12; ++i)
                p->pad (i).set (Settings::outputBus, (float) (i % 7));
            p->prepare (rate, blockSize);
        }

        std::unique_ptr<ParallelPadRender> parallel;
        HitCollector collector;
        collector.sampleRate = rate;
        collector.padNames = padNames();
        if (workers >= 0)
        {
            ParallelPadRender::Setup setup;
            setup.workers = workers;
            setup.blockSize = blockSize;
            setup.totalFrames = totalFrames;
            setup.sampleRate = rate;
            setup.events = &events;
            setup.collectHits = true;
            setup.padNames = padNames();
            setup.padCosts = { 5.0, 1.0, 1.0, 3.0 };   // the rest alike
            parallel = std::make_unique<ParallelPadRender> (setup, *p);
            EXPECT_EQ (parallel->attach (p->currentRouting (channels), channels), 0);
            parallel->start();
        }

        BlockEvents blockEvents (events, rate);
        const int step = parallel != nullptr && wholeStretches ? parallel->framesPerStretch() : blockSize;
        juce::AudioBuffer<float> buffer (channels, step);
        std::vector<EngineEvent> midi;
        Result result;
        result.samples.resize ((size_t) (channels * totalFrames));
        for (juce::int64 start = 0; start < totalFrames; start += step)
        {
            const int n = (int) std::min ((juce::int64) step, totalFrames - start);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);
            if (parallel != nullptr)
            {
                parallel->beginBlock (start, n);
                block.clear();
                parallel->readBuses (0, block);
                p->runMaster (block, n);
                parallel->endBlock();
            }
            else
            {
                blockEvents.fill (start, n, midi);
                p->renderBlock (BlockEvents::view (midi), block);
                collector.blockStart = start;
                collector.collect (*p);
            }
            for (int c = 0; c < channels; ++c)   // channel after channel, whatever the blocks
                std::copy (block.getReadPointer (c), block.getReadPointer (c) + n, result.samples.begin() + c * totalFrames + start);
        }
        result.hits = parallel != nullptr ? parallel->takeHits() : collector.hits;
        HitCollector::sortInTimeOrder (result.hits);
        parallel.reset();
        return result;
    }
}

TEST (ParallelPadRender, AnyNumberOfWorkersGivesTheSerialSamplesAndHits)
{
    const auto events = notes();
    for (int channels : { 2, 14 })
    {
        const auto serial = render (events, -1, channels);
        float loudest = 0.0f;
        for (auto v : serial.samples)
            loudest = std::max (loudest, std::abs (v));
        EXPECT_GT (loudest, 0.05f);
        ASSERT_GT (serial.hits.size(), 100u);
        EXPECT_TRUE (std::any_of (serial.hits.begin(), serial.hits.end(), [] (const auto& h) { return h.choked; }));

        for (const auto& [workers, wholeStretches] : { std::pair { 0, true }, { 1, false }, { 3, false }, { 3, true }, { 12, true }, { 13, false } })
        {
            const auto what = juce::String (workers) + " workers, " + juce::String (channels) + " channels"
                            + (wholeStretches ? ", whole stretches" : "");
            const auto parallel = render (events, workers, channels, wholeStretches);
            ASSERT_EQ (parallel.samples.size(), serial.samples.size()) << what;
            EXPECT_EQ (std::memcmp (parallel.samples.data(), serial.samples.data(), serial.samples.size() * sizeof (float)), 0) << what;
            ASSERT_EQ (parallel.hits.size(), serial.hits.size()) << what;
            for (size_t h = 0; h < serial.hits.size(); ++h)
            {
                const auto& a = serial.hits[h];
                const auto& b = parallel.hits[h];
                ASSERT_TRUE (a.sampleIndex == b.sampleIndex && a.padIndex == b.padIndex && a.layerIndex == b.layerIndex
                             && a.variationIndex == b.variationIndex && a.velocity == b.velocity && a.choked == b.choked
                             && a.chokeTimeSeconds == b.chokeTimeSeconds && a.padName == b.padName)
                    << what << ", hit " << h;
            }
        }
    }
}

TEST (ParallelPadRender, StoppingBeforeTheEndJoinsTheWorkers)
{
    // A render that fails half way (a full disk) drops its workers while they render ahead.
    const auto events = notes();
    auto p = makeEngine();
    ParallelPadRender::Setup setup;
    setup.workers = 4;
    setup.blockSize = blockSize;
    setup.totalFrames = totalFrames;
    setup.sampleRate = rate;
    setup.events = &events;
    {
        ParallelPadRender parallel (setup, *p);
        parallel.attach (p->currentRouting (2), 2);
        parallel.start();
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int b = 0; b < 70; ++b)
        {
            parallel.beginBlock ((juce::int64) b * blockSize, blockSize);
            buffer.clear();
            parallel.readBuses (0, buffer);
            p->runMaster (buffer, blockSize);
            parallel.endBlock();
        }
    }

    // Dropped before it starts.
    ParallelPadRender unstarted (setup, *p);
    unstarted.attach (p->currentRouting (2), 2);
}

TEST (ParallelPadRender, WorkersForTheCosts)
{
    const struct { std::vector<double> costs; int pads, available, expected; } cases[] = {
        { {}, 12, 14, 12 },                     // alike: one each
        { {}, 12, 3, 3 },                       // no more than there are
        { { 10, 1, 1, 1, 1 }, 5, 8, 2 },        // the costliest pad alone is half the work
        { { 1, 1, 1 }, 3, 8, 3 },
        { { 0, 0, 0 }, 3, 8, 1 },               // nothing to do
        { {}, 0, 8, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ParallelPadRender::usefulWorkers (c.costs, c.pads, c.available), c.expected) << c.pads << " pads, " << c.available;
}

TEST (ProgressSignal, AWaiterThatSleptIsWokenAndNoProgressIsMissed)
{
    // Two threads hand a count back and forth through two signals. The one that hands back is
    // now and then slower than the waiter's spin, so the waiter sleeps; a progress made while
    // it is on its way to sleep must still wake it, or the exchange stops. A watchdog wakes
    // both after a minute, so a lost wake-up fails the test instead of hanging it.
    ProgressSignal toWorker, toMain;
    std::atomic<int> sent { 0 }, answered { 0 };
    std::atomic<bool> givenUp { false }, finished { false };
    constexpr int rounds = 3000;

    std::thread watchdog ([&]
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (! finished.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        givenUp.store (! finished.load());
        toWorker.notifyAll();
        toMain.notifyAll();
    });

    std::thread worker ([&]
    {
        for (int i = 1; i <= rounds && ! givenUp.load(); ++i)
        {
            toWorker.waitFor ([&] { return sent.load() >= i || givenUp.load(); });
            if (i % 100 == 0)
                std::this_thread::sleep_for (ProgressSignal::spinTime * 3);
            answered.store (i);
            toMain.notify();
        }
    });

    for (int i = 1; i <= rounds && ! givenUp.load(); ++i)
    {
        if (i % 150 == 0)
            std::this_thread::sleep_for (ProgressSignal::spinTime * 3);
        sent.store (i);
        toWorker.notify();
        toMain.waitFor ([&] { return answered.load() >= i || givenUp.load(); });
    }
    finished.store (true);
    worker.join();
    watchdog.join();
    EXPECT_FALSE (givenUp.load());
    EXPECT_EQ (answered.load(), rounds);
}
