/*
 * Renders one seeded sequence of notes through makeProcessor()'s kit several times and compares
 * the outcomes. With zero workers, render() lets the processor produce its own pads and gathers
 * hits through a callback; that run is the reference. With one or more, a ParallelPadRender is
 * attached and each processBlock call sits between beginBlock and endBlock. Samples are compared
 * bit by bit and hits field by field. A second test destroys the workers part of the way through
 * and then makes one worker's processor factory fail.
 */
#include "support/PadFixtures.h"
#include "support/TestAudio.h"

#include "tools/BlockEvents.h"
#include "tools/HitCollector.h"
#include "tools/ParallelPadRender.h"

#include <cstring>

// The offline renderer's parallel pads, in every build (the thread sanitizer's too): a
// processor that sums pads rendered by workers a stretch ahead gives the samples and the hit
// list of a processor rendering every pad itself, over notes, chokes, effects, idle stretches
// and a short last block, however many workers take part.
namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 128;
    // 300 blocks of 128 are 38400 frames; taking off 37 leaves 38363, so the last block starts at
    // 38272 and holds 91.
    constexpr juce::int64 totalFrames = 300 * blockSize - 37;

    // The main processor and the workers' processors both come from here. Nothing in it may vary
    // between calls, or a sample mismatch would say nothing about the threading.
    std::unique_ptr<KestrelboxProcessor> makeProcessor()
    {
        auto p = std::make_unique<KestrelboxProcessor>();
        p->prepareToPlay (rate, blockSize);
        for (int i = 0; i < 12; ++i)
        {
            auto& pad = p->pads[(size_t) i];
            // The sines of the lower velocity half depend on i, so pads summed in the wrong place
            // would change the samples. The upper half is at 44100 while the processor runs at
            // 48000.
            pad.installLayers (PadFixtures::makeSet ({
                { 0.0f, 0.5f, { TestAudio::sine (2, 2000 + 400 * i, 48000.0, 150.0 + 40 * i, 0.3f),
                                TestAudio::sine (1, 1500 + 300 * i, 48000.0, 310.0, 0.3f) }, 48000.0 },
                { 0.5f, 1.0f, { TestAudio::sine (2, 5000, 44100.0, 95.0, 0.4f) }, 44100.0 } }));
            // Pads 0 to 3 share choke group 1, which gives the test its choked hits.
            pad.set (Settings::chokeGroup, i < 4 ? 1.0f : -1.0f);
            // With the next line this gives each mix of effects: pads 0 and 6 have both, 3 and 9
            // reverb alone, 2, 4, 8 and 10 the compressor alone, and 1, 5, 7 and 11 neither.
            pad.set (Settings::reverbEnabled, i % 3 == 0 ? 1.0f : 0.0f);
            pad.set (Settings::compEnabled, i % 2 == 0 ? 1.0f : 0.0f);
            pad.name = "pad " + juce::String (i);
        }
        return p;
    }

    // The fixed seed gives the same notes on each call. The probe processor is there just to look
    // up which MIDI note each pad answers to.
    juce::MidiMessageSequence notes()
    {
        juce::MidiMessageSequence events;
        juce::Random random (9);
        const auto probe = makeProcessor();
        for (int block = 0; block < 300; ++block)
            if (block % 40 < 25)   // stretches with notes, then every pad idles or rings out
                for (int k = random.nextInt (4); k > 0; --k)
                {
                    const int note = probe->pads[(size_t) random.nextInt (12)].setting (Settings::midiNote).getInt();
                    // Times are in seconds: block 2 with offset 64 is frame 320, or about 0.00667.
                    // Pad, offset and velocity are drawn in separate statements, so the order of
                    // the random calls is fixed. In block 299 an offset of 91 or more falls past
                    // totalFrames.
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

    // The processor is declared before the parallel renderer and the collector, so it outlives
    // both.
    Result render (const juce::MidiMessageSequence& events, int workers)
    {
        auto p = makeProcessor();
        std::unique_ptr<ParallelPadRender> parallel;
        HitCollector collector;
        collector.sampleRate = rate;
        if (workers > 0)
        {
            ParallelPadRender::Setup setup;
            setup.workers = workers;
            setup.numPads = p->getNumPads();
            setup.blockSize = blockSize;
            setup.totalFrames = totalFrames;
            setup.sampleRate = rate;
            setup.events = &events;
            setup.collectHits = true;
            parallel = std::make_unique<ParallelPadRender> (setup, [] (juce::String&) { return makeProcessor(); });
            juce::String error;
            EXPECT_TRUE (parallel->waitUntilReady (error)) << error;
            parallel->attach (*p);
        }
        else
        {
            p->afterPadsRendered = [&collector] (const KestrelboxProcessor& rendered, int) { collector.collect (rendered); };
        }

        BlockEvents blockEvents (events, rate);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        Result result;
        for (juce::int64 start = 0; start < totalFrames; start += blockSize)
        {
            const int n = (int) std::min ((juce::int64) blockSize, totalFrames - start);
            blockEvents.fill (start, n, midi);
            // Must be set before processBlock, because the collector runs from a callback of the
            // processor.
            collector.blockStart = start;
            // Refers to the first n frames of buffer without copying, so the last block is handed
            // over as 91 frames.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
            if (parallel != nullptr)
                parallel->beginBlock (start, n);
            p->processBlock (block, midi);
            if (parallel != nullptr)
                parallel->endBlock();
            for (int c = 0; c < 2; ++c)
                result.samples.insert (result.samples.end(), block.getReadPointer (c), block.getReadPointer (c) + n);
        }
        result.hits = parallel != nullptr ? parallel->takeHits() : collector.hits;
        // Both hooks are cleared because the objects behind them are destroyed before the
        // processor is.
        p->padOutputSource = nullptr;
        p->afterPadsRendered = nullptr;
        return result;
    }
}

TEST (ParallelPadRender, AnyNumberOfWorkersGivesTheSerialSamplesAndHits)
{
    const auto events = notes();
    const auto serial = render (events, 0);
    float loudest = 0.0f;
    for (auto v : serial.samples)
        loudest = std::max (loudest, std::abs (v));
    // Guards against an empty comparison: silence, too few hits or no choke would let the runs
    // match without proving much.
    EXPECT_GT (loudest, 0.05f);
    ASSERT_GT (serial.hits.size(), 100u);
    EXPECT_TRUE (std::any_of (serial.hits.begin(), serial.hits.end(), [] (const auto& h) { return h.choked; }));

    // One worker, fewer workers than the 12 pads, one for each pad, and one more than there are
    // pads.
    for (int workers : { 1, 3, 12, 13 })
    {
        const auto parallel = render (events, workers);
        ASSERT_EQ (parallel.samples.size(), serial.samples.size());
        // Compares bits, so even 0.0 against -0.0 fails. The size assertion above keeps memcmp
        // within both vectors.
        EXPECT_EQ (std::memcmp (parallel.samples.data(), serial.samples.data(), serial.samples.size() * sizeof (float)), 0)
            << workers << " workers";
        ASSERT_EQ (parallel.hits.size(), serial.hits.size()) << workers << " workers";
        for (size_t h = 0; h < serial.hits.size(); ++h)
        {
            const auto& a = serial.hits[h];
            const auto& b = parallel.hits[h];
            ASSERT_TRUE (a.sampleIndex == b.sampleIndex && a.padIndex == b.padIndex && a.layerIndex == b.layerIndex
                         && a.variationIndex == b.variationIndex && a.velocity == b.velocity && a.choked == b.choked
                         && a.chokeTimeSeconds == b.chokeTimeSeconds && a.padName == b.padName)
                << workers << " workers, hit " << h;
        }
    }
}

TEST (ParallelPadRender, StoppingBeforeTheEndJoinsTheWorkers)
{
    // A render that fails half way (a full disk) drops its workers while they render ahead.
    const auto events = notes();
    auto p = makeProcessor();
    ParallelPadRender::Setup setup;
    setup.workers = 4;
    setup.numPads = p->getNumPads();
    setup.blockSize = blockSize;
    setup.totalFrames = totalFrames;
    setup.sampleRate = rate;
    setup.events = &events;
    {
        ParallelPadRender parallel (setup, [] (juce::String&) { return makeProcessor(); });
        juce::String error;
        ASSERT_TRUE (parallel.waitUntilReady (error));
        parallel.attach (*p);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        // 70 blocks are 8960 of the 38363 frames, so the renderer goes out of scope with most of
        // the work still ahead.
        for (int b = 0; b < 70; ++b)
        {
            parallel.beginBlock ((juce::int64) b * blockSize, blockSize);
            p->processBlock (buffer, midi);
            parallel.endBlock();
        }
    }
    p->padOutputSource = nullptr;

    // A worker that cannot make its processor is reported, and the others still stop.
    int made = 0;
    // The factory can be called from several worker threads at once, so the lock guards the
    // counter. Both are declared before the renderer and therefore outlive its threads.
    std::mutex m;
    ParallelPadRender failing (setup, [&] (juce::String& error) -> std::unique_ptr<KestrelboxProcessor>
    {
        const std::lock_guard<std::mutex> lock (m);
        // The third call fails, whichever worker makes it; its message has to come back through
        // waitUntilReady.
        if (made++ == 2)
        {
            error = "no kit";
            return nullptr;
        }
        return makeProcessor();
    });
    juce::String error;
    EXPECT_FALSE (failing.waitUntilReady (error));
    EXPECT_EQ (error, "no kit");
}
