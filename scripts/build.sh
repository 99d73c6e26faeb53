#!/usr/bin/env bash
# Configures and builds into ./build, or $VELMORA_BUILD_DIR (Ninja, ccache): everything, or only the targets
# named in VELMORA_TARGETS (space-separated).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache-env.sh
build_dir="${VELMORA_BUILD_DIR:-build}"
# Configured once; afterwards the build itself configures again when a CMakeLists.txt changed. BUILD_TYPE or
# VELMORA_BENCH (ON/OFF: build the benchmarks) configures it again.
settings=(-DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}")
[ -z "${VELMORA_BENCH:-}" ] || settings+=(-DVELMORA_BENCH="$VELMORA_BENCH")
if [ ! -f "$build_dir/build.ninja" ] || [ -n "${BUILD_TYPE:-}" ] || [ -n "${VELMORA_BENCH:-}" ]; then
  cmake -S . -B "$build_dir" -G Ninja "${settings[@]}" >/dev/null
fi
targets=()
for t in ${VELMORA_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
