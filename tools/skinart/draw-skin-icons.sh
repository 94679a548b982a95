#!/usr/bin/env bash
# Draws the default skin's message and speed pictures with ImageMagick (run by hand; the pictures
# are kept in cm/skin/default/Main, and PictureResource beside it):
#   tools/skinart/draw-skin-icons.sh [folder]
# msginfo.png: the message box's information sign; download_arrow.png and upload_arrow.png: the
# status bar's speed directions. Flat shapes in the skin's own colours, nothing taken from elsewhere.
set -euo pipefail
out=${1:-$(cd "$(dirname "$0")/../.." && pwd)/cm/skin/default/Main}
convert -size 48x48 xc:none -fill '#2A6FB8' -draw 'circle 24,24 24,2' \
    -fill white -draw 'circle 24,13 24,9.5' -draw 'roundrectangle 20.5,19 27.5,38 2,2' \
    -depth 8 -define png:exclude-chunk=date,time "$out/msginfo.png"
convert -size 16x24 xc:none -fill '#1F8A3C' -draw 'polygon 8,19 2,11 6,11 6,4 10,4 10,11 14,11' \
    -depth 8 -define png:exclude-chunk=date,time "$out/download_arrow.png"
convert -size 16x24 xc:none -fill '#C0501A' -draw 'polygon 8,4 14,12 10,12 10,19 6,19 6,12 2,12' \
    -depth 8 -define png:exclude-chunk=date,time "$out/upload_arrow.png"
# The title bar's close and minimise buttons when they are disabled: grey on light grey, plainly
# out of use beside the white-on-blue enabled ones.
convert -size 24x24 xc:'#C8D0D8' -stroke '#5A646E' -strokewidth 2 -draw 'line 7,7 16,16' -draw 'line 16,7 7,16' \
    -depth 8 -define png:exclude-chunk=date,time "$out/window_close_disabled.png"
convert -size 24x24 xc:'#C8D0D8' -stroke '#5A646E' -strokewidth 2 -draw 'line 7,16 16,16' \
    -depth 8 -define png:exclude-chunk=date,time "$out/window_min_disabled.png"
# The main window's Connect button without a device: the flat light-grey face of every disabled
# button, so the dark grey disabled text reads on it.
convert -size 120x36 xc:'#E4E8EC' -fill none -stroke '#A0AAB4' -strokewidth 1 -draw 'rectangle 0,0 119,35' \
    -depth 8 -define png:exclude-chunk=date,time "$out/button_disable.png"
# The title bar's close and minimise buttons under the mouse: a lighter blue face that keeps its
# sign, so the button still says what it does.
convert -size 24x24 xc:'#4A8ED6' -stroke white -strokewidth 2 -draw 'line 6,6 18,18' -draw 'line 18,6 6,18' \
    -depth 8 -define png:exclude-chunk=date,time "$out/window_close_hover.png"
convert -size 24x24 xc:'#4A8ED6' -fill white -stroke none -draw 'rectangle 6,16 18,16' \
    -depth 8 -define png:exclude-chunk=date,time "$out/window_min_hover.png"
# The Select Number dialog's search button: a white magnifying glass on the button's blue face.
pictures=$(dirname "$out")/PictureResource
convert -size 16x16 xc:none -fill none -stroke white -strokewidth 2 -draw 'circle 6.5,6.5 6.5,2' \
    -draw 'line 10,10 14,14' -depth 8 -define png:exclude-chunk=date,time "PNG32:$pictures/MySearch.png"
# The SMS editor's "remove this recipient" mark: a plain grey cross, read as "remove", not the red
# sign of an error.
convert -size 16x16 xc:none -stroke '#5A646E' -strokewidth 2 -draw 'line 4,4 11,11' -draw 'line 11,4 4,11' \
    -depth 8 -define png:exclude-chunk=date,time "PNG32:$pictures/RemoveRecipient.png"
