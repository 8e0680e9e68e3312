#!/usr/bin/env python3
"""Runs the measurements of make bench and prints the table. Every comparison runs both
programs alternately in this one run and reports medians and ratios."""
import argparse
import json
import os
import statistics
import subprocess
import tempfile
import time


TIME = "/usr/bin/time"


# No run of a benchmark takes ten minutes; one that does has hung, and
# the benchmark stops there (subprocess kills it) rather than waiting for ever.
RUN_SECONDS = 600


def timed(cmd):
    """Wall seconds, CPU seconds and peak resident KiB of one whole process. The wall time is
    taken here, to the microsecond: a render of the groove takes about a tenth of a second,
    where /usr/bin/time's hundredths would decide the ratio. CPU time and peak memory come from
    /usr/bin/time, whose own child starts small (a child of this script would count the script's
    memory in its peak)."""
    with tempfile.NamedTemporaryFile("r") as t:
        start = time.perf_counter()
        subprocess.run([TIME, "-f", "%U %S %M", "-o", t.name] + cmd, check=True, timeout=RUN_SECONDS,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall = time.perf_counter() - start
        user, system, rss = t.read().split()[-3:]
    return wall, float(user) + float(system), int(rss)


def wav_seconds(path):
    out = subprocess.run(["soxi", "-D", path], capture_output=True, text=True, check=True).stdout
    return float(out.strip())


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--work"); a.add_argument("--runs", type=int)
    a.add_argument("--render"); a.add_argument("--engine-bench"); a.add_argument("--decode-bench")
    o = a.parse_args()
    work = os.path.abspath(o.work)
    kit = os.path.join(work, "kestrelbox", "bench.drumkit")
    dg_kit = os.path.join(work, "drumgizmo", "drumkit.xml")
    midimap = os.path.join(work, "drumgizmo", "midimap.xml")
    files = open(os.path.join(work, "files.txt")).read().split()

    def kestrelbox(midi, tail="2", threads=None, out="kb.wav"):
        # By default a single render uses every core; --threads 1 is the serial render whose
        # bytes the parallel one must equal.
        return [o.render, "--kit", kit, "--midi", midi, "--out", os.path.join(work, out),
                "--rate", "48000", "--block", "512", "--tail", tail] + (["--threads", str(threads)] if threads else [])

    def drumgizmo(midi):
        # DrumGizmo's MIDI-file input ignores the file's tempo and plays it at half the speed;
        # speed=2 makes it render the same music over the same time (checked below).
        return ["drumgizmo", "-r", "-i", "midifile", "-I", "file=%s,midimap=%s,speed=2" % (midi, midimap),
                "-o", "wavfile", "-O", "file=%s,srate=48000" % os.path.join(work, "dg"), dg_kit]

    rows = []
    for name in ("groove", "stress", "empty"):
        midi = os.path.join(work, "midi", name + ".mid")
        kb, dg, serial = [], [], []
        tail = "0" if name == "empty" else "2"
        def remove_outputs(prefix):
            # Every program writes new files: replacing the last run's would time its deletion.
            for f in os.listdir(work):
                if f.startswith(prefix) and f.endswith(".wav"):
                    os.remove(os.path.join(work, f))

        for _ in range(o.runs):   # alternating, so both see the same machine state
            remove_outputs("kb")
            kb.append(timed(kestrelbox(midi, tail)))
            serial.append(timed(kestrelbox(midi, tail, threads=1, out="kb-serial.wav")))
            remove_outputs("dg")
            dg.append(timed(drumgizmo(midi)))
        kb_len = wav_seconds(os.path.join(work, "kb.wav"))
        dg_len = wav_seconds(os.path.join(work, "dgleft-0.wav"))
        with open(os.path.join(work, "kb.wav"), "rb") as a, open(os.path.join(work, "kb-serial.wav"), "rb") as b:
            identical = a.read() == b.read()
        med = lambda runs, i: statistics.median(r[i] for r in runs)
        rows.append((name, med(kb, 0), med(dg, 0), med(kb, 1), med(dg, 1), med(kb, 2) / 1024, med(dg, 2) / 1024, kb_len, dg_len,
                     med(serial, 0), identical))

    # Decoding the kit: Kestrelbox's loader (all cores) against sox decoding the same files to raw float.
    kb_dec, sox_dec, estimate_s = [], [], []
    decoded_bytes = estimated_bytes = 0
    for _ in range(o.runs):
        out = subprocess.run([o.decode_bench] + files, capture_output=True, text=True, check=True).stdout.split()
        kb_dec.append(float(out[0]))
        decoded_bytes = int(out[1])
        estimate_s.append(float(out[3]))
        estimated_bytes = int(out[4])
        sox_dec.append(timed(["sox"] + files + ["-t", "f32", "/dev/null"])[0])

    engine = json.loads(subprocess.run([o.engine_bench, "--benchmark_format=json", "--benchmark_min_time=0.2"],
                                       capture_output=True, text=True, check=True).stdout)

    mib = 1024 * 1024
    print()
    print("Kestrelbox against DrumGizmo 0.9.20, ForzeeStereo 12-piece kit (48 kHz, 24-bit stereo), medians of %d alternating runs" % o.runs)
    print()
    print("| render | Kestrelbox wall s (all cores) | KB wall s (--threads 1) | DrumGizmo wall s | wall ratio (DG/KB) | KB CPU s | DG CPU s | CPU ratio | KB peak MiB | DG peak MiB | audio s (KB / DG) | KB all cores = --threads 1 |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for name, kw, dw, kc, dc, km, dm, kl, dl, sw, same in rows:
        label = "kit load (empty MIDI)" if name == "empty" else name + " MIDI"
        print("| %s | %.3f | %.3f | %.3f | %.2fx | %.3f | %.3f | %.2fx | %.1f | %.1f | %.1f / %.1f | %s |"
              % (label, kw, sw, dw, dw / kw if kw else 0, kc, dc, dc / kc if kc else 0, km, dm, kl, dl,
                 "bytes identical" if same else "DIFFERENT"))
    print()
    print("Decoded size of the kit, as held: %.1f MiB; memory target (decoded + 30 MiB): %.1f MiB; Kestrelbox peak on the groove: %.1f MiB"
          % (decoded_bytes / mib, decoded_bytes / mib + 30, rows[0][5]))
    print("Decoded size worked out from the headers before loading: %.1f MiB (decoded: %.1f MiB) in %.1f ms for %d files"
          % (estimated_bytes / mib, decoded_bytes / mib, statistics.median(estimate_s) * 1000, len(files)))
    kd, sd = statistics.median(kb_dec), statistics.median(sox_dec)
    print("Decoding the %d kit files: Kestrelbox loader %.3f s, sox to raw float %.3f s, ratio (sox/KB) %.2fx" % (len(files), kd, sd, sd / kd))
    print()
    print("| processBlock at 48 kHz | ns per output sample | share of one core's real-time budget |")
    print("|---|---|---|")
    saves = []
    for b in engine["benchmarks"]:
        # "name/arg:value/.../manual_time": only the arg:value parts are arguments.
        parts = dict(x.split(":", 1) for x in b["name"].split("/")[1:] if ":" in x)
        if "block" not in parts:   # not a processBlock row (the state save): listed after the table
            saves.append(b)
            continue
        block = int(parts["block"])
        per_iteration_ns = b["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
        budget_ns = block / 48000 * 1e9
        if b["name"].startswith("idleBank"):
            label = "64 pads in use, none playing (every effect on), block %d" % block
        else:
            label = "%s pads playing, effects %s, block %d" % (parts["pads"], "on" if parts["fx"] == "1" else "off", block)
        print("| %s | %.2f | %.3f %% |" % (label, per_iteration_ns / block, 100 * per_iteration_ns / budget_ns))

    makes = [b for b in saves if b["name"].startswith("makeAndPrepare")]
    if makes:
        print()
        print("| a render's engine before its first block | ms | heap made, MiB | heap prepared, MiB |")
        print("|---|---|---|---|")
        for b in makes:
            print("| %s | %.2f | %.2f | %.2f |" % (b.get("label", ""), b["real_time"], b.get("made_MiB", 0), b.get("prepared_MiB", 0)))
    streams = [b for b in saves if b["name"].startswith("microphoneStreams")]
    if streams:
        print()
        print("| 1,008 microphone streams (63 hits x 16), block 128 at 48 kHz | time per block | share of one core |")
        print("|---|---|---|")
        for b in streams:
            parts = dict(x.split(":", 1) for x in b["name"].split("/")[1:] if ":" in x)
            print("| pitched %s semitones | %.1f %s | %.3f |" % (parts.get("semitones", "?"), b["real_time"], b["time_unit"], b.get("core_share", 0)))
    for b in saves:
        if b in makes or b in streams:
            continue
        print()
        print("%s (%s): %.1f %s per call, %.0f bytes"
              % (b["name"], b.get("label", ""), b["real_time"], b["time_unit"], b.get("bytes", 0)))


if __name__ == "__main__":
    main()
