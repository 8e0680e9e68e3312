#!/usr/bin/env bash
# Renders the same kits and MIDI files with two builds of kestrelbox-render and compares every
# file they write, byte for byte (sha256): the mix, bus stems, pad stems and hit lists, on one
# thread and on several, singly and as a batch. For a change to the renderer that must not
# move a single output byte: build the commit before it beside this one and run
#     bench/compare_renders.sh OLD/kestrelbox-render NEW/kestrelbox-render [KIT...]
# The kits default to the demo kit of this build and, when installed, Hydrogen's ForzeeStereo.
# Exit status 0 when every file is identical, 1 when any differs or is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
old="$(realpath "$1")"
new="$(realpath "$2")"
shift 2
build="${BUILD_DIR:-build}"
kits=("$@")
if [ ${#kits[@]} -eq 0 ]; then
    kits=("$build/demo-kit/Demo.drumkit")
    [ -d /usr/share/hydrogen/data/drumkits/ForzeeStereo ] && kits+=(/usr/share/hydrogen/data/drumkits/ForzeeStereo)
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 bench/make_midi.py "$work/midi" > /dev/null
cp "$build/demo-kit/DemoGroove.mid" "$work/midi/demo.mid"
mkdir -p "$work/batch"
for g in 1 2 3 4; do cp "$work/midi/demo.mid" "$work/batch/g$g.mid"; done
cp "$work/midi/stress.mid" "$work/batch/g5.mid"

# One run of both programs into old/ and new/ under the case's name.
run() {
    local name="$1"; shift
    for side in old new; do
        local program="$old"; [ "$side" = new ] && program="$new"
        mkdir -p "$work/$side/$name"
        "$program" "${@//@OUT@/$work/$side/$name}" > /dev/null 2> "$work/$side/$name.log" || {
            echo "FAILED ($side): $name"; cat "$work/$side/$name.log"; return 1; }
    done
}

k=0
for kit in "${kits[@]}"; do
    k=$((k + 1))
    for midi in demo stress; do
        for threads in 1 3 16; do
            run "k$k-$midi-t$threads-buses" --kit "$kit" --midi "$work/midi/$midi.mid" --out @OUT@/mix.wav \
                --stems buses --annotations csv --threads "$threads"
            run "k$k-$midi-t$threads-pads" --kit "$kit" --midi "$work/midi/$midi.mid" --out @OUT@/mix.wav \
                --stems pads --annotations json --threads "$threads"
            run "k$k-$midi-t$threads-mix" --kit "$kit" --midi "$work/midi/$midi.mid" --out @OUT@/mix.wav \
                --threads "$threads"
        done
        for threads in 1 3; do
            run "k$k-$midi-t$threads-all" --kit "$kit" --midi "$work/midi/$midi.mid" --out @OUT@/mix.wav \
                --buses all --annotations csv --format s24 --threads "$threads"
            run "k$k-$midi-t$threads-nomix" --kit "$kit" --midi "$work/midi/$midi.mid" --out @OUT@/mix.wav \
                --no-mix --stems buses --tail 1 --format s16 --threads "$threads"
            run "k$k-$midi-t$threads-padsonly" --kit "$kit" --midi "$work/midi/$midi.mid" --out @OUT@/mix.wav \
                --no-mix --stems pads --block 100 --threads "$threads"
        done
    done
    for jobs in 1 3; do
        run "k$k-batch-j$jobs-buses" --kit "$kit" --batch "$work/batch" --out-dir @OUT@ --stems buses \
            --annotations csv --jobs "$jobs"
        run "k$k-batch-j$jobs-pads" --kit "$kit" --batch "$work/batch" --out-dir @OUT@ --stems pads --jobs "$jobs"
    done
done

(cd "$work/old" && find . -type f ! -name '*.log' -print0 | sort -z | xargs -0 sha256sum) > "$work/old.sha256"
(cd "$work/new" && find . -type f ! -name '*.log' -print0 | sort -z | xargs -0 sha256sum) > "$work/new.sha256"
files=$(wc -l < "$work/old.sha256")
if diff "$work/old.sha256" "$work/new.sha256" > "$work/diff"; then
    echo "identical: $files files"
else
    echo "DIFFERENT (old < > new):"
    cat "$work/diff"
    exit 1
fi
