#pragma once

#include "HitCollector.h"

#include "engine/KestrelboxProcessor.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

/** One render's pads on several threads, a stretch of blocks ahead of the thread that runs the
    master section and writes the files.

    Pads are independent until they meet on a bus. The workers share the pads of one processor
    (the pads' processor), each rendering its share of them (shared out by their costs, the
    costliest first to the least loaded worker) block by block with the file's events, through
    KestrelboxProcessor::renderPads, exactly as processBlock renders them; they keep the
    outputs of a stretch of blocks. The worker that finishes a stretch last sums it into the
    buses of every attached processor, pad by pad in index order (KestrelboxProcessor::sumPads,
    the very sum processBlock makes). The rendering thread's processors then take the summed
    buses (busSource) and run the master section, block by block, in order. The bytes are those
    of the serial render.

    The threads meet once per stretch (some 8192 frames), not once per block, and several
    stretches are in flight: workers render ahead while others sum and the rendering thread
    limits and writes.

    Offline only: the rendering thread waits for the workers.

    Threads: everything here is called on the rendering thread. Between start() and the
    destructor the workers own the pads' processor's pads. */
class ParallelPadRender
{
public:
    struct Setup
    {
        int workers = 1;                 // threads besides the rendering thread
        int blockSize = 512;             // every block this long but the last
        juce::int64 totalFrames = 0;
        double sampleRate = 44100.0;
        const juce::MidiMessageSequence* events = nullptr;   // timestamps in seconds
        bool collectHits = false;
        std::vector<double> padCosts;    // how much work each pad is, roughly (empty: alike)
    };

    /** Frames a stretch holds at least (whole blocks). */
    static constexpr int stretchFrames = 8192;

    /** How many workers are worth starting for pads of these costs, at most `available`: no
        more than the pads, and no more than it takes for the costliest pad alone to be the
        longest share (more would only wait for it). */
    static int usefulWorkers (const std::vector<double>& padCosts, int numPads, int available);

    /** `pads`: the processor whose pads the workers render (prepared, its kit installed); it
        renders no block itself while this exists. */
    ParallelPadRender (const Setup& setup, KestrelboxProcessor& pads);

    /** Stops the workers (each finishes the block it is on) and joins them. */
    ~ParallelPadRender();

    /** Makes `processor` take its summed buses from here, for blocks of numChannels channels
        (its buses as they are now). Before start(). */
    void attach (KestrelboxProcessor& processor, int numChannels);

    /** Starts the workers. */
    void start();

    /** Before the rendering thread's processors render the block starting at frame `start`
        (blocks in order, each blockSize long but the last): waits until it is summed. */
    void beginBlock (juce::int64 start, int numSamples);

    /** After the block: its stretch is free for the workers once its last block is done. */
    void endBlock();

    /** The output of pad i in the current block (two channels of the block's length), or null
        when the pad was silent: for pad stems. */
    const juce::AudioBuffer<float>* padOutput (int pad) const noexcept;

    /** After the last block: the hits the pads played, worker by worker (see HitCollector::sortInTimeOrder). */
    std::vector<HitAnnotations::Hit> takeHits();

private:
    struct Stretch
    {
        std::vector<juce::AudioBuffer<float>> pads;   // 2 channels x the stretch's frames each
        std::vector<char> rendered;                   // pad * blocksPerStretch + block
        std::vector<juce::AudioBuffer<float>> buses;  // per attached processor
        int workersDone = 0;
        bool summed = false;
    };

    struct Attached
    {
        KestrelboxProcessor* processor;
        KestrelboxProcessor::Routing routing;
        int numChannels;
    };

    void workerLoop (int worker);
    void sum (Stretch& stretch, juce::int64 index, std::vector<juce::AudioBuffer<float>>& padViews);
    int blocksIn (juce::int64 stretch) const noexcept;

    Setup setup;
    KestrelboxProcessor& padProcessor;
    int numPads = 0;
    int blocksPerStretch = 1;
    juce::int64 numStretches = 0;
    std::vector<std::uint64_t> maskOf;               // each worker's pads
    std::vector<Stretch> ring;
    std::vector<Attached> attached;
    std::vector<HitCollector> collectors;            // one per worker
    std::vector<juce::AudioBuffer<float>> views;     // the current block of each pad, for padOutput

    std::mutex mutex;
    std::condition_variable workerWake, rendererWake;
    juce::int64 consumed = 0;                        // stretches the rendering thread has finished with
    bool stopping = false;

    juce::int64 currentBlock = -1;
    Stretch* current = nullptr;

    std::vector<std::thread> threads;
};
