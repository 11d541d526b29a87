# Pieces of the cluster on one machine, sourced by cluster.sh: a private PostgreSQL set up
# as docs/deploy.md says (tools/deploy/postgres-setup.sql), score servers started as their
# systemd units start them (tools/packaging/cobalt-scores@.service with
# tools/deploy/cobalt-scores.env), a private nginx whose site, upstream and proxy settings
# are the files of tools/deploy/nginx/, honest clients (cluster_load) and the check of
# their log against the store (cluster_check). Everything lives in the series' folder $S
# and on loopback ports; series_cleanup stops what the series started.
# Needs: ROOT, BUILD, S (the series' folder, made by the caller).

BIN="$BUILD/server/cobalt-scores"
LOAD="$BUILD/bench/cluster_load"
CHECK="$BUILD/bench/cluster_check"
DEPLOY="$ROOT/tools/deploy"
UNIT="$ROOT/tools/packaging/cobalt-scores@.service"
SINGLE_UNIT="$ROOT/tools/packaging/cobalt-scores.service"
ENV_FILE="$DEPLOY/cobalt-scores.env"
PG_TEMP="$ROOT/tests/server/pg_temp.sh"
PG_PASSWORD="cluster-test-password"
# Claims last the worker's allowance (twice --verify-cpu, plus 5 s) and a minute more, and
# each server looks for expired ones every minute: a run is stuck only once that has
# passed since the fault that left it (verify.cpp: WorkerWallMs, LEASE_MARGIN_MS,
# REQUEUE_EVERY_MS), with some seconds for the verification itself.
VERIFY_CPU=1
STUCK_BOUND_S=$((2 * VERIFY_CPU + 5 + 60 + 60 + 15))
# The load comes from a few loopback addresses at many requests a second: the per-address
# limits that would refuse it are lifted (the rest are the servers' defaults).
SERVER_OPTS=(--rate 0 --runs-per-minute 0 --upload-quota-mb 0 --verify-cpu "$VERIFY_CPU")

declare -a SPID SPORT
NGINX_PID="" NGINX_PORT="" TLS_PORT="" PG_PORT="" PG_DIR="" DB="" MNT="" MNT_LOOP=""
declare -a BG_PIDS

say() { echo "[$SERIES] $*"; }
fail() {
    say "FAIL: $*"
    exit 1
}
now_ms() { date +%s%3N; }
free_port() { "$LOAD" free-port; }
result() { echo "$1 $2" >>"$S/results"; say "$1 = $2"; }

# Stops what this series started, each by its own process ID, and waits for exactly those.
series_cleanup() {
    local pid i mine=()
    for pid in "${BG_PIDS[@]}"; do kill "$pid" 2>/dev/null && mine+=("$pid"); done
    for i in "${!SPID[@]}"; do kill -9 "${SPID[$i]}" 2>/dev/null && mine+=("${SPID[$i]}"); done
    if [ -n "$NGINX_PID" ]; then kill -TERM "$NGINX_PID" 2>/dev/null && mine+=("$NGINX_PID"); fi
    for pid in "${mine[@]}"; do wait "$pid" 2>/dev/null || true; done
    if [ -n "$PG_DIR" ]; then bash "$PG_TEMP" stop "$PG_DIR" >/dev/null 2>&1 || true; fi
    if [ -n "$MNT" ]; then umount "$MNT" 2>/dev/null || umount -l "$MNT" 2>/dev/null || true; fi
    return 0
}

# --- The units. The cluster's unit must be the packaged one but for the lines marked
# "instance" (the same limits and hardening), and run the packaged binary.
check_units() {
    local strip='/^ExecStart=/,$!d; /^#/d; /^AmbientCapabilities=/d; /^CapabilityBoundingSet=/d;
                 /^StateDirectory/d'
    diff <(sed -e "$strip" "$SINGLE_UNIT") <(sed -e "$strip" "$UNIT") >"$S/unit.diff" ||
        fail "cobalt-scores@.service differs from cobalt-scores.service: $(cat "$S/unit.diff")"
    grep -qx 'ExecStart=/usr/bin/cobalt-scores' "$UNIT" || fail "the unit runs something else"
}

# The environment the unit gives instance PORT: its Environment= lines (%i: the port), the
# settings of the environment file, and this cluster's database in place of the example's.
server_env() {
    sed -n 's/^Environment=//p' "$UNIT" | sed "s/%i/$1/g" | tr ' ' '\n'
    grep -E '^COBALT_SCORES_[A-Z_]+=' "$ENV_FILE" | grep -v '^COBALT_SCORES_DB='
    echo "COBALT_SCORES_DB=$DB"
}

# --- PostgreSQL: private, fsync on, the role and database made by the deployment's SQL.
pg_up() {
    PG_DIR="$S/pg"
    PG_PORT=$(free_port)
    mkdir -p "$PG_DIR"
    bash "$PG_TEMP" start "$PG_DIR" "$PG_PORT" fsync || fail "PostgreSQL did not start"
    psql -q "postgresql://cobalt@127.0.0.1:$PG_PORT/postgres" -v ON_ERROR_STOP=1 \
        -v password="$PG_PASSWORD" -f "$DEPLOY/postgres-setup.sql" >"$S/pg_setup.log" 2>&1 ||
        fail "postgres-setup.sql: $(cat "$S/pg_setup.log")"
    DB="postgresql://cobalt_scores:$PG_PASSWORD@127.0.0.1:$PG_PORT/cobalt_scores"
}
pg_super() { echo "postgresql://cobalt@127.0.0.1:$PG_PORT/$1"; }

# --- Servers. server_launch I [OPTION...]: server I on port SPORT[I] (picked on its first
# start, kept across restarts), started as its unit starts it; server_start also waits
# until it listens.
declare -a LISTENED # Times server I had said it listens before its latest start
server_launch() {
    local i=$1
    shift
    [ -n "${SPORT[$i]:-}" ] || SPORT[$i]=$(free_port)
    LISTENED[$i]=$(listened "$i")
    # shellcheck disable=SC2046
    env $(server_env "${SPORT[$i]}") "$BIN" "${SERVER_OPTS[@]}" "$@" >>"$S/server$i.log" 2>&1 &
    SPID[$i]=$!
}
server_start() {
    server_launch "$@"
    wait_listening "$1" "${LISTENED[$1]}"
}

# Server I on an SQLite file, as the single unit runs it (its own port and file here).
lite_start() {
    local i=$1 file=$2
    shift 2
    [ -n "${SPORT[$i]:-}" ] || SPORT[$i]=$(free_port)
    local before
    before=$(listened "$i")
    "$BIN" --host 127.0.0.1 --port "${SPORT[$i]}" --db "$file" --workers 2 "${SERVER_OPTS[@]}" \
        "$@" >>"$S/server$i.log" 2>&1 &
    SPID[$i]=$!
    wait_listening "$i" "$before"
}

# How often server I said it listens, over all its starts.
listened() {
    local n
    n=$(grep -c 'listening on' "$S/server$1.log" 2>/dev/null || true)
    echo "${n:-0}"
}

wait_listening() {
    local i=$1 before=$2 n
    for _ in $(seq 500); do
        n=$(listened "$i")
        if [ "$n" -gt "$before" ]; then return 0; fi
        kill -0 "${SPID[$i]}" 2>/dev/null || break
        sleep 0.01
    done
    fail "server $i did not start: $(tail -n 5 "$S/server$i.log")"
}

server_kill9() {
    kill -9 "${SPID[$1]}" 2>/dev/null || true
    wait "${SPID[$1]}" 2>/dev/null || true
}

server_stop() {
    kill -TERM "${SPID[$1]}" 2>/dev/null || true
    wait "${SPID[$1]}" 2>/dev/null || true
    unset "SPID[$1]"
}

# --- nginx, private: its own prefix, pid file, logs and temp folders under $S/nginx, on
# loopback ports, in front of servers 0..N-1. The site, upstream and proxy settings are the
# deployment's files; only the addresses, ports and certificate paths are this cluster's.
nginx_conf() {
    local n=$1 d="$S/nginx" params i
    params=$(sed -n 's/^ *server 127\.0\.0\.1:[0-9]* \(.*\);$/\1/p' \
        "$DEPLOY/nginx/cobalt-upstream.conf" | head -n 1)
    [ -n "$params" ] || fail "no server line in cobalt-upstream.conf"
    {
        for i in $(seq 0 $((n - 1))); do echo "    server 127.0.0.1:${SPORT[$i]} $params;"; done
    } >"$d/servers"
    awk -v servers="$d/servers" '/^ *server 127\.0\.0\.1:/ {
            if (!done) { while ((getline l < servers) > 0) print l; done = 1 }
            next } { print }' "$DEPLOY/nginx/cobalt-upstream.conf" >"$d/conf/cobalt-upstream.conf"
    sed -e "s|^    listen 80;|    listen 127.0.0.1:$NGINX_PORT;|" -e '/^    listen \[::\]:/d' \
        -e "s|^    listen 443 ssl;|    listen 127.0.0.1:$TLS_PORT ssl;|" \
        -e "s|/etc/letsencrypt/live/scores.example.org/fullchain.pem|$d/cert.pem|" \
        -e "s|/etc/letsencrypt/live/scores.example.org/privkey.pem|$d/key.pem|" \
        -e "s|include /etc/nginx/snippets/cobalt-proxy.conf;|include $DEPLOY/nginx/cobalt-proxy.conf;|" \
        "$DEPLOY/nginx/cobalt-site.conf" >"$d/conf/cobalt-site.conf"
    for want in "listen 127.0.0.1:$NGINX_PORT;" "listen 127.0.0.1:$TLS_PORT ssl;" "$d/cert.pem" \
        "$d/key.pem" "include $DEPLOY/nginx/cobalt-proxy.conf;"; do
        grep -qF "$want" "$d/conf/cobalt-site.conf" || fail "cobalt-site.conf changed shape: no '$want'"
    done
}

nginx_up() {
    local n=$1 d="$S/nginx"
    mkdir -p "$d/tmp" "$d/conf"
    [ -n "$NGINX_PORT" ] || NGINX_PORT=$(free_port) TLS_PORT=$(free_port)
    if [ ! -f "$d/cert.pem" ]; then
        openssl req -x509 -newkey rsa:2048 -nodes -keyout "$d/key.pem" -out "$d/cert.pem" \
            -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost >/dev/null 2>&1 ||
            fail "no certificate"
    fi
    nginx_conf "$n"
    cat >"$d/nginx.conf" <<EOF
worker_processes 4;
pid $d/nginx.pid;
error_log $d/error.log warn;
daemon off;
events { worker_connections 8192; }
http {
    access_log off;
    client_body_temp_path $d/tmp/body;
    proxy_temp_path $d/tmp/proxy;
    fastcgi_temp_path $d/tmp/fastcgi;
    uwsgi_temp_path $d/tmp/uwsgi;
    scgi_temp_path $d/tmp/scgi;
    include $d/conf/cobalt-upstream.conf;
    include $d/conf/cobalt-site.conf;
}
EOF
    nginx -t -q -p "$d" -c "$d/nginx.conf" -e "$d/error.log" 2>"$d/test.log" ||
        fail "nginx config: $(cat "$d/test.log")"
    nginx -p "$d" -c "$d/nginx.conf" -e "$d/error.log" 2>>"$d/error.log" &
    NGINX_PID=$!
    for _ in $(seq 200); do
        [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$NGINX_PORT/healthz")" = 200 ] &&
            return 0
        sleep 0.05
    done
    fail "nginx does not answer: $(tail -n 5 "$d/error.log")"
}

nginx_down() {
    kill -QUIT "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
    NGINX_PID=""
}

# --- The load and the probes.
# load_start PORT SECONDS CLIENTS LO HI [DRAIN_S]: honest clients in the background;
# load_stop ends their load early (no run starts after it).
load_stop() { touch "$S/load.log.stop"; }
load_start() {
    "$LOAD" run "$1" "$2" "$3" "$S/load.log" "$4" "$5" "${6:-$STUCK_BOUND_S}" >"$S/load.out" 2>&1 &
    LOAD_PID=$!
    BG_PIDS+=("$LOAD_PID")
}
load_wait() {
    wait "$LOAD_PID" || fail "the load failed: $(tail -n 5 "$S/load.out")"
    grep -v '^ *[0-9]*> Load' "$S/load.out" | sed "s/^/[$SERIES] load: /"
}
# probe PORT TIMEOUT_MS: milliseconds until an exchange write on PORT was acknowledged.
probe() { "$LOAD" probe "$1" "$2" "$S/probe.log" 2>/dev/null | tail -n 1; }

# --- The store: rows dumped as cluster_check reads them, runs still waiting, integrity.
QUERIES=("scores:SELECT player, board, best FROM scores"
    "players:SELECT player FROM players"
    "runs:SELECT id, state, CASE WHEN replay IS NULL THEN 0 ELSE 1 END FROM runs"
    "stamps:SELECT run, upd FROM run_stamps")
BUSY_SQL="SELECT COUNT(*) FROM runs WHERE state IN ('queued', 'verifying')"
# sql DB QUERY: DB is a postgresql:// URL or an SQLite file; tab-separated rows.
sql() {
    case "$1" in
    postgresql://*) psql -X -q -At -F $'\t' "$1" -c "$2" ;;
    *) sqlite3 -batch -separator $'\t' "$1" "$2" ;;
    esac
}
dump() { # DB DIR
    mkdir -p "$2"
    local q
    for q in "${QUERIES[@]}"; do sql "$1" "${q#*:}" >"$2/${q%%:*}.tsv" || fail "dump of ${q%%:*}"; done
}
# settle DB: waits until no run is queued or verifying, at most STUCK_BOUND_S; prints the
# seconds it took.
settle() {
    local start=$SECONDS n
    while [ $((SECONDS - start)) -lt "$STUCK_BOUND_S" ]; do
        n=$(sql "$1" "$BUSY_SQL" 2>/dev/null || echo -1)
        [ "$n" = 0 ] && break
        sleep 1
    done
    echo $((SECONDS - start))
}
# check DIR [--before MS] LOG...: cluster_check's report, each line in the output; sets
# LOST and STUCK.
check() {
    local dir=$1
    shift
    local args=() rc=0
    if [ "$1" = --before ]; then args=(--before "$2"); shift 2; fi
    "$CHECK" "${args[@]}" "$dir" "$@" >"$dir/check.txt" 2>&1 || rc=$?
    sed "s/^/[$SERIES] check: /" "$dir/check.txt"
    [ "$rc" -le 1 ] || fail "cluster_check could not run"
    LOST=$(sed -n 's/^lost //p' "$dir/check.txt")
    STUCK=$(awk '/^stuck/ { print $5 }' "$dir/check.txt")
    return "$rc"
}
