/*
 * Renders the pads of a drum engine on several threads and hands the finished audio to one reading
 * thread in time order. Time is cut into stretches of whole blocks kept in a ring of slots, and
 * the work into tracks, each a pad or a share of one pad's microphone channels. Threads take tasks
 * from one counter, each task being one track over one stretch, and whoever finishes a stretch's
 * last track sums it into the attached buses. The reader calls attach before start, then goes
 * through the blocks from frame 0 with beginBlock, the read methods and endBlock, which frees the
 * slot of a finished stretch.
 */
#include "render/ParallelPadRender.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <system_error>

namespace
{
    // Stretches in flight: one being limited and written, one being summed, two being rendered.
    constexpr int ringSize = 4;

    // A pad past the end of the list costs 1, so an empty list makes all pads equal; a negative
    // cost counts as 0.
    double costOf (const std::vector<double>& costs, int pad)
    {
        return pad < (int) costs.size() ? juce::jmax (0.0, costs[(size_t) pad]) : 1.0;
    }
}

// The costliest track sets the shortest possible time, so threads beyond total / largest would sit
// idle. Costs 4, 2, 2 give 8 / 4 = 2 workers; with two channel groups the largest share falls to 2
// and 4 workers are useful, if that many are available. The result is at least 1, even when
// nothing is available or every cost is 0.
int ParallelPadRender::usefulWorkers (const std::vector<double>& padCosts, int numPads, int available, int channelGroups)
{
    double total = 0.0, largest = 0.0;
    for (int i = 0; i < numPads; ++i)
    {
        total += costOf (padCosts, i);
        largest = juce::jmax (largest, costOf (padCosts, i));
    }
    channelGroups = juce::jmax (1, channelGroups);
    largest /= channelGroups;
    const int needed = largest > 0.0 ? (int) std::ceil (total / largest) : 1;
    // The upper limit is the number of tracks there could be, since no two threads render the same
    // track at once.
    return juce::jlimit (1, juce::jmax (1, numPads * channelGroups), juce::jmin (available, needed));
}

// Cuts the costliest pad until one piece is no more than an even share of the work for `available`
// threads. Costs 6, 1, 1 on 4 threads: an even share is 8 / 4 = 2, so the 6 is cut into 6 * 4 / 8
// = 3 groups, or fewer if there are fewer microphone channels.
int ParallelPadRender::usefulChannelGroups (const std::vector<double>& padCosts, int numPads, int numMicChannels, int available)
{
    if (numMicChannels <= 1 || available <= 1)
        return 1;
    double total = 0.0, largest = 0.0;
    for (int i = 0; i < numPads; ++i)
    {
        total += costOf (padCosts, i);
        largest = juce::jmax (largest, costOf (padCosts, i));
    }
    // Keeps the division below from a zero total.
    if (total <= 0.0)
        return 1;
    return juce::jlimit (1, numMicChannels, (int) std::ceil (largest * available / total));
}

// Everything the threads share is sized here: the groups, the tracks, the ring's buffers and the
// taking order. No thread runs until start.
ParallelPadRender::ParallelPadRender (const Setup& s, DrumEngine& pads, const std::vector<DrumEngine*>& channelEngines)
    : setup (s), engine (pads)
{
    setup.workers = juce::jmax (0, setup.workers);
    setup.blockSize = juce::jmax (1, setup.blockSize);
    // The pad count is fixed from here on; it sizes each per-pad array and strides the per-block
    // flags.
    numPads = juce::jlimit (0, DrumEngine::maxPads, engine.getNumPads());
    const bool withMics = ! setup.micLayout.empty();
    // Rounded up to whole blocks, so no block straddles two stretches: 1000 frames in blocks of
    // 512 make 2 blocks, a stretch of 1024.
    blocksPerStretch = juce::jmax (1, ((withMics ? micStretchFrames : stretchFrames) + setup.blockSize - 1) / setup.blockSize);

    // The micLayout entries each pad's set puts samples on (the layout is ascending, so the
    // first ones).
    padMicEntries.assign ((size_t) numPads, 0);
    if (withMics)
        for (int i = 0; i < numPads; ++i)
            if (const auto& set = engine.pad (i).getLayerSet(); set != nullptr)
                for (int entry : setup.micLayout)
                    if (entry / 2 < set->micChannelsUsed)
                        ++padMicEntries[(size_t) i];

    // The kit's channels cut into groups of consecutive ones, as even as they go: the first
    // with the pads' own outputs on `engine`, each other on an engine of its own.
    std::vector<int> kitChannels;
    // Two layout entries, left and right, belong to one channel (entry / 2), and the ascending
    // order puts equal channels side by side: a layout of 0, 1, 4, 5 gives the channels 0 and 2.
    for (int entry : setup.micLayout)
        if (kitChannels.empty() || kitChannels.back() != entry / 2)
            kitChannels.push_back (entry / 2);
    // One group for `engine` and one for each further engine, but never more groups than channels,
    // so that no group is empty.
    const int numGroups = withMics ? juce::jlimit (1, juce::jmax (1, (int) kitChannels.size()), 1 + (int) channelEngines.size()) : 1;
    // A group covers the layout entries from firstEntry up to, not including, endEntry; mask holds
    // the same channels as bits.
    struct Group { int firstEntry = 0, endEntry = 0; std::uint32_t mask = 0; DrumEngine* engine = nullptr; };
    std::vector<Group> groups ((size_t) numGroups);
    for (int g = 0; g < numGroups; ++g)
    {
        auto& group = groups[(size_t) g];
        group.engine = g == 0 ? &engine : channelEngines[(size_t) (g - 1)];
        // Integer division spreads the remainder: 5 channels in 2 groups start at 0 and 5 / 2 = 2,
        // giving groups of 2 and 3. The last group has no upper bound.
        const int firstChannel = withMics ? kitChannels[(size_t) (g * (int) kitChannels.size() / numGroups)] : 0;
        const int endChannel = g + 1 < numGroups ? kitChannels[(size_t) ((g + 1) * (int) kitChannels.size() / numGroups)]
                                                 : std::numeric_limits<int>::max();
        for (int c = 0; c < Settings::numMicChannels; ++c)
            if (c >= firstChannel && c < endChannel)
                group.mask |= std::uint32_t { 1 } << c;
        group.firstEntry = (int) setup.micLayout.size();
        // Counting down leaves the lowest entry that qualifies; if none does, the value stays at
        // the layout's end.
        for (int k = (int) setup.micLayout.size(); --k >= 0;)
            if (setup.micLayout[(size_t) k] / 2 >= firstChannel)
                group.firstEntry = k;
        group.endEntry = (int) setup.micLayout.size();
        for (int k = (int) setup.micLayout.size(); --k >= 0;)
            if (setup.micLayout[(size_t) k] / 2 >= endChannel)
                group.endEntry = k;
    }
    // Only a pad with more than a thread's share of the work is split: every task costs a
    // hand-over, and a cheap pad's channels are done sooner together.
    double total = 0.0;
    for (int i = 0; i < numPads; ++i)
        total += costOf (setup.padCosts, i);
    std::vector<char> split ((size_t) numPads, 0);
    for (int i = 0; i < numPads; ++i)
    {
        // A thread's share is total / (workers + 1). With 3 workers and a total of 8, a pad is
        // split when it costs more than 2 and has microphone channels to split.
        split[(size_t) i] = numGroups > 1 && padMicEntries[(size_t) i] > 0
                         && costOf (setup.padCosts, i) * (setup.workers + 1) > total ? 1 : 0;
        // An unsplit pad renders all its channels on `engine`. The further engines get their masks
        // for it too, but with no track there its pad is never rendered on them.
        engine.pad (i).setRenderedChannels (split[(size_t) i] != 0 ? groups[0].mask : DrumPad::allMicChannels, true);
        for (int g = 1; g < numGroups; ++g)
            groups[(size_t) g].engine->pad (i).setRenderedChannels (groups[(size_t) g].mask, false);
    }

    // Pad i's first group is track i; a further group has a track for each split pad with
    // channels in it.
    for (int g = 0; g < numGroups; ++g)
        for (int i = 0; i < numPads; ++i)
        {
            const auto& group = groups[(size_t) g];
            const int entries = padMicEntries[(size_t) i];
            const bool whole = split[(size_t) i] == 0;
            // The first group never skips a pad, which keeps track i equal to pad i. A pad with 2
            // entries has nothing in a group that starts at entry 2.
            if (g > 0 && (whole || entries <= group.firstEntry))
                continue;
            auto track = std::make_unique<PadTrack> (*setup.events, setup.sampleRate);
            track->pad = i;
            track->group = g;
            track->engine = group.engine;
            // Cut to the pad's own entries, because its kept microphone buffer has just that many
            // channels.
            track->firstEntry = whole ? 0 : juce::jmin (group.firstEntry, entries);
            track->endEntry = whole ? entries : juce::jmin (group.endEntry, entries);
            // A pad's work shared by its channels, and the first group's share by its own output too.
            const int share = track->endEntry - track->firstEntry + (g == 0 ? 1 : 0);
            // The pad's own output counts as one more entry. A pad of cost 10 with 4 entries split
            // in halves gives 10 * 3 / 5 = 6 for the first group and 10 * 2 / 5 = 4 for the
            // second; an unsplit pad keeps its full cost.
            track->cost = costOf (setup.padCosts, i) * share / (entries + 1);
            track->hits.sampleRate = setup.sampleRate;
            track->hits.padNames = setup.padNames;
            track->hits.sampleNames = setup.sampleNames;
            tracks.push_back (std::move (track));
        }
    numTracks = (int) tracks.size();
    const auto stretchLength = (juce::int64) blocksPerStretch * setup.blockSize;
    // Rounded up, so a shorter last stretch still counts: 2500 frames in stretches of 2048 are 2
    // stretches. No frames give no stretches.
    numStretches = (juce::jmax ((juce::int64) 0, setup.totalFrames) + stretchLength - 1) / stretchLength;

    for (int r = 0; r < ringSize; ++r)
    {
        auto stretch = std::make_unique<Stretch>();
        stretch->pads.resize ((size_t) numPads);
        for (auto& pad : stretch->pads)
            pad.setSize (2, (int) stretchLength);
        // One flag per pad and block, at pad * blocksPerStretch + block; the pad's first-group
        // track alone writes its run.
        stretch->rendered.assign ((size_t) (numPads * blocksPerStretch), 0);
        if (withMics)
        {
            // Each pad keeps only the channels its set puts samples on.
            stretch->mics.resize ((size_t) numPads);
            for (int i = 0; i < numPads; ++i)
                if (padMicEntries[(size_t) i] > 0)
                    stretch->mics[(size_t) i].setSize (padMicEntries[(size_t) i], (int) stretchLength);
            stretch->micsRendered.assign ((size_t) (numPads * blocksPerStretch), 0);
            // Indexed by the layout entry's value, unlike the kept buffers, which are packed by
            // position in the layout.
            stretch->micSum.setSize (micSumChannels(), (int) stretchLength);
            stretch->micsSounded.assign ((size_t) blocksPerStretch, 0);
        }
        ring.push_back (std::move (stretch));
    }
    views.resize ((size_t) numPads);

    // The costliest tracks are taken first: a track's stretches follow one another, so the
    // one with the most work sets the pace, and the cheap ones fill the gaps around it.
    takingOrder.resize ((size_t) numTracks);
    for (int i = 0; i < numTracks; ++i)
        takingOrder[(size_t) i] = i;
    // Stable, so tracks of equal cost stay in index order and the taking order is the same on each
    // run.
    std::stable_sort (takingOrder.begin(), takingOrder.end(),
                      [this] (int a, int b) { return tracks[(size_t) a]->cost > tracks[(size_t) b]->cost; });
}

// A thread in the middle of a task finishes it before it sees the flag, so this may take as long
// as one task.
ParallelPadRender::~ParallelPadRender()
{
    // Set before the notifications, so that a thread woken by them finds it and leaves its wait.
    stopping.store (true);
    slotFreed.notifyAll();
    padRendered.notifyAll();
    for (auto& t : threads)
        t.join();
}

// Adds a set of buses to be summed with `routing` and returns the index that readBuses takes. It
// must come before start, because the threads walk `attached` and the buses without a lock.
int ParallelPadRender::attach (const DrumEngine::Routing& routing, int numChannels)
{
    jassert (threads.empty());
    const auto index = (int) attached.size();
    attached.push_back ({ routing, numChannels });
    for (auto& stretch : ring)
        stretch->buses.emplace_back (juce::jmax (1, numChannels), blocksPerStretch * setup.blockSize);
    return index;
}

// Copies the current span of the summed buses. Channels of `block` beyond the attached ones are
// left as they were, and so is the whole block when no span is open or the index is out of range.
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
    // No pads means no tracks, and runTask divides by the number of tracks; beginBlock has the
    // same guard.
    if (numPads == 0)
        return;
    try
    {
        for (int w = 0; w < setup.workers; ++w)
            threads.emplace_back ([this] { workerLoop(); });
    }
    catch (const std::system_error&) {}   // out of threads: those there are take every task
}

// The last stretch may hold fewer blocks. 2500 frames in blocks of 512 are 5 blocks; at 4 to a
// stretch, stretch 0 has 4, stretch 1 has 1, and later ones 0.
int ParallelPadRender::blocksIn (juce::int64 stretch) const noexcept
{
    const auto first = stretch * blocksPerStretch;
    const auto blocksInAll = (setup.totalFrames + setup.blockSize - 1) / setup.blockSize;
    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) blocksPerStretch, blocksInAll - first);
}

void ParallelPadRender::workerLoop()
{
    // One scratch per thread, reused from task to task, so events and views are never shared
    // between threads.
    TaskScratch scratch;
    scratch.padViews.resize ((size_t) numPads);
    while (runTask (scratch)) {}
}

// Takes one task and sees it through, including the sum if it was the stretch's last. False means
// there is nothing more to do: the render's end was reached or the destructor is waiting.
bool ParallelPadRender::runTask (TaskScratch& scratch)
{
    // Tasks are taken in order, so every task a worker waits for below was taken before its
    // own, by a worker that is not waiting for anything later.
    const auto task = nextTask.fetch_add (1);
    // Task numbers run through all tracks of a stretch before the next stretch: with 10 tracks,
    // task 23 is the fourth in taking order of stretch 2.
    const auto s = task / numTracks;
    if (s >= numStretches)
        return false;
    auto& track = *tracks[(size_t) takingOrder[(size_t) (task % numTracks)]];

    // Stretch s shares its slot with stretch s - ringSize, which the reader must have finished
    // first, or its audio would be overwritten while being read.
    slotFreed.waitFor ([&] { return stopping.load() || s < consumed.load() + ringSize; });
    // A pad's sound carries over from one stretch to the next, so the track's earlier stretch must
    // be complete before its engine goes on.
    padRendered.waitFor ([&] { return stopping.load() || track.stretchesDone.load() == s; });
    if (stopping.load())
        return false;

    renderTask (track, s, scratch.events);
    track.stretchesDone.store (s + 1);
    padRendered.notify();

    auto& stretch = *ring[(size_t) (s % ringSize)];
    // The counter goes up once per track, not per pad, and just one thread sees it reach
    // numTracks, so a stretch is summed once.
    if (stretch.padsDone.fetch_add (1) + 1 == numTracks)
    {
        sum (stretch, s, scratch.padViews);
        // Set after the sum is complete: from this moment the reader may use the slot.
        stretch.summed.store (true);
        stretchSummed.notify();
    }
    return true;
}

// Renders one track over stretch s, block by block, and copies the result into the slot, because
// the engine's output buffers hold one block at a time.
void ParallelPadRender::renderTask (PadTrack& track, juce::int64 s, std::vector<EngineEvent>& events)
{
    auto& stretch = *ring[(size_t) (s % ringSize)];
    const int pad = track.pad;
    auto& pads = *track.engine;
    const bool first = track.group == 0;
    // Pad 5 gives the bit 32. Threads may call renderPads on the same engine at once, each with a
    // different pad's bit.
    const auto mask = std::uint64_t { 1 } << pad;
    const auto& drum = pads.pad (pad);
    const auto& out = drum.getOutput();

    for (int block = 0; block < blocksIn (s); ++block)
    {
        const auto start = (s * blocksPerStretch + block) * setup.blockSize;
        // The render's last block may be short: 2500 frames in blocks of 512 end with one of 452.
        const int n = (int) juce::jmin ((juce::int64) setup.blockSize, setup.totalFrames - start);
        const int offset = block * setup.blockSize;
        track.events.fill (start, n, events);
        pads.renderPads (BlockEvents::view (events), n, mask);

        if (first)
        {
            // A buffer marked clear is skipped when buses are summed: so it is here.
            const bool sounding = pads.padOutput (pad) != nullptr && ! out.hasBeenCleared();
            // Written for silence as well, since the slot still holds the flag of the stretch that
            // used it before.
            stretch.rendered[(size_t) (pad * blocksPerStretch + block)] = sounding ? 1 : 0;
            if (sounding)
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::copy (stretch.pads[(size_t) pad].getWritePointer (c, offset),
                                                       out.getReadPointer (c), n);
        }
        if (! stretch.mics.empty())
        {
            // Whether the pad sounded on its channels is the first group's to say (its engine
            // renders the pad whole); another group's engine may have stopped a block sooner
            // where nothing but the pad's chain rang on, its channels silent either way.
            auto& kept = stretch.mics[(size_t) pad];
            // The layout ascends, so its last entry is the highest channel index read below.
            const bool onMics = drum.rendersMics() && kept.getNumChannels() > 0
                             && drum.getMicOutput().getNumChannels() > setup.micLayout.back();
            if (first)
                stretch.micsRendered[(size_t) (pad * blocksPerStretch + block)] = onMics ? 1 : 0;
            for (int k = track.firstEntry; k < track.endEntry; ++k)
            {
                // Zeros are needed where this group is silent but the first group marked the pad
                // as sounding: sumMics then adds every kept channel, and old samples from the
                // slot's last use would be heard.
                if (onMics)
                    juce::FloatVectorOperations::copy (kept.getWritePointer (k, offset),
                                                       drum.getMicOutput().getReadPointer (setup.micLayout[(size_t) k]), n);
                else
                    juce::FloatVectorOperations::clear (kept.getWritePointer (k, offset), n);
            }
        }
        // One group collects, so the hits of a split pad are not counted once per group.
        if (first && setup.collectHits)
        {
            track.hits.blockStart = start;
            track.hits.collect (pads, mask);
        }
    }
}

// Adds each pad's packed channels to the places their layout entries name: with a layout of 0, 1,
// 4, 5, kept channel 2 goes to micSum channel 4, and channels 2 and 3 stay silent.
void ParallelPadRender::sumMics (Stretch& stretch, int block, int offset, int n) const noexcept
{
    // Pad by pad in index order, into zeros: the sum the serial render makes.
    for (int c = 0; c < stretch.micSum.getNumChannels(); ++c)
        juce::FloatVectorOperations::clear (stretch.micSum.getWritePointer (c, offset), n);
    bool sounded = false;
    // Float addition depends on its order, so adding pads as they finish would make the result
    // vary with thread timing.
    for (int i = 0; i < numPads; ++i)
    {
        if (stretch.micsRendered[(size_t) (i * blocksPerStretch + block)] == 0)
            continue;
        sounded = true;
        const auto& kept = stretch.mics[(size_t) i];
        for (int k = 0; k < kept.getNumChannels(); ++k)
            juce::FloatVectorOperations::add (stretch.micSum.getWritePointer (setup.micLayout[(size_t) k], offset),
                                              kept.getReadPointer (k, offset), n);
    }
    // Lets sum skip the mixer for a block in which no pad reached the microphones.
    stretch.micsSounded[(size_t) block] = sounded ? 1 : 0;
}

// Runs on the thread that finished the stretch's last track, when no track writes to this slot any
// more. The views come from that thread's scratch, because another thread may be summing another
// stretch meanwhile.
void ParallelPadRender::sum (Stretch& stretch, juce::int64 index, std::vector<juce::AudioBuffer<float>>& padViews)
{
    if (! stretch.mics.empty())
        for (int block = 0; block < blocksIn (index); ++block)
        {
            const auto start = (index * blocksPerStretch + block) * setup.blockSize;
            // The microphones are summed once, ahead of the loop over the attached buses, which
            // all read the same micSum.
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
            // Refers to the buses' own memory, so what is summed into the piece lands in the slot
            // without a copy.
            juce::AudioBuffer<float> piece (buses.getArrayOfWritePointers(), attached[a].numChannels, offset, n);

            for (int i = 0; i < numPads; ++i)
            {
                // Cleared for each block, or a pad that has fallen silent would keep the view of
                // an earlier block.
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

// Opens the span the read methods work on, waiting for its stretch if need be. Spans must follow
// one another from frame 0, start on a block boundary and stay within one stretch. With stretches
// of 2048, frame 4608 is stretch 2 at offset 512.
void ParallelPadRender::beginBlock (juce::int64 start, int numSamples)
{
    const auto stretchLength = (juce::int64) framesPerStretch();
    currentStretch = start / stretchLength;
    spanOffset = (int) (start - currentStretch * stretchLength);
    spanLength = numSamples;
    jassert (spanOffset % setup.blockSize == 0 && spanOffset + numSamples <= stretchLength);

    auto& stretch = *ring[(size_t) (currentStretch % ringSize)];
    // The wait belongs to a stretch's first block; the later ones were summed with it.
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
        // Passes at once when this thread has just summed the stretch itself.
        stretchSummed.waitFor ([&] { return stretch.summed.load(); });
    }
    current = &stretch;

    const int block = spanOffset / setup.blockSize;
    // A view covers one block at most, as the flags go by block. Views of silent pads are left
    // stale, and padOutput hides them.
    for (int i = 0; i < numPads; ++i)
        if (stretch.rendered[(size_t) (i * blocksPerStretch + block)] != 0)
            views[(size_t) i].setDataToReferTo (stretch.pads[(size_t) i].getArrayOfWritePointers(), 2, spanOffset,
                                                juce::jmin (numSamples, setup.blockSize));
}

// Null for a silent pad, a bad index or no open span. The view points into the slot, so it must
// not be used after endBlock.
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
    // The slot is kept until the span reaches the end of the stretch, or of the render when that
    // comes first. With stretches of 2048, the block of 512 at offset 1536 is the one that frees
    // it.
    if (currentStretch * framesPerStretch() + spanOffset + spanLength < stretchEnd)
        return;
    // Made ready for its next stretch before the workers may take it.
    current->padsDone.store (0);
    current->summed.store (false);
    current = nullptr;
    // A plain load and store will do, since the reading thread is the sole writer of this counter.
    consumed.store (consumed.load() + 1);
    slotFreed.notify();
}

// Gives the microphone sum as it was before the mixer, with silence where no pad sounded. Channels
// of `block` beyond micSum are left untouched.
void ParallelPadRender::readMics (juce::AudioBuffer<float>& block) const noexcept
{
    if (current == nullptr || current->mics.empty())
        return;
    for (int c = 0; c < juce::jmin (block.getNumChannels(), current->micSum.getNumChannels()); ++c)
        juce::FloatVectorOperations::copy (block.getWritePointer (c), current->micSum.getReadPointer (c, spanOffset),
                                           juce::jmin (block.getNumSamples(), spanLength));
}

// Unpacks one pad's channels into their layout places and zeroes the rest. False means that
// nothing was written, so the caller must not take the block's contents for this pad's sound.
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
    // A `block` with fewer channels than the layout reaches simply goes without the higher ones.
    for (int k = 0; k < kept.getNumChannels(); ++k)
        if (setup.micLayout[(size_t) k] < block.getNumChannels())
            juce::FloatVectorOperations::copy (block.getWritePointer (setup.micLayout[(size_t) k]), kept.getReadPointer (k, spanOffset), n);
    return true;
}

// The hits come pad by pad in index order, not sorted by time across pads. They are moved out, so
// call it once, and after the last stretch has been read: nothing here waits for threads that may
// still be collecting.
std::vector<HitAnnotations::Hit> ParallelPadRender::takeHits()
{
    std::vector<HitAnnotations::Hit> all;
    for (auto& track : tracks)
        if (track->group == 0)
            all.insert (all.end(), std::make_move_iterator (track->hits.hits.begin()), std::make_move_iterator (track->hits.hits.end()));
    return all;
}
