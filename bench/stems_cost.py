#!/usr/bin/env python3
"""What writing the bus stems beside the mix costs: the user CPU seconds of a render of the mix
alone against the same render with --stems buses, on one thread, for the groove and the stress
file, and for a batch of grooves on one job. The pads are rendered once for both, so the stems
should cost only their sums, master section and samples written: at most 1.15 times the mix
alone. The system seconds, which grow with the bytes handed to the kernel (seven stereo files
more), are listed beside them.
usage: stems_cost.py --render PROGRAM --kit KIT --midi FOLDER [--batch FOLDER] [--runs N]"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time


def cpu_seconds(cmd):
    """User and system CPU seconds of one whole process."""
    with tempfile.NamedTemporaryFile("r") as t:
        subprocess.run(["/usr/bin/time", "-f", "%U %S", "-o", t.name] + cmd, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        user, system = t.read().split()[-2:]
    return float(user), float(system)


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--render", required=True)
    a.add_argument("--kit", required=True)
    a.add_argument("--midi", required=True)
    a.add_argument("--batch")
    a.add_argument("--runs", type=int, default=5)
    o = a.parse_args()
    out = tempfile.mkdtemp()
    try:
        cases = []
        for name in ("groove", "stress"):
            base = [o.render, "--kit", o.kit, "--midi", os.path.join(o.midi, name + ".mid"),
                    "--out", os.path.join(out, name + ".wav"), "--rate", "48000", "--tail", "2", "--threads", "1"]
            cases.append((name + " MIDI, --threads 1", base))
        if o.batch:
            base = [o.render, "--kit", o.kit, "--batch", o.batch, "--out-dir", out, "--rate", "48000",
                    "--tail", "2", "--jobs", "1"]
            cases.append(("batch of %d, --jobs 1" % len([f for f in os.listdir(o.batch) if f.endswith(".mid")]), base))

        print("| render | mix alone user s | mix + --stems buses user s | ratio | system s (mix / with stems) |")
        print("|---|---|---|---|---|")
        for label, cmd in cases:
            mix, stems = [], []
            for _ in range(o.runs):   # alternating, so both see the same machine state
                mix.append(cpu_seconds(cmd))
                stems.append(cpu_seconds(cmd + ["--stems", "buses"]))
            m, s = statistics.median(r[0] for r in mix), statistics.median(r[0] for r in stems)
            ms, ss = statistics.median(r[1] for r in mix), statistics.median(r[1] for r in stems)
            print("| %s | %.3f | %.3f | %.2fx | %.3f / %.3f |" % (label, m, s, s / m if m else 0, ms, ss))
    finally:
        shutil.rmtree(out)


if __name__ == "__main__":
    main()
