#!/usr/bin/env bash
# Installs what the shell needs, builds everything and runs every test: unit
# tests, web-view tests under Xvfb and the end-to-end cases; then the Windows
# build's tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
scripts/with-display.sh ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure \
  -j"$(nproc)" --timeout 900
scripts/test-windows.sh
