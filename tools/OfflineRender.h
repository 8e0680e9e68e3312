#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The offline renderer behind kestrelbox-render: a kit (or sample folder) and a MIDI file in,
    a 32-bit float WAV out, with no host and no sound card. Runs on the calling thread, which
    acts as both the message thread (loading) and the audio thread (rendering). */
namespace OfflineRender
{
    struct Options
    {
        juce::File kit, folder, midi, out;
        double sampleRate = 44100.0;
        int blockSize = 512;
        bool allBuses = false;
        double tailSeconds = 2.0;
    };

    struct Outcome
    {
        bool ok = false;
        juce::String error;           // one line, naming the problem, when !ok
        juce::int64 framesWritten = 0;
        double secondsOfAudio = 0.0;
    };

    /** Parses the command line (without the program name). On failure `error` is set. */
    Options parseArguments (const juce::StringArray& args, juce::String& error);

    /** The demo kit written at build time, used when neither a kit nor a folder is given. */
    juce::File defaultDemoKit();

    /** Renders; `progress` (may be empty) receives the finished fraction from time to time. */
    Outcome render (const Options& options, const std::function<void (double)>& progress = {});

    /** The usage text. */
    juce::String usage();
}
