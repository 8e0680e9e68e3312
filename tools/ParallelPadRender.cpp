#include "ParallelPadRender.h"

#include "BlockEvents.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Stretches in flight: one being summed, the next ready, one being rendered.
    constexpr int ringSize = 3;

    double costOf (const std::vector<double>& costs, int pad)
    {
        return pad < (int) costs.size() ? juce::jmax (0.0, costs[(size_t) pad]) : 1.0;
    }
}

int ParallelPadRender::usefulWorkers (const std::vector<double>& padCosts, int numPads, int available)
{
    double total = 0.0, largest = 0.0;
    for (int i = 0; i < numPads; ++i)
    {
        total += costOf (padCosts, i);
        largest = juce::jmax (largest, costOf (padCosts, i));
    }
    const int needed = largest > 0.0 ? (int) std::ceil (total / largest) : 1;
    return juce::jlimit (1, juce::jmax (1, numPads), juce::jmin (available, needed));
}

ParallelPadRender::ParallelPadRender (const Setup& s, MakeProcessor make)
    : setup (s), makeProcessor (std::move (make))
{
    setup.workers = juce::jmax (1, setup.workers);
    setup.numPads = juce::jlimit (0, KestrelboxProcessor::maxPads, setup.numPads);
    setup.blockSize = juce::jmax (1, setup.blockSize);
    blocksPerStretch = juce::jmax (1, (stretchFrames + setup.blockSize - 1) / setup.blockSize);
    const auto stretchLength = (juce::int64) blocksPerStretch * setup.blockSize;
    numStretches = (juce::jmax ((juce::int64) 0, setup.totalFrames) + stretchLength - 1) / stretchLength;

    ring.resize (ringSize);
    for (auto& stretch : ring)
    {
        stretch.pads.resize ((size_t) setup.numPads);
        for (auto& pad : stretch.pads)
            pad.setSize (2, (int) stretchLength);
        stretch.rendered.assign ((size_t) (setup.numPads * blocksPerStretch), 0);
    }
    views.resize ((size_t) setup.numPads);

    // The costliest pad first, each to the worker with the least so far: the longest share
    // stays close to the larger of the costliest pad and an even split.
    std::vector<int> order ((size_t) setup.numPads);
    for (int i = 0; i < setup.numPads; ++i)
        order[(size_t) i] = i;
    std::stable_sort (order.begin(), order.end(), [this] (int a, int b) { return costOf (setup.padCosts, a) > costOf (setup.padCosts, b); });
    padsOf.resize ((size_t) setup.workers);
    std::vector<double> load ((size_t) setup.workers, 0.0);
    for (int pad : order)
    {
        const auto w = (size_t) (std::min_element (load.begin(), load.end()) - load.begin());
        load[w] += costOf (setup.padCosts, pad) + 1.0e-9;   // a tie goes to the next worker
        padsOf[w].push_back (pad);
    }
    for (auto& pads : padsOf)
        std::sort (pads.begin(), pads.end());
    collectors.resize ((size_t) setup.workers);
    for (auto& c : collectors)
        c.sampleRate = setup.sampleRate;

    for (int w = 0; w < setup.workers; ++w)
        threads.emplace_back ([this, w] { workerLoop (w); });
}

ParallelPadRender::~ParallelPadRender()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }
    workerWake.notify_all();
    for (auto& t : threads)
        t.join();
}

bool ParallelPadRender::waitUntilReady (juce::String& error)
{
    std::unique_lock<std::mutex> lock (mutex);
    rendererWake.wait (lock, [this] { return ready == setup.workers; });
    error = failure;
    return failure.isEmpty();
}

void ParallelPadRender::attach (KestrelboxProcessor& processor)
{
    processor.padOutputSource = [this] (int pad, int) { return padOutput (pad); };
}

void ParallelPadRender::workerLoop (int worker)
{
    juce::String error;
    auto processor = makeProcessor (error);
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (processor == nullptr && failure.isEmpty())
            failure = error.isNotEmpty() ? error : juce::String ("cannot make a processor");
        ++ready;
    }
    rendererWake.notify_all();
    if (processor == nullptr)
        return;

    auto& p = *processor;
    const auto* mine = &padsOf[(size_t) worker];
    p.padScheduler = [mine] (int numPads, const std::function<void (int)>& renderPad)
    {
        for (int i : *mine)
            if (i < numPads)
                renderPad (i);
    };

    Stretch* target = nullptr;
    int block = 0;
    auto& collector = collectors[(size_t) worker];
    p.afterPadsRendered = [&, mine] (const KestrelboxProcessor& rendered, int numSamples)
    {
        for (int i : *mine)
        {
            const auto& out = rendered.pads[(size_t) i].getOutput();
            // A buffer marked clear is skipped when buses are summed: so it is here.
            const bool sounding = rendered.padRenderedThisPiece (i) && ! out.hasBeenCleared();
            target->rendered[(size_t) (i * blocksPerStretch + block)] = sounding ? 1 : 0;
            if (sounding)
                for (int c = 0; c < 2; ++c)
                    target->pads[(size_t) i].copyFrom (c, block * setup.blockSize, out, c, 0, numSamples);
        }
        if (setup.collectHits)
            collector.collect (rendered);
    };

    BlockEvents events (*setup.events, setup.sampleRate);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> noChannels (0, setup.blockSize);   // pads only: no bus, no master

    for (juce::int64 s = 0; s < numStretches; ++s)
    {
        {
            std::unique_lock<std::mutex> lock (mutex);
            workerWake.wait (lock, [&] { return stopping || s < consumed + ringSize; });
            if (stopping)
                break;
        }

        target = &ring[(size_t) (s % ringSize)];
        for (block = 0; block < blocksPerStretch; ++block)
        {
            const auto start = (s * blocksPerStretch + block) * setup.blockSize;
            if (start >= setup.totalFrames)
                break;
            const int n = (int) juce::jmin ((juce::int64) setup.blockSize, setup.totalFrames - start);
            events.fill (start, n, midi);
            collector.blockStart = start;
            noChannels.setSize (0, n, false, false, true);
            p.processBlock (noChannels, midi);
        }

        {
            const std::lock_guard<std::mutex> lock (mutex);
            ++target->workersDone;
        }
        rendererWake.notify_all();
    }

    p.padScheduler = nullptr;
    p.afterPadsRendered = nullptr;
}

void ParallelPadRender::beginBlock (juce::int64 start, int numSamples)
{
    currentBlock = start / setup.blockSize;
    const auto s = currentBlock / blocksPerStretch;
    const int block = (int) (currentBlock % blocksPerStretch);
    auto& stretch = ring[(size_t) (s % ringSize)];
    if (block == 0)
    {
        std::unique_lock<std::mutex> lock (mutex);
        rendererWake.wait (lock, [&] { return stretch.workersDone == setup.workers; });
    }
    current = &stretch;

    for (int i = 0; i < setup.numPads; ++i)
        if (stretch.rendered[(size_t) (i * blocksPerStretch + block)] != 0)
            views[(size_t) i].setDataToReferTo (stretch.pads[(size_t) i].getArrayOfWritePointers(), 2,
                                                block * setup.blockSize, numSamples);
}

const juce::AudioBuffer<float>* ParallelPadRender::padOutput (int pad) const noexcept
{
    if (current == nullptr || pad < 0 || pad >= setup.numPads)
        return nullptr;
    const int block = (int) (currentBlock % blocksPerStretch);
    return current->rendered[(size_t) (pad * blocksPerStretch + block)] != 0 ? &views[(size_t) pad] : nullptr;
}

void ParallelPadRender::endBlock()
{
    const int block = (int) (currentBlock % blocksPerStretch);
    const bool last = block == blocksPerStretch - 1 || (currentBlock + 1) * setup.blockSize >= setup.totalFrames;
    if (! last || current == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        ring[(size_t) ((currentBlock / blocksPerStretch) % ringSize)].workersDone = 0;
        ++consumed;
    }
    current = nullptr;
    workerWake.notify_all();
}

std::vector<HitAnnotations::Hit> ParallelPadRender::takeHits()
{
    return HitCollector::merge (collectors, setup.blockSize);
}
