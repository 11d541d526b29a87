#!/usr/bin/env bash
# Online scores end to end in the real window: a cobalt-scores on a loopback port; the
# first player enters the name "AB", plays a game on Normal and quits it, and the chooser
# panel then shows the "Top Online" page with that name; the server holds the score. A
# second player ("C", in a folder of its own) starts the game with that name stored and
# sees the first player's entry on its "Top Online" page.
source "$(dirname "$0")/harness.sh"

SERVER="$(dirname "$KIVO_SEND_CLOSE")/../server/cobalt-scores"
WORK=$(mktemp -d /tmp/kivo_online.XXXXXX)
RUNDIRS=()
trap 'h_cleanup; rm -rf "$WORK" "${RUNDIRS[@]}"' EXIT

# Canvas 800 x 600 with the panel fully in (centre x 702). Row 0 of "Top Online": the
# name left-aligned from x 620 on the line y 160.5.
name_region() { convert "$1" -crop "72x26+612+148" +repage -colorspace Gray -threshold 60% "$2"; }
white_px() { convert "$1" -format '%[fx:int(mean*w*h)]' info:; }
# Width of the white text in a thresholded region: unlike a pixel count, it does not move
# with the half-pixel offsets of the rows' wobble.
name_width() { convert "$1" -trim -format '%w' info:; }
menu_blue() { [ "$(convert "$1" -format '%[fx:int(255*p{20,300}.b)]' info:)" -ge 100 ]; }
# The "Top Online" page: text at the left of row 0's upper line, where only that page
# writes (names); "Top 5" and "Last 5" write right-aligned numbers on the lower line.
# The panel must stand fully in (its dark left edge at x 614, where the background is a
# brighter blue), or the row would be measured while it slides.
online_page() {
    panel_still_in "$1" || return 1
    name_region "$1" "$H_OUT/name.png"
    [ "$(white_px "$H_OUT/name.png")" -ge 25 ]
}
# Waits for the "Top Online" page, skipping each other page with Button 4 (key V) once it
# stands fully in. Leaves the last screenshot in shot.
until_online() { # until_online NAME TRIES
    local i
    for i in $(seq 1 "$2"); do
        sleep 0.5
        shot=$(snap "$1$i")
        online_page "$shot" && return 0
        panel_still_in "$shot" && key v
    done
    return 1
}
panel_still_in() { [ "$(convert "$1" -format '%[fx:int(255*p{614,300}.b)]' info:)" -le 100 ]; }
# Raw GET of the server's reply body (bash's own /dev/tcp: no client program needed).
server_body() {
    exec 3<>"/dev/tcp/127.0.0.1/$PORT"
    printf 'GET /Scores.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3
    tr -d '\r\n' <&3 | sed -n 's/.*\[-Data-\]\(.*\)\[-End-\].*/\1/p'
    exec 3>&-
}
not_sent() { ! grep -q "Sending Highscores" "$H_LOG"; }
# As start_game, in a folder of our own (kept for a later run) and with the server set.
start_in() { # start_in DIR
    H_RUNDIR=$1
    cp "$KIVO_GAME" "$H_RUNDIR/"
    [ -e "$H_RUNDIR/Data" ] || ln -s "$(dirname "$KIVO_GAME")/Data" "$H_RUNDIR/Data"
    H_RUNS=$((H_RUNS + 1))
    H_LOG="$H_OUT/game$H_RUNS.log"
    (cd "$H_RUNDIR" && exec env ALSOFT_DRIVERS=null LIBGL_ALWAYS_SOFTWARE=1 \
        COBALT_SCORE_SERVER="127.0.0.1:$PORT" "./$(basename "$KIVO_GAME")" \
        >"$H_LOG" 2>"$H_OUT/game$H_RUNS.err") &
    H_GAME=$!
    H_PIDS+=($H_GAME)
    H_RUNDIR="" # The harness must not remove it
}
to_menu() {
    game_ready
}
# From the main menu's first entry: the name entry, DOWNS steps down from a space at the
# first position, Escape back to the menu (which saves).
enter_name() { # enter_name DOWNS
    key Down Return
    sleep 0.5
    local i
    for i in $(seq 1 "$1"); do key Down; done
    key Escape
    sleep 0.5
}

start_xvfb || exit 1
"$SERVER" --host 127.0.0.1 --port 0 --db "$WORK/scores.sqlite" --rate 0 >"$H_OUT/server.log" 2>&1 &
H_PIDS+=($!)
SERVER_PID=$!
PORT=$(wait_server_port "$H_OUT/server.log")
check "score server listening" [ -n "$PORT" ]

# First player: name "AB".
FIRST="$WORK/first"
mkdir -p "$FIRST"
RUNDIRS+=("$FIRST")
start_in "$FIRST"
to_menu
check "the game took the server setting" has_log "Score server 127.0.0.1:$PORT"
enter_name_ab
check "nothing sent before a name was entered" not_sent

# A game on Normal: fire while sweeping the ring, then quit through the pause menu.
start_normal_game
sleep 1
play_and_quit 9
check "back at the menu after the game" snap_until menu 12 1 menu_blue
check "the new best score was sent" wait_log "Sending Highscores" 15
body=$(server_body)
log "server reply: ${body:0:120}"
first_score=$(echo "$body" | cut -d'{' -f26)
check "the server holds AB's score on Normal" bash -c "echo '$body' | cut -d'{' -f25 | grep -qx 'AB          ' && [ '${first_score:-0}' -gt 0 ]"
check "the chooser shows the Top Online page" until_online online 40
cp "$shot" "$H_OUT/first_top_online.png"
first_name_w=$(name_region "$shot" "$H_OUT/n1.png"; name_width "$H_OUT/n1.png")
log "first run: name width $first_name_w px"
check "no connection trouble" bash -c "! grep -qE 'No Connection|Unable to Connect' '$H_LOG'"
key F4
check "first run quits cleanly" wait_exit 10

# Second player: the name "C" is entered and saved in one run; the next run of that
# folder sends it at start and gets the first player's score back.
SECOND="$WORK/second"
mkdir -p "$SECOND"
RUNDIRS+=("$SECOND")
start_in "$SECOND"
to_menu
enter_name 14
key F4
check "second player's name saved" wait_exit 10
start_in "$SECOND"
to_menu
check "the second run sent its scores at start" wait_log "Sending Highscores" 10
key Return # The chooser
check "the second player sees Top Online" until_online online2_ 40
cp "$shot" "$H_OUT/second_top_online.png"
second_name_w=$(name_region "$shot" "$H_OUT/n2.png"; name_width "$H_OUT/n2.png")
log "second run: name width $second_name_w px"
# "AB" measures 19 or 20 pixels; a single letter (the second player's own "C") about half.
check "the second player's row 0 is the first player's name (width within 3 pixels)" \
    awk -v a="$first_name_w" -v b="$second_name_w" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(a >= 14 && d <= 3) }'
key F4
check "second run quits cleanly" wait_exit 10
kill -TERM "$SERVER_PID"
wait "$SERVER_PID"
check "server stopped cleanly" [ $? -eq 0 ]
finish
