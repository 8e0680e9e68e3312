#!/usr/bin/env bash
# The standalone started with a damaged settings file: a saved state whose size prefix is
# negative or huge, one that is not the instrument's state, and a file that is not XML. Each
# time it must start and keep running with its window open, move the file aside to
# Kestrelbox.settings.bad unchanged, say so on stderr, and carry on with defaults: whatever it
# writes to its settings afterwards holds none of the damaged state.
set -euo pipefail
app="$1"
# shellcheck source-path=SCRIPTDIR source=processes.sh
. "$(dirname "$0")/processes.sh"

work=$(mktemp -d)
process_teardown_on_exit 'rm -rf "$work"'
process_display_start || exit 1

settings_with_state()
{
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="shouldMuteInput" val="1"/>\n  <VALUE name="filterState" val="%s"/>\n</PROPERTIES>\n' "$1"
}
# Characters that decode, so that only the prefix is wrong.
chars="ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+ABCDEFGHIJ"

failed=0
for name in negative-size huge-size not-a-state not-xml; do
    home="$work/$name"
    mkdir -p "$home/.config"
    settings="$home/.config/Kestrelbox.settings"
    case $name in
        negative-size) settings_with_state "-5.$chars" > "$settings" ;;
        huge-size)     settings_with_state "2147483647.$chars" > "$settings" ;;
        not-a-state)   settings_with_state "40.$chars" > "$settings" ;;
        not-xml)       printf 'filterState=12.abc\n\0\1\2' > "$settings" ;;
    esac
    cp "$settings" "$work/$name.original"

    process_start kestrelbox env HOME="$home" "$app" > "$work/$name.log" 2>&1
    pid=$PROCESS_PID
    problems=()
    window=""
    # Up to 30 s for the window: a loaded machine starts the program slowly.
    for _ in $(seq 1 150); do
        process_ended "$pid" && break
        if timeout -k 2 10 xdotool search --pid "$pid" --name '^Kestrelbox$' >/dev/null 2>&1; then window=1; break; fi
        sleep 0.2
    done
    [ -n "$window" ] || problems+=("no window appeared")
    # Long enough for a change to be saved (the settings are written a second after a change).
    sleep 2
    process_ended "$pid" && problems+=("the application is not running")
    process_stop "$pid"

    if [ ! -f "$settings.bad" ]; then
        problems+=("no Kestrelbox.settings.bad")
    elif ! cmp -s "$settings.bad" "$work/$name.original"; then
        problems+=("Kestrelbox.settings.bad is not the damaged file as it was")
    fi
    grep -q "could not read the settings" "$work/$name.log" || problems+=("nothing said on stderr")
    if [ -e "$settings" ] && grep -q "$chars" "$settings"; then
        problems+=("the damaged state is still in the settings")
    fi

    if [ ${#problems[@]} -eq 0 ]; then
        echo "$name: started with defaults; said: $(grep -m1 'could not read the settings' "$work/$name.log")"
    else
        failed=1
        echo "FAIL: $name: $(IFS=';'; echo "${problems[*]}")"
        cat "$work/$name.log"
    fi
done
exit $failed
