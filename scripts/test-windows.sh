#!/usr/bin/env bash
# Cross-compiles the Windows build (portable core, Win32 platform side and its
# tests) with mingw-w64 and runs the tests under Wine: first those that need
# no display, then those with windows on a private Xvfb. Needs the native
# build in $BUILD_DIR for its build-time generator. The updater's tests run
# against a loopback HTTPS server whose authorities they trust through the
# system's bundle in a private mount namespace, which needs root; without it
# they are skipped.
#   scripts/test-windows.sh [build|test|all]
set -euo pipefail
cd "$(dirname "$0")/.."
step="${1:-all}"
BUILD_DIR="${BUILD_DIR:-build}"
WIN_BUILD_DIR="${WIN_BUILD_DIR:-build-win}"
JOBS="${JOBS:-$(nproc)}"
debug="${PELORA_DEBUG_FLAGS:--g}"

if [ "$step" != test ]; then
  # Brotli, simdjson and zlib have no mingw-w64 builds in Debian; the Windows
  # build compiles them from Debian's source packages, fetched where
  # PELORA_DEBIAN_SOURCES says (by default .cache/debian-src).
  scripts/fetch-windows-sources.sh
  sources=()
  if [ -n "${PELORA_DEBIAN_SOURCES:-}" ]; then
    sources=(-DPELORA_DEBIAN_SOURCES="$PELORA_DEBIAN_SOURCES")
  fi
  cmake -S . -B "$WIN_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $debug -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 $debug -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/x86_64-w64-mingw32.cmake" \
    -DPELORA_HOST_TOOLS_DIR="$(cd "$BUILD_DIR" && pwd)/tools" "${sources[@]}" \
    -DPELORA_WERROR=ON -DPELORA_E2E=OFF -DPELORA_BENCH=OFF >/dev/null
  cmake --build "$WIN_BUILD_DIR" -j"$JOBS"
fi
[ "$step" != build ] || exit 0

# Wine makes a user's folders (its Temp among them) only under a locale with
# a character set; a login shell without LANG gives it none.
case "${LC_ALL:-${LANG:-}}" in "" | C | POSIX) unset LC_ALL; export LANG=C.UTF-8 ;; esac
# A Wine prefix of this run's own, gone afterwards with its server.
prefix_root="$(mktemp -d)"
export WINEPREFIX="$prefix_root/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$prefix_root"
}
trap cleanup EXIT
(unset DISPLAY; wineboot --init >/dev/null 2>&1)
wineserver -w

(unset DISPLAY; ctest --test-dir "$WIN_BUILD_DIR" --output-on-failure -L win32 -LE display \
  --timeout 300)
# Wine's desktop process keeps the display it was started with: a new one
# for the tests with windows.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
scripts/with-display.sh ctest --test-dir "$WIN_BUILD_DIR" --output-on-failure -L display \
  --timeout 300
