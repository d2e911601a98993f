#!/usr/bin/env bash
# Configures and builds the shell, its test-harness variant, tests and benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELORA_WERROR=ON -DPELORA_E2E=ON -DPELORA_BENCH=ON >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
