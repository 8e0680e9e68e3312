#pragma once

#include "render/KitSource.h"
#include "render/RenderOptions.h"
#include "render/RenderOutputs.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

/** The offline renderer behind kestrelbox-render: a kit (or sample folder) and a MIDI file in,
    WAV files out (the mix, stems), with no host and no sound card. A render runs on the
    calling thread, which acts as the message thread (loading) and the audio thread
    (rendering) of the engine it makes; several renders may run at once on different
    threads (see BatchRender). */
namespace OfflineRender
{
    /** any: the demo kit written at build time, used when neither a kit nor a folder is given. */
    juce::File defaultDemoKit();

    /** any: every channel message of every track in playing order (MidiFileReader: nothing
        made up, nothing reordered), time stamps in seconds. A stamp is the event's exact
        time, or, where that double would round to another frame at `sampleRate`, its frame's
        own time: every event lands on the frame its exact time rounds to. Faults the reader
        tolerated (a stray byte at the end, a track cut short) are added to `warnings`. False,
        with `error` set, when the file cannot be read as MIDI. */
    bool readMidi (const juce::File& file, double sampleRate, juce::MidiMessageSequence& events, juce::StringArray& warnings,
                   juce::String& error);

    /** any: renders one MIDI file into `outputs` with a fresh engine from `kits`, its pads rendered once for all of them.
        `seedPath` names the file for the humanizing seed (see Humanize). `progress` (may be
        empty) is told the frames done and the frames in all after every block. Every output
        is written beside its target and renamed into place at the end: a failure leaves
        whatever was there before. Every target is checked before anything is rendered
        (SafeFile::check: the MIDI file and options.inputs are never written over, a read-only
        file only with options.force). A render longer than options.maxLengthSeconds fails;
        one over ten minutes is announced through options.notice first. A pad the engine
        silenced for non-finite output is named in the outcome's problems. */
    Outcome renderFile (KitSource& kits, const juce::File& midi, const juce::String& seedPath, const juce::File& mixTarget,
                        const std::vector<RenderOutputs::Output>& outputs, const Options& options,
                        const std::function<void (juce::int64, juce::int64)>& progress = {});

    /** any: the single-file render, options.midi into options.out (and its stems); `progress`
        (may be empty) receives the finished fraction from time to time, once it has taken
        more than a second. A kit with missing or refused samples fails before anything is
        rendered unless options.allowMissing; the kit file and its samples are inputs. */
    Outcome render (const Options& options, const std::function<void (double)>& progress = {});
}
