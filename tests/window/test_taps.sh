#!/usr/bin/env bash
# Key taps far shorter than a frame: with every frame slowed to 150 ms (a helper library
# preloaded into the game delays each buffer swap), a 5 ms tap of Down moves the menu
# selection by exactly one row, Up moves it back, and a 5 ms tap of F4 quits.
source "$(dirname "$0")/harness.sh"

[ -n "${KIVO_SLOW_SWAP:-}" ] || { log "KIVO_SLOW_SWAP (the slow_swap library) not set"; exit 1; }
mean_box() { # Mean brightness (0..255) of a box: mean_box FILE X Y W H
    convert "$1" -crop "$4x$5+$2+$3" +repage -colorspace Gray -format '%[fx:int(255*mean)]' info:
}
# Menu rows' selection marks at y 432, 466, 500 (canvas 800 x 600).
row_selected() { # row_selected FILE ROW(0..2): that row's mark is brighter than the others
    local m=() r
    for r in 0 1 2; do m[$r]=$(mean_box "$1" 72 $((432 + 34 * r)) 16 30); done
    for r in 0 1 2; do
        [ "$r" = "$2" ] && continue
        [ "${m[$2]}" -gt "${m[$r]}" ] || return 1
    done
}
tap() { # tap KEY : down and up 5 ms apart
    focus
    xdotool keydown "$1" sleep 0.005 keyup "$1"
}
# until_row NAME ROW : screenshots until ROW is selected, at most about 10 s
until_row() {
    local i
    for i in $(seq 1 20); do
        shot=$(screenshot "$1$i")
        row_selected "$shot" "$2" && return 0
        sleep 0.4
    done
    return 1
}

start_xvfb || exit 1
FLAG="$H_OUT/slow_frames"
rm -f "$FLAG"
start_game LD_PRELOAD="$KIVO_SLOW_SWAP" KIVO_SLOW_FRAME_MS=150 KIVO_SLOW_FRAME_FLAG="$FLAG"
wait_log "Opened Window" 20 && find_window || { log "no window"; finish; }
check "assets loaded at full speed" wait_log "Load SFX   : 5" 60
sleep 1.5
check "title menu, first row selected" until_row menu 0
touch "$FLAG" # From here on every frame takes at least 150 ms
check "frames slowed to 150 ms" bash -c "for i in \$(seq 1 50); do grep -q 'slow_swap: 150 ms' '$H_OUT/game$H_RUNS.err' && exit 0; sleep 0.1; done; exit 1"
sleep 0.5
tap Down
check "a 5 ms tap of Down moves to the second row" until_row down 1
sleep 1
check "and only one row" row_selected "$(screenshot down_later)" 1
tap Up
check "a 5 ms tap of Up moves back to the first row" until_row up 0
tap F4
check "a 5 ms tap of F4 quits" wait_exit 15
check "exit status 0" [ "${H_STATUS:-1}" = 0 ]
check "farewell" has_log "Farewell happy gamer"
finish
