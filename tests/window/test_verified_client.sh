#!/usr/bin/env bash
# The verified-runs client in the real window, against a stand-in of the run API
# (fake_run_api, beside send_close) on a loopback port: a player named "AB" starts a game
# on Normal; the game registers first (its key kept owner-only in PlayerKey.txt, every run
# request and upload carrying it: the stand-in refuses them without it) and shows "Contacting score server" while the run request is answered
# (one second late), plays the issued seed, uploads its replay when the game is quit and
# follows the verdict to "Verified" on the chooser's panel; the Top Verified page is
# fetched, and N on it downloads the top run's replay and watches it to its end.
source "$(dirname "$0")/harness.sh"

FAKE="$(dirname "$KIVO_SEND_CLOSE")/fake_run_api"
WORK=$(mktemp -d /tmp/kivo_verified.XXXXXX)
trap 'h_cleanup; rm -rf "$WORK"' EXIT

# Canvas 800 x 600: white text pixels in a box (thresholded), to see that a line is drawn.
white_in() { # white_in FILE WxH+X+Y
    convert "$1" -crop "$2" +repage -colorspace Gray -threshold 60% -format '%[fx:int(mean*w*h)]' info:
}
# The notice (centre 400, 540) between the ring's sides, where play draws no white.
notice_shown() { [ "$(white_in "$1" 200x24+300+528)" -ge 40 ]; }
# The verdict line under the panel (centre x 702, y 494) once the panel stands fully in.
verdict_line() {
    [ "$(convert "$1" -format '%[fx:int(255*p{614,300}.b)]' info:)" -le 100 ] &&
        [ "$(white_in "$1" 180x18+612+485)" -ge 40 ]
}

start_xvfb || exit 1
"$FAKE" "$WORK/port" 1234 1000 >"$H_OUT/api.log" 2>&1 &
H_PIDS+=($!)
for _ in $(seq 50); do
    [ -s "$WORK/port" ] && break
    sleep 0.1
done
PORT=$(cat "$WORK/port" 2>/dev/null)
check "stand-in API listening" [ -n "$PORT" ]

start_game env COBALT_SCORE_SERVER="127.0.0.1:$PORT"
game_ready
enter_name_ab
start_normal_game
check "the notice shows while the run is asked for" snap_until contacting 4 0.15 notice_shown
check "the issued seed is played" wait_log "Verified run 00112233445566aa issued, seed 987654" 5
check "the request names the player and the difficulty" \
    grep -q '"difficulty":2,"game":571,"game_version":1,"name":"AB","player":"FAKEPLAYERABCDEFGH"' "$H_OUT/api.log"
check "the game registered first" grep -q '^registered FAKEPLAYERABCDEFGH' "$H_OUT/api.log"
check "the key file is the owner's alone" [ "$(stat -c %a "$H_RUNDIR/PlayerKey.txt")" = 600 ]
check "and holds the player and key" grep -qx 'key=0f1e2d3c4b5a6978.*' "$H_RUNDIR/PlayerKey.txt"
sleep 1
play_and_quit 6
check "the replay went up" wait_log "Run 00112233445566aa uploaded; waiting for its verdict" 15
check "the final stamp went first, with its hash and score" \
    grep -qE '^stamp \{"update":[0-9]+,"hash":"[0-9a-f]{16}","score":[0-9]+,"final":true\}$' "$H_OUT/api.log"
check "the stand-in got the replay" grep -qE '^upload [0-9]+ bytes' "$H_OUT/api.log"
check "and never before the final stamp" bash -c "! grep -q '^upload refused' '$H_OUT/api.log'"
check "nothing was sent without the key" bash -c "! grep -q '^refused' '$H_OUT/api.log'"
check "the key is never logged" bash -c "! grep -q 0f1e2d3c4b5a6978 '$H_LOG'"
check "the verdict came" wait_log "Run 00112233445566aa verified: score 1234" 15
check "the verdict line shows on the chooser's panel" snap_until verdict 20 0.5 verdict_line
check "the verified board was fetched" wait_log "Verified board normal: 2 entries" 10
# Button 4 (V) turns the pages until N on the Top Verified page starts the download.
for i in $(seq 1 8); do
    key n
    sleep 0.3
    has_log "Downloading verified run" && break
    key v
    sleep 1.2
done
snap top_verified >/dev/null
check "N on the Top Verified page downloads its top run" has_log "Downloading verified run 00112233445566aa"
check "the replay is saved" wait_log "Verified replay saved:" 10
check "and watched" wait_log "/Replays/verified.replay" 5
check "to its end" wait_log "Replay ended: score" 60
key F4
check "quits cleanly" wait_exit 10
finish
