#!/usr/bin/env bash
# The score servers as a cluster on one machine, and what faults under load lose.
#   bench/cluster/cluster.sh ci                the short form (ctest -L fault), all three
#                                              series side by side, 1.5 to 3 minutes
#   bench/cluster/cluster.sh faults [SECONDS]  the long form: each series in turn, with
#                                              SECONDS of load each (120)
#   bench/cluster/cluster.sh bench [SECONDS]   reads, writes and verifications per second
#                                              with 1, 2 and 3 servers on one PostgreSQL,
#                                              SECONDS each (15), with each process's CPU
# BUILD=DIR picks the build (default build/: cobalt-scores, cluster_load, cluster_check,
# make_score_targets). The series:
#  - pg: a private PostgreSQL, servers started as their systemd units start them, nginx in
#    front (the deployment's files, docs/deploy.md), honest clients through nginx; one
#    server killed (kill -9) every few seconds and started again, PostgreSQL restarted in
#    fast and in immediate mode, a pg_dump taken under load and restored;
#  - lite: one server on SQLite, 100 kill -9s under write load, an online backup
#    (sqlite3 .backup) taken under load and restored;
#  - disk: one server on SQLite on a small file system of its own (a loop-mounted ext4
#    image, or a size-limited tmpfs where loop devices are missing; needs root), filled up
#    under load: 503 while full, writes again once space is freed, integrity_check ok.
# After each series the clients' log is checked against the store (cluster_check): every
# acknowledged write must be there and no run may stay queued or verifying. Each figure is
# printed as "[series] name = value"; the exit status is 0 only when nothing was lost,
# changed or stuck and every series ran. Everything runs on loopback and in a temporary
# folder, and is stopped and removed at the end, also on failure.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${BUILD:-$ROOT/build}" && pwd)
MODE=${1:-ci}
WORK=$(mktemp -d /tmp/cobalt_cluster_XXXXXX)
chmod 755 "$WORK" # nginx's workers and PostgreSQL run as nobody when started by root
SERIES=main
S=$WORK
# shellcheck source=bench/cluster/cluster_lib.sh
source "$ROOT/bench/cluster/cluster_lib.sh"
SERIES_PIDS=()
main_cleanup() {
    local pid
    for pid in "${SERIES_PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${SERIES_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
    series_cleanup # The bench mode's own, started by this shell
    rm -rf "$WORK"
}
trap main_cleanup EXIT
trap 'exit 143' TERM INT
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"
for exe in "$BIN" "$LOAD" "$CHECK" "$BUILD/bench/make_score_targets"; do
    [ -x "$exe" ] || { echo "missing $exe (build it first)" >&2; exit 2; }
done

# Runs series function $1 (with its arguments) in a folder of its own, cleaning up after
# itself; its figures go to $WORK/$1/results.
in_series() {
    SERIES=$1
    S="$WORK/$1"
    mkdir -p "$S"
    chmod 755 "$S"
    trap 'rc=$?; series_cleanup; echo "$rc" >"$S/rc"' EXIT
    trap 'exit 143' TERM INT
    "series_$@"
}

# Kill event: one server (at random) killed, nginx probed at once, the server started
# again and probed on its own port. Figures: how long a write through nginx took to be
# acknowledged after the kill, and how long until the killed server itself took one.
kill_one() {
    local n=$1 i t0 via back
    i=$((RANDOM % n))
    t0=$(now_ms)
    server_kill9 "$i"
    probe "$NGINX_PORT" 30000 >"$S/probe.nginx" &
    local p=$!
    server_start "$i"
    back=$(probe "${SPORT[$i]}" 30000)
    wait "$p"
    via=$(cat "$S/probe.nginx")
    if [ "$back" -ge 0 ]; then back=$(($(now_ms) - t0)); fi
    echo "kill server$i nginx_ms $via back_ms $back at $t0" >>"$S/faults"
    say "kill -9 server $i: a write through nginx in $via ms, the server itself again after $back ms"
}

# PostgreSQL restarted in mode $2: how long the restart took, then how long until a write
# went through nginx and through each server alone.
pg_restart() {
    local n=$1 mode=$2 t0 t1 via i worst=0 ms
    t0=$(now_ms)
    bash "$PG_TEMP" restart "$PG_DIR" "$mode" || fail "PostgreSQL did not restart ($mode)"
    t1=$(now_ms)
    local probes=()
    for i in $(seq 0 $((n - 1))); do
        probe "${SPORT[$i]}" 60000 >"$S/probe.$i" &
        probes+=($!)
    done
    via=$(probe "$NGINX_PORT" 60000)
    wait "${probes[@]}"
    for i in $(seq 0 $((n - 1))); do
        ms=$(cat "$S/probe.$i")
        if [ "$ms" -lt 0 ]; then worst=-1 && break; fi
        if [ "$ms" -gt "$worst" ]; then worst=$ms; fi
    done
    echo "pg_$mode restart_ms $((t1 - t0)) nginx_ms $via every_server_ms $worst at $t0" >>"$S/faults"
    say "PostgreSQL $mode restart: down and up in $((t1 - t0)) ms; then a write through nginx in $via ms, through every server in $worst ms"
}

# Figures of a fault file: the largest value of field $2 over lines starting with $1.
worst_of() { awk -v k="$1" -v f="$2" '$1 ~ k { for (i = 2; i < NF; i++) if ($i == f) {
        v = $(i + 1); if (v < 0) bad = 1; if (v > m) m = v; n++ } }
        END { if (bad) print -1; else if (n) print m; else print "none" }' "$S/faults"; }

# As the honest clients saw each fault: the longest time without any acknowledged write
# from the fault to the next fault, or to 10 s after it (from the log's time stamps). Adds
# "gap_ms G" to each fault's line, and shows every line.
client_gaps() {
    awk '$2 != "verdict" && $2 != "unanswered" { print $1 }' "$S/load.log" | sort -n >"$S/acks"
    local line t0 next gap
    sed 's/.* at \([0-9]*\).*/\1/' "$S/faults" >"$S/fault_times"
    while read -r line; do
        t0=${line##* at }
        next=$(awk -v t="$t0" '$1 > t { print $1; exit }' "$S/fault_times")
        [ -n "$next" ] && [ "$next" -lt $((t0 + 10000)) ] || next=$((t0 + 10000))
        gap=$(awk -v t0="$t0" -v t1="$next" 'BEGIN { last = t0; g = 0 }
            $1 >= t0 && $1 < t1 { if ($1 - last > g) g = $1 - last; last = $1 }
            END { print g }' "$S/acks")
        echo "$line gap_ms $gap"
    done <"$S/faults" >"$S/faults.gaps"
    mv "$S/faults.gaps" "$S/faults"
    sed "s/^/[$SERIES] fault: /" "$S/faults"
}

# The verdicts the clients saw, from their summary line.
verdicts() { sed -n 's/^verdicts //p' "$S/load.out"; }

# The outcome of a series: the store checked against every log, figures written.
judge() {
    local db=$1 took
    took=$(settle "$db")
    result settle_s "$took"
    dump "$db" "$S/dump"
    local ok=0
    check "$S/dump" "$S/load.log" "$S/probe.log" || ok=1
    result lost "$LOST"
    result stuck "$STUCK"
    result verdicts "$(verdicts)"
    # The longest a client waited from its upload's acknowledgement to the verdict it read.
    result verdict_wait_worst_s "$(awk '$2 == "upload" { up[$3] = $1 }
        $2 == "verdict" && ($3 in up) { w = $1 - up[$3]; if (w > m) m = w }
        END { printf "%.1f\n", m / 1000 }' "$S/load.log")"
    return $ok
}

# pg SECONDS SERVERS CLIENTS KILLS KILL_EVERY: the cluster behind nginx. The PostgreSQL
# restarts come first, then the kills, so the last fault is early and a run it leaves
# claimed has its lease expire before the check.
series_pg() {
    local secs=$1 n=$2 clients=$3 kills=$4 every=$5 i
    check_units
    pg_up
    # All at once, as a host's units start: on a fresh database too.
    for i in $(seq 0 $((n - 1))); do server_launch "$i"; done
    for i in $(seq 0 $((n - 1))); do wait_listening "$i" "${LISTENED[$i]}"; done
    nginx_up "$n"
    [ "$(curl -s --cacert "$S/nginx/cert.pem" --resolve "localhost:$TLS_PORT:127.0.0.1" \
        "https://localhost:$TLS_PORT/healthz")" = '{"ready":true,"store":"ok"}' ] ||
        fail "no health over TLS"
    say "$n servers on PostgreSQL behind nginx (http $NGINX_PORT, https $TLS_PORT); load $secs s"
    local start=$SECONDS
    load_start "$NGINX_PORT" "$secs" "$clients" 600 1800
    sleep 4
    pg_restart "$n" fast
    sleep 2
    local dump_ms
    dump_ms=$(now_ms)
    pg_dump -Fc -f "$S/backup.dump" "$(pg_super cobalt_scores)" || fail "pg_dump"
    result pg_dump_ms $(($(now_ms) - dump_ms))
    pg_restart "$n" immediate
    for k in $(seq "$kills"); do
        sleep "$every"
        kill_one "$n"
    done
    result kill_nginx_worst_ms "$(worst_of kill nginx_ms)"
    result kill_back_worst_ms "$(worst_of kill back_ms)"
    result pg_fast_restart_ms "$(worst_of pg_fast restart_ms)"
    result pg_fast_serving_ms "$(worst_of pg_fast every_server_ms)"
    result pg_immediate_restart_ms "$(worst_of pg_immediate restart_ms)"
    result pg_immediate_serving_ms "$(worst_of pg_immediate every_server_ms)"
    [ "$(worst_of . nginx_ms)" -ge 0 ] || fail "a probe through nginx got no write through"
    load_wait
    client_gaps
    result kill_clients_gap_worst_ms "$(worst_of kill gap_ms)"
    result pg_fast_clients_gap_ms "$(worst_of pg_fast gap_ms)"
    result pg_immediate_clients_gap_ms "$(worst_of pg_immediate gap_ms)"
    local ok=0
    judge "$DB" || ok=1
    restore_pg "$dump_ms" || ok=1
    result series_s $((SECONDS - start))
    return $ok
}

# The dump restored into a database of its own: every write acknowledged before the dump
# began is in it, and a server started on it answers.
restore_pg() {
    psql -q "$(pg_super postgres)" -c "CREATE DATABASE cobalt_restore OWNER cobalt_scores" ||
        fail "no database to restore into"
    pg_restore --no-owner --role=cobalt_scores -d "$(pg_super cobalt_restore)" "$S/backup.dump" ||
        fail "pg_restore"
    local url="postgresql://cobalt_scores:$PG_PASSWORD@127.0.0.1:$PG_PORT/cobalt_restore"
    dump "$url" "$S/restored"
    local ok=0
    check "$S/restored" --before "$1" "$S/load.log" "$S/probe.log" || ok=1
    result restored_lost "$LOST"
    DB=$url server_start 9
    [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:${SPORT[9]}/api/v1/boards/normal")" = 200 ] ||
        fail "a server on the restored database does not answer"
    server_stop 9
    return $ok
}

# lite KILLS CLIENTS: one server on SQLite, clients straight to it, killed KILLS times.
series_lite() {
    local kills=$1 clients=$2 file="$S/scores.sqlite" k t0 back backup_ms
    lite_start 0 "$file"
    say "a server on SQLite; $kills kill -9s under load"
    local start=$SECONDS
    # Runs go on throughout the kills, and end after them.
    load_start "${SPORT[0]}" 600 "$clients" 600 900
    sleep 3
    for k in $(seq "$kills"); do
        sleep "0.$((RANDOM % 3 + 1))"
        t0=$(now_ms)
        server_kill9 0
        lite_start 0 "$file"
        back=$(probe "${SPORT[0]}" 30000)
        if [ "$back" -ge 0 ]; then back=$(($(now_ms) - t0)); fi
        echo "kill server0 back_ms $back at $t0" >>"$S/faults"
        if [ "$k" = $((kills / 2)) ]; then
            backup_ms=$(now_ms)
            sqlite3 "$file" ".backup $S/backup.sqlite" || fail "online backup"
            result backup_ms $(($(now_ms) - backup_ms))
        fi
    done
    load_stop
    result kills "$(grep -c '^kill' "$S/faults")"
    result kill_back_worst_ms "$(worst_of kill back_ms)"
    result kill_back_median_ms "$(awk '{ print $4 }' "$S/faults" | sort -n |
        awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"
    load_wait
    client_gaps
    result kill_clients_gap_worst_ms "$(worst_of kill gap_ms)"
    local ok=0
    judge "$file" || ok=1
    server_stop 0
    result integrity "$(sqlite3 "$file" 'PRAGMA integrity_check')"
    [ "$(sqlite3 "$file" 'PRAGMA integrity_check')" = ok ] || ok=1
    restore_lite "$backup_ms" || ok=1
    result series_s $((SECONDS - start))
    return $ok
}

# The online backup: whole (integrity_check), every write acknowledged before it began,
# and a server started on it answers.
restore_lite() {
    local ok=0
    [ "$(sqlite3 "$S/backup.sqlite" 'PRAGMA integrity_check')" = ok ] || ok=1
    dump "$S/backup.sqlite" "$S/restored"
    check "$S/restored" --before "$1" "$S/load.log" "$S/probe.log" || ok=1
    result restored_lost "$LOST"
    lite_start 9 "$S/backup.sqlite"
    [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:${SPORT[9]}/api/v1/boards/normal")" = 200 ] ||
        fail "a server on the restored backup does not answer"
    server_stop 9
    return $ok
}

# A small file system of its own at $S/mnt: ext4 on a loop device, else tmpfs.
small_fs() {
    MNT="$S/mnt"
    mkdir -p "$MNT"
    truncate -s 24M "$S/fs.img"
    if mkfs.ext4 -q -m 0 -F "$S/fs.img" >/dev/null 2>&1 && mount -o loop "$S/fs.img" "$MNT" 2>/dev/null; then
        result filesystem "ext4 on a loop device, 24 MiB"
    elif mount -t tmpfs -o size=24m tmpfs "$MNT" 2>/dev/null; then
        result filesystem "tmpfs, 24 MiB"
    else
        MNT=""
        fail "no small file system could be mounted (root is needed)"
    fi
    chmod 755 "$MNT"
}

# Exchange writes of new players (each adds rows), sent with curl while the disk is full;
# the replies' status codes, one a line.
full_writes() {
    local t
    while read -r t; do
        curl -sg -o /dev/null -m 10 -w '%{http_code}\n' "http://127.0.0.1:${SPORT[0]}$t" || echo 000
        sleep 0.02
    done <"$S/targets"
}

# disk SECONDS CLIENTS: the server on a small file system, filled under load.
series_disk() {
    local secs=$1 clients=$2 file t0 ms
    small_fs
    file="$MNT/scores.sqlite"
    lite_start 0 "$file"
    "$BUILD/bench/make_score_targets" 250 >"$S/targets"
    local start=$SECONDS
    load_start "${SPORT[0]}" "$secs" "$clients" 600 900
    sleep 5
    dd if=/dev/zero of="$MNT/fill" bs=64k status=none 2>/dev/null || true
    say "the disk is full ($(df -k --output=avail "$MNT" | tail -n 1 | tr -d ' ') KiB left)"
    full_writes >"$S/full_codes"
    result full_replies "$(sort "$S/full_codes" | uniq -c | awk '{ printf "%s:%s ", $2, $1 }')"
    result full_health "$(curl -s "http://127.0.0.1:${SPORT[0]}/healthz")"
    local ok=0
    grep -qx 503 "$S/full_codes" || { say "no 503 while the disk was full"; ok=1; }
    if grep -vqx -e 200 -e 503 "$S/full_codes"; then say "replies other than 200 and 503 while full" && ok=1; fi
    kill -0 "${SPID[0]}" 2>/dev/null || fail "the server died with the disk full"
    rm -f "$MNT/fill"
    t0=$(now_ms)
    ms=$(probe "${SPORT[0]}" 30000)
    result writes_again_ms "$ms"
    [ "$ms" -ge 0 ] || ok=1
    load_wait
    judge "$file" || ok=1
    server_stop 0
    result integrity "$(sqlite3 "$file" 'PRAGMA integrity_check')"
    [ "$(sqlite3 "$file" 'PRAGMA integrity_check')" = ok ] || ok=1
    result series_s $((SECONDS - start))
    return $ok
}

# Prints every series' figures and exits 1 when one failed.
report() {
    local failed=0 s rc
    for s in "$@"; do
        rc=$(cat "$WORK/$s/rc" 2>/dev/null || echo missing)
        echo "== $s: $([ "$rc" = 0 ] && echo passed || echo "FAILED ($rc)")"
        sed 's/^/   /' "$WORK/$s/results" 2>/dev/null || true
        [ "$rc" = 0 ] || failed=1
    done
    return $failed
}

run_series() { # NAME ARGS...: in the background; its exit status into $WORK/NAME/rc
    mkdir -p "$WORK/$1"
    (in_series "$@") &
    SERIES_PIDS+=($!)
}
wait_series() {
    local pid
    for pid in "${SERIES_PIDS[@]}"; do wait "$pid" || true; done
    SERIES_PIDS=()
}

# The whole run in one function, read by bash before it starts: the script may be edited
# while it runs.
main() {
    case "$MODE" in
    ci)
        run_series pg 40 2 24 5 3
        run_series lite 100 12
        run_series disk 25 8
        wait_series
        report pg lite disk
        ;;
    faults)
        secs=${2:-120}
        run_series pg "$secs" 3 48 $((secs / 8)) 4
        wait_series
        run_series lite 100 24
        wait_series
        run_series disk "$secs" 16
        wait_series
        report pg lite disk
        ;;
    series) # series NAME ARGS...: one series alone (see the series_* functions)
        run_series "${@:2}"
        wait_series
        report "$2"
        ;;
    bench)
        source "$ROOT/bench/cluster/cluster_bench.sh"
        bench_main "${2:-15}"
        ;;
    *)
        echo "usage: cluster.sh ci | faults [SECONDS] | bench [SECONDS]" >&2
        exit 2
        ;;
    esac
}
main "$@"
exit
