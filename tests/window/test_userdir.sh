#!/usr/bin/env bash
# Where the real game writes its files: beside the executable while that folder is
# writable; otherwise (an installed game) in $XDG_DATA_HOME/cobalt-lantern, by default
# ~/.local/share/cobalt-lantern. A screenshot (F10) and the saved settings show the folder.
source "$(dirname "$0")/harness.sh"

# As root every folder is writable, so the read-only cases run the game as "nobody".
AS_USER=()
if [ "$(id -u)" -eq 0 ]; then
    AS_USER=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
TMP=$(mktemp -d /tmp/kivo_userdir.XXXXXX)
trap 'h_cleanup; rm -rf "$TMP"' EXIT
chmod 755 "$TMP"

# start_in DIR WRITABLE ENV... : the game from a copy in DIR, which the game's user may
# write (WRITABLE=1) or not (0); ENV are NAME=VALUE settings.
start_in() {
    local dir=$1 writable=$2
    shift 2
    mkdir -p "$dir"
    cp "$KIVO_GAME" "$dir/"
    ln -sfn "$(dirname "$KIVO_GAME")/Data" "$dir/Data"
    local run=()
    if [ "$writable" = 0 ]; then
        chmod 555 "$dir"
        run=("${AS_USER[@]}")
    fi
    H_RUNS=$((H_RUNS + 1))
    H_LOG="$H_OUT/game$H_RUNS.log"
    (cd "$dir" && exec env -u XDG_DATA_HOME ALSOFT_DRIVERS=null LIBGL_ALWAYS_SOFTWARE=1 "$@" \
        "${run[@]}" "./$(basename "$KIVO_GAME")" >"$H_LOG" 2>"$H_OUT/game$H_RUNS.err") &
    H_GAME=$!
    H_PIDS+=($H_GAME)
}

# One run: start, wait for the menu, take a screenshot with F10, quit with F4.
run_once() { # run_once DIR WRITABLE ENV...
    start_in "$@"
    wait_log "Opened Window" 20 && find_window || return 1
    wait_log "Load Image : gfx" 30 || return 1
    sleep 1.5 # The launch save writes over about a second
    key F10
    wait_log "Saving Image" 10
    key F4
    wait_exit 15
}

has_shot() { compgen -G "$1/Screenshot_571_*.png" >/dev/null; }
SCORES=Save_571_Cobalt_Lantern.sav
no_files() { ! compgen -G "$1/Screenshot_*" >/dev/null && ! compgen -G "$1/*.sav*" >/dev/null; }
folder_private_to() { [ "$(stat -c '%U %a' "$1")" = "$2 700" ]; }
user_name=$(id -un 65534)
[ "$(id -u)" -eq 0 ] || user_name=$(id -un)

start_xvfb || exit 1

# 1. Writable folder: everything lands beside the executable.
run_once "$TMP/writable" 1
check "writable: log names the executable's folder" has_log "User Folder $TMP/writable"
check "writable: screenshot beside the executable" has_shot "$TMP/writable"
check "writable: settings beside the executable" [ -s "$TMP/writable/Settings.sav" ]
check "writable: scores beside the executable" [ -s "$TMP/writable/$SCORES" ]
check "writable: exit status 0" [ "${H_STATUS:-1}" = 0 ]

# 2. Read-only folder, no XDG_DATA_HOME: ~/.local/share/cobalt-lantern, created.
mkdir -p "$TMP/home"
chown 65534:65534 "$TMP/home" 2>/dev/null || true
run_once "$TMP/readonly" 0 HOME="$TMP/home"
data="$TMP/home/.local/share/cobalt-lantern"
check "read-only: log names ~/.local/share/cobalt-lantern" has_log "User Folder $data"
check "read-only: folder created, private to the user" folder_private_to "$data" "$user_name"
check "read-only: screenshot in the user's folder" has_shot "$data"
check "read-only: settings in the user's folder" [ -s "$data/Settings.sav" ]
check "read-only: scores in the user's folder" [ -s "$data/$SCORES" ]
check "read-only: nothing written beside the executable" no_files "$TMP/readonly"
check "read-only: exit status 0" [ "${H_STATUS:-1}" = 0 ]

# 3. Read-only folder with XDG_DATA_HOME set: that folder wins.
mkdir -p "$TMP/xdg"
chown 65534:65534 "$TMP/xdg" 2>/dev/null || true
run_once "$TMP/readonly2" 0 HOME="$TMP/home" XDG_DATA_HOME="$TMP/xdg"
check "XDG_DATA_HOME: log names it" has_log "User Folder $TMP/xdg/cobalt-lantern"
check "XDG_DATA_HOME: screenshot there" has_shot "$TMP/xdg/cobalt-lantern"
check "XDG_DATA_HOME: settings there" [ -s "$TMP/xdg/cobalt-lantern/Settings.sav" ]
check "XDG_DATA_HOME: scores there" [ -s "$TMP/xdg/cobalt-lantern/$SCORES" ]
check "XDG_DATA_HOME: nothing beside the executable" no_files "$TMP/readonly2"

finish
