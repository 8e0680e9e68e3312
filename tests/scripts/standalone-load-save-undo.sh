#!/usr/bin/env bash
# End to end through the real standalone application on a virtual display, driven with xdotool
# as a person drives it, without any audio device:
#  1. started with kit A, Ctrl+O opens the window's file dialog; kit B is named in it and
#     opened;
#  2. Ctrl+S saves the bank as a new kit, named without its extension in the save dialog: the
#     file is kit B's (its sample, its three pads);
#  3. Ctrl+Z takes the load back and Ctrl+Shift+Z brings it again, each shown by a save: kit A's
#     sample after the undo, kit B's after the redo.
#   standalone-load-save-undo.sh APP ARTEFACT_FOLDER
set -euo pipefail
app="$1"; artefacts="$2"
# shellcheck source-path=SCRIPTDIR source=processes.sh
. "$(dirname "$0")/processes.sh"

work=$(mktemp -d)
export HOME="$work/home"   # nothing remembered: the window opens at 960 x 600
# No audio: a JACK server of no one, never started, so that no other test's server is joined.
export JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER="kestrelbox-none-$$"
mkdir -p "$HOME" "$work/kits"
process_teardown_on_exit 'rm -rf "$work"'
fail() { echo "FAIL: $*"; mkdir -p "$artefacts"; [ -z "${window:-}" ] || timeout -k 2 20 import -window root "$artefacts/standalone-load-save-undo-failed.png" 2>/dev/null || true
         echo "--- application log"; tail -20 "$work/app.log" 2>/dev/null || true; exit 1; }

# Two kits of one sample each, told apart by their sample's name and their number of pads.
timeout -k 2 20 sox -n -r 44100 -c 1 -b 16 "$work/kits/alpha.wav" synth 0.2 sine 440 || fail "sox could not write a sample"
timeout -k 2 20 sox -n -r 44100 -c 1 -b 16 "$work/kits/beta.wav" synth 0.2 sine 220 || fail "sox could not write a sample"
echo '<KestrelboxKit version="1.0" numPads="2"><Pad index="0" samplePath="alpha.wav"/></KestrelboxKit>' > "$work/kits/A.drumkit"
echo '<KestrelboxKit version="1.0" numPads="3"><Pad index="0" samplePath="beta.wav"/></KestrelboxKit>' > "$work/kits/B.drumkit"

process_display_start || exit 1
process_start kestrelbox "$app" "$work/kits/A.drumkit" > "$work/app.log" 2>&1
app_pid=$PROCESS_PID

# Each step bounded: an X server that stopped answering fails the test.
xdo() { timeout -k 2 10 xdotool "$@"; }

# Up to 30 s for the window and the kit: a loaded machine starts the program slowly.
window=""
for _ in $(seq 1 150); do
    process_ended "$app_pid" && fail "the application exited"
    window=$(xdo search --name '^Kestrelbox$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || fail "no window named Kestrelbox"
for _ in $(seq 1 300); do
    grep -q "^Kestrelbox: opened" "$work/app.log" 2>/dev/null && break
    sleep 0.1
done
grep -q "^Kestrelbox: opened" "$work/app.log" || fail "kit A was not opened"

# The keys go to the window once it has the desktop's focus and has been clicked: the empty
# part of the pad grid, right of the third tile (the editor sits 4 pixels in, below the
# wrapper's 30-pixel title bar). A bare X server has no window manager to give the focus back
# when a dialog closes; xdotool does what one would.
focus() { xdo windowfocus "$window" || true; xdo mousemove --window "$window" 450 360 click 1; sleep 0.3; }

# Waits (up to 20 s) for the dialog titled $1, names $2 in its file box and presses its
# confirming button. In the dialog, 600 x 500, the box is at (309, 436) and the button at
# (548, 476).
answer_dialog() {
    local dialog="" _
    for _ in $(seq 1 100); do
        dialog=$(xdo search --name "^$1\$" 2>/dev/null | head -n 1 || true)
        [ -n "$dialog" ] && break
        process_ended "$app_pid" && fail "the application exited"
        sleep 0.2
    done
    [ -n "$dialog" ] || fail "no dialog named '$1' opened"
    sleep 0.3
    xdo mousemove --window "$dialog" 309 436 click 1
    sleep 0.2
    xdo type --delay 10 "$2"
    xdo key Return   # takes the folder of the path typed, and keeps the name in the box
    sleep 0.5
    xdo mousemove --window "$dialog" 548 476 click 1
    for _ in $(seq 1 100); do
        [ -z "$(xdo search --name "^$1\$" 2>/dev/null || true)" ] && return 0
        sleep 0.2
    done
    fail "the dialog '$1' did not close"
}

# Saves the bank with Ctrl+S as $1 (without the extension) and waits (up to 20 s) for the file.
save_as() {
    focus
    xdo key ctrl+s
    answer_dialog "Save Kit" "$work/$1"
    for _ in $(seq 1 100); do
        [ -s "$work/$1.drumkit" ] && return 0
        sleep 0.2
    done
    fail "Ctrl+S did not save $1.drumkit"
}

# Whether the saved kit $1 plays sample $2 on $3 pads.
holds() {
    grep -q "$2" "$work/$1.drumkit" && grep -q "numPads=\"$3\"" "$work/$1.drumkit"
}

focus
xdo key ctrl+o
answer_dialog "Load Kit" "$work/kits/B.drumkit"
save_as "after-load"
holds "after-load" beta.wav 3 || fail "the kit opened with Ctrl+O is not what Ctrl+S saved: $(head -c 400 "$work/after-load.drumkit")"

focus
xdo key ctrl+z
save_as "after-undo"
holds "after-undo" alpha.wav 2 || fail "Ctrl+Z did not take the load back: $(head -c 400 "$work/after-undo.drumkit")"

focus
xdo key ctrl+shift+z
save_as "after-redo"
holds "after-redo" beta.wav 3 || fail "Ctrl+Shift+Z did not bring the load again: $(head -c 400 "$work/after-redo.drumkit")"

mkdir -p "$artefacts"
timeout -k 2 20 import -window "$window" "$artefacts/standalone-load-save-undo.png" 2>/dev/null || true
process_ended "$app_pid" && fail "the application exited"
echo "Ctrl+O opened kit B, Ctrl+S saved it, Ctrl+Z and Ctrl+Shift+Z took the load back and brought it again"
