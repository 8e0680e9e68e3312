#!/usr/bin/env python3
"""Writes the benchmark MIDI files, deterministically: a rock groove of several minutes (kick,
snare with ghost notes, 16th hats, fills, crashes), a dense stress pattern (every pad on every
16th note at random velocities) and an empty file (kit loading alone); or, with --grooves N, N grooves for the batch benchmark.
usage: make_midi.py OUTPUT_FOLDER | make_midi.py --grooves N OUTPUT_FOLDER"""
import os
import random
import struct
import sys

PPQ = 480
KICK, SNARE, CH, OH, LT, MT, HT, CRASH, RIDE, TAMB, AGOGO, RIM = 36, 38, 42, 46, 45, 48, 50, 49, 51, 39, 56, 37
ALL = [KICK, SNARE, CH, OH, LT, MT, HT, CRASH, RIDE, TAMB, AGOGO, RIM]


def vlq(n):
    out = [n & 0x7f]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7f))
        n >>= 7
    return bytes(reversed(out))


def write(path, bpm, hits):
    """hits: (tick, note, velocity); each note-on gets a note-off a 32nd later."""
    events = [(0, b"\xff\x51\x03" + struct.pack(">I", int(60_000_000 / bpm))[1:])]
    for tick, note, velocity in hits:
        events.append((tick, bytes([0x99, note, velocity])))
        events.append((tick + PPQ // 8, bytes([0x89, note, 0])))
    events.sort(key=lambda e: (e[0], e[1][0] != 0xff, e[1][0] == 0x99))
    track, last = b"", 0
    for tick, data in events:
        track += vlq(tick - last) + data
        last = tick
    track += vlq(0) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, PPQ))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def groove(bars, rng):
    hits, s = [], PPQ // 4  # a 16th note
    for bar in range(bars):
        t0 = bar * 16 * s
        fill = bar % 8 == 7
        if bar % 8 == 0:
            hits.append((t0, CRASH, 118))
        for i in range(16):
            t = t0 + i * s
            if fill and i >= 8:
                hits.append((t, [HT, HT, MT, MT, LT, LT, SNARE, SNARE][i - 8], 90 + rng.randrange(30)))
                continue
            if bar % 16 >= 12:
                if i % 4 == 0:
                    hits.append((t, RIDE, 96 + rng.randrange(20)))
            else:
                hits.append((t, OH if (i == 14 and bar % 4 == 3) else CH, 105 if i % 4 == 0 else 55 + rng.randrange(25)))
            if i in (0, 8) or (i == 10 and bar % 2):
                hits.append((t, KICK, 110 + rng.randrange(15)))
            if i in (4, 12):
                hits.append((t, SNARE, 112 + rng.randrange(15)))
            elif i in (7, 15) and rng.random() < 0.5:
                hits.append((t, SNARE, 20 + rng.randrange(20)))  # ghost notes
    return hits


def stress(bars, rng):
    s = PPQ // 4
    return [(step * s, note, 1 + rng.randrange(127)) for step in range(bars * 16) for note in ALL]


def main(out):
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "groove.mid"), 120, groove(120, random.Random(1)))   # 4 minutes
    write(os.path.join(out, "stress.mid"), 120, stress(30, random.Random(2)))    # 1 minute
    write(os.path.join(out, "empty.mid"), 120, [])


def grooves(out, count):
    """The batch: `count` grooves of 30 to 60 bars (1 to 2 minutes), all at 120 BPM, since
    DrumGizmo's MIDI-file input ignores the file's tempo (see measure.py)."""
    os.makedirs(out, exist_ok=True)
    rng = random.Random(3)
    for i in range(count):
        write(os.path.join(out, "groove%03d.mid" % (i + 1)), 120, groove(30 + rng.randrange(31), random.Random(100 + i)))


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--grooves":   # make_midi.py --grooves N FOLDER
        grooves(sys.argv[3], int(sys.argv[2]))
    else:
        main(sys.argv[1])
