#!/usr/bin/env bash
# The crowded play frame in one run, side by side: the browser build's WebGL2 renderer in
# headless Chromium (SwiftShader) and the desktop renderer on Mesa llvmpipe under Xvfb, both
# drawing 800 x 600 pixels, in ROUNDS alternating rounds (default 3; the host is shared, so
# each round's ratio is taken from neighbouring measurements), then the median ratio.
# After ./build-web.sh and a desktop build with benchmarks:   bash bench/web/run_crowd.sh [ROUNDS]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
SITE="$ROOT/build-web/bench"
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
ratios=()
for round in $(seq "${1:-3}"); do
    web=$(NODE_PATH="$ROOT/tests/browser/node_modules" node "$(dirname "$0")/crowd.js" \
        "http://127.0.0.1:$PORT/play/crowd.html")
    desk=$(bash "$ROOT/tests/window/run_under_xvfb.sh" "$ROOT/build/bench/benchmarks" \
        --benchmark_filter='BM_RenderCrowdedPlay/path:2' 2>/dev/null | grep -E "median")
    echo "round $round: $web"
    echo "round $round: desktop $desk"
    b=$(echo "$web" | sed -n 's/^browser median \([0-9.]*\) .*/\1/p')
    d=$(echo "$desk" | awk '{ print $2 }')
    [ -n "$b" ] && [ -n "$d" ] && ratios+=("$(awk -v b="$b" -v d="$d" 'BEGIN { printf "%.2f", b / d }')")
done
echo "browser / desktop per round: ${ratios[*]}"
printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END { if (NR) print "median ratio " r[int((NR + 1) / 2)] }'
