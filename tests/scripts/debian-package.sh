#!/usr/bin/env bash
# The Debian package, made with CPack from the build tree into a scratch folder: the files a
# desktop install needs are in it at their system paths, its metadata declares the version and
# the libraries, the menu entry validates, the manual pages render without warnings, kits map
# to the program through the MIME database, and the renderer extracted from the package plays
# the packaged demo kit into a WAV file that is not silent.
#   debian-package.sh BUILD_DIR VERSION
# Needs dpkg-dev, lintian, desktop-file-utils, man-db, groff-base, shared-mime-info,
# libglib2.0-bin, imagemagick and sox (all installed by scripts/setup).
set -euo pipefail
build="$1"; version="$2"
# shellcheck source-path=SCRIPTDIR source=processes.sh
. "$(dirname "$0")/processes.sh"
# Bounds for a loaded two-core machine, several times what each takes on an idle one.
long=240; short=60

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# ---- build the package ------------------------------------------------------------------------
# Installs from the build tree; builds nothing, so it never races a running build.
if ! process_bounded $long cpack cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1
fi
debs=("$work"/out/kestrelbox_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { ls "$work/out"; echo "FAIL: expected one package"; exit 1; }
deb="${debs[0]}"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
[ "$(basename "$deb")" = "kestrelbox_${version}_amd64.deb" ] || fail "package file name $(basename "$deb")"

# ---- metadata ---------------------------------------------------------------------------------
[ "$(dpkg-deb -f "$deb" Package)" = kestrelbox ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version), project is $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# dpkg-shlibdeps' findings (versioned) and the libraries JUCE opens at run time.
for lib in 'libc6 (>=' 'libstdc++6 (>=' 'libasound2 (>=' 'libfreetype6 (>=' 'libmpg123-0 (>=' libx11-6 libxext6 libxrandr2; do
    case ", $depends" in *", $lib"*) ;; *) fail "Depends lacks $lib" ;; esac
done

# ---- contents ---------------------------------------------------------------------------------
dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' > "$work/contents"
expected=(
    /usr/bin/kestrelbox
    /usr/bin/kestrelbox-render
    /usr/lib/vst3/Kestrelbox.vst3/Contents/x86_64-linux/Kestrelbox.so
    /usr/lib/lv2/Kestrelbox.lv2/manifest.ttl
    /usr/lib/lv2/Kestrelbox.lv2/dsp.ttl
    /usr/lib/lv2/Kestrelbox.lv2/libKestrelbox.so
    /usr/share/kestrelbox/demo-kit/Demo.drumkit
    /usr/share/kestrelbox/demo-kit/DemoGroove.mid
    /usr/share/kestrelbox/demo-kit/Kick/Kick_FF_1.wav
    /usr/share/applications/kestrelbox.desktop
    /usr/share/mime/packages/kestrelbox.xml
    /usr/share/icons/hicolor/scalable/apps/kestrelbox.svg
    /usr/share/man/man1/kestrelbox.1.gz
    /usr/share/man/man1/kestrelbox-render.1.gz
    /usr/share/doc/kestrelbox/copyright
    /usr/share/doc/kestrelbox/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/kestrelbox.png")
done
for f in "${expected[@]}"; do
    grep -qxF "$f" "$work/contents" || fail "the package lacks $f"
done
# Nothing outside the system folders a package may own.
if grep -v -e '^/$' -e '^/usr/$' -e '^/usr/bin/' -e '^/usr/lib/$' -e '^/usr/lib/vst3/' -e '^/usr/lib/lv2/' \
        -e '^/usr/share/' "$work/contents"; then
    fail "files outside /usr/bin, /usr/lib/vst3, /usr/lib/lv2 and /usr/share"
fi

# Debian's own checks of a package (policy, file placement, the copyright file, stripping).
if ! process_bounded $long lintian lintian --fail-on error,warning "$deb" > "$work/lintian.log" 2>&1; then
    grep -v 'root privileges' "$work/lintian.log"; fail "lintian reported errors or warnings"
elif grep -q '^[EW]:' "$work/lintian.log"; then
    cat "$work/lintian.log"; fail "lintian reported errors or warnings"
else
    echo "lintian: no errors or warnings"
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"

# ---- what was built into it -------------------------------------------------------------------
for exe in usr/bin/kestrelbox usr/bin/kestrelbox-render; do
    [ -x "$root/$exe" ] || fail "$exe is not executable"
done
for size in 16 48 256; do
    dims=$(identify -format '%m %wx%h' "$root/usr/share/icons/hicolor/${size}x${size}/apps/kestrelbox.png" 2>&1 || true)
    [ "$dims" = "PNG ${size}x${size}" ] || fail "the ${size}-pixel icon is '$dims'"
done

# ---- the menu entry ---------------------------------------------------------------------------
before=$failures
desktop="$root/usr/share/applications/kestrelbox.desktop"
validation=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed"
[ -z "$validation" ] || { echo "$validation"; fail "desktop-file-validate reported problems"; }
grep -qx 'Exec=kestrelbox %f' "$desktop" || fail "the menu entry does not start kestrelbox with the file"
grep -qx 'MimeType=application/x-kestrelbox-drumkit;' "$desktop" || fail "the menu entry does not take kits"
[ "$failures" -ne "$before" ] || echo "desktop-file-validate: no output"

# ---- the manual pages -------------------------------------------------------------------------
before=$failures
for page in kestrelbox kestrelbox-render; do
    gz="$root/usr/share/man/man1/$page.1.gz"
    warnings=$(zcat "$gz" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1 || echo "groff failed")
    [ -z "$warnings" ] || { echo "$warnings"; fail "$page.1 renders with warnings"; }
    rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$gz" 2>&1 | col -b)
    grep -q "^NAME" <<< "$rendered" || fail "$page.1 has no NAME section"
    grep -q "Kestrelbox $version" <<< "$rendered" || fail "$page.1 is not stamped with version $version"
    whatis=$(lexgrog "$gz" 2>&1 || true)
    case "$whatis" in *"\"$page - "*) ;; *) fail "$page.1's NAME line does not parse: $whatis" ;; esac
done
rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root/usr/share/man/man1/kestrelbox-render.1.gz" 2>&1 | col -b)
for option in --kit --folder --midi --out --rate --block --buses --tail --help; do
    grep -q -- "$option" <<< "$rendered" || fail "kestrelbox-render.1 does not document $option"
done
[ "$failures" -ne "$before" ] || echo "manual pages render without warnings"

# ---- kits open with the program ---------------------------------------------------------------
# The MIME database and the menu entry as the file manager sees them, built from the package's
# files alone (plus the system's own types).
share="$work/share"
mkdir -p "$share" "$work/empty"
cp -r "$root/usr/share/mime" "$root/usr/share/applications" "$share/"
# (update-mime-database notes that the folder is not one it searches by default; it is here.)
update-mime-database "$share/mime" > "$work/mime.log" 2>&1 || { cat "$work/mime.log"; fail "update-mime-database"; }
update-desktop-database "$share/applications" || fail "update-desktop-database"
gio_env=(env XDG_DATA_HOME="$work/empty" XDG_DATA_DIRS="$share:/usr/share" XDG_CONFIG_HOME="$work/empty"
         XDG_CONFIG_DIRS="$work/empty" PATH="$root/usr/bin:$PATH")
cp "$root/usr/share/kestrelbox/demo-kit/Demo.drumkit" "$work/Named.drumkit"
cp "$root/usr/share/kestrelbox/demo-kit/Demo.drumkit" "$work/Unnamed"
printf '<?xml version="1.0"?>\n<Other/>\n' > "$work/other.xml"
while read -r file type; do
    got=$(process_bounded $short gio "${gio_env[@]}" gio info -a standard::content-type "$work/$file" 2>/dev/null | awk '/content-type/ { print $2 }')
    [ "$got" = "$type" ] || fail "$file is $got, expected $type"
done <<'EOF'
Named.drumkit application/x-kestrelbox-drumkit
Unnamed application/x-kestrelbox-drumkit
other.xml application/xml
EOF
handlers=$(process_bounded $short gio "${gio_env[@]}" gio mime application/x-kestrelbox-drumkit 2>/dev/null || true)
default=${handlers%%$'\n'*}
case "$default" in
    *kestrelbox.desktop) echo "kits open with: ${default##*: }" ;;
    *) fail "kits do not open with kestrelbox: $default" ;;
esac

# ---- the packaged renderer plays the packaged demo kit ----------------------------------------
kit="$root/usr/share/kestrelbox/demo-kit"
if ! process_bounded $long kestrelbox-render "$root/usr/bin/kestrelbox-render" --kit "$kit/Demo.drumkit" --midi "$kit/DemoGroove.mid" \
        --out "$work/demo.wav" > "$work/render.log" 2>&1; then
    cat "$work/render.log"; fail "the packaged renderer failed"
elif [ ! -s "$work/demo.wav" ]; then
    fail "the packaged renderer wrote nothing"
else
    stats=$(sox "$work/demo.wav" -n stat 2>&1)
    peak=$(awk '/Maximum amplitude/ { print $3 }' <<< "$stats")
    rms=$(awk '/RMS.*amplitude/ { print $3 }' <<< "$stats")
    seconds=$(awk '/Length \(seconds\)/ { print $3 }' <<< "$stats")
    echo "packaged render: $seconds s, peak $peak, RMS $rms"
    awk -v p="$peak" -v r="$rms" 'BEGIN { exit !(p > 0.1 && r > 0.01) }' || fail "the packaged render is silent"
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "package checks passed"
