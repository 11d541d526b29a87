#!/usr/bin/env bash
# Play in the real window: start a game from the menu with real key events, fire and turn,
# and read the screenshots: ring tiles, the ship, shots, enemies and the score column are
# drawn; Escape pauses and Enter resumes; quitting from the pause menu returns to the menu,
# from which a fresh game starts.
source "$(dirname "$0")/harness.sh"

# Canvas 800 x 600: ring radius 284 about (400, 300); score column at x 84, cells 36 high
# centred from y 174; the ship starts at the bottom of the ring.
SAT='(max(r,max(g,b))>0.5)*((max(r,max(g,b))-min(r,min(g,b)))>0.35)' # Bright colour
WHITE='min(r,min(g,b))>0.85'
RED='(r>0.6)*(g<0.45)*(b<0.45)'  # The ship at 180 degrees is drawn in hue 0
BLUE='(b>0.7)*(r<0.5)*(g<0.5)'   # Shots flying up from 180 degrees are drawn in hue 240

frac() { # frac FILE X Y W H PREDICATE : share of the box's pixels meeting the predicate
    convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -fx "$6" -format '%[fx:mean]' info:
}
menu_blue() { [ "$(convert "$1" -format '%[fx:int(255*p{20,300}.b)]' info:)" -ge 100 ]; }
# Share of the image's pixels that show bright colour within 255 pixels of the centre,
# inside the ring and clear of the ship (built from channel masks: -fx is far too slow).
inside_ring() {
    convert "$1" \( -clone 0 -colorspace HCL -channel G -separate +channel -threshold 35% \) \
        \( -clone 0 -colorspace HSB -channel B -separate +channel -threshold 50% \) \
        \( -clone 0 -fill black -colorize 100 -fill white -draw "circle 400,300 400,45" \) \
        -delete 0 -evaluate-sequence multiply -format '%[fx:mean]' info:
}
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

# Ring tiles drawn: how many of the 36 tile centres show bright colour.
tiles_lit() {
    local s n=0 x y v
    for s in $(seq 0 35); do
        x=$(awk -v s="$s" 'BEGIN { printf "%d", 400 + sin(s * 10 * 3.14159265 / 180) * 284 - 8 }')
        y=$(awk -v s="$s" 'BEGIN { printf "%d", 300 - cos(s * 10 * 3.14159265 / 180) * 284 - 8 }')
        v=$(frac "$1" "$x" "$y" 16 16 "$SAT")
        above "$v" 0.25 && n=$((n + 1))
    done
    echo "$n"
}

# White mask of score cell j (0..7) as a string of 0/1, and the pixels two cells differ in.
# The same digit drawn in two cells differs by a few dozen pixels (sub-pixel placement),
# two different digits by well over a hundred.
mask() {
    convert "$1" -crop "40x32+64+$((158 + 36 * $2))" +repage -fx "$WHITE" -compress none pbm:- |
        tail -n +3 | tr -cd '01'
}
cell_diff() {
    awk -v a="$(mask "$1" "$2")" -v b="$(mask "$1" "$3")" \
        'BEGIN { n = 0; for (i = 1; i <= length(a); i++) n += substr(a, i, 1) != substr(b, i, 1); print n }'
}
score_nonzero() { # Some digit differs from the first, which stays 0 below 10,000,000
    local j
    for j in 1 2 3 4 5 6 7; do
        [ "$(cell_diff "$1" 0 "$j")" -gt 80 ] && return 0
    done
    return 1
}
score_zero() { ! score_nonzero "$1"; }

# Predicates on one screenshot.
ship_at_bottom() { above "$(frac "$1" 380 556 40 32 "$RED")" 0.03; }
shots_up() { above "$(frac "$1" 380 40 40 500 "$BLUE")" 0.01; }
banner_up() { above "$(frac "$1" 280 262 80 28 "$WHITE")" 0.1; }
enemies_in() { above "$(inside_ring "$1")" 0.0005; } # Anywhere inside the ring
# Enemies may still be near the rim they came from: the start screenshot or two later ones.
enemies_seen() { enemies_in "$shot" || snap_until started 2 0.7 enemies_in; }

start_xvfb || exit 1
start_game
game_ready

# Main menu -> chooser -> a game on Easy. Play runs in real time on any machine, so the
# ship must last through every check that follows: Easy's few enemies see to that.
key Return
sleep 0.6
key Up
sleep 0.4
key Return
sleep 1.2
shot=$(snap started)
n=$(tiles_lit "$shot")
log "ring tiles lit at the start: $n of 36"
check "ring tiles drawn" [ "$n" -ge 30 ]
check "ship drawn at the bottom of the ring" ship_at_bottom "$shot"
check "enemies drawn inside the arena" enemies_seen
check "score column drawn" above "$(frac "$shot" 64 155 40 290 "$WHITE")" 0.08
check "score reads all zeros" score_zero "$shot"
check "no shots before firing" below "$(frac "$shot" 380 40 40 500 "$BLUE")" 0.002

# Fire straight up from the bottom.
focus
xdotool keydown z
check "shots drawn along the line through the centre" snap_until firing 3 0.8 shots_up

# Sweep the arena while firing until something is hit and the score changes. The ship
# turns 240 degrees a second and a raised tile next to it stops it for a while, so any
# one screenshot may catch it back at the bottom: it has to be seen away from there in
# at least one of them.
xdotool keydown Left
scored=0
moved=0
for i in $(seq 1 8); do
    sleep 1.3
    shot=$(snap "sweep$i")
    score_nonzero "$shot" && scored=1
    ship_at_bottom "$shot" || moved=1
    [ "$scored" = 1 ] && [ "$moved" = 1 ] && break
done
xdotool keyup Left
xdotool keyup z
# Pause with Escape at once: play runs in real time while the screenshots are read, so the
# sweep's checks are made on a paused game.
# (The pause menu is caught before its buttons sink after six idle seconds.)
key Escape
sweep=$shot
sleep 0.6
shot=$(snap paused)
check "score digits change as shots hit" [ "$scored" = 1 ]
check "ship has left the bottom of the ring" [ "$moved" = 1 ]
n=$(tiles_lit "$sweep")
log "ring tiles lit while playing: $n of 36"
check "ring still drawn (raised tiles may be turned)" [ "$n" -ge 24 ]

# The pause menu; Enter resumes.
check "pause menu shows Paused!" above "$(frac "$shot" 98 88 92 24 "$WHITE")" 0.15
check "play is not drawn while paused" [ "$(tiles_lit "$shot")" -le 3 ]
check "resume button drawn" above "$(frac "$shot" 370 442 60 60 "$SAT")" 0.1
key Return
sleep 0.6
shot=$(snap resumed)
check "play resumes" [ "$(tiles_lit "$shot")" -ge 24 ]
check "pause menu gone" below "$(frac "$shot" 98 88 92 24 "$WHITE")" 0.05

# Quit through the pause menu: the banner, then the menu, from which a new game starts.
key Escape
sleep 0.5
key Left
sleep 0.3
key Return
check "quit banner shows its first word" snap_until quitting 5 0.3 banner_up
# The first game of a run without a name: the name entry opens over the menu as the
# banner goes, so either may be on screen by now.
name_title() { above "$(frac "$1" 240 20 320 24 '(r>0.9)*(g>0.4)*(b<0.5)')" 0.1; }
menu_or_name() { menu_blue "$1" || name_title "$1"; }
check "back at the menu (or the name entry over it)" snap_until menu_again 10 1 menu_or_name
check "back at the menu: no score column" below "$(frac "$shot" 64 155 40 290 "$WHITE")" 0.01
# Enter closes the name entry, back to the menu.
check "the name entry opens after the first game" snap_until name_prompt 6 0.5 name_title
key Return
sleep 0.5
# The menu comes back on the page it was left on, the chooser: Enter starts at once.
key Return
check "a fresh game after quitting: ship back at the bottom" snap_until second_game 5 0.8 ship_at_bottom
check "a fresh game after quitting: score back to zeros" score_zero "$shot"

key F4
check "quits cleanly" wait_exit 10
check "exit status 0" [ "${H_STATUS:-1}" = 0 ]
finish
