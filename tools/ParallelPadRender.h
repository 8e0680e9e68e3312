#pragma once

#include "HitCollector.h"

#include "engine/KestrelboxProcessor.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/** One render's pads on several threads, a stretch of blocks ahead of the thread that sums
    them and writes the files.

    Pads are independent until they meet on a bus. Each worker owns a processor of its own
    with the kit and renders only its share of the pads (shared out by their costs, the
    costliest first to the least loaded worker), block by block with the file's events, exactly as a processor that
    renders every pad would; it keeps the outputs of a stretch of blocks. The rendering
    thread's processors render no pad: through attach() they take each pad's output from the
    stretch, and sum the buses and run the master section block by block, in order. Every pad
    is computed by the same code on the same blocks and summed in the same order, so the bytes
    are those of the serial render.

    The threads meet once per stretch (some 8192 frames), not once per block, and a few
    stretches are in flight at once: the workers render ahead while the rendering thread
    sums, limits and writes.

    Offline only: the rendering thread waits for the workers.

    Threads: everything here is called on the rendering thread; the processors' factory is
    called on the workers, several at once. */
class ParallelPadRender
{
public:
    /** A new processor with the kit, prepared as the renderer's own; null with `error` set on
        failure. Called on the workers, several at once. */
    using MakeProcessor = std::function<std::unique_ptr<KestrelboxProcessor> (juce::String& error)>;

    struct Setup
    {
        int workers = 1;                 // threads besides the rendering thread
        int numPads = 0;                 // pads in use
        int blockSize = 512;             // every block this long but the last
        juce::int64 totalFrames = 0;
        double sampleRate = 44100.0;
        const juce::MidiMessageSequence* events = nullptr;   // timestamps in seconds
        bool collectHits = false;
        std::vector<double> padCosts;    // how much work each pad is, roughly (empty: alike)
    };

    /** How many workers are worth starting for pads of these costs, at most `available`: no
        more than the pads, and no more than it takes for the costliest pad alone to be the
        longest share (more would only wait for it, and each costs a processor). */
    static int usefulWorkers (const std::vector<double>& padCosts, int numPads, int available);

    /** Frames a stretch holds at least (whole blocks). */
    static constexpr int stretchFrames = 8192;

    /** Starts the workers, which make their processors and begin rendering. */
    ParallelPadRender (const Setup& setup, MakeProcessor makeProcessor);

    /** Stops the workers (those rendering ahead finish their block) and joins them. */
    ~ParallelPadRender();

    /** Waits until every worker has its processor; false with `error` set when one failed. */
    bool waitUntilReady (juce::String& error);

    /** Makes `processor` take its pads' outputs from here (see padOutputSource). */
    void attach (KestrelboxProcessor& processor);

    /** Before the rendering thread's processors render the block starting at frame `start`
        (blocks in order, each blockSize long but the last): waits until it is rendered. */
    void beginBlock (juce::int64 start, int numSamples);

    /** After the block: its stretch is free for the workers once its last block is done. */
    void endBlock();

    /** The output of pad i in the current block (two channels of the block's length), or null
        when the pad was silent. */
    const juce::AudioBuffer<float>* padOutput (int pad) const noexcept;

    /** After the last block: the hits the workers' pads played, in the serial render's order. */
    std::vector<HitAnnotations::Hit> takeHits();

private:
    struct Stretch
    {
        std::vector<juce::AudioBuffer<float>> pads;   // 2 channels x the stretch's frames each
        std::vector<char> rendered;                   // pad * blocksPerStretch + block
        int workersDone = 0;
    };

    void workerLoop (int worker);
    bool waitForStretch (juce::int64 stretch);

    Setup setup;
    MakeProcessor makeProcessor;
    std::vector<std::vector<int>> padsOf;            // each worker's pads, ascending
    int blocksPerStretch = 1;
    juce::int64 numStretches = 0;
    std::vector<Stretch> ring;
    std::vector<HitCollector> collectors;            // one per worker
    std::vector<juce::AudioBuffer<float>> views;     // the current block of each pad

    std::mutex mutex;
    std::condition_variable workerWake, rendererWake;
    juce::int64 consumed = 0;                        // stretches the rendering thread has finished with
    int ready = 0;
    bool stopping = false;
    juce::String failure;

    juce::int64 currentBlock = -1;
    const Stretch* current = nullptr;

    std::vector<std::thread> threads;
};
