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

# A desktop entry cannot hold control characters: C0 (line breaks and tabs
# among them), DEL, and C1 as UTF-8 (C2 80 to C2 9F). Matched byte by byte.
LC_ALL=C
export LC_ALL
c0=$(printf '\001\002\003\004\005\006\007\010\011\012\013\014\015\016\017\020\021\022\023\024\025\026\027\030\031\032\033\034\035\036\037\177')
c1=$(printf '\200\201\202\203\204\205\206\207\210\211\212\213\214\215\216\217\220\221\222\223\224\225\226\227\230\231\232\233\234\235\236\237')
c1_lead=$(printf '\302')
case "$1" in
    *["$c0"]* | *"$c1_lead"["$c1"]*)
        die "the path contains a control character; a desktop entry cannot hold it" ;;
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

# A relative (or empty) XDG base folder is invalid and ignored, as Ardelio does.
case ${XDG_DATA_HOME:-} in
    /*) data_home=$XDG_DATA_HOME ;;
    *) data_home=$HOME/.local/share ;;
esac
case ${XDG_CONFIG_HOME:-} in
    /*) config_home=$XDG_CONFIG_HOME ;;
    *) config_home=$HOME/.config ;;
esac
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
