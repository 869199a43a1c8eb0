#!/bin/bash
# Renders every PNG in this folder from its SVG source, then the contact sheet.
#
#   resources/make_icons.sh            all PNGs and contact-sheet.png
#   resources/make_icons.sh --no-sheet all PNGs only
#
# Needs rsvg-convert (Debian package librsvg2-bin) or, failing that, inkscape.
# The contact sheet needs ImageMagick (package imagemagick) and is skipped
# without it. The build uses the committed PNGs, so none of this is needed to
# build the program: only to redraw an icon.
set -euo pipefail
cd "$(dirname "$0")"

sheet=1
case "${1:-}" in
    --no-sheet) sheet=0 ;;
    "") ;;
    *) echo "usage: $0 [--no-sheet]" >&2; exit 2 ;;
esac

if command -v rsvg-convert >/dev/null; then
    render() { rsvg-convert --width "$2" --height "$2" --output "$3" "$1"; }
elif command -v inkscape >/dev/null; then
    render() { inkscape --export-type=png --export-filename="$3" -w "$2" -h "$2" "$1" 2>/dev/null; }
else
    echo "make_icons.sh: needs rsvg-convert (apt-get install librsvg2-bin) or inkscape" >&2
    exit 1
fi

# The menu and tool bar images and the notification-area frames are drawn on a
# 16-unit grid: one PNG at 16 px and its @2x companion at 32 px, which QIcon
# picks up by itself on a high-density screen.
for svg in menu/*.svg tray/*.svg; do
    base=${svg%.svg}
    render "$svg" 16 "$base.png"
    render "$svg" 32 "$base@2x.png"
done

# The program's icon: the 16-unit drawing for the smallest size, the detailed
# drawing from 32 px up.
render tray/still.svg 16 app/zkamp-16.png
for size in 32 48 64 128; do
    render app/zkamp.svg "$size" "app/zkamp-$size.png"
done

[ "$sheet" = 1 ] || exit 0
if ! command -v montage >/dev/null || ! command -v convert >/dev/null; then
    echo "make_icons.sh: ImageMagick not found, contact sheet skipped" >&2
    exit 0
fi

# Contact sheet: every image at 1x and 2x on a light and on a dark button face,
# the tool bar in its real order, and the program's icon at each size.
light='#efefef'
dark='#31363b'
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# convert with its arguments, writing the last one without time stamps.
png() { convert "${@:1:$#-1}" -define png:exclude-chunk=date,time "${@: -1}"; }

# One tile per 16-unit image: [1x 2x] on light, then [1x 2x] on dark.
tile() { # source-base label out
    png -size 104x40 xc:"$light" -size 104x40 xc:"$dark" +append \
        "$1.png" -geometry +8+12 -composite "$1@2x.png" -geometry +32+4 -composite \
        "$1.png" -geometry +112+12 -composite "$1@2x.png" -geometry +136+4 -composite \
        "$tmp/$3"
    labels+=("-label" "$2" "$tmp/$3")
}
labels=()
for svg in menu/*.svg tray/still.svg tray/frame0.svg tray/frame1.svg tray/frame2.svg; do
    base=${svg%.svg}
    tile "$base" "${base#*/}" "$(echo "$base" | tr / _).png"
done
# Labels in the desktop's sans-serif face (ImageMagick's own default font
# is often not installed).
font=()
if command -v fc-match >/dev/null; then
    f=$(fc-match -f '%{file}' sans 2>/dev/null || true)
    [ -n "$f" ] && font=(-font "$f")
fi
montage "${font[@]}" "${labels[@]}" -tile 4x -geometry +6+4 -background white \
    -pointsize 11 "$tmp/grid.png"

# The tool bar as the main window lays it out: Play, Pause, Stop, Load, an
# 8-pixel gap, Previous Song, Rewind, Fast Forward, Next Song; at 1x and 2x,
# then the same with Play and Pause in their lit states.
bar() { # scale suffix out images...
    local scale=$1 suffix=$2 out=$3; shift 3
    local cell=$((22 * scale)) gap=$((8 * scale)) x=$((4 * scale)) args=() i=0
    local width=$((cell * 8 + gap + 8 * scale))
    for name in "$@"; do
        args+=("menu/$name$suffix.png" -geometry "+$((x + 3 * scale))+$((3 * scale))" -composite)
        x=$((x + cell)); i=$((i + 1))
        [ "$i" = 4 ] && x=$((x + gap))
    done
    png -size "${width}x$((cell))" xc:"$light" "${args[@]}" \
        \( -size "${width}x$((cell))" xc:"$dark" "${args[@]}" \) -append "$out"
}
idle=(01-play 03-pause 05-stop 06-load 07-previous 08-rewind 09-fast-forward 10-next)
lit=(02-playing 04-paused 05-stop 06-load 07-previous 08-rewind 09-fast-forward 10-next)
bar 1 "" "$tmp/bar1.png" "${idle[@]}"
bar 1 "" "$tmp/bar1lit.png" "${lit[@]}"
bar 2 "@2x" "$tmp/bar2.png" "${idle[@]}"
bar 2 "@2x" "$tmp/bar2lit.png" "${lit[@]}"
png -background white \
    \( "$tmp/bar1.png" "$tmp/bar1lit.png" -splice 12x0 +append \) \
    \( "$tmp/bar2.png" "$tmp/bar2lit.png" -splice 12x0 +append \) \
    -splice 0x8 -append -bordercolor white -border 6 "$tmp/bars.png"

# The program's icon at every size, on light and on dark, standing on one line.
appstrip() { # background out
    local cells=()
    for size in 16 32 48 64 128; do
        png -size "$((size + 12))x140" xc:"$1" "app/zkamp-$size.png" \
            -gravity south -geometry +0+6 -composite "$tmp/app-$size.png"
        cells+=("$tmp/app-$size.png")
    done
    png "${cells[@]}" +append "$2"
}
appstrip "$light" "$tmp/app-light.png"
appstrip "$dark" "$tmp/app-dark.png"
png -background white "$tmp/app-light.png" "$tmp/app-dark.png" -splice 12x0 +append \
    -bordercolor white -border 6 "$tmp/app.png"

png -background white -gravity northwest \
    "$tmp/grid.png" "$tmp/bars.png" "$tmp/app.png" -append \
    -bordercolor white -border 8 +repage -depth 8 contact-sheet.png
echo "make_icons.sh: PNGs and contact-sheet.png written"
