#!/usr/bin/env bash
# The package check both ways: it passes on the project's list, and it fails, naming the
# file and the package, when one needed package is left out.
# Environment: KIVO_BUILD_DIR (a build tree with the compiler's dependency files).
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
CHECK="$ROOT/tools/check-packages.sh"
LIST="$ROOT/tools/debian-packages.txt"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
passed=0
failed=0
check() { # check "description" command...
    local what=$1
    shift
    if "$@"; then
        echo "ok   - $what"
        passed=$((passed + 1))
    else
        echo "FAIL - $what"
        failed=$((failed + 1))
    fi
}

bash "$CHECK" "$KIVO_BUILD_DIR" >"$TMP/full.out" 2>&1
cat "$TMP/full.out"
check "the project's list covers the build and the tests" grep -q "covered by" "$TMP/full.out"

# Each case: a package left out, and a line the failure must show (file: what it lacks).
while read -r pkg expect; do
    grep -vx "$pkg" "$LIST" >"$TMP/list"
    if bash "$CHECK" --list "$TMP/list" "$KIVO_BUILD_DIR" >"$TMP/out" 2>&1; then
        check "without $pkg the check fails" false
    else
        check "without $pkg the check fails" true
    fi
    check "without $pkg: '$expect' named" grep -qF -- "$expect" "$TMP/out"
done <<'CASES'
libxrandr-dev input/test_window_input.cpp.o.d: /usr/include/X11/extensions/Xrandr.h (provided by: libxrandr-dev)
x11-apps tests/window/harness.sh: /usr/bin/xwd (provided by: x11-apps)
libglfw3-dev /usr/include/GLFW/glfw3.h (provided by: libglfw3-dev)
xdotool tests/window/harness.sh: /usr/bin/xdotool (provided by: xdotool)
CASES

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
