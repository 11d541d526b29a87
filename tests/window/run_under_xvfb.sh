#!/usr/bin/env bash
# Runs one command on a private Xvfb display (Mesa's software OpenGL) and ends the
# display afterwards. Usage: run_under_xvfb.sh COMMAND [ARGS...]
set -u
source "$(dirname "$0")/harness.sh"
start_xvfb || exit 1
export LIBGL_ALWAYS_SOFTWARE=1
"$@"
status=$?
exit $status
