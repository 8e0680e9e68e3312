#!/usr/bin/env python3
"""The 16-microphone kit (make_kits.py --microphones) rendered by DrumGizmo's command line and by
kestrelbox-render, in both of the kit's forms: one file per microphone, and one 16-channel file
per sample. Both write one WAV per microphone (Kestrelbox with --stems mics --no-mix, each
microphone as recorded, before its mixer). For each form and program the table gives the load
time, the wall time of the groove and its peak memory (the load's peak below the table), as medians of --runs runs taken in turn
in this one run, with Kestrelbox's figure against DrumGizmo's as a ratio; then whether each
target holds:

  load      Kestrelbox's at most DrumGizmo's divided by min(5, cores / 2)
  groove    the whole render at least five times faster (the figure meant for 15 cores)
  memory    Kestrelbox's peak at most 80 % of DrumGizmo's

Both loads are measured the same way: a run over the empty MIDI file (the kit loaded, nothing
played, the outputs written and closed). Both write 32-bit float files of the same length; Kestrelbox's times include syncing every file to
the disk before renaming it into place, as it always does, which DrumGizmo does not (sixteen
files of 46 MB take it some 0.4 s on a virtual disk).

usage: microphones.py --work FOLDER [--runs N] [--render kestrelbox-render]
                      [--reader kestrelbox-drumgizmo-read-bench]

With --reader, the time Kestrelbox's DrumGizmo reader takes over each form (drumkit.xml, the
instrument files, every audio file's header; nothing decoded) is printed below the table.
Without drumgizmo installed it says so and stops (exit 0, so make bench goes on); a renderer
that cannot read the kit yet gives its row as the renderer's own message."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys

from measure import RUN_SECONDS, timed

HERE = os.path.dirname(os.path.abspath(__file__))


def drumgizmo(kit, midi, outputs):
    # As in measure.py: DrumGizmo's MIDI-file input plays the file at half speed; speed=2 makes
    # it render the music over the time the file means.
    midimap = os.path.join(os.path.dirname(kit), "midimap.xml")
    return ["drumgizmo", "-r", "-i", "midifile", "-I", "file=%s,midimap=%s,speed=2" % (midi, midimap),
            "-o", "wavfile", "-O", "file=%s,srate=48000" % outputs, kit]


def kestrelbox(render, kit, midi, out):
    return [render, "--kit", kit, "--midi", midi, "--out", out, "--rate", "48000", "--stems", "mics", "--no-mix", "--force",
            "--midimap", os.path.join(os.path.dirname(kit), "midimap.xml")]


def why_not(cmd):
    """The renderer's own message when it cannot render the kit, or None when it can."""
    try:
        r = subprocess.run(cmd, capture_output=True, text=True, timeout=RUN_SECONDS)
    except subprocess.TimeoutExpired:
        return "did not end within %d s" % RUN_SECONDS
    if r.returncode == 0:
        return None
    lines = [l for l in (r.stderr or r.stdout).splitlines() if l.strip()]
    return lines[-1] if lines else "exit status %d" % r.returncode


def fresh(folder):
    # New output files every run: replacing the last run's would time their deletion.
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def cores():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def main():
    a = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    a.add_argument("--work", required=True)
    a.add_argument("--runs", type=int, default=3)
    a.add_argument("--render", help="kestrelbox-render, for Kestrelbox's side of the table")
    a.add_argument("--reader", help="kestrelbox-drumgizmo-read-bench, to time Kestrelbox's reader on each form")
    o = a.parse_args()
    if shutil.which("drumgizmo") is None:
        print("microphones: skipped, drumgizmo is not installed (scripts/setup bench installs it)")
        return

    work = os.path.abspath(o.work)
    kits = os.path.join(work, "kits")
    if not os.path.exists(os.path.join(kits, "multichannel", "midimap.xml")):
        subprocess.run([sys.executable, os.path.join(HERE, "make_kits.py"), "--microphones", kits], check=True)
    midi = os.path.join(work, "midi")
    if not os.path.exists(os.path.join(midi, "groove.mid")):
        subprocess.run([sys.executable, os.path.join(HERE, "make_midi.py"), midi], check=True)
    empty = os.path.join(midi, "empty.mid")
    out = os.path.join(work, "out")
    render = os.path.abspath(o.render) if o.render else None

    rows = []
    for form in ("mono", "multichannel"):
        kit = os.path.join(kits, form, "drumkit.xml")
        files = sum(len([f for f in fs if f.endswith(".wav")]) for _, _, fs in os.walk(os.path.join(kits, form)))
        kb_out = os.path.join(out, form + "-kb.wav")
        fresh(out)
        refused = why_not(kestrelbox(render, kit, empty, kb_out)) if render else "no --render given"

        dg, kb = {}, {}
        for _ in range(o.runs):
            # The programs in turn, so that whatever else the machine does falls on both.
            fresh(out)
            dg.setdefault("load", []).append(timed(drumgizmo(kit, empty, os.path.join(out, form + "-"))))
            fresh(out)
            dg.setdefault("groove", []).append(timed(drumgizmo(kit, os.path.join(midi, "groove.mid"), os.path.join(out, form + "-"))))
            dg_written = len([f for f in os.listdir(out) if f.endswith(".wav")])
            if refused is None:
                fresh(out)
                kb.setdefault("load", []).append(timed(kestrelbox(render, kit, empty, kb_out)))
                fresh(out)
                kb.setdefault("groove", []).append(timed(kestrelbox(render, kit, os.path.join(midi, "groove.mid"), kb_out)))
                kb_written = len([f for f in os.listdir(out) if f.endswith(".wav")])

        def medians(runs):
            return (statistics.median(r[0] for r in runs["load"]), statistics.median(r[0] for r in runs["groove"]),
                    statistics.median(r[2] for r in runs["groove"]) / 1024.0,
                    statistics.median(r[2] for r in runs["load"]) / 1024.0)

        rows.append((form, files, medians(dg), dg_written, medians(kb) if refused is None else None,
                     kb_written if refused is None else 0, refused))

    n = cores()
    divisor = min(5.0, n / 2.0)
    print("16-microphone kit (12 instruments x 16 samples, 24-bit), groove.mid, one WAV per microphone, "
          "medians of %d runs, %d cores:" % (o.runs, n))
    print("%-13s %6s | %9s %9s %6s | %10s %10s %6s | %9s %9s %6s | %s" % (
        "form", "files", "DG load", "KB load", "KB/DG", "DG groove", "KB groove", "DG/KB", "DG MiB", "KB MiB", "KB/DG", "outputs DG/KB"))
    verdicts = []
    for form, files, d, dg_written, k, kb_written, refused in rows:
        if k is None:
            print("%-13s %6d | %8.2fs %9s %6s | %9.2fs %10s %6s | %9.0f %9s %6s | %d/- (Kestrelbox: %s)" % (
                form, files, d[0], "-", "-", d[1], "-", "-", d[2], "-", "-", dg_written, refused))
            verdicts.append("%s: not measured, the renderer did not read the kit" % form)
            continue
        print("%-13s %6d | %8.2fs %8.2fs %6.2f | %9.2fs %9.2fs %6.1f | %9.0f %9.0f %6.2f | %d/%d" % (
            form, files, d[0], k[0], k[0] / d[0], d[1], k[1], d[1] / k[1], d[2], k[2], k[2] / d[2], dg_written, kb_written))
        load_ok, speed_ok, memory_ok = k[0] <= d[0] / divisor, d[1] / k[1] >= 5.0, k[2] <= 0.8 * d[2]
        verdicts.append("%s: load %.2f s against %.2f s / %.1f = %.2f s: %s; groove %.1f times as fast (5 wanted%s): %s; "
                        "peak %.0f%% of DrumGizmo's (80%% at most): %s" % (
                            form, k[0], d[0], divisor, d[0] / divisor, "holds" if load_ok else "MISSED",
                            d[1] / k[1], "" if n >= 15 else ", meant for 15 cores", "holds" if speed_ok else "MISSED",
                            100.0 * k[2] / d[2], "holds" if memory_ok else "MISSED"))
    for v in verdicts:
        print("  " + v)
    for form, _, d, _, k, _, _ in rows:
        print("Peak memory of the load, %s: DrumGizmo %.0f MiB, Kestrelbox %s" % (
            form, d[3], "%.0f MiB" % k[3] if k is not None else "-"))
    if o.reader:
        for form in ("mono", "multichannel"):
            line = subprocess.run([o.reader, os.path.join(kits, form, "drumkit.xml"), str(max(o.runs, 5))],
                                  check=True, capture_output=True, text=True).stdout.splitlines()[0]
            print("Kestrelbox's reader, %s: %s" % (form, line))


if __name__ == "__main__":
    main()
