#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build for a while; any finding fails the run.
#   fuzz/smoke.sh BUILD_DIR [SECONDS]
# New inputs go to BUILD_DIR/fuzz/work/<target>; the committed seeds stay as
# they are. A crashing input is kept as BUILD_DIR/fuzz/findings/<target>/crash-*.
set -uo pipefail

build=${1:?usage: smoke.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
targets=(model config catalog manifest archive serve)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for target in "${targets[@]}"; do
  work="$build/fuzz/work/$target"
  findings="$build/fuzz/findings/$target"
  mkdir -p "$work" "$findings"
  echo "fuzz-smoke: $target for ${seconds}s"
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$findings/" "$work" "$here/corpus/$target" >"$build/fuzz/$target.log" 2>&1; then
    failed+=("$target")
    # What was found, then libFuzzer's closing lines (the input's file name).
    grep -E -m 3 -A 2 'terminate called|ERROR: |runtime error' "$build/fuzz/$target.log"
    tail -n 8 "$build/fuzz/$target.log"
  else
    grep -E '^stat::number_of_executed_units' "$build/fuzz/$target.log" || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz-smoke: findings in ${failed[*]} (inputs under $build/fuzz/findings, logs $build/fuzz/<target>.log)" >&2
  exit 1
fi
echo "fuzz-smoke: every target ran clean"
