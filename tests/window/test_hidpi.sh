#!/usr/bin/env bash
# A high-density display (Xft.dpi 192, content scale 2): the window is made twice the size,
# the canvas fills all of it, and a click lands on the menu entry under the pointer.
source "$(dirname "$0")/harness.sh"

# Mean brightness (0..255) of a box: mean_box FILE X Y W H
mean_box() {
    convert "$1" -crop "$4x$5+$2+$3" +repage -colorspace Gray -format '%[fx:int(255*mean)]' info:
}
blue_at() { # blue_at FILE X Y : the menu backdrop's blue is there
    local rgb
    read -r -a rgb <<<"$(pixel "$1" "$2" "$3")"
    [ "${rgb[2]}" -ge 100 ] && [ "${rgb[2]}" -gt "${rgb[0]}" ]
}

# The harness's server keeps its resources when xrdb's connection ends (-noreset).
start_xvfb 2560x1600x24 || exit 1
echo "Xft.dpi: 192" | xrdb -nocpp -merge
start_game
wait_log "Opened Window" 20 && find_window || { log "no window"; finish; }
check "loading finished" wait_log "Load Image : gfx" 30
sleep 1.5
menu=$(screenshot menu)
check "window is 1600x1200 at content scale 2" [ "$(size_of "$menu")" = "1600 1200" ]
# The backdrop reaches every corner and both edges' middles: the canvas fills the window.
for at in "8 8" "1590 8" "8 1190" "1590 1190" "800 1190"; do
    check "canvas drawn at ($at)" blue_at "$menu" $at
done
# Entries sit at canvas y = 447 + 34k (600-unit canvas), twice that in window pixels; the
# selection mark is at canvas x 72..88.
row_mark() { mean_box "$1" 144 $((2 * (432 + 34 * $2))) 32 60; }
check "first entry selected at start" [ "$(row_mark "$menu" 0)" -gt "$(row_mark "$menu" 2)" ]
focus
xdotool mousemove --window "$H_WIN" 400 $((2 * (447 + 34 * 2)))
xdotool mousedown 1
sleep 0.2
xdotool mouseup 1
sleep 0.5
clicked=$(screenshot clicked)
check "a click on the third entry selects it" [ "$(row_mark "$clicked" 2)" -gt "$(row_mark "$clicked" 0)" ]
key F4
check "quits" wait_exit 10
finish
