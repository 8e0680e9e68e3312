#!/usr/bin/env bash
# Runs a command on a virtual display of its own, and ends the display after it.
#   with-display.sh COMMAND [ARGUMENTS...]
# xvfb-run -a picks the first display number without a lock file, which two runs started at the
# same moment (ctest runs tests side by side) can both pick, and the second server then fails.
# Here the server chooses a free display itself and reports it (-displayfd).
set -uo pipefail
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "${KESTRELBOX_SCREEN:-1280x800x24}" -nolisten tcp 3> "$work/display" > "$work/xvfb.log" 2>&1 &
server=$!
finish()
{
    kill -TERM "$server" 2> /dev/null
    for _ in $(seq 1 40); do kill -0 "$server" 2> /dev/null || break; sleep 0.05; done
    if kill -0 "$server" 2> /dev/null; then
        echo "teardown: Xvfb (pid $server) needed SIGKILL" >&2
        kill -KILL "$server" 2> /dev/null
    fi
    wait "$server" 2> /dev/null
    rm -rf "$work"
}
trap finish EXIT
for _ in $(seq 1 400); do
    [ -s "$work/display" ] && break
    kill -0 "$server" 2> /dev/null || { echo "with-display: Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.05
done
[ -s "$work/display" ] || { echo "with-display: Xvfb gave no display within 20 s" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
"$@"
