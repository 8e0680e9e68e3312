#!/usr/bin/env python3
"""Plays the built LV2 and VST3 plug-ins in Ardour, headless, through its Lua session tool on
the dummy audio backend.

A session is created with one MIDI track per format (Ardour's defaults: strict I/O on), the
instrument's state is set to a kit of samples this test writes, each track gets a MIDI region
whose notes fall off the block boundaries, and each track is exported alone: the drum hits must
be at the notes' times and well above silence. The session is then saved by Ardour (which asks
the plug-ins for their state), reopened and exported again: the same audio must come out. Last,
two tracks with strict I/O off play a kit with multi-out on: each pad must sound on its group
bus's output pair.

Ardour's Lua tool cannot make a MIDI region or set a plug-in's opaque state, so both go into
the saved session files between runs, where Ardour keeps them: the region and its source in the
session document (the notes in a Standard MIDI File among the session's MIDI files), the LV2
state in the plug-in's state folder (the LV2 state extension's Turtle) and the VST3 state as
the chunk in the session document.

Usage: ardour-session.py <folder holding Kestrelbox.lv2> <Kestrelbox.vst3 bundle>
Every file (HOME too, so Ardour's caches and configuration) lives in a temporary folder.
"""

import base64
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from xml.sax.saxutils import quoteattr

sys.path.insert (0, os.path.dirname (os.path.abspath (__file__)))
from bounded_process import run_bounded, run_script   # noqa: E402
from kestrelbox_state import (Failure, check, juce_base64, juce_blob, juce_unbase64, onsets, peak,   # noqa: E402
                              read_wav, state_document, write_sample)

RATE = 48000
PERIOD = 256
SESSION = "kbx"
LV2_URI = "https://kestrelbox.org/plugins/kestrelbox"
TEMPO_SAMPLES_PER_BEAT = RATE // 2          # Ardour's default tempo, 120 BPM
PPQN = 1920                                 # Ardour's own MIDI files' resolution
HERE = os.path.dirname (os.path.abspath (__file__))
ARDOUR_LIBS = "/usr/lib/ardour7"
EXPORT_PRESET = "5b1f1f5e-6c3a-4a51-9b43-6b6573747265"
EXPORT_FORMAT = "5b1f1f5e-6c3a-4a51-9b43-666f726d6174"
EXPORT_SECONDS = 2.5
ARDOUR_ATTEMPTS = 6
# Headless, for certain: with no DISPLAY JUCE (in the plug-ins) connects to :0 if a server is
# there, another test's virtual display perhaps, and Xlib ends Ardour when that display closes.
# A display number nothing serves makes the plug-ins run without one, as on a machine with no X.
NO_DISPLAY = ":64999"
# Per Ardour process: a run takes about five seconds, several times that on a loaded machine.
ARDOUR_SECONDS = 150
SCANNER_SECONDS = 60

# Pads: (note, name, group bus it belongs to); the notes' times are in samples, each a whole
# number of ticks (25 samples = 2 ticks at 120 BPM) and none on a 256-sample block boundary.
PADS = [(36, "Kick", 1), (38, "Snare", 2), (42, "Hat", 3), (46, "Open", 0)]
NOTE_TIMES = [12325, 30025, 47775, 66625]


# ---------------------------------------------------------------------------------------------
# Test material

def kit_xml (samples, multi_out):
    """The instrument's state document. With multi-out off the pads keep their own output
    buses (the default bank's group buses) and must still sound on Main; with it on each pad
    names its group bus and must sound there."""
    root = '<KestrelboxState numPads="%d"%s>' % (len (PADS), ' multiOut="1"' if multi_out else "")
    for i, ((note, name, bus), sample) in enumerate (zip (PADS, samples)):
        bus_attribute = ' outputBus="%d"' % bus if multi_out else ""
        root += '<Pad index="%d" name="%s" midiNote="%d"%s samplePath=%s/>' % (i, name, note, bus_attribute,
                                                                                 quoteattr (sample))
    return root + "</KestrelboxState>"


def vst3_chunk (class_id, component_state):
    """A VST3 preset stream (as Ardour keeps a VST3's state): header, the component's state and
    the chunk list naming it."""
    header_size = 4 + 4 + 32 + 8
    list_offset = header_size + len (component_state)
    out = b"VST3" + struct.pack ("<i", 1) + class_id + struct.pack ("<q", list_offset)
    out += component_state
    out += b"List" + struct.pack ("<i", 1) + b"Comp" + struct.pack ("<qq", header_size, len (component_state))
    return out


def vst3_component_state (chunk):
    check (chunk[:4] == b"VST3", "Ardour's VST3 chunk is not a VST3 preset stream")
    list_offset = struct.unpack ("<q", chunk[40:48])[0]
    check (chunk[list_offset:list_offset + 4] == b"List", "Ardour's VST3 chunk has no chunk list")
    count = struct.unpack ("<i", chunk[list_offset + 4:list_offset + 8])[0]
    for k in range (count):
        entry = chunk[list_offset + 8 + 20 * k:list_offset + 28 + 20 * k]
        offset, size = struct.unpack ("<qq", entry[4:])
        if entry[:4] == b"Comp":
            return chunk[offset:offset + size]
    raise Failure ("Ardour's VST3 chunk holds no component state")


def vlq (n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append (0x80 | (n & 0x7F))
        n >>= 7
    return bytes (reversed (out))


def write_smf (path, notes):
    events = []
    for tick, note in notes:
        events.append ((tick, bytes ([0x90, note, 110])))
        events.append ((tick + PPQN // 8, bytes ([0x80, note, 0])))
    events.sort (key = lambda e: e[0])
    track = vlq (0) + b"\xff\x51\x03" + (500000).to_bytes (3, "big")
    last = 0
    for tick, data in events:
        track += vlq (tick - last) + data
        last = tick
    track += vlq (0) + b"\xff\x2f\x00"
    with open (path, "wb") as f:
        f.write (b"MThd" + struct.pack (">ihhh", 6, 0, 1, PPQN) + b"MTrk" + struct.pack (">i", len (track)) + track)


def write_export_settings (home):
    """A 32-bit float WAV export at the session's rate, without dither, normalising or analysis."""
    folder = os.path.join (home, ".config", "ardour7", "export")
    os.makedirs (folder, exist_ok = True)
    with open (os.path.join (folder, "kestrelbox-test.format"), "w") as f:
        f.write ('<?xml version="1.0" encoding="UTF-8"?>\n'
                 '<ExportFormatSpecification name="Kestrelbox test" id="%s" with-cue="false" with-toc="false" '
                 'with-mp4chaps="false" command="" analyse="false" soundcloud-upload="false">\n'
                 '  <Encoding id="F_WAV" type="T_Sndfile" extension="wav" name="WAV" has-sample-format="true" channel-limit="256"/>\n'
                 '  <SampleRate rate="1"/>\n'
                 '  <SRCQuality quality="SRC_SincBest"/>\n'
                 '  <EncodingOptions>\n'
                 '    <Option name="sample-format" value="SF_Float"/>\n'
                 '    <Option name="dithering" value="D_None"/>\n'
                 '    <Option name="tag-metadata" value="false"/>\n'
                 '    <Option name="tag-support" value="false"/>\n'
                 '    <Option name="broadcast-info" value="false"/>\n'
                 '  </EncodingOptions>\n'
                 '  <Processing>\n'
                 '    <Normalize enabled="false" loudness="no" dbfs="0" lufs="-23" dbtp="-1"/>\n'
                 '    <Silence><Start><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></Start>'
                 '<End><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></End></Silence>\n'
                 '  </Processing>\n'
                 '</ExportFormatSpecification>\n' % EXPORT_FORMAT)
    with open (os.path.join (folder, "kestrelbox-test.preset"), "w") as f:
        f.write ('<?xml version="1.0" encoding="UTF-8"?>\n'
                 '<ExportPreset id="%s" name="Kestrelbox test">\n'
                 '  <ExportFormat id="%s"/>\n'
                 '  <ExportFilename>\n'
                 '    <Folder relative="1" path="export"/>\n'
                 '    <Field name="label" enabled="0"/>\n'
                 '    <Field name="session" enabled="0"/>\n'
                 '    <Field name="snapshot" enabled="0"/>\n'
                 '    <Field name="timespan" enabled="1"/>\n'
                 '    <Field name="revision" enabled="0"/>\n'
                 '    <Field name="time" enabled="0" value="T_None"/>\n'
                 '    <Field name="date" enabled="0" value="D_None"/>\n'
                 '  </ExportFilename>\n'
                 '</ExportPreset>\n' % (EXPORT_PRESET, EXPORT_FORMAT))


# ---------------------------------------------------------------------------------------------
# Ardour

class Ardour:
    def __init__ (self, work, lv2_folder, vst3_bundle):
        self.work = work
        self.home = os.path.join (work, "home")
        os.makedirs (self.home)
        self.session_dir = os.path.join (work, SESSION)
        self.env = dict (os.environ)
        for key in ("DISPLAY", "WAYLAND_DISPLAY", "JACK_DEFAULT_SERVER"):
            self.env.pop (key, None)
        self.env.update ({
            "DISPLAY": NO_DISPLAY,
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join (self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join (self.home, ".cache"),
            "XDG_DATA_HOME": os.path.join (self.home, ".local", "share"),
            "LV2_PATH": os.path.abspath (lv2_folder),     # lilv wants absolute paths
            "VST3_PATH": os.path.dirname (os.path.abspath (vst3_bundle)),
            "KESTRELBOX_RATE": str (RATE),
            "KESTRELBOX_PERIOD": str (PERIOD),
            "KESTRELBOX_SESSION_DIR": self.session_dir,
            "KESTRELBOX_SESSION_NAME": SESSION,
            "KESTRELBOX_EXPORT_PRESET": EXPORT_PRESET,
        })
        self.vst3_bundle = os.path.abspath (vst3_bundle)

    def scan_vst3 (self):
        """Ardour only lists VST3s its scanner has indexed; index the build's bundle into this
        test's own cache."""
        env = dict (self.env)
        env["LD_LIBRARY_PATH"] = ARDOUR_LIBS
        status, stdout, stderr = run_bounded ([os.path.join (ARDOUR_LIBS, "ardour-vst3-scanner"), "-f", self.vst3_bundle],
                                              SCANNER_SECONDS, env = env)
        check (status == 0, "Ardour's VST3 scanner failed:\n" + stdout + stderr)

    def launch (self, script, **settings):
        """Runs one Lua script in a fresh Ardour process; returns its status and output."""
        env = dict (self.env)
        env.update ({ "KESTRELBOX_" + k.upper (): str (v) for k, v in settings.items () })
        status, stdout, stderr = run_bounded (["ardour7-lua", os.path.join (HERE, "ardour", script)], ARDOUR_SECONDS,
                                              env = env, stdin = subprocess.DEVNULL)
        return status, stdout, stdout + stderr

    def run (self, script, **settings):
        status, stdout, output = self.launch (script, **settings)
        check (status == 0 and "KESTRELBOX-DONE" in stdout,
               "Ardour (%s) failed with status %d:\n%s" % (script, status, output))
        return output

    def create (self, **settings):
        """Makes the session with create.lua. Ardour 7.3 has been seen to die by a signal (once,
        on a busy machine, after making its tracks) the way its export does; a process killed
        by a signal is run again on a fresh session folder, once, and says so. A failure Lua
        reports (status 1), or a second death, is the test's failure."""
        status, stdout, output = self.launch ("create.lua", **settings)
        if status < 0:
            print ("ardour: Ardour died by signal %d making the session; made again once:\n%s" % (-status, output[-2000:]))
            shutil.rmtree (self.session_dir, ignore_errors = True)
            status, stdout, output = self.launch ("create.lua", **settings)
        check (status == 0 and "KESTRELBOX-DONE" in stdout,
               "Ardour (create.lua) failed with status %d:\n%s" % (status, output))
        return output

    def export (self, entry, folder):
        """Exports one track (an entry as export.lua reads them) in a process of its own.

        Ardour 7.3's Lua export corrupts Ardour's own heap now and then: a session holding
        nothing but an empty audio track aborts in about one run of four, in the export graph's
        teardown, in its export channels' destructor or later in unrelated code, and more often
        the more exports one process makes. So each export gets a fresh process, and a process
        that died is run again; what counts is a complete file of the length asked for, whose
        audio the checks then read. Returns the output of the run that made it and how many
        runs Ardour aborted."""
        path = os.path.join (folder, entry.split (":")[0] + ".wav")
        aborted, outputs = 0, []
        for _ in range (ARDOUR_ATTEMPTS):
            if os.path.exists (path):
                os.remove (path)
            status, stdout, output = self.launch ("export.lua", exports = entry, folder = folder,
                                                  seconds = EXPORT_SECONDS, save = 0)
            if status == 0 and "KESTRELBOX-DONE" in stdout:
                return output, aborted
            # Lua reports its own failures (a failed assertion) with status 1: those are real.
            check (status != 1, "Ardour (export.lua %s) failed:\n%s" % (entry, output))
            outputs.append (output)
            if complete_wav (path):
                return output, aborted + 1
            aborted += 1
        raise Failure ("Ardour aborted %d times exporting %s:\n%s" % (aborted, entry, outputs[-1]))

    @property
    def document (self):
        return os.path.join (self.session_dir, SESSION + ".ardour")


def read (path):
    with open (path, encoding = "utf-8") as f:
        return f.read ()


def write (path, text):
    with open (path, "w", encoding = "utf-8") as f:
        f.write (text)


def route_block (document, track):
    match = re.search (r'<Route [^>]*name="%s"[^>]*>.*?</Route>' % re.escape (track), document, re.S)
    check (match is not None, "the session has no track " + track)
    return match


def instrument_block (document, track):
    route = route_block (document, track)
    match = re.search (r'<Processor id="(\d+)" name="Kestrelbox"[^>]*type="(lv2|vst3)"[^>]*>.*?</Processor>', route.group (0), re.S)
    check (match is not None, "the track %s has no Kestrelbox in the saved session" % track)
    return route, match


def lv2_state_file (ardour, document, track):
    _, processor = instrument_block (document, track)
    folder = re.search (r'<lv2 [^>]*state-dir="([^"]+)"', processor.group (0))
    check (folder is not None, "Ardour kept no LV2 state for " + track)
    return os.path.join (ardour.session_dir, "plugins", processor.group (1), folder.group (1), "state.ttl")


def plugin_state (ardour, track):
    """The instrument's state document as Ardour keeps it for the track."""
    document = read (ardour.document)
    _, processor = instrument_block (document, track)
    if processor.group (2) == "lv2":
        ttl = read (lv2_state_file (ardour, document, track))
        match = re.search (r'<%s:StateString> "([^"]*)"' % re.escape (LV2_URI), ttl)
        check (match is not None, "the LV2 state of %s holds no state string" % track)
        return state_document (juce_unbase64 (match.group (1)))
    match = re.search (r"<chunk>([^<]*)</chunk>", processor.group (0))
    check (match is not None, "the VST3 state of %s has no chunk" % track)
    return state_document (vst3_component_state (base64.b64decode (match.group (1))))


def set_plugin_state (ardour, track, xml):
    document = read (ardour.document)
    route, processor = instrument_block (document, track)
    blob = juce_blob (xml)
    if processor.group (2) == "lv2":
        path = lv2_state_file (ardour, document, track)
        ttl = read (path)
        ttl, n = re.subn (r'(<%s:StateString> ")[^"]*(")' % re.escape (LV2_URI),
                          lambda m: m.group (1) + juce_base64 (blob) + m.group (2), ttl)
        check (n == 1, "the LV2 state of %s holds no state string" % track)
        write (path, ttl)
        return
    match = re.search (r"<chunk>([^<]*)</chunk>", processor.group (0))
    check (match is not None, "the VST3 state of %s has no chunk" % track)
    class_id = base64.b64decode (match.group (1))[8:40]
    chunk = base64.b64encode (vst3_chunk (class_id, blob)).decode ("ascii")
    start = route.start () + processor.start () + match.start (1)
    end = route.start () + processor.start () + match.end (1)
    write (ardour.document, document[:start] + chunk + document[end:])


def add_midi_regions (ardour, tracks, notes):
    """Puts a region holding the notes at the start of each track's playlist."""
    document = read (ardour.document)
    midi_folder = os.path.join (ardour.session_dir, "interchange", SESSION, "midifiles")
    next_id = 9000000
    sources = ""
    last_tick = max (t for t, _ in notes) + PPQN
    length = "b%d@a0" % (last_tick * 1920 // PPQN)    # Ardour counts 1920 ticks a beat
    for track in tracks:
        file_name = "%s-notes.mid" % track
        write_smf (os.path.join (midi_folder, file_name), notes)
        source_id, region_id = next_id, next_id + 1
        next_id += 2
        sources += '<Source name="%s" type="midi" flags="" id="%d" origin=""/>' % (file_name, source_id)
        route = route_block (document, track)
        playlist_id = re.search (r'midi-playlist="(\d+)"', route.group (0)).group (1)
        region = ('<Region name="%s-notes" muted="0" opaque="1" locked="0" video-locked="0" automatic="0" '
                  'whole-file="0" import="0" external="0" sync-marked="0" left-of-split="0" right-of-split="0" '
                  'hidden="0" position-locked="0" valid-transients="0" start="b0" length="%s" position="a0" '
                  'sync-position="b0" ancestral-start="b0" ancestral-length="b0@a0" stretch="1" shift="1" '
                  'layering-index="0" tags="" id="%d" type="midi" source-0="%d" master-source-0="%d"/>'
                  % (track, length, region_id, source_id, source_id))
        document, n = re.subn (r'(<Playlist id="%s"[^>]*?)/>' % playlist_id,
                               lambda m: m.group (1) + ">" + region + "</Playlist>", document)
        check (n == 1, "the track %s has no empty playlist in the saved session" % track)
    document = document.replace ("<Sources/>", "<Sources>" + sources + "</Sources>", 1)
    document = re.sub (r'id-counter="\d+"', 'id-counter="%d"' % (next_id + 1000), document, 1)
    write (ardour.document, document)


# ---------------------------------------------------------------------------------------------
# Analysis

def check_hits (label, path, expected_times):
    audio = read_wav (path, RATE)
    level = peak (audio)
    check (level > 0.1, "%s: the export is silent (peak %.5f)" % (label, level))
    # The samples peak at 0.8 and every gain on the way is at most unity: anything near full
    # scale is not the kit. The pads are centred, so both channels must carry the same.
    check (level < 0.95, "%s: the export reaches %.4g, louder than the kit can sound" % (label, level))
    spread = max (abs (l - r) for l, r in zip (audio[0], audio[1]))
    check (len (audio) == 2 and spread < 1e-3,
           "%s: the channels differ by up to %.4g for centred pads" % (label, spread))
    mono = [max (abs (c[i]) for c in audio) for i in range (len (audio[0]))]
    found = onsets (mono, 0.02 * level, RATE)
    check (len (found) == len (expected_times),
           "%s: %d hits at samples %s, expected %d at %s" % (label, len (found), found, len (expected_times), expected_times))
    errors = [f - t for f, t in zip (found, expected_times)]
    print ("%s: peak %.3f (%.1f dBFS); onset errors: %s" % (label, level, 20 * math.log10 (level),
           ", ".join ("%+d samples (%+.2f ms)" % (e, 1000.0 * e / RATE) for e in errors)))
    for t, e in zip (expected_times, errors):
        check (abs (e) <= PERIOD, "%s: the hit for the note at sample %d is %d samples off" % (label, t, e))
    return audio


def complete_wav (path):
    """Whether an export is a readable WAV file of the length asked for."""
    try:
        audio = read_wav (path, RATE)
    except (Failure, OSError, struct.error):
        return False
    return len (audio) > 0 and len (audio[0]) == int (EXPORT_SECONDS * RATE)


def same_audio (label, a, b):
    check (len (a) == len (b) and all (len (x) == len (y) for x, y in zip (a, b)),
           "%s: the reopened session's export has another shape" % label)
    difference = max (max (abs (x - y) for x, y in zip (ca, cb)) for ca, cb in zip (a, b))
    check (difference < 1e-4,
           "%s: the reopened session sounds different (largest difference %.6f)" % (label, difference))
    print ("%s: the reopened session gives the same audio (largest difference %.2g)" % (label, difference))


# ---------------------------------------------------------------------------------------------

def main (lv2_folder, vst3_bundle):
    work = tempfile.mkdtemp (prefix = "kestrelbox-ardour-")
    try:
        check (shutil.which ("ardour7-lua") is not None, "ardour7-lua is not installed (the ardour package)")
        ardour = Ardour (work, lv2_folder, vst3_bundle)
        kit = os.path.join (work, "kit")
        os.makedirs (kit)
        samples = []
        for k, (_, name, _) in enumerate (PADS):
            samples.append (os.path.join (kit, name.lower () + ".wav"))
            write_sample (samples[-1], 220.0 * (k + 1), RATE)
        write_export_settings (ardour.home)
        ardour.scan_vst3 ()

        main_tracks = ["LV2", "VST3"]
        multi_tracks = ["LV2multi", "VST3multi"]
        output = ardour.create (tracks = "LV2:lv2:strict,VST3:vst3:strict,LV2multi:lv2:loose,VST3multi:vst3:loose")
        for line in output.splitlines ():
            if line.startswith (("instantiate", "track")):
                print ("ardour: " + line)

        ticks = [t * PPQN // TEMPO_SAMPLES_PER_BEAT for t in NOTE_TIMES]
        check (all (tick * TEMPO_SAMPLES_PER_BEAT == t * PPQN for tick, t in zip (ticks, NOTE_TIMES)),
               "the note times must be whole ticks")
        add_midi_regions (ardour, main_tracks + multi_tracks, list (zip (ticks, [p[0] for p in PADS])))
        for track in main_tracks:
            set_plugin_state (ardour, track, kit_xml (samples, False))
        for track in multi_tracks:
            set_plugin_state (ardour, track, kit_xml (samples, True))

        # Each main track alone; the multi-out tracks one output pair at a time.
        exports = ["%s:%s:0" % (t, t) for t in main_tracks]
        for t in multi_tracks:
            exports += ["%s-bus%d:%s:%d" % (t, bus, t, bus) for bus in sorted ({p[2] for p in PADS})]
        first = os.path.join (work, "first")
        aborted = 0
        for entry in exports:
            _, n = ardour.export (entry, first)
            aborted += n
        # Saved after playing: Ardour asks the instruments for their state.
        ardour.run ("export.lua", exports = "", folder = first, seconds = EXPORT_SECONDS, save = 1)
        again = os.path.join (work, "again")
        for entry in exports[:2]:
            output, n = ardour.export (entry, again)
            aborted += n
        for line in output.splitlines ():
            if line.startswith ("open"):
                print ("ardour (reopening, 4 instruments restored): " + line)
        print ("ardour: %d exports, one process each; Ardour aborted %d of its runs in its own export code (run again)"
               % (len (exports) + 2, aborted))

        # Every track is checked and reported; the test fails if any check failed.
        failures = []
        for track in main_tracks:
            try:
                audio = check_hits (track, os.path.join (first, track + ".wav"), NOTE_TIMES)
                state = plugin_state (ardour, track)
                # Written by the plug-in when Ardour saved (the injected state has no oneShot).
                check (all (s in state for s in samples) and "oneShot=" in state,
                       "%s: the state Ardour saved is not the plug-in's own account of the kit" % track)
                same_audio (track, audio, read_wav (os.path.join (again, track + ".wav"), RATE))
            except Failure as failure:
                print ("FAIL: %s" % failure)
                failures.append (track)

        for track in multi_tracks:
            for bus in sorted ({p[2] for p in PADS}):
                times = [t for t, p in zip (NOTE_TIMES, PADS) if p[2] == bus]
                try:
                    check_hits ("%s bus %d" % (track, bus), os.path.join (first, "%s-bus%d.wav" % (track, bus)), times)
                except Failure as failure:
                    print ("FAIL: %s" % failure)
                    failures.append ("%s bus %d" % (track, bus))
        check (not failures, "failed: " + ", ".join (failures))
        print ("PASS")
        return 0
    except Failure as failure:
        print ("FAIL: %s" % failure)
        return 1
    finally:
        if os.environ.get ("KESTRELBOX_KEEP_WORK") == "1":
            print ("kept " + work)
        else:
            shutil.rmtree (work, ignore_errors = True)


if __name__ == "__main__":
    run_script (main, 2, __doc__)
