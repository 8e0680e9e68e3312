#!/usr/bin/env bash
# The renderer run as a program with `--no-mix` and `--stems`: it writes the stems (and the hit
# list, named after the mix) and no mix, for a single render and for a batch, with bus stems
# and with pad stems.
#   renderer-stems-only.sh RENDERER DEMO_KIT_FOLDER
set -euo pipefail
render=$(realpath "$1"); demo=$(realpath "$2")
kit="$demo/Demo.drumkit"; groove="$demo/DemoGroove.mid"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
if [ ! -f "$kit" ] || [ ! -f "$groove" ]; then fail "no demo kit and groove in $demo"; fi

mkdir -p "$work/grooves/funk"
cp "$groove" "$work/grooves/a.mid"
cp "$groove" "$work/grooves/funk/take10.mid"
buses=(main kick snare hihat toms cymbals perc)

# Each case: the options, then the files that must be there (relative to the output folder),
# then the mixes that must not.
run_case() {
    local name="$1" out="$work/$1"; shift
    local -a options=() present=() absent=()
    while [ "$1" != "--" ]; do options+=("$1"); shift; done; shift
    while [ "$1" != "--" ]; do present+=("$1"); shift; done; shift
    absent=("$@")
    mkdir -p "$out"
    local status=0
    (cd "$out" && timeout -k 2 120 "$render" "${options[@]}" > "$out/stdout.log" 2> "$out/stderr.log") || status=$?
    [ "$status" -eq 0 ] || fail "$name: exit status $status: $(tail -3 "$out/stderr.log")"
    for f in "${present[@]}"; do
        [ -s "$out/$f" ] || fail "$name: $f was not written ($(cd "$out" && find . -type f | sort | tr '\n' ' '))"
    done
    for f in "${absent[@]}"; do
        [ ! -e "$out/$f" ] || fail "$name: the mix $f was written despite --no-mix"
    done
    echo "$name: ${#present[@]} files, no mix"
}

bus_files=(); for b in "${buses[@]}"; do bus_files+=("take.$b.wav"); done
run_case "single-buses" --kit "$kit" --midi "$groove" --out take.wav --stems buses --no-mix --annotations csv -- \
    "${bus_files[@]}" take.hits.csv -- take.wav

run_case "single-pads" --kit "$kit" --midi "$groove" --out take.wav --stems pads --no-mix -- \
    take.pad01-kick.wav take.pad02-snare.wav -- take.wav
pads=$(find "$work/single-pads" -name 'take.pad*.wav' | wc -l)
[ "$pads" -ge 2 ] || fail "single-pads: only $pads pad stems"

batch_files=(); for b in "${buses[@]}"; do batch_files+=("out/a.$b.wav" "out/funk/take10.$b.wav"); done
run_case "batch-buses" --kit "$kit" --batch "$work/grooves" --out-dir out --stems buses --no-mix --annotations json -- \
    "${batch_files[@]}" out/a.hits.json out/funk/take10.hits.json -- out/a.wav out/funk/take10.wav
grep -q "done 2, failed 0, skipped 0" "$work/batch-buses/stderr.log" || fail "batch-buses: no summary: $(tail -3 "$work/batch-buses/stderr.log")"
echo "--no-mix with --stems wrote the stems and hit lists only"
