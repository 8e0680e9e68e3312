#!/usr/bin/env python3
"""The LV2 Turtle step (cmake/FixLv2Turtle.cmake) on small bundles this test writes: each case
is one parameter as JUCE's generator writes it and the facts the settings table gives for it,
with what the rewritten resource must say, or the error the step must stop with. Every result
must parse (sordi), and a second run must change nothing.

The instrument publishes no choice or whole-number parameter today; these cases are how the
step's handling of them is checked.

Usage: lv2-turtle-facts.py <FixLv2Turtle.cmake>
"""

import os
import shutil
import sys
import tempfile

sys.path.insert (0, os.path.dirname (os.path.abspath (__file__)))
from bounded_process import run_bounded, run_script   # noqa: E402
from kestrelbox_state import Failure, check   # noqa: E402

PREFIXES = "".join ("@prefix %s: <%s> .\n" % p for p in (
    ("atom", "http://lv2plug.in/ns/ext/atom#"), ("doap", "http://usefulinc.com/ns/doap#"), ("lv2", "http://lv2plug.in/ns/lv2core#"),
    ("patch", "http://lv2plug.in/ns/ext/patch#"), ("pg", "http://lv2plug.in/ns/ext/port-groups#"),
    ("plug", "https://example.org/kbx:"), ("rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"),
    ("rdfs", "http://www.w3.org/2000/01/rdf-schema#"), ("units", "http://lv2plug.in/ns/extensions/units#")))


def juce_parameter (iri, label, default, minimum, maximum, points = ()):
    """A parameter as JUCE 7.0.5's generator writes it (scale points at normalised values)."""
    text = ("plug:%s\n\ta lv2:Parameter ;\n\trdfs:label \"%s\" ;\n\tpg:group plug:pad1 ;\n\trdfs:range atom:Float ;\n"
            "\tlv2:default %s ;\n\tlv2:minimum %s ;\n\tlv2:maximum %s" % (iri, label, default, minimum, maximum))
    if points:
        text += "\t ;\n\tlv2:portProperty lv2:enumeration ;\n\tlv2:scalePoint "
        text += ", ".join ("[\n\t\trdfs:label \"%s\" ;\n\t\trdf:value %s ;\n\t]" % p for p in points)
    return text + " .\n\n"


def bundle_text (parameters):
    return (PREFIXES + "\n" + "".join (parameters)
            + "<https://example.org/kbx>\n\ta lv2:InstrumentPlugin ;\n\tpatch:writable\n\t\tplug:x ;\n"
            "\tlv2:port [\n\t\ta lv2:OutputPort , lv2:AudioPort ;\n\t\tlv2:index 0 ;\n"
            "\t\tlv2:symbol \"out\" ;\n\t\tlv2:name \"Out\" ;\n\t] .\n")


def facts_text (entries):
    out = ""
    for iri, kind_unit, choices in entries:
        out += 'set(kbx_%s "%s")\n' % (iri, kind_unit)
        if choices is not None:
            out += 'set(kbx_%s_choices "%s")\n' % (iri, choices)
    return out + 'set(KESTRELBOX_PARAMETERS "%s")\n' % ";".join (e[0] for e in entries)


# name, JUCE's parameter resources, facts (iri, "kind;unit", choices or None),
# what the result must hold (or, for a case that must fail, the error), what it must not.
CASES = [
    ("a switch", [juce_parameter ("pad1_mute", "Pad 1 Mute", 0, 0, 1, (("Off", 0), ("On", 1)))],
     [("pad1_mute", "toggle;none", "0;Off;1;On")],
     ["rdfs:range atom:Bool ;", "rdfs:label \"Off\" ;\n\t\trdf:value 0 ;", "rdfs:label \"On\" ;\n\t\trdf:value 1 ;"],
     ["atom:Float", "units:unit", "portProperty", "pg:group"]),
    ("a choice over a range that is not 0..1", [juce_parameter ("pad1_bus", "Pad 1 Output", 0, 0, 2, (("Main", 0), ("Kick", 0.5), ("Snare", 1)))],
     [("pad1_bus", "choice;none", "0;Main;1;Kick;2;Snare")],
     ["rdfs:range atom:Int ;", "rdfs:label \"Kick\" ;\n\t\trdf:value 1 ;", "rdfs:label \"Snare\" ;\n\t\trdf:value 2 ;",
      "lv2:minimum 0 ;\n\tlv2:maximum 2 ;"],
     ["rdf:value 0.5", "units:unit", "atom:Float"]),
    ("a choice with negative values", [juce_parameter ("pad1_choke", "Pad 1 Choke Group", -1, -1, 1, (("None", 0), ("0", 0.5), ("1", 1)))],
     [("pad1_choke", "choice;none", "-1;None;0;0;1;1")],
     ["rdfs:range atom:Int ;", "rdfs:label \"None\" ;\n\t\trdf:value -1 ;", "lv2:default -1 ;"], ["rdf:value 0.5"]),
    ("a whole number", [juce_parameter ("pad1_poly", "Pad 1 Polyphony", 4, 1, 16)],
     [("pad1_poly", "integer;none", None)],
     ["rdfs:range atom:Int ;", "units:unit plug:unit_count ;", "plug:unit_count\n\ta units:Unit ;", "units:render \"%.0f\" ."],
     ["scalePoint"]),
    ("a number with no unit", [juce_parameter ("pad1_pan", "Pad 1 Pan", 0, -1, 1)], [("pad1_pan", "real;none", None)],
     ["rdfs:range atom:Float ;", "units:unit plug:unit_number ;", "units:render \"%.2f\" ."], ["scalePoint"]),
    ("a level in dB", [juce_parameter ("pad1_thr", "Pad 1 Threshold", -12, -60, 0)],
     [("pad1_thr", "real;decibels", None)], ["rdfs:range atom:Float ;", "units:unit units:db ;"], ["scalePoint"]),
    ("units the vocabulary has", [juce_parameter ("a", "A", 1, 0, 2), juce_parameter ("b", "B", 0, -24, 24),
                                  juce_parameter ("c", "C", 100, 20, 20000), juce_parameter ("d", "D", 0.1, 0, 2),
                                  juce_parameter ("e", "E", 36, 0, 127)],
     [("a", "real;factor", None), ("b", "real;semitones", None), ("c", "real;hertz", None), ("d", "real;seconds", None),
      ("e", "integer;midiNote", None)],
     ["units:unit units:coef ;", "units:unit units:semitone12TET ;", "units:unit units:hz ;", "units:unit units:s ;",
      "units:unit units:midiNote ;"], []),
    ("a ratio, rendered by the bundle's own unit", [juce_parameter ("r", "Ratio", 4, 1, 20)], [("r", "real;ratio", None)],
     ["units:unit plug:unit_ratio ;", "units:render \"%.1f:1\" ."], []),
    ("a label with a quote", [juce_parameter ("q", 'Pad "1" Level', 0, 0, 1)], [("q", "real;factor", None)],
     ['rdfs:label "Pad \\"1\\" Level" ;'], []),
    ("a parameter the table does not publish", [juce_parameter ("ghost", "Ghost", 0, 0, 1)], [("other", "real;none", None)],
     "the bundle has a parameter ghost the settings table does not publish", None),
    ("a published parameter missing from the bundle", [juce_parameter ("a", "A", 0, 0, 1)],
     [("a", "real;none", None), ("b", "real;none", None)],
     "the bundle describes 1 parameters, the settings table publishes 2", None),
    ("a unit with no LV2 name", [juce_parameter ("a", "A", 0, 0, 1)], [("a", "real;furlongs", None)],
     "has a unit furlongs with no LV2 name", None),
    ("a switch without its two choices", [juce_parameter ("m", "M", 0, 0, 1)], [("m", "toggle;none", "0;Off")],
     "names fewer than two choices", None),
]


def run_step (script, bundle, facts):
    return run_bounded (["cmake", "-DBUNDLE=" + bundle, "-DFACTS=" + facts, "-P", script], 60)


def main (script):
    work = tempfile.mkdtemp (prefix = "kestrelbox-lv2-turtle-")
    failures = []
    try:
        for k, (name, parameters, facts, holds, lacks) in enumerate (CASES):
            try:
                bundle = os.path.join (work, "case%d.lv2" % k)
                os.makedirs (bundle)
                dsp = os.path.join (bundle, "dsp.ttl")
                with open (dsp, "w", encoding = "utf-8") as f:
                    f.write (bundle_text (parameters))
                facts_file = os.path.join (work, "case%d-facts.cmake" % k)
                with open (facts_file, "w", encoding = "utf-8") as f:
                    f.write (facts_text (facts))

                status, stdout, stderr = run_step (script, bundle, facts_file)
                if isinstance (holds, str):
                    check (status != 0, "the step accepted it")
                    said = " ".join (stderr.split ())
                    check (holds in said, "the step failed without saying \"%s\":\n%s" % (holds, stderr))
                    print ("%s: refused (%s)" % (name, holds))
                    continue
                check (status == 0, "the step failed:\n" + stdout + stderr)
                with open (dsp, encoding = "utf-8") as f:
                    text = f.read ()
                for wanted in holds:
                    check (wanted in text, "the Turtle lacks %r:\n%s" % (wanted, text))
                resources = text[text.index ("\n\n") + 2:text.index ("<https://example.org/kbx>")]
                for unwanted in lacks:
                    check (unwanted not in resources, "the parameters still hold %r:\n%s" % (unwanted, resources))
                status, _, parse_errors = run_bounded (["sordi", "-o", "ntriples", dsp], 30)
                check (status == 0 and "error" not in parse_errors,
                       "sordi cannot parse the result:\n%s\n%s" % (parse_errors, text))

                status, stdout, stderr = run_step (script, bundle, facts_file)
                check (status == 0, "the second run failed:\n" + stdout + stderr)
                with open (dsp, encoding = "utf-8") as f:
                    check (f.read () == text, "a second run changed the Turtle")
                print ("%s: described, parses, unchanged by a second run" % name)
            except Failure as failure:
                print ("FAIL: %s: %s" % (name, failure))
                failures.append (name)
        check (not failures, "failed: " + ", ".join (failures))
        print ("PASS")
        return 0
    except Failure as failure:
        print ("FAIL: %s" % failure)
        return 1
    finally:
        shutil.rmtree (work, ignore_errors = True)


if __name__ == "__main__":
    run_script (main, 1, __doc__)
