#!/usr/bin/env bash
# Verified runs end to end: a real cobalt-scores on loopback (its own workers verify), the
# real game in the window. A player named "AB" plays a game on Normal with fire held until
# it ends; the game registers first (the server keeps only a hash of the key, the game
# keeps the key in PlayerKey.txt, mode 0600), the server issues the seed to that player, the
# game's progress stamps and its final stamp go up as it plays, then the replay; the server's worker reproduces
# it, and the run shows with the same score on the board page (headless Chromium) and on
# the game's "Top Verified" page, whose top run (N) is downloaded and watched to the same
# score. The game is played on a machine drawing 20 frames a second (every buffer swap
# slowed to 50 ms by the slow_swap library once play starts): it still plays in real time,
# so its stamps keep pace and the run is verified.
source "$(dirname "$0")/harness.sh"
[ -n "${KIVO_SLOW_SWAP:-}" ] || { log "KIVO_SLOW_SWAP (the slow_swap library) not set"; exit 1; }

SERVER="$(dirname "$KIVO_SEND_CLOSE")/../server/cobalt-scores"
WORK=$(mktemp -d /tmp/kivo_verified_e2e.XXXXXX)
trap 'h_cleanup; rm -rf "$WORK"' EXIT

start_xvfb || exit 1
"$SERVER" --host 127.0.0.1 --port 0 --db "$WORK/scores.sqlite" >"$H_OUT/server.log" 2>&1 &
H_PIDS+=($!)
PORT=$(wait_server_port "$H_OUT/server.log")
check "score server listening" [ -n "$PORT" ]

SLOW_FLAG="$WORK/slow_frames"
start_game env COBALT_SCORE_SERVER="127.0.0.1:$PORT" LD_PRELOAD="$KIVO_SLOW_SWAP" \
    KIVO_SLOW_FRAME_MS=50 KIVO_SLOW_FRAME_FLAG="$SLOW_FLAG"
GAME_ERR="$H_OUT/game$H_RUNS.err"
game_ready
enter_name_ab
start_normal_game
check "the game registered" wait_log "Registered as player" 5
check "the server issued the run" wait_log "issued, seed" 5
RUN=$(sed -n 's/.*Verified run \([0-9a-f]*\) issued.*/\1/p' "$H_LOG" | tail -1)
KEYFILE="$H_RUNDIR/PlayerKey.txt"
check "the key file is the owner's alone" [ "$(stat -c %a "$KEYFILE")" = 600 ]
PLAYER=$(sed -n 's/^player=//p' "$KEYFILE")
KEY=$(sed -n 's/^key=//p' "$KEYFILE")
check "it holds an 18-letter player and a 64-hex key" \
    bash -c "[[ '$PLAYER' =~ ^[A-Z]{18}$ && '$KEY' =~ ^[0-9a-f]{64}$ ]]"
check "the key is never logged" bash -c "! grep -qF '$KEY' '$H_LOG' '$H_OUT/server.log'"
check "the server keeps a hash, not the key" bash -c \
    "h=\$(sqlite3 '$WORK/scores.sqlite' \"SELECT key_hash FROM players WHERE player = '$PLAYER'\");
     [[ \$h =~ ^[0-9a-f]{64}$ && \$h != '$KEY' ]]"
check "the run is the registered player's" bash -c \
    "[ \"\$(sqlite3 '$WORK/scores.sqlite' \"SELECT player FROM runs WHERE id = '$RUN'\")\" = '$PLAYER' ]"
check "without the key the server refuses a run for that player" bash -c \
    "curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' --data \
     '{\"player\":\"$PLAYER\",\"name\":\"AB\",\"difficulty\":2,\"game\":571,\"game_version\":1,\"sim_version\":1}' \
     http://127.0.0.1:$PORT/api/v1/runs | grep -qx 401"
touch "$SLOW_FLAG" # From here on, 20 frames a second
sleep 0.5
focus
xdotool keydown z
wait_log "uploaded; waiting for its verdict" 240
xdotool keyup z
rm -f "$SLOW_FLAG"
check "the game was drawn at 20 frames a second" grep -q "slow_swap: 50 ms per frame" "$GAME_ERR"
check "the game ended and its replay went up" has_log "Run $RUN uploaded; waiting for its verdict"
check "the server verified it" wait_log "Run $RUN verified: score" 60
check "the server holds its final stamp" bash -c \
    "[ \"\$(sqlite3 '$WORK/scores.sqlite' \"SELECT COUNT(*) FROM run_stamps WHERE run = '$RUN' AND is_final = 1\")\" = 1 ]"
SCORE=$(sed -n "s/.*Run $RUN verified: score \([0-9]*\).*/\1/p" "$H_LOG" | tail -1)
log "run $RUN verified with score $SCORE"
check "the server says the same" \
    bash -c "curl -s http://127.0.0.1:$PORT/api/v1/runs/$RUN | grep -q '\"score\":$SCORE,'"

CHROME=(chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run
        --disable-background-networking --disable-component-update --disable-sync
        --user-data-dir="$WORK/profile")
timeout 60 "${CHROME[@]}" --dump-dom "http://127.0.0.1:$PORT/" >"$H_OUT/page.html" 2>/dev/null
timeout 60 "${CHROME[@]}" --window-size=1000,900 --screenshot="$H_OUT/board_page.png" \
    "http://127.0.0.1:$PORT/" >/dev/null 2>&1
check "the board page shows AB with that score on Normal" node - "$H_OUT/page.html" "$SCORE" "$RUN" <<'JS'
const [path, score, run] = process.argv.slice(2);
const normal = require('fs').readFileSync(path, 'utf8').split('id="verified-Normal"')[1].split('</div>')[0];
const m = normal.match(/<td class="name">([^<]*)<\/td><td class="score">(\d+)<\/td><td><a href="([^"]*)">watch<\/a> <a href="([^"]*)" download[^>]*>/);
process.exit(m && m[1] === 'AB' && m[2] === score && m[3] === `/play/?watch=${run}` &&
             m[4] === `/api/v1/runs/${run}/replay` ? 0 : 1);
JS

# Back to the chooser: the board is fetched again, with the run on it.
sleep 2
key Escape
sleep 0.5
key Return
sleep 1
check "the game fetched the verified board" wait_log "Verified board normal: 1 entries" 10
for i in $(seq 1 8); do
    snap "panel_$i" >/dev/null # The last one is the Top Verified page
    key n
    sleep 0.3
    has_log "Downloading verified run" && break
    key v
    sleep 1.2
done
check "the Top Verified page's top run is this run" has_log "Downloading verified run $RUN"
check "its replay is saved" wait_log "Verified replay saved:" 10
check "and watched to the same score" wait_log "Replay ended: score $SCORE " 120
key F4
check "quits cleanly" wait_exit 10
finish
