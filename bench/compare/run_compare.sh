#!/usr/bin/env bash
# Renderer comparison, interleaved: every round runs each scene with our renderer on the
# old path (a texture upload per batch), with a resident texture per image and fixed
# function ("lone") and on its own path (GLSL, texture stacks: "new"), SDL2's GL renderer
# and the one-texture floor, one process each, in alternating order, on one
# private Xvfb display. Prints the median over the rounds of each program's median frame
# in milliseconds (frames finished with glFinish): wall clock, process CPU (with the
# rasteriser threads) and CPU of the submitting thread.
# Usage: run_compare.sh BUILD_DIR [ROUNDS]
set -u
build=${1:?usage: run_compare.sh BUILD_DIR [ROUNDS]}
rounds=${2:-6}
here=$(cd "$(dirname "$0")" && pwd)
export KIVO_OUT=${KIVO_OUT:-/tmp/kivo_compare_out}
source "$here/../../tests/window/harness.sh"
start_xvfb 1280x1024x24 || exit 1
export LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null
bin=$build/bench/compare
results=$(mktemp -d)
H_RUNDIR=$results # Removed by the harness on exit

run_one() { # run_one FILE COMMAND...
    local out
    out=$("${@:2}" 2>/dev/null | grep -E '^[0-9.]+ [0-9.]+ [0-9.]+$' | tail -1)
    [ -n "$out" ] && echo "$out" >>"$results/$1"
}
scene() { # scene NAME KIVO_SCENE SPRITES FRAMES ROUND
    local name=$1 kscene=$2 n=$3 frames=$4 round=$5 order
    order="old lone new sdl2 floor"
    [ $((round % 2)) -eq 1 ] && order="floor sdl2 new lone old"
    for who in $order; do
        case $who in
        old | lone | new) run_one "$name.$who" "$bin/kivo_frames" "$who" "$kscene" "$n" "$frames" ;;
        sdl2) [ "$kscene" != crowd ] && [ -x "$bin/sdl2_frames" ] &&
            run_one "$name.sdl2" "$bin/sdl2_frames" "$kscene" "$n" "$frames" ;;
        floor) [ "$kscene" != crowd ] && run_one "$name.floor" "$bin/floor_frames" "$kscene" "$n" "$frames" ;;
        esac
    done
}
for round in $(seq 1 "$rounds"); do
    echo "round $round of $rounds" >&2
    scene one10k one 10000 15 "$round"
    scene two1k two 1000 30 "$round"
    scene two10k two 10000 15 "$round"
    scene crowd crowd 0 60 "$round"
done

median() { # median FILE COLUMN
    [ -s "$1" ] || { echo "-"; return; }
    cut -d' ' -f"$2" "$1" | sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'
}
echo "ms per frame: wall / process CPU / submitting thread CPU; ratios of the wall medians"
printf "%-7s| %-24s| %-24s| %-24s| %-24s| %-24s| %s\n" "scene" "old path" "lone" "new path" "SDL2" "floor" "new/SDL2 new/floor old/new lone/new"
for name in one10k two1k two10k crowd; do
    row=$(printf "%-7s" "$name")
    for who in old lone new sdl2 floor; do
        f=$results/$name.$who
        row="$row| $(printf "%7s %7s %7s  " "$(median "$f" 1)" "$(median "$f" 2)" "$(median "$f" 3)")"
    done
    n=$(median "$results/$name.new" 1) s=$(median "$results/$name.sdl2" 1)
    fl=$(median "$results/$name.floor" 1) o=$(median "$results/$name.old" 1)
    l=$(median "$results/$name.lone" 1)
    ratios=$(awk -v n="$n" -v s="$s" -v f="$fl" -v o="$o" -v l="$l" 'function r(a, b) { return (b + 0 > 0 && a != "-") ? sprintf("%.2f", a / b) : "-" }
        BEGIN { print r(n, s), r(n, f), r(o, n), r(l, n) }')
    echo "$row | $ratios"
done
echo "rounds: $rounds; runs per cell: $(cat "$results"/one10k.new 2>/dev/null | wc -l)"
