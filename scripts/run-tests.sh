#!/usr/bin/env bash
# Installs what is needed, builds both programs and runs every test under a virtual display and a session
# bus. Each test process also starts its own private session bus and home folders.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
bash scripts/check-format.sh
bash scripts/check-contract-names.sh
bash scripts/build.sh
mkdir -p build/screenshots
(
  cd build
  # Four at a time: many tests run a whole web engine, PipeWire and the programs each. The cases that start
  # the application as a program of its own (ctest label "program", set in their CMakeLists.txt) run last
  # and two at a time: each runs a whole application beside its own display, PipeWire and session services.
  # So do the cases that follow the look frame by frame through the extension program (label "realtime"):
  # its watchdogs start again a link that a starved machine negotiates or feeds too slowly.
  jobs="${TEST_JOBS:-4}"
  run() {
    # -noreset: the display would otherwise reset whenever no test holds it, refusing the next one meanwhile.
    xvfb-run -a -s "-screen 0 1920x1080x24 -noreset -maxclients 512" dbus-run-session -- \
      ctest --output-on-failure --timeout 300 "$@"
  }
  status=0
  run -j "$jobs" -LE 'program|realtime' || status=1
  run -j 2 -L 'program|realtime' || status=1
  exit "$status"
)
# Every decoder of outside input under libFuzzer for a bounded time (about a minute in all).
bash scripts/run-fuzz.sh
bash scripts/run-sanitized-tests.sh
