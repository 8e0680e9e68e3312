# shellcheck shell=bash
# The processes a test script starts, and their teardown. Sourced by the scripts, never run.
#
#   process_start [--input FILE] [--in FOLDER] NAME COMMAND...
#                                   start COMMAND in the background, reading FILE (or nothing),
#                                   in FOLDER (or here); its pid in PROCESS_PID
#   process_wait PID SECONDS        wait up to SECONDS for it to end by itself: 0 with its exit
#                                   status in PROCESS_STATUS, or 1 (and PROCESS_STATUS=124) if
#                                   it is still running
#   process_ended PID               whether it has exited
#   process_stop PID...             TERM, KILL after two seconds, reaped
#   process_stop_all                every process still running, the last started first
#   process_bounded SECONDS NAME COMMAND...
#                                   run COMMAND in the foreground for at most SECONDS
#   process_display_start [WxH]     a virtual X display of our own (1280x800); exports DISPLAY
#   process_jack_server_name        the JACK server name of this checkout
#   process_jack_port_up PORT [SECONDS [connected]]
#                                   wait for a JACK port to show (and be connected)
#   process_teardown_on_exit [COMMANDS]
#                                   stop everything (then run COMMANDS) however the script ends
#
# Each process starts in a session (and process group) of its own, so that stopping it reaches
# whatever it started in turn, and no signal meant for it reaches the script or the test runner.
# Nothing here waits for a process the script did not start through process_start, and no wait
# is unbounded: a process that ignores TERM is killed and the teardown says so on stderr
# ("teardown: jalv (pid N) needed SIGKILL"), and one that outlives even KILL (stuck in the
# kernel) is reported and left, never waited for. Callers keep their own `set -e`; nothing
# here fails on a process that has already gone.

_process_order=()
declare -A _process_names=() _process_reaped=()
# shellcheck disable=SC2034   # read by the scripts
PROCESS_PID="" PROCESS_STATUS=""

# Whether the process has exited (gone, or a zombie waiting to be reaped).
process_ended()
{
    local stat=""
    { read -r stat < "/proc/$1/stat"; } 2> /dev/null || return 0
    stat=${stat##*) }
    case ${stat%% *} in Z|X|"") return 0 ;; esac
    return 1
}

# Whether any process of the group is still alive (a zombie leader does not count).
_process_group_alive()
{
    local stat rest fields
    for stat in /proc/[0-9]*/stat; do
        { read -r rest < "$stat"; } 2> /dev/null || continue
        rest=${rest##*) }
        read -r -a fields <<< "$rest"
        # After the name: state, parent, process group.
        [ "${fields[2]}" = "$1" ] || continue
        case ${fields[0]} in Z|X) ;; *) return 0 ;; esac
    done
    return 1
}

# Signals what was started as $2: its group, or the process itself while setsid has not yet
# made it a group leader.
_process_signal()
{
    kill -s "$1" -- "-$2" 2> /dev/null || kill -s "$1" "$2" 2> /dev/null || true
}

# Whether anything of what was started as $1 still runs: the process itself, or anything of its
# group once the process has gone (bash reaps its children as they end).
_process_alive() { ! process_ended "$1" || _process_group_alive "$1"; }
_process_any_alive() { local p; for p in "$@"; do _process_alive "$p" && return 0; done; return 1; }

# Polls every 50 ms, for up to $1 seconds (a decimal number), while the command that follows
# succeeds; fails if it still does at the bound.
_process_poll_while()
{
    # Microseconds since the epoch without starting a process (the separator is the locale's).
    local whole=${1%%.*} fraction=000000
    [ "$whole" = "$1" ] || fraction=${1#*.}000000
    local deadline=$(( ${EPOCHREALTIME//[.,]/} + ${whole:-0} * 1000000 + 10#${fraction:0:6} ))
    shift
    while "$@"; do
        [ "${EPOCHREALTIME//[.,]/}" -lt "$deadline" ] || return 1
        sleep 0.05
    done
    return 0
}

_process_running() { ! process_ended "$1"; }

process_start()
{
    # A background command's input is /dev/null whatever the caller redirected; --input names
    # what to read instead. --in runs it in another folder (a subshell that becomes the
    # command, so that its pid is still the command's).
    local input=/dev/null folder=.
    while :; do
        case $1 in
            --input) input=$2; shift 2 ;;
            --in) folder=$2; shift 2 ;;
            *) break ;;
        esac
    done
    local name=$1
    shift
    (cd "$folder" && exec setsid "$@") < "$input" &
    PROCESS_PID=$!
    _process_names[$PROCESS_PID]=$name
    _process_order+=("$PROCESS_PID")
}

_process_forget()
{
    local kept=() p
    for p in "${_process_order[@]}"; do
        [ "$p" = "$1" ] || kept+=("$p")
    done
    _process_order=("${kept[@]}")
    unset "_process_names[$1]" "_process_reaped[$1]"
}

process_wait()
{
    PROCESS_STATUS=124
    _process_poll_while "$2" _process_running "$1" || return 1
    PROCESS_STATUS=0
    wait "$1" 2> /dev/null || PROCESS_STATUS=$?
    _process_reaped[$1]=1
    return 0
}

# Stops the processes together: TERM to each, then KILL to whatever of them still runs two
# seconds later, each named on stderr.
process_stop()
{
    local pid name alive=()
    for pid in "$@"; do
        if _process_alive "$pid"; then
            _process_signal TERM "$pid"
            alive+=("$pid")
        fi
    done
    if [ ${#alive[@]} -gt 0 ] && ! _process_poll_while 2 _process_any_alive "${alive[@]}"; then
        for pid in "${alive[@]}"; do
            _process_alive "$pid" || continue
            name=${_process_names[$pid]:-process}
            if process_ended "$pid"; then
                echo "teardown: what $name (pid $pid) started needed SIGKILL" >&2
            else
                echo "teardown: $name (pid $pid) needed SIGKILL" >&2
            fi
            _process_signal KILL "$pid"
        done
        if ! _process_poll_while 5 _process_any_alive "${alive[@]}"; then
            for pid in "${alive[@]}"; do
                _process_alive "$pid" || continue
                echo "teardown: ${_process_names[$pid]:-process} (pid $pid) still runs after SIGKILL; left behind" >&2
            done
        fi
    fi
    for pid in "$@"; do
        if [ -z "${_process_reaped[$pid]:-}" ] && process_ended "$pid"; then wait "$pid" 2> /dev/null || true; fi
        _process_forget "$pid"
    done
}

# One at a time, the last started first: clients end before the server they were started
# against. A JACK server and its clients sent TERM together can wedge each other on a loaded
# machine (the clients' handlers close their connection to a server that is closing them), and
# then both need KILL. So the bound is two seconds for each process that ignores TERM.
process_stop_all()
{
    local i
    for (( i = ${#_process_order[@]} - 1; i >= 0; --i )); do
        process_stop "${_process_order[i]}"
    done
}

# Runs a command in the foreground for at most $1 seconds: TERM then (to its whole group), and
# KILL two seconds later, which is reported. Its status, 124 if it was stopped.
process_bounded()
{
    local seconds=$1 name=$2 status=0
    shift 2
    timeout -k 2 "$seconds" "$@" || status=$?
    case $status in
        124) echo "$name did not end within $seconds s; stopped" >&2 ;;
        137) echo "teardown: $name needed SIGKILL (it did not end within $seconds s)" >&2; status=124 ;;
    esac
    return "$status"
}

# A virtual display, 1280 x 800 at 24 bits (or the WIDTHxHEIGHT given). Not :0 nor the numbers next to it: an X client with
# no DISPLAY (JUCE in a plug-in that jalv or Ardour hosts headless) falls back to :0, and would
# break when this display goes. Each try starts at a number of its own and takes the next one
# up if that is busy (another test started a server there first); Xvfb writes the number once
# it accepts connections.
process_display_start()
{
    local file number display="" tries _ screen="${1:-1280x800}"
    [[ $screen =~ ^[0-9]{3,5}x[0-9]{3,5}$ ]] || { echo "FAIL: not a screen size: $screen"; return 1; }
    file=$(mktemp)
    number=$(( 200 + RANDOM % 700 ))
    for (( tries = 0; tries < 20; ++tries, ++number )); do
        [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ] && continue
        : > "$file"
        process_start Xvfb Xvfb ":$number" -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3> "$file" > /dev/null 2>&1
        for _ in $(seq 1 600); do   # up to 30 s on a loaded machine
            read -r display < "$file" || true
            [ -n "$display" ] && break
            process_ended "$PROCESS_PID" && break
            sleep 0.05
        done
        [ -n "$display" ] && break
        process_stop "$PROCESS_PID"   # it lost the number to another server, or never answered
    done
    rm -f "$file"
    [ -n "$display" ] || { echo "FAIL: Xvfb did not start"; return 1; }
    export DISPLAY=":$display"
    unset WAYLAND_DISPLAY
}

# One JACK server name per checkout, the same from run to run: JACK keeps a machine-wide table
# of eight server names and reclaims an entry only when a server of the same name finds its
# owner gone, so names that never repeat fill the table with every run that was killed, while
# one name shared by every checkout makes two checkouts' tests collide. The scripts that start
# a server run one at a time within a checkout, so they share its name.
process_jack_server_name()
{
    local folder=${KESTRELBOX_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
    echo "kestrelbox-$(printf '%s' "$folder" | md5sum | cut -c1-8)"
}

# Waits up to $2 seconds (30 unless given: a loaded machine starts clients slowly) for the
# JACK port $1 to show, connected to something if $3 is "connected".
process_jack_port_up()
{
    local tries=$(( ${2:-30} * 10 )) listing
    for (( ; tries > 0; --tries )); do
        listing=$(timeout -k 2 10 jack_lsp -c 2> /dev/null || true)
        if [ "${3:-}" = connected ]; then
            grep -A1 -xF "$1" <<< "$listing" | grep -q '^ ' && return 0
        else
            grep -qxF "$1" <<< "$listing" && return 0
        fi
        sleep 0.1
    done
    return 1
}

# Stops everything on the way out, however the script ends (an interrupt or TERM from the test
# runner included).
process_teardown_on_exit()
{
    trap 'process_stop_all; '"${1:-}" EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}
