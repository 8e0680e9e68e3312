#!/usr/bin/env bash
# `make uninstall` after `make install`, into a scratch home: everything the install put under
# the prefix and the plug-in bundles goes, the folders and caches it made with them, and what
# the user keeps beside them (a kit under the prefix's share, another plug-in, another program's
# menu entry) stays byte for byte.
#   user-uninstall.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1"); source_dir=$(realpath "$2")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home with space"
logs="$work/logs"
mkdir -p "$logs"
prefix="$home/.local"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The user's own files, there before the install.
mkdir -p "$prefix/share/kits" "$home/.lv2/Other.lv2" "$prefix/share/applications"
echo "my kit" > "$prefix/share/kits/Mine.drumkit"
echo "other plug-in" > "$home/.lv2/Other.lv2/manifest.ttl"
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=other\n' > "$prefix/share/applications/other.desktop"
before=$(cd "$home" && find . -type f ! -name mimeinfo.cache -exec sha256sum {} + | sort)

"$source_dir/packaging/install-for-user.sh" "$build" "$prefix" "$home" > "$logs/install.log" 2>&1 \
    || { cat "$logs/install.log"; echo "FAIL: the install"; exit 1; }
[ -x "$prefix/bin/kestrelbox-render" ] || fail "the install put no renderer in place"

if ! "$source_dir/packaging/uninstall-for-user.sh" "$prefix" "$home" > "$logs/uninstall.log" 2>&1; then
    cat "$logs/uninstall.log"; fail "the uninstall failed"
fi
left=$(cd "$home" && find . -iname "*kestrelbox*"; grep -rli kestrelbox "$home" 2> /dev/null || true)
[ -z "$left" ] || fail "left behind: $left"
after=$(cd "$home" && find . -type f ! -name mimeinfo.cache -exec sha256sum {} + | sort)
[ "$before" = "$after" ] || fail "the user's files changed: $(diff <(echo "$before") <(echo "$after") || true)"

# A second uninstall finds nothing to remove and says so.
if "$source_dir/packaging/uninstall-for-user.sh" "$prefix" "$home" > "$logs/again.log" 2>&1; then
    fail "a second uninstall reported success"
fi
grep -q "nothing of Kestrelbox is installed" "$logs/again.log" || fail "a second uninstall said: $(cat "$logs/again.log")"

if [ $failures -gt 0 ]; then exit 1; fi
echo "uninstall: removed every installed file and kept the user's"
