#!/usr/bin/env bash
# Records the golden replay corpus with the real game: each scenario starts the game under
# Xvfb in a fresh folder, plays one game with real key and pointer events (xdotool; the
# analog one with a virtual pad preloaded) and keeps the Replays/last.replay it leaves.
# The manifest lists each file's score and final state hash as cobalt-replay sees them.
#
#   tools/replay/make_corpus.sh BUILD_DIR OUT_DIR [SCENARIO...]
#
# Re-record the whole corpus in the same commit as any change of SIM_VERSION.
set -u
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "$1" && pwd)
OUT=$(mkdir -p "$2" && cd "$2" && pwd)
shift 2
export KIVO_GAME=$BUILD/game/CobaltLantern
export KIVO_OUT=${KIVO_OUT:-/tmp/kivo_corpus_out}
source "$ROOT/tests/window/harness.sh"
REPLAY=$BUILD/game/cobalt-replay
PAD_LIB=$BUILD/tests/libvirtual_pad.so
SLOW_LIB=$BUILD/tests/libslow_swap.so

# [SECTION] Steps of a scenario
to_chooser() { # to_chooser DIFFICULTY(1..3): the title menu, Start Game, the difficulty
    wait_log "Opened Window" 30 && find_window && wait_log "Load SFX   : 5" 60 || return 1
    sleep 1
    key Return
    sleep 0.6
    case $1 in 1) key Up ;; 3) key Down ;; esac
    sleep 0.4
}
start_play() { to_chooser "$1" && key Return && sleep 0.5; }
hold() { # hold SECONDS KEY... : holds the keys together
    local s=$1 k
    shift
    focus
    for k in "$@"; do xdotool keydown "$k"; done
    sleep "$s"
    for k in "$@"; do xdotool keyup "$k"; done
}
quit_from_pause() { key Escape && sleep 0.5 && key Left && sleep 0.3 && key Return; }
replay_age() { stat -c %Y "$H_RUNDIR/Replays/last.replay" 2>/dev/null || echo 0; }
wait_game_end() { # wait_game_end LIMIT: until the game leaves last.replay (or LIMIT s)
    local i
    for i in $(seq 1 "$1"); do
        [ -f "$H_RUNDIR/Replays/last.replay" ] && return 0
        sleep 1
    done
    return 1
}
# Random play: turning, firing, the other buttons, pauses now and then (seeded by $1).
bot() { # bot SEED SECONDS [pause]
    local seed=$1 end=$((SECONDS + $2)) r keys
    RANDOM=$seed
    focus
    while [ $SECONDS -lt $end ] && [ ! -f "$H_RUNDIR/Replays/last.replay" ]; do
        r=$((RANDOM % 10))
        case $r in
        0 | 1) keys="Left z" ;; 2 | 3) keys="Right z" ;; 4) keys="z" ;; 5) keys="Left" ;;
        6) keys="Right x" ;; 7) keys="a space" ;; 8) keys="d k" ;;
        9) if [ "${3:-}" = pause ]; then key Escape; sleep 1; key Return; fi; keys="" ;;
        esac
        [ -n "$keys" ] && hold "0.$((RANDOM % 9 + 1))" $keys
    done
}
# Plays until the game ends by itself; turning steadily with fire held.
until_over() { # until_over DIRECTION LIMIT : quits through the pause menu at the limit
    focus
    xdotool keydown z keydown "$1"
    wait_game_end "$2"
    xdotool keyup "$1" keyup z
    [ -f "$H_RUNDIR/Replays/last.replay" ] || quit_from_pause
}

# [SECTION] Scenarios: one game each
sc_easy_over() { start_play 1 && until_over Left 600; }
sc_normal_over() { start_play 2 && until_over Right 600; }
sc_hard_over() { start_play 3 && until_over Left 600; }
sc_easy_taps() {
    start_play 1 || return 1
    local i
    for i in $(seq 1 40); do hold 0.2 z Left; sleep 0.15; hold 0.2 z Right; done
    quit_from_pause
}
sc_normal_pause_menu() {
    start_play 2 || return 1
    hold 8 z Left
    key Escape Right Right Left Left Left # Round the three buttons, back to resume
    sleep 0.3
    key Right Return # Resume from the middle
    hold 8 z Right
    key Escape
    sleep 7 # The buttons sink out of view once idle
    key Return
    hold 6 z Left
    quit_from_pause
}
sc_hard_quit_from_pause() { start_play 3 && hold 12 z Right && quit_from_pause; }
sc_normal_options_from_pause() {
    start_play 2 || return 1
    hold 6 z Left
    key Escape Right Return # The options screen over the paused game
    sleep 0.5
    key Down Down Right Right BackSpace # Music volume down and up, then back
    sleep 0.5
    key Left Return # Resume
    hold 8 z Right
    quit_from_pause
}
click() { # click X Y : a press long enough for the game's poll to see it
    xdotool mousemove --window "$H_WIN" "$1" "$2" mousedown 1
    sleep 0.15
    xdotool mouseup 1
    sleep 0.5
}
sc_easy_pointer() { # The chooser and the pause buttons by pointer
    to_chooser 2 || return 1
    click 400 426 # Easy, the entry above the chosen one: selects it
    sleep 0.5
    click 400 472 # Now chosen, at the centre: starts the game
    hold 6 z Left
    click 32 32 # The pause button
    click 400 472 # Resume (the middle of the button row)
    hold 6 z Right
    click 32 32
    click 200 472 # Quit (the left of the row)
}
sc_normal_window_shape() { # A new canvas mid-game: 16:9, then 4:3 again
    start_play 2 || return 1
    hold 5 z Left
    hold 0.3 q 2
    sleep 1
    find_window
    hold 6 z Right
    hold 0.3 q 1
    sleep 1
    find_window
    hold 5 z Left
    quit_from_pause
}
sc_hard_slow_frames() { start_play 3 && hold 20 z Left && quit_from_pause; }
sc_easy_analog_pad() {
    start_play 1 || return 1
    touch "$KIVO_PAD_GO"
    wait_game_end 75 || quit_from_pause
}
# The long game: random play in short bursts with long stays in the pause menu between
# them (no blind input lives much past a minute of play), until 10.5 minutes have passed.
sc_easy_long_bot() {
    start_play 1 || return 1
    local end=$((SECONDS + 630)) n=0
    while [ $SECONDS -lt $end ] && [ ! -f "$H_RUNDIR/Replays/last.replay" ]; do
        bot $((900 + n)) 2
        n=$((n + 1))
        key Escape
        sleep 26
        key Return
    done
    [ -f "$H_RUNDIR/Replays/last.replay" ] || quit_from_pause
}
sc_random_1() { start_play 1 && bot 101 90 pause && quit_from_pause; }
sc_random_2() { start_play 2 && bot 202 90 pause && quit_from_pause; }
sc_random_3() { start_play 3 && bot 303 90 pause && quit_from_pause; }
sc_random_4() { start_play 2 && bot 404 150 && wait_game_end 1 || quit_from_pause; }
sc_random_5() { start_play 3 && bot 505 150 && wait_game_end 1 || quit_from_pause; }
sc_random_6() { start_play 1 && bot 606 120 pause && quit_from_pause; }
sc_random_7() { start_play 2 && bot 707 60 && quit_from_pause; }
sc_random_8() { start_play 3 && bot 808 60 pause && quit_from_pause; }

ALL="easy_over normal_over hard_over easy_taps normal_pause_menu hard_quit_from_pause
normal_options_from_pause easy_pointer normal_window_shape hard_slow_frames easy_analog_pad
easy_long_bot random_1 random_2 random_3 random_4 random_5 random_6 random_7 random_8"

write_manifest() {
    local f name line hash
    for f in "$OUT"/*.replay; do
        name=$(basename "$f")
        line=$("$REPLAY" verify "$f")
        hash=$("$REPLAY" info "$f" | awk '/^final hash/ { print $3 }')
        echo "$name $(echo "$line" | awk '{ print $2, $6 }') $hash"
    done >"$OUT/MANIFEST"
}
[ "${1:-}" = manifest ] && { write_manifest; exit 0; }

start_xvfb 1280x1024x24 || exit 1
failed=0
for name in ${*:-$ALL}; do
    env=()
    case $name in
    easy_analog_pad) env=(env LD_PRELOAD="$PAD_LIB") ;;
    hard_slow_frames) env=(env LD_PRELOAD="$SLOW_LIB" KIVO_SLOW_FRAME_MS=150) ;;
    esac
    [ "$name" = easy_analog_pad ] && export KIVO_PAD_GO=/tmp/kivo_pad_go.$$ && rm -f "$KIVO_PAD_GO"
    start_game "${env[@]}"
    [ "$name" = easy_analog_pad ] && H_PADDIR=$H_RUNDIR
    log "scenario $name"
    "sc_$name"
    [ "$name" = easy_analog_pad ] && rm -f "$KIVO_PAD_GO"
    if wait_game_end 30; then
        sleep 0.5
        cp "$H_RUNDIR/Replays/last.replay" "$OUT/$name.replay"
        log "$name: $("$REPLAY" verify "$OUT/$name.replay")"
    else
        log "$name: no replay left"
        failed=1
    fi
    kill "$H_GAME" 2>/dev/null
    wait "$H_GAME" 2>/dev/null
    rm -rf "$H_RUNDIR"
    H_RUNDIR=
done
# The manifest: what each recording claims, as the build that made it replays it.
write_manifest
exit $failed
