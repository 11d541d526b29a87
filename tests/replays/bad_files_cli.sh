#!/usr/bin/env bash
# cobalt-replay on what is not a usable replay: each case must exit 2 with one line on
# standard error naming the file and the reason, print nothing on standard output, and
# never crash. Covers the tool's own file reading (missing file, a folder, the size limit
# of 16 MiB on both sides) and the reader behind it (empty, cut short, damaged).
#   tests/replays/bad_files_cli.sh COBALT_REPLAY
set -u
TOOL=$1
DIR=$(cd "$(dirname "$0")" && pwd)
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
LIMIT=$((16 << 20)) # REPLAY_MAX_FILE_BYTES

first=$(awk 'NF { print $1; exit }' "$DIR/MANIFEST")
good="$DIR/$first"
size=$(stat -c %s "$good")
mkdir "$TMP/folder"
: >"$TMP/empty.replay"
head -c $((size / 2)) "$good" >"$TMP/half.replay"
head -c 40 "$good" >"$TMP/header-cut.replay"
cp "$good" "$TMP/flipped.replay"
printf '\xff' | dd of="$TMP/flipped.replay" bs=1 seek=$((size - 1)) conv=notrunc status=none
head -c "$LIMIT" /dev/zero >"$TMP/at-limit.replay"
head -c $((LIMIT + 1)) /dev/zero >"$TMP/over-limit.replay"

# file | reason the message must end with (an extended regular expression)
cases=(
    "$TMP/missing.replay|No such file or directory"
    "$TMP/folder|Is a directory"
    "$TMP/empty.replay|not a replay"
    "$TMP/header-cut.replay|truncated \(header\)"
    "$TMP/half.replay|truncated \([a-z]+\)"
    "$TMP/flipped.replay|damaged \(checksum does not match\)"
    "$TMP/at-limit.replay|not a replay"
    "$TMP/over-limit.replay|too large"
)

failed=0
for c in "${cases[@]}"; do
    file=${c%%|*}
    reason=${c#*|}
    for command in verify info; do
        "$TOOL" "$command" "$file" >"$TMP/out" 2>"$TMP/err"
        status=$?
        err=$(cat "$TMP/err")
        if [ $status -ne 2 ] || [ -s "$TMP/out" ] ||
            ! [[ $err =~ ^cobalt-replay:\ $file:\ $reason$ ]]; then
            echo "FAIL $command $(basename "$file"): exit $status, stderr '$err'," \
                "stdout '$(head -c 200 "$TMP/out")' (expected exit 2 and '$reason')"
            failed=$((failed + 1))
        fi
    done
done

# Wrong use: the usage on standard error, exit 2.
for args in "" "verify" "check $good" "verify $good extra"; do
    # shellcheck disable=SC2086 # the words of args are the arguments
    "$TOOL" $args >"$TMP/out" 2>"$TMP/err"
    status=$?
    if [ $status -ne 2 ] || ! grep -q '^usage: cobalt-replay verify FILE' "$TMP/err"; then
        echo "FAIL usage for '$args': exit $status, stderr '$(cat "$TMP/err")'"
        failed=$((failed + 1))
    fi
done

echo "bad files: ${#cases[@]} cases, $failed failed"
[ $failed -eq 0 ]
