#!/usr/bin/env bash
# One running copy per user: with the standalone already open (no kit), starting it again with a
# kit, from another folder with a relative path, and then opening a kit the way a file manager
# does (the shipped menu entry, through GIO), each hand the kit to the running window and exit
# at once; a plain relaunch only raises the window. A copy with other settings (another home)
# runs on its own.
#   standalone-single-instance.sh APP KIT_FOLDER SOURCE_DIR
set -euo pipefail
app=$(realpath "$1"); kit_folder=$(realpath "$2"); source_dir=$(realpath "$3")
# shellcheck source-path=SCRIPTDIR source=processes.sh
. "$(dirname "$0")/processes.sh"

work=$(mktemp -d)
export HOME="$work/home"
mkdir -p "$HOME"
process_teardown_on_exit 'rm -rf "$work"'
process_display_start || exit 1
fail() { echo "FAIL: $*"; echo "--- running copy's log"; cat "$work/first.log" 2>/dev/null || true; exit 1; }

windows() { timeout -k 2 10 xdotool search --name '^Kestrelbox$' 2>/dev/null | wc -l; }
windows_open() { [ "$(windows)" -eq "$1" ]; }
# Polls for up to thirty seconds (150 tries) for a command to succeed: a loaded machine starts
# the program slowly.
eventually() { for _ in $(seq 1 150); do "$@" && return 0; sleep 0.2; done; return 1; }
logged() { grep -qxF "$1" "$2" 2>/dev/null; }
running() { ! process_ended "$first"; }

# A kit in a folder whose name has a space, to be named relative to another folder.
mkdir -p "$work/my kits"
cp -r "$kit_folder"/. "$work/my kits/"
kit="$work/my kits/Demo.drumkit"

# ---- the first copy, started from / with no kit ----------------------------------------------
process_start --in / kestrelbox "$app" > "$work/first.log" 2>&1
first=$PROCESS_PID
eventually windows_open 1 || fail "no window named Kestrelbox appeared"
running || fail "the first copy exited"

# ---- a second copy with a relative kit path ---------------------------------------------------
# A copy that hands over exits at once; one that opened a window of its own would be stopped
# by timeout (status 124, or 137 if it needed KILL).
status=0
(cd "$work" && exec timeout -k 2 30 "$app" "my kits/Demo.drumkit") > "$work/second.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$work/second.log"; fail "the second copy exited with status $status"; }
logged "Kestrelbox: already running; handed over to the running window" "$work/second.log" \
    || { cat "$work/second.log"; fail "the second copy did not say it handed over"; }
eventually logged "Kestrelbox: opened $kit" "$work/first.log" || fail "the running copy did not open $kit"
echo "second copy handed over; the running copy opened the kit"

# ---- a file manager opening a kit -------------------------------------------------------------
# The shipped menu entry and kit type, with `kestrelbox` on the PATH being the built program.
share="$work/share"
mkdir -p "$share/applications" "$share/mime/packages" "$work/bin" "$work/empty"
cp "$source_dir/packaging/kestrelbox.desktop" "$share/applications/"
cp "$source_dir/packaging/kestrelbox-mime.xml" "$share/mime/packages/kestrelbox.xml"
update-mime-database "$share/mime" > /dev/null 2>&1
update-desktop-database "$share/applications"
ln -s "$app" "$work/bin/kestrelbox"
cp "$kit" "$work/my kits/Second.drumkit"
(cd "$work/empty" && timeout -k 2 30 env XDG_DATA_HOME="$work/empty" XDG_DATA_DIRS="$share:/usr/share" XDG_CONFIG_HOME="$work/empty" \
    XDG_CONFIG_DIRS="$work/empty" PATH="$work/bin:$PATH" gio open "$work/my kits/Second.drumkit") > "$work/gio.log" 2>&1 \
    || { cat "$work/gio.log"; fail "gio could not open the kit"; }
eventually logged "Kestrelbox: already running; handed over to the running window" "$work/gio.log" \
    || { cat "$work/gio.log"; fail "the copy the file manager started did not hand over"; }
eventually logged "Kestrelbox: opened $work/my kits/Second.drumkit" "$work/first.log" \
    || fail "the running copy did not open the kit the file manager opened"
echo "a kit opened through the menu entry went to the running copy"

# ---- a plain relaunch -------------------------------------------------------------------------
status=0
(cd / && exec timeout -k 2 30 "$app") > "$work/third.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$work/third.log"; fail "the relaunched copy exited with status $status"; }
running || fail "the running copy exited"
[ "$(windows)" -eq 1 ] || fail "$(windows) windows are open, expected one"
[ "$(grep -c '^Kestrelbox: opened' "$work/first.log")" -eq 2 ] || fail "the running copy opened something else"

# ---- another user's settings: a copy of its own -----------------------------------------------
mkdir -p "$work/other-home"
HOME="$work/other-home" process_start --in / "kestrelbox (other settings)" "$app" > "$work/other.log" 2>&1
other=$PROCESS_PID
eventually windows_open 2 || { cat "$work/other.log"; fail "a copy with other settings did not open its own window"; }
process_stop "$other"

running || fail "the running copy exited"
echo "single copy per settings file: hand-over, relaunch and separate settings all behave"
