#!/usr/bin/env bash
# Real-window test harness: a private Xvfb display, the real game with OpenAL Soft's
# null backend, xdotool key events and screenshots. Source it from a test script:
#   source "$(dirname "$0")/harness.sh"
#   start_xvfb; start_game; wait_log "Opened Window"; key F4; wait_exit; ...
# Every process it starts is recorded by id and ended on exit, whatever happens.
# Environment: KIVO_GAME (the executable), KIVO_SEND_CLOSE (the close-request tool),
# KIVO_OUT (folder for logs and screenshots).
set -u

H_PIDS=()
H_NAME=$(basename "${0%.sh}")
H_OUT="${KIVO_OUT:-/tmp/kivo_window_out}/$H_NAME"
H_FAILS=0
H_RUNS=0
H_CHECKS=0
mkdir -p "$H_OUT"
rm -f "$H_OUT"/*.png "$H_OUT"/*.log 2>/dev/null

h_cleanup() {
    local pid
    for pid in "${H_PIDS[@]}"; do
        kill "$pid" 2>/dev/null && sleep 0.2
        kill -9 "$pid" 2>/dev/null
    done
    [ -n "${H_RUNDIR:-}" ] && rm -rf "$H_RUNDIR"
}
trap h_cleanup EXIT

log() { echo "[$H_NAME] $*"; }

# Pass/fail bookkeeping; finish() prints the closing line and sets the exit code.
check() { # check "description" command...
    local what=$1
    shift
    H_CHECKS=$((H_CHECKS + 1))
    if "$@"; then
        log "ok   - $what"
    else
        log "FAIL - $what"
        H_FAILS=$((H_FAILS + 1))
    fi
}
finish() {
    log "$((H_CHECKS - H_FAILS)) passed, $H_FAILS failed"
    [ "$H_FAILS" -eq 0 ] && [ "$H_CHECKS" -gt 0 ]
    exit $?
}

# xvfb_server LOG WxHxD [ARGS...] : starts an Xvfb and sets H_XVFB_DISPLAY to its ":N".
# The server picks the first free number itself (-displayfd) and writes it once it takes
# connections, so tests started at the same moment never share a display (a number
# chosen here by looking for free ones could be taken by two at once). 1 when none came.
xvfb_server() {
    local log=$1 size=$2 fd_out pid i
    shift 2
    fd_out=$(mktemp "$H_OUT/xvfb_display.XXXXXX")
    # -noreset: without it the server resets whenever its last client leaves, and a game
    # started at that moment fails to open the display.
    Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp -noreset "$@" 3>"$fd_out" >>"$log" 2>&1 &
    pid=$!
    H_PIDS+=("$pid")
    H_XVFB_DISPLAY=""
    for i in $(seq 1 100); do
        if [ -s "$fd_out" ]; then
            H_XVFB_DISPLAY=":$(head -n 1 "$fd_out")"
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

start_xvfb() { # start_xvfb [WxHxD]
    # shellcheck disable=SC2086 # H_XVFB_ARGS: extra server options, split on spaces
    if ! xvfb_server "$H_OUT/xvfb.log" "${1:-1280x1024x24}" +extension GLX ${H_XVFB_ARGS:-}; then
        log "Xvfb did not come up: $(tail -n 3 "$H_OUT/xvfb.log")"
        return 1
    fi
    export DISPLAY=$H_XVFB_DISPLAY
}

# Starts the game from a private copy of its folder (so saved files stay out of the
# build tree). Extra environment may be given as NAME=VALUE arguments. When H_CARRY names
# a folder, its saved files (*.sav) are copied in first; H_GAME_ARGS are the game's own
# arguments (for example --replay FILE).
start_game() {
    H_RUNDIR=$(mktemp -d /tmp/kivo_run.XXXXXX)
    local gamedir
    gamedir=$(dirname "$KIVO_GAME")
    cp "$KIVO_GAME" "$H_RUNDIR/"
    [ -n "${H_CARRY:-}" ] && cp "$H_CARRY"/*.sav "$H_RUNDIR/"
    [ -d "$gamedir/Data" ] && ln -s "$gamedir/Data" "$H_RUNDIR/Data"
    H_RUNS=$((${H_RUNS:-0} + 1))
    H_LOG="$H_OUT/game$H_RUNS.log"
    (cd "$H_RUNDIR" && exec env ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}" LIBGL_ALWAYS_SOFTWARE=1 \
        "$@" "./$(basename "$KIVO_GAME")" ${H_GAME_ARGS:-} >"$H_LOG" 2>"$H_OUT/game$H_RUNS.err") &
    H_GAME=$!
    H_PIDS+=($H_GAME)
}

wait_log() { # wait_log "text" [seconds]
    local text=$1 limit=${2:-20} i
    for i in $(seq 1 $((limit * 10))); do
        grep -qF -- "$text" "$H_LOG" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

has_log() { grep -qF -- "$1" "$H_LOG"; }

# The game opens a small 2:1 window (256x128, twice that on a scaled display) before the
# audio device and replaces it with the real one; on a slow build the first "Opened
# Window" line names that one. Only a window that still exists and is not 2:1 is taken.
find_window() { # Sets H_WIN to the game's window id
    local i id w h
    for i in $(seq 1 200); do
        for id in $(xdotool search --name "^Cobalt Lantern$" 2>/dev/null); do
            read -r w h <<<"$(xwininfo -id "$id" 2>/dev/null |
                awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')"
            [ -n "$w" ] && [ -n "$h" ] && [ "$w" -ne $((2 * h)) ] && H_WIN=$id && return 0
        done
        sleep 0.1
    done
    H_WIN=
    return 1
}

# The wait for the focus is bounded: play now runs in real time while a test waits, and a
# wait that never ends (the focus already where it was asked, as xdotool sometimes misses)
# would let a game run on unattended.
focus() { timeout 2 xdotool windowfocus --sync "$H_WIN" 2>/dev/null || xdotool windowfocus "$H_WIN"; }

# A tap released before the game's next poll still counts for that one poll, so no key
# needs holding. The pause after each lets the game see the release before the next
# press, or two presses of one key would merge into one.
key() { # key KEYSYM... : tap each in turn, with the game's window focused
    focus
    local k
    for k in "$@"; do
        xdotool keydown "$k" keyup "$k"
        sleep 0.3
    done
}

key_hold() { # key_hold KEYSYM seconds
    focus
    xdotool keydown "$1"
    sleep "$2"
    xdotool keyup "$1"
}

# Plays the game just started: fire held while the ship sweeps the ring for SECONDS, then
# quits through the pause menu (Escape, the quit button to the left, Enter).
play_and_quit() { # play_and_quit SECONDS
    focus
    xdotool keydown z keydown Left
    sleep "$1"
    xdotool keyup Left keyup z
    key Escape
    sleep 0.5
    key Left
    sleep 0.3
    key Return
}

send_close() { "$KIVO_SEND_CLOSE" "$H_WIN"; }

wait_exit() { # wait_exit [seconds]; sets H_STATUS to the exit status (or 124)
    local limit=${1:-10} i
    for i in $(seq 1 $((limit * 10))); do
        if ! kill -0 "$H_GAME" 2>/dev/null; then
            wait "$H_GAME"
            H_STATUS=$?
            return 0
        fi
        sleep 0.1
    done
    H_STATUS=124
    return 1
}

screenshot() { # screenshot NAME : the game's window as $H_OUT/NAME.png
    # Time-limited: a window that has just gone must not hang the test.
    timeout 10 import -window "$H_WIN" "$H_OUT/$1.png" 2>/dev/null ||
        timeout 10 bash -c "xwd -id '$H_WIN' -silent | convert xwd:- '$H_OUT/$1.png'"
    echo "$H_OUT/$1.png"
}

snap() { # snap NAME : the game's window as $H_OUT/NAME.png; says so when the game is gone
    kill -0 "$H_GAME" 2>/dev/null || log "game not running for screenshot $1" >&2
    timeout 10 import -window "$H_WIN" "$H_OUT/$1.png" 2>/dev/null || log "no screenshot $1" >&2
    echo "$H_OUT/$1.png"
}

# snap_until NAME TRIES GAP PREDICATE... : up to TRIES screenshots GAP seconds apart, until
# "PREDICATE... FILE" holds for one, so a slow machine is not mistaken for a fault. Leaves
# the last screenshot in shot; fails when none passed.
snap_until() {
    local name=$1 tries=$2 gap=$3 i
    shift 3
    for i in $(seq 1 "$tries"); do
        sleep "$gap"
        shot=$(snap "$name$i")
        "$@" "$shot" && return 0
    done
    return 1
}

pixel() { # pixel FILE X Y : prints "R G B"
    convert "$1" -format '%[fx:int(255*p{'"$2,$3"'}.r)] %[fx:int(255*p{'"$2,$3"'}.g)] %[fx:int(255*p{'"$2,$3"'}.b)]' info:
}

size_of() { identify -format '%w %h' "$1"; }

# wait_server_port LOG : prints the port cobalt-scores listens on once its log says so.
# shellcheck source=tools/server_port.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/server_port.sh"

# From the menu: the name "AB" (12 steps down is 'A'; Button 1 copies it on; one more is
# 'B'), then back to the menu.
enter_name_ab() {
    key Down Return
    sleep 0.5
    for _ in $(seq 12); do key Down; done
    key z Down Escape
    sleep 0.5
}

# From the menu: a game on Normal from the chooser.
start_normal_game() {
    key Up Return
    sleep 0.5
    key Return
}

# After start_game: the window is up, found, its assets loaded, and the menu has settled.
game_ready() {
    check "window opened" wait_log "Opened Window" 20
    find_window || log "no window found"
    check "assets loaded" wait_log "Load SFX   : 5" 30
    sleep 1.5
}
