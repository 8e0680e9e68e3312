#!/usr/bin/env bash
# End to end through the real standalone application, driven the way a user drives it:
#  1. a knob dragged with the mouse (xdotool) shows its value in place of its caption while it
#     is held, read from screenshots of the window (the caption's pixels change while dragging
#     and come back once the pointer has gone, and the knob itself stays turned);
#  2. a pad chosen with a number key and played with Space reaches the JACK output.
#   standalone-knob-and-keys.sh APP KIT ARTEFACT_FOLDER
set -euo pipefail
app="$1"; kit="$2"; artefacts="$3"
if [ -z "${KESTRELBOX_IN_XVFB:-}" ]; then
    export KESTRELBOX_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

work=$(mktemp -d)
export HOME="$work"   # nothing remembered: the window opens at 960 x 600
export JACK_NO_AUDIO_RESERVATION=1
# One server name per script, not per run: JACK keeps a machine-wide table of eight server
# names and reclaims an entry only when a server of the same name finds its owner gone, so
# names that never repeat fill the table with every run that was killed.
export JACK_DEFAULT_SERVER="kestrelbox-keys"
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

# The editor sits below the wrapper's 30-pixel title bar, 4 pixels in. At 960 x 600 the sample
# editor's Attack knob spans (511, 155) to (620, 194) and its caption the 17 rows under it.
ox=4; oy=30
knob_x=$((ox + 565)); knob_y=$((oy + 174))
caption="100x14+$((ox + 515))+$((oy + 196))"
knob_box="40x36+$((ox + 545))+$((oy + 156))"
away_x=$((ox + 480)); away_y=$((oy + 20))   # the header's empty middle

shot() { import -window "$window" "$work/$1.png" 2>/dev/null || fail "no screenshot"; }
differ() { # differing pixels of a region in two shots
    { compare -metric AE "$work/$1.png[$3]" "$work/$2.png[$3]" null: 2>&1 || true; } | awk '{ print int($1) }'
}

# Wait for the kit to be in (its report in the status line), then a picture at rest.
for _ in $(seq 1 50); do
    grep -q "Loaded" "$work/app.log" 2>/dev/null && break
    sleep 0.1
done
xdotool mousemove --window "$window" "$away_x" "$away_y"
sleep 0.3
shot rest

# Press on the knob and drag it up; hold it and take the picture mid-drag.
xdotool mousemove --window "$window" "$knob_x" "$knob_y" mousedown 1
for step in 1 2 3 4 5 6; do
    xdotool mousemove --window "$window" "$knob_x" $((knob_y - 8 * step))
    sleep 0.03
done
changed=0
for _ in $(seq 1 20); do   # the window repaints on its own timer: retry until it has
    sleep 0.1
    shot dragging
    changed=$(differ rest dragging "$caption")
    [ "$changed" -gt 40 ] && break
done
xdotool mouseup 1
xdotool mousemove --window "$window" "$away_x" "$away_y"
back=1
for _ in $(seq 1 20); do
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
xdotool mousemove --window "$window" "$away_x" "$away_y" click 1
# shellcheck disable=SC2086
jack_rec -f "$work/keys.wav" -d 2.5 -b 32 $out_ports > "$work/rec.log" 2>&1 &
rec_pid=$!
pids+=($rec_pid)
sleep 0.8
xdotool key 2
xdotool keydown space
sleep 0.3
xdotool keyup space
wait "$rec_pid" || true
[ -s "$work/keys.wav" ] || fail "nothing was recorded from the application's outputs"
before=$(sox "$work/keys.wav" -n trim 0 0.5 stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
peak=$(sox "$work/keys.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
echo "peak before the key: $before; with it: $peak"
awk -v p="$before" 'BEGIN { exit !(p < 0.01) }' || fail "the output was not silent before the key"
awk -v p="$peak" 'BEGIN { exit !(p > 0.05) }' || fail "Space did not play the selected pad"
echo "a dragged knob showed its value, and Space played the selected pad"
