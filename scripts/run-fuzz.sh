#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer) in build-fuzz/ and runs
# each one for a bounded time from its seeds in fuzz/corpus/<target>/, after replaying every input that once
# crashed it (fuzz/regressions/<target>/). Fails on any crash, leak or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache-env.sh
targets=(fuzz/corpus/*/)
# About a minute in all, shared between the targets.
seconds="${FUZZ_SECONDS_EACH:-$(( ${FUZZ_SECONDS_TOTAL:-60} / ${#targets[@]} ))}"
[ "$seconds" -ge 5 ] || seconds=5
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON \
  >/dev/null
cmake --build build-fuzz --parallel "${FUZZ_BUILD_JOBS:-$(nproc)}"

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for seeds in "${targets[@]}"; do
  target=$(basename "$seeds")
  program="build-fuzz/fuzz/fuzz_$target"
  work="build-fuzz/corpus/$target"
  crashes="build-fuzz/crashes/$target"
  log="build-fuzz/fuzz_$target.log"
  mkdir -p "$work" "$crashes"
  regressions="fuzz/regressions/$target"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    if ! "$program" "$regressions"/* >"$log.regressions" 2>&1; then
      echo "fuzz_$target: a regression input fails again (see $log.regressions)"
      tail -n 40 "$log.regressions"
      status=1
    fi
  fi
  # Standard output closed: the extension code prints a line per message.
  if ! "$program" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -close_fd_mask=1 \
      -artifact_prefix="$crashes/" "$work" "$seeds" >"$log" 2>&1; then
    echo "fuzz_$target: crashed; the input is in $crashes/ (see $log)"
    tail -n 60 "$log"
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "fuzz_$target: ${runs:-0} runs in ${seconds} s"
done
exit "$status"
