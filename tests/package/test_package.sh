#!/usr/bin/env bash
# The Debian package: built with CPack from this build, unpacked into a private root
# (dpkg-deb -x), its layout, launcher, desktop entry and icons checked, and the unpacked
# game started through its launcher under Xvfb: it must find its data and, its own folder
# being read-only, keep its files in the user's data folder.
# Environment: KIVO_BUILD_DIR (the build tree), KIVO_OUT (logs and screenshots).
source "$(dirname "$0")/../window/harness.sh"

TMP=$(mktemp -d /tmp/kivo_package.XXXXXX)
trap 'h_cleanup; rm -rf "$TMP"' EXIT
chmod 755 "$TMP"

log "building the package"
(cd "$TMP" && cpack -G DEB --config "$KIVO_BUILD_DIR/CPackConfig.cmake" -B "$TMP/out" \
    >"$H_OUT/cpack.log" 2>&1)
deb=$(ls "$TMP"/out/cobalt-lantern_*.deb 2>/dev/null | head -n 1)
check "cpack made a .deb" [ -f "$deb" ]
[ -f "$deb" ] || finish

field() { dpkg-deb -f "$deb" "$1"; }
depends=$(field Depends)
log "Depends: $depends"
check "package name" [ "$(field Package)" = cobalt-lantern ]
for lib in libglfw3 libopenal1 libc6 liblodepng libstb0; do
    check "depends on $lib" grep -q "$lib" <<<"$depends"
done

root="$TMP/root"
dpkg-deb -x "$deb" "$root"
lib="$root/usr/lib/cobalt-lantern"
check "executable under /usr/lib/cobalt-lantern" [ -x "$lib/CobaltLantern" ]
for f in gfx.png entplain.png audio/05.wav audio/lunch.ogg; do
    check "data file Data/571/$f" [ -s "$lib/Data/571/$f" ]
done
check "launcher on the PATH" [ -x "$root/usr/bin/cobalt-lantern" ]
corpus_file=$(ls "$(dirname "$0")"/../replays/*.replay | head -1)
check "cobalt-replay on the PATH verifies a recorded game" \
    bash -c "'$root/usr/bin/cobalt-replay' verify '$corpus_file' | grep -q 'verdict reproduced$'"
desktop="$root/usr/share/applications/cobalt-lantern.desktop"
check "desktop entry passes desktop-file-validate" desktop-file-validate "$desktop"
check "desktop entry in Game;ArcadeGame" grep -qx 'Categories=Game;ArcadeGame;' "$desktop"
check "desktop entry runs the launcher" grep -qx 'Exec=cobalt-lantern' "$desktop"
for size in 64 256; do
    icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/cobalt-lantern.png"
    check "icon ${size}x${size}" [ "$(identify -format '%w %h' "$icon" 2>/dev/null)" = "$size $size" ]
done

# The score server's own package: binary, systemd unit, and the unpacked server answers.
sdeb=$(ls "$TMP"/out/cobalt-scores_*.deb 2>/dev/null | head -n 1)
check "cpack made the server's .deb" [ -f "$sdeb" ]
sdepends=$(dpkg-deb -f "$sdeb" Depends 2>/dev/null)
log "server Depends: $sdepends"
for dep in libsqlite3-0 libpq5 libmicrohttpd12; do
    check "server depends on $dep" grep -q "$dep" <<<"$sdepends"
done
sroot="$TMP/sroot"
dpkg-deb -x "$sdeb" "$sroot"
unit="$sroot/usr/lib/systemd/system/cobalt-scores.service"
check "server executable in /usr/bin" [ -x "$sroot/usr/bin/cobalt-scores" ]
check "systemd unit runs /usr/bin/cobalt-scores" grep -qx 'ExecStart=/usr/bin/cobalt-scores' "$unit"
check "systemd unit's database is in its state folder" grep -q 'COBALT_SCORES_DB=/var/lib/cobalt-scores/' "$unit"
check "systemd unit runs as its own dynamic user" grep -qx 'DynamicUser=yes' "$unit"
# The hardening as systemd itself rates it: exposure 2.0 or lower ("OK" or better).
exposure=$(systemd-analyze security --offline=yes "$unit" 2>&1 |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
log "systemd-analyze security exposure: ${exposure:-none}"
check "systemd unit exposure 2.0 or lower" awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.0) }'
# The server and its workers share a memory and a task cap (sized in the unit's comments).
check "systemd unit caps memory (MemoryMax)" grep -qxE 'MemoryMax=[0-9]+[KMG]' "$unit"
check "systemd unit slows down before its cap (MemoryHigh)" grep -qxE 'MemoryHigh=[0-9]+[KMG]' "$unit"
check "systemd unit caps its threads and processes (TasksMax)" grep -qxE 'TasksMax=[0-9]+' "$unit"
check "systemd reads every line of the unit (no invalid or unknown one)" bash -c \
    "! systemd-analyze security --offline=yes '$unit' 2>&1 | grep -qiE 'invalid|unknown|ignoring'"
check "server --help exits 0 with the usage" bash -c "'$sroot/usr/bin/cobalt-scores' --help | grep -q '^usage: cobalt-scores'"
check "systemd unit keeps its store in its state folder" grep -qx 'StateDirectory=cobalt-scores' "$unit"
port=$((20000 + RANDOM % 20000))
"$sroot/usr/bin/cobalt-scores" --host 127.0.0.1 --port "$port" --db "$TMP/scores.sqlite" \
    >"$H_OUT/server.log" 2>&1 &
H_PIDS+=($!)
reply=""
for i in $(seq 1 50); do
    reply=$(timeout 5 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port &&
        printf 'GET /Scores.php?Game=0571&Score=x HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n' >&3 &&
        cat <&3" 2>/dev/null) && [ -n "$reply" ] && break
    sleep 0.1
done
check "unpacked server answers with the reply markers" grep -q 'Data-]' <<<"$reply"

# The unpacked game, started through its launcher, as a user who cannot write there.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
    chmod -R a-w "$root/usr"
fi
mkdir -p "$TMP/home"
chown 65534:65534 "$TMP/home" 2>/dev/null || true
start_xvfb || finish
H_RUNS=1
H_LOG="$H_OUT/game1.log"
(cd / && exec env -u XDG_DATA_HOME HOME="$TMP/home" ALSOFT_DRIVERS=null \
    LIBGL_ALWAYS_SOFTWARE=1 "${as_user[@]}" "$root/usr/bin/cobalt-lantern" \
    >"$H_LOG" 2>"$H_OUT/game1.err") &
H_GAME=$!
H_PIDS+=($H_GAME)
check "installed game opens its window" wait_log "Opened Window" 20
check "installed game loads its data" wait_log "Load Image : gfx" 30
find_window
sleep 1.5
screenshot installed_menu >/dev/null
key F4
check "installed game quits" wait_exit 15
data="$TMP/home/.local/share/cobalt-lantern"
check "files kept in ~/.local/share/cobalt-lantern" [ -s "$data/Settings.sav" ]
check "nothing written into the installed folder" bash -c "! compgen -G '$lib/*.sav'"
finish
