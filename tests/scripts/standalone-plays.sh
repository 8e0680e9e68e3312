#!/usr/bin/env bash
# End to end through the real standalone application: a JACK server on its dummy backend, the
# application started with a kit, a click on the first pad tile, and the sound checked at the
# application's JACK outputs. A screenshot of the window is kept as an artefact.
#   standalone-plays.sh APP KIT ARTEFACT_FOLDER
set -euo pipefail
app="$1"; kit="$2"; artefacts="$3"
if [ -z "${KESTRELBOX_IN_XVFB:-}" ]; then
    export KESTRELBOX_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

work=$(mktemp -d)
export HOME="$work"
export JACK_NO_AUDIO_RESERVATION=1
# One server name per script, not per run: JACK keeps a machine-wide table of eight server
# names and reclaims an entry only when a server of the same name finds its owner gone, so
# names that never repeat fill the table with every run that was killed.
export JACK_DEFAULT_SERVER="kestrelbox-test"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- application log"; tail -20 "$work/app.log" 2>/dev/null || true; exit 1; }

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
pids+=($!)
jack_wait -w -t 10 > /dev/null || fail "the JACK server did not start"

"$app" "$kit" > "$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)

window=""
for _ in $(seq 1 100); do
    kill -0 "$app_pid" 2>/dev/null || fail "the application exited"
    window=$(xdotool search --name '^Kestrelbox$' 2>/dev/null | head -n 1 || true)
    ports=$(jack_lsp 2>/dev/null | grep -c ':out_' || true)
    [ -n "$window" ] && [ "$ports" -ge 2 ] && break
    sleep 0.2
done
[ -n "$window" ] || fail "no window named Kestrelbox"
out_ports=$(jack_lsp | grep ':out_' | head -n 2 | tr '\n' ' ')
[ -n "$out_ports" ] || fail "the application has no JACK outputs"
sleep 1   # let the kit argument load

# shellcheck disable=SC2086
jack_rec -f "$work/out.wav" -d 3 -b 32 $out_ports > "$work/rec.log" 2>&1 &
rec_pid=$!
pids+=($rec_pid)
sleep 0.5

# The editor sits below the wrapper's 30-pixel title bar and a 4-pixel border; tile 1 spans
# (6, 66) to (127, 181) in the editor at its opening size.
xdotool mousemove --window "$window" 70 170 click 1
sleep 1
mkdir -p "$artefacts"
import -window root "$artefacts/standalone-960x600.png" 2>/dev/null || true
wait "$rec_pid" || true

[ -s "$work/out.wav" ] || fail "nothing was recorded from the application's outputs"
peak=$(sox "$work/out.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
echo "peak at the main output after the click: $peak"
awk -v p="$peak" 'BEGIN { exit !(p > 0.05) }' || fail "the main output stayed silent after the click"
echo "audio reached the main output"
