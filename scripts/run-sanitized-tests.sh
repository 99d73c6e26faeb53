#!/usr/bin/env bash
# Builds everything under AddressSanitizer and UndefinedBehaviorSanitizer and runs every test again, screens
# included, under the same virtual display and session bus as the plain run. The build gives the tests' waits
# and time limits a factor (VELMORA_TEST_TIME_SCALE in CMakeLists.txt): checked, unoptimised code runs
# several times slower.
#
# Inside the whole test run (scripts/run-tests.sh) this part has a deadline, VELMORA_SANITIZED_DEADLINE (and
# a hard one, VELMORA_SANITIZED_HARD_DEADLINE, seconds since the epoch): the cases run cheapest first, in
# batches, while the time left holds them (scripts/ctest-within-budget.py, from the plain build's costs), and
# the ones left out are listed by name as not run. Alone, it runs them all.
#
# Settings of the sanitizers, for code that is not ours:
# - new_delete_type_mismatch=0: the web engine's embedded browser frees objects through a base of another
#   size by design (its own allocator), which the check reports on every page load;
# - leaks: tests/support/lsan.supp leaves out what Qt, the web engine, GLib, GStreamer, PulseAudio,
#   fontconfig and the graphics stack keep until the process ends. It names only their functions and
#   libraries, so a leak of ours is still reported. Test programs that end with _Exit ask for the check
#   themselves. Leaks are checked in every test program; the application started as a program of its own
#   is not checked at its exit (below).
#
# Arguments, if any, go to ctest (for example -R '<regex>' to run some suites); then no deadline applies.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
deadline="${VELMORA_SANITIZED_DEADLINE:-}"
hard_deadline="${VELMORA_SANITIZED_HARD_DEADLINE:-$deadline}"
[ "$#" -eq 0 ] || deadline=""
if [ -n "$deadline" ]; then
  # Below ten minutes the build alone would use it up on a small machine.
  if [ $((deadline - started)) -lt 600 ]; then
    echo "sanitized part NOT RUN: $((deadline - started)) s were left of the run's budget, too little to" \
      "build and test under the sanitizers. Every case ran in the plain build."
    exit 0
  fi
  # Only a build stopped by the time limit (timeout's 124, or 137 once killed) leaves the part out; a build
  # that failed fails the run, whenever it failed. A build killed before its time was up (137 from the
  # kernel's out-of-memory killer, say) was not stopped by the clock.
  build_status=0
  # Up to the budget's end (and never past the hard limit): a build that cannot finish in what is left (a cold
  # cache on a small machine) would otherwise carry the run past its budget only to be stopped.
  build_limit=$((deadline - started - 30))
  [ $((hard_deadline - started - 60)) -ge "$build_limit" ] || build_limit=$((hard_deadline - started - 60))
  timeout --kill-after=30 "$build_limit" bash scripts/build-sanitized.sh || build_status=$?
  if { [ "$build_status" -eq 124 ] || [ "$build_status" -eq 137 ]; } &&
    [ $(($(date +%s) - started)) -ge "$build_limit" ]; then
    echo "sanitized part NOT RUN: its build did not finish within the run's time. Every case ran in the" \
      "plain build."
    exit 0
  fi
  if [ "$build_status" -ne 0 ]; then
    echo "sanitized part FAILED: its build failed (exit status $build_status)."
    exit 1
  fi
else
  bash scripts/build-sanitized.sh
fi
mkdir -p build-sanitized/screenshots
export LSAN_OPTIONS="suppressions=$(pwd)/tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1:new_delete_type_mismatch=0:halt_on_error=1"
jobs="${TEST_JOBS:-4}"
display=(xvfb-run -a -s "-screen 0 1920x1080x24 -noreset -maxclients 512" dbus-run-session --)
# The application's own exit is not checked for leaks: Mesa's driver, unloaded when its display closes,
# leaves blocks that the check at exit can no longer name (see lsan.supp).
program_asan="detect_leaks=0:new_delete_type_mismatch=0:halt_on_error=1"
# The cases that start the application as a program of its own on a display of their own (ctest label
# "program", set in their CMakeLists.txt: quit, relaunch, window fit and resize, settings notice, status
# area) run last and two at a time: each runs a whole checked application beside its own display, PipeWire
# and session services. So do the cases that follow the look frame by frame through the extension program
# (label "realtime"), leaks checked as everywhere else.
status=0
if [ -n "$deadline" ]; then
  now=$(date +%s)
  VELMORA_CTEST_ARGS="--timeout 400" python3 scripts/ctest-within-budget.py --build build-sanitized --reference build \
    --title sanitized --budget $((deadline - now)) --hard-limit $((hard_deadline - now)) \
    --group "tests:$jobs:-LE program|realtime" --group "realtime:2:-L realtime" \
    --group "program:2:-L program:ASAN_OPTIONS=$program_asan" -- \
    "${display[@]}" || status=1
else
  cd build-sanitized
  # The whole run fails a part that selects no case; a run of some suites (arguments) may leave parts empty.
  no_tests=(--no-tests=error)
  [ "$#" -eq 0 ] || no_tests=()
  run() {
    "${display[@]}" ctest --output-on-failure "${no_tests[@]}" --timeout 400 -j "$jobs" "$@" || status=1
  }
  run -LE 'program|realtime' "$@"
  jobs=2 run -L realtime "$@"
  jobs=2 ASAN_OPTIONS="$program_asan" run -L program "$@"
fi
echo "sanitized run: $(($(date +%s) - started)) s"
exit "$status"
