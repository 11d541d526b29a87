# Reads, writes and verifications per second with 1, 2 and 3 servers on one PostgreSQL
# behind nginx, in one run, sourced by cluster.sh (bench mode). Each server has 4 event
# threads and 2 verification workers, as on a 4-core host of its own; here all share this
# machine's cores. For each count of servers, each for SECONDS:
#  - reads: wrk (4 threads, 64 connections) on GET /api/v1/boards/normal?limit=10;
#  - writes: wrk (4 threads, 64 connections) on exchange messages, a new best each;
#  - verifications: 64 honest clients playing short runs (60-120 updates, which may be
#    stamped at once) back to back: verdicts per second as they saw them.
# Beside each figure, the cores (CPU seconds per second) each side used: the servers' own
# threads, their verification workers, PostgreSQL, nginx and the load generator, so the
# limiting resource can be named.

CLK_TCK=$(getconf CLK_TCK)

# Ticks of user and system time of PIDs themselves (self) or of their ended children
# (waited), from /proc/PID/stat.
ticks() {
    local which=$1 t=0 p f
    shift
    for p in "$@"; do
        [ -r "/proc/$p/stat" ] || continue
        read -r -a f <"/proc/$p/stat"
        if [ "$which" = self ]; then t=$((t + f[13] + f[14])); else t=$((t + f[15] + f[16])); fi
    done
    echo "$t"
}
children_of() { awk -v pp="$1" '$4 == pp { print $1 }' /proc/[0-9]*/stat 2>/dev/null || true; }
# A tree's ticks: its root with the children it waited for, and its live children.
tree_ticks() {
    local root=$1
    # shellcheck disable=SC2046
    echo $(($(ticks self "$root") + $(ticks waited "$root") + $(ticks self $(children_of "$root"))))
}
# The ended children's user and system time of this shell, in ticks, as "times" wrote it
# into $S/times.txt (the load generator, run by this shell itself).
shell_children_ticks() {
    tail -n 1 "$S/times.txt" | awk -v hz="$CLK_TCK" '{
        t = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] }
        printf "%d\n", t * hz }'
}

# Every side's ticks into SNAP: servers workers postgres nginx load, and the time (ms).
# Called in this shell itself (not in a subshell), so "times" sees its children.
snapshot() {
    local pg
    pg=$(head -n 1 "$PG_DIR/data/postmaster.pid")
    times >"$S/times.txt"
    SNAP="$(ticks self "${SPID[@]}") $(ticks waited "${SPID[@]}") $(tree_ticks "$pg") \
$(tree_ticks "$NGINX_PID") $(shell_children_ticks) $(now_ms)"
}
# cores BEFORE AFTER: each side's cores over the interval between two snapshots.
cores() {
    awk -v hz="$CLK_TCK" -v a="$1" -v b="$2" 'BEGIN {
        split(a, x, " "); split(b, y, " "); s = (y[6] - x[6]) / 1000
        n = split("servers workers postgres nginx load", side, " ")
        for (i = 1; i <= n; i++) {
            c = (y[i] - x[i]) / hz / s
            # A process counted in one snapshot and not the other (it ended between)
            printf "%s %s ", side[i], c < 0 ? "?" : sprintf("%.2f", c)
        }
        printf "(over %.1f s)", s }'
}

# wrk on nginx for SECONDS: "requests/s p99" into $S/fig, or "failed" with its error
# lines shown.
wrk_run() {
    local path=$1 secs=$2 targets=${3:-}
    local out="$S/wrk.txt"
    if [ -n "$targets" ]; then
        SCORE_TARGETS="$targets" WRK_THREADS=4 wrk -t4 -c64 -d"${secs}s" --latency \
            -s "$ROOT/bench/load/requests.lua" "http://127.0.0.1:$NGINX_PORT" >"$out" 2>&1 || true
    else
        wrk -t4 -c64 -d"${secs}s" --latency "http://127.0.0.1:$NGINX_PORT$path" >"$out" 2>&1 || true
    fi
    if grep -q -e 'Non-2xx' -e 'Socket errors' "$out"; then
        say "wrk: $(grep -e 'Non-2xx' -e 'Socket errors' "$out" | tr '\n' ' ')"
    fi
    awk '/Requests\/sec/ { r = $2 } / 99%/ { p = $2 } END { if (r == "") print "failed"; else print r, p }' \
        "$out" >"$S/fig"
}

# Runs judged so far by the running servers, from their /metrics (this shell is on their
# --metrics-from address).
judged() {
    local i n=0 v
    for i in "${!SPID[@]}"; do
        v=$(curl -s "http://127.0.0.1:${SPORT[$i]}/metrics" | awk '/^cobalt_verdicts_total\{verdict="(verified|rejected|unverifiable)"\}/ { s += $2 } END { print s + 0 }')
        n=$((n + v))
    done
    echo "$n"
}

# Verdicts per second over SECONDS of short runs from 64 clients through nginx (as the
# servers count them), into $S/fig. The runs are deleted after, so every round reads a
# store of one size.
verify_run() {
    local secs=$1 a b
    rm -f "$S/load.log" "$S/load.log.stop"
    "$LOAD" run "$NGINX_PORT" "$secs" 64 "$S/load.log" 60 120 5 200 >"$S/load.out" 2>&1 &
    local load=$!
    a=$(judged)
    sleep "$secs"
    b=$(judged)
    wait "$load" || fail "the verification load failed"
    echo "$(((b - a) / secs)) -" >"$S/fig"
}

# Back to the store the benchmark began with: the seeding runs and no others.
reset_runs() {
    sql "$(pg_super cobalt_scores)" "DELETE FROM run_stamps WHERE run IN (SELECT id FROM runs WHERE issued_ms >= $SEEDED_MS); DELETE FROM runs WHERE issued_ms >= $SEEDED_MS" >/dev/null &&
        sql "$(pg_super cobalt_scores)" "VACUUM ANALYZE runs" >/dev/null || fail "runs not reset"
}

# Servers 0..N-1 running, the others stopped; nginx in front of the N.
servers_for() {
    local n=$1 i
    for i in 0 1 2; do
        if [ "$i" -lt "$n" ] && [ -z "${SPID[$i]:-}" ]; then server_start "$i" --threads 4 --workers 2; fi
        if [ "$i" -ge "$n" ] && [ -n "${SPID[$i]:-}" ]; then server_stop "$i"; fi
    done
    [ -n "$NGINX_PID" ] && nginx_down
    nginx_up "$n"
}

bench_main() {
    local secs=$1 n before
    SERIES=bench
    S="$WORK/bench"
    mkdir -p "$S"
    chmod 755 "$S"
    pg_up
    "$BUILD/bench/make_score_targets" 400000 4000 >"$S/writes.txt"
    # A board to read: a few verified runs first.
    servers_for 1
    "$LOAD" run "$NGINX_PORT" 3 16 "$S/seed.log" 60 120 20 >/dev/null 2>&1 || fail "no runs to read"
    SEEDED_MS=$(now_ms)
    reset_runs # Planned on the store as it will be read
    result seeded_runs "$(sql "$(pg_super cobalt_scores)" "SELECT COUNT(*) FROM runs WHERE state = 'verified'")"
    printf '%-8s %-13s %-22s %s\n' servers kind "per second, p99" "cores used" >"$S/table"
    local kind
    for n in 1 2 3; do
        servers_for "$n"
        for kind in reads writes verifications; do
            snapshot
            before=$SNAP
            case $kind in
            reads) wrk_run "/api/v1/boards/normal?limit=10" "$secs" ;;
            writes) wrk_run "" "$secs" "$S/writes.txt" ;;
            verifications) verify_run "$secs" ;;
            esac
            snapshot
            echo "$n $kind $before / $SNAP" >>"$S/snapshots"
            printf '%-8s %-13s %-22s %s\n' "$n" "$kind" "$(cat "$S/fig")" \
                "$(cores "$before" "$SNAP")" >>"$S/table"
        done
        reset_runs
        say "$n server(s) measured"
    done
    echo "== bench: $(nproc) cores, $secs s each"
    cat "$S/table"
}
