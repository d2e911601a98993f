#!/usr/bin/env bash
# Installs what the shell needs, builds everything and runs every test: unit
# tests, web-view tests under Xvfb and the end-to-end cases; the Windows
# build's tests under Wine; the tests again under the sanitizers; and each
# fuzzer for a few seconds on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
# A plain configure and build with CMake's default generator, as a new user
# would start, must work too; the library that embeds the generated asset
# table is what that generator once missed, and building it alone keeps this
# short.
PLAIN_BUILD_DIR="${PLAIN_BUILD_DIR:-build-plain}"
cmake -S . -B "$PLAIN_BUILD_DIR" -DPELORA_TESTS=OFF >/dev/null
cmake --build "$PLAIN_BUILD_DIR" -j"$(nproc)" --target pelora_config_shipped >/dev/null
# The end-to-end cases need root for their namespaces; a user's run asks sudo
# once, here, and keeps its credentials fresh for tests/e2e/run_e2e.py.
if [ "$(id -u)" -ne 0 ]; then
  sudo -v
  (while sleep 60 && kill -0 $$ 2>/dev/null; do sudo -n -v 2>/dev/null || exit 0; done) &
  keep_sudo=$!
  trap 'kill "$keep_sudo" 2>/dev/null || true' EXIT
fi
scripts/with-display.sh ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure \
  -j"$(nproc)" --timeout 900
scripts/test-windows.sh
scripts/test-sanitized.sh
scripts/fuzz.sh 5
