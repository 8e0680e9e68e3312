#!/usr/bin/env bash
# End to end through the real standalone application, driven the way a user drives it:
#  1. a knob dragged with the mouse (xdotool) shows its value in place of its caption while it
#     is held, read from screenshots of the window (the caption's pixels change while dragging
#     and come back once the pointer has gone, and the knob itself stays turned);
#  2. a pad chosen with a number key and played with Space reaches the JACK output.
#   standalone-knob-and-keys.sh APP KIT ARTEFACT_FOLDER
set -euo pipefail
app="$1"; kit="$2"; artefacts="$3"
# shellcheck source-path=SCRIPTDIR source=processes.sh
. "$(dirname "$0")/processes.sh"

work=$(mktemp -d)
export HOME="$work"   # nothing remembered: the window opens at 960 x 600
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

# The editor sits below the wrapper's 30-pixel title bar, 4 pixels in. At 960 x 600 the sample
# editor's Attack knob spans (511, 155) to (620, 194) and its caption the 17 rows under it.
ox=4; oy=30
knob_x=$((ox + 565)); knob_y=$((oy + 174))
caption="100x14+$((ox + 515))+$((oy + 196))"
knob_box="40x36+$((ox + 545))+$((oy + 156))"
away_x=$((ox + 200)); away_y=$((oy + 17))   # the header between the name and the voice count

# Each step bounded: an X server or window manager that stopped answering fails the test.
xdo() { timeout -k 2 10 xdotool "$@"; }
shot() { timeout -k 2 20 import -window "$window" "$work/$1.png" 2>/dev/null || fail "no screenshot"; }
differ() { # differing pixels of a region in two shots
    { timeout -k 2 20 compare -metric AE "$work/$1.png[$3]" "$work/$2.png[$3]" null: 2>&1 || true; } | awk '{ print int($1) }'
}

# Wait (up to 30 s) for the program's report that the kit is in, then a picture at rest.
for _ in $(seq 1 300); do
    grep -q "^Kestrelbox: opened" "$work/app.log" 2>/dev/null && break
    sleep 0.1
done
xdo mousemove --window "$window" "$away_x" "$away_y"
sleep 0.3
shot rest

# Press on the knob and drag it up; hold it and take the picture mid-drag.
xdo mousemove --window "$window" "$knob_x" "$knob_y" mousedown 1
for step in 1 2 3 4 5 6; do
    xdo mousemove --window "$window" "$knob_x" $((knob_y - 8 * step))
    sleep 0.03
done
changed=0
for _ in $(seq 1 50); do   # the window repaints on its own timer: retry until it has
    sleep 0.1
    shot dragging
    changed=$(differ rest dragging "$caption")
    [ "$changed" -gt 40 ] && break
done
xdo mouseup 1
xdo mousemove --window "$window" "$away_x" "$away_y"
back=1
for _ in $(seq 1 50); do
    sleep 0.1
    shot after
    back=$(differ rest after "$caption")
    [ "$back" -lt 10 ] && break
done
turned=$(differ rest after "$knob_box")
mkdir -p "$artefacts"
cp "$work/dragging.png" "$artefacts/standalone-knob-dragged.png"
echo "caption pixels changed while dragging: $changed; after: $back; knob pixels changed: $turned"
[ "$changed" -gt 40 ] || fail "the knob's caption did not change while it was dragged"
[ "$back" -lt 10 ] || fail "the caption did not come back once the pointer left"
[ "$turned" -gt 40 ] || fail "the knob did not turn"

# Keyboard: focus the window (a click on the header's empty part), 2 selects the second pad,
# Space plays it. The recording's first part must be silent, its rest must not.
xdo mousemove --window "$window" "$away_x" "$away_y" click 1
# shellcheck disable=SC2086
process_start jack_rec jack_rec -f "$work/keys.wav" -d 4 -b 32 $out_ports > "$work/rec.log" 2>&1
rec_pid=$PROCESS_PID
process_jack_port_up jackrec:input1 30 connected || fail "jack_rec did not connect to the outputs"
sleep 0.8
xdo key 2
xdo keydown space
sleep 0.3
xdo keyup space
# Its length on the dummy backend's clock; the bound is for a server that stopped running.
process_wait "$rec_pid" 30 || fail "jack_rec did not end"
[ -s "$work/keys.wav" ] || fail "nothing was recorded from the application's outputs"
before=$(sox "$work/keys.wav" -n trim 0 0.5 stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
peak=$(sox "$work/keys.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
echo "peak before the key: $before; with it: $peak"
awk -v p="$before" 'BEGIN { exit !(p < 0.01) }' || fail "the output was not silent before the key"
awk -v p="$peak" 'BEGIN { exit !(p > 0.05) }' || fail "Space did not play the selected pad"
echo "a dragged knob showed its value, and Space played the selected pad"
