#!/usr/bin/env bash
# The reads the read cache answers, side by side with nginx serving files of the same
# bytes, on loopback with wrk (2 threads, 64 connections), on SQLite and on a private
# PostgreSQL: a board (GET /api/v1/boards/normal?limit=10), the board page (GET /), the
# page revalidated (If-None-Match: 304) and a run's state (GET /api/v1/runs/ID). The store
# holds 100 verified runs per board and the exchange's top five. nginx runs twice: with 2
# workers (as score_server_load.sh) and with one per core (as cobalt-scores, whose event
# threads default to one per core). Each line gives requests/s, p50, p99 and the CPU time
# the server used per request (its threads, or nginx's workers: what is left to the client
# when wrk's two threads are the limit); each server line its ratio to both nginx rates. With OTHER_SERVER (another build, e.g. main before the
# cache) it is measured in the same run. KINDS picks the reads (0 board, 1 page, 2 304,
# 3 run state; all by default), STORES the stores ("sqlite postgresql" by default).
#   bench/load/read_cache_load.sh [BUILD_DIR] [SECONDS] [OTHER_SERVER]   (build, 10)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
SECS=${2:-10}
OTHER=${3:-}
SERVER="$BUILD/server/cobalt-scores"
WORK=$(mktemp -d /tmp/cobalt_reads_XXXXXX)
chmod 755 "$WORK"
server_pid="" nginx_pid="" pg_up=""
cleanup() { # Runs to the end even when a server or PostgreSQL is already gone
    for pid in $server_pid $nginx_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    [ -z "$pg_up" ] || bash "$ROOT/tests/server/pg_temp.sh" stop "$WORK/pg" || true
    rm -rf "$WORK"
}
trap cleanup EXIT
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

# The rows: 100 verified runs per board, each of its own player, and the exchange's top
# five per board; a few names that HTML and JSON escape.
RUN_INSERT="INSERT INTO runs(id, player, name, difficulty, seed, game_version, sim_version,\
 address, issued_ms, state, score, played_ms)"
{
    echo "BEGIN;"
    for d in 1 2 3; do
        for i in $(seq 1 100); do
            printf "%s VALUES('%016x', 'P%dX%d', 'Pilot <%d> & \"%d\"', %d, 0, 1, 1, '10.0.0.1',\
 %d, 'verified', %d, %d);\n" "$RUN_INSERT" $((d * 1000 + i)) "$d" "$i" "$i" "$d" "$d" \
                $((1765800000000 + i)) $((100000 - i * 37)) $((60000 + i * 1000))
        done
        for i in 1 2 3 4 5; do
            printf "INSERT INTO scores(player, board, name, best, latest, reached) VALUES(\
'E%dX%d', %d, 'Exch%d      ', %d, 10, %d);\n" "$d" "$i" "$d" "$i" $((50000 - i)) \
                $((1765800000000 + i))
        done
    done
    echo "COMMIT;"
} >"$WORK/rows.sql"
RUN_ID=$(printf '%016x' 2001)

# Starts a cobalt-scores binary ($1) on the store ($2); sets server_pid and port.
start_server() {
    "$1" --host 127.0.0.1 --port 0 --db "$2" --rate 0 >"$WORK/server.log" 2>&1 &
    server_pid=$!
    for _ in $(seq 100); do
        port=$(sed -n 's/.*listening on 127.0.0.1 port \([0-9]*\).*/\1/p' "$WORK/server.log")
        [ -n "$port" ] && return 0
        sleep 0.1
    done
    echo "cobalt-scores did not start: $(cat "$WORK/server.log")" >&2
    exit 1
}

stop_server() {
    kill -TERM "$server_pid"
    wait "$server_pid" || true
    server_pid=""
}

# Starts nginx with $1 workers on the files in $WORK/www; sets nginx_port.
start_nginx() {
    nginx_port=$(((RANDOM % 20000) + 30000))
    mkdir -p "$WORK/nginx_tmp"
    cat >"$WORK/nginx.conf" <<EOF
worker_processes $1;
pid $WORK/nginx.pid;
error_log $WORK/nginx.err;
daemon off;
events { worker_connections 4096; }
http {
    access_log off;
    default_type application/octet-stream;
    keepalive_requests 1000000;
    client_body_temp_path $WORK/nginx_tmp;
    proxy_temp_path $WORK/nginx_tmp;
    fastcgi_temp_path $WORK/nginx_tmp;
    uwsgi_temp_path $WORK/nginx_tmp;
    scgi_temp_path $WORK/nginx_tmp;
    server { listen 127.0.0.1:$nginx_port; root $WORK/www; }
}
EOF
    nginx -c "$WORK/nginx.conf" &
    nginx_pid=$!
    for _ in $(seq 50); do
        curl -s -o /dev/null "http://127.0.0.1:$nginx_port/index.html" && return 0
        sleep 0.1
    done
    echo "nginx did not start: $(cat "$WORK/nginx.err")" >&2
    exit 1
}

stop_nginx() {
    kill "$nginx_pid"
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
}

# CPU time (user and system, clock ticks) used so far by a process and its children's
# threads that are still running: nginx's workers, or the server's threads.
cpu_of() { # $1: pid
    local total=0 p
    for p in $1 $(pgrep -P "$1" || true); do
        total=$((total + $(awk '{ print $14 + $15 }' "/proc/$p/stat" 2>/dev/null || echo 0)))
    done
    echo "$total"
}

# wrk on a URL ($2) with an optional header ($3) against the process $4; sets rps and
# prints "label rps p50 p99 CPU/request". Fails on socket errors or replies other than
# 2xx/3xx.
rps=0
measure() {
    local label=$1 url=$2 header=${3:-} pid=$4
    local args=(-t2 -c64 -d"${SECS}s" --latency)
    [ -z "$header" ] || args+=(-H "$header")
    local before
    before=$(cpu_of "$pid")
    wrk "${args[@]}" "$url" >"$WORK/wrk.txt" 2>&1 || true
    local ticks=$(($(cpu_of "$pid") - before))
    rps=$(awk '/^Requests\/sec/ { print $2 }' "$WORK/wrk.txt")
    local p50 p99 errors
    p50=$(awk '$1 == "50%" { print $2 }' "$WORK/wrk.txt")
    p99=$(awk '$1 == "99%" { print $2 }' "$WORK/wrk.txt")
    errors=$(grep -E "Socket errors|Non-2xx" "$WORK/wrk.txt" | tr -s ' ' || true)
    local us
    us=$(awk -v t="$ticks" -v r="${rps:-0}" -v s="$SECS" -v hz="$(getconf CLK_TCK)" \
        'BEGIN { printf "%.1f", (r > 0 ? t / hz * 1e6 / (r * s) : 0) }')
    printf '  %-26s %10s req/s  p50 %8s  p99 %8s  %5s us CPU/req' "$label" "${rps:-?}" "$p50" \
        "$p99" "$us"
    [ -z "$errors" ] || printf '  %s' "$errors"
    if [ -z "$rps" ]; then
        echo
        head -n 3 "$WORK/wrk.txt"
        return 1
    fi
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

status=0
# The targets: name, path on the server, file nginx serves, header.
run_store() { # $1: label, $2: store
    local label=$1 db=$2
    echo "== $label"
    start_server "$SERVER" "$db"
    if [[ "$db" == postgresql://* ]]; then
        psql -q "$db" -f "$WORK/rows.sql" >/dev/null
    else
        sqlite3 "$db" <"$WORK/rows.sql"
    fi
    sleep 0.5 # The rows' change reaches the cache (the store's triggers, or data_version)
    local url="http://127.0.0.1:$port"
    rm -rf "$WORK/www" && mkdir -p "$WORK/www/api/v1/boards" "$WORK/www/api/v1/runs"
    curl -sf "$url/api/v1/boards/normal?limit=10" >"$WORK/www/api/v1/boards/normal"
    curl -sf "$url/" >"$WORK/www/index.html"
    curl -sf "$url/api/v1/runs/$RUN_ID" >"$WORK/www/api/v1/runs/$RUN_ID"
    local etag
    etag=$(curl -s -D - -o /dev/null "$url/" | tr -d '\r' | sed -n 's/^ETag: //Ip')
    stop_server
    printf '  replies: board %s bytes, page %s bytes, run state %s bytes\n' \
        "$(stat -c %s "$WORK/www/api/v1/boards/normal")" "$(stat -c %s "$WORK/www/index.html")" \
        "$(stat -c %s "$WORK/www/api/v1/runs/$RUN_ID")"
    local names=("board limit=10" "board page" "page revalidated (304)" "run state")
    local paths=("/api/v1/boards/normal?limit=10" "/" "/" "/api/v1/runs/$RUN_ID")
    local files=("/api/v1/boards/normal" "/index.html" "/index.html" "/api/v1/runs/$RUN_ID")
    for k in ${KINDS:-0 1 2 3}; do
        echo " ${names[$k]}"
        local n2 nall nginx_etag="" header=""
        start_nginx 2
        if [ "$k" = 2 ]; then
            nginx_etag=$(curl -s -D - -o /dev/null "http://127.0.0.1:$nginx_port${files[$k]}" |
                tr -d '\r' | sed -n 's/^ETag: //Ip')
            header="If-None-Match: $nginx_etag"
        fi
        measure "nginx, 2 workers" "http://127.0.0.1:$nginx_port${files[$k]}" "$header" \
            "$nginx_pid" || status=1
        n2=$rps
        echo
        stop_nginx
        start_nginx auto
        measure "nginx, a worker per core" "http://127.0.0.1:$nginx_port${files[$k]}" "$header" \
            "$nginx_pid" || status=1
        nall=$rps
        echo
        stop_nginx
        [ "$k" = 2 ] && header="If-None-Match: $etag"
        local bin tag
        for bin in "$SERVER" $OTHER; do
            tag="cobalt-scores"
            [ "$bin" = "$SERVER" ] || tag="other server"
            start_server "$bin" "$db"
            measure "$tag" "http://127.0.0.1:$port${paths[$k]}" "$header" "$server_pid" ||
                status=1
            printf '  x%s of nginx (2), x%s (per core)\n' "$(ratio "$rps" "$n2")" \
                "$(ratio "$rps" "$nall")"
            stop_server
        done
    done
}

case " ${STORES:-sqlite postgresql} " in *" sqlite "*) run_store "SQLite" "$WORK/reads.sqlite" ;; esac
case " ${STORES:-sqlite postgresql} " in *" postgresql "*) ;; *) exit $status ;; esac
mkdir -p "$WORK/pg"
pg_port=$(((RANDOM % 20000) + 30000))
bash "$ROOT/tests/server/pg_temp.sh" start "$WORK/pg" "$pg_port" fsync
pg_up=1
run_store "PostgreSQL" "postgresql://cobalt@127.0.0.1:$pg_port/postgres"
exit $status
