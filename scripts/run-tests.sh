#!/usr/bin/env bash
# Installs what is needed, builds both programs and runs every test under a virtual display and a session
# bus. Each test process also starts its own private session bus and home folders.
#
# The whole run keeps inside CI's limit on any machine: everything that decides whether the program works
# (checks, build, the plain suite, the program-starting and realtime cases, the fuzzing) runs whole; the
# sanitized part takes what is left of VELMORA_RUN_BUDGET (80 minutes) and says which cases it left out.
set -euo pipefail
cd "$(dirname "$0")/.."
run_started=$(date +%s)
budget="${VELMORA_RUN_BUDGET:-4800}"
# Whatever still runs at this point is stopped, so the run ends inside CI's 90 minutes.
hard_limit="${VELMORA_RUN_HARD_LIMIT:-5100}"
cores=$(nproc)
# Half the cores, two to four: many tests run a whole web engine, PipeWire and the programs each.
jobs="${TEST_JOBS:-$((cores / 2 < 2 ? 2 : (cores / 2 > 4 ? 4 : cores / 2)))}"
export TEST_JOBS="$jobs"
echo "run: $cores cores, tests $jobs at a time, budget $budget s"
times=()
step() {
  local name="$1" begun status=0
  shift
  begun=$(date +%s)
  "$@" || status=$?
  times+=("$name: $(($(date +%s) - begun)) s")
  echo "== $name took $(($(date +%s) - begun)) s (run at $(($(date +%s) - run_started)) s)"
  return "$status"
}
report() {
  echo "== times of this run ($(($(date +%s) - run_started)) s in all):"
  printf '   %s\n' "${times[@]}"
}
trap report EXIT

step "packages" bash scripts/setup-deps.sh
step "format and contract checks" bash -c 'bash scripts/check-format.sh && bash scripts/check-contract-names.sh'
# Nothing in this run starts the benchmarks: CI leaves them out of its build (a developer's build has them).
[ "${CI:-}" != "true" ] || export VELMORA_BENCH="${VELMORA_BENCH:-OFF}"
step "build" bash scripts/build.sh
mkdir -p build/screenshots
# -noreset: the display would otherwise reset whenever no test holds it, refusing the next one meanwhile.
under_display() {
  (cd build && xvfb-run -a -s "-screen 0 1920x1080x24 -noreset -maxclients 512" dbus-run-session -- "$@")
}
status=0
# A selection that holds no case fails rather than passing with nothing run.
step "tests" under_display ctest --output-on-failure --no-tests=error --timeout 300 -j "$jobs" \
  -LE 'program|realtime' || status=1
# The cases that start the application as a program of its own (ctest label "program", set in their
# CMakeLists.txt) run last and two at a time: each runs a whole application beside its own display, PipeWire
# and session services. So do the cases that follow the look frame by frame through the extension program
# (label "realtime"): its watchdogs start again a link that a starved machine negotiates or feeds too slowly.
step "program and realtime tests" under_display ctest --output-on-failure --no-tests=error --timeout 300 -j 2 \
  -L 'program|realtime' || status=1
[ "$status" -eq 0 ] || exit "$status"
# Every decoder of outside input under libFuzzer for a bounded time (about a minute in all).
step "fuzzing" bash scripts/run-fuzz.sh
export VELMORA_SANITIZED_DEADLINE=$((run_started + budget))
export VELMORA_SANITIZED_HARD_DEADLINE=$((run_started + hard_limit))
step "sanitized build and tests" bash scripts/run-sanitized-tests.sh
