#!/usr/bin/env bash
# Runs the tests once more under the sanitizers, each variant in its own build
# folder, with every report fatal (scripts/sanitizer-env.sh):
#   ASan+UBSan: every unit, framework and web-view test, the real program
#               included (pelora-cloud-e2e, built with the sanitizers: the
#               hand-over, closing the window, the window icon). The e2e cases
#               are not run again: they drive the program through web
#               processes we do not build, and its native side is what these
#               tests already run.
#   TSan:       the suites where threads meet without the toolkit: the runtime
#               and its blocking pool, the single-instance hand-over and
#               printing. Only the test files that hold them are built. The
#               web-view tests stay out: GLib and WebKit are not built with
#               TSan, and it reports their own allocator's thread-local caches
#               as races.
# ASan+UBSan is built without optimisation: it compiles in two thirds of the
# time of -O1, and every load and store keeps its check. TSan is optimised
# lightly (-O1).
#
#   scripts/test-sanitized.sh [asan|tsan|all] [build|test|all]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/sanitizer-env.sh
source scripts/sanitizer-env.sh
variant="${1:-all}"
step="${2:-all}"
jobs="${JOBS:-$(nproc)}"
ASAN_BUILD_DIR="${ASAN_BUILD_DIR:-build-asan}"
TSAN_BUILD_DIR="${TSAN_BUILD_DIR:-build-tsan}"

TSAN_SUITES=(Runtime SingleInstance SingleInstanceProcesses SingleInstanceMessage HandOverFrames PrintRaw
  SendToPrinter TcpSend TcpConnect)

# mold, where it is installed, links these programs in a fraction of the time;
# nothing from these builds ships.
link_args=()
if command -v mold >/dev/null; then
  for kind in EXE SHARED MODULE; do link_args+=("-DCMAKE_${kind}_LINKER_FLAGS=-fuse-ld=mold"); done
fi

configure() {  # folder sanitizers optimisation [cmake args...]
  local dir="$1" sanitizers="$2" flags="$3"
  shift 3
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_C_FLAGS="$flags" -DPELORA_WERROR=ON -DPELORA_SANITIZE="$sanitizers" \
    -DPELORA_BENCH=OFF "${link_args[@]}" "$@" >/dev/null
}

asan() {
  if [ "$step" != test ]; then
    configure "$ASAN_BUILD_DIR" address,undefined -O0 -DPELORA_E2E=ON -DPELORA_TEST_SUITES=
    cmake --build "$ASAN_BUILD_DIR" -j"$jobs" --target test_platform test_config test_commands \
      test_gtk test_main pelora-cloud-e2e
  fi
  if [ "$step" != build ]; then
    # The tests of the real program skip where it is missing.
    [ -x "$ASAN_BUILD_DIR/bin/pelora-cloud-e2e" ] || {
      echo "test-sanitized: $ASAN_BUILD_DIR/bin/pelora-cloud-e2e is missing" >&2
      exit 1
    }
    scripts/with-display.sh ctest --test-dir "$ASAN_BUILD_DIR" --output-on-failure -j"$jobs" \
      --timeout 300 -L 'platform|config|commands|gtk|main'
  fi
}

tsan() {
  if [ "$step" != test ]; then
    configure "$TSAN_BUILD_DIR" thread -O1 -DPELORA_E2E=OFF \
      -DPELORA_TEST_SUITES="$(IFS=';' && echo "${TSAN_SUITES[*]}")"
    cmake --build "$TSAN_BUILD_DIR" -j"$jobs" --target test_platform test_commands
  fi
  if [ "$step" != build ]; then
    scripts/with-display.sh ctest --test-dir "$TSAN_BUILD_DIR" --output-on-failure -j"$jobs" \
      --timeout 300 -R "^($(IFS='|' && echo "${TSAN_SUITES[*]}"))\\."
  fi
}

case "$variant" in
  asan) asan ;;
  tsan) tsan ;;
  all)
    asan
    tsan
    ;;
  *) echo "usage: $0 [asan|tsan|all] [build|test|all]" >&2; exit 2 ;;
esac
