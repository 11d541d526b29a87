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
paused_text() { above "$(frac "$1" 98 88 72 24 "$WHITE")" 0.15; }
not_paused_text() { ! paused_text "$1"; }
no_marker_on() { ! marker_on "$@"; }
channel() { pixel "$1" "$2" "$3" | cut -d' ' -f"$4"; } # channel FILE X Y 1|2|3
pad_drawn() { [ "$(channel "$1" 400 483 1)" -ge 150 ] && [ "$(channel "$1" 400 483 3)" -ge 150 ]; }
button1_lit() { [ "$(channel "$1" 566 528 2)" -ge 120 ] && [ "$(channel "$1" 566 528 1)" -le 60 ]; }
save_lit() { [ "$(channel "$1" 330 288 3)" -ge 180 ] && [ "$(channel "$1" 330 288 1)" -le 40 ]; }

# Each key held 0.3 s and then left up 0.25 s: the game samples held keys once per update,
# and on a loaded machine under software OpenGL an update can come 0.2 s after the last.
press() {
    focus
    local k
    for k in "$@"; do
        xdotool keydown "$k"
        sleep 0.3
        xdotool keyup "$k"
        sleep 0.25
    done
}
# A check whose failure makes the following steps meaningless: end the run there.
require() {
    local before=$H_FAILS
    check "$@"
    if [ "$H_FAILS" -gt "$before" ]; then
        log "stopping here: the following steps build on this one"
        kill "$H_GAME" 2>/dev/null
        finish
    fi
}

start_xvfb || exit 1
start_game
wait_log "Opened Window" 20 && find_window || log "no window found"
require "assets loaded" wait_log "Load SFX   : 5" 30
sleep 1.5
menu=$(snap menu_first)
# Width of the second main-menu entry ("Enter Your Name", not selected) at y 481.
name_entry_width=$(entry_width "$menu")

# Options: Music Volume one step down (7 -> 6), Motion Reduction to "Less Motion".
press Down Down Return
sleep 0.4
press Down Down
shot=$(snap options_music7)
require "options: open, music row selected, marker on 7" marker_on "$shot" 300 7
press Left
shot=$(snap options_music6)
check "options: Left moves the music marker to 6" marker_on "$shot" 300 6
check "options: nothing left on 7" no_marker_on "$shot" 300 7
press Down Down Down
sleep 0.4 # The list glides the selected row into view
shot=$(snap options_motion_normal)
normal_width=$(white_width "$shot" 240 506 320 24) # Right of the icon
press Return
shot=$(snap options_motion_less)
not_full_screen() { ! has_log "Opened Fullscreen"; }
require "options: Return acted on a toggle, not on full screen" not_full_screen
less_width=$(white_width "$shot" 240 506 320 24)
log "motion row text width: Normal $normal_width, after Return $less_width"
check "options: Return turns Normal into the wider Less Motion" [ "$less_width" -gt $((normal_width + 40)) ]
press Escape
require "Escape leaves the options for the menu" snap_until menu_after_options 3 0.3 menu_blue

# Redefinition: Options -> Controller (row 7), Button 1 (row 3, column 1), capture B.
press Return
sleep 0.4
press Down Down Down Down Down Down Down Return
require "redefinition: the controller picture shows" snap_until redefine 3 0.3 pad_drawn
press Down Down Down Down Right
shot=$(snap redefine_button1)
require "redefinition: Button 1 selected (lit in its green)" button1_lit "$shot"
check "redefinition: its bindings listed at the left" above "$(frac "$shot" 8 300 150 72 "$WHITE")" 0.01
press Return
shot=$(snap redefine_capture)
check "redefinition: the capture prompt shows" above "$(frac "$shot" 200 230 400 40 "$WHITE")" 0.05
press b
require "redefinition: B captured" wait_log "Button Caught 66" 5
press Up Up Up Up Up
shot=$(snap redefine_save)
require "redefinition: Save selected" save_lit "$shot"
press Return
sleep 0.4
press Escape
require "back on the menu" snap_until menu_after_redefine 3 0.3 menu_blue

# A game: B fires now.
press Up Up Return
sleep 0.4
press Return
sleep 1.2
focus
xdotool keydown b
check "B fires Button 1 in a game" snap_until firing_b 6 0.8 shots_up
xdotool keyup b
# The pause menu's options button (right of "resume") opens the same list; Escape
# returns to the pause menu, from which the game is quit (right of options wraps to quit).
press Escape
shot=$(snap paused)
require "Escape pauses" paused_text "$shot"
press Right Return
sleep 0.4
shot=$(snap options_from_pause)
check "pause menu: its options button opens the list over it" not_paused_text "$shot"
check "pause menu: the list's rows drawn" above "$(frac "$shot" 200 0 400 600 "$WHITE")" 0.01
press Escape
shot=$(snap paused_again)
require "Escape returns to the pause menu" paused_text "$shot"
press Right Return
sleep 2.5 # The quit banner, then the menu

# The name "AB". After this first game of the run the name entry opens by itself as the
# banner goes (the settings were loaded at start-up), over the chooser page.
require "after the first game the name entry opens" snap_until after_game 8 0.5 title_up
press Down Down Down Down Down Down Down Down Down Down Down Down # Space -> 'A'
press z                                                             # Copied to position 2
press Down                                                          # 'A' -> 'B'
shot=$(snap name_ab)
check "name entry: first box shows a letter" above "$(frac "$shot" 166 284 28 32 "$WHITE")" 0.05
check "name entry: second box shows a letter" above "$(frac "$shot" 206 284 28 32 "$WHITE")" 0.05
press Escape # Closes to the chooser and saves
sleep 0.3
press Escape # Chooser -> main page, "Start Game" selected
sleep 0.3
shot=$(snap menu_named)
require "name entry closes to the menu" menu_blue "$shot"
named_width=$(entry_width "$shot")
log "second menu entry width: Enter Your Name $name_entry_width, with the name $named_width"
shorter_name() { [ "$named_width" -gt 40 ] && [ "$named_width" -lt $((name_entry_width - 30)) ]; }
check "the menu shows the shorter 'Name - AB' entry" shorter_name
press F4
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
require "second run: assets loaded" wait_log "Load SFX   : 5" 30
sleep 1.5
shot=$(snap restart_menu)
named_width=$(entry_width "$shot")
log "second run: second menu entry width $named_width"
check "second run: the menu shows 'Name - AB'" shorter_name
press Down Down Return
sleep 0.4
press Down Down
shot=$(snap restart_options_music)
check "second run: music on 6" marker_on "$shot" 300 6
press Down Down Down
sleep 0.4
shot=$(snap restart_options_motion)
kept_width=$(white_width "$shot" 240 506 320 24)
log "second run: motion row text width $kept_width"
check "second run: Less Motion kept" [ "$kept_width" -gt $((normal_width + 40)) ]
press Escape
sleep 0.3
press Up Up Return
sleep 0.4
press Return
sleep 1.2
focus
xdotool keydown b
check "second run: B still fires" snap_until restart_firing 6 0.8 shots_up
xdotool keyup b
press F4
check "second run quits cleanly" wait_exit 10
check "second run's exit status 0" [ "${H_STATUS:-1}" = 0 ]
finish
