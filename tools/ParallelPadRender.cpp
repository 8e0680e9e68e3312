/*
 * Renders pads on worker threads into a ring of stretches, sums them there and hands the buses to
 * the rendering thread block by block. Calls run attach(), start(), beginBlock() and endBlock()
 * around each block, then takeHits(). Stretch s uses ring slot s % ringSize: the workers fill it,
 * the last one sums it and sets summed, beginBlock() waits for that, and endBlock() resets the
 * slot and raises consumed so it can be refilled. The mutex covers these handover values, not the
 * samples, which belong to whichever side holds the slot.
 */
#include "ParallelPadRender.h"

#include "BlockEvents.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Stretches in flight: one being limited and written, one being summed, two being rendered.
    constexpr int ringSize = 4;

    // A pad beyond the end of the list costs 1.0, and a negative cost counts as 0.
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
    // Costs 4, 2 and 2 total 8, and 8 / 4 gives two workers. With no pads, or only zero costs, the
    // division is skipped and one worker remains.
    const int needed = largest > 0.0 ? (int) std::ceil (total / largest) : 1;
    return juce::jlimit (1, juce::jmax (1, numPads), juce::jmin (available, needed));
}

ParallelPadRender::ParallelPadRender (const Setup& s, KestrelboxProcessor& pads)
    : setup (s), padProcessor (pads)
{
    setup.workers = juce::jmax (1, setup.workers);
    setup.blockSize = juce::jmax (1, setup.blockSize);
    numPads = juce::jlimit (0, KestrelboxProcessor::maxPads, padProcessor.getNumPads());
    // Rounded up to whole blocks: blocks of 512 give 16 per stretch, blocks of 1000 give 9, or
    // 9000 frames. numStretches is rounded up too, to count a short last stretch.
    blocksPerStretch = juce::jmax (1, (stretchFrames + setup.blockSize - 1) / setup.blockSize);
    const auto stretchLength = (juce::int64) blocksPerStretch * setup.blockSize;
    numStretches = (juce::jmax ((juce::int64) 0, setup.totalFrames) + stretchLength - 1) / stretchLength;

    ring.resize (ringSize);
    for (auto& stretch : ring)
    {
        stretch.pads.resize ((size_t) numPads);
        for (auto& pad : stretch.pads)
            pad.setSize (2, (int) stretchLength);
        // One byte per pad and block; the packed bits of a vector<bool> could not be written by
        // several workers at once.
        stretch.rendered.assign ((size_t) (numPads * blocksPerStretch), 0);
    }
    views.resize ((size_t) numPads);
    collectors.resize ((size_t) setup.workers);
    for (auto& c : collectors)
        c.sampleRate = setup.sampleRate;

    // The costliest pad first, each to the worker with the least so far: the longest share
    // stays close to the larger of the costliest pad and an even split.
    std::vector<int> order ((size_t) numPads);
    for (int i = 0; i < numPads; ++i)
        order[(size_t) i] = i;
    std::stable_sort (order.begin(), order.end(), [this] (int a, int b) { return costOf (setup.padCosts, a) > costOf (setup.padCosts, b); });
    maskOf.assign ((size_t) setup.workers, 0);
    std::vector<double> load ((size_t) setup.workers, 0.0);
    // Costs 5, 3, 3 and 1 on two workers: the 5 goes to the first, both 3s to the second and the 1
    // to the first, 6 each.
    for (int pad : order)
    {
        const auto w = (size_t) (std::min_element (load.begin(), load.end()) - load.begin());
        // Without the small extra, pads of zero cost would all go to the same worker.
        load[w] += costOf (setup.padCosts, pad) + 1.0e-9;   // a tie goes to the next worker
        maskOf[w] |= std::uint64_t { 1 } << pad;
    }
}

ParallelPadRender::~ParallelPadRender()
{
    {
        // Workers test stopping only before a stretch, so the joins below last until each has done
        // the stretch it is on.
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }
    workerWake.notify_all();
    for (auto& t : threads)
        t.join();
    // The hooks capture this object, so they must go with it; the attached processors must still
    // exist here.
    for (auto& a : attached)
        a.processor->busSource = nullptr;
}

void ParallelPadRender::attach (KestrelboxProcessor& processor, int numChannels)
{
    // Workers read attached and the buses without a lock, so neither may grow once they run.
    jassert (threads.empty());
    const auto index = attached.size();
    attached.push_back ({ &processor, processor.currentRouting (numChannels), numChannels });
    for (auto& stretch : ring)
        stretch.buses.emplace_back (juce::jmax (1, numChannels), blocksPerStretch * setup.blockSize);

    // Captures the index, not a reference into attached, which a later attach() may reallocate.
    processor.busSource = [this, index] (juce::AudioBuffer<float>& piece)
    {
        if (current == nullptr)
            return;
        const auto& buses = current->buses[index];
        const int offset = (int) (currentBlock % blocksPerStretch) * setup.blockSize;
        for (int c = 0; c < juce::jmin (piece.getNumChannels(), attached[index].numChannels); ++c)
            juce::FloatVectorOperations::copy (piece.getWritePointer (c), buses.getReadPointer (c, offset), piece.getNumSamples());
    };
}

void ParallelPadRender::start()
{
    for (int w = 0; w < setup.workers; ++w)
        threads.emplace_back ([this, w] { workerLoop (w); });
}

int ParallelPadRender::blocksIn (juce::int64 stretch) const noexcept
{
    const auto first = stretch * blocksPerStretch;
    // 20000 frames in blocks of 512 make 40 blocks; at 16 to a stretch, stretch 2 holds the last
    // 8, and the final block has 32 frames.
    const auto blocksInAll = (setup.totalFrames + setup.blockSize - 1) / setup.blockSize;
    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) blocksPerStretch, blocksInAll - first);
}

void ParallelPadRender::workerLoop (int worker)
{
    const auto mask = maskOf[(size_t) worker];
    auto& collector = collectors[(size_t) worker];
    BlockEvents events (*setup.events, setup.sampleRate);
    juce::MidiBuffer midi;
    std::vector<juce::AudioBuffer<float>> padViews ((size_t) numPads);

    for (juce::int64 s = 0; s < numStretches; ++s)
    {
        {
            std::unique_lock<std::mutex> lock (mutex);
            // With consumed at 0, stretches 0 to 3 may be filled; stretch 4 would overwrite slot
            // 0, so it waits until endBlock() has released that.
            workerWake.wait (lock, [&] { return stopping || s < consumed + ringSize; });
            if (stopping)
                return;
        }

        auto& stretch = ring[(size_t) (s % ringSize)];
        for (int block = 0; block < blocksIn (s); ++block)
        {
            const auto start = (s * blocksPerStretch + block) * setup.blockSize;
            const int n = (int) juce::jmin ((juce::int64) setup.blockSize, setup.totalFrames - start);
            events.fill (start, n, midi);
            padProcessor.renderPads (midi, n, mask);

            for (int i = 0; i < numPads; ++i)
            {
                if (! KestrelboxProcessor::inMask (mask, i))
                    continue;
                const auto& out = padProcessor.pads[(size_t) i].getOutput();
                // A buffer marked clear is skipped when buses are summed: so it is here.
                const bool sounding = padProcessor.padRenderedThisPiece (i) && ! out.hasBeenCleared();
                // Written for silent pads too, since the slot still holds flags from an earlier
                // stretch. Their samples stay stale, so readers must check the flag first.
                stretch.rendered[(size_t) (i * blocksPerStretch + block)] = sounding ? 1 : 0;
                if (sounding)
                    for (int c = 0; c < 2; ++c)
                        juce::FloatVectorOperations::copy (stretch.pads[(size_t) i].getWritePointer (c, block * setup.blockSize),
                                                           out.getReadPointer (c), n);
            }
            if (setup.collectHits)
            {
                collector.blockStart = start;
                collector.collect (padProcessor, mask);
            }
        }

        bool last;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // Exactly one worker reaches the full count. Taking the mutex also makes the other
            // workers' samples and flags visible to it before it sums.
            last = ++stretch.workersDone == setup.workers;
        }
        if (last)
        {
            // Summed outside the lock, so the others can go on to the next stretch. That one
            // cannot complete until this worker has done its share, so stretches are summed one at
            // a time and in order.
            sum (stretch, s, padViews);
            {
                const std::lock_guard<std::mutex> lock (mutex);
                stretch.summed = true;
            }
            rendererWake.notify_all();
        }
    }
}

void ParallelPadRender::sum (Stretch& stretch, juce::int64 index, std::vector<juce::AudioBuffer<float>>& padViews)
{
    std::array<const juce::AudioBuffer<float>*, KestrelboxProcessor::maxPads> outputs {};
    for (size_t a = 0; a < attached.size(); ++a)
    {
        auto& buses = stretch.buses[a];
        for (int block = 0; block < blocksIn (index); ++block)
        {
            const auto start = (index * blocksPerStretch + block) * setup.blockSize;
            const int n = (int) juce::jmin ((juce::int64) setup.blockSize, setup.totalFrames - start);
            const int offset = block * setup.blockSize;

            // Zeros in a view, as processBlock sums each piece into.
            for (int c = 0; c < attached[a].numChannels; ++c)
                juce::FloatVectorOperations::clear (buses.getWritePointer (c, offset), n);
            juce::AudioBuffer<float> piece (buses.getArrayOfWritePointers(), attached[a].numChannels, offset, n);

            for (int i = 0; i < numPads; ++i)
            {
                outputs[(size_t) i] = nullptr;
                if (stretch.rendered[(size_t) (i * blocksPerStretch + block)] != 0)
                {
                    padViews[(size_t) i].setDataToReferTo (stretch.pads[(size_t) i].getArrayOfWritePointers(), 2, offset, n);
                    outputs[(size_t) i] = &padViews[(size_t) i];
                }
            }
            KestrelboxProcessor::sumPads (piece, n, attached[a].routing, outputs);
        }
    }
}

void ParallelPadRender::beginBlock (juce::int64 start, int numSamples)
{
    currentBlock = start / setup.blockSize;
    const auto s = currentBlock / blocksPerStretch;
    const int block = (int) (currentBlock % blocksPerStretch);
    auto& stretch = ring[(size_t) (s % ringSize)];
    // Only the first block can have to wait: once summed, the slot is left alone by the workers
    // until endBlock() releases it.
    if (block == 0)
    {
        std::unique_lock<std::mutex> lock (mutex);
        rendererWake.wait (lock, [&] { return stretch.summed; });
    }
    current = &stretch;

    for (int i = 0; i < numPads; ++i)
        if (stretch.rendered[(size_t) (i * blocksPerStretch + block)] != 0)
            views[(size_t) i].setDataToReferTo (stretch.pads[(size_t) i].getArrayOfWritePointers(), 2,
                                                block * setup.blockSize, numSamples);
}

const juce::AudioBuffer<float>* ParallelPadRender::padOutput (int pad) const noexcept
{
    // After a stretch's last endBlock() there is no current block, so stems must be fetched before
    // that call.
    if (current == nullptr || pad < 0 || pad >= numPads)
        return nullptr;
    const int block = (int) (currentBlock % blocksPerStretch);
    return current->rendered[(size_t) (pad * blocksPerStretch + block)] != 0 ? &views[(size_t) pad] : nullptr;
}

void ParallelPadRender::endBlock()
{
    const auto s = currentBlock / blocksPerStretch;
    const int block = (int) (currentBlock % blocksPerStretch);
    if (current == nullptr || block != blocksIn (s) - 1)
        return;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Reset in the same locked step that raises consumed: a worker let in earlier could have
        // its count wiped, and a summed left true would let beginBlock() pass before the new sum.
        current->workersDone = 0;
        current->summed = false;
        ++consumed;
    }
    current = nullptr;
    workerWake.notify_all();
}

std::vector<HitAnnotations::Hit> ParallelPadRender::takeHits()
{
    // Needs no lock after the last block: its stretch was summed only once every worker had
    // collected its hits.
    return HitCollector::gather (collectors);
}
