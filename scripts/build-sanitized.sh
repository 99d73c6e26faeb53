#!/usr/bin/env bash
# Configures and builds everything the tests need under AddressSanitizer and UndefinedBehaviorSanitizer into
# ./build-sanitized (Ninja, ccache); the benchmarks are left out, as nothing runs them there.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ccache-env.sh
# Configured once; afterwards the build itself configures again when a CMakeLists.txt changed.
if [ ! -f build-sanitized/build.ninja ]; then
  cmake -S . -B build-sanitized -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_BENCH=OFF \
    >/dev/null
fi
cmake --build build-sanitized --parallel "${BUILD_JOBS:-$(nproc)}"
