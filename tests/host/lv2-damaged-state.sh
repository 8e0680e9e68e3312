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
work=$(mktemp -d)
export HOME="$work"
# No demo kit to be found: an instance that keeps its defaults is then silent, so any sound
# would be the damaged state's.
export KESTRELBOX_DATA_DIR="$work/no-data"
export JACK_NO_AUDIO_RESERVATION=1
# Its own fixed server name (see lv2-in-jalv.sh for why it never varies between runs).
export JACK_DEFAULT_SERVER="kestrelbox-damaged-state-server"
unset DISPLAY WAYLAND_DISPLAY
rate=48000
uri="https://kestrelbox.org/plugins/kestrelbox"

pids=()
# Bounded: TERM, then KILL whatever is left after two seconds; only our own processes.
stop_pids()
{
    local p
    for p in "$@"; do kill -TERM "$p" 2>/dev/null || true; done
    for _ in $(seq 1 20); do
        local alive=0
        for p in "$@"; do kill -0 "$p" 2>/dev/null && alive=1; done
        [ $alive -eq 0 ] && break
        sleep 0.1
    done
    for p in "$@"; do kill -KILL "$p" 2>/dev/null || true; done
    for p in "$@"; do wait "$p" 2>/dev/null || true; done
}
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r $rate -p 256 > "$work/jackd.log" 2>&1 &
jack_pid=$!
cleanup()
{
    stop_pids "${pids[@]}"
    stop_pids $jack_pid
    rm -rf "$work"
}
trap cleanup EXIT
timeout 10 jack_wait -w -t 10 > /dev/null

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

jack_midiseq kestrelbox-damaged-notes $((rate / 2)) 0 36 $((rate / 20)) > "$work/midiseq.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do jack_lsp 2>/dev/null | grep -q '^kestrelbox-damaged-notes:out$' && break; sleep 0.025; done

failed=0
for name in negative huge beyond-text random-bytes; do
    client="kestrelbox-damaged-$name"
    log="$work/$name.log"
    # jalv reads commands from its input and quits at its end, so keep the input open.
    ( sleep 4 | timeout -s INT -k 2 3 jalv -l "$work/$name" -n "$client" "$uri" > "$log" 2>&1 ) &
    host=$!
    for _ in $(seq 1 200); do
        jack_lsp 2>/dev/null | grep -q "^$client:audio_out_2\$" && break
        kill -0 $host 2>/dev/null || break
        sleep 0.025
    done
    ports=$(jack_lsp 2>/dev/null | grep -c "^$client:" || true)
    level="none"
    if [ "$ports" -ge 14 ]; then
        timeout 5 jack_connect kestrelbox-damaged-notes:out "$client:in" || true
        timeout 5 jack_rec -f "$work/$name.wav" -d 1 -b 16 "$client:audio_out_1" "$client:audio_out_2" > "$work/rec.log" 2>&1 || true
        level=$(KESTRELBOX_HOST_TESTS="$here" python3 -c "
import os, sys
sys.path.insert (0, os.environ['KESTRELBOX_HOST_TESTS'])
from kestrelbox_state import peak, read_wav
print ('%.4f' % peak (read_wav (sys.argv[1], int (sys.argv[2]))))" "$work/$name.wav" $rate 2>&1 || echo unreadable)
    fi
    status=0
    wait $host || status=$?
    problems=()
    [ "$status" -eq 124 ] || problems+=("jalv ended by itself with status $status")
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
