#!/usr/bin/env bash
# The front end in the real game: loading screen, title menu, moving the selection,
# the difficulty chooser, starting a game, and quitting with Escape twice.
source "$(dirname "$0")/harness.sh"

# Mean brightness (0..255) of a box of a screenshot: mean_box FILE X Y W H
mean_box() {
    convert "$1" -crop "$4x$5+$2+$3" +repage -colorspace Gray -format '%[fx:int(255*mean)]' info:
}
# Brightest channel in a box, 0..255: max_box FILE X Y W H
max_box() {
    convert "$1" -crop "$4x$5+$2+$3" +repage -format '%[fx:int(255*maxima)]' info:
}
differs() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1)" != 0 ]; }

start_xvfb || exit 1
start_game
wait_log "Opened Window" 20 && find_window || { log "no window"; finish; }
sleep 0.4
loading=$(screenshot loading)
check "loading screen drawn (purple gradient)" [ "$(pixel "$loading" 4 4 | cut -d' ' -f1)" -ge 30 ]
check "loading finished" wait_log "Load Image : gfx" 30
sleep 1.5
menu=$(screenshot menu)
# Title logo in the upper middle, entries in the lower left (rows at H - 153 + 34k).
check "title logo drawn" [ "$(max_box "$menu" 150 60 500 200)" -ge 120 ]
check "menu entries drawn" [ "$(max_box "$menu" 120 435 150 160)" -ge 150 ]
key Down
sleep 0.3
moved=$(screenshot menu_down)
check "Down moves the selection" differs "$menu" "$moved"
check "selection mark on the second row" [ "$(mean_box "$moved" 72 466 16 30)" -gt "$(mean_box "$moved" 72 432 16 30)" ]
key Up
sleep 0.3
back=$(screenshot menu_up)
check "selection mark back on the first row" [ "$(mean_box "$back" 72 432 16 30)" -gt "$(mean_box "$back" 72 466 16 30)" ]
key Return
sleep 0.8
chooser=$(screenshot chooser)
check "Enter on Start Game shows the chooser" differs "$back" "$chooser"
check "chooser shows the menu's blue backdrop" [ "$(pixel "$chooser" 20 300 | cut -d' ' -f3)" -ge 100 ]
key Return
sleep 1.5
play=$(screenshot play)
check "Enter starts a game: the menu backdrop is gone" [ "$(pixel "$play" 20 300 | cut -d' ' -f3)" -lt 80 ]
check "play screen differs from the chooser" differs "$chooser" "$play"
# Start afresh: Enter opens the chooser, Escape returns to the menu, Escape quits.
kill "$H_GAME" 2>/dev/null
wait "$H_GAME" 2>/dev/null

start_game
wait_log "Load Image : gfx" 30 && find_window
sleep 1.5
before=$(screenshot menu_again)
key Down Down Down Return
sleep 3
credits=$(screenshot credits)
check "credits open from the menu" [ "$(max_box "$credits" 150 200 500 200)" -ge 200 ]
check "credits status line drawn" [ "$(max_box "$credits" 600 560 190 30)" -ge 150 ]
key Escape
sleep 0.8
after=$(screenshot menu_after_credits)
check "Escape closes the credits, the program still runs" kill -0 "$H_GAME"
check "back on the main menu (blue backdrop)" [ "$(pixel "$after" 20 300 | cut -d' ' -f3)" -ge 100 ]
key Up Up Up
sleep 0.3
key Return
sleep 0.5
key Escape
sleep 0.5
check "first Escape returns from the chooser without quitting" kill -0 "$H_GAME"
key Escape
check "second Escape quits" wait_exit 10
check "exit status 0" [ "${H_STATUS:-1}" = 0 ]
check "farewell" has_log "Farewell happy gamer"
finish
