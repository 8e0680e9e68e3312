#include "OfflineRender.h"

#include "engine/KestrelboxProcessor.h"
#include "persistence/PadBankXml.h"

#include <cmath>

namespace
{
    constexpr double maxSampleRate = 384000.0;
    constexpr int maxBlockSize = 65536;
    constexpr double maxTailSeconds = 600.0;

    bool parsePositive (const juce::String& text, double low, double high, double& value)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789."))
            return false;
        value = trimmed.getDoubleValue();
        return std::isfinite (value) && value >= low && value <= high;
    }

    /** Every note event of every track, in seconds, in time order (tempo map applied). */
    juce::MidiMessageSequence readMidi (const juce::File& file, juce::String& error)
    {
        juce::MidiMessageSequence all;
        juce::FileInputStream in (file);
        juce::MidiFile midi;
        if (! in.openedOk() || ! midi.readFrom (in, true))
        {
            error = "cannot read MIDI file " + file.getFullPathName();
            return all;
        }
        midi.convertTimestampTicksToSeconds();
        for (int t = 0; t < midi.getNumTracks(); ++t)
            for (auto* e : *midi.getTrack (t))
                if (! e->message.isMetaEvent())
                    all.addEvent (e->message);
        all.sort();
        return all;
    }

    bool kitIsReadable (const juce::File& kit)
    {
        if (! kit.existsAsFile())
            return false;
        juce::MemoryBlock bytes;
        juce::String text;
        if (! kit.loadFileAsData (bytes) || ! PadBankXml::textFromBytes (bytes.getData(), bytes.getSize(), text))
            return false;
        auto xml = PadBankXml::parseBounded (text);
        return xml != nullptr && xml->hasTagName ("KestrelboxKit");
    }
}

juce::String OfflineRender::usage()
{
    return "usage: kestrelbox-render (--kit FILE.drumkit | --folder DIR) --midi FILE.mid --out FILE.wav\n"
           "                         [--rate HZ (44100)] [--block N (512)] [--buses main|all (main)] [--tail SECONDS (2)]";
}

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

OfflineRender::Options OfflineRender::parseArguments (const juce::StringArray& args, juce::String& error)
{
    Options o;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& name = args[i];
        if (! name.startsWith ("--"))
        {
            error = "unexpected argument " + name;
            return o;
        }
        if (i + 1 >= args.size())
        {
            error = "option " + name + " needs a value";
            return o;
        }
        const auto value = args[++i];
        double number = 0.0;

        if (name == "--kit") o.kit = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (name == "--folder") o.folder = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (name == "--midi") o.midi = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (name == "--out") o.out = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (name == "--rate")
        {
            if (! parsePositive (value, 8000.0, maxSampleRate, number)) { error = "--rate must be a sample rate from 8000 to 384000 Hz"; return o; }
            o.sampleRate = number;
        }
        else if (name == "--block")
        {
            if (! parsePositive (value, 1.0, (double) maxBlockSize, number) || number != std::floor (number)) { error = "--block must be a whole number from 1 to 65536"; return o; }
            o.blockSize = (int) number;
        }
        else if (name == "--tail")
        {
            if (! parsePositive (value, 0.0, maxTailSeconds, number)) { error = "--tail must be a number of seconds from 0 to 600"; return o; }
            o.tailSeconds = number;
        }
        else if (name == "--buses")
        {
            if (value != "main" && value != "all") { error = "--buses must be main or all"; return o; }
            o.allBuses = value == "all";
        }
        else
        {
            error = "unknown option " + name;
            return o;
        }
    }

    if (o.kit != juce::File() && o.folder != juce::File())
        error = "give either --kit or --folder, not both";
    else if (o.midi == juce::File())
        error = "--midi is required";
    else if (o.out == juce::File())
        error = "--out is required";
    return o;
}

OfflineRender::Outcome OfflineRender::render (const Options& options, const std::function<void (double)>& progress)
{
    Outcome outcome;
    auto fail = [&outcome] (const juce::String& message) { outcome.error = message; return outcome; };

    juce::File kit = options.kit;
    if (kit == juce::File() && options.folder == juce::File())
        kit = defaultDemoKit();

    if (options.folder != juce::File() && ! options.folder.isDirectory())
        return fail ("sample folder not found: " + options.folder.getFullPathName());
    if (kit != juce::File() && ! kitIsReadable (kit))
        return fail ("cannot read kit " + kit.getFullPathName());
    if (! options.midi.existsAsFile())
        return fail ("MIDI file not found: " + options.midi.getFullPathName());

    juce::String midiError;
    const auto events = readMidi (options.midi, midiError);
    if (midiError.isNotEmpty())
        return fail (midiError);

    KestrelboxProcessor processor;
    {
        auto layout = processor.getBusesLayout();
        for (int b = 1; b < layout.outputBuses.size(); ++b)
            layout.outputBuses.getReference (b) = options.allBuses ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
        if (! processor.setBusesLayout (layout))
            return fail ("cannot set the output buses");
    }

    if (kit != juce::File())
        processor.loadKit (kit);
    else
        processor.loadSampleFolder (options.folder);

    // Rendering every bus only means something when pads play on their group buses.
    if (options.allBuses)
        processor.global (Settings::multiOut).set (1.0f);

    processor.setRateAndBufferSizeDetails (options.sampleRate, options.blockSize);
    processor.prepareToPlay (options.sampleRate, options.blockSize);

    const int channels = processor.getTotalNumOutputChannels();
    const double lastEvent = events.getNumEvents() > 0 ? events.getEndTime() : 0.0;
    const auto totalFrames = (juce::int64) std::ceil ((lastEvent + options.tailSeconds) * options.sampleRate);

    // Write beside the target and move into place only when complete, so a failed render never
    // leaves a partial file where a good one was.
    options.out.getParentDirectory().createDirectory();
    juce::TemporaryFile temp (options.out);
    {
        auto* stream = new juce::FileOutputStream (temp.getFile());
        if (! stream->openedOk())
        {
            delete stream;
            return fail ("cannot write " + options.out.getFullPathName());
        }
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream, options.sampleRate, (unsigned int) channels, 32, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            return fail ("cannot write " + options.out.getFullPathName());
        }

        juce::AudioBuffer<float> buffer (channels, options.blockSize);
        juce::MidiBuffer midi;
        int nextEvent = 0;
        const auto startTime = juce::Time::getMillisecondCounterHiRes();
        double lastReport = startTime;

        for (juce::int64 start = 0; start < totalFrames; start += options.blockSize)
        {
            const int n = (int) std::min ((juce::int64) options.blockSize, totalFrames - start);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);

            // Each event goes on the output sample nearest its time, within the block that holds
            // that sample: the same MIDI renders to the same audio at any block size.
            midi.clear();
            while (nextEvent < events.getNumEvents())
            {
                const auto& m = events.getEventPointer (nextEvent)->message;
                const auto frame = (juce::int64) std::llround (m.getTimeStamp() * options.sampleRate);
                if (frame >= start + n)
                    break;
                midi.addEvent (m, (int) juce::jlimit ((juce::int64) 0, (juce::int64) n - 1, frame - start));
                ++nextEvent;
            }

            processor.processBlock (block, midi);
            if (! writer->writeFromAudioSampleBuffer (block, 0, n))
                return fail ("cannot write " + options.out.getFullPathName());

            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (progress && now - startTime > 1000.0 && now - lastReport > 500.0)
            {
                progress ((double) (start + n) / (double) totalFrames);
                lastReport = now;
            }
        }

        if (! writer->flush())
            return fail ("cannot write " + options.out.getFullPathName());
    }

    if (! temp.overwriteTargetFileWithTemporary())
        return fail ("cannot write " + options.out.getFullPathName());

    outcome.ok = true;
    outcome.framesWritten = totalFrames;
    outcome.secondsOfAudio = (double) totalFrames / options.sampleRate;
    return outcome;
}
