#pragma once

#include "HitAnnotations.h"
#include "Humanize.h"
#include "WavFileWriter.h"

#include <juce_core/juce_core.h>

/** What one render is asked for, single file or batch: the kit, the timing, the files written
    and the humanizing. Filled by RenderCommandLine or by a caller directly. */
namespace OfflineRender
{
    enum class Stems { none, buses, pads };

    struct Options
    {
        juce::File kit, folder, midi, out;
        int preset = -1;             // a SoundFont's drum kit by its program number (-1: the first)
        juce::File collect;          // also write the kit and its samples into this folder
        double sampleRate = 44100.0;
        int blockSize = 512;
        bool allBuses = false;       // the mix file holds every bus (14 channels) instead of Main
        double tailSeconds = 2.0;

        WavFileWriter::Format format = WavFileWriter::Format::float32;
        Humanize::Settings humanize;

        Stems stems = Stems::none;   // buses: one stereo file per output bus beside the mix
        bool mix = true;             // write the mix file (<name>.wav)

        int threads = 1;             // threads rendering the pads of one file (see ParallelPadRender)

        bool annotate = false;       // write the hits beside the audio (needs the engine's hit report)
        HitAnnotations::Format annotations = HitAnnotations::Format::csv;
    };

    struct Outcome
    {
        juce::StringArray problems;   // files of the kit that were missing or refused
        bool ok = false;
        juce::String error;           // one line, naming the problem, when !ok
        juce::int64 framesWritten = 0;
        double secondsOfAudio = 0.0;
    };
}
