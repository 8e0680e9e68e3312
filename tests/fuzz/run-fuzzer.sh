#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time from its seed corpus (copied, so the seeds stay
# as the build wrote them), then replays the kept regression inputs. Fails on any crash, leak,
# timeout or out-of-memory.
#   run-fuzzer.sh FUZZER SEED_FOLDER REGRESSION_FOLDER WORK_FOLDER
set -euo pipefail
fuzzer="$1"; seeds="$2"; regressions="$3"; work="$4"
seconds="${KESTRELBOX_FUZZ_SECONDS:-60}"
# A fixed seed keeps the test suite's run repeatable; exploring further takes another seed.
seed="${KESTRELBOX_FUZZ_SEED:-1}"
rm -rf "$work"; mkdir -p "$work/corpus" "$work/artifacts"
cp -r "$seeds"/. "$work/corpus/"

if compgen -G "$regressions/*" > /dev/null; then
    "$fuzzer" -runs=1 -timeout=10 -rss_limit_mb=2048 "$regressions"/*
fi

set +e
"$fuzzer" "$work/corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -seed="$seed" -print_final_stats=1 -artifact_prefix="$work/artifacts/" > "$work/fuzzer.log" 2>&1
status=$?
set -e
grep -E "^(#[0-9]+ *DONE|stat::|==[0-9]+==|SUMMARY|Done )" "$work/fuzzer.log" | tail -n 20 || true
if [ "$status" -ne 0 ]; then
    tail -n 60 "$work/fuzzer.log"
    echo "the fuzzer failed; inputs kept in $work/artifacts"
    exit "$status"
fi
