#pragma once

#include "render/BlockEvents.h"
#include "render/HitCollector.h"
#include "render/ProgressSignal.h"

#include "engine/DrumEngine.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

/** One render's pads on several threads, a stretch of blocks ahead of the thread that runs the
    master section and writes the files.

    Pads are independent until they meet on a bus. The workers share the pads of one engine.
    A microphone kit's pads are independent per channel too (DrumPad::setRenderedChannels):
    its channels are cut into groups, the first rendered by the engine with the pads' own
    outputs and hits, each other by an engine of its own holding the same kit (the decoded
    sets are shared, so one costs only its pads' buffers), so a heavy pad's channels render
    on several cores at once. The work is cut into tasks, one pad's channel group over one
    stretch of blocks, which
    the workers take in turn as they come free: stretch by stretch, the costliest pads first. A
    task renders its pad block by block with the file's events through DrumEngine::renderPads,
    exactly as DrumEngine::renderBlock renders it, and keeps its outputs;
    a pad's tasks of one group run one after the other (its voices carry on from one stretch
    to the next),
    whichever workers take them. The worker that finishes a stretch's last task sums it into
    every attached routing's buses, pad by pad in index order (DrumEngine::sumPads, the very
    sum renderBlock makes). The rendering thread then reads the summed buses (readBuses) and
    runs the master section, in order, a whole stretch at a time where nothing needs the pads
    block by block. The bytes are those of the serial render, however
    the tasks fell.

    Taking tasks as they come keeps every worker busy however wrong a guess of the pads' costs
    would be; several stretches are in flight, so workers render ahead while another sums and
    the rendering thread limits and writes. Threads wait for each other through
    ProgressSignal, mostly without sleeping.

    Offline only: the rendering thread waits for the workers.

    Threads: everything here is called on the rendering thread. Between start() and the
    destructor the workers own the engine's pads. */
class ParallelPadRender
{
public:
    struct Setup
    {
        int workers = 1;                 // threads besides the rendering thread (0: it takes the
                                         // tasks itself, as when no thread can be started)
        int blockSize = 512;             // every block this long but the last
        juce::int64 totalFrames = 0;
        double sampleRate = 44100.0;
        const juce::MidiMessageSequence* events = nullptr;   // timestamps in seconds
        bool collectHits = false;
        juce::StringArray padNames;      // the kit's, for the hits
        std::vector<double> padCosts;    // how much work each pad is, roughly (empty: alike): the
                                         // order a stretch's pads are taken in
        std::shared_ptr<const HitCollector::SampleNames> sampleNames;   // for the hits; may be null

        /** The channels of the pads' microphone outputs (DrumPad::getMicOutput's layout) that
            the kit's microphones use, ascending (2c, and 2c + 1 for a stereo one); empty for a
            kit without them. Those are kept per pad, summed in pad order (readMics) and mixed
            onto every attached routing's buses after the pads (DrumEngine::mixMics). */
        std::vector<int> micLayout;
    };

    /** Frames a stretch holds at least (whole blocks). */
    static constexpr int stretchFrames = 8192;

    /** Frames a stretch holds at least for a microphone kit: shorter, since every pad keeps
        every channel it uses for the whole stretch. */
    static constexpr int micStretchFrames = 4096;

    /** How many workers are worth starting for pads of these costs, at most `available`: no
        more than the pads, and no more than the total over the costliest pad's share (its
        stretches follow one another, so it sets the pace; more workers would only wait).
        With a kit's channels cut into `channelGroups`, each pad's share is cut with them. */
    static int usefulWorkers (const std::vector<double>& padCosts, int numPads, int available, int channelGroups = 1);

    /** How many groups a kit of numMicChannels channels is worth cutting into for these pads
        on `available` threads: enough for the costliest pad's share of a group to be no more
        than a thread's share of the whole, at most one a channel (1 without channels). */
    static int usefulChannelGroups (const std::vector<double>& padCosts, int numPads, int numMicChannels, int available);

    /** `pads`: the engine whose pads the workers render (prepared, its kit installed); it
        renders no block itself while this exists. `channelEngines`: for a microphone kit,
        one engine per further channel group, each with the same kit, settings and
        preparation (none: every channel with the pads). Each is told which channels it
        renders here. */
    ParallelPadRender (const Setup& setup, DrumEngine& pads, const std::vector<DrumEngine*>& channelEngines = {});

    /** Stops the workers (each finishes the block it is on) and joins them. */
    ~ParallelPadRender();

    /** Sums the pads into buses of numChannels channels by `routing` too, from now on; the
        index to read them by (readBuses). Before start(). */
    int attach (const DrumEngine::Routing& routing, int numChannels);

    /** Starts the workers. */
    void start();

    /** The longest span beginBlock takes: a stretch, whole blocks. */
    int framesPerStretch() const noexcept;

    /** Before the rendering thread's processors render the span of numSamples frames starting
        at frame `start`: spans come in order and without gaps, each either one block (the
        block size, or the file's short last one) or a whole stretch (framesPerStretch(), or
        what is left of the file), never across the end of a stretch. Waits until the span's
        stretch is summed. */
    void beginBlock (juce::int64 start, int numSamples);

    /** The summed buses of the attached routing `index` in the current span, copied into
        `block` (which the caller cleared; as many channels and samples as both have). */
    void readBuses (int index, juce::AudioBuffer<float>& block) const noexcept;

    /** After the span: its stretch is free for the workers once its last frame is done. */
    void endBlock();

    /** The output of pad i in the current span when the span is one block (two channels of
        the block's length), or null when the pad was silent: for pad stems. */
    const juce::AudioBuffer<float>* padOutput (int pad) const noexcept;

    /** The pads' microphone channels summed in pad order over the current span, before the
        mixer, in DrumPad::getMicOutput's layout, copied into `block` (which the caller
        cleared; as many channels and samples as both have). */
    void readMics (juce::AudioBuffer<float>& block) const noexcept;

    /** Pad i's microphone output in the current span when the span is one block, in
        DrumPad::getMicOutput's layout, copied into `block` (the channels of no microphone
        cleared); false, leaving it alone, when the pad sounded on no microphone there. */
    bool readPadMics (int pad, juce::AudioBuffer<float>& block) const noexcept;

    /** After the last block: the hits the pads played, pad by pad (see HitCollector::sortInTimeOrder). */
    std::vector<HitAnnotations::Hit> takeHits();

private:
    struct Stretch
    {
        std::vector<juce::AudioBuffer<float>> pads;   // 2 channels x the stretch's frames each
        std::vector<char> rendered;                   // pad * blocksPerStretch + block
        std::vector<juce::AudioBuffer<float>> buses;  // per attached processor
        std::vector<juce::AudioBuffer<float>> mics;   // per pad: the first padMicEntries of micLayout x the stretch's frames
        std::vector<char> micsRendered;               // pad * blocksPerStretch + block
        juce::AudioBuffer<float> micSum;              // the full layout (up to the last used channel)
        std::vector<char> micsSounded;                // per block: some pad sounded on a microphone
        std::atomic<int> padsDone { 0 };
        std::atomic<bool> summed { false };
    };

    /** What follows a pad's channel group from task to task: its engine, the micLayout
        entries it keeps, its place in the file's events, its hits (the first group's only),
        and how many of its stretches are rendered. */
    struct PadTrack
    {
        PadTrack (const juce::MidiMessageSequence& sequence, double sampleRate) : events (sequence, sampleRate) {}
        int pad = 0, group = 0;
        DrumEngine* engine = nullptr;
        int firstEntry = 0, endEntry = 0;     // micLayout entries [first, end) this group keeps
        double cost = 1.0;
        BlockEvents events;
        HitCollector hits;
        std::atomic<juce::int64> stretchesDone { 0 };
    };

    struct Attached
    {
        DrumEngine::Routing routing;
        int numChannels;
    };

    struct TaskScratch
    {
        std::vector<EngineEvent> events;
        std::vector<juce::AudioBuffer<float>> padViews;   // per pad, for summing
    };

    void workerLoop();
    /** Takes the next task, waits for its slot and its pad, renders it, and sums its stretch
        when it was the stretch's last; false when there are no more (or stopping). */
    bool runTask (TaskScratch& scratch);
    void renderTask (PadTrack& track, juce::int64 stretch, std::vector<EngineEvent>& events);
    void sum (Stretch& stretch, juce::int64 index, std::vector<juce::AudioBuffer<float>>& padViews);
    int blocksIn (juce::int64 stretch) const noexcept;
    void sumMics (Stretch& stretch, int block, int offset, int n) const noexcept;
    int micSumChannels() const noexcept { return setup.micLayout.empty() ? 0 : 2 * (setup.micLayout.back() / 2 + 1); }

    Setup setup;
    DrumEngine& engine;
    int numPads = 0;
    int numTracks = 0;                               // pads, and pads' further channel groups
    std::vector<int> padMicEntries;                  // per pad: micLayout entries its set uses
    int blocksPerStretch = 1;
    juce::int64 numStretches = 0;
    std::vector<int> takingOrder;                    // a stretch's tracks, the costliest first
    std::vector<std::unique_ptr<Stretch>> ring;
    std::vector<std::unique_ptr<PadTrack>> tracks;   // track i < numPads: pad i's first group
    std::vector<Attached> attached;
    std::vector<juce::AudioBuffer<float>> views;     // the current block of each pad, for padOutput

    std::atomic<juce::int64> nextTask { 0 };         // stretch * numTracks + place in takingOrder
    std::atomic<juce::int64> consumed { 0 };         // stretches the rendering thread has finished with
    std::atomic<bool> stopping { false };
    ProgressSignal slotFreed, padRendered, stretchSummed;

    juce::int64 currentStretch = -1;
    int spanOffset = 0, spanLength = 0;              // the current span, within its stretch
    Stretch* current = nullptr;

    std::vector<std::thread> threads;
    TaskScratch ownScratch;                          // for the rendering thread when no worker started
};
