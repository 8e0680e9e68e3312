#!/usr/bin/env bash
# The per-user install (`make install`), into a scratch home: the program, menu entry, icons,
# kit type, manual pages and demo kit under ~/.local, the plug-ins in ~/.vst3 and ~/.lv2, the
# menu entry naming the installed program in full, kits opening with it for that user, and the
# installed renderer playing the installed demo kit. Installing again replaces the first install.
#   user-install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1"); source_dir=$(realpath "$2")
# shellcheck source-path=SCRIPTDIR source=processes.sh
. "$(dirname "$0")/processes.sh"
# Bounds for a loaded two-core machine, several times what each takes on an idle one.
long=240; short=60

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home with space"
prefix="$home/.local"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for round in first second; do
    process_bounded $long install-for-user.sh "$source_dir/packaging/install-for-user.sh" "$build" "$prefix" "$home" > "$work/install.log" 2>&1 \
        || { cat "$work/install.log"; echo "FAIL: the $round install"; exit 1; }
done

expected=(
    "$prefix/bin/kestrelbox"
    "$prefix/bin/kestrelbox-render"
    "$prefix/share/applications/kestrelbox.desktop"
    "$prefix/share/applications/mimeinfo.cache"
    "$prefix/share/mime/packages/kestrelbox.xml"
    "$prefix/share/icons/hicolor/scalable/apps/kestrelbox.svg"
    "$prefix/share/icons/hicolor/48x48/apps/kestrelbox.png"
    "$prefix/share/man/man1/kestrelbox-render.1.gz"
    "$prefix/share/kestrelbox/demo-kit/Demo.drumkit"
    "$home/.vst3/Kestrelbox.vst3/Contents/x86_64-linux/Kestrelbox.so"
    "$home/.lv2/Kestrelbox.lv2/manifest.ttl"
    "$home/.lv2/Kestrelbox.lv2/libKestrelbox.so"
)
for f in "${expected[@]}"; do
    [ -f "$f" ] || fail "missing ${f#"$work/"}"
done
[ ! -e "$prefix/lib" ] || fail "plug-ins were left under the prefix"
for f in "$prefix/bin/kestrelbox" "$home/.lv2/Kestrelbox.lv2/libKestrelbox.so"; do
    case "$(file -b "$f")" in *", stripped"*) ;; *) fail "${f#"$work/"} is not stripped" ;; esac
done

desktop="$prefix/share/applications/kestrelbox.desktop"
validation=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed"
[ -z "$validation" ] || { echo "$validation"; fail "desktop-file-validate reported problems"; }
grep -qxF "Exec=\"$prefix/bin/kestrelbox\" %f" "$desktop" || { grep '^Exec' "$desktop"; fail "the menu entry does not name the installed program"; }

# What a file manager for this user finds: the user's own data folder first, then the system's.
handlers=$(process_bounded $short gio env XDG_DATA_HOME="$prefix/share" XDG_DATA_DIRS=/usr/share XDG_CONFIG_HOME="$work/empty" \
               XDG_CONFIG_DIRS="$work/empty" gio mime application/x-kestrelbox-drumkit 2>/dev/null || true)
case "${handlers%%$'\n'*}" in *kestrelbox.desktop) ;; *) fail "kits do not open with kestrelbox: $handlers" ;; esac
type=$(process_bounded $short gio env XDG_DATA_HOME="$prefix/share" XDG_DATA_DIRS=/usr/share \
           gio info -a standard::content-type "$prefix/share/kestrelbox/demo-kit/Demo.drumkit" 2>/dev/null \
       | awk '/content-type/ { print $2 }' || true)
[ "$type" = application/x-kestrelbox-drumkit ] || fail "the demo kit is $type"

kit="$prefix/share/kestrelbox/demo-kit"
if process_bounded $long kestrelbox-render "$prefix/bin/kestrelbox-render" --kit "$kit/Demo.drumkit" --midi "$kit/DemoGroove.mid" --out "$work/demo.wav" > "$work/render.log" 2>&1; then
    peak=$(sox "$work/demo.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
    awk -v p="$peak" 'BEGIN { exit !(p > 0.1) }' || fail "the installed render is silent (peak $peak)"
else
    cat "$work/render.log"; fail "the installed renderer failed"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "per-user install: program, menu entry, kit type, plug-ins and demo kit in place"
