#!/usr/bin/env bash
# A killed save costs nothing. The real game starts with a settings file and a score file
# of known content and rewrites both in its launch save (their bytes change, what Load
# reads does not). It is killed with SIGKILL again and again at moments spread over the
# whole save. After every kill each file must be byte for byte the old or the new one,
# and the game's Load must read the known options, bindings and scores: never a cleared
# scoreboard, never a new user ID. KIVO_SAVE_KILLS sets the number of kills (default 56).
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
# A fresh folder with the game, its data and the old files; the game started in it.
run_game() {
    rm -rf "$WORK/run"
    mkdir -p "$WORK/run"
    cp "$KIVO_GAME" "$WORK/run/"
    ln -s "$(dirname "$KIVO_GAME")/Data" "$WORK/run/Data"
    cp "$WORK/old/$SET" "$WORK/old/$SCORE" "$WORK/run/"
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

# A save left to finish: the new files, and how long the save takes on this machine.
run_game
check "game loaded its assets" wait_loaded "$WORK/run"
t0=$(now)
for i in $(seq 1 1000); do
    cmp -s "$WORK/run/$SCORE" "$WORK/old/$SCORE" || break
    sleep 0.02
done
t1=$(now)
kill_game
cp "$WORK/run/$SET" "$WORK/run/$SCORE" "$WORK/new/"
SPAN=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
log "the launch save took ${SPAN}s after the last asset"
check "the save rewrote the settings file" bash -c "! cmp -s '$WORK/new/$SET' '$WORK/old/$SET'"
check "the save rewrote the score file" bash -c "! cmp -s '$WORK/new/$SCORE' '$WORK/old/$SCORE'"
check "the rewritten files load the same content" load_ok

# Kills spread from the save's start to well past its end (later runs may be slower).
declare -A seen=()
bad=0
twins=0
for k in $(seq 1 "$KILLS"); do
    delay=$(awk -v k="$k" -v n="$KILLS" -v s="$SPAN" 'BEGIN { printf "%.3f", (k - 1) * 1.6 * s / (n - 1) }')
    run_game
    if ! wait_loaded "$WORK/run"; then
        log "run $k: the game did not load"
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
        log "run $k (kill after ${delay}s): settings $s, scores $c, Load: $("$PROBE" show "$WORK/run" | tr '\n' ';')"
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
