#!/usr/bin/env bash
# The browser build end to end in Debian's headless Chromium, served by a cobalt-scores
# started here with --web-root: the page reaches the title (compared with the desktop
# game's title under Xvfb), a setting changed in the options screen survives a reload,
# real key presses start a game on Normal whose ring and ship are drawn, Escape pauses and
# resumes, fire held until Game Over leaves a replay that the desktop cobalt-replay
# reproduces, the named player's score reaches the server's board, and F4 ends the game
# with a message on the page; the board page's watch link plays the verified run to its
# score. The page explains a missing WebGL, a file that does not arrive and a missing
# IndexedDB; background requests go through the browser's fetch; and the golden replay
# corpus reproduces in the browser.
# Environment: KIVO_GAME, KIVO_SEND_CLOSE, KIVO_OUT, KIVO_REPLAY, KIVO_SERVER (cobalt-scores),
# KIVO_WEB_SITE (build-web/site).
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../window/harness.sh"
source "$HERE/site_server.sh"
WORK=$(mktemp -d /tmp/kivo_browser.XXXXXX)
trap 'h_cleanup; rm -rf "$WORK"' EXIT
SAT='(max(r,max(g,b))>0.5)*((max(r,max(g,b))-min(r,min(g,b)))>0.35)'
# frac FILE X Y W H FX : the mean of FX over a region
frac() { convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -fx "$6" -format '%[fx:mean]' info:; }
above() { awk -v v="$1" -v t="$2" 'BEGIN { exit !(v > t) }'; }
below() { awk -v v="$1" -v t="$2" 'BEGIN { exit !(v < t) }'; }
# Pixels of a region that differ between two pictures by more than FUZZ.
differ() { # differ A B FUZZ [WxH+X+Y]
    local a=$1 b=$2
    if [ -n "${4:-}" ]; then
        convert "$1" -crop "$4" +repage "$WORK/a.png"
        convert "$2" -crop "$4" +repage "$WORK/b.png"
        a=$WORK/a.png b=$WORK/b.png
    fi
    compare -metric AE -fuzz "$3" "$a" "$b" null: 2>&1 | sed 's/ .*//'
}

start_site_server

# [SECTION] The browser run (one profile throughout).
timeout 400 node "$HERE/drive.js" "http://127.0.0.1:$PORT/play/" "$H_OUT" "$WORK/profile" \
    >"$H_OUT/drive.txt" 2>&1
check "the browser run went through" test $? -eq 0
cat "$H_OUT/drive.txt"
r() { sed -n "s/^RESULT $1 //p" "${2:-$H_OUT/drive.txt}"; } # r NAME [FILE]: a result line
check "no fault shown on the page" [ "$(r fault)" = none ]
check "the title within the time limit" [ -n "$(r first_title_ms)" ]
check "the options screen opened" [ "$(r options_screen)" = 1 ]
check "Left twice took SFX Volume from 7 to 5" [ "$(r sfx_before)/$(r sfx_changed)" = 7/5 ]
check "the changed setting is there after a reload" [ "$(r sfx_after_reload)" = 5 ]
check "the game started on Normal" [ "$(r difficulty)" = 2 ]
check "played with keys, the page's status line tells the keys" \
    [ "$(r status_keys)" = '"Arrows move, Z fires, Escape pauses, F4 quits."' ]
check "the game's Ogg music streams on a playing OpenAL source" [ "$(r play_music)" = 2 ]
check "Escape pauses, Escape again resumes" [ "$(r paused_after_escape)/$(r paused_after_second_escape)" = 1/0 ]
check "A tab sent to the background pauses play" [ "$(r paused_after_hidden)" = 1 ]
check "fire held until Game Over" [ "$(r game_over)" = 1 ]
check "the browser game was verified by the server and ranks on its board" [ "$(r verified_entries)" = 1 ]
check "the game page came with its content security policy" [ "$(r csp_policy)" = 1 ]
check "the game ran under the policy without breaching it" [ "$(r csp_violations)" = 0 ]
check "F4 ends the game and the page says so" [ "$(r ended) $(r ended_text)" = '1 "block|The game has ended"' ]
check "the board page has a watch link for the verified run" [ "$(r watch_links)" = 1 ]
check "the watch link downloads the recording and plays it" [ "$(r watch_state)" = started ]
check "the watched run ends on its verified score" [ "$(r watched_score)" = "$(r board_score)" ]
check "a run that is not there: the page says so" [ "$(r missing_run_status)" = \
    '"The replay could not be downloaded: the server answered 404."' ]
check "a run that is not there: the game stays on its menu" [ "$(r missing_run_mode)" = 0 ]

# [SECTION] What the page says when the game cannot run as it should.
timeout 200 node "$HERE/faults.js" "http://127.0.0.1:$PORT/play/" >"$H_OUT/faults.txt" 2>&1
cat "$H_OUT/faults.txt"
check "without WebGL the page says the browser cannot draw the game" \
    [ "$(r no_webgl "$H_OUT/faults.txt")" = "webgl2|This browser cannot draw the game|no-title" ]
check "a WebAssembly file that does not arrive is a load error on the page" \
    [ "$(r no_wasm_file "$H_OUT/faults.txt")" = "load|The game could not be loaded|no-title" ]
check "a data file that does not arrive is a load error on the page" \
    [ "$(r no_data_file "$H_OUT/faults.txt")" = "load|The game could not be loaded|no-title" ]
check "without IndexedDB the page warns and the game still reaches its title" \
    [ "$(r no_indexeddb "$H_OUT/faults.txt")" = "indexeddb|Your settings and scores will not be kept|title" ]

# [SECTION] Background requests through the browser's fetch (http_probe.cpp), from a
# folder of their own with a file longer than a reply may be.
PROBE="$WORK/probe"
mkdir -p "$PROBE"
cp "$KIVO_WEB_SITE/../bench/http_probe."* "$KIVO_WEB_SITE/../bench/replay_probe."* "$PROBE/"
head -c 300000 /dev/zero >"$PROBE/big.bin"
"$KIVO_SERVER" --host 127.0.0.1 --port 0 --db "$WORK/probe.sqlite" --rate 0 \
    --web-root "$PROBE" >"$H_OUT/probe_server.log" 2>&1 &
H_PIDS+=($!)
PROBE_PORT=$(wait_server_port "$H_OUT/probe_server.log")
timeout 100 node "$HERE/http_probe_run.js" "http://127.0.0.1:$PROBE_PORT/play/http_probe.html" \
    >"$H_OUT/probe.txt" 2>&1
cat "$H_OUT/probe.txt"
probe=$(r probe "$H_OUT/probe.txt")
pj() { node -e "const p = JSON.parse(process.argv[1]); console.log(String($1));" "$probe"; }
check "four requests take the four slots, a fifth is refused" [ "$(pj 'p.slots + "|" + p.fifth')" = "0,1,2,3|-1" ]
check "a GET brings the page's status and body" \
    [ "$(pj 'p.page.state + "|" + p.page.status + "|" + p.page.head')" = "2|200|<!doctype html>" ]
check "an error status is a reply too (404 with its body)" \
    [ "$(pj 'p.missing.state + "|" + p.missing.status + "|" + p.missing.len')" = "2|404|10" ]
check "a POST with a body and its type is answered (a 4xx with a body here)" \
    [ "$(pj 'p.post_body.state == 2 && p.post_body.status >= 400 && p.post_body.status < 500 && p.post_body.len > 0')" = true ]
check "a reply longer than the cap fails" [ "$(pj 'p.too_long.state + "|" + p.too_long.len')" = "3|0" ]
check "a released slot is idle" [ "$(pj 'p.released')" = 0 ]
check "PUT, a relative path and a body over the cap are refused" \
    [ "$(pj 'p.put + "|" + p.relative + "|" + p.body_over_cap')" = "-1|-1|-1" ]

# [SECTION] The golden replay corpus (recorded by desktop builds) re-simulated in the browser.
timeout 300 node "$HERE/replay_probe_run.js" "http://127.0.0.1:$PROBE_PORT/play/replay_probe.html" \
    >"$H_OUT/replays.txt" 2>&1
cat "$H_OUT/replays.txt"
CORPUS="$HERE/../replays/MANIFEST"
want=$(awk '{ print $1, $2, $3, "reproduced" }' "$CORPUS")
got=$(grep '\.replay ' "$H_OUT/replays.txt" | sed 's/ *$//')
check "every corpus game reproduces in the browser ($(wc -l <"$CORPUS") games: score, updates, hashes)" \
    [ "$got" = "$want" ]
check "a changed byte is refused by the checksum" \
    grep -q '^changed-byte 0 0 bad damaged (checksum does not match)$' "$H_OUT/replays.txt"
check "changed deflated frames with a right checksum are refused by the inflater" \
    grep -q '^changed-byte-checksum-right 0 0 bad bad frame data (deflate stream)$' "$H_OUT/replays.txt"
check "a file cut short is refused" grep -q '^cut-short 0 0 bad truncated' "$H_OUT/replays.txt"

# [SECTION] Pictures: play on screen, the title as the desktop draws it.
play="$H_OUT/play.png"
check "the ring is drawn (bright colours along its bottom and top)" \
    bash -c "$(declare -f frac above); above \$(frac '$play' 200 560 400 40 '$SAT') 0.05 &&
             above \$(frac '$play' 200 0 400 40 '$SAT') 0.05"
check "the ship is drawn (red at the ring's bottom centre)" \
    above "$(frac "$play" 380 540 40 60 '(r>0.6)*(g<0.5)')" 0.02
check "the menu's blue is gone in play" below "$(convert "$play" -format '%[fx:p{20,300}.b]' info:)" 0.4
start_xvfb || exit 1
start_game
check "desktop window opened" wait_log "Opened Window" 30
find_window || log "no window found"
check "desktop assets loaded" wait_log "Load SFX   : 5" 60
sleep 1.5
screenshot desktop_title
send_close
wait_exit 20
web="$H_OUT/title.png" desk="$H_OUT/desktop_title.png"
check "the two titles are the same size" [ "$(identify -format '%wx%h' "$web")" = "$(identify -format '%wx%h' "$desk")" ]
all=$(differ "$web" "$desk" 0)
near=$(differ "$web" "$desk" 8%)
logo=$(differ "$web" "$desk" 8% 720x300+40+40)
entries=$(differ "$web" "$desk" 8% 320x180+60+420)
log "title pixels differing from the desktop's: $all exactly, $near beyond 8%; logo $logo, entries $entries (of 216000 and 57600)"
compare -fuzz 8% "$web" "$desk" "$H_OUT/title_diff.png" 2>/dev/null
# The logo is a 1024-texel picture drawn at 3/4 size with nearest sampling: every third
# pixel centre falls exactly on a texel edge, and the two software rasterisers break that
# tie differently, so letter outlines differ by a texel here and there (about 2% of the
# region). The same logo one pixel off differs in over 10%.
check "the logo as on the desktop (under 3% of its pixels beyond 8%)" [ "${logo:-999999}" -lt 6480 ]
check "the five entries as on the desktop (under 1% of their pixels beyond 8%)" [ "${entries:-999999}" -lt 576 ]

# [SECTION] The browser's replay on the desktop's verifier, and the server's board.
check "the replay was kept in IndexedDB" test -s "$H_OUT/browser.replay"
out=$("$KIVO_REPLAY" verify "$H_OUT/browser.replay")
log "verify: $out"
check "the desktop cobalt-replay reproduces the browser's game" \
    bash -c "[[ '$out' =~ ^score\ [0-9]+\ difficulty\ 2\ updates\ [0-9]+\ seconds\ [0-9.]+\ verdict\ reproduced$ ]]"
score=$(echo "$out" | awk '{ print $2 }')
exec 3<>"/dev/tcp/127.0.0.1/$PORT"
printf 'GET /Scores.php HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3
body=$(tr -d '\r\n' <&3 | sed -n 's/.*\[-Data-\]\(.*\)\[-End-\].*/\1/p')
exec 3>&-
log "server board: ${body:0:200}"
check "the server's Normal board holds AB with the browser game's score" \
    bash -c "[ \"\$(echo '$body' | cut -d'{' -f25)\" = 'AB          ' ] && [ \"\$(echo '$body' | cut -d'{' -f26)\" = '$score' ]"
finish
