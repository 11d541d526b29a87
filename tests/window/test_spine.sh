#!/usr/bin/env bash
# The real game in a real window: start-up log, cleared frame, quitting by F4 and by a
# close request, and running without an audio device.
source "$(dirname "$0")/harness.sh"

start_xvfb || exit 1

# 1. Start-up and F4.
start_game
check "banner printed" wait_log "KIVOFrame - v0.95" 20
check "window opened" wait_log "Opened Window" 20
check "audio engaged on the null device" wait_log "OpenAL Audio Engaged!" 10
check "first log line numbered 1" grep -qE '^       1> ' "$H_LOG"
find_window || log "no window found"
sleep 1
shot=$(screenshot cleared)
check "screenshot is 800x600" [ "$(size_of "$shot")" = "800 600" ]
# The first frames clear to the loading screen's purple (40, 0, 80) at the top.
top=$(pixel "$shot" 4 4)
check "cleared frame shows the loading colour ($top)" bash -c "set -- $top; [ \$1 -ge 30 ] && [ \$1 -le 50 ] && [ \$2 -le 8 ] && [ \$3 -ge 70 ] && [ \$3 -le 90 ]"
key F4
check "F4 quits" wait_exit 10
check "exit status 0" [ "${H_STATUS:-1}" = 0 ]
check "runtime line" grep -qE '^Runtime : [0-9]+:[0-9]{2}$' "$H_LOG"
check "farewell" has_log "Farewell happy gamer"
check "closing lines in order" bash -c "grep -n -e 'Closing OpenAL Audio' -e 'Closing OpenGL Window' -e 'Farewell' '$H_LOG' | cut -d: -f2- | tr -d ' 0-9>' | tr '\n' '|' | grep -q 'ClosingOpenALAudio|ClosingOpenGLWindow|Farewellhappygamer|'"

# 2. A close request from the window manager quits the same way.
start_game
wait_log "Opened Window" 20
find_window
sleep 0.5
send_close
check "close request quits" wait_exit 10
check "close request exit status 0" [ "${H_STATUS:-1}" = 0 ]
check "close request farewell" has_log "Farewell happy gamer"

# 3. No audio device: the game says so and keeps running.
start_game ALSOFT_DRIVERS=no-such-backend
check "no device logged" wait_log "Audio Device Error" 20
find_window
sleep 1
check "still running without audio" kill -0 "$H_GAME"
key F4
check "quits without audio" wait_exit 10

finish
