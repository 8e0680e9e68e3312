#!/usr/bin/env bash
# The test scripts' process helper (processes.sh): whatever a started process does, stopping it
# takes at most the two seconds TERM gets plus a little, a process that needs KILL is named on
# stderr, what it started in turn is ended with it, and a bounded wait returns at its bound.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=processes.sh
. "$(dirname "$0")/processes.sh"
work=$(mktemp -d)
process_teardown_on_exit 'rm -rf "$work"'
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
now_ms() { echo $(( ${EPOCHREALTIME//[.,]/} / 1000 )); }
running() { ! process_ended "$1"; }

# name @ command @ whether stopping it must need KILL @ longest stop in ms
while IFS='@' read -r name command needs_kill longest; do
    process_start "$name" bash -c "$command" 2> /dev/null
    pid=$PROCESS_PID
    sleep 0.3   # let it set its traps and start its children
    started=$(now_ms)
    process_stop "$pid" 2> "$work/stderr"
    took=$(( $(now_ms) - started ))
    if [ "$needs_kill" = yes ]; then
        grep -qxF "teardown: $name (pid $pid) needed SIGKILL" "$work/stderr" || fail "$name: no report of the KILL: $(cat "$work/stderr")"
    else
        [ ! -s "$work/stderr" ] || fail "$name: reported $(cat "$work/stderr")"
    fi
    [ "$took" -le "$longest" ] || fail "$name: stopping it took $took ms"
    running "$pid" && fail "$name: still running"
    left=$(for stat in /proc/[0-9]*/stat; do read -r line < "$stat" 2> /dev/null || continue
               rest=${line##*) }; read -r -a f <<< "$rest"; [ "${f[2]}" = "$pid" ] && [ "${f[0]}" != Z ] && echo "${stat//[^0-9]/}"; done || true)
    [ -z "$left" ] || fail "$name: left running: $left"
    echo "$name: stopped in $took ms"
done <<'EOF_CASES'
ends on TERM@exec sleep 60@no@1500
ignores TERM@trap '' TERM; sleep 60 & wait@yes@4000
a pipeline@sleep 60 | cat@no@1500
EOF_CASES

# A child left behind after TERM is killed too, and that is reported as what the process started.
process_start "leaves a child" bash -c "(trap '' TERM; exec sleep 60) & wait" 2> /dev/null
sleep 0.3
process_stop "$PROCESS_PID" 2> "$work/stderr"
grep -qF "teardown: what leaves a child (pid $PROCESS_PID) started needed SIGKILL" "$work/stderr" \
    || fail "a child that outlived TERM was not reported: $(cat "$work/stderr")"

# A bounded wait: status of a process that ended, 124 at the bound for one that did not.
process_start "exits 3" bash -c 'exit 3'
if process_wait "$PROCESS_PID" 10 && [ "$PROCESS_STATUS" -eq 3 ]; then :; else fail "the wait for an ended process gave $PROCESS_STATUS"; fi
process_start "sleeps" sleep 60
started=$(now_ms)
if process_wait "$PROCESS_PID" 0.5; then fail "the wait returned as if the sleep had ended"; fi
took=$(( $(now_ms) - started ))
[ "$PROCESS_STATUS" -eq 124 ] && [ "$took" -ge 500 ] && [ "$took" -lt 3000 ] || fail "a bounded wait of 0.5 s took $took ms (status $PROCESS_STATUS)"

# Everything still running is stopped on the way out, and the script does not wait for more.
process_start "still running" bash -c "trap '' TERM; exec sleep 60"
last=$PROCESS_PID
started=$(now_ms)
process_stop_all 2> "$work/stderr"
took=$(( $(now_ms) - started ))
running "$last" && fail "process_stop_all left pid $last running"
[ "$took" -lt 6000 ] || fail "process_stop_all took $took ms"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "every process stopped within its bound; those that needed KILL were named"
