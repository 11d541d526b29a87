#!/usr/bin/env bash
# The reads the read cache answers, side by side with nginx serving files of the same
# bytes, on loopback with wrk (2 threads, 64 connections), on SQLite and on a private
# PostgreSQL: a board (GET /api/v1/boards/normal?limit=10), the board page (GET /), the
# page revalidated (If-None-Match: 304) and a run's state (GET /api/v1/runs/ID). The store
# holds 100 verified runs per board and the exchange's top five. nginx runs twice: with 2
# workers (as score_server_load.sh) and with one per core (as cobalt-scores, whose event
# threads default to one per core). Each line gives requests/s, p50, p99 and the CPU time
# the server used per request (its threads, or nginx's workers: what is left to the client
# when wrk's two threads are the limit). With OTHER_SERVER (another build, e.g. main
# before the cache) it is measured in the same run. All contenders of a read are up at once and take
# turns, ROUNDS times (3), so that a machine shared with other work loads each alike; the
# medians and their ratios close each read. KINDS picks the reads (0 board, 1 page, 2 304,
# 3 run state; all by default), STORES the stores ("sqlite postgresql" by default).
#   bench/load/read_cache_load.sh [BUILD_DIR] [SECONDS] [OTHER_SERVER]   (build, 10)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tools/server_port.sh
source "$ROOT/tools/server_port.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
SECS=${2:-10}
OTHER=${3:-}
SERVER="$BUILD/server/cobalt-scores"
WORK=$(mktemp -d /tmp/cobalt_reads_XXXXXX)
chmod 755 "$WORK"
server_pids="" pg_up=""
cleanup() { # Runs to the end even when a server or PostgreSQL is already gone
    for pid in $server_pids; do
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

# Starts a cobalt-scores binary ($1) on the store ($2); sets pid and port, and adds the
# process to server_pids (stopped by stop_servers, or at the end).
start_server() {
    "$1" --host 127.0.0.1 --port 0 --db "$2" --rate 0 >"$WORK/server.log" 2>&1 &
    pid=$!
    server_pids="$server_pids $pid"
    port=$(wait_server_port "$WORK/server.log")
    [ -n "$port" ] && return 0
    echo "cobalt-scores did not start: $(cat "$WORK/server.log")" >&2
    exit 1
}

stop_servers() {
    local p
    for p in $server_pids; do
        kill -TERM "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
    server_pids=""
}

# A free loopback port (bound and released, by the cluster's load tool).
free_port() { "$BUILD/bench/cluster_load" free-port; }

# Starts nginx with $1 workers on the files in $WORK/www, as server $2 (its own config and
# pid file); sets pid and port, and adds it to server_pids. A port taken in between is
# given up for another.
start_nginx() {
    local try nginx_port nginx_pid
    for try in 1 2 3 4 5; do
        nginx_port=$(free_port)
        mkdir -p "$WORK/nginx_tmp"
        cat >"$WORK/nginx$2.conf" <<EOF
worker_processes $1;
pid $WORK/nginx$2.pid;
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
        nginx -c "$WORK/nginx$2.conf" 2>>"$WORK/nginx.err" &
        nginx_pid=$!
        for _ in $(seq 50); do
            if curl -s -o /dev/null "http://127.0.0.1:$nginx_port/index.html"; then
                pid=$nginx_pid port=$nginx_port
                server_pids="$server_pids $pid"
                return 0
            fi
            kill -0 "$nginx_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$nginx_pid" 2>/dev/null || true
        wait "$nginx_pid" 2>/dev/null || true
    done
    echo "nginx did not start: $(tail -3 "$WORK/nginx.err")" >&2
    exit 1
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
    stop_servers
    printf '  replies: board %s bytes, page %s bytes, run state %s bytes\n' \
        "$(stat -c %s "$WORK/www/api/v1/boards/normal")" "$(stat -c %s "$WORK/www/index.html")" \
        "$(stat -c %s "$WORK/www/api/v1/runs/$RUN_ID")"
    local names=("board limit=10" "board page" "page revalidated (304)" "run state")
    local paths=("/api/v1/boards/normal?limit=10" "/" "/" "/api/v1/runs/$RUN_ID")
    local files=("/api/v1/boards/normal" "/index.html" "/index.html" "/api/v1/runs/$RUN_ID")
    local k i r
    for k in ${KINDS:-0 1 2 3}; do
        echo " ${names[$k]}"
        # Every contender up at once, idle but for its turn; measured in turns, ROUNDS times.
        local tags=("nginx, 2 workers" "nginx, a worker per core") pids=() urls=() heads=()
        start_nginx 2 a
        pids+=("$pid") urls+=("http://127.0.0.1:$port${files[$k]}")
        start_nginx auto b
        pids+=("$pid") urls+=("http://127.0.0.1:$port${files[$k]}")
        local nginx_etag=""
        [ "$k" != 2 ] || nginx_etag=$(curl -s -D - -o /dev/null "${urls[0]}" | tr -d '\r' |
            sed -n 's/^ETag: //Ip')
        heads=("${nginx_etag:+If-None-Match: $nginx_etag}" "${nginx_etag:+If-None-Match: $nginx_etag}")
        local bin
        for bin in "$SERVER" $OTHER; do
            start_server "$bin" "$db"
            tags+=("$([ "$bin" = "$SERVER" ] && echo cobalt-scores || echo "other server")")
            pids+=("$pid") urls+=("http://127.0.0.1:$port${paths[$k]}")
            if [ "$k" = 2 ]; then heads+=("If-None-Match: $etag"); else heads+=(""); fi
        done
        local -A all=()
        for r in $(seq "${ROUNDS:-3}"); do
            for i in "${!tags[@]}"; do
                measure "${tags[$i]}" "${urls[$i]}" "${heads[$i]}" "${pids[$i]}" || status=1
                echo
                all[$i]="${all[$i]:-} $rps"
            done
        done
        # Medians over the rounds, and each server's against both nginx rates.
        local med=()
        for i in "${!tags[@]}"; do
            med[$i]=$(tr ' ' '\n' <<<"${all[$i]}" | grep . | sort -g | awk '{ v[NR] = $1 }
                END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }')
        done
        for i in "${!tags[@]}"; do
            printf '  median %-24s %10.0f req/s' "${tags[$i]}" "${med[$i]}"
            [ "$i" -lt 2 ] || printf '  x%s of nginx (2), x%s (per core)' \
                "$(ratio "${med[$i]}" "${med[0]}")" "$(ratio "${med[$i]}" "${med[1]}")"
            echo
        done
        stop_servers
    done
}

case " ${STORES:-sqlite postgresql} " in *" sqlite "*) run_store "SQLite" "$WORK/reads.sqlite" ;; esac
case " ${STORES:-sqlite postgresql} " in *" postgresql "*) ;; *) exit $status ;; esac
mkdir -p "$WORK/pg"
pg_port=$(free_port)
bash "$ROOT/tests/server/pg_temp.sh" start "$WORK/pg" "$pg_port" fsync
pg_up=1
run_store "PostgreSQL" "postgresql://cobalt@127.0.0.1:$pg_port/postgres"
exit $status
