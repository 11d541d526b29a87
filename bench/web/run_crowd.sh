#!/usr/bin/env bash
# The crowded play frame in one run, side by side: the browser build's WebGL2 renderer in
# headless Chromium (SwiftShader) and the desktop renderer on Mesa llvmpipe under Xvfb.
# After ./build-web.sh and a desktop build with benchmarks:   bash bench/web/run_crowd.sh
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
PORT=""
for _ in $(seq 50); do
    PORT=$(sed -n 's/.*listening on 127.0.0.1 port \([0-9]*\).*/\1/p' "$WORK/server.log")
    [ -n "$PORT" ] && break
    sleep 0.1
done
NODE_PATH="$ROOT/tests/browser/node_modules" node "$(dirname "$0")/crowd.js" \
    "http://127.0.0.1:$PORT/play/crowd.html"
bash "$ROOT/tests/window/run_under_xvfb.sh" "$ROOT/build/bench/benchmarks" \
    --benchmark_filter='BM_RenderCrowdedPlay/path:2' 2>/dev/null | grep -E "median|Benchmark"
