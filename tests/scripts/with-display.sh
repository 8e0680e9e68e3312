#!/usr/bin/env bash
# Runs a test program on a virtual display of its own, which is stopped (within a few seconds,
# whatever state it is in) once the program ends; the program's status is the script's.
#   with-display.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=processes.sh
. "$(dirname "$0")/processes.sh"
process_teardown_on_exit
process_display_start || exit 1
status=0
"$@" || status=$?
exit "$status"
