#!/usr/bin/env python3
"""Writes the benchmark kit twice from the same samples (Debian's hydrogen-drumkits,
"ForzeeStereo", 48 kHz 24-bit stereo): as a Kestrelbox kit of velocity-layer folders (the files
linked under names with the layer tokens) and as a DrumGizmo kit with a MIDI map on the same
notes.  usage: make_kits.py SOURCE_FOLDER OUTPUT_FOLDER

With --microphones, writes instead a generated DrumGizmo kit recorded by 16 microphones, as the
acoustic kits drummers use are: 12 instruments of 16 samples each, every sample one hit heard by
every microphone (the instrument's own close microphone loudest, the rooms and overheads below
it, the other close microphones faint). It is written twice from the same audio: "mono", one
24-bit file per microphone (3072 files), and "multichannel", one 16-channel 24-bit file per
sample with each microphone picked by its filechannel (192 files). Some 400 MiB once decoded
to float. Both come with a midimap.xml on the notes of bench/make_midi.py's grooves.
  usage: make_kits.py --microphones OUTPUT_FOLDER"""
import math
import os
import random
import struct
import sys
import warnings
import wave

with warnings.catch_warnings():
    # audioop does the per-sample arithmetic in C; Debian 12's Python still has it.
    warnings.simplefilter("ignore", DeprecationWarning)
    import audioop

# pad name, MIDI note (the default bank's), source instrument in the Hydrogen kit
PADS = [
    ("Kick", 36, "Kick"), ("Snare", 38, "Snare"), ("ClosedHat", 42, "HiHatClosed"), ("OpenHat", 46, "HiHatOpen"),
    ("LowTom", 45, "TomLow"), ("MidTom", 48, "TomMid"), ("HiTom", 50, "TomHigh"), ("Crash", 49, "Crash18"),
    ("Ride", 51, "Ride"), ("Tambourine", 39, "Tambourine"), ("Agogo", 56, "AgogoHigh"), ("RimClick", 37, "RimClick"),
]
TOKENS = {3: ["MP", "F", "FF"], 4: ["P", "MP", "F", "FF"], 5: ["PP", "P", "MP", "F", "FF"]}


def levels(source, instrument):
    files = sorted(f for f in os.listdir(source) if f.startswith(instrument + "-") and f.endswith(".wav")
                   and f[len(instrument) + 1:-4].isdigit())
    return sorted(files, key=lambda f: int(f[len(instrument) + 1:-4]))


def main(source, out):
    kb = os.path.join(out, "kestrelbox")
    dg = os.path.join(out, "drumgizmo")
    os.makedirs(kb, exist_ok=True)
    os.makedirs(os.path.join(dg, "samples"), exist_ok=True)
    pads_xml, instruments, mapping, all_files = [], [], [], []

    for index, (pad, note, instrument) in enumerate(PADS):
        files = levels(source, instrument)
        assert 3 <= len(files) <= 5, (instrument, files)
        folder = os.path.join(kb, pad)
        os.makedirs(folder, exist_ok=True)
        samples = []
        for level, (name, token) in enumerate(zip(files, TOKENS[len(files)])):
            target = os.path.join(source, name)
            link = os.path.join(folder, "%s_%s.wav" % (pad, token))
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(target, link)
            all_files.append(target)
            # DrumGizmo resolves sample paths against the instrument file's folder.
            dg_link = os.path.join(dg, "samples", name)
            if os.path.lexists(dg_link):
                os.remove(dg_link)
            os.symlink(target, dg_link)
            power = (level + 1) / len(files)
            samples.append('    <sample name="%s" power="%.3f">\n'
                           '      <audiofile channel="left" file="%s" filechannel="1"/>\n'
                           '      <audiofile channel="right" file="%s" filechannel="2"/>\n'
                           '    </sample>' % (name[:-4], power, "samples/" + name, "samples/" + name))
        pads_xml.append('  <Pad index="%d" name="%s" midiNote="%d" samplePath="%s"/>' % (index, pad, note, folder))
        with open(os.path.join(dg, pad + ".xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<instrument version="2.0" name="%s">\n  <samples>\n%s\n  </samples>\n</instrument>\n'
                    % (pad, "\n".join(samples)))
        instruments.append('    <instrument name="%s" file="%s.xml">\n'
                           '      <channelmap in="left" out="left" main="true"/>\n'
                           '      <channelmap in="right" out="right" main="true"/>\n'
                           '    </instrument>' % (pad, pad))
        mapping.append('  <map note="%d" instr="%s"/>' % (note, pad))

    with open(os.path.join(kb, "bench.drumkit"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<KestrelboxKit version="1.0" numPads="12">\n%s\n</KestrelboxKit>\n' % "\n".join(pads_xml))
    with open(os.path.join(dg, "drumkit.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<drumkit version="2.0" name="Forzee" samplerate="48000">\n'
                '  <channels>\n    <channel name="left"/>\n    <channel name="right"/>\n  </channels>\n'
                '  <instruments>\n%s\n  </instruments>\n</drumkit>\n' % "\n".join(instruments))
    with open(os.path.join(dg, "midimap.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<midimap>\n%s\n</midimap>\n' % "\n".join(mapping))
    with open(os.path.join(out, "files.txt"), "w") as f:
        f.write("\n".join(all_files) + "\n")


RATE = 48000
MICS = ["KickIn", "KickOut", "SnareTop", "SnareBottom", "HiHat", "Tom1", "Tom2", "Tom3",
        "Ride", "OverheadL", "OverheadR", "RoomL", "RoomR", "RoomMono", "Trash", "Crash"]
# instrument, MIDI note (make_midi.py's), its close microphones, seconds, base pitch (Hz), noise share, hi-hat group
INSTRUMENTS = [
    ("Kick", 36, ["KickIn", "KickOut"], 0.6, 55.0, 0.2, ""),
    ("Snare", 38, ["SnareTop", "SnareBottom"], 0.6, 190.0, 0.7, ""),
    ("HiHatClosed", 42, ["HiHat"], 0.35, 3500.0, 0.95, "hihat"),
    ("HiHatOpen", 46, ["HiHat"], 0.9, 3300.0, 0.95, "hihat"),
    ("TomLow", 45, ["Tom3"], 0.8, 82.0, 0.25, ""),
    ("TomMid", 48, ["Tom2"], 0.7, 110.0, 0.25, ""),
    ("TomHigh", 50, ["Tom1"], 0.6, 147.0, 0.25, ""),
    ("Crash", 49, ["Crash"], 2.0, 4200.0, 0.9, ""),
    ("Ride", 51, ["Ride"], 1.5, 5100.0, 0.8, ""),
    ("Tambourine", 39, ["Trash"], 0.4, 6000.0, 0.9, ""),
    ("Agogo", 56, ["Trash"], 0.5, 930.0, 0.1, ""),
    ("RimClick", 37, ["SnareTop"], 0.3, 1700.0, 0.5, ""),
]
SAMPLES = 16
ROOMS = ["OverheadL", "OverheadR", "RoomL", "RoomR", "RoomMono"]


def base_hit(seconds, pitch, noise, seed):
    """One hit at full scale as 32-bit integers: a decaying tone with decaying noise."""
    rnd = random.Random(seed)
    n = int(seconds * RATE)
    tone_decay = 6.0 / seconds
    out = [0] * n
    phase, step = 0.0, 2.0 * math.pi * pitch / RATE
    for i in range(n):
        t = i / RATE
        env = math.exp(-tone_decay * t)
        v = (1.0 - noise) * math.sin(phase) * env + noise * (rnd.random() * 2.0 - 1.0) * env * env
        phase += step * (1.0 - 0.3 * (1.0 - env))   # the pitch falls as it decays
        out[i] = int(v * 0x7fffffff * 0.9)
    return struct.pack("<%di" % n, *out)


def mic_gain(mic, close):
    if mic in close:
        return 1.0
    if mic in ROOMS:
        return 0.35 if mic.startswith("Overhead") else 0.2
    return 0.03


def write_wav(path, channels, frames24):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(3)
        w.setframerate(RATE)
        w.writeframes(frames24)


def interleave(monos):
    """16 mono 24-bit fragments of one length into one interleaved fragment."""
    channels = len(monos)
    out = bytearray(len(monos[0]) * channels)
    stride = 3 * channels
    for c, m in enumerate(monos):
        for b in range(3):
            out[c * 3 + b::stride] = m[b::3]
    return bytes(out)


def microphones_kit(out):
    forms = {form: os.path.join(out, form) for form in ("mono", "multichannel")}
    channels_xml = "\n".join('    <channel name="%s"/>' % m for m in MICS)
    for form, folder in forms.items():
        os.makedirs(folder, exist_ok=True)
        instruments_xml, mapping = [], []
        for index, (name, note, close, seconds, pitch, noise, group) in enumerate(INSTRUMENTS):
            os.makedirs(os.path.join(folder, name, "samples"), exist_ok=True)
            maps = "\n".join('      <channelmap in="%s" out="%s"%s/>' % (m, m, ' main="true"' if m in close else "")
                              for m in MICS)
            instruments_xml.append('    <instrument name="%s"%s file="%s/%s.xml">\n%s\n    </instrument>'
                                   % (name, ' group="%s"' % group if group else "", name, name, maps))
            mapping.append('  <map note="%d" instr="%s"/>' % (note, name))
            samples_xml = []
            for k in range(SAMPLES):
                power = (k + 1) / SAMPLES
                files = []
                for c, m in enumerate(MICS):
                    f = "samples/%d-%s.wav" % (k + 1, m) if form == "mono" else "samples/%d.wav" % (k + 1)
                    files.append('      <audiofile channel="%s" file="%s" filechannel="%d"/>' % (m, f, 1 if form == "mono" else c + 1))
                samples_xml.append('    <sample name="%s-%d" power="%.6f">\n%s\n    </sample>' % (name, k + 1, power, "\n".join(files)))
            with open(os.path.join(folder, name, name + ".xml"), "w") as f:
                f.write('<?xml version="1.0" encoding="UTF-8"?>\n<instrument version="2.0" name="%s">\n  <samples>\n%s\n  </samples>\n</instrument>\n'
                        % (name, "\n".join(samples_xml)))
        with open(os.path.join(folder, "drumkit.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<drumkit version="1.0" name="Microphones16" samplerate="%d">\n'
                    '  <metadata>\n    <version>1.0</version>\n    <title>Microphones16</title>\n'
                    '    <description>Generated: 16 microphones, 12 instruments</description>\n'
                    '    <license>CC0</license>\n    <author>Kestrelbox benchmarks</author>\n'
                    '    <email>none@example.invalid</email>\n  </metadata>\n  <channels>\n%s\n  </channels>\n  <instruments>\n%s\n  </instruments>\n</drumkit>\n'
                    % (RATE, channels_xml, "\n".join(instruments_xml)))
        with open(os.path.join(folder, "midimap.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<midimap>\n%s\n</midimap>\n' % "\n".join(mapping))

    # The audio, once for both forms: every microphone of a hit hears the same base sound, at
    # its own level, a little later the farther it stands, and at the sample's power.
    for index, (name, note, close, seconds, pitch, noise, group) in enumerate(INSTRUMENTS):
        base = base_hit(seconds, pitch, noise, index)
        for k in range(SAMPLES):
            level = 0.08 + 0.92 * ((k + 1) / SAMPLES) ** 1.5
            monos = []
            for c, m in enumerate(MICS):
                delay = 0 if m in close else (40 + 7 * c) * 4   # bytes: 4 a frame
                fragment = (b"\0" * delay + base)[:len(base)]
                fragment = audioop.mul(fragment, 4, level * mic_gain(m, close) * (0.97 + 0.06 * ((k * 7 + c) % 5) / 4))
                monos.append(audioop.lin2lin(fragment, 4, 3))
            for c, m in enumerate(MICS):
                write_wav(os.path.join(forms["mono"], name, "samples", "%d-%s.wav" % (k + 1, m)), 1, monos[c])
            write_wav(os.path.join(forms["multichannel"], name, "samples", "%d.wav" % (k + 1)), len(MICS), interleave(monos))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--microphones":
        microphones_kit(sys.argv[2])
    elif len(sys.argv) == 3:
        main(sys.argv[1], sys.argv[2])
    else:
        sys.exit(__doc__)
