#!/usr/bin/env bash
# The real game as a process: closed standard descriptors, standard output piped into a
# reader that quits, screenshots on a full disk (a file size limit stands in for it), and
# SIGTERM, SIGINT and SIGHUP ending the run like a close request.
source "$(dirname "$0")/harness.sh"

WORK=$(mktemp -d /tmp/kivo_process.XXXXXX)
trap 'h_cleanup; rm -rf "$WORK"' EXIT
GAME_NAME=$(basename "$KIVO_GAME")
cp "$KIVO_GAME" "$WORK/"
ln -s "$(dirname "$KIVO_GAME")/Data" "$WORK/Data"

# run_game REDIRECTIONS [SETUP] : starts the game in $WORK through bash so that the
# redirections (LOG and ERR stand for this run's log files) and SETUP (shell commands run
# first, e.g. a ulimit) apply to it; the shell
# execs the game, so H_GAME is the game itself. SIGINT and SIGHUP are set back to their
# default: a background job starts with SIGINT ignored, and the game keeps a signal
# ignored that it was started with.
run_game() {
    H_RUNS=$((H_RUNS + 1))
    H_LOG="$H_OUT/game$H_RUNS.log"
    H_ERR="$H_OUT/game$H_RUNS.err"
    : >"$H_LOG"
    local redirect=${1//LOG/\'$H_LOG\'}
    redirect=${redirect//ERR/\'$H_ERR\'}
    perl -e '$SIG{INT} = $SIG{HUP} = "DEFAULT"; exec @ARGV or die' bash -c "cd '$WORK' && ${2:-true} &&
        exec env ALSOFT_DRIVERS=null LIBGL_ALWAYS_SOFTWARE=1 ./$GAME_NAME $redirect" &
    H_GAME=$!
    H_PIDS+=($H_GAME)
}
fd_target() { readlink "/proc/$H_GAME/fd/$1"; }
loaded() { # The window is up and the loader has passed its last sound
    find_window && wait_log "Load SFX   : 5" 60
}
quits_cleanly() { # quits_cleanly LABEL : F4, then exit status 0 and the farewell
    key F4
    check "$1: quits" wait_exit 20
    check "$1: exit status 0 (got ${H_STATUS:-none})" [ "${H_STATUS:-1}" = 0 ]
}

start_xvfb || exit 1

# 1. Standard output closed: descriptor 1 becomes /dev/null, not the X connection.
run_game ">&- 2>ERR"
check "stdout closed: window opened" find_window
sleep 0.5
check "stdout closed: descriptor 1 is /dev/null" [ "$(fd_target 1)" = /dev/null ]
sleep 3
check "stdout closed: still running after loading" kill -0 "$H_GAME"
quits_cleanly "stdout closed"

# 2. All three closed.
run_game "<&- >&- 2>&-"
check "0-2 closed: window opened" find_window
sleep 0.5
check "0-2 closed: all on /dev/null" [ "$(fd_target 0) $(fd_target 1) $(fd_target 2)" = "/dev/null /dev/null /dev/null" ]
sleep 3
check "0-2 closed: still running" kill -0 "$H_GAME"
quits_cleanly "0-2 closed"

# 3. Standard output into a reader that quits after 200 bytes: no SIGPIPE death.
run_game "> >(head -c 200 >'$H_OUT/head.txt') 2>ERR"
check "pipe: window opened" find_window
sleep 4 # Loading logs far more than 200 bytes
check "pipe: the reader got its 200 bytes and quit" [ "$(stat -c %s "$H_OUT/head.txt" 2>/dev/null)" = 200 ]
check "pipe: still running after the reader quit" kill -0 "$H_GAME"
quits_cleanly "pipe"

# 4. Screenshots: first where they fit, then on a "full disk" (files limited to 64 KiB).
run_game ">LOG 2>ERR"
loaded
sleep 1
key F10
check "room: the screenshot is written" bash -c "for i in \$(seq 1 50); do ls '$WORK'/Screenshot_571_*.png >/dev/null 2>&1 && exit 0; sleep 0.1; done; exit 1"
sleep 0.5
check "room: it is a whole PNG of the window" [ "$(identify -format '%w %h' "$WORK"/Screenshot_571_*.png 2>/dev/null)" = "800 600" ]
BIG=$(stat -c %s "$WORK"/Screenshot_571_*.png)
check "room: larger than the limit used below ($BIG bytes)" [ "$BIG" -gt 65536 ]
quits_cleanly "room"
rm -f "$WORK"/Screenshot_571_*.png

run_game ">LOG 2>ERR" "ulimit -f 64"
loaded
sleep 1
key F10
sleep 1.2 # The next second: a new name
key_hold F10 0.6 # Every frame while held retries the same name
check "full: the failure is logged" wait_log "The image save didn't work.  All the images are unsaved!! 79" 20
sleep 1
check "full: still running" kill -0 "$H_GAME"
check "full: the limit was in force" grep -q "^Max file size *65536 " "/proc/$H_GAME/limits"
check "full: no screenshot file left behind" bash -c "! ls '$WORK'/Screenshot_571_* 2>/dev/null"
names=$(grep -c ' : not written (File too large), no file left$' "$H_LOG")
tries=$(grep -oE 'Saving Image - 800x600  to .*' "$H_LOG" | sort -u | wc -l)
check "full: the reason with the path, once per name ($names lines for $tries names)" [ "$names" = "$tries" ] && [ "$names" -ge 2 ]
check "full: the reason names the screenshot's path" grep -qE "^ *[0-9]+>     $WORK/Screenshot_571_[0-9_-]+\.png : not written" "$H_LOG"
quits_cleanly "full"

# 5. SIGTERM, SIGINT and SIGHUP: the loop ends, the farewell, exit status 0.
for sig in TERM INT HUP; do
    run_game ">LOG 2>ERR"
    loaded
    sleep 0.5
    kill -s "$sig" "$H_GAME"
    check "SIG$sig: the game ends" wait_exit 20
    check "SIG$sig: exit status 0 (got ${H_STATUS:-none})" [ "${H_STATUS:-1}" = 0 ]
    check "SIG$sig: runtime line and farewell" bash -c "grep -q '^Runtime : ' '$H_LOG' && grep -q '^Farewell happy gamer$' '$H_LOG'"
    check "SIG$sig: audio and window closed first" has_log "Closing OpenGL Window"
done

# 6. Started with SIGHUP ignored (nohup): a hang-up leaves it running.
run_game ">LOG 2>ERR" "trap '' HUP" # A shell's ignored signal stays ignored across exec
loaded
kill -s HUP "$H_GAME"
sleep 2
check "nohup: SIGHUP ignored, still running" kill -0 "$H_GAME"
quits_cleanly "nohup"

finish
