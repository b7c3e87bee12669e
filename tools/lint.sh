#!/usr/bin/env bash
# make lint: clang-tidy, with the checks .clang-tidy names, over every source file of
# the clang build (build/clang, configured by make test or make lint) and the
# project's headers they include, JOBS files at a time (default: every core). Prints
# the findings; fails when there is one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/clang"
jobs=${1:-$(nproc)}
[ -f "$build/compile_commands.json" ] || { echo "lint: $build/compile_commands.json is missing" >&2; exit 2; }

status=0
python3 -c 'import json, sys; print("\n".join(sorted({e["file"] for e in json.load(open(sys.argv[1]))})))' \
    "$build/compile_commands.json" |
  xargs -P "$jobs" -n 1 clang-tidy -quiet -p "$build" 2>&1 |
  { grep -vE '^[0-9]+ warnings?( and [0-9]+ errors?)? generated\.$' || true; } || status=$?
if [ "$status" -ne 0 ]; then
  echo "lint: clang-tidy found the problems above" >&2
  exit 1
fi
echo "lint: clean"
