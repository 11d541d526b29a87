#!/usr/bin/env bash
# The options, control redefinition and name-entry screens in the real game with real key
# events: lower the music volume and turn on Less Motion, bind the key B to Button 1 and
# fire with it in a game, enter the name "AB"; then find all three on the screens.
source "$(dirname "$0")/harness.sh"

# Canvas 800 x 600 (the window's size): the options list's centre is x 400 (392 for the
# selected row), the controller picture's centre (400, 488).
WHITE='min(r,min(g,b))>0.85'
BLUE='(b>0.7)*(r<0.5)*(g<0.5)' # Shots flying up from the bottom of the ring
STEP=$(awk 'BEGIN { print 320 / 11 }')

frac() { # frac FILE X Y W H PREDICATE : share of the box's pixels meeting the predicate
    convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -fx "$6" -format '%[fx:mean]' info:
}
# Width of the text in a box (white, or given by a predicate), 0 when there is none:
# text_width FILE X Y W H [PREDICATE]
text_width() {
    convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -fx "${6:-$WHITE}" -trim -format '%w' info: \
        2>/dev/null || echo 0
}
white_width() { text_width "$@"; }
# An unselected main-menu entry: white at alpha 0.5 over the dark blue backdrop.
entry_width() { text_width "$1" 60 470 400 24 'r>0.4'; }
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
snap() {
    kill -0 "$H_GAME" 2>/dev/null || log "game not running for screenshot $1" >&2
    timeout 10 import -window "$H_WIN" "$H_OUT/$1.png" 2>/dev/null || log "no screenshot $1" >&2
    echo "$H_OUT/$1.png"
}
snap_until() { # snap_until NAME TRIES GAP PREDICATE... (leaves the last one in shot)
    local name=$1 tries=$2 gap=$3 i
    shift 3
    for i in $(seq 1 "$tries"); do
        sleep "$gap"
        shot=$(snap "$name$i")
        "$@" "$shot" && return 0
    done
    return 1
}

# The selected slider row of the options list at height y: x of the marker of value v.
marker_x() { awk -v v="$1" -v s="$STEP" 'BEGIN { printf "%d", 392 - 160 + s * (v + 1) }'; }
# The marker "|" stands on value v of the selected slider row at height y (its upper
# half: the scale's dots sit low).
marker_on() { # marker_on FILE Y V
    above "$(frac "$1" "$(($(marker_x "$3") - 4))" "$(($2 - 10))" 8 8 "$WHITE")" 0.1
}
title_up() { above "$(frac "$1" 240 20 320 24 '(r>0.9)*(g>0.4)*(b<0.5)')" 0.1; } # Name entry
shots_up() { above "$(frac "$1" 380 40 40 500 "$BLUE")" 0.01; }
menu_blue() { [ "$(convert "$1" -format '%[fx:int(255*p{20,300}.b)]' info:)" -ge 100 ]; }

start_xvfb || exit 1
start_game
wait_log "Opened Window" 20 && find_window || log "no window found"
check "assets loaded" wait_log "Load SFX   : 5" 30
sleep 1.5
menu=$(snap menu_first)
# Width of the second main-menu entry ("Enter Your Name", not selected) at y 481.
name_entry_width=$(entry_width "$menu")

# Options: Music Volume one step down (7 -> 6), Motion Reduction to "Less Motion".
key Down Down Return
sleep 0.6
key Down Down
sleep 0.3
shot=$(snap options_music7)
check "options: music marker on 7" marker_on "$shot" 300 7
key Left
sleep 0.3
shot=$(snap options_music6)
check "options: Left moves the music marker to 6" marker_on "$shot" 300 6
no_marker_on() { ! marker_on "$@"; }
check "options: nothing left on 7" no_marker_on "$shot" 300 7
key Down Down Down
sleep 0.6 # The list glides the selected row into view
shot=$(snap options_motion_normal)
normal_width=$(white_width "$shot" 240 506 320 24) # Right of the icon
key Return
sleep 0.4
shot=$(snap options_motion_less)
less_width=$(white_width "$shot" 240 506 320 24)
log "motion row text width: Normal $normal_width, after Return $less_width"
check "options: Return turns Normal into the wider Less Motion" [ "$less_width" -gt $((normal_width + 40)) ]
key Escape
sleep 0.6
check "Escape leaves the options for the menu" snap_until menu_after_options 3 0.3 menu_blue

# Redefinition: Options -> Controller (row 7), Button 1 (row 3, column 1), capture B.
key Return
sleep 0.6
key Down Down Down Down Down Down Down Return
sleep 0.6
key Down Down Down Down Right
sleep 0.4
shot=$(snap redefine_button1)
check "redefinition: Button 1 lit in its green" [ "$(pixel "$shot" 566 528 | cut -d' ' -f2)" -ge 120 ]
check "redefinition: its bindings listed at the left" above "$(frac "$shot" 8 300 150 72 "$WHITE")" 0.01
key Return
sleep 0.4
shot=$(snap redefine_capture)
check "redefinition: the capture prompt shows" above "$(frac "$shot" 200 230 400 40 "$WHITE")" 0.05
key b
check "redefinition: B captured" wait_log "Button Caught 66" 5
key Up Up Up Up Up Return
sleep 0.6
key Escape
sleep 0.6

# A game: B fires now.
key Up Up Return
sleep 0.6
key Return
sleep 1.5
focus
xdotool keydown b
check "B fires Button 1 in a game" snap_until firing_b 6 0.8 shots_up
xdotool keyup b
# The pause menu's options button (right of "resume") opens the same list; Escape
# returns to the pause menu, from which the game is quit.
key Escape
sleep 0.5
key Right Return
sleep 0.6
shot=$(snap options_from_pause)
paused_text() { above "$(frac "$1" 98 88 72 24 "$WHITE")" 0.15; }
not_paused_text() { ! paused_text "$1"; }
check "pause menu: its options button opens the list over it" not_paused_text "$shot"
check "pause menu: the list's rows drawn" above "$(frac "$shot" 200 0 400 600 "$WHITE")" 0.01
key Escape
sleep 0.6
shot=$(snap paused_again)
check "Escape returns to the pause menu" paused_text "$shot"
key Left Left Return
sleep 4 # The quit banner, then the menu

# The name "AB". The game returns to the chooser page. When the settings were loaded at
# start-up, the name entry opens by itself after this first game; otherwise it is opened
# from the main menu's second entry.
enter_ab() {
    key Down Down Down Down Down Down Down Down Down Down Down Down # Space -> 'A'
    key z                                                           # Copied to position 2
    key Down                                                        # 'A' -> 'B'
    sleep 0.3
    shot=$(snap name_ab)
    check "name entry: title drawn" title_up "$shot"
    check "name entry: first box shows a letter" above "$(frac "$shot" 166 284 28 32 "$WHITE")" 0.05
    check "name entry: second box shows a letter" above "$(frac "$shot" 206 284 28 32 "$WHITE")" 0.05
    key Escape
    sleep 0.8
}
if has_log "Load Settings"; then
    check "after the first game the name entry opens" snap_until after_game 5 0.8 title_up
    enter_ab
    key Escape # Chooser -> main page, "Start Game" selected
else
    sleep 2
    key Escape # Chooser -> main page
    sleep 0.5
    key Down Return # The name entry
    sleep 0.6
    enter_ab
    key Up # Back to "Start Game", so the name's entry is drawn unselected
fi
sleep 0.5
shot=$(snap menu_named)
check "name entry closes to the main menu" menu_blue "$shot"
named_width=$(entry_width "$shot")
log "second menu entry width: Enter Your Name $name_entry_width, with the name $named_width"
shorter_name() { [ "$named_width" -gt 40 ] && [ "$named_width" -lt $((name_entry_width - 30)) ]; }
check "the menu shows the shorter 'Name - AB' entry" shorter_name

# Everything kept within the run: the options as left.
key Down Down Return # "Options"
sleep 0.6
key Down Down
sleep 0.3
shot=$(snap options_again)
check "options again: music still on 6" marker_on "$shot" 300 6
key Escape
sleep 0.5
key F4
check "first run quits cleanly" wait_exit 10
check "first run's exit status 0" [ "${H_STATUS:-1}" = 0 ]

# The settings file the quit finished writing: Options[1] at byte 4, [23] at 92, the
# name's first word at 200, Button 1's newest binding (control 10, slot 63) at 3212.
settings="$H_RUNDIR/Settings.sav"
int_at() { od -An -t d4 -j "$1" -N 4 "$settings" | tr -d ' '; }
check "settings file written (4496 bytes)" [ "$(stat -c %s "$settings" 2>/dev/null)" = 4496 ]
check "settings file: music volume 6" [ "$(int_at 4)" = 6 ]
check "settings file: Less Motion on" [ "$(int_at 92)" = 1 ]
check "settings file: name 'AB' (B * 256 + A)" [ "$(int_at 200)" = $((13 * 256 + 12)) ]
check "settings file: B bound to Button 1" [ "$(int_at 3212)" = 66 ]

# A second run in the same folder finds all three kept.
restart_game() {
    H_RUNS=$((H_RUNS + 1))
    H_LOG="$H_OUT/game$H_RUNS.log"
    (cd "$H_RUNDIR" && exec env ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}" LIBGL_ALWAYS_SOFTWARE=1 \
        "./$(basename "$KIVO_GAME")" >"$H_LOG" 2>"$H_OUT/game$H_RUNS.err") &
    H_GAME=$!
    H_PIDS+=($H_GAME)
}
restart_game
wait_log "Opened Window" 20 && find_window || log "no window found"
check "second run: assets loaded" wait_log "Load SFX   : 5" 30
sleep 1.5
shot=$(snap restart_menu)
named_width=$(entry_width "$shot")
log "second run: second menu entry width $named_width"
check "second run: the menu shows 'Name - AB'" shorter_name
key Down Down Return
sleep 0.6
key Down Down
sleep 0.3
shot=$(snap restart_options_music)
check "second run: music on 6" marker_on "$shot" 300 6
key Down Down Down
sleep 0.6
shot=$(snap restart_options_motion)
kept_width=$(white_width "$shot" 240 506 320 24)
log "second run: motion row text width $kept_width"
check "second run: Less Motion kept" [ "$kept_width" -gt $((normal_width + 40)) ]
key Escape
sleep 0.6
key Up Up Return
sleep 0.6
key Return
sleep 1.5
focus
xdotool keydown b
check "second run: B still fires" snap_until restart_firing 6 0.8 shots_up
xdotool keyup b
key F4
check "second run quits cleanly" wait_exit 10
check "second run's exit status 0" [ "${H_STATUS:-1}" = 0 ]
finish
