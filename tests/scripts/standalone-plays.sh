#!/usr/bin/env bash
# End to end through the real standalone application: a JACK server on its dummy backend, the
# application started with a kit, a click on the first pad tile, and the sound checked at the
# application's JACK outputs. A screenshot of the window is kept as an artefact.
#   standalone-plays.sh APP KIT ARTEFACT_FOLDER
set -euo pipefail
app="$1"; kit="$2"; artefacts="$3"
# shellcheck source-path=SCRIPTDIR source=processes.sh
. "$(dirname "$0")/processes.sh"

work=$(mktemp -d)
export HOME="$work"
export JACK_NO_AUDIO_RESERVATION=1
JACK_DEFAULT_SERVER=$(process_jack_server_name)
export JACK_DEFAULT_SERVER
process_teardown_on_exit 'rm -rf "$work"'
fail() { echo "FAIL: $*"; echo "--- application log"; tail -20 "$work/app.log" 2>/dev/null || true; exit 1; }

process_display_start || exit 1
process_start jackd jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1
timeout -k 2 40 jack_wait -w -t 30 > /dev/null || fail "the JACK server did not start"

process_start kestrelbox "$app" "$kit" > "$work/app.log" 2>&1
app_pid=$PROCESS_PID

# Up to 30 s for the window and the outputs: a loaded machine starts the program slowly.
window=""
for _ in $(seq 1 150); do
    process_ended "$app_pid" && fail "the application exited"
    window=$(timeout -k 2 10 xdotool search --name '^Kestrelbox$' 2>/dev/null | head -n 1 || true)
    ports=$(timeout -k 2 10 jack_lsp 2>/dev/null | grep -c ':out_' || true)
    [ -n "$window" ] && [ "$ports" -ge 2 ] && break
    sleep 0.2
done
[ -n "$window" ] || fail "no window named Kestrelbox"
out_ports=$(timeout -k 2 10 jack_lsp | grep ':out_' | head -n 2 | tr '\n' ' ')
[ -n "$out_ports" ] || fail "the application has no JACK outputs"
# The program reports the kit argument once it has loaded it: wait (up to 30 s) for that.
for _ in $(seq 1 300); do
    grep -q "^Kestrelbox: opened" "$work/app.log" 2>/dev/null && break
    sleep 0.1
done

# shellcheck disable=SC2086
process_start jack_rec jack_rec -f "$work/out.wav" -d 5 -b 32 $out_ports > "$work/rec.log" 2>&1
rec_pid=$PROCESS_PID
process_jack_port_up jackrec:input1 30 connected || fail "jack_rec did not connect to the outputs"

# The editor sits below the wrapper's 30-pixel title bar and a 4-pixel border; tile 1 spans
# (6, 66) to (127, 181) in the editor at its opening size.
timeout -k 2 10 xdotool mousemove --window "$window" 70 170 click 1
sleep 1
mkdir -p "$artefacts"
timeout -k 2 20 import -window root "$artefacts/standalone-960x600.png" 2>/dev/null || true
# Five seconds of the dummy backend's clock; the bound is for a server that stopped running.
process_wait "$rec_pid" 30 || fail "jack_rec did not end"

[ -s "$work/out.wav" ] || fail "nothing was recorded from the application's outputs"
peak=$(sox "$work/out.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
echo "peak at the main output after the click: $peak"
awk -v p="$peak" 'BEGIN { exit !(p > 0.05) }' || fail "the main output stayed silent after the click"
echo "audio reached the main output"
