#!/usr/bin/env bash
# The Debian package installed as a person installs it, on a Debian 12 that has nothing else: a
# minimal root made with debootstrap, where apt resolves the package's Depends from the archive
# (without Recommends, so that Depends alone are shown to suffice). Then, as a normal user with
# no display, the renderer plays the demo groove through the installed demo kit, found without
# --kit, into a WAV file that is not silent; `kestrelbox --help` and `--version` print and exit
# 0; the plug-in bundles are in place, and every library the programs and bundles link or JUCE
# opens at run time is there. Purging the package leaves none of its files.
#   debian-package-clean-root.sh BUILD_DIR VERSION
# Needs root (chroot, and a /proc of the root's own) and the Debian archive this machine's apt
# uses; exits 77 (skipped) when not root. The base root is made once and kept in
# BUILD_DIR/clean-root/, made again when the day, the archive or debootstrap changes; each run
# installs into a copy of it. Nothing of the host is bind-mounted into the root.
set -euo pipefail
build=$(realpath "$1"); version="$2"
# shellcheck source-path=SCRIPTDIR source=processes.sh
. "$(dirname "$0")/processes.sh"

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "installing into a scratch Debian root needs root (chroot and mount); run as root to test it"
chroot / /bin/true 2> /dev/null || skip "chroot is not permitted here"
command -v debootstrap > /dev/null || { echo "FAIL: debootstrap is not installed (scripts/setup test installs it)"; exit 1; }

# Bounds for a loaded two-core machine on a slow link, several times what each takes here; they
# add up to less than the test's own time-out, so the teardown always gets to run.
bootstrap_bound=600; lock_bound=60; update_bound=180; install_bound=300; long=180; short=30
suite=bookworm

cache="$build/clean-root"
mkdir -p "$cache"
# Named after this run's process, so that a later run can tell one whose run has gone.
work="$cache/run.$$"
root="$work/root"
base="$cache/base"

# ---- teardown ---------------------------------------------------------------------------------
# Mount points at or under $1, the deepest first (mountinfo's fifth field).
mounts_under() { awk -v d="$1" '$5 == d || index($5, d "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r; }

# Ends whatever still runs inside the root $1 (a daemon a maintainer script started, say).
stop_processes_in() {
    local p
    for p in /proc/[0-9]*; do
        if [ "$(readlink "$p/root" 2> /dev/null)" = "$1" ]; then kill -KILL "${p#/proc/}" 2> /dev/null || true; fi
    done
}

# Unmounts everything under $1 and removes it; a folder with a mount that would not go is left,
# and said, never removed through the mount.
remove_root() {
    local dir=$1 m
    [ -n "$dir" ] && [ -e "$dir" ] || return 0
    stop_processes_in "$dir/root"
    stop_processes_in "$dir"
    for m in $(mounts_under "$dir"); do
        timeout -k 2 20 umount "$m" 2> /dev/null || timeout -k 2 20 umount -l "$m" || true
    done
    if [ -n "$(mounts_under "$dir")" ]; then
        echo "teardown: mounts left under $dir, so it was not removed:" >&2
        mounts_under "$dir" >&2
        return 1
    fi
    rm -rf --one-file-system "$dir"
}
# The half-made base root is this run's to remove only while this run is making it.
making_base=false
teardown() {
    local left=0
    remove_root "$work" || left=1
    if $making_base; then remove_root "$base.new" || left=1; fi
    [ "$left" -eq 0 ] || exit 1
}
remove_root "$work" || exit 1
mkdir "$work"
process_teardown_on_exit teardown

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
seconds_since() { echo $(( $(date +%s) - $1 )); }

# ---- the package ------------------------------------------------------------------------------
started=$(date +%s)
if ! process_bounded 240 cpack cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1
fi
deb="$work/out/kestrelbox_${version}_amd64.deb"
[ -f "$deb" ] || { ls "$work/out"; echo "FAIL: cpack made no kestrelbox_${version}_amd64.deb"; exit 1; }
echo "package: $(basename "$deb") in $(seconds_since "$started") s"

# ---- the base root ----------------------------------------------------------------------------
# The Debian archive this machine's apt uses, from its one-line and deb822 sources alike: each
# http(s) source of the release, its updates or its security suite with the main component, as
# "URI SUITE". The release's first one is the mirror debootstrap fetches from.
debian_sources() {
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
                           uri = $i; s = $(i + 1); main = 0
                           for (j = i + 2; j <= NF; j++) if ($j == "main") main = 1
                           if (main) print uri, s }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk 'function flush() { if (deb && main) for (u in uris) for (s in suites) print uris[u], suites[s]
                               delete uris; delete suites; deb = main = 0 }
             /^[ \t]*$/ { flush(); next }
             tolower($1) == "types:" { for (j = 2; j <= NF; j++) if ($j == "deb") deb = 1 }
             tolower($1) == "uris:" { for (j = 2; j <= NF; j++) uris[j] = $j }
             tolower($1) == "suites:" { for (j = 2; j <= NF; j++) suites[j] = $j }
             tolower($1) == "components:" { for (j = 2; j <= NF; j++) if ($j == "main") main = 1 }
             END { flush() }' "$f"
    done
}
mapfile -t sources < <(debian_sources | awk -v s="$suite" '$1 ~ /^https?:\/\// && ($2 == s || $2 == s "-updates" || $2 == s "-security")' | awk '!seen[$0]++')
mirror=""
for s in "${sources[@]}"; do
    [ "${s#* }" = "$suite" ] && { mirror=${s%% *}; break; }
done
if [ -z "$mirror" ]; then
    mirror=http://deb.debian.org/debian
    sources=("$mirror $suite" "$mirror $suite-updates" "http://deb.debian.org/debian-security $suite-security")
    echo "no $suite source in this machine's apt sources; using $mirror"
fi
echo "archive: ${sources[*]}"

# Made again each day (the archive moves on), and when the sources or debootstrap change.
key=$(printf '%s\n' "$suite minbase" "$(date -u +%F)" "$(dpkg-query -W -f='${Version}' debootstrap)" "${sources[@]}" | sha256sum)
key=${key%% *}
exec 9> "$cache/lock"
flock -w $lock_bound 9 || { echo "FAIL: another run kept $cache/lock for $lock_bound s"; exit 1; }
# What a run stopped without its teardown (killed outright) left, its /proc mount too.
for dir in "$cache"/run.*; do
    if [ ! -d "$dir" ] || [ "$dir" = "$work" ]; then continue; fi
    kill -0 "${dir##*.}" 2> /dev/null || remove_root "$dir" || true
done
if [ -f "$base/.key" ] && [ "$(cat "$base/.key")" = "$key" ] && [ -x "$base/usr/bin/apt-get" ]; then
    echo "base root: kept from an earlier run today"
else
    remove_root "$base" || { echo "FAIL: the old base root could not be removed"; exit 1; }
    making_base=true
    remove_root "$base.new" || { echo "FAIL: a half-made base root could not be removed"; exit 1; }
    started=$(date +%s)
    if ! process_bounded $bootstrap_bound debootstrap debootstrap --variant=minbase "$suite" "$base.new" "$mirror" \
            > "$cache/debootstrap.log" 2>&1; then
        tail -n 20 "$cache/debootstrap.log"; echo "FAIL: debootstrap of $suite from $mirror"; exit 1
    fi
    for s in "${sources[@]}"; do echo "deb $s main"; done > "$base.new/etc/apt/sources.list"
    # Nothing installed here starts a service.
    printf '#!/bin/sh\nexit 101\n' > "$base.new/usr/sbin/policy-rc.d"
    chmod 755 "$base.new/usr/sbin/policy-rc.d"
    rm -f "$base.new"/var/cache/apt/archives/*.deb
    echo "$key" > "$base.new/.key"
    mv "$base.new" "$base"
    making_base=false
    echo "base root: debootstrap --variant=minbase $suite in $(seconds_since "$started") s"
fi
started=$(date +%s)
cp -a "$base" "$root"
flock -u 9
echo "base root copied in $(seconds_since "$started") s ($(du -sm "$root" | cut -f1) MB)"

# A /proc of the root's own (the programs find their files through /proc/self/exe); the device
# nodes are debootstrap's. Only the host's name servers are copied in.
mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
inside=(chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive)

# ---- apt installs the package -----------------------------------------------------------------
started=$(date +%s)
cp "$deb" "$root/tmp/"
chmod 644 "$root/tmp/$(basename "$deb")"
if ! process_bounded $update_bound apt-get "${inside[@]}" apt-get update > "$work/apt.log" 2>&1 ||
   ! process_bounded $install_bound apt-get "${inside[@]}" apt-get install -y --no-install-recommends "/tmp/$(basename "$deb")" \
        >> "$work/apt.log" 2>&1; then
    tail -n 30 "$work/apt.log"; echo "FAIL: apt-get could not install the package in a clean $suite root"; exit 1
fi
# shellcheck disable=SC2016   # dpkg-query's own fields
status=$("${inside[@]}" dpkg-query -W -f='${Status} ${Version}' kestrelbox 2>&1 || true)
[ "$status" = "install ok installed $version" ] || fail "dpkg says: $status"
echo "apt installed it with $(grep -c '^Setting up' "$work/apt.log") packages in $(seconds_since "$started") s"

# ---- in place, with every library -------------------------------------------------------------
binaries=(
    /usr/bin/kestrelbox
    /usr/bin/kestrelbox-render
    /usr/lib/vst3/Kestrelbox.vst3/Contents/x86_64-linux/Kestrelbox.so
    /usr/lib/lv2/Kestrelbox.lv2/libKestrelbox.so
)
for f in "${binaries[@]}" /usr/lib/lv2/Kestrelbox.lv2/manifest.ttl /usr/lib/lv2/Kestrelbox.lv2/dsp.ttl \
         /usr/share/kestrelbox/demo-kit/Demo.drumkit; do
    [ -f "$root$f" ] || fail "$f is not installed"
done
for f in "${binaries[@]}"; do
    [ -f "$root$f" ] || continue
    missing=$(process_bounded $short ldd "${inside[@]}" ldd "$f" 2>&1 | grep 'not found' || true)
    [ -z "$missing" ] || fail "$f lacks libraries: $missing"
done
# The X11 libraries JUCE opens by name when it first opens a window.
libraries=$("${inside[@]}" ldconfig -p)
for soname in libX11.so.6 libXext.so.6 libXcursor.so.1 libXinerama.so.1 libXrandr.so.2 libXrender.so.1; do
    grep -q "^[[:space:]]*$soname " <<< "$libraries" || fail "$soname, which JUCE opens at run time, is not installed"
done
echo "installed files and their libraries checked"

# ---- as a normal user with no display ---------------------------------------------------------
"${inside[@]}" useradd --create-home --shell /bin/sh player
as_player=(chroot --userspec=player:player "$root" /usr/bin/env -i HOME=/home/player USER=player LOGNAME=player
           PATH=/usr/bin:/bin LANG=C.UTF-8 /bin/sh -c)

started=$(date +%s)
if ! process_bounded $long kestrelbox-render "${as_player[@]}" \
        'cd /tmp && kestrelbox-render --midi /usr/share/kestrelbox/demo-kit/DemoGroove.mid --out x.wav' \
        > "$work/render.log" 2>&1; then
    cat "$work/render.log"; fail "kestrelbox-render without --kit failed"
elif [ ! -s "$root/tmp/x.wav" ]; then
    cat "$work/render.log"; fail "kestrelbox-render wrote no x.wav"
else
    [ "$(stat -c %u "$root/tmp/x.wav")" = "$(stat -c %u "$root/home/player")" ] || fail "x.wav is not the user's"
    stats=$(sox "$root/tmp/x.wav" -n stat 2>&1)
    peak=$(awk '/Maximum amplitude/ { print $3 }' <<< "$stats")
    rms=$(awk '/RMS.*amplitude/ { print $3 }' <<< "$stats")
    length=$(awk '/Length \(seconds\)/ { print $3 }' <<< "$stats")
    echo "render with the installed demo kit: $length s, peak $peak, RMS $rms, in $(seconds_since "$started") s"
    awk -v p="$peak" -v r="$rms" 'BEGIN { exit !(p > 0.1 && r > 0.01) }' || fail "the render is silent"
fi

# option, the text its output must hold
cases=(
    "--help|Usage: kestrelbox"
    "--version|Kestrelbox $version"
)
for c in "${cases[@]}"; do
    option="${c%%|*}"; text="${c#*|}"
    status=0
    process_bounded $short kestrelbox "${as_player[@]}" "kestrelbox $option" > "$work/answer" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        cat "$work/answer"; fail "kestrelbox $option without a display exited with $status"
    elif ! grep -qF -- "$text" "$work/answer"; then
        cat "$work/answer"; fail "kestrelbox $option printed no \"$text\""
    else
        echo "kestrelbox $option without a display: exit 0, \"$text\""
    fi
done

# ---- purged, it leaves nothing ----------------------------------------------------------------
if ! process_bounded $long apt-get "${inside[@]}" apt-get purge -y kestrelbox > "$work/purge.log" 2>&1; then
    tail -n 20 "$work/purge.log"; fail "apt-get purge kestrelbox"
else
    for f in /usr/bin/kestrelbox /usr/bin/kestrelbox-render /usr/lib/vst3/Kestrelbox.vst3 /usr/lib/lv2/Kestrelbox.lv2 \
             /usr/share/kestrelbox /usr/share/doc/kestrelbox; do
        [ ! -e "$root$f" ] || fail "$f is left after purging"
    done
    echo "purged: none of its files are left"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "clean-root package checks passed"
