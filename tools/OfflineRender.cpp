/*
 * Renders a MIDI file through a kit into one or more WAV files, block by block. render loads the
 * kit and works out the outputs; renderFile then reads and humanizes the events, sets up a
 * processor for each lane and a writer for each output, and feeds the lanes the same events.
 * Writers take their channels from a lane's buffers after processBlock has filled them. Files are
 * committed once the last block is written, and hit annotations follow if asked for.
 */
#include "OfflineRender.h"

#include "PadWorkers.h"
#include "WavFileWriter.h"
#include "HitAnnotations.h"

#include <algorithm>
#include <cmath>

namespace
{
    /** One processor and the buffer it renders into; the mix and the bus stems each have one.
        Pad stems are the pads' outputs before they meet a bus, the same in any lane, so the
        first lane captures them too (a lane of their own only when nothing else is written):
        a processor less per job, in memory and in time. */
    struct Lane
    {
        RenderOutputs::Source source;
        std::unique_ptr<KestrelboxProcessor> processor;
        juce::AudioBuffer<float> buffer;
        juce::AudioBuffer<float> pads;   // the pads' own outputs, for pad stems
        // Set on the first lane when pad stems are wanted. Outputs taken from the pads find their
        // lane by this flag, not by its source.
        bool capturesPads = false;
    };

    /** The writers of one render share this much buffer: with pad stems a job writes dozens
        of files at once, and a MiB each would cost more than the processor. */
    constexpr size_t writeBufferBudget = 2u << 20;

    /** The hits of one render as the engine played them, with the chokes that ended them. */
    struct HitCollector
    {
        std::vector<HitAnnotations::Hit> hits;
        // Grows in step with hits: the entry at h belongs to hits[h], so the two must be appended
        // to together.
        std::vector<std::pair<int, std::uint64_t>> voices;   // pad and voice of each hit
        double sampleRate = 44100.0;
        juce::int64 blockStart = 0;

        void collect (const KestrelboxProcessor& p, int numSamples)
        {
            juce::ignoreUnused (numSamples);
            for (int i = 0; i < p.getNumPads(); ++i)
            {
                const auto& pad = p.pads[(size_t) i];
                for (int c = 0; c < pad.getNumChokes(); ++c)
                {
                    const auto& choke = pad.getChoke (c);
                    // Pad and voice together identify the hit. One already marked is passed over,
                    // so its first choke time stands.
                    for (size_t h = 0; h < voices.size(); ++h)
                        if (voices[h].first == i && voices[h].second == choke.voice && ! hits[h].choked)
                        {
                            hits[h].choked = true;
                            hits[h].chokeTimeSeconds = (double) (blockStart + choke.offset) / sampleRate;
                        }
                }
                for (int k = 0; k < pad.getNumHits(); ++k)
                {
                    const auto& info = pad.getHit (k);
                    HitAnnotations::Hit hit;
                    hit.sampleIndex = blockStart + info.offset;
                    hit.timeSeconds = (double) hit.sampleIndex / sampleRate;
                    hit.padIndex = i;
                    hit.padName = pad.name;
                    hit.midiNote = info.note;
                    // The engine's velocity is a fraction of 127, so 0.5 is reported as 64.
                    hit.velocity = juce::roundToInt (info.velocity * 127.0f);
                    hit.layerIndex = info.layer;
                    hit.variationIndex = info.variation;
                    hits.push_back (hit);
                    voices.push_back ({ i, info.voice });
                }
            }
        }
    };

    /** Copies each pad's output into its two channels of `into` (silence where a pad was quiet). */
    void capturePads (const KestrelboxProcessor& p, int numSamples, juce::AudioBuffer<float>& into)
    {
        // Pad i owns channels 2i and 2i + 1, so pad 3 fills 6 and 7. The loop ends at the first
        // pad whose pair does not fit.
        for (int i = 0; i < p.getNumPads() && 2 * i + 1 < into.getNumChannels(); ++i)
            for (int c = 0; c < 2; ++c)
            {
                if (p.padRenderedThisPiece (i))
                    into.copyFrom (2 * i + c, 0, p.pads[(size_t) i].getOutput(), c, 0, numSamples);
                else
                    into.clear (2 * i + c, 0, numSamples);
            }
    }

    // The order matters: the bus layout is set before prepareToPlay, and the buffer is sized last
    // because its channel count depends on the layout. On failure the lane is left half set up and
    // must not be rendered.
    bool prepareLane (Lane& lane, KitSource& kits, const OfflineRender::Options& options, juce::String& error)
    {
        lane.processor = kits.makeProcessor (error);
        if (lane.processor == nullptr)
            return false;

        auto& p = *lane.processor;
        const bool everyBus = lane.source == RenderOutputs::Source::stems || options.allBuses;
        auto layout = p.getBusesLayout();
        // Starts at 1, so the main bus keeps the layout the processor came with.
        for (int b = 1; b < layout.outputBuses.size(); ++b)
            layout.outputBuses.getReference (b) = everyBus ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
        if (! p.setBusesLayout (layout))
        {
            error = "cannot set the output buses";
            return false;
        }

        // Rendering group buses only means something when pads play on them.
        if (everyBus)
            p.global (Settings::multiOut).set (1.0f);

        p.setRateAndBufferSizeDetails (options.sampleRate, options.blockSize);
        p.prepareToPlay (options.sampleRate, options.blockSize);
        lane.buffer.setSize (p.getTotalNumOutputChannels(), options.blockSize);
        if (lane.capturesPads)
        {
            lane.pads.setSize (2 * juce::jmax (1, p.getNumPads()), options.blockSize);
            auto* into = &lane.pads;
            p.afterPadsRendered = [into] (const KestrelboxProcessor& processor, int n) { capturePads (processor, n, *into); };
        }
        return true;
    }
}

// A path compiled in wins if its file exists. The installed path is returned unchecked, so a
// missing demo kit shows up when the caller tries to read it.
juce::File OfflineRender::defaultDemoKit()
{
   #ifdef KESTRELBOX_DEMO_KIT
    const juce::File built (KESTRELBOX_DEMO_KIT);
    if (built.existsAsFile())
        return built;
   #endif
    // Installed beside the program: <bin>/../share/kestrelbox/demo-kit/Demo.drumkit
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory().getSiblingFile ("share/kestrelbox/demo-kit/Demo.drumkit");
}

bool OfflineRender::readMidi (const juce::File& file, juce::MidiMessageSequence& events, juce::String& error)
{
    events.clear();
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    if (! in.openedOk() || ! midi.readFrom (in, true))
    {
        error = "cannot read MIDI file " + file.getFullPathName();
        return false;
    }
    // Must run before the meta events are dropped below, because tempo changes are meta events and
    // the conversion to seconds depends on them.
    midi.convertTimestampTicksToSeconds();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (auto* e : *midi.getTrack (t))
            if (! e->message.isMetaEvent())
                events.addEvent (e->message);
    events.sort();
    return true;
}

// Everything that can be refused early is checked before a processor is built or a file opened.
// Any failure returns at once with ok still false and the message in error. seedPath only feeds
// the humanizing key, and mixTarget only names the annotation file when the first output is not
// the mix.
OfflineRender::Outcome OfflineRender::renderFile (KitSource& kits, const juce::File& midiFile, const juce::String& seedPath,
                                                  const juce::File& mixTarget,
                                                  const std::vector<RenderOutputs::Output>& outputs, const Options& options,
                                                  const std::function<void (juce::int64, juce::int64)>& progress)
{
    Outcome outcome;
    auto fail = [&outcome] (const juce::String& message) { outcome.error = message; return outcome; };

    if (outputs.empty())
        return fail ("nothing to write");

    if (! midiFile.existsAsFile())
        return fail ("MIDI file not found: " + midiFile.getFullPathName());

    juce::MidiMessageSequence events;
    juce::String error;
    if (! readMidi (midiFile, events, error))
        return fail (error);
    Humanize::apply (events, options.humanize, seedPath);

    // Taken after humanizing, which can move the last event. With that event at 10 s, a 2 s tail
    // and 44100 Hz this gives 529200 frames; with no events the tail alone is rendered.
    const double lastEvent = events.getNumEvents() > 0 ? events.getEndTime() : 0.0;
    const double seconds = lastEvent + options.tailSeconds;
    // Written as a negation so that NaN, which fails every comparison, is refused too. The cast
    // below needs a finite value that fits 64 bits.
    if (! (seconds * options.sampleRate < 9.0e15))
        return fail ("the MIDI file " + midiFile.getFullPathName() + " is too long to render");
    const auto totalFrames = (juce::int64) std::ceil (seconds * options.sampleRate);

    for (const auto& o : outputs)
        if (! WavFileWriter::canHold (options.format, o.numChannels, totalFrames))
            return fail ("cannot write " + o.file.getFullPathName() + ": longer than a WAV file can hold (4 GiB)");

    // Declared before the lanes: the processors go first, and with them the hook into the pool.
    std::unique_ptr<PadWorkers> workers;
    // More threads than pads would have nothing to do: 8 threads with 4 pads become 4, the
    // rendering thread included. A count of 1 starts no extra thread, and attach then leaves the
    // processor without a scheduler.
    if (options.threads > 1)
        workers = std::make_unique<PadWorkers> (juce::jmin (options.threads, juce::jmax (1, kits.padNames().size())));

    std::vector<Lane> lanes;
    const bool padStems = RenderOutputs::uses (outputs, RenderOutputs::Source::pads);
    // Pads come last so that the test can see whether another lane exists. Mix with pad stems
    // needs one lane, pad stems alone also one, mix with bus stems two.
    for (auto source : { RenderOutputs::Source::mix, RenderOutputs::Source::stems, RenderOutputs::Source::pads })
        if (RenderOutputs::uses (outputs, source) && ! (source == RenderOutputs::Source::pads && ! lanes.empty()))
        {
            lanes.push_back ({ source, nullptr, {}, {}, padStems && lanes.empty() });
            if (! prepareLane (lanes.back(), kits, options, error))
                return fail (error);
            if (workers != nullptr)
                workers->attach (*lanes.back().processor);
        }

    struct Sink
    {
        std::unique_ptr<WavFileWriter> writer;
        // Points into lanes, which must not grow or shrink once the first sink is made.
        Lane* lane;
        int firstChannel;
        bool pads;
    };
    std::vector<Sink> sinks;
    // The budget is split evenly, then clamped: 32 outputs give 65536 bytes each before the clamp.
    // With many outputs the lower bound can push the total above the budget. The early return for
    // empty outputs rules out a division by zero.
    const auto bufferBytes = std::clamp (writeBufferBudget / outputs.size(), WavFileWriter::smallestBufferBytes, WavFileWriter::defaultBufferBytes);
    for (const auto& o : outputs)
    {
        const bool fromPads = o.source == RenderOutputs::Source::pads;
        Lane* lane = nullptr;
        for (auto& l : lanes)
            if (fromPads ? l.capturesPads : l.source == o.source)
                lane = &l;
        // The block loop offsets raw channel pointers by firstChannel without checking, so the
        // range is tested here. An output of 2 channels starting at 4 needs a buffer of at least
        // 6.
        if (lane == nullptr || o.firstChannel + o.numChannels > (fromPads ? lane->pads : lane->buffer).getNumChannels())
            return fail ("cannot write " + o.file.getFullPathName() + ": the processor has no such channels");
        sinks.push_back ({ std::make_unique<WavFileWriter> (o.file, options.format, o.numChannels, options.sampleRate, bufferBytes), lane,
                           o.firstChannel, fromPads });
        if (! sinks.back().writer->isOpen())
            return fail (sinks.back().writer->getError());
    }

    // Hits are the same in every lane (the same kit and events); the first lane reports them.
    HitCollector collector;
    collector.sampleRate = options.sampleRate;
    if (options.annotate && ! lanes.empty())
    {
        auto& first = *lanes.front().processor;
        // There is one hook per processor, so the pad capture installed by prepareLane is moved
        // out and called from the new one. Overwriting it would leave the pad stems unfilled. It
        // is empty when no pad stems are wanted.
        auto captured = std::move (first.afterPadsRendered);
        first.afterPadsRendered = [&collector, captured] (const KestrelboxProcessor& p, int n)
        {
            collector.collect (p, n);
            if (captured != nullptr)
                captured (p, n);
        };
    }

    juce::MidiBuffer midi, laneMidi;
    int nextEvent = 0;

    for (juce::int64 start = 0; start < totalFrames; start += options.blockSize)
    {
        // The last block may be shorter: 1000 frames in blocks of 512 give 512 and then 488.
        const int n = (int) std::min ((juce::int64) options.blockSize, totalFrames - start);

        // Every event goes to the block its time falls in, at its offset there.
        midi.clear();
        while (nextEvent < events.getNumEvents())
        {
            const auto& m = events.getEventPointer (nextEvent)->message;
            const auto frame = (juce::int64) std::llround (m.getTimeStamp() * options.sampleRate);
            // This event waits for a later block, and nextEvent keeps its place. At 44100 Hz an
            // event at 0.0116 s rounds to frame 512, so with blocks of 512 it opens the second
            // block at offset 0.
            if (frame >= start + n)
                break;
            midi.addEvent (m, (int) juce::jlimit ((juce::int64) 0, (juce::int64) n - 1, frame - start));
            ++nextEvent;
        }

        collector.blockStart = start;
        for (auto& lane : lanes)
        {
            // A view of the lane's own channels, n frames long, not a copy. The processor
            // therefore sees the short last block at its true length, and its output is in
            // lane.buffer when the writers read it.
            juce::AudioBuffer<float> block (lane.buffer.getArrayOfWritePointers(), lane.buffer.getNumChannels(), n);
            laneMidi = midi;   // each processor gets the block's events as they were
            lane.processor->processBlock (block, laneMidi);
        }

        for (auto& sink : sinks)
        {
            const auto* const* all = (sink.pads ? sink.lane->pads : sink.lane->buffer).getArrayOfReadPointers();
            if (! sink.writer->write (all + sink.firstChannel, n))
                return fail (sink.writer->getError());
        }

        if (progress)
            progress (start + n, totalFrames);
    }

    // A failure here can leave the outputs before it already committed, so an error does not mean
    // that no file was written.
    for (auto& sink : sinks)
        if (! sink.writer->commit())
            return fail (sink.writer->getError());

    if (options.annotate && ! outputs.empty())
    {
        // Hits are written after the audio, so an error from here comes back with the WAV files
        // already committed.
        const auto target = outputs.front().source == RenderOutputs::Source::mix ? outputs.front().file : mixTarget;
        if (! HitAnnotations::write (RenderOutputs::annotationFileFor (target, options.annotations), options.annotations, collector.hits, error))
            return fail (error);
    }

    outcome.ok = true;
    outcome.framesWritten = totalFrames;
    outcome.secondsOfAudio = (double) totalFrames / options.sampleRate;
    return outcome;
}

OfflineRender::Outcome OfflineRender::render (const Options& options, const std::function<void (double)>& progress)
{
    juce::String error;
    juce::StringArray problems;
    auto kits = SharedKitSource::create (options.kit, options.folder, error, &problems, options.preset);
    if (kits == nullptr)
    {
        Outcome outcome;
        outcome.error = error;
        outcome.problems = problems;
        return outcome;
    }

    const auto startTime = juce::Time::getMillisecondCounterHiRes();
    double lastReport = startTime;
    // Called after each block but passes on little: nothing in the first second, then at most one
    // report every half second. A short render may report nothing, and a final 1.0 is not
    // guaranteed.
    auto report = [&] (juce::int64 done, juce::int64 total)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (progress && now - startTime > 1000.0 && now - lastReport > 500.0)
        {
            progress ((double) done / (double) juce::jmax ((juce::int64) 1, total));
            lastReport = now;
        }
    };

    const auto outputs = RenderOutputs::forTarget (options.out, options, RenderOutputs::busNames(), kits->padNames());
    // The bare file name serves as seed path, so moving the MIDI file to another folder leaves its
    // humanizing unchanged, while renaming it does not.
    auto outcome = renderFile (*kits, options.midi, options.midi.getFileName(), options.out, outputs, options, report);
    outcome.problems = problems;
    return outcome;
}
