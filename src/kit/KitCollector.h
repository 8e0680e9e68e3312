#pragma once

#include "model/BankDescription.h"

/** "Save kit with samples": a kit file and a copy of every sample it uses, in one folder that
    can be zipped and sent. The kit names its samples relative to itself, so the folder works
    wherever it is moved.

    A sample that is a whole file is copied byte for byte into the folder's "samples" folder,
    under its own name. Nothing there is ever written over: a file of that name with the same
    bytes is reused, and a different one keeps its name while the copy takes the next free one
    ("snare-2.wav"), so collecting into a folder that already holds a kit (another one, or the
    same one, or the same one through a symlink) loses none of its samples. A sample that is a
    stretch of a larger file (a SoundFont zone, which lives inside the .sf2 with every other
    instrument's samples) is decoded and written as a WAV of its own in 32-bit float, which
    holds 16- and 24-bit sample data exactly; the folder then needs no copy of the container,
    which for a General MIDI set would be 140 MB for a drum kit of a few. Every file goes
    through SafeFile, so a full disk ends in a stated failure, never a cut copy. */
namespace KitCollector
{
    /** any: the kit file a collection of a kit called `kitName` into `folder` writes. */
    juce::File kitFileFor (const juce::String& kitName, const juce::File& folder);

    /** Not the audio thread (it reads and writes files): writes `bank` to `folder` as
        "<kit name>.drumkit" with its samples. The report lists what could not be read (those
        samples are left out of the collected kit: `missing`, or `refused` with the reason)
        and, in `notes`, the kit file written. It fails when the folder, a sample's copy (a
        full disk) or the kit file could not be written, leaving any kit file there as it was.
        A kit file that is read-only, or one of the kit's own samples, fails the collection
        before anything is written; `overwriteReadOnlyKit` says the user chose to replace a
        read-only one. A kit file that is a symlink is written through. `kitFile` receives the
        kit file's path. */
    LoadReport collect (const BankDescription& bank, const juce::File& folder, juce::File& kitFile,
                        bool overwriteReadOnlyKit = false);
}
