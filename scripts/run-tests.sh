#!/usr/bin/env bash
# Installs what is needed, builds both programs and runs every test under a virtual display and a session
# bus. Each test process also starts its own private session bus and home folders.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
bash scripts/check-format.sh
bash scripts/build.sh
mkdir -p build/screenshots
(
  cd build
  jobs="${TEST_JOBS:-$(nproc)}"
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
    ctest --output-on-failure --timeout 300 -j "$jobs"
)
bash scripts/run-sanitized-tests.sh
