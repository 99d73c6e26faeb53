#!/usr/bin/env bash
# Builds everything under AddressSanitizer and UndefinedBehaviorSanitizer and runs every test again,
# under the same virtual display and session bus as the plain run.
#
# Two settings of the address sanitizer, both for code that is not ours:
# - new_delete_type_mismatch=0: the web engine's embedded browser frees objects through a base of another
#   size by design (its own allocator), which the check reports on every page load;
# - detect_leaks=0: Qt, GLib and fontconfig keep one-time allocations until the process ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build-sanitized.sh
mkdir -p build-sanitized/screenshots
cd build-sanitized
export ASAN_OPTIONS="detect_leaks=0:new_delete_type_mismatch=0:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
jobs="${TEST_JOBS:-4}"
# The screens' click-through and accessibility suites run in the plain run only: under the sanitizers the
# QML scene graph, Qt Multimedia and the web engine (whose own code is not instrumented) slow them past
# their waits, and what they add over the plain run is code that is not ours.
screens='^(AccountScreensAccessibilityTest|CameraArea|CaptureAccessibility|CaptureInMainWindow|CatalogueAccessibility|CatalogueScreens|GalleryAccessibility|GalleryScreens|GalleryViewer|GuideFromMainWindow|GuideWindowTest|GuideWindowVariantTest|MainWindow|MainWindowAccessibility|OnboardingFlow|SetupAccessibility)\.'
# -noreset: the display would otherwise reset whenever no test holds it, refusing the next one meanwhile.
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset -maxclients 512" dbus-run-session -- \
  ctest --output-on-failure --timeout 400 -j "$jobs" -E "$screens"
