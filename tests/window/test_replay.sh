#!/usr/bin/env bash
# Replays of real games: a game played in the real window with real key events leaves
# Replays/last.replay; cobalt-replay reproduces its score; one input frame changed makes it
# mismatch at that update's checkpoint; random bytes changed give a mismatch or a clear
# error, never a crash; CobaltLantern --replay plays it back in the window (play on
# screen, the run ending at the recorded score) without touching the saved files, fire
# held runs it four times as fast, and Escape leaves to the menu.
source "$(dirname "$0")/harness.sh"

SAT='(max(r,max(g,b))>0.5)*((max(r,max(g,b))-min(r,min(g,b)))>0.35)'
frac() { convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -fx "$6" -format '%[fx:mean]' info:; }
# Play on screen: bright ring tiles along the ring's bottom and the menu's blue gone.
play_shown() {
    local v
    v=$(frac "$1" 200 560 400 40 "$SAT")
    awk -v v="$v" 'BEGIN { exit !(v > 0.05) }' && [ "$(convert "$1" -format '%[fx:int(255*p{20,300}.b)]' info:)" -lt 100 ]
}
sums() { (cd "$H_RUNDIR" && md5sum ./*.sav); }
CARRY=$(mktemp -d /tmp/kivo_replay.XXXXXX)
trap 'h_cleanup; rm -rf "$CARRY"' EXIT

start_xvfb || exit 1

# [SECTION] A game played for real leaves its replay.
start_game
check "window opened" wait_log "Opened Window" 30
find_window || log "no window found"
check "assets loaded" wait_log "Load SFX   : 5" 60
sleep 1
key Return
sleep 0.5
key Return
sleep 1
play_and_quit 10
for i in $(seq 1 100); do [ -f "$H_RUNDIR/Replays/last.replay" ] && break; sleep 0.1; done
check "Replays/last.replay written when the game ended" test -s "$H_RUNDIR/Replays/last.replay"
check "the best Normal game kept beside it" test -s "$H_RUNDIR/Replays/best-normal.replay"
cp "$H_RUNDIR/Replays/last.replay" "$CARRY/game.replay"
# The chooser's keys: B the last game, C the best of the chosen difficulty (Normal).
press_until() { # press_until KEY TEXT : taps KEY once a second until the log shows TEXT
    local i
    for i in $(seq 1 15); do
        key "$1"
        wait_log "$2" 1 && return 0
    done
    return 1
}
# A player without a name is asked for one first; Escape leaves the name entry unchanged.
sleep 2
key Escape
check "B on the chooser watches the last game" \
    press_until b "Watching replay $H_RUNDIR/Replays/last.replay"
sleep 1
key Escape
check "Escape leaves it" wait_log "Replay left at update" 10
check "C on the chooser watches the best Normal game" \
    press_until c "Watching replay $H_RUNDIR/Replays/best-normal.replay"
cp "$H_RUNDIR"/*.sav "$CARRY/"
send_close
wait_exit 20

# [SECTION] Verified headless, and tampered with.
out=$("$KIVO_REPLAY" verify "$CARRY/game.replay")
log "verify: $out"
check "cobalt-replay reproduces the game" \
    bash -c "[[ '$out' =~ ^score\ [0-9]+\ difficulty\ 2\ updates\ [0-9]+\ seconds\ [0-9.]+\ verdict\ reproduced$ ]]"
score=$(echo "$out" | awk '{ print $2 }')
updates=$(echo "$out" | awk '{ print $6 }')
check "a game of several hundred updates" test "${updates:-0}" -ge 300
target=200 # Turning and firing from the first second on: a swap of turns changes the angle
"$KIVO_REPLAY_EDIT" "$CARRY/game.replay" "$CARRY/edited.replay" $target
out=$("$KIVO_REPLAY" verify "$CARRY/edited.replay")
status=$?
expect=$(((target + 59) / 60 * 60))
log "edited: $out"
check "one frame changed: mismatch at update $expect (exit 1)" \
    bash -c "[ $status -eq 1 ] && [[ '$out' == *'verdict mismatch at update $expect' ]]"
size=$(stat -c %s "$CARRY/game.replay")
crashes=0
for i in $(seq 1 40); do
    cp "$CARRY/game.replay" "$CARRY/flip.replay"
    at=$(((RANDOM * 32768 + RANDOM) % size))
    printf "$(printf '\\%03o' $(((RANDOM % 255) + 1)))" |
        dd of="$CARRY/flip.replay" bs=1 seek=$at conv=notrunc status=none
    out=$("$KIVO_REPLAY" verify "$CARRY/flip.replay" 2>&1)
    status=$?
    case $status in
    1) [[ $out == *"verdict mismatch at update"* ]] || crashes=$((crashes + 1)) ;;
    2) [[ $out == "cobalt-replay: $CARRY/flip.replay: "* ]] || crashes=$((crashes + 1)) ;;
    0) cmp -s "$CARRY/flip.replay" "$CARRY/game.replay" || crashes=$((crashes + 1)) ;;
    *) crashes=$((crashes + 1)) ;;
    esac
done
check "40 random byte changes: each a mismatch or a clear error, no crash" test $crashes -eq 0

# [SECTION] Watched in the window.
start_watch() { # start_watch: the game with --replay, carrying the saved files
    rm -rf "$H_RUNDIR"
    H_CARRY=$CARRY H_GAME_ARGS="--replay $CARRY/game.replay" start_game
    wait_log "Watching replay" 60 && find_window
}
start_watch
before=$(sums)
check "the replay starts once loading ends" has_log "Watching replay $CARRY/game.replay"
check "play is drawn during the replay" snap_until watch 10 0.5 play_shown
check "the replay runs to its end at the recorded score" wait_log "Replay ended: score $score after" 60
shown=$(grep -o "after [0-9]* updates shown" "$H_LOG" | awk '{ print $2 }')
check "at normal speed every update is shown once (${shown:-?} of $updates)" test "${shown:-0}" -eq "$updates"
menu_blue() { [ "$(convert "$1" -format '%[fx:int(255*p{20,300}.b)]' info:)" -ge 100 ]; }
check "the menu returns" snap_until after_replay 10 0.3 menu_blue
check "the saved files are untouched" test "$(sums)" = "$before"
send_close
wait_exit 20

start_watch
focus
xdotool keydown z
check "fire held: the replay ends sooner" wait_log "Replay ended: score $score after" 60
xdotool keyup z
shown=$(grep -o "after [0-9]* updates shown" "$H_LOG" | awk '{ print $2 }')
check "x4: about a quarter of the updates shown (${shown:-?} of $updates)" \
    test "${shown:-$updates}" -le $((updates / 3))
send_close
wait_exit 20

start_watch
sleep 1
key Escape
check "Escape leaves the replay for the menu" wait_log "Replay left at update" 10
send_close
wait_exit 20
finish
