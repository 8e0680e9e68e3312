#!/usr/bin/env python3
"""How Ardour sees the LV2 plug-in's parameters, and whether automating a switch works both ways.

Headless, on the dummy backend, with the same session machinery as ardour-session.py: a MIDI
track with the LV2 instrument, a kit this test writes, a region of kick hits. Ardour's own
parameter descriptors are read through its Lua tool: a switch (a pad's mute) must be a toggle,
a level in dB, a frequency in Hz and a time in seconds must be rendered with their units, and
no parameter may be taken for a choice that is not one. The mute's automation lane is then
written off -> on -> off across the hits and the track exported: the hits inside the muted
stretch must be silent and those before and after it sound, at their times.

The counts are checked against the settings table's own account of the published parameters
(the facts file the build writes for the Turtle step): every switch must be a switch to Ardour,
and every other parameter rendered with its unit's format.

Usage: ardour-automation.py <folder holding Kestrelbox.lv2> <Kestrelbox.vst3 bundle> <parameter facts>
"""

import importlib.util
import os
import re
import shutil
import sys
import tempfile

HERE = os.path.dirname (os.path.abspath (__file__))
sys.path.insert (0, HERE)
from bounded_process import run_script   # noqa: E402
from kestrelbox_state import Failure, check, write_sample   # noqa: E402

# The session machinery lives in the session test's script (not a module name Python imports).
_found = importlib.util.spec_from_file_location ("ardour_session", os.path.join (HERE, "ardour-session.py"))
session = importlib.util.module_from_spec (_found)
_found.loader.exec_module (session)

TRACK = "LV2"
KICK = session.PADS[0][0]
# The lane: off from the start, on across the second and third hits, off again before the fourth.
MUTE_ON, MUTE_OFF = 21000, 57000
LANE = "0=0,%d=0,%d=1,%d=1,%d=0" % (MUTE_ON - 1, MUTE_ON, MUTE_OFF - 1, MUTE_OFF)
SOUNDING = [t for t in session.NOTE_TIMES if not MUTE_ON <= t < MUTE_OFF]

# label: what Ardour must make of it (None: not checked)
DESCRIPTORS = {
    "Pad 1 Mute":           { "toggled": "true",  "enumeration": "false", "format": None },
    "Limiter":              { "toggled": "true",  "enumeration": "false", "format": None },
    "Pad 1 Comp Threshold": { "toggled": "false", "enumeration": "false", "format": "dB" },
    "Pad 1 Cutoff":         { "toggled": "false", "enumeration": "false", "format": "Hz" },
    "Pad 1 Attack":         { "toggled": "false", "enumeration": "false", "format": " s" },
    "Pad 1 Comp Ratio":     { "toggled": "false", "enumeration": "false", "format": ":1" },
    "Pad 1 Volume":         { "toggled": "false", "enumeration": "false", "format": "* " },
}


def vocabulary_folder (work):
    """The LV2 vocabularies (units, atom, ...) Ardour reads unit names and formats from, as on a
    user's machine, without the other plug-ins installed beside them."""
    folder = os.path.join (work, "lv2-vocabularies")
    os.makedirs (folder)
    for bundle in sorted (os.listdir ("/usr/lib/lv2")):
        manifest = os.path.join ("/usr/lib/lv2", bundle, "manifest.ttl")
        if os.path.isfile (manifest):
            with open (manifest, encoding = "utf-8", errors = "replace") as f:
                text = f.read ()
            if "lv2:Specification" in text or "owl:Ontology" in text:
                os.symlink (os.path.join ("/usr/lib/lv2", bundle), os.path.join (folder, bundle))
    check ("units.lv2" in os.listdir (folder), "the LV2 units vocabulary is not installed (lv2-dev)")
    return folder


def parse_descriptors (output):
    found = {}
    for line in output.splitlines ():
        if line.startswith ("describe "):
            fields = line[len ("describe "):].split ("|")
            found[fields[0]] = dict (f.split ("=", 1) for f in fields[1:])
    return found


def published_kinds (facts):
    """Kind of each published parameter, as the build's facts file (a CMake script) gives it."""
    with open (facts, encoding = "utf-8") as f:
        kinds = re.findall (r'^set\(kbx_[A-Za-z0-9_]+? "([a-z]+);[A-Za-z]+"\)$', f.read (), re.M)
    check (len (kinds) > 0, "the facts file %s lists no parameters" % facts)
    return kinds


def main (lv2_folder, vst3_bundle, facts):
    kinds = published_kinds (facts)
    work = tempfile.mkdtemp (prefix = "kestrelbox-ardour-automation-")
    try:
        check (shutil.which ("ardour7-lua") is not None, "ardour7-lua is not installed (the ardour package)")
        ardour = session.Ardour (work, lv2_folder, vst3_bundle)
        ardour.env["LV2_PATH"] += ":" + vocabulary_folder (work)
        kit = os.path.join (work, "kit")
        os.makedirs (kit)
        samples = []
        for k, (_, name, _) in enumerate (session.PADS):
            samples.append (os.path.join (kit, name.lower () + ".wav"))
            write_sample (samples[-1], 220.0 * (k + 1), session.RATE)
        session.write_export_settings (ardour.home)
        ardour.scan_vst3 ()    # create.lua looks both formats up
        ardour.create (tracks = TRACK + ":lv2:strict")

        ticks = [t * session.PPQN // session.TEMPO_SAMPLES_PER_BEAT for t in session.NOTE_TIMES]
        session.add_midi_regions (ardour, [TRACK], [(tick, KICK) for tick in ticks])
        session.set_plugin_state (ardour, TRACK, session.kit_xml (samples, False))

        output = ardour.run ("automate.lua", track = TRACK, describe = ",".join (DESCRIPTORS),
                             lane_label = "Pad 1 Mute", lane_points = LANE)
        for line in output.splitlines ():
            if line.startswith (("describe", "properties", "lane")):
                print ("ardour: " + line)

        failures = []
        counts = re.search (r"^properties (\d+) switches (\d+) choices (\d+) formatted (\d+)$", output, re.M)
        try:
            check (counts is not None, "automate.lua did not count the parameters:\n" + output[-2000:])
            properties, switches, choices, formatted = (int (n) for n in counts.groups ())
            expected = (len (kinds), kinds.count ("toggle"), kinds.count ("choice"),
                        len (kinds) - kinds.count ("toggle") - kinds.count ("choice"))
            check ((properties, switches, choices, formatted) == expected,
                   "Ardour sees %d parameters, %d switches, %d choices, %d with a unit's format; the table publishes "
                   "%d, %d, %d, %d" % ((properties, switches, choices, formatted) + expected))
        except Failure as failure:
            print ("FAIL: %s" % failure)
            failures.append ("counts")
        found = parse_descriptors (output)
        for label, expected in DESCRIPTORS.items ():
            try:
                check (label in found, "Ardour lists no parameter labelled %s" % label)
                got = found[label]
                for key in ("toggled", "enumeration"):
                    check (got[key] == expected[key], "%s: Ardour says %s=%s, expected %s" % (label, key, got[key], expected[key]))
                if expected["format"] is not None:
                    check (expected["format"] in got["format"],
                           "%s: Ardour renders it as \"%s\", without \"%s\"" % (label, got["format"], expected["format"]))
            except Failure as failure:
                print ("FAIL: %s" % failure)
                failures.append (label)

        exported = os.path.join (work, "export")
        ardour.export ("%s:%s:0" % (TRACK, TRACK), exported)
        try:
            session.check_hits ("%s, mute automated off-on-off" % TRACK, os.path.join (exported, TRACK + ".wav"), SOUNDING)
        except Failure as failure:
            print ("FAIL: %s" % failure)
            failures.append ("automation")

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
    run_script (main, 3, __doc__)
