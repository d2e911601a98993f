#!/usr/bin/env bash
# Configures and builds the shell, its test-harness variant, tests and benchmarks.
# PELORA_DEBUG_FLAGS sets the debug information (default -g); the test command
# builds with line tables only (-g1), which is all its reports use.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
debug="${PELORA_DEBUG_FLAGS:--g}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $debug -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 $debug -DNDEBUG" \
  -DPELORA_WERROR=ON -DPELORA_E2E=ON -DPELORA_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j"${JOBS:-$(nproc)}"
