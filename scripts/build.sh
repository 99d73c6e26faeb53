#!/usr/bin/env bash
# Configures and builds into ./build, or $VELMORA_BUILD_DIR (Ninja, ccache): everything, or only the targets
# named in VELMORA_TARGETS (space-separated).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache-env.sh
build_dir="${VELMORA_BUILD_DIR:-build}"
# Configured once; afterwards the build itself configures again when a CMakeLists.txt changed.
if [ ! -f "$build_dir/build.ninja" ] || [ -n "${BUILD_TYPE:-}" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
fi
targets=()
for t in ${VELMORA_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
