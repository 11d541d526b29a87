#!/usr/bin/env bash
# Replays every recording of the golden corpus with cobalt-replay and compares what it
# prints with the MANIFEST (file, score, updates, final hash). Any mismatch fails, naming
# the file and the update.
#   tests/replays/verify_corpus.sh COBALT_REPLAY
set -u
TOOL=$1
DIR=$(cd "$(dirname "$0")" && pwd)
passed=0
failed=0
while read -r name score updates hash; do
    [ -z "$name" ] && continue
    out=$("$TOOL" verify "$DIR/$name" 2>&1)
    status=$?
    got_hash=$("$TOOL" info "$DIR/$name" 2>/dev/null | awk '/^final hash/ { print $3 }')
    expect="score $score difficulty [123] updates $updates seconds [0-9.]+ verdict reproduced"
    if [ $status -eq 0 ] && [[ $out =~ ^$expect$ ]] && [ "$got_hash" = "$hash" ]; then
        passed=$((passed + 1))
    else
        echo "FAIL $name: $out (expected score $score, updates $updates, hash $hash; got $got_hash)"
        failed=$((failed + 1))
    fi
done <"$DIR/MANIFEST"
echo "corpus: $passed passed, $failed failed"
[ $failed -eq 0 ] && [ $passed -ge 20 ]
