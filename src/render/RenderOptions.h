#pragma once

#include "render/HitAnnotations.h"
#include "render/Humanize.h"
#include "render/WavFileWriter.h"
#include "kit/SafeFileWriter.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

/** What one render is asked for, single file or batch: the kit, the timing, the files written
    and the humanizing. Filled by RenderCommandLine or by a caller directly. */
namespace OfflineRender
{
    enum class Stems { none, buses, pads, mics };

    struct Options
    {
        juce::File kit, folder, midi, out;
        int preset = -1;             // a SoundFont's drum kit by its program number (-1: the first)
        juce::File midimap;          // a DrumGizmo kit's MIDI map (none: the one beside the kit)
        juce::File collect;          // also write the kit and its samples into this folder
        double sampleRate = 44100.0;
        int blockSize = 512;
        bool allBuses = false;       // the mix file holds every bus (14 channels) instead of Main
        /** Seconds rendered after the last event; empty: until the sound has died away
            (TailEnd), at most TailEnd::longestTailSeconds. */
        std::optional<double> tailSeconds;

        WavFileWriter::Format format = WavFileWriter::Format::float32;
        Humanize::Settings humanize;

        Stems stems = Stems::none;   // buses: one stereo file per output bus beside the mix; pads: one per
                                     // pad, after the mixer; mics: one per microphone channel, before it
        bool mix = true;             // write the mix file (<name>.wav)

        int threads = 1;             // threads rendering the pads of one file (see ParallelPadRender)

        bool annotate = false;       // write the hits beside the audio (needs the engine's hit report)
        HitAnnotations::Format annotations = HitAnnotations::Format::csv;

        bool force = false;          // read-only outputs are replaced (--force)
        bool allowMissing = false;   // a kit with missing or refused samples still renders
        double maxLengthSeconds = 0.0;   // a longer render is refused; 0: no limit

        /** Files the run reads besides each render's MIDI file (the kit, the batch list, the
            other MIDI files of a batch): no output may replace one. */
        std::vector<SafeFile::Identity> inputs;

        /** Told, from the rendering thread, what a person should know before a render starts
            (one that runs for a long time); may be empty. */
        std::function<void (const juce::String&)> notice;
    };

    struct Outcome
    {
        juce::StringArray problems;   // files of the kit missing or refused, faults a MIDI file was read past
        bool ok = false;
        juce::String error;           // one line, naming the problem, when !ok
        juce::int64 framesWritten = 0;
        double secondsOfAudio = 0.0;
    };
}
