#!/usr/bin/env bash
# Sets up a fresh Debian machine and builds the browser version into build-web/site/: the
# page, its script, the WebAssembly and the game's data (made by the same asset generator
# as the desktop build), the web app manifest, its icons and the service worker. Serve it
# with: cobalt-scores --web-root build-web/site, then open http://HOST:PORT/play/ (see
# README.md).
set -euo pipefail
cd "$(dirname "$0")"
JOBS=${JOBS:-2}

./setup.sh

echo "== the game's data (asset generator of the desktop build)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$JOBS" --target kivo_assets kivo_web_icons
echo "== the home-screen icons"
mkdir -p build-web/site
build/tools/kivo_web_icons build-web/site

# The emscripten tools look for Debian's JavaScript modules here; the system's node does not.
export NODE_PATH=/usr/share/nodejs
# The Debian headers the browser build reads, each through a link of its own: /usr/include
# itself must not be searched, or the native C library's headers would be found.
inc=build-web/include
mkdir -p "$inc"
for h in /usr/include/stb /usr/include/lodepng.h /usr/include/zlib.h /usr/include/zconf.h \
    /usr/include/nlohmann; do
    ln -sfn "$h" "$inc/$(basename "$h")"
done

echo "== browser build (emscripten)"
emcmake cmake -S KIVO_web -B build-web/obj -DCMAKE_BUILD_TYPE=Release \
    -DKIVO_WEB_DATA="$PWD/build/game/Data/571" -DKIVO_WEB_INCLUDE="$PWD/$inc" \
    -DKIVO_WEB_SITE="$PWD/build-web/site" >/dev/null
cmake --build build-web/obj -j"$JOBS"
echo "== site: build-web/site"
ls -l build-web/site
