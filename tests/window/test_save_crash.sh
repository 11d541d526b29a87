#!/usr/bin/env bash
# A killed save costs nothing. The real game starts with a settings file and a score file
# of known content and rewrites both in its launch save (their bytes change, what Load
# reads does not). It is killed with SIGKILL again and again at moments spread over the
# whole save: each kill is timed from a mark of its own run's progress (twin on disk, file
# replaced), not from the clock alone, so a busy machine that slows some runs down does
# not move the kills out of the save. After every kill each file must be byte for byte
# the old or the new one, and the game's Load must read the known options, bindings and
# scores: never a cleared scoreboard, never a new user ID. KIVO_SAVE_KILLS sets the
# number of kills (default 56).
source "$(dirname "$0")/harness.sh"

PROBE="$(dirname "$KIVO_SEND_CLOSE")/save_probe"
KILLS=${KIVO_SAVE_KILLS:-56}
SET=Settings.sav
SCORE=Save_571_Cobalt_Lantern.sav
WORK=$(mktemp -d /tmp/kivo_crash.XXXXXX)
trap 'h_cleanup; rm -rf "$WORK"' EXIT

now() { date +%s.%N; }
# Waits until the game in $1 logs its last asset (the launch save starts right after).
wait_loaded() {
    local i
    for i in $(seq 1 3000); do
        grep -qF "Load SFX   : 5" "$1/out.log" 2>/dev/null && return 0
        kill -0 "$H_GAME" 2>/dev/null || return 1
        sleep 0.01
    done
    return 1
}
# The save's progress as seen from outside, in the order it happens. A twin exists from
# step 2 to 27 (settings) and 29 to 61 (scores); a replaced file is newer than the mark
# made before the game started. Each mark also holds once a later one does, so a poll
# that comes late never waits for a state that has already passed.
R="$WORK/run"
mark_loaded() { :; }
mark_settings_twin() { [ -e "$R/$SET.tmp" ] || mark_settings_new; }
mark_settings_new() { [ "$R/$SET" -nt "$R/.start" ]; }
mark_scores_twin() { [ -e "$R/$SCORE.tmp" ] || mark_scores_new; }
mark_scores_new() { [ "$R/$SCORE" -nt "$R/.start" ]; }
MARKS=(loaded settings_twin settings_new scores_twin scores_new)
# Polls (builtins only, about every 5 ms) until mark $1 holds; 1 if the game ended or 60 s
# passed first.
wait_mark() {
    local end=$((SECONDS + 60))
    until "mark_$1"; do
        kill -0 "$H_GAME" 2>/dev/null || return 1
        [ "$SECONDS" -ge "$end" ] && return 1
        sleep 0.005
    done
}
# A fresh folder with the game, its data and the old files; the game started in it.
run_game() {
    rm -rf "$WORK/run"
    mkdir -p "$WORK/run"
    cp "$KIVO_GAME" "$WORK/run/"
    ln -s "$(dirname "$KIVO_GAME")/Data" "$WORK/run/Data"
    cp "$WORK/old/$SET" "$WORK/old/$SCORE" "$WORK/run/"
    touch "$WORK/run/.start"
    (cd "$WORK/run" && exec env ALSOFT_DRIVERS=null LIBGL_ALWAYS_SOFTWARE=1 \
        "./$(basename "$KIVO_GAME")" >"$WORK/run/out.log" 2>&1) &
    H_GAME=$!
    H_PIDS+=($H_GAME)
}
kill_game() {
    kill -9 "$H_GAME" 2>/dev/null
    wait "$H_GAME" 2>/dev/null
}
# old, new or bad: what file $1 of the run folder is now.
state_of() {
    if cmp -s "$WORK/run/$1" "$WORK/old/$1"; then echo old
    elif cmp -s "$WORK/run/$1" "$WORK/new/$1"; then echo new
    else echo bad; fi
}
# The probe's Load of the run folder: the known content and no repair.
load_ok() {
    local out
    out=$("$PROBE" show "$WORK/run")
    echo "$out" | grep -qE "Checksum Error|Clearing Scoreboard|Reset User|Too Short|Size Error" && return 1
    [ "$(echo "$out" | grep '^digest')" = "$DIGEST" ] && [ "$(echo "$out" | grep '^board')" = "$BOARDS" ]
}

start_xvfb || exit 1
mkdir -p "$WORK/old" "$WORK/new"
check "known files made" "$PROBE" make "$WORK/old"
ref=$("$PROBE" show "$WORK/old")
DIGEST=$(echo "$ref" | grep '^digest')
BOARDS=$(echo "$ref" | grep '^board')
log "known boards: $(echo "$BOARDS" | tr '\n' ';')"
ref_clean() { ! echo "$ref" | grep -qE "Checksum Error|Clearing Scoreboard|Reset User"; }
check "known files load without repair" ref_clean

# A save left to finish: the new files, and when each mark came after the last asset.
run_game
check "game loaded its assets" wait_loaded "$WORK/run"
t0=$(now)
declare -A AT=()
for m in "${MARKS[@]}"; do
    wait_mark "$m" || break
    AT[$m]=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
done
kill_game
cp "$WORK/run/$SET" "$WORK/run/$SCORE" "$WORK/new/"
log "marks after the last asset (s): $(for m in "${MARKS[@]}"; do printf '%s %s; ' "$m" "${AT[$m]:-never}"; done)"
check "the save passed every mark" [ -n "${AT[scores_new]:-}" ]
check "the save rewrote the settings file" bash -c "! cmp -s '$WORK/new/$SET' '$WORK/old/$SET'"
check "the save rewrote the score file" bash -c "! cmp -s '$WORK/new/$SCORE' '$WORK/old/$SCORE'"
check "the rewritten files load the same content" load_ok

# Each kill waits for one mark of its own run, then a delay spread over the stretch up to
# the next mark as the first run measured it (after the last mark: a further 0.3 s). So
# every stretch of the save gets its share of kills however fast or slow each run is.
stretch() { # stretch I: seconds from mark I to mark I + 1 in the first run
    local next=${MARKS[$(($1 + 1))]:-}
    [ -z "$next" ] && { echo 0.3; return; }
    awk -v a="${AT[${MARKS[$1]}]:-0}" -v b="${AT[$next]:-1}" 'BEGIN { d = b - a; printf "%.3f", (d > 0.02 ? d : 0.02) }'
}
declare -A seen=()
bad=0
twins=0
per=$(((KILLS + ${#MARKS[@]} - 1) / ${#MARKS[@]}))
for k in $(seq 1 "$KILLS"); do
    mi=$(((k - 1) % ${#MARKS[@]}))
    j=$(((k - 1) / ${#MARKS[@]}))
    delay=$(awk -v j="$j" -v n="$per" -v s="$(stretch "$mi")" 'BEGIN { printf "%.3f", j * s / n }')
    run_game
    if ! wait_loaded "$WORK/run" || ! wait_mark "${MARKS[$mi]}"; then
        log "run $k: the game did not reach mark ${MARKS[$mi]}"
        bad=$((bad + 1))
        kill_game
        continue
    fi
    sleep "$delay"
    kill_game
    ls "$WORK/run"/*.tmp >/dev/null 2>&1 && twins=$((twins + 1))
    s=$(state_of "$SET")
    c=$(state_of "$SCORE")
    seen["$s/$c"]=$((${seen["$s/$c"]:-0} + 1))
    if [ "$s" = bad ] || [ "$c" = bad ] || ! load_ok; then
        log "run $k (kill ${delay}s after ${MARKS[$mi]}): settings $s, scores $c, Load: $("$PROBE" show "$WORK/run" | tr '\n' ';')"
        bad=$((bad + 1))
    fi
done
summary=""
for key in "${!seen[@]}"; do summary="$summary $key:${seen[$key]}"; done
log "$KILLS kills, settings/scores left as:$summary; killed with a twin on disk: $twins"
check "every kill left whole files and the known scores" [ "$bad" = 0 ]
check "at least 50 kills" [ "$KILLS" -ge 50 ]
check "kills fell inside the save (a twin was on disk)" [ "$twins" -ge $((KILLS / 5)) ]
check "kills fell before and after the score file was replaced" \
    bash -c "[ '${seen[old/old]:-0}${seen[new/old]:-0}' != 00 ] && [ '${seen[new/new]:-0}' != 0 ]"
finish
