#!/bin/sh
# Re-render the PNG pictures from their SVG sources.
#
#   render.sh            render every picture
#   render.sh NAME...    render only these (e.g. "tray cancelar")
#
# Each PNG is written next to this script, with an alpha channel, at the size the
# program expects. Needs rsvg-convert (Debian/Ubuntu package librsvg2-bin).
set -eu

here=$(cd "$(dirname "$0")" && pwd)

# output name, source name, edge in pixels
pictures='
meu_provedor meu_provedor 32
editar_dns   editar_dns   32
enviar_ip    enviar_ip    32
tracert      tracert      32
cancelar     cancelar     32
tray         tray         128
ardelio      ardelio      32
ardelio-16   ardelio      16
ardelio-24   ardelio      24
ardelio-48   ardelio      48
ardelio-64   ardelio      64
ardelio-128  ardelio      128
ardelio-256  ardelio      256
'

die() {
    echo "render.sh: $*" >&2
    exit 2
}

usage() {
    echo "usage: render.sh [NAME...]"
    echo "names: $(echo "$pictures" | awk 'NF { printf "%s%s", sep, $1; sep = " " }')"
}

case "${1:-}" in
    -h|--help) usage; exit 0 ;;
    -*) usage >&2; die "unknown option '$1'" ;;
esac

command -v rsvg-convert >/dev/null 2>&1 ||
    die "rsvg-convert not found; install it first (apt-get install librsvg2-bin)"

# Check every requested name before rendering anything, so a typo changes no file.
if [ $# -eq 0 ]; then
    # The names are plain words, so splitting them here is intended.
    # shellcheck disable=SC2046
    set -- $(echo "$pictures" | awk 'NF { print $1 }')
fi
for name in "$@"; do
    echo "$pictures" | awk -v n="$name" 'NF && $1 == n { found = 1 } END { exit !found }' ||
        { usage >&2; die "unknown picture '$name'"; }
done

failed=0
for name in "$@"; do
    entry=$(echo "$pictures" | awk -v n="$name" 'NF && $1 == n { print $2, $3 }')
    source=${entry% *}
    size=${entry#* }
    svg="$here/$source.svg"
    png="$here/$name.png"
    if [ ! -r "$svg" ]; then
        echo "render.sh: source $svg is missing or unreadable" >&2
        failed=1
        continue
    fi
    # Render into a temporary file so a broken source never leaves a half-written PNG.
    tmp="$png.tmp.$$"
    if rsvg-convert --format=png --width="$size" --height="$size" --output="$tmp" "$svg"; then
        mv -f "$tmp" "$png"
        echo "rendered $name.png (${size}x${size}) from $source.svg"
    else
        rm -f "$tmp"
        echo "render.sh: could not render $svg (see the message above)" >&2
        failed=1
    fi
done

[ "$failed" -eq 0 ] || { echo "render.sh: some pictures were not rendered" >&2; exit 1; }
