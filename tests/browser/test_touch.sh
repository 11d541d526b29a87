#!/usr/bin/env bash
# The browser build played by touch in Debian's headless Chromium as a 412 x 915 phone,
# served by a cobalt-scores started here with --web-root (touch.js drives it): taps start a
# Normal game from the title, the arena is centred on the page's canvas, a held finger steers
# the ship toward its bearing from the arena's centre, the pause button is shown and answers
# taps and, the phone turned, covers none of the places to beat beside it; one finger
# steering and a second firing play to Game Over, the name asked for afterwards is typed on
# the on-screen keyboard upright and with the phone turned, and the game's recording
# reproduces on the desktop's cobalt-replay. The page's status line tells the touch
# controls, and the keys once a key is pressed.
# Environment: KIVO_OUT, KIVO_REPLAY (cobalt-replay), KIVO_SERVER (cobalt-scores),
# KIVO_WEB_SITE (build-web/site).
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../window/harness.sh"
source "$HERE/site_server.sh"
WORK=$(mktemp -d /tmp/kivo_touch.XXXXXX)
trap 'h_cleanup; rm -rf "$WORK"' EXIT
# near A B TOL : angles A and B (degrees) within TOL of each other, across 0/360
near() {
    [[ "$1" =~ ^-?[0-9]+(\.[0-9]+)?$ ]] || return 1
    awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = (a - b) % 360; if (d < 0) d += 360;
                                               if (d > 180) d = 360 - d; exit !(d <= t) }'
}

start_site_server

timeout 200 node "$HERE/touch.js" "http://127.0.0.1:$PORT/play/" "$H_OUT" >"$H_OUT/touch.txt" 2>&1
check "the touch run went through" test $? -eq 0
cat "$H_OUT/touch.txt"
r() { sed -n "s/^RESULT $1 //p" "$H_OUT/touch.txt"; }
check "one tap on the selected \"Start Game\" opens the chooser" [ "$(r chooser_after_one_tap)" = 1 ]
# Where the tap was, in canvas units: the middle of the canvas, 153 above its bottom (a
# few units either way: the page rounds the canvas's box).
check "the finger feeds pointer record 0 (down on the tapped entry)" \
    awk -v p="$(r pointer_after_tap)" -v u="$(r canvas_units)" 'BEGIN {
        gsub(/[][]/, "", p); split(p, a, ","); split(u, c, "x")
        exit !(a[1] - c[1] / 2 < 6 && c[1] / 2 - a[1] < 6 && a[2] - (c[2] - 153) < 6 &&
               (c[2] - 153) - a[2] < 6 && c[1] > 0) }'
check "the pointer is marked as a finger's" [ "$(r pointer_is_touch)" = 1 ]
check "a tap on the chooser's Normal starts a Normal game" [ "$(r difficulty)" = 2 ]
check "on a phone, the page's status line tells the touch controls" [ "$(r status_touch)" = \
    '"One finger steers, another fires."' ]
check "a key pressed on the phone turns it to the keys" [ "$(r status_after_key)" = \
    '"Arrows move, Z fires, Escape pauses, F4 quits."' ]
check "a game started by touch shows the pause button" [ "$(r pause_button_shown)" = 1 ]
check "the ship starts at the bottom (180)" [ "$(r angle_at_start)" = 180 ]
# The finger's bearing as the game read it: left of the arena's centre, then above it; the
# ship stops on it.
check "a finger held left of the centre reads as left (270)" near "$(r bearing_left)" 270 10
check "the ship turns to that finger's bearing" near "$(r angle_left)" "$(r bearing_left)" 0.5
check "a finger moved above the centre reads as above (0)" near "$(r bearing_up)" 0 10
check "the ship turns to it" near "$(awk -v a="$(r angle_up)" 'BEGIN { print (a > 180 ? a - 360 : a) }')" \
    "$(r bearing_up)" 0.5
# Where play draws the arena's centre, on the page (through the mapping the tap above was
# checked with): the middle of the page's canvas, though the game keeps a 32-unit band at
# the top of so tall a window out of its canvas.
check "the arena is centred on the page's canvas (within a pixel)" awk -v m="$(r arena_centre_on_page)" \
    -v b="$(r canvas_box)" 'BEGIN { split(m, a, ","); split(b, c, /[,x]/)
        dx = a[1] - (c[1] + c[3] / 2); dy = a[2] - (c[2] + c[4] / 2)
        exit !(c[3] > 0 && dx < 1 && -dx < 1 && dy < 1 && -dy < 1) }'
# The same in the picture, for the log: the ring's tiles in a strip down the canvas's middle
# (a raised tile or a spark may stretch it).
log "the ring's tiles in the middle strip: $(convert "$H_OUT/touch_steer_left.png" \
    -crop 4x720+208+80 +repage -fx '(max(r,max(g,b))-min(r,min(g,b)))>0.4' -format '%@' info:) (from y 80)"
check "a tap on the pause button pauses" [ "$(r paused_after_tap)" = 1 ]
check "a tap on the resume button resumes" [ "$(r paused_after_resume)" = 0 ]
# The places to beat are written in light blue (150, 220, 255): with the phone turned, none
# of it under the pause button, and some in the strip right of it.
light_blue() { # light_blue X Y W H : such pixels in that box of the turned play picture
    convert "$H_OUT/touch_play_turned.png" -crop "${3}x${4}+${1}+${2}" +repage \
        -fx '(b>0.6)*(g>0.5)*(b-r>0.2)' -format '%[fx:round(mean*w*h)]' info:
}
IFS=, read -r bx by bw bh <<<"$(r pause_box_turned)"
if [[ "$bx$by$bw$bh" =~ ^[0-9]+$ ]]; then
    under=$(light_blue "$bx" "$by" "$bw" "$bh")
    beside=$(light_blue $((bx + bw)) "$by" $((bw * 3)) "$bh")
fi
log "places' pixels with the phone turned: ${under:-?} under the pause button, ${beside:-?} beside it"
check "turned, the places to beat are beside the pause button, not under it" \
    test "${under:-x}" = 0 -a "${beside:-0}" -gt 20
check "steering and firing by touch played to Game Over" [ "$(r game_over)" = 1 ]
check "the name entry opened after the game" [ "$(r name_entry_opened)" = 1 ]
check "the on-screen keyboard typed the name, upright and turned, and Done closed it" \
    [ "$(r name_entry_closed) $(r player_name)" = '1 "TC3         "' ]

check "the touch game's replay was kept in IndexedDB" test -s "$H_OUT/touch.replay"
out=$("$KIVO_REPLAY" verify "$H_OUT/touch.replay")
log "verify: $out"
check "the desktop cobalt-replay reproduces the touch game" \
    bash -c "[[ '$out' =~ ^score\ [1-9][0-9]*\ difficulty\ 2\ updates\ [0-9]+\ seconds\ [0-9.]+\ verdict\ reproduced$ ]]"
finish
