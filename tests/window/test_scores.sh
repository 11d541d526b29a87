#!/usr/bin/env bash
# Scores across runs in the real window: the chooser's scoreboard panel shows empty rows
# on a first launch; after a game played and quit through the pause menu it shows that
# game's score in its first row; the score file holds it; and the next run of the game
# (with the files of the first) shows it again.
source "$(dirname "$0")/harness.sh"

PROBE="$(dirname "$KIVO_SEND_CLOSE")/save_probe"
CARRY=$(mktemp -d /tmp/kivo_scores.XXXXXX)
RUNDIRS=()
trap 'h_cleanup; rm -rf "$CARRY" "${RUNDIRS[@]}"' EXIT

# Canvas 800 x 600, panel fully in: centre x 702, score rows right-aligned at x 792 with
# their line at y 190.5 + 67 i. Band i is that row as a black and white mask.
band() { # band FILE ROW OUT
    convert "$1" -crop "188x26+612+$((178 + 67 * $2))" +repage -colorspace Gray \
        -threshold 60% "$3"
}
diff_px() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1 | cut -d. -f1; }
white_px() { convert "$1" -format '%[fx:int(mean*w*h)]' info:; }
menu_blue() { [ "$(convert "$1" -format '%[fx:int(255*p{20,300}.b)]' info:)" -ge 100 ]; }
# Row diff of a screenshot: pixels in which bands a and b differ.
rows_diff() { # rows_diff FILE A B
    band "$1" "$2" "$H_OUT/a.png"
    band "$1" "$3" "$H_OUT/b.png"
    diff_px "$H_OUT/a.png" "$H_OUT/b.png"
}
# The panel stands still (row 1 the same in two screenshots 0.3 s apart) with text in it.
panel_in() {
    local later
    sleep 0.3
    later=$(snap "$(basename "${1%.png}")_later")
    band "$1" 1 "$H_OUT/p1.png"
    band "$later" 1 "$H_OUT/p2.png"
    [ "$(diff_px "$H_OUT/p1.png" "$H_OUT/p2.png")" -le 4 ] && [ "$(white_px "$H_OUT/p1.png")" -ge 60 ]
}
# As start_game, with the saved files of $CARRY in the game's folder from the start.
start_game_carrying() {
    H_CARRY=$CARRY start_game
    RUNDIRS+=("$H_RUNDIR")
}
# The save sign while the launch save runs: its red dot circles (776, 576) at 16 pixels.
sign_drawn() {
    [ "$(convert "$1" -crop 48x48+752+552 +repage -fx '(r>0.6)*(g<0.4)*(b<0.5)' \
        -format '%[fx:int(mean*w*h)]' info:)" -ge 6 ]
}
to_chooser() { # to_chooser [sign] : waits for the assets (and the save sign), opens the chooser
    check "window opened" wait_log "Opened Window" 20
    find_window || log "no window found"
    check "assets loaded" wait_log "Load SFX   : 5" 30
    [ "${1:-}" = sign ] && check "save sign drawn during the launch save" snap_until sign 8 0.1 sign_drawn
    sleep 1.5
    key Return
}

start_xvfb || exit 1
start_game
RUNDIRS+=("$H_RUNDIR")
to_chooser sign
check "chooser panel in (first launch)" snap_until before 10 0.8 panel_in
before=$shot
check "empty board: rows 0 and 1 alike" [ "$(rows_diff "$before" 0 1)" -le 20 ]
band "$before" 1 "$H_OUT/zeros.png"

# A game on the chooser's default (Normal), quit through the pause menu.
key Return
sleep 1
play_and_quit 9
# The first game of a run without a name: the name entry opens over the chooser as the
# banner goes; Enter closes it.
name_title() { # Its yellow-to-orange title at the top
    [ "$(convert "$1" -crop 320x24+240+20 +repage -fx '(r>0.9)*(g>0.4)*(b<0.5)' \
        -format '%[fx:int(1000*mean)]' info:)" -gt 100 ]
}
menu_or_name() { menu_blue "$1" || name_title "$1"; }
check "back at the menu after the quit banner" snap_until menu_again 12 1 menu_or_name
check "the name entry opens after the first game" snap_until name_prompt 8 0.5 name_title
key Return
check "chooser panel in (after the game)" snap_until after 10 0.8 panel_in
after=$shot
d01=$(rows_diff "$after" 0 1)
log "after the game: row 0 differs from the empty row 1 in $d01 pixels"
check "row 0 shows the game's score (not zeros)" [ "$d01" -ge 60 ]
band "$after" 1 "$H_OUT/row1_after.png"
check "rows 1 and 2 still empty" [ "$(rows_diff "$after" 1 2)" -le 20 ]
check "row 1 as before the game" [ "$(diff_px "$H_OUT/zeros.png" "$H_OUT/row1_after.png")" -le 20 ]
band "$after" 0 "$H_OUT/row0_run1.png"

key F4
check "quits cleanly" wait_exit 10
check "exit status 0" [ "${H_STATUS:-1}" = 0 ]
cp "$H_RUNDIR"/*.sav "$CARRY/"
probe=$("$PROBE" show "$CARRY")
board=$(echo "$probe" | grep '^board 2 ')
log "saved: $board"
score=$(echo "$board" | awk '{ print $4 }')
check "the score file holds the game's score as best and latest on Normal" \
    bash -c "[ '$score' -gt 0 ] && [ \"\$(echo '$board' | awk '{ print \$10 }')\" = '$score' ]"
check "the saved files load without repair" \
    bash -c "! echo \"\$1\" | grep -qE 'Checksum Error|Clearing Scoreboard|Reset User'" _ "$probe"

# The next run, with those files: the panel shows the score again.
start_game_carrying
to_chooser
check "chooser panel in (next run)" snap_until next 10 0.8 panel_in
next=$shot
d01=$(rows_diff "$next" 0 1)
log "next run: row 0 differs from the empty row 1 in $d01 pixels"
check "next run: row 0 shows the score" [ "$d01" -ge 60 ]
band "$next" 0 "$H_OUT/row0_run2.png"
w1=$(white_px "$H_OUT/row0_run1.png")
w2=$(white_px "$H_OUT/row0_run2.png")
log "row 0 white pixels: $w1 (first run), $w2 (next run)"
check "next run: the same digits (white pixels within 10%)" \
    awk -v a="$w1" -v b="$w2" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d * 10 <= a) }'
key F4
check "next run quits cleanly" wait_exit 10
finish
