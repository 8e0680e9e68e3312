#!/usr/bin/env bash
# `kestrelbox --help` and `--version` (and their short forms) as a person types them: without a
# display they print their text and exit 0; with a display they open no window either.
#   standalone-information.sh APP VERSION
set -euo pipefail
app="$1"; version="$2"
# shellcheck source-path=SCRIPTDIR source=processes.sh
. "$(dirname "$0")/processes.sh"
work=$(mktemp -d)
process_teardown_on_exit 'rm -rf "$work"'
export HOME="$work"
fail() { echo "FAIL: $*"; cat "$work/out" "$work/err" 2>/dev/null || true; exit 1; }

# option, the text its output must hold
cases=(
    "--help|Usage: kestrelbox"
    "--help|A kit is a .drumkit, a DrumGizmo kit (its .xml or its folder), a Hydrogen kit (drumkit.xml, its folder or a .h2drumkit), an .sfz or an .sf2."
    "-h|--version  print the version and exit"
    "--version|Kestrelbox $version"
    "-V|Kestrelbox $version"
)
for c in "${cases[@]}"; do
    option="${c%%|*}"; text="${c#*|}"
    status=0
    process_bounded 20 kestrelbox env -u DISPLAY -u WAYLAND_DISPLAY "$app" "$option" > "$work/out" 2> "$work/err" || status=$?
    [ "$status" -eq 0 ] || fail "$option without a display exited with $status"
    grep -qF -- "$text" "$work/out" || fail "$option printed no \"$text\""
    echo "$option without a display: exit 0, \"$text\""
done

# With a display: the answer, and no window.
process_display_start || exit 1
status=0
process_bounded 20 kestrelbox "$app" --help > "$work/out" 2> "$work/err" || status=$?
[ "$status" -eq 0 ] || fail "--help with a display exited with $status"
grep -qF "Usage: kestrelbox" "$work/out" || fail "--help with a display printed no usage"
if timeout -k 2 10 xdotool search --name '^Kestrelbox$' > /dev/null 2>&1; then fail "--help left a window open"; fi
echo "--help with a display: exit 0, no window"
