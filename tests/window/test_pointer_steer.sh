#!/usr/bin/env bash
# The "Pointer Steering" option in the real window with real mouse events: while it is off,
# the mouse's buttons held in play neither turn the ship nor fire; turned on in the options
# list, the right button fires and the left button held at a bearing from the arena's
# centre turns the ship there (to the right of the ring, then with the mouse moved, to its
# top) and holds it there.
source "$(dirname "$0")/harness.sh"

# Canvas 800 x 600: the ring's radius 284 about (400, 300). The ship at compass angle a is
# drawn in hue a + 180 and the ring tile under it in hue a, so the ship is told apart by
# its colour: red at the bottom (180), violet at the right (90), cyan at the top (0). Shots
# fired from the bottom fly up in blue.
RED='(r>0.6)*(g<0.45)*(b<0.45)'
VIOLET='(b>0.6)*(r>0.35)*(g<0.35)'
CYAN='(g>0.6)*(b>0.6)*(r<0.45)'
BLUE='(b>0.7)*(r<0.5)*(g<0.5)'
frac() { # frac FILE X Y W H PREDICATE : share of the box's pixels meeting the predicate
    convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -fx "$6" -format '%[fx:mean]' info:
}
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
ship_at_bottom() { above "$(frac "$1" 384 568 32 32 "$RED")" 0.03; }
ship_at_right() { above "$(frac "$1" 668 284 32 32 "$VIOLET")" 0.03; }
ship_at_top() { above "$(frac "$1" 384 0 32 32 "$CYAN")" 0.03; }
away_from_bottom() { ! ship_at_bottom "$1"; }
right_not_bottom() { ship_at_right "$1" && away_from_bottom "$1"; }
shots_up() { above "$(frac "$1" 380 40 40 500 "$BLUE")" 0.01; }
no_shots() { below "$(frac "$1" 380 40 40 500 "$BLUE")" 0.002; }
menu_blue() { [ "$(convert "$1" -format '%[fx:int(255*p{20,300}.b)]' info:)" -ge 100 ]; }
# mouse_hold BUTTON X Y : the mouse moved to canvas (X, Y) and BUTTON (1 left, 3 right) held
mouse_hold() {
    focus
    xdotool mousemove --window "$H_WIN" "$2" "$3" mousedown "$1"
}
mouse_up() { xdotool mouseup "$1"; }
# From a game: quit through the pause menu, close the first game's name prompt with Enter,
# and leave the chooser (where the menu comes back) for the main page with Button 2.
quit_game() {
    key Escape
    sleep 0.5
    key Left Return
    sleep 3
    key Return
    sleep 0.5
    key x
    sleep 0.3
}
# From the title's main page, "Start Game" selected: a game on Normal from the chooser.
normal_game() {
    key Return
    sleep 0.5
    key Return
}

start_xvfb || exit 1
start_game
game_ready

# Off (the default): the right button, then the left button held right of the centre.
normal_game
check "option off: a game on, the ship at the bottom" snap_until off_start 4 0.6 ship_at_bottom
mouse_hold 3 700 300
sleep 0.8
shot=$(snap off_right_held)
mouse_up 3
check "option off: the right button fires nothing" no_shots "$shot"
mouse_hold 1 700 300
sleep 1.2
shot=$(snap off_left_held)
mouse_up 1
check "option off: the left button held right of the centre leaves the ship at the bottom" \
    ship_at_bottom "$shot"
quit_game

# On: the options list's "Pointer Steering" (row 9) switched with Enter.
key Down Down Return
sleep 0.5
key Down Down Down Down Down Down Down Down Down Return
sleep 0.3
snap options_pointer_on >/dev/null
key Escape
check "back at the menu" snap_until menu_on 5 0.4 menu_blue
key Up Up # From "Options" to "Start Game"
normal_game
check "option on: a game on, the ship at the bottom" snap_until on_start 4 0.6 ship_at_bottom
mouse_hold 3 400 200
check "option on: the right button fires (shots fly up from the bottom)" \
    snap_until on_right_held 5 0.4 shots_up
mouse_up 3
sleep 1.5 # The shots leave the ring
# A ring tile struck by an enemy stays raised for over a second and stops the ship short of
# it, so the turns are given some seconds to arrive.
mouse_hold 1 700 300
check "option on: the left button held right of the centre turns the ship to the right" \
    snap_until on_left_right 10 0.5 ship_at_right
# Both in one picture: an enemy bursting on the ring's bottom tile is as red as the ship was.
check "and away from the bottom" snap_until on_left_right_gone 6 0.5 right_not_bottom
xdotool mousemove --window "$H_WIN" 400 40
check "moved above the centre with the button held, the ship follows to the top" \
    snap_until on_left_top 10 0.5 ship_at_top
mouse_up 1
sleep 1
shot=$(snap on_released)
check "let go, the ship stays at the top" ship_at_top "$shot"

key F4
check "quits cleanly" wait_exit 10
check "exit status 0" [ "${H_STATUS:-1}" = 0 ]
finish
