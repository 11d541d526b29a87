#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything and runs every test: the package-list
# check, unit tests, real-window tests under Xvfb, OpenGL pixel tests, audio playback tests,
# the score server's tests, the package tests, the score servers' fault test (a cluster on
# one PostgreSQL behind nginx, and SQLite, under kills, restarts and a full disk), the
# browser build's tests in headless Chromium, a bounded fuzzing run of the parsers of
# outside input, then the unit, audio, replay, score-server, real-window, OpenGL and input
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and the replay tests
# (the golden corpus among them) once more built by clang at -O3: every build must
# reproduce every recorded game.
set -euo pipefail
cd "$(dirname "$0")"
JOBS=${JOBS:-2}

./setup.sh

echo "== $(date +%T) build (RelWithDebInfo)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$JOBS"

echo "== $(date +%T) the package list covers every header the build included and every command the tests run"
bash tools/check-packages.sh build

echo "== $(date +%T) tests"
# Two at a time: every test has its own temporary files, store, loopback ports and Xvfb
# display, and the real-window tests took most of this stage one at a time.
(cd build && ctest -j"$JOBS" -LE "browser|fault" --output-on-failure --timeout 600)

echo "== $(date +%T) the score servers' fault test: kill -9, PostgreSQL restarts and a full disk under load, nothing acknowledged lost"
(cd build && ctest -L fault --output-on-failure --timeout 600)

echo "== $(date +%T) browser build (WebAssembly) and its tests in headless Chromium"
./build-web.sh
(cd tests/browser && npm ci --prefer-offline --no-audit --no-fund)
(cd build && ctest -L browser --output-on-failure --timeout 900)

echo "== $(date +%T) fuzzing the parsers of outside input (WAV, Ogg, PNG, save files, replays, score server messages, run verification), ${FUZZ_SECONDS:-20} s each"
bash fuzz/run.sh "${FUZZ_SECONDS:-20}"

echo "== $(date +%T) build (AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKIVO_SANITIZE=ON -DKIVO_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$JOBS" --target unit_tests audio_tests sim_tests cobalt-replay server_tests verify_tests make_run \
    cobalt-scores

echo "== $(date +%T) unit, audio, replay and score-server tests under the sanitizers"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Two at a time: every test has its own temporary files, store and loopback ports.
(cd build-asan && ctest -j"$JOBS" -L "unit|audio|replay|server" --output-on-failure --timeout 900)


echo "== $(date +%T) real-window, OpenGL and input tests against the game built with the sanitizers"
cmake --build build-asan -j"$JOBS" --target CobaltLantern kivo_assets send_close slow_swap input_tests_asan \
    cobalt-scores save_probe gl_tests replay_edit fake_run_api https_probe
# Leak checking stays with the unit and audio tests: the OpenGL and audio drivers inside the
# real game leave allocations in modules already unloaded at exit, which LeakSanitizer cannot
# name or suppress. The frame-slowing helper is preloaded, so the runtime is not first.
(cd build-asan && ASAN_OPTIONS=halt_on_error=1:detect_leaks=0:abort_on_error=0:verify_asan_link_order=0 \
    ctest -j"$JOBS" -L window-asan --output-on-failure --timeout 900)
if grep -rlE "ERROR: AddressSanitizer|runtime error:" build-asan/tests/window_out --include='*.err'; then
    echo "sanitizer reports from the real game (files above)"
    exit 1
fi

echo "== $(date +%T) replay tests built by clang at -O3 (another compiler and optimisation level)"
CC=clang CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DKIVO_BUILD_BENCH=OFF >/dev/null
cmake --build build-clang -j"$JOBS" --target sim_tests cobalt-replay
(cd build-clang && ctest -L replay --output-on-failure --timeout 600)
