#!/usr/bin/env bash
# Runs the fuzzers of a fuzz build at the same time for a while, on JOBS
# cores between them; any finding fails the run.
#   fuzz/smoke.sh BUILD_DIR [SECONDS] [JOBS] [TARGET...]
# Without targets every one runs; JOBS is shared out evenly among them.
# New inputs go to BUILD_DIR/fuzz/work/<target> and stay there for the next
# run; the committed seeds stay as they are. A crashing input is kept as
# BUILD_DIR/fuzz/findings/<target>/crash-* (or leak-, oom-, timeout-).
set -uo pipefail

build=${1:?usage: smoke.sh BUILD_DIR [SECONDS] [JOBS] [TARGET...]}
seconds=${2:-60}
jobs=${3:-0}
shift $(( $# < 3 ? $# : 3 ))
here=$(cd "$(dirname "$0")" && pwd)
all=(model config catalog manifest archive walk serve)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
for target in "${targets[@]}"; do
  [ -x "$build/fuzz/fuzz_$target" ] || { echo "fuzz: no target $target (one of: ${all[*]})" >&2; exit 2; }
done
[ "$jobs" -gt 0 ] 2>/dev/null || jobs=${#targets[@]}

# The largest input worth trying: big enough for the size blow-ups of each
# format (long names, deep nesting, long white space), small enough to keep
# the executions fast. The server's seeds nest 70,000 levels in 455 KB.
declare -A max_len=([model]=1048576 [config]=1048576 [catalog]=262144 [manifest]=65536 [archive]=262144
                    [walk]=262144 [serve]=524288)
# More than this is a finding: the loaders must stay within a small multiple
# of their input.
limits=(-rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=10)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Cores per target; with more than one a target runs as libFuzzer's fork mode.
per=$(( jobs / ${#targets[@]} ))
[ "$per" -ge 1 ] || per=1

pids=()
for target in "${targets[@]}"; do
  work="$build/fuzz/work/$target"
  findings="$build/fuzz/findings/$target"
  mkdir -p "$work" "$findings"
  parallel=()
  # Fork mode would carry on past a timeout or running out of memory: those are findings too.
  [ "$per" -gt 1 ] && parallel=(-fork="$per" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
  dict=()  # the words of a target's input, where fuzz/<target>.dict lists them
  [ -f "$here/$target.dict" ] && dict=(-dict="$here/$target.dict")
  echo "fuzz: $target for ${seconds}s on $per core(s), inputs up to ${max_len[$target]} bytes"
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="${max_len[$target]}" "${limits[@]}" \
    "${parallel[@]}" "${dict[@]}" -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$here/corpus/$target" \
    >"$build/fuzz/$target.log" 2>&1 &
  pids+=($!)
done

failed=()
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="$build/fuzz/$target.log"
  if ! wait "${pids[$i]}"; then
    failed+=("$target")
    # What was found, then libFuzzer's closing lines (the input's file name).
    grep -E -m 3 -A 2 'terminate called|ERROR: |runtime error|fuzz_walk:' "$log"
    tail -n 8 "$log"
  fi
  # Executions: the final statistics of one process, or the fork mode's last status line.
  runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{s += $2} END {print s + 0}')
  [ "$runs" -gt 0 ] || runs=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | sed -E 's/^#([0-9]+).*/\1/')
  echo "fuzz: $target: ${runs:-0} executions"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]} (inputs under $build/fuzz/findings, logs $build/fuzz/<target>.log)" >&2
  exit 1
fi
echo "fuzz: every target ran clean"
