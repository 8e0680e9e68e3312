#include "render/OfflineRender.h"

#include "render/BlockEvents.h"
#include "render/HitCollector.h"
#include "render/ParallelPadRender.h"
#include "render/TailEnd.h"
#include "render/WavFileWriter.h"
#include "render/HitAnnotations.h"
#include "kit/BoundedRead.h"
#include "kit/InstalledData.h"
#include "kit/MidiFileReader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <deque>
#include <limits>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    /** One output of the render's pads: the mix, or the bus stems (every bus on a pair of its
        own, since a bus that has channels no longer feeds Main). Each sums the one render of
        the pads by its own routing into its own buffer and runs its own master section. Pad
        stems are the pads' outputs before they meet a bus, taken from the pads themselves. */
    struct Lane
    {
        RenderOutputs::Source source;
        DrumEngine::Routing routing;
        MasterSection master;
        juce::AudioBuffer<float> buffer;
        int attachedAs = -1;             // its routing's index in ParallelPadRender
    };

    /** The writers of one render share this much buffer: with pad stems a job writes dozens
        of files at once, and a MiB each would cost more than the engine. */
    constexpr size_t writeBufferBudget = 2u << 20;

    /** Copies each pad's output into its two channels of `into` (silence where a pad was quiet). */
    template <typename PadOutput>
    void capturePads (int numPads, int numSamples, juce::AudioBuffer<float>& into, PadOutput&& outputOf)
    {
        for (int i = 0; i < numPads && 2 * i + 1 < into.getNumChannels(); ++i)
        {
            const juce::AudioBuffer<float>* out = outputOf (i);
            for (int c = 0; c < 2; ++c)
            {
                if (out != nullptr)
                    into.copyFrom (2 * i + c, 0, *out, c, 0, numSamples);
                else
                    into.clear (2 * i + c, 0, numSamples);
            }
        }
    }

    /** Roughly what rendering each pad of `p` will take in this file, for the order its
        pads are taken in on several threads and for how many threads are worth it. Measured
        on drum kits, a pad's cost follows the frames it sounds at all (the pad's own work per
        frame: its sums, gains, checks and chain) far more than how many voices play in them;
        an idle pad still costs a little per frame. A hit plays for its samples' mean length
        (and the reverb's tail when the reverb is on), or until the pad's voices are all taken
        by later hits and it is faded out. */
    std::vector<double> padCosts (const DrumEngine& p, const juce::MidiMessageSequence& events, double sampleRate,
                                  double totalFrames)
    {
        constexpr double perVoiceFrame = 0.05, perIdleFrame = 0.1;

        std::array<std::vector<double>, 128> hitsOnNote;
        for (const auto* e : events)
            if (e->message.isNoteOn())
                hitsOnNote[(size_t) (e->message.getNoteNumber() & 0x7f)].push_back (e->message.getTimeStamp() * sampleRate);

        std::vector<double> costs;
        for (int i = 0; i < p.getNumPads(); ++i)
        {
            const auto& pad = p.pad (i);
            double frames = 0.0;
            int count = 0, channels = 1;
            // A hit of several samples (one per microphone) plays each of them: its voice
            // costs what all of their channels do. Frames are counted whatever the precision
            // they are held at.
            if (const auto& set = pad.getLayerSet(); set != nullptr)
                for (const auto& layer : set->layers)
                    for (size_t v = 0; v < layer.samples.size(); ++v)
                    {
                        const auto& sample = layer.samples[v];
                        const auto& hit = layer.hit (v);
                        frames += (double) sample->getNumFrames();
                        int heard = hit.firstChannel >= 0 ? 1 : sample->getNumChannels();
                        for (const auto& other : hit.others)
                            heard += other.fileChannel >= 0 || other.sample == nullptr ? 1 : other.sample->getNumChannels();
                        channels = juce::jmax (channels, heard);
                        ++count;
                    }
            double length = count > 0 ? frames / count : 0.0;
            if (pad.setting (Settings::reverbEnabled).isOn())
                length += 3.0 * sampleRate;

            const auto& hits = hitsOnNote[(size_t) juce::jlimit (0, 127, pad.setting (Settings::midiNote).getInt())];
            const auto voices = (size_t) juce::jmax (1, pad.setting (Settings::polyphony).getInt());
            double voiceFrames = 0.0, sounding = 0.0, soundingUntil = -1.0;
            for (size_t k = 0; k < hits.size(); ++k)
            {
                const double plays = k + voices < hits.size() ? juce::jmin (length, hits[k + voices] - hits[k]) : length;
                voiceFrames += channels * plays;
                // The frames the pad sounds: the union of its hits' spans (hits come in time order).
                const double end = hits[k] + length;
                sounding += juce::jmax (0.0, end - juce::jmax (hits[k], soundingUntil));
                soundingUntil = juce::jmax (soundingUntil, end);
            }
            costs.push_back (1.0 + sounding + perVoiceFrame * voiceFrames + perIdleFrame * totalFrames);
        }
        return costs;
    }

    /** Renders this long are worth a word before they start: a MIDI file with one stray
        event hours in writes gigabytes of silence. */
    constexpr double longRenderSeconds = 600.0;

    /** Why the MIDI file cannot be read, before reading it: a missing file, a permission
        problem, or something that is not a file (a FIFO would block the read for ever). */
    juce::String whyMidiUnreadable (const juce::File& file)
    {
        const auto path = file.getFullPathName();
        if (! file.exists() && ! file.isSymbolicLink())
            return "MIDI file not found: " + path;
        juce::String error;
        if (BoundedRead::RegularFileStream::open (file, std::numeric_limits<juce::int64>::max(), error) != nullptr)
            return {};
        return "cannot read MIDI file " + path + ": " + BoundedRead::reasonOnly (error, file);
    }

    /** "1 h 02 min 05 s" */
    juce::String describeLength (double seconds)
    {
        const auto whole = (juce::int64) std::ceil (seconds);
        const auto h = whole / 3600, m = (whole / 60) % 60, sec = whole % 60;
        return (h > 0 ? juce::String (h) + " h " : juce::String()) + juce::String (m).paddedLeft ('0', h > 0 ? 2 : 1) + " min "
             + juce::String (sec).paddedLeft ('0', 2) + " s";
    }

    juce::String describeBytes (juce::uint64 bytes)
    {
        if (bytes >= 1000000000ULL)
            return juce::String ((double) bytes / 1.0e9, 2) + " GB";
        return juce::String ((double) bytes / 1.0e6, 1) + " MB";
    }

    /** Every file of the render checked before any sound is made, so that a refused target
        does not cost a whole render first. */
    bool checkTargets (const juce::Array<juce::File>& targets, const SafeFile::Options& files, juce::String& error)
    {
        for (const auto& target : targets)
        {
            juce::File resolved;
            juce::String reason;
            const auto verdict = SafeFile::check (target, files, resolved, reason);
            if (verdict == SafeFile::Verdict::writable || (verdict == SafeFile::Verdict::readOnly && files.overwriteReadOnly))
                continue;
            error = "cannot write " + target.getFullPathName() + ": " + reason
                  + (verdict == SafeFile::Verdict::readOnly ? " (--force replaces it)" : "");
            return false;
        }
        return true;
    }

    /** Readies a lane of `engine` (prepared, multiOut set where any lane needs every bus). */
    void prepareLane (Lane& lane, const DrumEngine& engine, const OfflineRender::Options& options)
    {
        const bool everyBus = lane.source == RenderOutputs::Source::stems || options.allBuses;
        const int channels = everyBus ? 2 * DrumEngine::numOutputBuses : 2;
        lane.routing = engine.routingFor (everyBus ? DrumEngine::everyBus() : DrumEngine::mainOnly(), channels);
        lane.master.prepare (options.sampleRate, options.blockSize);
        lane.buffer.setSize (channels, options.blockSize);
    }

    /** The channels of DrumPad::getMicOutput's layout the kit's microphones use: 2c for each,
        and 2c + 1 for a stereo one. */
    std::vector<int> micLayoutOf (const std::vector<MicChannelDescription>& mics)
    {
        std::vector<int> layout;
        for (int c = 0; c < (int) mics.size() && c < Settings::numMicChannels; ++c)
        {
            layout.push_back (2 * c);
            if (mics[(size_t) c].numChannels > 1)
                layout.push_back (2 * c + 1);
        }
        return layout;
    }

    /** Sums the microphone outputs of the pads just rendered into `into` (cleared first), pad
        by pad in index order, as ParallelPadRender sums them; whether any pad sounded there. */
    bool sumPadMics (const DrumEngine& engine, const std::vector<int>& layout, int numSamples, juce::AudioBuffer<float>& into)
    {
        into.clear (0, numSamples);
        bool sounded = false;
        for (int i = 0; i < engine.getNumPads() && ! layout.empty(); ++i)
        {
            const auto& pad = engine.pad (i);
            if (! pad.rendersMics() || pad.getMicOutput().getNumChannels() <= layout.back())
                continue;
            sounded = true;
            for (const int c : layout)
                juce::FloatVectorOperations::add (into.getWritePointer (c), pad.getMicOutput().getReadPointer (c), numSamples);
        }
        return sounded;
    }

    /** Clears the first numSamples of a lane's buffer, as a block starts. */
    void clearLane (Lane& lane, int numSamples)
    {
        for (int c = 0; c < lane.buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::clear (lane.buffer.getWritePointer (c), numSamples);
    }
}

juce::File OfflineRender::defaultDemoKit()
{
    // Where this copy of the program is installed (or built), found from the running program
    // itself: a path compiled in would name the build machine's folder, and JUCE's idea of the
    // executable is wrong for a program started through PATH.
    if (const auto installed = InstalledData::demoKit(); installed != juce::File())
        return installed;
   #ifdef KESTRELBOX_DEMO_KIT
    return juce::File (KESTRELBOX_DEMO_KIT);   // named in the message when nothing is found
   #else
    return InstalledData::demoKitIn (juce::File ("/usr/share/kestrelbox"));
   #endif
}

bool OfflineRender::readMidi (const juce::File& file, double sampleRate, juce::MidiMessageSequence& events,
                              juce::StringArray& warnings, juce::String& error)
{
    events.clear();
    // Far beyond any groove (a million notes take some 8 MB); a FIFO or a device is refused.
    juce::MemoryBlock bytes;
    juce::String unreadable;
    if (! BoundedRead::regularFile (file, (juce::int64) MidiFileReader::maxBytes, bytes, unreadable))
    {
        error = "cannot read MIDI file " + file.getFullPathName() + ": " + BoundedRead::reasonOnly (unreadable, file);
        return false;
    }
    const auto midi = MidiFileReader::read (bytes.getData(), bytes.getSize());
    if (! midi.ok)
    {
        error = "cannot read MIDI file " + file.getFullPathName() + ": " + juce::String::fromUTF8 (midi.error.c_str());
        return false;
    }
    for (const auto& w : midi.warnings)
        warnings.add (juce::String::fromUTF8 (w.c_str()));

    // The blocks take each event's frame from its stamp (BlockEvents); a stamp a step of the
    // double away from a frame's half would land it a frame off its exact time. Such a stamp
    // moves the few steps it takes to round right, so that humanizing, which adds to the
    // stamps, still starts from the exact time.
    const bool wholeRate = sampleRate >= 1.0 && sampleRate <= 4.0e9 && sampleRate == std::floor (sampleRate);
    for (const auto& e : midi.events)
    {
        double seconds = midi.secondsAt (e.tick);
        if (wholeRate && seconds * sampleRate < 9.0e15)
        {
            const auto frame = midi.frameAt (e.tick, (std::uint32_t) sampleRate);
            const double towards = (double) frame / sampleRate;
            for (int step = 0; step < 8 && std::llround (seconds * sampleRate) != frame; ++step)
                seconds = std::nextafter (seconds, towards);
            if (std::llround (seconds * sampleRate) != frame)
                seconds = towards;
        }
        events.addEvent (juce::MidiMessage (e.bytes, (int) e.size, seconds));
    }
    return true;
}

OfflineRender::Outcome OfflineRender::renderFile (KitSource& kits, const juce::File& midiFile, const juce::String& seedPath,
                                                  const juce::File& mixTarget,
                                                  const std::vector<RenderOutputs::Output>& outputs, const Options& options,
                                                  const std::function<void (juce::int64, juce::int64)>& progress)
{
    Outcome outcome;
    auto fail = [&outcome] (const juce::String& message) { outcome.error = message; return outcome; };

    if (outputs.empty())
        return fail ("nothing to write");

    juce::String error = whyMidiUnreadable (midiFile);
    if (error.isNotEmpty())
        return fail (error);

    SafeFile::Options files;
    files.overwriteReadOnly = options.force;
    files.inputs = options.inputs;
    if (SafeFile::Identity id; SafeFile::identify (midiFile, id))
        files.inputs.push_back (id);

    juce::Array<juce::File> targets;
    for (const auto& o : outputs)
        targets.add (o.file);
    const auto annotationFile = options.annotate
        ? RenderOutputs::annotationFileFor (outputs.front().source == RenderOutputs::Source::mix ? outputs.front().file : mixTarget,
                                            options.annotations)
        : juce::File();
    if (options.annotate)
        targets.add (annotationFile);
    if (! checkTargets (targets, files, error))
        return fail (error);

    juce::MidiMessageSequence events;
    juce::StringArray midiWarnings;
    if (! readMidi (midiFile, options.sampleRate, events, midiWarnings, error))
        return fail (error);
    for (const auto& warning : midiWarnings)
        outcome.problems.add (midiFile.getFullPathName() + ": " + warning);
    Humanize::apply (events, options.humanize, seedPath);

    const double lastEvent = events.getNumEvents() > 0 ? events.getEndTime() : 0.0;
    // A tail that follows the sound is rendered as if it were the longest, and cut where the
    // sound has died away: every limit below holds for the longest it can be.
    const bool followSound = ! options.tailSeconds.has_value();
    const double seconds = lastEvent + (followSound ? TailEnd::longestTailSeconds : *options.tailSeconds);
    if (! (seconds * options.sampleRate < 9.0e15))
        return fail ("the MIDI file " + midiFile.getFullPathName() + " is too long to render");
    const auto totalFrames = (juce::int64) std::ceil (seconds * options.sampleRate);
    const auto upTo = followSound ? juce::String ("up to ") : juce::String();

    if (options.maxLengthSeconds > 0.0 && seconds > options.maxLengthSeconds)
        return fail ("the render of " + midiFile.getFullPathName() + " would be " + upTo + describeLength (seconds) + " long ("
                     + juce::String (seconds, 1) + " s"
                     + (followSound ? ", the tail following the sound for up to " + juce::String (TailEnd::longestTailSeconds, 0)
                                          + " s; --tail sets a fixed one" : juce::String())
                     + "), over --max-length " + juce::String (options.maxLengthSeconds) + " s");

    for (const auto& o : outputs)
        if (! WavFileWriter::canHold (options.format, o.numChannels, totalFrames))
            return fail ("cannot write " + o.file.getFullPathName() + ": longer than a WAV file can hold (4 GiB)");

    if (seconds > longRenderSeconds && options.notice)
    {
        juce::uint64 bytes = 0;
        for (const auto& o : outputs)
            bytes += WavFileWriter::fileSize (options.format, o.numChannels, totalFrames);
        options.notice (midiFile.getFullPathName() + " renders " + upTo + describeLength (seconds) + " of audio ("
                        + juce::String (seconds, 1) + " s), " + describeBytes (bytes) + " in " + juce::String ((int) outputs.size())
                        + (outputs.size() == 1 ? " file" : " files") + " (--max-length refuses long renders)");
    }

    const int numPads = kits.padNames().size();
    const bool padsElsewhere = options.threads > 1 && numPads > 0;

    const auto micLayout = micLayoutOf (kits.micChannels());
    if (options.stems == Stems::mics && micLayout.empty())
        return fail ("--stems mics: the kit has no microphone channels (--stems pads writes each pad)");
    const int micChannels = micLayout.empty() ? 0 : 2 * (micLayout.back() / 2 + 1);

    // One engine renders the pads once; every lane sums that one render by its own routing.
    auto engine = kits.makeEngine (error);
    if (engine == nullptr)
        return fail (error);
    // Choices by power draw from --seed and the MIDI file's relative path, as humanizing does:
    // the same file renders the same hits wherever the kit lives and however the batch is split.
    engine->setChoiceSeed (options.humanize.seed, seedPath);

    std::deque<Lane> lanes;
    for (auto source : { RenderOutputs::Source::mix, RenderOutputs::Source::stems })
        if (RenderOutputs::uses (outputs, source))
            lanes.emplace_back().source = source;

    // Rendering group buses only means something when pads play on them.
    for (const auto& lane : lanes)
        if (lane.source == RenderOutputs::Source::stems || options.allBuses)
            engine->global (Settings::multiOut).set (1.0f);
    engine->prepare (options.sampleRate, options.blockSize);
    for (auto& lane : lanes)
        prepareLane (lane, *engine, options);

    const bool padStems = RenderOutputs::uses (outputs, RenderOutputs::Source::pads);
    juce::AudioBuffer<float> padBuffer;   // the pads' own outputs, for pad stems
    if (padStems)
        padBuffer.setSize (2 * juce::jmax (1, engine->getNumPads()), options.blockSize);

    // A pad stem is the pad as the mix hears it: its own output and its microphones through
    // the mixer, every bus of theirs on the stem's one pair.
    const auto padStemRouting = engine->routingFor (DrumEngine::mainOnly(), 2);
    juce::AudioBuffer<float> padMics (padStems && micChannels > 0 ? micChannels : 0, padStems && micChannels > 0 ? options.blockSize : 0);
    auto mixPadMics = [&] (int pad, const juce::AudioBuffer<float>& mics, int n)
    {
        if (2 * pad + 1 >= padBuffer.getNumChannels())
            return;
        juce::AudioBuffer<float> stem (padBuffer.getArrayOfWritePointers() + 2 * pad, 2, n);
        engine->mixMics (mics, n, stem, padStemRouting);
    };

    // Several threads: the pads are rendered and summed by ParallelPadRender's workers, a
    // stretch ahead, and the lanes only run the master section here. Declared after the
    // engine, whose pads it plays until it goes.
    // A microphone kit's heavy pads are shared out by channels too: each further group of
    // channels has an engine of its own with the same kit (its decoded samples shared), set
    // and prepared as this one. Declared before the render, which plays their pads.
    std::vector<std::unique_ptr<DrumEngine>> channelEngines;
    std::unique_ptr<ParallelPadRender> parallel;
    if (padsElsewhere)
    {
        ParallelPadRender::Setup setup;
        setup.padCosts = padCosts (*engine, events, options.sampleRate, (double) totalFrames);
        const int kitChannels = (int) kits.micChannels().size();
        const int groups = micLayout.empty() ? 1 : ParallelPadRender::usefulChannelGroups (setup.padCosts, numPads, kitChannels, options.threads);
        std::vector<DrumEngine*> replicas;
        for (int g = 1; g < groups; ++g)
        {
            auto replica = kits.makeEngine (error);
            if (replica == nullptr)
                break;   // fewer groups: the first engine renders the rest of the channels
            replica->setChoiceSeed (options.humanize.seed, seedPath);
            replica->global (Settings::multiOut).set (engine->global (Settings::multiOut).get());
            replica->prepare (options.sampleRate, options.blockSize);
            replicas.push_back (replica.get());
            channelEngines.push_back (std::move (replica));
        }
        setup.workers = ParallelPadRender::usefulWorkers (setup.padCosts, numPads, options.threads - 1, 1 + (int) replicas.size());
        setup.blockSize = options.blockSize;
        setup.totalFrames = totalFrames;
        setup.sampleRate = options.sampleRate;
        setup.events = &events;
        setup.collectHits = options.annotate;
        setup.padNames = kits.padNames();
        setup.sampleNames = options.annotate ? HitCollector::namesOf (*engine) : nullptr;
        setup.micLayout = micLayout;
        parallel = std::make_unique<ParallelPadRender> (setup, *engine, replicas);
        for (auto& lane : lanes)
            lane.attachedAs = parallel->attach (lane.routing, lane.buffer.getNumChannels());
        parallel->start();
    }

    // The master section and the writers take a whole stretch at a time when the pads are
    // rendered elsewhere and no pad's own output is written (which comes block by block):
    // the same samples (nothing there depends on where blocks begin) for fewer calls.
    const int step = parallel != nullptr && ! padStems ? parallel->framesPerStretch() : options.blockSize;
    for (auto& lane : lanes)
        lane.buffer.setSize (lane.buffer.getNumChannels(), step);

    // Every pad's microphones summed before the mixer: the microphone stems, and what the
    // mixer adds to each lane's buses.
    juce::AudioBuffer<float> micBuffer (micChannels, micChannels > 0 ? step : 0);

    struct Sink
    {
        std::unique_ptr<WavFileWriter> writer;
        const juce::AudioBuffer<float>* from;
        int firstChannel;
        int numChannels;
    };
    std::vector<Sink> sinks;
    const auto bufferBytes = std::clamp (writeBufferBudget / outputs.size(), WavFileWriter::smallestBufferBytes, WavFileWriter::defaultBufferBytes);
    // A render on several threads writes behind: the rendering thread goes on with the master
    // section while a writer's thread hands the last buffer to the kernel. Not for dozens of pad stems, which
    // would each bring a thread for little.
    const bool writeBehind = parallel != nullptr && outputs.size() <= 16;
    for (const auto& o : outputs)
    {
        const juce::AudioBuffer<float>* from = o.source == RenderOutputs::Source::pads ? &padBuffer
                                             : o.source == RenderOutputs::Source::mics ? &micBuffer : nullptr;
        for (auto& l : lanes)
            if (l.source == o.source)
                from = &l.buffer;
        if (from == nullptr || o.firstChannel + o.numChannels > from->getNumChannels())
            return fail ("cannot write " + o.file.getFullPathName() + ": the engine has no such channels");
        sinks.push_back ({ std::make_unique<WavFileWriter> (o.file, options.format, o.numChannels, options.sampleRate, bufferBytes, writeBehind, files),
                           from, o.firstChannel, o.numChannels });
        if (! sinks.back().writer->isOpen())
            return fail (sinks.back().writer->getError());
    }

    // Hits are read from the pads as they play, here or by the workers that render them.
    HitCollector collector;
    collector.sampleRate = options.sampleRate;
    collector.padNames = kits.padNames();
    if (options.annotate)
        collector.sampleNames = HitCollector::namesOf (*engine);

    BlockEvents blockEvents (events, options.sampleRate);
    std::vector<EngineEvent> blockNotes;

    // Decided on every channel of every file, as written: whichever file still sounds keeps
    // them all going, so the files of one render end on one frame.
    std::optional<TailEnd> tailEnd;
    std::vector<const float*> written;
    if (followSound)
    {
        tailEnd.emplace (TailEnd::lastEventFrame (lastEvent, options.sampleRate), totalFrames, step);
        size_t channels = 0;
        for (const auto& o : outputs)
            channels += (size_t) o.numChannels;
        written.resize (channels);
    }
    juce::int64 framesWritten = 0;

    for (juce::int64 start = 0; start < totalFrames && ! (tailEnd && tailEnd->ended()); start += step)
    {
        const int n = (int) std::min ((juce::int64) step, totalFrames - start);

        if (parallel != nullptr)
        {
            parallel->beginBlock (start, n);
            if (micChannels > 0)
            {
                juce::AudioBuffer<float> mics (micBuffer.getArrayOfWritePointers(), micChannels, n);
                mics.clear();
                parallel->readMics (mics);
            }
            if (padStems)
            {
                capturePads (numPads, n, padBuffer, [&parallel] (int i) { return parallel->padOutput (i); });
                for (int i = 0; i < numPads && micChannels > 0; ++i)
                    if (parallel->readPadMics (i, padMics))
                        mixPadMics (i, padMics, n);
            }
            for (auto& lane : lanes)
            {
                clearLane (lane, n);
                juce::AudioBuffer<float> block (lane.buffer.getArrayOfWritePointers(), lane.buffer.getNumChannels(), n);
                parallel->readBuses (lane.attachedAs, block);
                engine->runMaster (lane.master, block, n);
            }
            parallel->endBlock();
        }
        else
        {
            blockEvents.fill (start, n, blockNotes);
            engine->renderPads (BlockEvents::view (blockNotes), n, DrumEngine::allPads);
            const bool micsSounded = micChannels > 0 && sumPadMics (*engine, micLayout, n, micBuffer);
            if (padStems)
            {
                capturePads (engine->getNumPads(), n, padBuffer, [&engine] (int i) { return engine->padOutput (i); });
                for (int i = 0; i < engine->getNumPads() && micChannels > 0; ++i)
                    if (engine->pad (i).rendersMics())
                        mixPadMics (i, engine->pad (i).getMicOutput(), n);
            }
            if (options.annotate)
            {
                collector.blockStart = start;
                collector.collect (*engine);
            }
            for (auto& lane : lanes)
            {
                // Zeros in a view, as renderBlock sums each piece into.
                clearLane (lane, n);
                juce::AudioBuffer<float> block (lane.buffer.getArrayOfWritePointers(), lane.buffer.getNumChannels(), n);
                DrumEngine::sumPads (block, n, lane.routing, engine->padOutputList());
                if (micsSounded)
                {
                    // After the pads, as ParallelPadRender and a block of the engine's own add them.
                    const juce::AudioBuffer<float> mics (micBuffer.getArrayOfWritePointers(), micChannels, n);
                    engine->mixMics (mics, n, block, lane.routing);
                }
                engine->runMaster (lane.master, block, n);
            }
        }

        int keep = n;
        if (tailEnd)
        {
            size_t channel = 0;
            for (const auto& sink : sinks)
            {
                const auto* const* all = sink.from->getArrayOfReadPointers();
                for (int c = 0; c < sink.numChannels; ++c)
                    written[channel++] = all[sink.firstChannel + c];
            }
            keep = tailEnd->keep (start, n, written.data(), (int) channel);
        }

        for (auto& sink : sinks)
        {
            const auto* const* all = sink.from->getArrayOfReadPointers();
            if (keep > 0 && ! sink.writer->write (all + sink.firstChannel, keep))
                return fail (sink.writer->getError());
        }
        framesWritten = start + keep;

        if (progress)
            progress (framesWritten, totalFrames);
    }

    if (parallel != nullptr && options.annotate)
        collector.hits = parallel->takeHits();
    HitCollector::sortInTimeOrder (collector.hits);

    for (auto& sink : sinks)
        if (! sink.writer->commit())
            return fail (sink.writer->getError());

    if (options.annotate && ! HitAnnotations::write (annotationFile, options.annotations, collector.hits, error, files))
        return fail (error);

    // The engine's last guard silences a pad whose output turned non-finite (a sample or a
    // setting overflowing); the file is clean but the pad is missing from it, which whoever
    // uses the render must hear of.
    {
        const auto names = kits.padNames();
        auto silenced = [&] (int i)
        {
            bool any = engine->pad (i).getNumNonFiniteResets() > 0;
            for (const auto& e : channelEngines)
                any = any || e->pad (i).getNumNonFiniteResets() > 0;
            return any;
        };
        for (int i = 0; i < engine->getNumPads(); ++i)
            if (silenced (i))
                outcome.problems.add (midiFile.getFileName() + ": pad " + juce::String (i + 1)
                                      + (names[i].isNotEmpty() ? " (" + names[i] + ")" : juce::String())
                                      + " produced non-finite samples and was silenced from there to its next hit");
    }

    outcome.ok = true;
    outcome.framesWritten = framesWritten;
    outcome.secondsOfAudio = (double) framesWritten / options.sampleRate;
    return outcome;
}

OfflineRender::Outcome OfflineRender::render (const Options& options, const std::function<void (double)>& progress)
{
    juce::String error;
    juce::StringArray problems;
    auto kits = SharedKitSource::create (options.kit, options.folder, error, &problems, options.preset, options.midimap);
    if (kits != nullptr && ! options.allowMissing && kits->incompleteness().isNotEmpty())
    {
        // A dataset with silent pads is worse than no dataset: the status must say so.
        error = kits->incompleteness() + " (listed above); --allow-missing renders without them";
        kits.reset();
    }
    if (kits == nullptr)
    {
        Outcome outcome;
        outcome.error = error;
        outcome.problems = problems;
        return outcome;
    }

    auto withInputs = options;
    for (const auto& id : kits->inputFiles())
        withInputs.inputs.push_back (id);

    const auto startTime = juce::Time::getMillisecondCounterHiRes();
    double lastReport = startTime;
    auto report = [&] (juce::int64 done, juce::int64 total)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (progress && now - startTime > 1000.0 && now - lastReport > 500.0)
        {
            progress ((double) done / (double) juce::jmax ((juce::int64) 1, total));
            lastReport = now;
        }
    };

    const auto outputs = RenderOutputs::forTarget (options.out, options, RenderOutputs::busNames(), kits->padNames(), kits->micChannels());
    auto outcome = renderFile (*kits, options.midi, options.midi.getFileName(), options.out, outputs, withInputs, report);
    problems.addArray (outcome.problems);
    outcome.problems = problems;
    return outcome;
}
