#!/usr/bin/env bash
# The types of the values the LV2 plug-in sends its host. jalv (with its GTK front end, on a
# virtual display, so that it passes the plug-in's messages on and can print them) restores a
# state that sets a pad's mute, its compressor threshold and the limiter; applying it, the
# plug-in reports every parameter to the host with a patch:Set. Each value must be of the type
# the bundle declares for it, from the settings table's facts file (the one the build's Turtle
# step reads): a switch's an atom:Bool, a whole number's or a choice's an atom:Int, any other a
# float; and the restored values must be the state's.
#   lv2-value-types.sh <folder holding Kestrelbox.lv2> <parameter facts>
set -euo pipefail
LV2_PATH=$(realpath "$1")   # lilv wants an absolute path
export LV2_PATH
facts=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../scripts/processes.sh
. "$here/../scripts/processes.sh"
work=$(mktemp -d)
export HOME="$work"
export KESTRELBOX_DATA_DIR="$work/no-data"
export JACK_NO_AUDIO_RESERVATION=1
JACK_DEFAULT_SERVER=$(process_jack_server_name)
export JACK_DEFAULT_SERVER
unset WAYLAND_DISPLAY
rate=48000
uri="https://kestrelbox.org/plugins/kestrelbox"
process_teardown_on_exit 'rm -rf "$work"'

process_display_start || { echo "FAIL: no virtual display"; exit 1; }
process_start jackd jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r $rate -p 256 > "$work/jackd.log" 2>&1
timeout -k 2 40 jack_wait -w -t 30 > /dev/null || { echo "FAIL: the JACK server did not start"; tail -20 "$work/jackd.log"; exit 1; }

# A state folder written the way JUCE's LV2 wrapper saves a state.
KESTRELBOX_HOST_TESTS="$here" python3 - "$work/state" "$uri" <<'PY'
import os, sys
sys.path.insert (0, os.environ["KESTRELBOX_HOST_TESTS"])
from kestrelbox_state import juce_base64, juce_blob
folder, uri = sys.argv[1], sys.argv[2]
os.makedirs (folder)
blob = juce_blob ('<KestrelboxState numPads="4" limiterEnabled="0">'
                  '<Pad index="0" name="Kick" midiNote="36" mute="1" compThreshold="-20"/></KestrelboxState>')
prefixes = ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
            "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n")
with open (os.path.join (folder, "manifest.ttl"), "w") as f:
    f.write (prefixes + "<state.ttl>\n\tlv2:appliesTo <%s> ;\n\ta pset:Preset ;\n\trdfs:seeAlso <state.ttl> .\n" % uri)
with open (os.path.join (folder, "state.ttl"), "w") as f:
    f.write (prefixes + '<>\n\ta pset:Preset ;\n\tlv2:appliesTo <%s> ;\n\tstate:state [\n\t\t<%s:StateString> "%s"\n\t] .\n'
             % (uri, uri, juce_base64 (blob)))
PY

parameters=$(grep -c -E '^set\(kbx_[A-Za-z0-9_]+ "[a-z]+;[A-Za-z]+"\)$' "$facts" || true)
[ "$parameters" -gt 0 ] || { echo "FAIL: $facts lists no parameters"; exit 1; }

# jalv reads commands from its input and quits at its end: a pipe the script holds open.
mkfifo "$work/jalv.in"
exec 3<> "$work/jalv.in"
# Its output line by line (not in blocks, as into any file), so that the count below is current.
process_start --input "$work/jalv.in" jalv stdbuf -oL jalv.gtk3 -d -l "$work/state" -n kestrelbox-value-types "$uri" > "$work/jalv.log" 2>&1
host=$PROCESS_PID
# Up to 60 s for every parameter's message: a loaded machine starts jalv and its window slowly.
for _ in $(seq 1 600); do
    [ "$(grep -c 'a patch:Set' "$work/jalv.log" || true)" -ge "$parameters" ] && break
    process_ended "$host" && break
    sleep 0.1
done
sleep 0.5   # the last message's remaining lines
process_stop "$host"
exec 3>&-

python3 - "$work/jalv.log" "$facts" "$uri" <<'PY'
import re, sys
log, facts, uri = sys.argv[1], sys.argv[2], sys.argv[3]
with open (facts, encoding = "utf-8") as f:
    kinds = dict (re.findall (r'^set\(kbx_([A-Za-z0-9_]+) "([a-z]+);[A-Za-z]+"\)$', f.read (), re.M))
with open (log, encoding = "utf-8", errors = "replace") as f:
    text = f.read ()
values = {}
for prop, value in re.findall (r"patch:property <" + re.escape (uri) + r":([A-Za-z0-9_]+)> ;\s*patch:value ([^\n]*?) \.\n", text):
    values[prop] = value

def type_of (literal):
    if literal in ("true", "false"):
        return "bool"
    if re.fullmatch (r'"[^"]*"\^\^xsd:float', literal):
        return "float"
    if re.fullmatch (r'-?\d+|"-?\d+"\^\^xsd:int', literal):
        return "int"
    return "other (%s)" % literal

declared = { "toggle": "bool", "integer": "int", "choice": "int", "real": "float" }
problems = []
missing = sorted (set (kinds) - set (values))
if missing:
    problems.append ("%d parameters sent no value (%s ...)" % (len (missing), ", ".join (missing[:5])))
wrong = [(p, kinds[p], v) for p, v in sorted (values.items ()) if p in kinds and type_of (v) != declared[kinds[p]]]
for p, kind, v in wrong[:10]:
    problems.append ("%s, a %s, was sent as %s" % (p, kind, v))
if len (wrong) > 10:
    problems.append ("... %d in all sent as the wrong type" % len (wrong))
# The state's own values, as the host receives them.
for prop, expected in (("pad1_mute", "true"), ("pad2_mute", "false"), ("limiterEnabled", "false"),
                       ("pad1_compThreshold", '"-20.0"^^xsd:float')):
    if values.get (prop) != expected:
        problems.append ("%s arrived as %s, not %s" % (prop, values.get (prop), expected))
counts = {}
for p, v in values.items ():
    counts[type_of (v)] = counts.get (type_of (v), 0) + 1
if problems:
    print ("FAIL: " + "; ".join (problems))
    sys.exit (1)
print ("%d values sent, each of its declared type (%s)" % (len (values), ", ".join ("%d %s" % (n, t) for t, n in sorted (counts.items ()))))
PY
