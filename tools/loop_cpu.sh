#!/usr/bin/env bash
# Processor time the real game takes on the focused title menu, as a share of one core:
# (user + system time) / wall time of the game process over a measuring window, read from
# /proc/PID/stat; and the same for its main thread alone (the loop, the game and OpenGL's
# front end; Mesa's software renderer draws in threads of its own). Runs the game on a
# private Xvfb display with Mesa's software OpenGL.
# Usage: tools/loop_cpu.sh [GAME_EXECUTABLE] [SECONDS]   (default build/game/CobaltLantern, 10)
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
export KIVO_GAME=$(realpath "${1:-$ROOT/build/game/CobaltLantern}")
SECONDS_MEASURED=${2:-10}
export KIVO_OUT=${KIVO_OUT:-/tmp/kivo_loop_cpu}
source "$ROOT/tests/window/harness.sh"

# Clock ticks of user + system time of process $1 (fields 14 and 15 of /proc/PID/stat).
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

start_xvfb || exit 1
start_game
wait_log "Opened Window" 30 && find_window || { log "no window"; exit 1; }
wait_log "Load Image : gfx" 60 || { log "assets did not load"; exit 1; }
sleep 2 # The loader's last steps, then the title menu
focus
hz=$(getconf CLK_TCK)
t0=$(date +%s.%N)
c0=$(cpu_ticks "$H_GAME")
m0=$(cpu_ticks "$H_GAME/task/$H_GAME")
sleep "$SECONDS_MEASURED"
c1=$(cpu_ticks "$H_GAME")
m1=$(cpu_ticks "$H_GAME/task/$H_GAME")
t1=$(date +%s.%N)
awk -v c="$((c1 - c0))" -v m="$((m1 - m0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN {
    wall = t1 - t0; cpu = c / hz; main = m / hz
    printf "focused title menu: cpu %.2f s over wall %.2f s = %.1f %% of one core", cpu, wall, 100 * cpu / wall
    printf " (main thread %.1f %%)\n", 100 * main / wall }'
key F4
wait_exit 10
