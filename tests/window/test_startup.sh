#!/usr/bin/env bash
# Starting the real game the ways a user does: without a display or without GLX (a clear
# message and exit status 1, never a window claimed), through PATH and through a symbolic
# link in another folder (the data is found beside the real executable), without its data
# folder (said once, with the path), with broken data files (each fault names the file
# and the reason), and on a driver without array textures.
source "$(dirname "$0")/harness.sh"

GAME_NAME=$(basename "$KIVO_GAME")
WORK=$(mktemp -d /tmp/kivo_startup.XXXXXX)
trap 'h_cleanup; rm -rf "$WORK"' EXIT

# launch DIR COMMAND... : runs COMMAND in DIR with the harness's logs (H_LOG, H_ERR, H_GAME)
launch() {
    local dir=$1
    shift
    H_RUNS=$((H_RUNS + 1))
    H_LOG="$H_OUT/game$H_RUNS.log"
    H_ERR="$H_OUT/game$H_RUNS.err"
    (cd "$dir" && exec env ALSOFT_DRIVERS=null LIBGL_ALWAYS_SOFTWARE=1 "$@" >"$H_LOG" 2>"$H_ERR") &
    H_GAME=$!
    H_PIDS+=($H_GAME)
}
count() { grep -cF -- "$1" "$2"; }
# The line after the first log line that ends with $1, without its number.
line_after() { grep -A1 -F -- "> $1" "$H_LOG" | sed -n 2p | sed 's/^ *[0-9]*> //'; }
quit_game() { # F4 in the game's window, then its exit
    find_window && key F4
    wait_exit 20
}

# 1. No display at all.
launch "$WORK" env -u DISPLAY "$KIVO_GAME"
check "no display: the game ends by itself" wait_exit 30
check "no display: exit status 1 (got ${H_STATUS:-none})" [ "${H_STATUS:-0}" = 1 ]
check "no display: GLFW's reason on standard error" grep -q "^Error: .*DISPLAY" "$H_ERR"
check "no display: clear message on standard error" grep -q "no window could be opened" "$H_ERR"
check "no display: Initialisation Failed logged" has_log "Initialisation Failed"
check "no display: no window claimed" bash -c "! grep -q 'Opened Window' '$H_LOG'"

# 2. An X server without GLX.
xvfb_server "$H_OUT/xvfb_noglx.log" 1024x768x24 -extension GLX
NOGLX=$H_XVFB_DISPLAY
check "an X server without GLX is up" [ -n "$NOGLX" ]
launch "$WORK" env DISPLAY="$NOGLX" "$KIVO_GAME"
check "no GLX: the game ends by itself" wait_exit 30
check "no GLX: exit status 1 (got ${H_STATUS:-none})" [ "${H_STATUS:-0}" = 1 ]
check "no GLX: GLFW's reason on standard error" grep -q "^Error: GLX" "$H_ERR"
check "no GLX: clear message on standard error" grep -q "no window could be opened" "$H_ERR"
check "no GLX: ERRORRZ logged" has_log "ERRORRZ"
check "no GLX: no window claimed" bash -c "! grep -q 'Opened Window' '$H_LOG'"

start_xvfb || exit 1

# 3. Through PATH, from another folder: argv[0] is the bare name.
mkdir -p "$WORK/bin" "$WORK/elsewhere" "$WORK/links" "$WORK/bare"
cp "$KIVO_GAME" "$WORK/bin/"
ln -s "$(dirname "$KIVO_GAME")/Data" "$WORK/bin/Data"
launch "$WORK/elsewhere" env PATH="$WORK/bin:$PATH" "$GAME_NAME"
check "through PATH: window opened" wait_log "Opened Window" 30
check "through PATH: the last image loads" wait_log "Load SFX   : 5" 60
check "through PATH: every image loaded" bash -c "! grep -q OMGERRORZ '$H_LOG'"
check "through PATH: no data folder complaint" bash -c "! grep -q 'Data folder not found' '$H_LOG' '$H_ERR'"
check "through PATH: sounds loaded" bash -c "! grep -q 'Error Opening Wave' '$H_LOG'"
sleep 1
find_window
shot=$(screenshot via_path)
check "through PATH: the title logo is drawn" [ "$(convert "$shot" -crop 500x200+150+60 +repage -format '%[fx:int(255*maxima)]' info:)" -ge 120 ]
quit_game
check "through PATH: quits with status 0" [ "${H_STATUS:-1}" = 0 ]

# 4. Through a symbolic link in another folder.
ln -s "$WORK/bin/$GAME_NAME" "$WORK/links/cobalt"
launch "$WORK/elsewhere" "$WORK/links/cobalt"
check "through a link: the last image loads" wait_log "Load SFX   : 5" 60
check "through a link: every image loaded" bash -c "! grep -q OMGERRORZ '$H_LOG'"
check "through a link: no data folder complaint" bash -c "! grep -q 'Data folder not found' '$H_LOG' '$H_ERR'"
quit_game
check "through a link: quits with status 0" [ "${H_STATUS:-1}" = 0 ]

# 5. No data folder: said once, with the path, on standard error and in the log.
cp "$KIVO_GAME" "$WORK/bare/"
launch "$WORK/elsewhere" "$WORK/bare/$GAME_NAME"
check "no data: window opened" wait_log "Opened Window" 30
wait_log "Load SFX   : 5" 60
sleep 0.5
check "no data: said once on standard error" [ "$(count "Data folder not found: $WORK/bare/Data/571" "$H_ERR")" = 1 ]
check "no data: said once in the log" [ "$(count "Data folder not found: $WORK/bare/Data/571" "$H_LOG")" = 1 ]
check "no data: still running" kill -0 "$H_GAME"
quit_game
check "no data: quits with status 0" [ "${H_STATUS:-1}" = 0 ]

# 6. Broken data: a truncated sprite sheet, a missing logo, a sound with a bad header, a
# cut sound, a sound of an unsupported layout and cut music.
mkdir -p "$WORK/broken"
cp "$KIVO_GAME" "$WORK/broken/"
cp -r "$(dirname "$KIVO_GAME")/Data" "$WORK/broken/Data"
D="$WORK/broken/Data/571"
truncate -s $(($(stat -c %s "$D/gfx.png") / 2)) "$D/gfx.png"
rm "$D/logo.png"
head -c 300 /dev/urandom >"$D/audio/05.wav"
truncate -s $(($(stat -c %s "$D/audio/01.wav") / 2)) "$D/audio/01.wav"
# Three channels: the 22nd and 23rd bytes hold the channel count.
printf '\x03\x00' | dd of="$D/audio/02.wav" bs=1 seek=22 conv=notrunc status=none
truncate -s $(($(stat -c %s "$D/audio/lunch.ogg") / 2)) "$D/audio/lunch.ogg"
launch "$WORK/elsewhere" "$WORK/broken/$GAME_NAME"
check "broken data: the last sound loads" wait_log "Load SFX   : 5" 60
sleep 1
find_window
key Return Return # Start Game, then the chooser's choice: the game starts its music
sleep 2
check "cut sprite sheet named" [ "$(line_after "Load Image : gfx ")" = "OMGERRORZ" ]
check "cut sprite sheet: path and reason" grep -qE "^ *[0-9]+>     $D/gfx.png : truncated" "$H_LOG"
check "missing logo: path and reason" grep -qxE " *[0-9]+>     $D/logo.png : not found" "$H_LOG"
check "bad sound header: the old line stays" bash -c "grep -A1 'Not a Wave File' '$H_LOG' | grep -qx ' *[0-9]*>     $D/audio/05.wav : bad header'"
check "cut sound: the old line stays, then path and reason" bash -c "grep -A1 'Bad Wave Chunk Size' '$H_LOG' | grep -qx ' *[0-9]*>     $D/audio/01.wav : truncated'"
check "three-channel sound: path and reason" bash -c "grep -A1 'Post Error 2' '$H_LOG' | grep -qx ' *[0-9]*>     $D/audio/02.wav : unsupported layout'"
check "cut music: path and reason" wait_log "$D/audio/lunch.ogg : truncated" 20
check "broken data: still running" kill -0 "$H_GAME"
shot=$(screenshot broken_data)
quit_game
check "broken data: quits with status 0" [ "${H_STATUS:-1}" = 0 ]

# 7. A driver without array textures: the renderer says why and draws with a texture per
# image instead; the title and its entries look as usual.
launch "$WORK/elsewhere" env MESA_EXTENSION_OVERRIDE=-GL_EXT_texture_array "$KIVO_GAME"
check "no array textures: the last image loads" wait_log "Load SFX   : 5" 60
sleep 1
check "no array textures: the reason is logged" grep -q "> Shader.*failed" "$H_LOG"
find_window
shot=$(screenshot no_array_textures)
check "no array textures: the title logo is drawn" [ "$(convert "$shot" -crop 500x200+150+60 +repage -format '%[fx:int(255*maxima)]' info:)" -ge 120 ]
check "no array textures: the menu entries are drawn" [ "$(convert "$shot" -crop 150x160+120+435 +repage -format '%[fx:int(255*maxima)]' info:)" -ge 150 ]
quit_game
check "no array textures: quits with status 0" [ "${H_STATUS:-1}" = 0 ]

finish
