#!/usr/bin/env python3
"""The 16-microphone kit (make_kits.py --microphones) rendered by DrumGizmo's command line, in
both of its forms: one file per microphone, and one 16-channel file per sample. DrumGizmo writes
one WAV per microphone. For each form the table gives the load time (the empty MIDI file: the
kit loaded and nothing played), the wall time of the groove, and the peak memory of each, as
medians of --runs runs.

usage: microphones.py --work FOLDER [--runs N] [--reader kestrelbox-drumgizmo-read-bench]

With --reader, the time Kestrelbox's DrumGizmo reader takes over each form (drumkit.xml, the
instrument files, every audio file's header; nothing decoded) is printed below the table.

KESTRELBOX-ROW: Kestrelbox's row of this table (its renderer on the same kit, MIDI and MIDI
map) comes once the DrumGizmo kit reader feeds the bank building; until then --kestrelbox only
says so."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys

from measure import timed

HERE = os.path.dirname(os.path.abspath(__file__))


def drumgizmo(kit, midi, outputs):
    # As in measure.py: DrumGizmo's MIDI-file input plays the file at half speed; speed=2 makes
    # it render the music over the time the file means.
    midimap = os.path.join(os.path.dirname(kit), "midimap.xml")
    return ["drumgizmo", "-r", "-i", "midifile", "-I", "file=%s,midimap=%s,speed=2" % (midi, midimap),
            "-o", "wavfile", "-O", "file=%s,srate=48000" % outputs, kit]


def main():
    a = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    a.add_argument("--work", required=True)
    a.add_argument("--runs", type=int, default=3)
    a.add_argument("--reader", help="kestrelbox-drumgizmo-read-bench, to time Kestrelbox's reader on each form")
    a.add_argument("--kestrelbox", help="Kestrelbox's renderer: not yet joined (see KESTRELBOX-ROW above)")
    o = a.parse_args()
    if shutil.which("drumgizmo") is None:
        sys.exit("drumgizmo is not installed (scripts/setup bench installs it)")

    work = os.path.abspath(o.work)
    kits = os.path.join(work, "kits")
    if not os.path.exists(os.path.join(kits, "multichannel", "midimap.xml")):
        subprocess.run([sys.executable, os.path.join(HERE, "make_kits.py"), "--microphones", kits], check=True)
    if not os.path.exists(os.path.join(work, "midi", "groove.mid")):
        subprocess.run([sys.executable, os.path.join(HERE, "make_midi.py"), os.path.join(work, "midi")], check=True)
    out = os.path.join(work, "out")

    rows = []
    for form in ("mono", "multichannel"):
        kit = os.path.join(kits, form, "drumkit.xml")
        files = sum(len([f for f in fs if f.endswith(".wav")]) for _, _, fs in os.walk(os.path.join(kits, form)))
        measured = {}
        for midi in ("empty", "groove"):
            runs = []
            for _ in range(o.runs):
                # New output files every run: replacing the last run's would time their deletion.
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
                runs.append(timed(drumgizmo(kit, os.path.join(work, "midi", midi + ".mid"), os.path.join(out, form + "-"))))
            measured[midi] = (statistics.median(r[0] for r in runs), statistics.median(r[2] for r in runs) / 1024.0)
        written = len([f for f in os.listdir(out) if f.endswith(".wav")])
        rows.append((form, files, measured["empty"][0], measured["groove"][0], measured["groove"][1], written))

    print("DrumGizmo, 16-microphone kit (12 instruments x 16 samples), groove.mid, medians of %d runs:" % o.runs)
    print("%-13s %6s %10s %12s %13s %9s" % ("form", "files", "load (s)", "groove (s)", "peak (MiB)", "outputs"))
    for form, files, load, groove, peak, written in rows:
        print("%-13s %6d %10.2f %12.2f %13.0f %9d" % (form, files, load, groove, peak, written))
    if o.reader:
        for form in ("mono", "multichannel"):
            line = subprocess.run([o.reader, os.path.join(kits, form, "drumkit.xml"), str(max(o.runs, 5))],
                                  check=True, capture_output=True, text=True).stdout.splitlines()[0]
            print("Kestrelbox's reader, %s: %s" % (form, line))
    if o.kestrelbox:
        print("Kestrelbox: no row yet; its renderer does not read DrumGizmo kits until the reader feeds the bank building")


if __name__ == "__main__":
    main()
