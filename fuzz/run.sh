#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for a bounded time.
#
#   fuzz/run.sh [SECONDS]    seconds per target, default 60
#
# Targets: wav_fuzzer (the WAV reader used by effects and WAV music), ogg_fuzzer (the
# Ogg open path with its capped decoder memory, then decoding), png_fuzzer (the image
# loader: PNG decode with its caps, then sheet packing), settings_fuzzer and scores_fuzzer
# (the game's save files), score_request_fuzzer and score_message_fuzzer (the score
# server's parser and checks), site_path_fuzzer (the server's paths of the browser build)
# and replay_fuzzer (the replay file reader, then the frame decoder). The engine library and stb_vorbis (compiled from Debian's header) carry
# coverage instrumentation so the fuzzer is guided through them. Build and corpus live in
# build-fuzz/ (or $KIVO_FUZZ_DIR); a crash leaves its input there as crash-* and makes
# this script fail.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${KIVO_FUZZ_DIR:-$ROOT/build-fuzz}
SECONDS_PER_TARGET=${1:-60}
JOBS=${JOBS:-2}
SAN="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g"

echo "== engine library with coverage ($OUT)"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$OUT" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKIVO_BUILD_TESTS=OFF -DKIVO_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS="$SAN -fsanitize=fuzzer-no-link" \
    -DCMAKE_CXX_FLAGS="$SAN -fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$OUT" -j"$JOBS" --target kivo

echo "== fuzz targets"
INC="-I$ROOT/KIVOCore -I$ROOT/KIVO_platform -I/usr/include/stb"
LIBS="$OUT/libkivo.a $OUT/libkivo_platform.a $OUT/libkivo_scramble.a $(pkg-config --libs glfw3 libcurl) -lGL -lopenal -llodepng -lstb -lm"
# stb_vorbis itself is built with AddressSanitizer only. Its undefined-behaviour reports
# (a negative value shifted left when a packet ends early, infinity cast to int for a
# hostile codebook) are harmless on our targets and are not ours to fix; memory errors in
# it are still caught.
clang -x c -c /usr/include/stb/stb_vorbis.h -o "$OUT/stb_vorbis.o" -O1 -g \
    -fno-omit-frame-pointer -fsanitize=address,fuzzer-no-link -w
for target in wav_fuzzer ogg_fuzzer png_fuzzer; do
    clang++ -std=c++17 -O1 $SAN -fsanitize=fuzzer $INC "$ROOT/fuzz/$target.cpp" \
        "$OUT/stb_vorbis.o" $LIBS -o "$OUT/$target"
done
clang++ -std=c++17 -O1 "$ROOT/fuzz/make_seeds.cpp" $(pkg-config --libs vorbisenc vorbis ogg) \
    -o "$OUT/make_seeds"
clang++ -std=c++17 -O1 "$ROOT/fuzz/make_png_seeds.cpp" -llodepng -o "$OUT/make_png_seeds"
mkdir -p "$OUT/corpus/wav" "$OUT/corpus/ogg" "$OUT/corpus/png"
"$OUT/make_seeds" "$OUT/corpus/wav" "$OUT/corpus/ogg"
"$OUT/make_png_seeds" "$OUT/corpus/png"

# Each input is at most 64 KiB; stdout (the engine's log) is closed for speed.
status=0
for target in wav_fuzzer ogg_fuzzer png_fuzzer; do
    corpus="$OUT/corpus/${target%_fuzzer}"
    echo "== $target for ${SECONDS_PER_TARGET}s"
    (cd "$OUT" && "./$target" "$corpus" -max_total_time="$SECONDS_PER_TARGET" -max_len=65536 \
        -rss_limit_mb=1024 -timeout=10 -close_fd_mask=1 -print_final_stats=1) || status=1
done

# Settings and score files: MyGame::Load on arbitrary bytes as "Settings.sav" or as the
# score file (one source, built twice). They link the game library; each seeds its corpus
# with one valid file written by the game's own SaveBit.
cmake --build "$OUT" -j"$JOBS" --target cobalt
for target in settings scores; do
    clang++ -std=c++17 -O1 $SAN -fsanitize=fuzzer -DFUZZ_SCORES=$([ $target = scores ] && echo 1 || echo 0) \
        $INC -I"$ROOT/main" -I"$ROOT/replay" "$ROOT/fuzz/save_fuzzer.cpp" "$OUT/libcobalt.a" $LIBS \
        -o "$OUT/${target}_fuzzer"
    mkdir -p "$OUT/corpus/$target"
    KIVO_FUZZ_SEED_DIR="$OUT/corpus/$target" "$OUT/${target}_fuzzer" >/dev/null
    echo "== ${target}_fuzzer for ${SECONDS_PER_TARGET}s"
    (cd "$OUT" && "./${target}_fuzzer" "$OUT/corpus/$target" -max_total_time="$SECONDS_PER_TARGET" \
        -max_len=181576 -rss_limit_mb=1024 -timeout=10 -close_fd_mask=1 -print_final_stats=1) || status=1
done

# Verified-runs replies: the game's JSON readers of the run API (the issued run, a verdict,
# a verified board), picked by the first byte. Seeded with one valid reply of each kind.
clang++ -std=c++17 -O1 $SAN -fsanitize=fuzzer $INC -I"$ROOT/main" -I"$ROOT/replay" \
    "$ROOT/fuzz/run_reply_fuzzer.cpp" "$OUT/libcobalt.a" "$OUT/libcobalt_replay.a" $LIBS -lz \
    -o "$OUT/run_reply_fuzzer"
mkdir -p "$OUT/corpus/run_reply"
printf '%s' '0{"run":"0123456789abcdef","seed":424242}' >"$OUT/corpus/run_reply/run"
printf '%s' '1{"run":"0123456789abcdef","state":"verified","score":12340}' >"$OUT/corpus/run_reply/verdict"
printf '%s' '2{"board":"normal","entries":[{"rank":1,"name":"Ann","score":900,"run":"00000000000000aa","seconds":61.5,"date":1765800000}]}' \
    >"$OUT/corpus/run_reply/board"
echo "== run_reply_fuzzer for ${SECONDS_PER_TARGET}s"
(cd "$OUT" && ./run_reply_fuzzer "$OUT/corpus/run_reply" -max_total_time="$SECONDS_PER_TARGET" \
    -max_len=65536 -rss_limit_mb=1024 -timeout=10 -close_fd_mask=1 -print_final_stats=1) || status=1

# Score server: the request parser and the message checks (server/message.cpp with the
# text codec; no store, no network). Seeded with one message as the game sends it.
SRV="-I$ROOT/server -I$ROOT/KIVOCore -I$ROOT/replay"
for target in score_request score_message; do
    clang++ -std=c++17 -O1 $SAN -fsanitize=fuzzer $SRV "$ROOT/fuzz/${target}_fuzzer.cpp" \
        "$ROOT/server/message.cpp" "$ROOT/KIVOCore/textcodec.cpp" -o "$OUT/${target}_fuzzer"
    mkdir -p "$OUT/corpus/$target"
done
printf '%s' 'ABCDEF{Ann-Marie 07{0571{0001{0000{1200{800{0{0{77{1{KIVO{' \
    >"$OUT/corpus/score_message/seed"
printf '%s' '/Scores.php?Game=0571&Score=*!U!*x*!A!*' >"$OUT/corpus/score_request/seed"
for target in score_request score_message; do
    echo "== ${target}_fuzzer for ${SECONDS_PER_TARGET}s"
    (cd "$OUT" && "./${target}_fuzzer" "$OUT/corpus/$target" -max_total_time="$SECONDS_PER_TARGET" \
        -max_len=8192 -rss_limit_mb=1024 -timeout=10 -print_final_stats=1) || status=1
done

# The score server's files of the browser build: request targets under /play/
# (server/static_site.cpp and its page headers, with zlib and libsodium). Seeded with a plain and an escaped path.
clang++ -std=c++17 -O1 $SAN -fsanitize=fuzzer -I"$ROOT/server" "$ROOT/fuzz/site_path_fuzzer.cpp" \
    "$ROOT/server/static_site.cpp" "$ROOT/server/site_headers.cpp" -lz -lsodium -lmicrohttpd \
    -o "$OUT/site_path_fuzzer"
mkdir -p "$OUT/corpus/site_path"
printf '%s' 'index.html?v=1' >"$OUT/corpus/site_path/seed1"
printf '%s' 'sub/%2e%2e/index.html' >"$OUT/corpus/site_path/seed2"
echo "== site_path_fuzzer for ${SECONDS_PER_TARGET}s"
(cd "$OUT" && ./site_path_fuzzer "$OUT/corpus/site_path" -max_total_time="$SECONDS_PER_TARGET" \
    -max_len=4096 -rss_limit_mb=1024 -timeout=10 -print_final_stats=1) || status=1

# Replay files: replay/ReplayFile.cpp alone with zlib (no engine). Seeded with two files made
# by the game's own encoder and writer.
clang++ -std=c++17 -O1 $SAN -fsanitize=fuzzer -I"$ROOT/replay" "$ROOT/fuzz/replay_fuzzer.cpp" \
    "$ROOT/replay/ReplayFile.cpp" -lz -o "$OUT/replay_fuzzer"
clang++ -std=c++17 -O1 -I"$ROOT/replay" "$ROOT/fuzz/make_replay_seed.cpp" \
    "$ROOT/replay/ReplayFile.cpp" -lz -o "$OUT/make_replay_seed"
mkdir -p "$OUT/corpus/replay"
"$OUT/make_replay_seed" "$OUT/corpus/replay"
echo "== replay_fuzzer for ${SECONDS_PER_TARGET}s"
(cd "$OUT" && ./replay_fuzzer "$OUT/corpus/replay" -max_total_time="$SECONDS_PER_TARGET" \
    -max_len=65536 -rss_limit_mb=1024 -timeout=10 -print_final_stats=1) || status=1
# Verified runs: the whole verification of an upload, the worker process included (the
# server library and the worker executable built here with the sanitizers), seeded with
# the recordings of real games. Slow by nature: one process per input.
cmake --build "$OUT" -j"$JOBS" --target cobalt-scores cobalt_scores_core
clang++ -std=c++17 -O1 $SAN -fsanitize=fuzzer -I"$ROOT/server" -I"$ROOT/replay" \
    -DCOBALT_SCORES_BIN="\"$OUT/server/cobalt-scores\"" "$ROOT/fuzz/verify_fuzzer.cpp" \
    "$OUT/server/libcobalt_scores_core.a" "$OUT/libcobalt_replay.a" "$OUT/libkivo_scramble.a" \
    $(pkg-config --libs libmicrohttpd sqlite3 libpq) -lz -lpthread -o "$OUT/verify_fuzzer"
mkdir -p "$OUT/corpus/verify"
cp "$ROOT"/tests/replays/*.replay "$OUT/corpus/verify/"
echo "== verify_fuzzer for ${SECONDS_PER_TARGET}s"
(cd "$OUT" && ./verify_fuzzer "$OUT/corpus/verify" -max_total_time="$SECONDS_PER_TARGET" \
    -max_len=65536 -rss_limit_mb=2048 -timeout=30 -print_final_stats=1) || status=1
exit $status
