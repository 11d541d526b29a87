#!/usr/bin/env bash
# The score exchange's read rate while the verification workers are busy: wrk reads the
# top (64 connections) for SECS seconds with the workers idle, then again right after 50
# recordings of a 10-minute game are uploaded (runs made for the recording's own seed
# and player, straight into the store), so the workers verify throughout the second run.
#   bench/load/verify_load.sh [BUILD_DIR] [SECS]   (build, 10)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
SECS=${2:-10}
SERVER="$BUILD/server/cobalt-scores"
REPLAY="$ROOT/tests/replays/easy_long_bot.replay"
WORK=$(mktemp -d /tmp/cobalt_vload_XXXXXX)
server_pid=""
trap 'kill $server_pid 2>/dev/null; wait $server_pid 2>/dev/null; rm -rf "$WORK"' EXIT
"$BUILD/bench/make_score_targets" 1 read >"$WORK/reads.txt"
TARGET=$(head -n 1 "$WORK/reads.txt")
"$SERVER" --host 127.0.0.1 --port 0 --db "$WORK/s.sqlite" --rate 0 >"$WORK/server.log" 2>&1 &
server_pid=$!
# shellcheck source=tools/server_port.sh
source "$ROOT/tools/server_port.sh"
port=$(wait_server_port "$WORK/server.log")
rate() { wrk -t2 -c64 -d"${SECS}s" "http://127.0.0.1:$port$TARGET" | sed -n 's/Requests\/sec: *//p'; }
idle=$(rate)
# The recording's seed, difficulty and player, as the worker reads them.
seed=$("$BUILD/game/cobalt-replay" info "$REPLAY" | sed -n 's/^seed //p')
player=$("$SERVER" worker <"$REPLAY" | sed -n 's/.*player=\([A-Z]*\).*/\1/p')
played=$("$SERVER" worker <"$REPLAY" | sed -n 's/.* ms=\([0-9]*\).*/\1/p')
now=$(($(date +%s%3N)))
for i in $(seq 50); do
  printf "INSERT INTO runs(id,player,name,difficulty,seed,game_version,sim_version,address,issued_ms,state) VALUES('%016x','%s','Load',1,%s,1,1,'127.0.0.1',%s,'issued');\n" \
    "$i" "$player" "$seed" "$((now - played))"
done | sqlite3 "$WORK/s.sqlite"
for i in $(seq 50); do
  curl -s -o /dev/null --data-binary @"$REPLAY" "http://127.0.0.1:$port/api/v1/runs/$(printf %016x "$i")/replay" &
done
wait $(jobs -p | grep -v "^$server_pid$") 2>/dev/null || true
busy=$(rate)
verified=$(sqlite3 "$WORK/s.sqlite" "SELECT COUNT(*) FROM runs WHERE state='verified'")
queued=$(sqlite3 "$WORK/s.sqlite" "SELECT COUNT(*) FROM runs WHERE state IN ('queued','verifying')")
echo "exchange reads/s, workers idle: $idle"
echo "exchange reads/s, workers busy: $busy (verified during the run: $verified, still queued: $queued)"
awk -v a="$idle" -v b="$busy" 'BEGIN { printf "change: %+.1f%%\n", (b - a) * 100 / a }'
