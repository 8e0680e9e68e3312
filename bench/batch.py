#!/usr/bin/env python3
"""The batch benchmark of make bench: many generated grooves through the ForzeeStereo kit,
Kestrelbox's --batch --jobs N against DrumGizmo's CLI on the same files under GNU parallel
with the same number of jobs, in this one run, alternating. Reports files per second, audio
seconds per wall second and the peak memory of the whole batch (every process of it, sampled),
then the wall time at 1, 2, 4, 8 jobs and all cores.

usage: batch.py --work WORK --render KESTRELBOX_RENDER [--files N] [--runs K] [--scaling-runs K]"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

PAGE = os.sysconf("SC_PAGE_SIZE")


def tree_rss(root):
    """Resident bytes of a process and all its descendants, from /proc."""
    children, rss = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            ppid = int(fields[1])
            with open("/proc/%s/statm" % entry) as f:
                rss[int(entry)] = int(f.read().split()[1]) * PAGE
            children.setdefault(ppid, []).append(int(entry))
        except (OSError, IndexError, ValueError):
            continue
    total, todo = 0, [root]
    while todo:
        pid = todo.pop()
        total += rss.get(pid, 0)
        todo.extend(children.get(pid, []))
    return total


def measured(cmd):
    """Wall seconds and the peak of the process tree's summed resident memory (sampled every
    10 ms), for one command."""
    start = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = [0]
    done = threading.Event()

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], tree_rss(p.pid))
            done.wait(0.01)

    t = threading.Thread(target=sample)
    t.start()
    code = p.wait()
    wall = time.monotonic() - start
    done.set()
    t.join()
    if code != 0:
        sys.exit("failed (%d): %s" % (code, " ".join(cmd[:6])))
    return wall, peak[0]


def wav_seconds(folder, rate, bytes_per_frame, suffix):
    total = 0.0
    for root, _, files in os.walk(folder):
        for f in files:
            if f.endswith(suffix):
                total += (os.path.getsize(os.path.join(root, f)) - 80) / (rate * bytes_per_frame)
    return total


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--work"); a.add_argument("--render")
    a.add_argument("--files", type=int, default=200)
    a.add_argument("--runs", type=int, default=3)
    a.add_argument("--scaling-runs", type=int, default=1)
    o = a.parse_args()
    work = os.path.abspath(o.work)
    kit = os.path.join(work, "kestrelbox", "bench.drumkit")
    dg_kit = os.path.join(work, "drumgizmo", "drumkit.xml")
    midimap = os.path.join(work, "drumgizmo", "midimap.xml")
    midi = os.path.join(work, "batch-midi")
    out = os.path.join(work, "batch-out")
    here = os.path.dirname(os.path.abspath(__file__))
    subprocess.run([sys.executable, os.path.join(here, "make_midi.py"), "--grooves", str(o.files), midi], check=True)
    files = sorted(os.path.join(midi, f) for f in os.listdir(midi) if f.endswith(".mid"))
    cores = len(os.sched_getaffinity(0))

    def kestrelbox(jobs):
        return [o.render, "--kit", kit, "--batch", midi, "--out-dir", out, "--jobs", str(jobs), "--rate", "48000", "--tail", "2"]

    def drumgizmo(jobs):
        # As in measure.py: speed=2 makes DrumGizmo's MIDI-file input play these 120 BPM files
        # at their tempo. One DrumGizmo process per file, each loading the kit.
        return ["parallel", "--will-cite", "-j", str(jobs), "drumgizmo", "-r", "-i", "midifile",
                "-I", "file={},midimap=%s,speed=2" % midimap, "-o", "wavfile",
                "-O", "file=%s/{/.},srate=48000" % out, dg_kit, ":::"] + files

    def run(which, jobs):
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        wall, peak = measured(kestrelbox(jobs) if which == "kb" else drumgizmo(jobs))
        # Kestrelbox: stereo float files; DrumGizmo: one mono float file per channel.
        audio = wav_seconds(out, 48000, 8, ".wav") if which == "kb" else wav_seconds(out, 48000, 4, "left-0.wav")
        return wall, peak, audio

    mib = 1024 * 1024
    results = {"kb": [], "dg": []}
    for _ in range(o.runs):
        for which in ("kb", "dg"):
            results[which].append(run(which, cores))
    scaling = {}
    for jobs in sorted(set([1, 2, 4, 8, cores])):
        if jobs > cores:
            continue
        for which in ("kb", "dg"):
            walls = [run(which, jobs)[0] for _ in range(o.scaling_runs)]
            scaling[(which, jobs)] = statistics.median(walls)
    shutil.rmtree(out, ignore_errors=True)

    # The kit as the renderer holds it: float samples of every file.
    decoded = 0
    for f in open(os.path.join(work, "files.txt")).read().split():
        frames = int(subprocess.run(["soxi", "-s", f], capture_output=True, text=True, check=True).stdout)
        channels = int(subprocess.run(["soxi", "-c", f], capture_output=True, text=True, check=True).stdout)
        decoded += frames * channels * 4
    print()
    print("Batch: %d generated grooves (1 to 2 minutes each, 120 BPM) on the ForzeeStereo kit, %d jobs (all cores), "
          "medians of %d alternating runs" % (len(files), cores, o.runs))
    print()
    print("| batch | wall s | files/s | audio s per wall s | peak memory of the batch, MiB |")
    print("|---|---|---|---|---|")
    for which, label in (("kb", "Kestrelbox --batch --jobs %d" % cores), ("dg", "DrumGizmo under GNU parallel -j %d" % cores)):
        runs = results[which]
        wall = statistics.median(r[0] for r in runs)
        peak = statistics.median(r[1] for r in runs)
        audio = runs[0][2]
        print("| %s | %.2f | %.1f | %.0f | %.0f |" % (label, wall, len(files) / wall, audio / wall, peak / mib))
    kb_wall = statistics.median(r[0] for r in results["kb"])
    dg_wall = statistics.median(r[0] for r in results["dg"])
    print()
    print("Wall ratio (DrumGizmo / Kestrelbox): %.2fx. Audio rendered: Kestrelbox %.0f s (2 s tail each), DrumGizmo %.0f s."
          % (dg_wall / kb_wall, results["kb"][0][2], results["dg"][0][2]))
    print("Peak memory is the summed resident memory of every process of the batch, sampled every 10 ms. Kestrelbox's "
          "ceiling, the kit's decoded size %.1f MiB + 30 MiB + 16 MiB per job: %.0f MiB."
          % (decoded / mib, decoded / mib + 30 + 16 * cores))
    print()
    print("| jobs | Kestrelbox wall s | DrumGizmo wall s | Kestrelbox speed-up over 1 job | DrumGizmo speed-up over 1 job |")
    print("|---|---|---|---|---|")
    for jobs in sorted(set(j for _, j in scaling)):
        kb, dg = scaling[("kb", jobs)], scaling[("dg", jobs)]
        print("| %d%s | %.2f | %.2f | %.2fx | %.2fx |" % (jobs, " (all cores)" if jobs == cores else "", kb, dg,
                                                            scaling[("kb", 1)] / kb, scaling[("dg", 1)] / dg))


if __name__ == "__main__":
    main()
