#!/usr/bin/env bash
# `kestrelbox --help` and `--version` (and their short forms) as a person types them: without a
# display they print their text and exit 0; with a display they open no window either.
#   standalone-information.sh APP VERSION
set -euo pipefail
app="$1"; version="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work"
fail() { echo "FAIL: $*"; cat "$work/out" "$work/err" 2>/dev/null || true; exit 1; }

# option, the text its output must hold
cases=(
    "--help|Usage: kestrelbox"
    "-h|--version  print the version and exit"
    "--version|Kestrelbox $version"
    "-V|Kestrelbox $version"
)
for c in "${cases[@]}"; do
    option="${c%%|*}"; text="${c#*|}"
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$app" "$option" > "$work/out" 2> "$work/err" || status=$?
    [ "$status" -eq 0 ] || fail "$option without a display exited with $status"
    grep -qF -- "$text" "$work/out" || fail "$option printed no \"$text\""
    echo "$option without a display: exit 0, \"$text\""
done

# With a display: the answer, and no window.
if [ -z "${KESTRELBOX_IN_XVFB:-}" ]; then
    export KESTRELBOX_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
status=0
timeout 20 "$app" --help > "$work/out" 2> "$work/err" || status=$?
[ "$status" -eq 0 ] || fail "--help with a display exited with $status"
grep -qF "Usage: kestrelbox" "$work/out" || fail "--help with a display printed no usage"
if xdotool search --name '^Kestrelbox$' > /dev/null 2>&1; then fail "--help left a window open"; fi
echo "--help with a display: exit 0, no window"
