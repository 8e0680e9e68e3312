#!/usr/bin/env bash
# jalv restoring a saved state whose string is damaged: a size prefix that is negative, or far
# larger than the text after it. The framework's base64 reader would allocate that size before
# the instrument sees the state and abort the host with bad_alloc. Each case must leave jalv
# running until it is stopped, the plug-in up with its ports, a message on stderr naming the
# damage, and the defaults in place: the characters after the prefix are a real kit's state
# (a pad on note 36 with a sample), so a note sent in must stay silent. A last case has a
# sound prefix in front of random bytes: the instrument itself refuses it, with the same result.
set -euo pipefail
LV2_PATH=$(realpath "$1")   # lilv wants an absolute path
export LV2_PATH
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../scripts/processes.sh
. "$here/../scripts/processes.sh"
work=$(mktemp -d)
export HOME="$work"
# No demo kit to be found: an instance that keeps its defaults is then silent, so any sound
# would be the damaged state's.
export KESTRELBOX_DATA_DIR="$work/no-data"
export JACK_NO_AUDIO_RESERVATION=1
JACK_DEFAULT_SERVER=$(process_jack_server_name)
export JACK_DEFAULT_SERVER
# Headless, for certain: a display number nothing serves (see lv2-in-jalv.sh), so that the
# plug-in never reaches another test's virtual display, whose closing would end jalv.
export DISPLAY=:64999
unset WAYLAND_DISPLAY
rate=48000
uri="https://kestrelbox.org/plugins/kestrelbox"
process_teardown_on_exit 'rm -rf "$work"'

process_start jackd jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r $rate -p 256 > "$work/jackd.log" 2>&1
timeout -k 2 40 jack_wait -w -t 30 > /dev/null || { echo "FAIL: the JACK server did not start"; tail -20 "$work/jackd.log"; exit 1; }

# One state folder per damaged prefix, written the way JUCE's LV2 wrapper saves a state.
KESTRELBOX_HOST_TESTS="$here" python3 - "$work" $rate "$uri" <<'PY'
import os, random, sys
sys.path.insert (0, os.environ["KESTRELBOX_HOST_TESTS"])
from kestrelbox_state import juce_base64, juce_blob, write_sample
work, rate, uri = sys.argv[1], int (sys.argv[2]), sys.argv[3]
sample = os.path.join (work, "kick.wav")
write_sample (sample, 220.0, rate)
blob = juce_blob ('<KestrelboxState numPads="12"><Pad index="0" name="Kick" midiNote="36" samplePath="%s"/></KestrelboxState>' % sample)
chars = juce_base64 (blob).partition (".")[2]
prefixes = ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
            "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n")
random_chars = juce_base64 (bytes (random.Random (5).randrange (256) for _ in range (len (blob)))).partition (".")[2]
for name, size, body in (("negative", "-5", chars), ("huge", "2147483647", chars), ("beyond-text", str (len (blob) + 64), chars),
                         ("random-bytes", str (len (blob)), random_chars)):
    folder = os.path.join (work, name)
    os.makedirs (folder)
    with open (os.path.join (folder, "manifest.ttl"), "w") as f:
        f.write (prefixes + "<state.ttl>\n\tlv2:appliesTo <%s> ;\n\ta pset:Preset ;\n\trdfs:seeAlso <state.ttl> .\n" % uri)
    with open (os.path.join (folder, "state.ttl"), "w") as f:
        f.write (prefixes + '<>\n\ta pset:Preset ;\n\tlv2:appliesTo <%s> ;\n\tstate:state [\n\t\t<%s:StateString> "%s.%s"\n\t] .\n'
                 % (uri, uri, size, body))
PY

process_start jack_midiseq jack_midiseq kestrelbox-damaged-notes $((rate / 2)) 0 36 $((rate / 20)) > "$work/midiseq.log" 2>&1
# Silence proves nothing unless the notes are there to be played.
process_jack_port_up kestrelbox-damaged-notes:out || { echo "FAIL: the MIDI sequencer's port did not show"; exit 1; }

failed=0
for name in negative huge beyond-text random-bytes; do
    client="kestrelbox-damaged-$name"
    log="$work/$name.log"
    # jalv reads commands from its input and quits at its end, so its input is a pipe the
    # script holds open (for reading and writing, so that opening it never blocks) until jalv
    # is stopped.
    mkfifo "$work/$name.in"
    exec 3<> "$work/$name.in"
    process_start --input "$work/$name.in" jalv jalv -l "$work/$name" -n "$client" "$uri" > "$log" 2>&1
    host=$PROCESS_PID
    # Up to 30 s for its ports: a loaded machine starts jalv slowly.
    for _ in $(seq 1 300); do
        timeout -k 2 10 jack_lsp 2>/dev/null | grep -q "^$client:audio_out_2\$" && break
        process_ended "$host" && break
        sleep 0.1
    done
    ports=$(timeout -k 2 10 jack_lsp 2>/dev/null | grep -c "^$client:" || true)
    level="none"
    if [ "$ports" -ge 14 ]; then
        timeout -k 2 10 jack_connect kestrelbox-damaged-notes:out "$client:in" || true
        # One second of the dummy backend's clock; the bound is for a server that stopped running.
        process_bounded 30 jack_rec jack_rec -f "$work/$name.wav" -d 1 -b 16 "$client:audio_out_1" "$client:audio_out_2" \
            > "$work/rec.log" 2>&1 || true
        level=$(KESTRELBOX_HOST_TESTS="$here" python3 -c "
import os, sys
sys.path.insert (0, os.environ['KESTRELBOX_HOST_TESTS'])
from kestrelbox_state import peak, read_wav
print ('%.4f' % peak (read_wav (sys.argv[1], int (sys.argv[2]))))" "$work/$name.wav" $rate 2>&1 || echo unreadable)
    fi
    problems=()
    if process_ended "$host"; then
        process_wait "$host" 1 || true
        problems+=("jalv ended by itself with status $PROCESS_STATUS")
    fi
    process_stop "$host"
    exec 3>&-
    [ "$ports" -ge 14 ] || problems+=("the plug-in showed $ports ports")
    if [ "$name" != random-bytes ]; then
        grep -q "saved state is damaged" "$log" || problems+=("no message about the damaged state")
    fi
    [ "$level" = "0.0000" ] || problems+=("the main pair was not silent (peak $level): the damaged state was used")
    said=$(grep -m1 'saved state is damaged' "$log" || true)
    if [ ${#problems[@]} -eq 0 ]; then
        echo "$name: jalv kept running, $ports ports, defaults${said:+, said: $said}"
    else
        failed=1
        echo "FAIL: $name: $(IFS=';'; echo "${problems[*]}")"
        cat "$log"
    fi
done
exit $failed
