#!/usr/bin/env bash
# Load benchmark of cobalt-scores on loopback with wrk: requests per second and latency
# percentiles at 1 and 64 connections, against the SQLite store and against a private
# PostgreSQL (fsync on for both). Every request stores a score of one of 1000 players.
# The server runs with the rate limit off and a worker per connection (--threads 64): a
# keep-alive connection holds its worker, so fewer workers would queue connections.
#   bench/load/score_server_load.sh [BUILD_DIR] [SECONDS]     (defaults: build, 10)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
SECS=${2:-10}
SERVER="$BUILD/server/cobalt-scores"
WORK=$(mktemp -d /tmp/cobalt_load_XXXXXX)
chmod 755 "$WORK"
server_pid=""
pg_up=""
cleanup() { # Runs to the end even when the server or PostgreSQL is already gone
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    if [ -n "$pg_up" ]; then
        bash "$ROOT/tests/server/pg_temp.sh" stop "$WORK/pg" || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

"$BUILD/bench/make_score_targets" 1000 >"$WORK/targets.txt"
export SCORE_TARGETS="$WORK/targets.txt"

# Starts cobalt-scores on the store given; sets server_pid and port.
start_server() {
    "$SERVER" --host 127.0.0.1 --port 0 --db "$1" --rate 0 --threads 64 >"$WORK/server.log" &
    server_pid=$!
    for _ in $(seq 100); do
        port=$(sed -n 's/.*listening on 127.0.0.1 port \([0-9]*\).*/\1/p' "$WORK/server.log")
        [ -n "$port" ] && return 0
        sleep 0.1
    done
    echo "cobalt-scores did not start" >&2
    exit 1
}

stop_server() {
    kill -TERM "$server_pid"
    wait "$server_pid" || true
    server_pid=""
}

# One wrk run; prints a result line and fails on any error or non-200 reply.
load() {
    local store=$1 conns=$2 threads=1
    [ "$conns" -gt 1 ] && threads=2
    wrk -t"$threads" -c"$conns" -d"${SECS}s" --latency -s "$ROOT/bench/load/requests.lua" \
        "http://127.0.0.1:$port" >"$WORK/wrk.txt"
    local rps p50 p99 errors
    rps=$(awk '/^Requests\/sec/ { print $2 }' "$WORK/wrk.txt")
    p50=$(awk '$1 == "50%" { print $2 }' "$WORK/wrk.txt")
    p99=$(awk '$1 == "99%" { print $2 }' "$WORK/wrk.txt")
    errors=$(grep -E "Socket errors|Non-2xx" "$WORK/wrk.txt" || true)
    printf '%-10s %3d connections: %9s req/s  p50 %8s  p99 %8s  %s\n' "$store" "$conns" \
        "$rps" "$p50" "$p99" "${errors:-0 errors}"
    [ -z "$errors" ]
}

status=0
start_server "$WORK/scores.sqlite"
for c in 1 64; do load sqlite "$c" || status=1; done
stop_server

mkdir -p "$WORK/pg"
pg_port=$(( (RANDOM % 20000) + 30000 ))
bash "$ROOT/tests/server/pg_temp.sh" start "$WORK/pg" "$pg_port" fsync
pg_up=1
start_server "postgresql://cobalt@127.0.0.1:$pg_port/postgres"
for c in 1 64; do load postgresql "$c" || status=1; done
stop_server
exit $status
