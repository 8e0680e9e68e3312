#!/usr/bin/env bash
# The standalone never throws away edits without asking, driven as a person drives it (xdotool
# on a virtual display): a knob is turned with the mouse, then
#  1. the close button asks; Cancel (Escape) keeps the program running;
#  2. "Reset to default state" in the Options menu asks; Cancel keeps the kit;
#  3. the close button asks again; "Quit without saving" quits;
#  4. started again, the session it closed with still holds the unsaved edit: closing asks;
#  5. a first start (nothing edited): Reset asks only to confirm, and resets; the close button
#     then quits without a question;
#  6. a kit edited and closed with Save is written to its file, and the program quits;
#  7. a kit handed over by a second copy (as a file manager opens one) over an edit asks;
#     Cancel keeps the kit, Discard opens the new one.
#   standalone-unsaved-changes.sh APP KIT_FOLDER
set -euo pipefail
app=$(realpath "$1"); kit_folder=$(realpath "$2")
# shellcheck source-path=SCRIPTDIR source=processes.sh
. "$(dirname "$0")/processes.sh"

work=$(mktemp -d)
export HOME="$work/home"   # nothing remembered: the window opens at 960 x 600
mkdir -p "$HOME"
process_teardown_on_exit 'rm -rf "$work"'
process_display_start || exit 1
log="$work/app.log"
fail() { echo "FAIL: $*"; echo "--- application log"; tail -20 "$log" 2>/dev/null || true; exit 1; }

# A kit of our own to edit and save.
mkdir -p "$work/kit"
cp -r "$kit_folder"/. "$work/kit/"
kit="$work/kit/Demo.drumkit"

xdo() { timeout -k 2 10 xdotool "$@"; }
# Polls for up to thirty seconds (150 tries): a loaded machine runs the program slowly.
eventually() { for _ in $(seq 1 150); do "$@" && return 0; sleep 0.2; done; return 1; }
window_of() { xdo search --name "$1" 2>/dev/null | head -n 1; }
shows() { [ -n "$(window_of "$1")" ]; }
gone() { ! shows "$1"; }
running() { ! process_ended "$app_pid"; }
question='^Save the changes to'

start() {
    : > "$log"
    process_start kestrelbox "$app" "$@" >> "$log" 2>&1
    app_pid=$PROCESS_PID
    eventually shows '^Kestrelbox$' || fail "no window named Kestrelbox"
    window=$(window_of '^Kestrelbox$')
    running || fail "the program exited"
}

# The editor sits below the wrapper's 30-pixel title bar, 4 pixels in. At 960 x 600 the sample
# editor's Attack knob (the first pad's) is centred at (565, 174).
ox=4; oy=30
knob_x=$((ox + 565)); knob_y=$((oy + 174))
turn_knob() {
    xdo mousemove --window "$window" "$knob_x" "$knob_y" mousedown 1
    for step in 1 2 3 4 5 6; do
        xdo mousemove --window "$window" "$knob_x" $((knob_y - 8 * step))
        sleep 0.03
    done
    xdo mouseup 1
    sleep 0.3
}
# The title bar's buttons: Options at its left, close at its right.
click_close() {
    local width
    width=$(xdo getwindowgeometry "$window" | awk '/Geometry/ { split($2, g, "x"); print g[1] }')
    xdo mousemove --window "$window" $((width - 24)) 15 click 1
}
open_options() { xdo mousemove --window "$window" 38 15 click 1; sleep 0.5; }
# The menu opens under the pointer; "Reset to default state" is its last item.
choose_reset() { open_options; xdo mousemove_relative 60 97; sleep 0.2; xdo click 1; }
# The question's keys: the first letter of an answer, or Escape for Cancel.
answer() {
    local dialog
    dialog=$(window_of "$1")
    [ -n "$dialog" ] || fail "no question matching $1"
    # Typed as a keyboard types (XTEST, to the window with the focus): a key sent to the dialog
    # alone would lose its release once the dialog has gone, and the program would go on
    # taking the key as held.
    xdo windowfocus --sync "$dialog" 2>/dev/null || true
    xdo key "$2"
    sleep 0.3
}
ends() { process_wait "$app_pid" 20; }
opened() { grep -q "^Kestrelbox: opened" "$log"; }
reset_said() { grep -qxF "Kestrelbox: reset to the default state" "$log"; }
# The pad grid (the editor's (6, 66) to (493, 417)), compared by its differing pixels.
pads="487x351+$((ox + 6))+$((oy + 66))"
shot() { timeout -k 2 20 import -window "$window" "$work/$1.png" 2>/dev/null || fail "no screenshot"; }
differ() { { timeout -k 2 20 compare -metric AE "$work/$1.png[$pads]" "$work/$2.png[$pads]" null: 2>&1 || true; } | awk '{ print int($1) }'; }

# ---- 1. an edit, then the close button: Cancel keeps the program running -----------------------
start "$kit"
eventually opened || fail "the kit did not open"
turn_knob
shot edited
click_close
eventually shows "$question" || fail "closing over an edit did not ask"
answer "$question" Escape
eventually gone "$question" || fail "the question did not close on Cancel"
sleep 0.5
running || fail "the program quit although Cancel was chosen"
echo "closing over an edit asked; Cancel kept the program running"

# ---- 2. Reset over the edit: asks; Cancel keeps the kit -----------------------------------------
choose_reset
eventually shows "$question" || fail "Reset over an edit did not ask"
answer "$question" Escape
eventually gone "$question" || fail "the question did not close on Cancel"
sleep 0.5
shot kept
reset_said && fail "Reset went ahead although Cancel was chosen"
unchanged=$(differ edited kept)
[ "$unchanged" -lt 50 ] || fail "the pads changed after Cancel ($unchanged pixels)"
echo "Reset over an edit asked; Cancel kept the kit"

# ---- 3. the close button again: Quit without saving quits, the kit file untouched --------------
click_close
eventually shows "$question" || fail "closing over an edit did not ask the second time"
answer "$question" q
ends || fail "Quit without saving did not quit"
cmp -s "$kit" "$kit_folder/Demo.drumkit" || fail "the kit file was written although it was not to be saved"
echo "Quit without saving quit and left the kit file alone"

# ---- 4. the session kept the unsaved edit: the next start still asks before losing it -----------
start
sleep 1
click_close
eventually shows "$question" || fail "a session reopened with an unsaved edit did not ask on closing"
answer "$question" q
ends || fail "Quit without saving did not quit the reopened session"
echo "a session reopened with an unsaved edit still asked before closing"

# ---- 5. nothing edited: Reset only confirms, and resets; closing then asks nothing ---------------
# A first start (nothing remembered: the demo kit, just loaded, so nothing edited).
rm -f "$HOME/.config/Kestrelbox.settings"
start
sleep 1
shot before-reset
choose_reset
eventually shows '^Reset Kestrelbox to its default state' || fail "Reset did not ask to confirm"
shows "$question" && fail "Reset asked about changes where there were none"
answer '^Reset Kestrelbox to its default state' Return
eventually reset_said || fail "Reset did not reset when confirmed"
sleep 1
window=$(window_of '^Kestrelbox$')
shot after-reset
changed=$(differ before-reset after-reset)
[ "$changed" -gt 1000 ] || fail "the pads did not change with the reset ($changed pixels)"
click_close
ends || fail "closing without changes did not quit"
echo "Reset confirmed reset the program; closing it then quit without a question"

# ---- 6. an edit closed with Save: the kit file is written, then the program quits --------------
start "$kit"
eventually opened || fail "the kit did not open"
turn_knob
click_close
eventually shows "$question" || fail "closing over an edit did not ask"
answer "$question" s
ends || fail "Save did not quit"
cmp -s "$kit" "$kit_folder/Demo.drumkit" && fail "Save did not write the kit file"
grep -q "<KestrelboxKit" "$kit" || fail "the saved kit file is not a kit"
echo "Save wrote the kit file and quit"

# ---- 7. a kit handed over by a second copy: asks; Cancel keeps, Discard opens -------------------
cp "$kit_folder/Demo.drumkit" "$work/kit/Second.drumkit"
start "$kit"
eventually opened || fail "the kit did not open"
turn_knob
hand_over() { timeout -k 2 30 "$app" "$work/kit/Second.drumkit" > "$work/second.log" 2>&1 || fail "the second copy did not hand over"; }
second_opened() { grep -qxF "Kestrelbox: opened $work/kit/Second.drumkit" "$log"; }
hand_over
eventually shows "$question" || fail "a kit handed over an edit did not ask"
answer "$question" Escape
eventually gone "$question" || fail "the question did not close on Cancel"
sleep 0.5
second_opened && fail "the handed-over kit opened although Cancel was chosen"
hand_over
eventually shows "$question" || fail "a kit handed over an edit did not ask the second time"
answer "$question" d
eventually second_opened || fail "Discard did not open the handed-over kit"
click_close
ends || fail "closing after the kit opened did not quit (no question: nothing was edited since)"
echo "a kit handed over an edit asked; Cancel kept the kit, Discard opened the new one"
