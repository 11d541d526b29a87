#!/usr/bin/env bash
# Load benchmark of cobalt-scores on loopback, every run bounded in time:
#  - reads (a message with no board played: the top, no change) at 64 connections, side
#    by side with nginx (2 workers) serving a static file of the same size;
#  - writes (a new best score every request, fsync on) at 1 and 64 connections, against
#    SQLite and a private PostgreSQL;
#  - a flood: 64 connections from 127.0.0.1 under the default rate limit (429s) while
#    another address's requests are timed;
#  - slow clients: 1000 trickling connections from 127.0.0.1 and 20 from each of
#    127.0.0.2-51 while a client on 127.0.0.1 is timed, with the server's peak memory;
#  - 5000 idle keep-alive connections while a client is timed.
# The rate limit is off except in the flood. With OTHER_SERVER (another cobalt-scores
# binary, e.g. an older build) every figure is measured for it too, in the same run.
#   bench/load/score_server_load.sh [BUILD_DIR] [SECONDS] [OTHER_SERVER]   (build, 10)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tools/server_port.sh
source "$ROOT/tools/server_port.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
SECS=${2:-10}
OTHER=${3:-}
SERVER="$BUILD/server/cobalt-scores"
WORK=$(mktemp -d /tmp/cobalt_load_XXXXXX)
chmod 755 "$WORK"
server_pid=""
nginx_pid=""
pg_up=""
cleanup() { # Runs to the end even when a server or PostgreSQL is already gone
    for pid in $server_pid $nginx_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if [ -n "$pg_up" ]; then
        bash "$ROOT/tests/server/pg_temp.sh" stop "$WORK/pg" || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

"$BUILD/bench/make_score_targets" 1000 read >"$WORK/reads.txt"
# A new best every request: 2000 players, each best rising, the 64-connection run's
# above the 1-connection run's; enough for any run here.
"$BUILD/bench/make_score_targets" 50000 2000 >"$WORK/writes1.txt"
"$BUILD/bench/make_score_targets" 300000 2000 100000 >"$WORK/writes64.txt"
READ_TARGET=$(head -n 1 "$WORK/reads.txt")

# Starts a cobalt-scores binary ($1) on the store given ($2) with extra options; sets
# server_pid and port.
start_server() {
    local bin=$1 db=$2
    shift 2
    "$bin" --host 127.0.0.1 --port 0 --db "$db" "$@" >"$WORK/server.log" 2>&1 &
    server_pid=$!
    port=$(wait_server_port "$WORK/server.log")
    [ -n "$port" ] && return 0
    echo "cobalt-scores did not start: $(cat "$WORK/server.log")" >&2
    exit 1
}

stop_server() {
    kill -TERM "$server_pid"
    wait "$server_pid" || true
    server_pid=""
}

# A server without --help (the thread-per-connection one) gets a worker per connection,
# as its own benchmark ran it: fewer workers would queue keep-alive connections.
server_opts() { # $1: binary
    if "$1" --help >/dev/null 2>&1; then echo "--rate 0"; else echo "--rate 0 --threads 64"; fi
}

# One wrk run on $port; prints a result line; fails on socket errors or non-2xx replies
# unless $ALLOW_NON2XX is set.
load() {
    local label=$1 conns=$2 targets=$3 threads=1
    [ "$conns" -gt 1 ] && threads=2
    SCORE_TARGETS="$targets" WRK_THREADS=$threads wrk -t"$threads" -c"$conns" -d"${SECS}s" --latency \
        -s "$ROOT/bench/load/requests.lua" "http://127.0.0.1:$port" >"$WORK/wrk.txt" 2>&1 || true
    local rps p50 p99 errors
    rps=$(awk '/^Requests\/sec/ { print $2 }' "$WORK/wrk.txt")
    p50=$(awk '$1 == "50%" { print $2 }' "$WORK/wrk.txt")
    p99=$(awk '$1 == "99%" { print $2 }' "$WORK/wrk.txt")
    errors=$(grep -E "Socket errors|Non-2xx" "$WORK/wrk.txt" | tr -s ' ' || true)
    printf '%-34s %3d conns: %9s req/s  p50 %8s  p99 %8s  %s\n' "$label" "$conns" \
        "$rps" "$p50" "$p99" "${errors:-0 errors}"
    if [ -z "$rps" ]; then # wrk could not run: say why, and what the server said
        head -n 3 "$WORK/wrk.txt"
        tail -n 3 "$WORK/server.log"
        return 1
    fi
    [ -n "${ALLOW_NON2XX:-}" ] || [ -z "$errors" ]
}

tag_of() { if [ "$1" = "$SERVER" ]; then echo "this build"; else echo "other server"; fi; }

status=0
servers=("$SERVER")
[ -n "$OTHER" ] && servers+=("$OTHER")

echo "== reads, side by side with nginx"
"$SERVER" --host 127.0.0.1 --port 0 --db "$WORK/size.sqlite" >"$WORK/size.log" 2>&1 &
size_pid=$!
sleep 0.5
size_port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$WORK/size.log")
mkdir -p "$WORK/www"
curl -gs "http://127.0.0.1:$size_port$READ_TARGET" >"$WORK/www/Scores.php"
kill "$size_pid"
wait "$size_pid" || true
nginx_port=$(((RANDOM % 20000) + 30000))
cat >"$WORK/nginx.conf" <<EOF
worker_processes 2;
pid $WORK/nginx.pid;
error_log $WORK/nginx.err;
daemon off;
events { worker_connections 4096; }
http {
    access_log off;
    default_type text/plain;
    keepalive_requests 1000000;
    client_body_temp_path $WORK/nginx_tmp;
    proxy_temp_path $WORK/nginx_tmp;
    fastcgi_temp_path $WORK/nginx_tmp;
    uwsgi_temp_path $WORK/nginx_tmp;
    scgi_temp_path $WORK/nginx_tmp;
    server { listen 127.0.0.1:$nginx_port; root $WORK/www; }
}
EOF
mkdir -p "$WORK/nginx_tmp"
nginx -c "$WORK/nginx.conf" &
nginx_pid=$!
sleep 0.5
port=$nginx_port
load "nginx static file ($(stat -c %s "$WORK/www/Scores.php") bytes)" 64 "$WORK/reads.txt" ||
    status=1
kill "$nginx_pid"
wait "$nginx_pid" 2>/dev/null || true
nginx_pid=""
for bin in "${servers[@]}"; do
    tag=$(tag_of "$bin")
    # shellcheck disable=SC2046
    start_server "$bin" "$WORK/reads.sqlite" $(server_opts "$bin")
    load "reads $tag" 64 "$WORK/reads.txt" || status=1
    stop_server
done

echo "== writes (a new best each), fsync on"
for bin in "${servers[@]}"; do
    tag=$(tag_of "$bin")
    rm -f "$WORK"/w.sqlite*
    # shellcheck disable=SC2046
    start_server "$bin" "$WORK/w.sqlite" $(server_opts "$bin")
    for c in 1 64; do load "sqlite writes $tag" "$c" "$WORK/writes$c.txt" || status=1; done
    stop_server
    # A fresh PostgreSQL for each server, so each starts from an empty table.
    rm -rf "$WORK/pg"
    mkdir -p "$WORK/pg"
    pg_port=$(((RANDOM % 20000) + 30000))
    bash "$ROOT/tests/server/pg_temp.sh" start "$WORK/pg" "$pg_port" fsync
    pg_up=1
    # shellcheck disable=SC2046
    start_server "$bin" "postgresql://cobalt@127.0.0.1:$pg_port/postgres" $(server_opts "$bin")
    for c in 1 64; do
        load "postgresql writes $tag" "$c" "$WORK/writes$c.txt" || status=1
    done
    stop_server
    bash "$ROOT/tests/server/pg_temp.sh" stop "$WORK/pg"
    pg_up=""
done

echo "== flood: 64 connections from 127.0.0.1, default rate limit; 127.0.0.2 timed"
for bin in "${servers[@]}"; do
    tag=$(tag_of "$bin")
    start_server "$bin" "$WORK/flood.sqlite"
    "$BUILD/bench/slow_clients" probe "$port" "$server_pid" "$SECS" "$READ_TARGET" \
        >"$WORK/probe.txt" &
    probe_pid=$!
    ALLOW_NON2XX=1 load "flood $tag" 64 "$WORK/reads.txt" || true
    wait "$probe_pid" || status=1
    echo "   $(cat "$WORK/probe.txt")"
    stop_server
done

echo "== slow and idle clients (30 s and ${SECS} s), rate limit off"
for bin in "${servers[@]}"; do
    tag=$(tag_of "$bin")
    # shellcheck disable=SC2046
    start_server "$bin" "$WORK/slow.sqlite" $(server_opts "$bin")
    echo -n "$tag: "
    "$BUILD/bench/slow_clients" trickle "$port" "$server_pid" 30 "$READ_TARGET" || status=1
    stop_server
    # shellcheck disable=SC2046
    start_server "$bin" "$WORK/slow.sqlite" $(server_opts "$bin")
    echo -n "$tag: "
    "$BUILD/bench/slow_clients" idle "$port" "$server_pid" "$SECS" "$READ_TARGET" || status=1
    stop_server
done
exit $status
