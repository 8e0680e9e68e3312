#!/usr/bin/env bash
# Removes what install-for-user.sh installed for one user: the files its manifest lists (under
# PREFIX) and the two plug-in bundles (in HOME/.vst3 and HOME/.lv2), then the folders that are
# left empty, and refreshes the menu, file type and icon caches. Anything else in those folders
# (a user's own kits, other programs' files) stays.
#   uninstall-for-user.sh PREFIX HOME
set -euo pipefail
prefix=$(realpath -m "$1"); home=$(realpath -m "$2")
manifest="$prefix/share/kestrelbox/installed-files"
if [ ! -f "$manifest" ]; then
    echo "uninstall-for-user: nothing of Kestrelbox is installed under $prefix (no $manifest)" >&2
    exit 1
fi

inside() { case "$1" in "$2"/*) return 0 ;; *) return 1 ;; esac; }

folders=()
while IFS= read -r path; do
    [ -n "$path" ] || continue
    case "$path" in
        "$home/.vst3/Kestrelbox.vst3" | "$home/.lv2/Kestrelbox.lv2")
            rm -rf -- "$path" ;;
        *)
            # Only what lies under the prefix: a damaged manifest cannot make this remove
            # anything elsewhere.
            if inside "$path" "$prefix" && { [ -f "$path" ] || [ -L "$path" ]; }; then
                rm -f -- "$path"
                folders+=("$(dirname -- "$path")")
            fi ;;
    esac
done < "$manifest"
rm -f -- "$manifest"
folders+=("$prefix/share/kestrelbox")

# The caches next, so that what they generated from the removed files goes with them; where
# nothing else is left for a cache to describe, the cache was only there for us and goes too.
share="$prefix/share"
if [ -d "$share/mime" ]; then
    if [ -n "$(ls -A "$share/mime/packages" 2> /dev/null)" ]; then
        update-mime-database "$share/mime" > /dev/null 2>&1 || true
    else
        find "$share/mime" -mindepth 1 -maxdepth 1 ! -name packages -exec rm -rf -- {} +
    fi
fi
[ -d "$share/applications" ] && update-desktop-database "$share/applications" 2> /dev/null || true
if [ -d "$share/icons/hicolor" ]; then
    if [ -z "$(find "$share/icons/hicolor" -type f ! -name icon-theme.cache -print -quit)" ]; then
        rm -f -- "$share/icons/hicolor/icon-theme.cache"
    elif command -v gtk-update-icon-cache > /dev/null; then
        gtk-update-icon-cache -q -t "$share/icons/hicolor" || true
    fi
fi
[ -f "$share/applications/mimeinfo.cache" ] && [ "$(ls -A "$share/applications")" = "mimeinfo.cache" ] && rm -f -- "$share/applications/mimeinfo.cache"
folders+=("$share/mime" "$share/mime/packages" "$share/icons/hicolor" "$share/applications")

# Folders the install made and nothing else uses now, deepest first, never the prefix itself.
printf '%s\n' "${folders[@]}" | awk '{ print length, $0 }' | sort -rn | cut -d' ' -f2- | uniq |
while IFS= read -r folder; do
    while [ "$folder" != "$prefix" ] && inside "$folder" "$prefix" && rmdir -- "$folder" 2> /dev/null; do
        folder=$(dirname -- "$folder")
    done
done

echo "Removed Kestrelbox from $prefix and its plug-ins from $home/.vst3 and $home/.lv2"
