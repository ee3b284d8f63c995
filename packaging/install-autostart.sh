#!/bin/sh
# Start Ardelio with the desktop session for the current user.
#
#   install-autostart.sh PATH/TO/Ardelio
#
# Installs the icon into the user's hicolor theme and copies ardelio.desktop into the
# autostart folder, with Exec pointing at the given executable (made absolute).
set -eu

die() {
    echo "install-autostart.sh: $*" >&2
    exit 1
}

[ $# -eq 1 ] || { echo "usage: install-autostart.sh PATH/TO/Ardelio" >&2; exit 2; }

case "$1" in
    *'
'*) die "the path contains a line break; a desktop entry cannot hold it" ;;
esac
[ -e "$1" ] || die "'$1' does not exist; build Ardelio first and pass the built executable"
[ -f "$1" ] || die "'$1' is not a regular file; pass the built Ardelio executable"
[ -x "$1" ] || die "'$1' is not executable"

here=$(cd "$(dirname "$0")" && pwd)
desktop="$here/ardelio.desktop"
icon="$here/../resources/images/ardelio-256.png"
[ -r "$desktop" ] || die "missing $desktop"
[ -r "$icon" ] || die "missing $icon (run resources/images/render.sh)"

exe="$(cd "$(dirname -- "$1")" && pwd)/$(basename -- "$1")"

# Exec quoting of desktop entries: inside double quotes escape " ` $ \ with a
# backslash, then double every backslash again for the string level, and write % as %%.
quoted=$(printf '%s' "$exe" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
exec_line="Exec=\"$quoted\""

data_home=${XDG_DATA_HOME:-$HOME/.local/share}
config_home=${XDG_CONFIG_HOME:-$HOME/.config}
icon_dir="$data_home/icons/hicolor/256x256/apps"
autostart_dir="$config_home/autostart"

mkdir -p "$icon_dir" "$autostart_dir"
cp "$icon" "$icon_dir/ardelio.png"

target="$autostart_dir/ardelio.desktop"
tmp="$target.tmp.$$"
trap 'rm -f "$tmp"' EXIT
while IFS= read -r line; do
    case "$line" in
        Exec=*) printf '%s\n' "$exec_line" ;;
        *) printf '%s\n' "$line" ;;
    esac
done <"$desktop" >"$tmp"
chmod 644 "$tmp"
mv -f "$tmp" "$target"

# Refresh the user's icon cache only if one is already there: a new cache would go
# stale when other programs add icons, and without one the theme is scanned directly.
if [ -f "$data_home/icons/hicolor/icon-theme.cache" ] &&
    command -v gtk-update-icon-cache >/dev/null 2>&1; then
    gtk-update-icon-cache -f -t -q "$data_home/icons/hicolor" 2>/dev/null || true
fi

echo "installed icon: $icon_dir/ardelio.png"
echo "installed autostart entry: $target"
echo "Ardelio will start with your next session ($exe)"
