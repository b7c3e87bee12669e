#!/usr/bin/env bash
# make test's last step: the tests of both trees run side by side. build/asan's are shown
# as they run; build/clang's (the second compiler) are collected in
# build/clang/test-output.log and shown after. Each tree's result is said at the end and
# the run fails when either fails, so a failing tree hides nothing of the other.
#
#   bash tools/test_trees.sh [JOBS]
set -uo pipefail
jobs=${1:-$(nproc)}
root=$(cd "$(dirname "$0")/.." && pwd)
clang_log="$root/build/clang/test-output.log"

# The fuzz runs are clang builds of their own already: not twice.
(cd "$root/build/clang" && exec ctest --output-on-failure -j "$jobs" --timeout 300 -E '^fuzz_') \
    </dev/null >"$clang_log" 2>&1 &
clang_pid=$!
# A background job of a script ignores Ctrl-C: an interrupted run ends it too.
trap 'kill -TERM "$clang_pid" 2>/dev/null; exit 130' INT TERM HUP

(cd "$root/build/asan" && exec ctest --output-on-failure -j "$jobs" --timeout 300) </dev/null
asan_status=$?
wait "$clang_pid"
clang_status=$?
trap - INT TERM HUP

echo
echo "== build/clang"
cat "$clang_log"
echo
said() { [ "$1" -eq 0 ] && echo "passed" || echo "FAILED (ctest status $1)"; }
echo "make test: build/asan $(said "$asan_status"); build/clang $(said "$clang_status")"
[ "$asan_status" -eq 0 ] && [ "$clang_status" -eq 0 ]
