#!/usr/bin/env bash
# Hosts the built LV2 bundle in jalv, an outside host, against a JACK server on its dummy
# backend: it must instantiate and show its ports, and with a kit in its state (the pads on
# their default output buses, multi-out off, so every pad belongs on Main) a note sent in by a
# JACK MIDI sequencer must sound on the main output pair, recorded with jack_rec.
set -euo pipefail
LV2_PATH=$(realpath "$1")   # lilv wants an absolute path
export LV2_PATH
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../scripts/processes.sh
. "$here/../scripts/processes.sh"
work=$(mktemp -d)
export HOME="$work"
export JACK_NO_AUDIO_RESERVATION=1
JACK_DEFAULT_SERVER=$(process_jack_server_name)
export JACK_DEFAULT_SERVER
# Headless, for certain: with no DISPLAY JUCE (in the plug-in) connects to :0 if a server is
# there, another test's virtual display perhaps, and Xlib ends jalv when that display closes. A
# display number nothing serves makes the plug-in run without one, as on a machine with no X.
export DISPLAY=:64999
unset WAYLAND_DISPLAY
rate=48000
process_teardown_on_exit 'rm -rf "$work"'
fail() { echo "FAIL: $*"; for log in jalv jackd; do echo "--- $log"; tail -20 "$work/$log.log" 2> /dev/null || true; done; exit 1; }

process_start jackd jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r $rate -p 256 > "$work/jackd.log" 2>&1
timeout -k 2 40 jack_wait -w -t 30 > /dev/null || fail "the JACK server did not start"

# The state: one pad on note 36 with a sample the test writes, saved the way JUCE's LV2
# wrapper saves it (one string property holding the instrument's blob).
KESTRELBOX_HOST_TESTS="$here" python3 - "$work/state" "$work/kick.wav" $rate <<'EOF'
import os, sys
sys.path.insert (0, os.environ.get ("KESTRELBOX_HOST_TESTS", "."))
from kestrelbox_state import juce_base64, juce_blob, write_sample
folder, sample, rate = sys.argv[1], sys.argv[2], int (sys.argv[3])
write_sample (sample, 220.0, rate)
blob = juce_blob ('<KestrelboxState numPads="12"><Pad index="0" name="Kick" midiNote="36" samplePath="%s"/></KestrelboxState>' % sample)
uri = "https://kestrelbox.org/plugins/kestrelbox"
os.makedirs (folder)
prefixes = ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
            "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n")
with open (os.path.join (folder, "manifest.ttl"), "w") as f:
    f.write (prefixes + "<state.ttl>\n\tlv2:appliesTo <%s> ;\n\ta pset:Preset ;\n\trdfs:seeAlso <state.ttl> .\n" % uri)
with open (os.path.join (folder, "state.ttl"), "w") as f:
    f.write (prefixes + '<>\n\ta pset:Preset ;\n\tlv2:appliesTo <%s> ;\n\tstate:state [\n\t\t<%s:StateString> "%s"\n\t] .\n'
             % (uri, uri, juce_base64 (blob)))
EOF

# jalv reads commands from its input and quits at its end, so its input is a pipe the script
# holds open (for reading and writing, so that opening it never blocks) until jalv is stopped.
mkfifo "$work/jalv.in"
exec 3<> "$work/jalv.in"
started=$(date +%s%N)
process_start --input "$work/jalv.in" jalv \
    jalv -l "$work/state" -n kestrelbox-jalv https://kestrelbox.org/plugins/kestrelbox > "$work/jalv.log" 2>&1
host=$PROCESS_PID
process_jack_port_up kestrelbox-jalv:audio_out_2 || fail "jalv's outputs did not show within 30 s"
ready=$(date +%s%N)
ports=$(timeout -k 2 10 jack_lsp 2> /dev/null | grep -c '^kestrelbox-jalv:' || true)
[ "$ports" -ge 14 ] || fail "jalv showed $ports ports of the plug-in"
echo "jalv: the plug-in's ports were up $(( (ready - started) / 1000000 )) ms after jalv started (launch, instantiation, state and JACK registration)"

# Note 36 at the start of every half second.
process_start jack_midiseq jack_midiseq kestrelbox-notes $((rate / 2)) 0 36 $((rate / 20)) > "$work/midiseq.log" 2>&1
process_jack_port_up kestrelbox-notes:out || fail "the MIDI sequencer's port did not show"
timeout -k 2 10 jack_connect kestrelbox-notes:out kestrelbox-jalv:in || fail "could not connect the sequencer to jalv"
# One second of the dummy backend's clock; the bound is for a server that stopped running.
process_bounded 30 jack_rec jack_rec -f "$work/main.wav" -d 1 -b 16 kestrelbox-jalv:audio_out_1 kestrelbox-jalv:audio_out_2 \
    > "$work/rec.log" 2>&1 || fail "jack_rec did not record (status $?)"

! process_ended "$host" || { process_wait "$host" 1 || true; fail "jalv ended by itself with status $PROCESS_STATUS"; }
process_stop "$host"
exec 3>&-
grep -E "^(Plugin|JACK Name|Sample rate):" "$work/jalv.log" || true

KESTRELBOX_HOST_TESTS="$here" python3 - "$work/main.wav" $rate <<'EOF'
import os, sys
sys.path.insert (0, os.environ["KESTRELBOX_HOST_TESTS"])
from kestrelbox_state import peak, read_wav
audio = read_wav (sys.argv[1], int (sys.argv[2]))
level = peak (audio)
print ("jalv: main output pair peak %.3f over %.2f s" % (level, len (audio[0]) / int (sys.argv[2])))
if len (audio) != 2 or level < 0.05:
    print ("FAIL: the main output pair stays silent with the note sent in")
    sys.exit (1)
# The sample peaks at 0.8 and the pad is centred: both channels alike, below full scale.
spread = max (abs (l - r) for l, r in zip (audio[0], audio[1]))
if level > 0.95 or spread > 2e-3:
    print ("FAIL: the main pair is not the pad's sound (peak %.4g, channels differ by %.4g)" % (level, spread))
    sys.exit (1)
EOF
echo "jalv ran the plug-in with $ports JACK ports until stopped; the note sounded on the main pair"
