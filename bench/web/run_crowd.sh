#!/usr/bin/env bash
# The crowded play frame in one run, side by side: the browser build's WebGL2 renderer in
# headless Chromium (SwiftShader) and the desktop renderer on Mesa llvmpipe under Xvfb, both
# drawing 800 x 600 pixels, in ROUNDS alternating rounds (default 3; the host is shared, so
# each round's ratio is taken from neighbouring measurements), then the median ratio.
# With --parts, each round also times the frame on both without each of its parts in turn
# (bench/crowd.h, LeaveOut), and the end gives every part's cost on each renderer: the
# median over the rounds of the whole frame's time less the time without that part.
# After ./build-web.sh and a desktop build with benchmarks:
#   bash bench/web/run_crowd.sh [ROUNDS] [--parts]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SITE="$ROOT/build-web/bench"
ROUNDS=${1:-3}
PARTS_TOO=0
[ "${2:-}" = "--parts" ] && PARTS_TOO=1
# Part ids as the page takes them (?without=) : what they draw
PARTS=("0:sprites (ring tiles, chains, shots, bombs)" "55:stars and particles"
       "53:arena picture" "shapes:untextured shapes (the ring's disc, bars)" "51:text"
       "50:icons")
WORK=$(mktemp -d /tmp/kivo_crowd.XXXXXX)
SERVER_PID=""
trap '[ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null; rm -rf "$WORK"' EXIT
test -s "$SITE/crowd.wasm" || { echo "run ./build-web.sh first"; exit 1; }
"$ROOT/build/server/cobalt-scores" --host 127.0.0.1 --port 0 --db "$WORK/s.sqlite" --rate 0 \
    --web-root "$SITE" >"$WORK/server.log" 2>&1 &
SERVER_PID=$!
# shellcheck source=tools/server_port.sh
source "$ROOT/tools/server_port.sh"
PORT=$(wait_server_port "$WORK/server.log")

# The browser's median frame in ms, the page's address ending in $1 ("" or "?without=ID").
browser_line() {
    NODE_PATH="$ROOT/tests/browser/node_modules" node "$(dirname "$0")/crowd.js" \
        "http://127.0.0.1:$PORT/play/crowd.html$1"
}
browser_ms() { echo "$1" | sed -n 's/^browser median \([0-9.]*\) .*/\1/p'; }
# The desktop's median frame in ms of the benchmarks matching $1.
desktop_line() {
    bash "$ROOT/tests/window/run_under_xvfb.sh" "$ROOT/build/bench/benchmarks" \
        --benchmark_filter="$1" 2>/dev/null | grep -E "median"
}
desktop_ms() { echo "$1" | awk '{ print $2 }'; }
median() { sort -n | awk '{ r[NR] = $1 } END { if (NR) print r[int((NR + 1) / 2)] }'; }
# Appends WHOLE - WITHOUT (ms) to FILE when both were measured.
add_cost() { [ -z "$1" ] || [ -z "$2" ] || awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", a - b }' >>"$3"; }

ratios=()
for p in "${PARTS[@]}"; do : >"$WORK/web.${p%%:*}" && : >"$WORK/desk.${p%%:*}"; done
for round in $(seq "$ROUNDS"); do
    web=$(browser_line "")
    desk=$(desktop_line 'BM_RenderCrowdedPlay/path:2')
    echo "round $round: $web"
    echo "round $round: desktop $desk"
    b=$(browser_ms "$web")
    d=$(desktop_ms "$desk")
    [ -n "$b" ] && [ -n "$d" ] && ratios+=("$(awk -v b="$b" -v d="$d" 'BEGIN { printf "%.2f", b / d }')")
    [ "$PARTS_TOO" = 1 ] || continue
    for p in "${PARTS[@]}"; do
        id=${p%%:*}
        bench_id=$id
        [ "$id" = shapes ] && bench_id=-1
        bw=$(browser_ms "$(browser_line "?without=$id")")
        dw=$(desktop_ms "$(desktop_line "BM_RenderCrowdedPlayWithout/path:2/without:$bench_id/")")
        echo "round $round: without $id: browser $bw ms, desktop $dw ms"
        add_cost "$b" "$bw" "$WORK/web.$id"
        add_cost "$d" "$dw" "$WORK/desk.$id"
    done
done
echo "browser / desktop per round: ${ratios[*]}"
printf '%s\n' "${ratios[@]}" | median | awk '{ print "median ratio " $1 }'
if [ "$PARTS_TOO" = 1 ]; then
    echo "what each part costs (median over the rounds of the whole frame less the frame without it):"
    for p in "${PARTS[@]}"; do
        id=${p%%:*}
        bw=$(median <"$WORK/web.$id")
        dw=$(median <"$WORK/desk.$id")
        echo "  ${p#*:}: browser ${bw:-?} ms, desktop ${dw:-?} ms"
    done
fi
