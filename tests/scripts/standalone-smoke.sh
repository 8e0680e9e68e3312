#!/usr/bin/env bash
# The built standalone starts on a virtual display, opens a window named "Kestrelbox" and is
# still running three seconds later.
set -euo pipefail
app="$1"
if [ -z "${KESTRELBOX_IN_XVFB:-}" ]; then
    export KESTRELBOX_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
HOME="$home" "$app" > "$home/app.log" 2>&1 &
pid=$!

found=""
for _ in $(seq 1 100); do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the application exited early"; cat "$home/app.log"; exit 1
    fi
    if xdotool search --name '^Kestrelbox$' >/dev/null 2>&1; then found=1; break; fi
    sleep 0.2
done
[ -n "$found" ] || { echo "no window named Kestrelbox appeared"; cat "$home/app.log"; exit 1; }

sleep 3
kill -0 "$pid" 2>/dev/null || { echo "the application died after opening its window"; cat "$home/app.log"; exit 1; }
echo "window 'Kestrelbox' open and running after 3 s"
