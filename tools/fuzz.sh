#!/usr/bin/env bash
# Builds the libFuzzer targets in build/fuzz (clang with libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each for a bounded time.
#
#   tools/fuzz.sh [--short] [--build-only] [--no-build] [target ...]
#
# Default: every target for FUZZ_SECONDS (60) seconds; --short: 8 seconds each (the
# test suite's runs). Inputs found to be interesting are kept in build/fuzz/corpus;
# a crash leaves its input in build/fuzz/artifacts and makes the script fail.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
all_targets=(list_reader_fuzz member_list_fuzz dos_path_fuzz key_decoder_fuzz archive_fuzz legacy_decoders_fuzz
             decoders_fuzz)

seconds=${FUZZ_SECONDS:-60}
build_step=1
run_step=1
targets=()
for arg in "$@"; do
  case "$arg" in
    --short) seconds=8 ;;
    --build-only) run_step=0 ;;
    --no-build) build_step=0 ;;
    -*) echo "fuzz.sh: unknown option $arg" >&2; exit 2 ;;
    *) targets+=("$arg") ;;
  esac
done
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")

# The drive settings of the caller must not lead the targets' DOS file worlds elsewhere.
for name in $(compgen -e | grep '^ARCPICK_DRIVE_' || true); do unset "$name"; done

if [ "$build_step" = 1 ]; then
  mkdir -p "$build"
  # One builder at a time (the test suite and make fuzz may overlap).
  exec 9>"$build/.lock"
  flock 9
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DARCPICK_SANITIZE=ON -DARCPICK_FUZZ=ON -DCMAKE_CXX_FLAGS="-O1 -fsanitize=fuzzer-no-link" >/dev/null
  cmake --build "$build" --target "${targets[@]}" -j "$(nproc)"
  python3 "$root/tools/fuzz_seeds.py" "$build/seeds"
  flock -u 9
fi
[ "$run_step" = 1 ] || exit 0

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}:allocator_may_return_null=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-}:print_stacktrace=1:halt_on_error=1"
mkdir -p "$build/artifacts" "$build/tmp"
# The targets' scratch folders: removed when a run ends, and kept here if it dies.
export TMPDIR="$build/tmp"
failed=0
passed=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  seeds="$build/seeds/$target"
  mkdir -p "$corpus" "$seeds"
  echo "== $target: ${seconds}s"
  if "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
       -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "$corpus" "$seeds" \
       >"$build/$target.log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^#[0-9]+ +DONE' "$build/$target.log" | tail -2 || true
    passed=$((passed + 1))
  else
    echo "!! $target failed; its input is in $build/artifacts/:" >&2
    tail -60 "$build/$target.log" >&2
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
