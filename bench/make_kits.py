#!/usr/bin/env python3
"""Writes the benchmark kit twice from the same samples (Debian's hydrogen-drumkits,
"ForzeeStereo", 48 kHz 24-bit stereo): as a Kestrelbox kit of velocity-layer folders (the files
linked under names with the layer tokens) and as a DrumGizmo kit with a MIDI map on the same
notes.  usage: make_kits.py SOURCE_FOLDER OUTPUT_FOLDER"""
import os
import sys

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


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
