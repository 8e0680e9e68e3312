#!/usr/bin/env bash
# Runs a test program on a virtual display of its own, which is stopped (within a few seconds,
# whatever state it is in) once the program ends; the program's status is the script's.
#   with-display.sh [--screen WIDTHxHEIGHT] PROGRAM [ARGUMENTS...]    (1280x800 unless given)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=processes.sh
. "$(dirname "$0")/processes.sh"
process_teardown_on_exit
screen=1280x800
if [ "${1:-}" = --screen ]; then
    screen=${2:?--screen needs a size, such as 1920x1080}
    shift 2
fi
process_display_start "$screen" || exit 1
status=0
"$@" || status=$?
exit "$status"
