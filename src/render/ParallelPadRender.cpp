#include "render/ParallelPadRender.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <system_error>

namespace
{
    // Stretches in flight: one being limited and written, one being summed, two being rendered.
    constexpr int ringSize = 4;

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

ParallelPadRender::ParallelPadRender (const Setup& s, DrumEngine& pads)
    : setup (s), engine (pads)
{
    setup.workers = juce::jmax (0, setup.workers);
    setup.blockSize = juce::jmax (1, setup.blockSize);
    numPads = juce::jlimit (0, DrumEngine::maxPads, engine.getNumPads());
    blocksPerStretch = juce::jmax (1, (stretchFrames + setup.blockSize - 1) / setup.blockSize);
    const auto stretchLength = (juce::int64) blocksPerStretch * setup.blockSize;
    numStretches = (juce::jmax ((juce::int64) 0, setup.totalFrames) + stretchLength - 1) / stretchLength;

    for (int r = 0; r < ringSize; ++r)
    {
        auto stretch = std::make_unique<Stretch>();
        stretch->pads.resize ((size_t) numPads);
        for (auto& pad : stretch->pads)
            pad.setSize (2, (int) stretchLength);
        stretch->rendered.assign ((size_t) (numPads * blocksPerStretch), 0);
        if (! setup.micLayout.empty())
        {
            // Only pads whose sets put samples on microphones keep their channels.
            stretch->mics.resize ((size_t) numPads);
            for (int i = 0; i < numPads; ++i)
                if (const auto& set = engine.pad (i).getLayerSet(); set != nullptr && set->micChannelsUsed > 0)
                    stretch->mics[(size_t) i].setSize ((int) setup.micLayout.size(), (int) stretchLength);
            stretch->micsRendered.assign ((size_t) (numPads * blocksPerStretch), 0);
            stretch->micSum.setSize (micSumChannels(), (int) stretchLength);
            stretch->micsSounded.assign ((size_t) blocksPerStretch, 0);
        }
        ring.push_back (std::move (stretch));
    }
    views.resize ((size_t) numPads);
    for (int i = 0; i < numPads; ++i)
    {
        tracks.push_back (std::make_unique<PadTrack> (*setup.events, setup.sampleRate));
        tracks.back()->hits.sampleRate = setup.sampleRate;
        tracks.back()->hits.padNames = setup.padNames;
        tracks.back()->hits.sampleNames = setup.sampleNames;
    }

    // The costliest pads are taken first: a pad's stretches follow one another, so the pad
    // with the most work sets the pace, and the cheap ones fill the gaps around it.
    takingOrder.resize ((size_t) numPads);
    for (int i = 0; i < numPads; ++i)
        takingOrder[(size_t) i] = i;
    std::stable_sort (takingOrder.begin(), takingOrder.end(),
                      [this] (int a, int b) { return costOf (setup.padCosts, a) > costOf (setup.padCosts, b); });
}

ParallelPadRender::~ParallelPadRender()
{
    stopping.store (true);
    slotFreed.notifyAll();
    padRendered.notifyAll();
    for (auto& t : threads)
        t.join();
}

int ParallelPadRender::attach (const DrumEngine::Routing& routing, int numChannels)
{
    jassert (threads.empty());
    const auto index = (int) attached.size();
    attached.push_back ({ routing, numChannels });
    for (auto& stretch : ring)
        stretch->buses.emplace_back (juce::jmax (1, numChannels), blocksPerStretch * setup.blockSize);
    return index;
}

void ParallelPadRender::readBuses (int index, juce::AudioBuffer<float>& block) const noexcept
{
    if (current == nullptr || index < 0 || index >= (int) attached.size())
        return;
    const auto& buses = current->buses[(size_t) index];
    for (int c = 0; c < juce::jmin (block.getNumChannels(), attached[(size_t) index].numChannels); ++c)
        juce::FloatVectorOperations::copy (block.getWritePointer (c), buses.getReadPointer (c, spanOffset),
                                           juce::jmin (block.getNumSamples(), spanLength));
}

void ParallelPadRender::start()
{
    if (numPads == 0)
        return;
    try
    {
        for (int w = 0; w < setup.workers; ++w)
            threads.emplace_back ([this] { workerLoop(); });
    }
    catch (const std::system_error&) {}   // out of threads: those there are take every task
}

int ParallelPadRender::blocksIn (juce::int64 stretch) const noexcept
{
    const auto first = stretch * blocksPerStretch;
    const auto blocksInAll = (setup.totalFrames + setup.blockSize - 1) / setup.blockSize;
    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) blocksPerStretch, blocksInAll - first);
}

void ParallelPadRender::workerLoop()
{
    TaskScratch scratch;
    scratch.padViews.resize ((size_t) numPads);
    while (runTask (scratch)) {}
}

bool ParallelPadRender::runTask (TaskScratch& scratch)
{
    // Tasks are taken in order, so every task a worker waits for below was taken before its
    // own, by a worker that is not waiting for anything later.
    const auto task = nextTask.fetch_add (1);
    const auto s = task / numPads;
    if (s >= numStretches)
        return false;
    const int pad = takingOrder[(size_t) (task % numPads)];
    auto& track = *tracks[(size_t) pad];

    slotFreed.waitFor ([&] { return stopping.load() || s < consumed.load() + ringSize; });
    padRendered.waitFor ([&] { return stopping.load() || track.stretchesDone.load() == s; });
    if (stopping.load())
        return false;

    renderTask (pad, s, scratch.events);
    track.stretchesDone.store (s + 1);
    padRendered.notify();

    auto& stretch = *ring[(size_t) (s % ringSize)];
    if (stretch.padsDone.fetch_add (1) + 1 == numPads)
    {
        sum (stretch, s, scratch.padViews);
        stretch.summed.store (true);
        stretchSummed.notify();
    }
    return true;
}

void ParallelPadRender::renderTask (int pad, juce::int64 s, std::vector<EngineEvent>& events)
{
    auto& stretch = *ring[(size_t) (s % ringSize)];
    auto& track = *tracks[(size_t) pad];
    const auto mask = std::uint64_t { 1 } << pad;
    const auto& out = engine.pad (pad).getOutput();

    for (int block = 0; block < blocksIn (s); ++block)
    {
        const auto start = (s * blocksPerStretch + block) * setup.blockSize;
        const int n = (int) juce::jmin ((juce::int64) setup.blockSize, setup.totalFrames - start);
        track.events.fill (start, n, events);
        engine.renderPads (BlockEvents::view (events), n, mask);

        // A buffer marked clear is skipped when buses are summed: so it is here.
        const bool sounding = engine.padOutput (pad) != nullptr && ! out.hasBeenCleared();
        stretch.rendered[(size_t) (pad * blocksPerStretch + block)] = sounding ? 1 : 0;
        if (sounding)
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::copy (stretch.pads[(size_t) pad].getWritePointer (c, block * setup.blockSize),
                                                   out.getReadPointer (c), n);
        if (! stretch.mics.empty())
        {
            const auto& drum = engine.pad (pad);
            auto& kept = stretch.mics[(size_t) pad];
            const bool onMics = drum.rendersMics() && kept.getNumChannels() > 0
                             && drum.getMicOutput().getNumChannels() > setup.micLayout.back();
            stretch.micsRendered[(size_t) (pad * blocksPerStretch + block)] = onMics ? 1 : 0;
            if (onMics)
                for (size_t k = 0; k < setup.micLayout.size(); ++k)
                    juce::FloatVectorOperations::copy (kept.getWritePointer ((int) k, block * setup.blockSize),
                                                       drum.getMicOutput().getReadPointer (setup.micLayout[k]), n);
        }
        if (setup.collectHits)
        {
            track.hits.blockStart = start;
            track.hits.collect (engine, mask);
        }
    }
}

void ParallelPadRender::sumMics (Stretch& stretch, int block, int offset, int n) const noexcept
{
    // Pad by pad in index order, into zeros: the sum the serial render makes.
    for (int c = 0; c < stretch.micSum.getNumChannels(); ++c)
        juce::FloatVectorOperations::clear (stretch.micSum.getWritePointer (c, offset), n);
    bool sounded = false;
    for (int i = 0; i < numPads; ++i)
    {
        if (stretch.micsRendered[(size_t) (i * blocksPerStretch + block)] == 0)
            continue;
        sounded = true;
        const auto& kept = stretch.mics[(size_t) i];
        for (size_t k = 0; k < setup.micLayout.size(); ++k)
            juce::FloatVectorOperations::add (stretch.micSum.getWritePointer (setup.micLayout[k], offset),
                                              kept.getReadPointer ((int) k, offset), n);
    }
    stretch.micsSounded[(size_t) block] = sounded ? 1 : 0;
}

void ParallelPadRender::sum (Stretch& stretch, juce::int64 index, std::vector<juce::AudioBuffer<float>>& padViews)
{
    if (! stretch.mics.empty())
        for (int block = 0; block < blocksIn (index); ++block)
        {
            const auto start = (index * blocksPerStretch + block) * setup.blockSize;
            sumMics (stretch, block, block * setup.blockSize, (int) juce::jmin ((juce::int64) setup.blockSize, setup.totalFrames - start));
        }

    std::array<const juce::AudioBuffer<float>*, DrumEngine::maxPads> outputs {};
    juce::AudioBuffer<float> micView;
    for (size_t a = 0; a < attached.size(); ++a)
    {
        auto& buses = stretch.buses[a];
        for (int block = 0; block < blocksIn (index); ++block)
        {
            const auto start = (index * blocksPerStretch + block) * setup.blockSize;
            const int n = (int) juce::jmin ((juce::int64) setup.blockSize, setup.totalFrames - start);
            const int offset = block * setup.blockSize;

            // Zeros in a view, as renderBlock sums each piece into.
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
            DrumEngine::sumPads (piece, n, attached[a].routing, outputs);

            // The microphones through the mixer onto the buses, after the pads, as a block of
            // the engine's own gets them.
            if (! stretch.mics.empty() && stretch.micsSounded[(size_t) block] != 0)
            {
                micView.setDataToReferTo (stretch.micSum.getArrayOfWritePointers(), stretch.micSum.getNumChannels(), offset, n);
                engine.mixMics (micView, n, piece, attached[a].routing);
            }
        }
    }
}

int ParallelPadRender::framesPerStretch() const noexcept
{
    return blocksPerStretch * setup.blockSize;
}

void ParallelPadRender::beginBlock (juce::int64 start, int numSamples)
{
    const auto stretchLength = (juce::int64) framesPerStretch();
    currentStretch = start / stretchLength;
    spanOffset = (int) (start - currentStretch * stretchLength);
    spanLength = numSamples;
    jassert (spanOffset % setup.blockSize == 0 && spanOffset + numSamples <= stretchLength);

    auto& stretch = *ring[(size_t) (currentStretch % ringSize)];
    if (spanOffset == 0 && numPads > 0)
    {
        if (threads.empty())
        {
            // No worker could be started: this thread takes the stretch's tasks itself, in
            // order (the next ones are all this stretch's, and their slot is free).
            if (ownScratch.padViews.empty())
                ownScratch.padViews.resize ((size_t) numPads);
            while (! stretch.summed.load() && runTask (ownScratch)) {}
        }
        stretchSummed.waitFor ([&] { return stretch.summed.load(); });
    }
    current = &stretch;

    const int block = spanOffset / setup.blockSize;
    for (int i = 0; i < numPads; ++i)
        if (stretch.rendered[(size_t) (i * blocksPerStretch + block)] != 0)
            views[(size_t) i].setDataToReferTo (stretch.pads[(size_t) i].getArrayOfWritePointers(), 2, spanOffset,
                                                juce::jmin (numSamples, setup.blockSize));
}

const juce::AudioBuffer<float>* ParallelPadRender::padOutput (int pad) const noexcept
{
    if (current == nullptr || pad < 0 || pad >= numPads)
        return nullptr;
    const int block = spanOffset / setup.blockSize;
    return current->rendered[(size_t) (pad * blocksPerStretch + block)] != 0 ? &views[(size_t) pad] : nullptr;
}

void ParallelPadRender::endBlock()
{
    if (current == nullptr)
        return;
    const auto stretchEnd = juce::jmin ((currentStretch + 1) * framesPerStretch(), setup.totalFrames);
    if (currentStretch * framesPerStretch() + spanOffset + spanLength < stretchEnd)
        return;
    // Made ready for its next stretch before the workers may take it.
    current->padsDone.store (0);
    current->summed.store (false);
    current = nullptr;
    consumed.store (consumed.load() + 1);
    slotFreed.notify();
}

void ParallelPadRender::readMics (juce::AudioBuffer<float>& block) const noexcept
{
    if (current == nullptr || current->mics.empty())
        return;
    for (int c = 0; c < juce::jmin (block.getNumChannels(), current->micSum.getNumChannels()); ++c)
        juce::FloatVectorOperations::copy (block.getWritePointer (c), current->micSum.getReadPointer (c, spanOffset),
                                           juce::jmin (block.getNumSamples(), spanLength));
}

bool ParallelPadRender::readPadMics (int pad, juce::AudioBuffer<float>& block) const noexcept
{
    if (current == nullptr || current->mics.empty() || pad < 0 || pad >= numPads)
        return false;
    const int b = spanOffset / setup.blockSize;
    if (current->micsRendered[(size_t) (pad * blocksPerStretch + b)] == 0)
        return false;
    const int n = juce::jmin (block.getNumSamples(), spanLength, setup.blockSize);
    for (int c = 0; c < block.getNumChannels(); ++c)
        juce::FloatVectorOperations::clear (block.getWritePointer (c), n);
    const auto& kept = current->mics[(size_t) pad];
    for (size_t k = 0; k < setup.micLayout.size(); ++k)
        if (setup.micLayout[k] < block.getNumChannels())
            juce::FloatVectorOperations::copy (block.getWritePointer (setup.micLayout[k]), kept.getReadPointer ((int) k, spanOffset), n);
    return true;
}

std::vector<HitAnnotations::Hit> ParallelPadRender::takeHits()
{
    std::vector<HitAnnotations::Hit> all;
    for (auto& track : tracks)
        all.insert (all.end(), std::make_move_iterator (track->hits.hits.begin()), std::make_move_iterator (track->hits.hits.end()));
    return all;
}
