#!/usr/bin/env bash
# Soak run (not part of CI): the real game on a private Xvfb display with random input for
# MINUTES minutes. Reports the game's resident memory, processor time and open descriptors
# at the start (assets loaded), in the middle and at the end, plus one line a minute.
# Usage: tests/window/soak.sh MINUTES [GAME_EXECUTABLE]   (default build/game/CobaltLantern)
# The input never asks to quit: play keys, Return to (re)start a game from the menu's first
# entry, statistics and wireframe keys, screenshots, full screen now and then, and mouse
# moves and clicks kept clear of the menu's entries (Up, Down, Escape and Back are left out,
# as the menu would walk to Quit).
set -u
MINUTES=${1:?minutes}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
export KIVO_GAME=$(realpath "${2:-$ROOT/build/game/CobaltLantern}")
export KIVO_OUT=${KIVO_OUT:-/tmp/kivo_soak}
source "$ROOT/tests/window/harness.sh"

HZ=$(getconf CLK_TCK)
cpu_seconds() { awk -v hz="$HZ" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / hz }' "/proc/$H_GAME/stat"; }
rss_mb() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$H_GAME/status"; }
fds() { ls "/proc/$H_GAME/fd" | wc -l; }
threads() { awk '/^Threads:/ { print $2 }' "/proc/$H_GAME/status"; }
LAST_CPU=0
LAST_T=0
report() { # report LABEL : one line of figures; CPU share over the time since the last line
    local now cpu share
    now=$(($(date +%s) - T0))
    cpu=$(cpu_seconds)
    share=$(awk -v c="$cpu" -v lc="$LAST_CPU" -v t="$now" -v lt="$LAST_T" \
        'BEGIN { d = t - lt; printf "%.1f", (d > 0) ? 100 * (c - lc) / d : 0 }')
    printf "soak %-6s t=%5ss rss=%7s MB cpu=%8ss (%5s%% of a core since last) fds=%3s threads=%s\n" \
        "$1" "$now" "$(rss_mb)" "$cpu" "$share" "$(fds)" "$(threads)" | tee -a "$H_OUT/figures.txt"
    LAST_CPU=$cpu
    LAST_T=$now
}

# One random action: mostly play keys, sometimes a held key, a mouse move or a click.
random_action() {
    local r=$((RANDOM % 100)) keys=(Left Right z space Left Right z space Return)
    local k=${keys[$((RANDOM % ${#keys[@]}))]}
    if [ "$r" -lt 60 ]; then
        xdotool keydown "$k" keyup "$k"
    elif [ "$r" -lt 80 ]; then
        xdotool keydown "$k" sleep "0.$((RANDOM % 9 + 1))" keyup "$k"
    elif [ "$r" -lt 92 ]; then
        xdotool mousemove --window "$H_WIN" $((RANDOM % 800)) $((RANDOM % 600))
    elif [ "$r" -lt 98 ]; then
        xdotool mousemove --window "$H_WIN" $((RANDOM % 800)) $((RANDOM % 380)) click 1
    else
        local f=(F1 F9)
        xdotool key "${f[$((RANDOM % 2))]}"
    fi
}

start_xvfb || exit 1
start_game
wait_log "Opened Window" 30 && find_window || { log "no window"; exit 1; }
wait_log "Load SFX   : 5" 90 || { log "assets did not load"; exit 1; }
sleep 2
T0=$(date +%s)
report start
END=$((T0 + MINUTES * 60))
MID=$((T0 + MINUTES * 30))
NEXT_MINUTE=$((T0 + 60))
NEXT_START=$T0
NEXT_SHOT=$((T0 + 120))
NEXT_FULL=$((T0 + 300))
mid_done=0
restarts=0
while [ "$(date +%s)" -lt "$END" ]; do
    now=$(date +%s)
    if ! kill -0 "$H_GAME" 2>/dev/null; then
        log "the game ended during the soak (see $H_LOG)"
        exit 1
    fi
    focus
    if [ "$now" -ge "$NEXT_START" ]; then # From the menu's first entry: the chooser, then play
        xdotool key Return sleep 0.4 key Return
        NEXT_START=$((now + 15))
    fi
    if [ "$now" -ge "$NEXT_SHOT" ]; then
        xdotool key F10
        NEXT_SHOT=$((now + 120))
    fi
    if [ "$now" -ge "$NEXT_FULL" ]; then # Full screen for a while, then back
        xdotool key F11 sleep 5 key F11
        sleep 1
        find_window
        NEXT_FULL=$((now + 300))
    fi
    random_action
    sleep "0.$((RANDOM % 25 + 5))"
    if [ "$mid_done" = 0 ] && [ "$now" -ge "$MID" ]; then
        report middle
        mid_done=1
    fi
    if [ "$now" -ge "$NEXT_MINUTE" ]; then
        report minute
        NEXT_MINUTE=$((now + 60))
    fi
done
report end
screenshot soak_end >/dev/null
key F4
wait_exit 30
log "exit status ${H_STATUS:-none}; farewell: $(grep -c '^Farewell happy gamer$' "$H_LOG")"
log "screenshots written: $(ls "$H_RUNDIR"/Screenshot_571_*.png 2>/dev/null | wc -l); log lines: $(wc -l <"$H_LOG")"
log "figures in $H_OUT/figures.txt"
