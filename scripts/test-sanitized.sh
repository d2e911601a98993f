#!/usr/bin/env bash
# Runs the tests once more under the sanitizers, each variant in its own build
# folder, with every report fatal (scripts/sanitizer-env.sh):
#   ASan+UBSan: every unit and framework test (the e2e cases drive the shipped
#               program, whose web processes we do not build; their native side
#               is the same code these tests exercise);
#   TSan:       the tests where threads meet without the toolkit: the runtime
#               and its blocking pool, the single-instance hand-over and
#               printing. The web-view tests stay out: GLib and WebKit are not
#               built with TSan, and it reports their own allocator's
#               thread-local caches as races.
# Optimised lightly (-O1) so that the builds stay quick; the sanitizers see
# the same faults.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/sanitizer-env.sh
source scripts/sanitizer-env.sh
jobs="$(nproc)"

configure() {  # folder sanitizers
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_C_FLAGS="-O1" \
    -DPELORA_WERROR=ON -DPELORA_SANITIZE="$2" -DPELORA_E2E=OFF -DPELORA_BENCH=OFF >/dev/null
}

configure build-asan address,undefined
cmake --build build-asan -j"$jobs" --target test_platform test_config test_commands test_gtk test_main
scripts/with-display.sh ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 300 \
  -L 'platform|config|commands|gtk|main'

configure build-tsan thread
cmake --build build-tsan -j"$jobs" --target test_platform test_commands
scripts/with-display.sh ctest --test-dir build-tsan --output-on-failure -j"$jobs" --timeout 300 \
  -R '^(Runtime|SingleInstance|SingleInstanceProcesses|SingleInstanceMessage|HandOverFrames|PrintRaw|SendToPrinter|TcpSend|TcpConnect)\.'
