#!/usr/bin/env bash
# The built standalone starts on a virtual display, opens a window named "Kestrelbox" and is
# still running three seconds later.
set -euo pipefail
app="$1"
# shellcheck source-path=SCRIPTDIR source=processes.sh
. "$(dirname "$0")/processes.sh"

home=$(mktemp -d)
process_teardown_on_exit 'rm -rf "$home"'
process_display_start || exit 1
HOME="$home" process_start kestrelbox "$app" > "$home/app.log" 2>&1
pid=$PROCESS_PID

# Up to 30 s for the window: a loaded machine starts the program slowly.
found=""
for _ in $(seq 1 150); do
    if process_ended "$pid"; then
        echo "the application exited early"; cat "$home/app.log"; exit 1
    fi
    if timeout -k 2 10 xdotool search --name '^Kestrelbox$' >/dev/null 2>&1; then found=1; break; fi
    sleep 0.2
done
[ -n "$found" ] || { echo "no window named Kestrelbox appeared"; cat "$home/app.log"; exit 1; }

sleep 3
process_ended "$pid" && { echo "the application died after opening its window"; cat "$home/app.log"; exit 1; }
echo "window 'Kestrelbox' open and running after 3 s"
