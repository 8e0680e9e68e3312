#!/usr/bin/env bash
# The standalone on its own JACK device, as a person starts it: under a virtual display, with a
# JACK server on its dummy backend and a scratch home. Three starts:
#   1. an empty home, the program installed in a prefix of its own and started through PATH:
#      the demo kit installed beside it is loaded and the status line says how to load your own;
#   2. a home whose settings choose "JACK with MIDI" and hold no state: the client shows
#      midi_in and two ports per bus, and a note sent into midi_in sounds on Main (the demo
#      kit, multi-out off) and on no group bus;
#   3. settings holding a state with multi-out on and one pad on the Kick bus: the note sounds
#      on Kick_L/Kick_R and Main stays silent.
#   standalone-jack-midi.sh APP DEMO_KIT_FOLDER
set -euo pipefail
app="$1"; demo="$2"
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=processes.sh
. "$here/processes.sh"

work=$(mktemp -d)
export JACK_NO_AUDIO_RESERVATION=1
JACK_DEFAULT_SERVER=$(process_jack_server_name)
export JACK_DEFAULT_SERVER
rate=48000
process_teardown_on_exit 'rm -rf "$work"'
fail() { echo "FAIL: $*"; echo "--- application log"; tail -20 "$work"/app*.log 2>/dev/null || true; exit 1; }

process_display_start || exit 1
process_start jackd jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r $rate -p 256 > "$work/jackd.log" 2>&1
timeout -k 2 40 jack_wait -w -t 30 > /dev/null || fail "the JACK server did not start"

# start_app NAME [PROGRAM]: runs the application with HOME=$work/NAME, its log in
# $work/app-NAME.log; PROGRAM is looked up in PATH.
start_app()
{
    process_start "app-$1" env HOME="$work/$1" "${2:-$app}" > "$work/app-$1.log" 2>&1
    app_pid=$PROCESS_PID
}

# wait_for SECONDS COMMAND...: polls until the command succeeds or the time is up.
wait_for()
{
    local tries=$(( $1 * 10 )); shift
    for _ in $(seq 1 $tries); do
        process_ended "$app_pid" && fail "the application exited"
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# settings FOLDER [STATE]: the settings file choosing the JACK device, with a saved state.
settings()
{
    mkdir -p "$work/$1/.config"
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo '<PROPERTIES>'
        echo '  <VALUE name="audioSetup"><DEVICESETUP deviceType="JACK with MIDI" audioOutputDeviceName="JACK server" audioInputDeviceName="JACK server"/></VALUE>'
        [ -n "${2:-}" ] && echo "  <VALUE name=\"filterState\" val=\"$2\"/>"
        echo '</PROPERTIES>'
    } > "$work/$1/.config/Kestrelbox.settings"
}

# play_and_record FILE PORTS...: note 36 into midi_in every half second, two seconds of PORTS.
play_and_record()
{
    local file="$1"; shift
    process_start jack_midiseq jack_midiseq kestrelbox-jack-notes $((rate / 2)) 0 36 $((rate / 20)) > "$work/midiseq.log" 2>&1
    local seq_pid=$PROCESS_PID
    process_ended "$app_pid" && fail "the application exited"
    process_jack_port_up kestrelbox-jack-notes:out || fail "the sequencer has no port"
    timeout -k 2 10 jack_connect kestrelbox-jack-notes:out Kestrelbox:midi_in || fail "midi_in took no connection"
    # Two seconds of the dummy backend's clock; the bound is for a server that stopped running.
    process_bounded 30 jack_rec jack_rec -f "$work/$file" -d 2 -b 32 "$@" > "$work/rec.log" 2>&1 || fail "jack_rec failed"
    process_stop "$seq_pid"
}

# peak_of FILE CHANNEL: the channel's peak (1-based).
peak_of() { sox "$work/$1" -n remix "$2" stat 2>&1 | awk '/Maximum amplitude/ { print $3 }'; }
above() { awk -v p="$1" -v t="$2" 'BEGIN { exit !(p > t) }'; }

# ---- 1. first start, empty home, installed in a prefix ----
mkdir -p "$work/first" "$work/prefix/bin" "$work/prefix/share/kestrelbox"
cp "$app" "$work/prefix/bin/kestrelbox"
cp -r "$demo" "$work/prefix/share/kestrelbox/demo-kit"
PATH="$work/prefix/bin:$PATH" start_app first kestrelbox
wait_for 30 grep -q "Demo kit loaded: LOAD KIT or drop a kit on the window to play your own" "$work/app-first.log" \
    || fail "the first start did not load the demo kit and say how to load your own"
echo "first start: $(grep 'Demo kit' "$work/app-first.log")"
process_stop "$app_pid"

# ---- 2. the JACK device, no saved state ----
settings plain
start_app plain
expected="midi_in Main_L Main_R Kick_L Kick_R Snare_L Snare_R HiHat_L HiHat_R Toms_L Toms_R Cymbals_L Cymbals_R Perc_L Perc_R"
jack_ports() { timeout -k 2 10 jack_lsp 2>/dev/null || true; }
has_all_ports()
{
    local listing p
    listing=$(jack_ports)
    for p in $expected; do grep -qx "Kestrelbox:$p" <<< "$listing" || return 1; done
}
# Up to 30 s for the client: a loaded machine starts the program slowly.
wait_for 30 has_all_ports || fail "the JACK client lacks ports: $(jack_ports | grep '^Kestrelbox:' | tr '\n' ' ')"
count=$(jack_ports | grep -c '^Kestrelbox:' || true)
[ "$count" -eq 15 ] || fail "the JACK client has $count ports, not midi_in and 14 outputs"
grep -q "Demo kit loaded" "$work/app-plain.log" || fail "no demo kit without a saved state"
echo "JACK device: midi_in and 14 outputs"
play_and_record plain.wav Kestrelbox:Main_L Kestrelbox:Main_R Kestrelbox:Kick_L Kestrelbox:Kick_R
main=$(peak_of plain.wav 1); kick=$(peak_of plain.wav 3)
echo "note into midi_in, multi-out off: Main peak $main, Kick bus peak $kick"
above "$main" 0.05 || fail "the note stayed silent on Main"
above "$kick" 0.0001 && fail "with multi-out off the Kick bus sounded"
process_stop "$app_pid"

# ---- 3. multi-out on, the pad on the Kick bus ----
state=$(KESTRELBOX_SCRIPTS="$here" python3 - "$work/kick.wav" $rate <<'PY'
import os, sys
from xml.sax.saxutils import quoteattr
sys.path.insert (0, os.path.join (os.environ["KESTRELBOX_SCRIPTS"], "..", "host"))
from kestrelbox_state import juce_base64, juce_blob, write_sample
write_sample (sys.argv[1], 110.0, int (sys.argv[2]))
xml = ('<KestrelboxState numPads="1" multiOut="1"><Pad index="0" name="Kick" midiNote="36" outputBus="1" samplePath=%s/>'
       '</KestrelboxState>' % quoteattr (sys.argv[1]))
print (juce_base64 (juce_blob (xml)))
PY
)
settings multi "$state"
start_app multi
wait_for 30 has_all_ports || fail "the JACK client lacks ports with a saved state"
grep -q "Demo kit loaded" "$work/app-multi.log" && fail "the demo kit replaced a saved state"
play_and_record multi.wav Kestrelbox:Main_L Kestrelbox:Main_R Kestrelbox:Kick_L Kestrelbox:Kick_R
main=$(peak_of multi.wav 1); kick_l=$(peak_of multi.wav 3); kick_r=$(peak_of multi.wav 4)
echo "note into midi_in, multi-out on: Main peak $main, Kick bus peaks $kick_l / $kick_r"
above "$kick_l" 0.05 && above "$kick_r" 0.05 || fail "the pad on the Kick bus did not sound on Kick_L/Kick_R"
above "$main" 0.0001 && fail "with multi-out on the Kick pad also sounded on Main"
echo "the standalone plays JACK MIDI on Main and on its group buses"
