#!/usr/bin/env bash
# Installs Kestrelbox for one user from a build tree: the application (cmake/KestrelboxPackaging.cmake's
# "application" component) under PREFIX, the VST3 and LV2 bundles in HOME/.vst3 and HOME/.lv2,
# where hosts look for one user's plug-ins, then refreshes the menu, file type and icon caches
# under PREFIX. Running it again replaces what it installed.
#   install-for-user.sh BUILD_DIR PREFIX HOME
set -euo pipefail
build="$1"; prefix=$(realpath -m "$2"); home=$(realpath -m "$3")

# The menu entry names the program by its full path (below); refuse the few characters that
# would need escaping there rather than write an entry that starts something else.
case "$prefix" in
    *[\"\`\$\\]* | *$'\n'*) echo "install-for-user: the prefix must not contain quotes, backquotes, \$, \\ or newlines" >&2; exit 1 ;;
esac

# What this install puts in place, so that uninstall-for-user.sh removes exactly that and
# nothing a user or another program put beside it.
manifest_dir="$prefix/share/kestrelbox"
listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
cmake --install "$build" --prefix "$prefix" --component application --strip \
    | sed -n 's/^-- \(Installing\|Up-to-date\): //p' > "$listing"

stage=$(mktemp -d)
trap 'rm -rf "$stage" "$listing"' EXIT
cmake --install "$build" --prefix "$stage" --component plugins --strip > /dev/null
mkdir -p "$home/.vst3" "$home/.lv2"
rm -rf "$home/.vst3/Kestrelbox.vst3" "$home/.lv2/Kestrelbox.lv2"
mv "$stage/lib/vst3/Kestrelbox.vst3" "$home/.vst3/"
mv "$stage/lib/lv2/Kestrelbox.lv2" "$home/.lv2/"
{
    cat "$listing"
    echo "$home/.vst3/Kestrelbox.vst3"
    echo "$home/.lv2/Kestrelbox.lv2"
} > "$manifest_dir/installed-files"

# A desktop session's PATH need not include PREFIX/bin.
share="$prefix/share"
desktop-file-edit --set-key=Exec --set-value="\"$prefix/bin/kestrelbox\" %f" "$share/applications/kestrelbox.desktop"
update-mime-database "$share/mime" > /dev/null 2>&1
update-desktop-database "$share/applications"
if command -v gtk-update-icon-cache > /dev/null; then
    gtk-update-icon-cache -q -t "$share/icons/hicolor" || true
fi
