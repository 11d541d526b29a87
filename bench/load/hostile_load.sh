#!/usr/bin/env bash
# The score server held by hostile clients on loopback, default settings: slow_clients
# hostile fills the connection cap from HOSTILE_ADDRESSES (50) addresses from 127.0.0.2
# on, HOSTILE_PER_ADDRESS (200) connections each (slow bodies, slow heads, idle
# keep-alive connections, each reconnecting as it is cut), while it times legitimate
# reads from 127.0.0.250 (failures, p99) and samples the server's peak RSS. Meanwhile
# one honest run, prepared before the flood (registered, issued, its stamps sent as its
# play time passes), uploads its recording from 127.0.0.251; the time from the upload to
# the verdict is printed. With OTHER_SERVER (another cobalt-scores binary, e.g. an
# earlier build) the same runs against it, one server after the other.
#   bench/load/hostile_load.sh [BUILD_DIR] [SECS] [OTHER_SERVER]   (build, 30)
# HOSTILE_KINDS picks the hostile connections' kinds in turn (slow_clients: u, p slow
# bodies, t slow heads, i idle; "utipti" by default). SERVER_ARGS adds options to both servers (e.g. "--max-connections 2000" to exercise
# the idle connections closed near the cap). Loopback only; bounded in time.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=tools/server_port.sh
source "$ROOT/tools/server_port.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
SECS=${2:-30}
OTHER=${3:-}
ADDRESSES=${HOSTILE_ADDRESSES:-50}
PER_ADDRESS=${HOSTILE_PER_ADDRESS:-200}
read -r -a EXTRA <<<"${SERVER_ARGS:-}"
SERVER="$BUILD/server/cobalt-scores"
MAKE_RUN="$BUILD/tests/make_run"
for tool in "$SERVER" "$MAKE_RUN" "$BUILD/bench/slow_clients" "$BUILD/bench/make_score_targets"; do
    [ -x "$tool" ] || { echo "missing $tool (build it first)" >&2; exit 2; }
done
WORK=$(mktemp -d /tmp/cobalt_hostile_XXXXXX)
server_pid=""
trap 'kill $server_pid 2>/dev/null; wait $server_pid 2>/dev/null; rm -rf "$WORK"' EXIT
"$BUILD/bench/make_score_targets" 1 read >"$WORK/reads.txt"
READ_TARGET=$(head -n 1 "$WORK/reads.txt")
HONEST=(--interface 127.0.0.251 -s --max-time 20)

start_server() {
    local bin=$1 db=$2
    "$bin" --host 127.0.0.1 --port 0 --db "$db" "${EXTRA[@]}" >"$WORK/server.log" 2>&1 &
    server_pid=$!
    port=$(wait_server_port "$WORK/server.log")
    [ -n "$port" ] && return 0
    echo "cobalt-scores did not start: $(cat "$WORK/server.log")" >&2
    exit 1
}

text_of() { sed -n "s/.*\"$2\":\"\\([^\"]*\\)\".*/\\1/p" <<<"$1"; }
number_of() { sed -n "s/.*\"$2\":\\([0-9]*\\).*/\\1/p" <<<"$1"; }

# An honest run of 300 updates (5 s of play): registered, issued and stamped in real time;
# sets run_id, run_key, run_file.
prepare_run() {
    local url="http://127.0.0.1:$port" reg player words out seed start update stamp left
    reg=$(curl "${HONEST[@]}" -X POST --data '{}' "$url/api/v1/players")
    player=$(text_of "$reg" player)
    run_key=$(text_of "$reg" key)
    read -r -a words < <("$MAKE_RUN" words "$player" | tail -1)
    start=$(date +%s%N)
    out=$(curl "${HONEST[@]}" -X POST -H "Authorization: Bearer $run_key" --data \
        "{\"player\":\"$player\",\"name\":\"Honest\",\"difficulty\":1,\"game\":571,\"game_version\":1,\"sim_version\":1}" \
        "$url/api/v1/runs")
    run_id=$(text_of "$out" run)
    seed=$(number_of "$out" seed)
    [ -n "$run_id" ] || { echo "no run: $reg $out" >&2; exit 1; }
    run_file="$WORK/$run_id.replay"
    "$MAKE_RUN" "$seed" 1 300 3 "${words[@]}" "$run_file" >/dev/null
    while read -r update stamp; do
        left=$((update * 1000 / 60 - ($(date +%s%N) - start) / 1000000))
        [ "$left" -gt 0 ] && sleep "$(awk -v ms="$left" 'BEGIN{print ms/1000}')"
        curl "${HONEST[@]}" -o /dev/null -H "Authorization: Bearer $run_key" --data "$stamp" \
            "$url/api/v1/runs/$run_id/stamps"
    done <"$run_file.stamps"
}

# Uploads the honest run and waits for its verdict; prints "UPLOAD_STATUS STATE MS".
upload_and_wait() {
    local url="http://127.0.0.1:$port" t0 code state=none
    t0=$(date +%s%3N)
    code=$(curl "${HONEST[@]}" -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $run_key" \
        -H 'Content-Type: application/octet-stream' --data-binary @"$run_file" \
        "$url/api/v1/runs/$run_id/replay" || true)
    while [ $(($(date +%s%3N) - t0)) -lt 30000 ]; do
        state=$(text_of "$(curl "${HONEST[@]}" "$url/api/v1/runs/$run_id" || true)" state)
        [ "$state" = verified ] || [ "$state" = rejected ] || [ "$state" = unverifiable ] && break
        sleep 0.1
    done
    echo "$code ${state:-none} $(($(date +%s%3N) - t0))"
}

rss_mb() { awk '/^VmRSS:/ { print int($2 / 1024) }' "/proc/$1/status"; }

servers=("$SERVER")
[ -n "$OTHER" ] && servers+=("$OTHER")
status=0
for bin in "${servers[@]}"; do
    tag="this build"
    [ "$bin" != "$SERVER" ] && tag="other server"
    start_server "$bin" "$WORK/$RANDOM.sqlite"
    prepare_run
    "$BUILD/bench/slow_clients" hostile "$port" "$server_pid" "$SECS" "$READ_TARGET" \
        "$ADDRESSES" "$PER_ADDRESS" "${HOSTILE_KINDS:-}" >"$WORK/reads.out" &
    load_pid=$!
    sleep $((SECS / 3))
    read -r code state ms < <(upload_and_wait)
    wait $load_pid || status=1
    echo "$tag ($bin): $(cat "$WORK/reads.out")"
    echo "$tag: honest upload answered $code, verdict '$state' after $ms ms;" \
        "server RSS after the flood $(rss_mb "$server_pid") MB"
    [ "$state" = verified ] && [ "$ms" -lt 10000 ] || status=1
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
done
exit $status
