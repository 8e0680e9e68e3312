#!/usr/bin/env bash
# A batch's progress on standard error, from the renderer run as a program: once the batch has
# run a second, redrawn in place on a terminal (a pseudo-terminal from script(1)) and cleared at
# the end; into a log file as plain lines, the first after a second and then one every ten
# seconds, so a batch of a few seconds logs exactly one.
#   renderer-batch-progress.sh RENDERER DEMO_KIT_FOLDER
set -euo pipefail
render=$(realpath "$1"); demo=$(realpath "$2")
kit="$demo/Demo.drumkit"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
[ -f "$kit" ] || fail "no demo kit in $demo"

# A groove of five minutes: one hit on the demo kit's kick every quarter of a second.
python3 - "$work/long.mid" <<'PY'
import struct, sys
ticks, events = 480, bytearray()
def vlq(n):
    out = [n & 0x7f]
    while n > 0x7f:
        n >>= 7
        out.insert(0, (n & 0x7f) | 0x80)
    return bytes(out)
events += vlq(0) + bytes([0xff, 0x51, 3]) + (500000).to_bytes(3, "big")   # 120 BPM: a quarter is 0.5 s
for _ in range(1200):
    events += vlq(0) + bytes([0x99, 36, 100]) + vlq(ticks // 2) + bytes([0x89, 36, 0])
events += vlq(0) + bytes([0xff, 0x2f, 0])
with open(sys.argv[1], "wb") as f:
    f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, ticks) + b"MTrk" + struct.pack(">I", len(events)) + events)
PY

# Enough copies for the batch to run some three seconds on one worker, measured on this machine
# (three at least, so that a probe slowed by a busy moment still gives a batch over a second).
mkdir -p "$work/probe"
cp "$work/long.mid" "$work/probe/one.mid"
start=$(date +%s.%N)
timeout -k 2 120 "$render" --kit "$kit" --batch "$work/probe" --out-dir "$work/probe-out" --jobs 1 > /dev/null 2>&1 || fail "the renderer could not render the groove"
one=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
copies=$(awk -v t="$one" 'BEGIN { c = int (3 / t) + 1; print (c > 200 ? 200 : (c < 3 ? 3 : c)) }')
mkdir -p "$work/grooves"
for i in $(seq 1 "$copies"); do cp "$work/long.mid" "$work/grooves/take$i.mid"; done
echo "one groove renders in $one s; a batch of $copies"

# Into a log file.
start=$(date +%s.%N)
timeout -k 2 150 "$render" --kit "$kit" --batch "$work/grooves" --out-dir "$work/out-log" --jobs 1 2> "$work/log.txt" > /dev/null \
    || fail "the batch failed: $(tail -3 "$work/log.txt")"
took=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
lines=$(grep -c " files, .* s of audio, .*x real time" "$work/log.txt" || true)
echo "logged batch: $took s, $lines progress lines"
if awk -v t="$took" 'BEGIN { exit !(t > 1.5 && t < 10) }'; then
    [ "$lines" -eq 1 ] || fail "a batch of $took s logged $lines progress lines: $(cat "$work/log.txt")"
fi
grep -q $'\r' "$work/log.txt" && fail "the log holds a redrawn line"
grep -q "done $copies, failed 0, skipped 0" "$work/log.txt" || fail "no summary in the log: $(tail -3 "$work/log.txt")"

# On a terminal: the line is redrawn in place, and cleared before the summary.
timeout -k 2 150 script -qefc "'$render' --kit '$kit' --batch '$work/grooves' --out-dir '$work/out-tty' --jobs 1 > /dev/null" \
    "$work/tty.txt" > /dev/null 2>&1 || fail "the batch on a terminal failed: $(tail -c 300 "$work/tty.txt")"
redraws=$(grep -o $'\r''kestrelbox-render: [0-9]*/[0-9]* files' "$work/tty.txt" | wc -l)
echo "terminal batch: $redraws redraws"
[ "$redraws" -ge 2 ] || fail "the progress was not redrawn on the terminal: $(tail -c 300 "$work/tty.txt" | od -c | tail -5)"
grep -q $'\r\033\[K' "$work/tty.txt" || fail "the progress line was not cleared at the end"
grep -q "done $copies, failed 0, skipped 0" "$work/tty.txt" || fail "no summary on the terminal"
echo "progress: one line in a log of a short batch, redrawn in place on a terminal"
