#!/usr/bin/env bash
# Builds everything under AddressSanitizer and UndefinedBehaviorSanitizer and runs every test again, screens
# included, under the same virtual display and session bus as the plain run. The build gives the tests' waits
# and time limits a factor (VELMORA_TEST_TIME_SCALE in CMakeLists.txt): checked, unoptimised code runs
# several times slower.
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
# Arguments, if any, go to ctest (for example -R '<regex>' to run some suites).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-sanitized.sh
mkdir -p build-sanitized/screenshots
cd build-sanitized
export LSAN_OPTIONS="suppressions=$(pwd)/../tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1:new_delete_type_mismatch=0:halt_on_error=1"
jobs="${TEST_JOBS:-4}"
# The cases that start the application as a program of its own on a display of their own (ctest label
# "program", set in their CMakeLists.txt: quit, relaunch, window fit and resize, settings notice, status
# area) run last and two at a time: each runs a whole checked application beside its own display, PipeWire
# and session services. So do the cases that follow the look frame by frame through the extension program
# (label "realtime"), leaks checked as everywhere else.
started=$(date +%s)
status=0
run() {
  # -noreset: the display would otherwise reset whenever no test holds it, refusing the next one meanwhile.
  xvfb-run -a -s "-screen 0 1920x1080x24 -noreset -maxclients 512" dbus-run-session -- \
    ctest --output-on-failure --timeout 400 -j "$jobs" "$@" || status=1
}
run -LE 'program|realtime' "$@"
jobs=2 run -L realtime "$@"
# The application's own exit is not checked for leaks: Mesa's driver, unloaded when its display closes,
# leaves blocks that the check at exit can no longer name (see lsan.supp).
jobs=2 ASAN_OPTIONS="detect_leaks=0:new_delete_type_mismatch=0:halt_on_error=1" run -L program "$@"
echo "sanitized run: $(($(date +%s) - started)) s"
exit "$status"
