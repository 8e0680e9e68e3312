#!/usr/bin/env bash
# Hosts the built LV2 bundle in jalv, an outside host, against a JACK server on its dummy
# backend for a few seconds: it must instantiate, show its ports and run until stopped.
set -euo pipefail
export LV2_PATH="$1"
work=$(mktemp -d)
export HOME="$work"
export JACK_NO_AUDIO_RESERVATION=1
export JACK_DEFAULT_SERVER="kestrelbox-jalv-$$"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 > "$work/jackd.log" 2>&1 &
jack_pid=$!
trap 'kill $jack_pid 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
jack_wait -w -t 10 > /dev/null

# jalv reads commands from its input and quits at its end, so keep the input open.
( sleep 5 | timeout -s INT 4 jalv -n kestrelbox-jalv https://kestrelbox.org/plugins/kestrelbox > "$work/jalv.log" 2>&1 ) &
host=$!
sleep 2.5
ports=$(jack_lsp 2>/dev/null | grep -c '^kestrelbox-jalv:' || true)
status=0
wait $host || status=$?

cat "$work/jalv.log" | grep -E "^(Plugin|JACK Name|Sample rate):" || true
if [ "$ports" -lt 14 ]; then echo "FAIL: jalv showed $ports ports of the plug-in"; cat "$work/jalv.log"; exit 1; fi
if [ "$status" -ne 124 ]; then echo "FAIL: jalv ended by itself with status $status"; cat "$work/jalv.log"; exit 1; fi
echo "jalv ran the plug-in with $ports JACK ports until stopped"
