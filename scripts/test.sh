#!/usr/bin/env bash
# Installs what the shell needs, builds everything and runs every test: unit
# tests, web-view tests under Xvfb and the end-to-end cases; the Windows
# build's tests under Wine; the tests again under the sanitizers; and each
# fuzzer for a few seconds on its seed corpus.
#
# After the native build, lanes run side by side: the other builds one after
# another at the lowest CPU priority, and the tests of each build, at normal
# priority, as soon as it is done. The tests spend much of their time waiting
# (for web processes, Wine, time-outs), and the builds take that time; at any
# higher priority they slowed the web-view tests enough to change what some
# of them count. Each stage's output goes to $BUILD_DIR/ci/<stage>.log
# and is printed whole when the stage ends; the stages' times are printed at
# the end (scripts/ci-times.sh prints them again).
set -euo pipefail
cd "$(dirname "$0")/.."
export BUILD_DIR="${BUILD_DIR:-build}"
PLAIN_BUILD_DIR="${PLAIN_BUILD_DIR:-build-plain}"
CI_DIR="$BUILD_DIR/ci"
# Line tables are all that the tests' reports use, and full debug information
# is a fifth of the compile time.
export PELORA_DEBUG_FLAGS="${PELORA_DEBUG_FLAGS:--g1}"
BUILD_NICENESS="${BUILD_NICENESS:-19}"
# A compiler cache where one is installed; paths below this folder are hashed
# relative to it, so another clone of the tree finds the same entries.
if command -v ccache >/dev/null && [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] &&
  [ "${PELORA_CCACHE:-1}" = 1 ]; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
fi

# The end-to-end cases need root for their namespaces; a user's run asks sudo
# once, here, and keeps its credentials fresh for tests/e2e/run_e2e.py.
if [ "$(id -u)" -ne 0 ]; then
  sudo -v
  (while sleep 60 && kill -0 $$ 2>/dev/null; do sudo -n -v 2>/dev/null || exit 0; done) &
  keep_sudo=$!
  trap 'kill "$keep_sudo" 2>/dev/null || true' EXIT
fi

mkdir -p "$CI_DIR"
rm -f "$CI_DIR"/*.log "$CI_DIR"/*.cpu "$CI_DIR"/*.status "$CI_DIR/times.tsv"

# stage NAME COMMAND...: runs COMMAND with its output in NAME's log, records
# its start, end, CPU time and status, then prints the log.
stage() {
  local name="$1" start end cpu rc=0
  shift
  start="$(date +%s.%N)"
  (
    set +e
    "$@" >"$CI_DIR/$name.log" 2>&1
    rc=$?
    times >"$CI_DIR/$name.cpu"
    exit "$rc"
  ) </dev/null || rc=$?
  end="$(date +%s.%N)"
  # The second line of `times`: user and system time of the stage's processes.
  cpu="$(awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); n += t[1] * 60 + t[2] } }
    END { printf "%.1f", n }' "$CI_DIR/$name.cpu")"
  printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$start" "$end" "$cpu" "$rc" >>"$CI_DIR/times.tsv"
  echo "$rc" >"$CI_DIR/$name.status"
  {
    flock 9
    printf '\n==> %s: %s after %.0f s\n' "$name" "$([ "$rc" = 0 ] && echo ok || echo "FAILED ($rc)")" \
      "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')"
    cat "$CI_DIR/$name.log"
  } 9>"$CI_DIR/.print"
  return "$rc"
}

# after NAME: waits for stage NAME to end; fails if it failed.
after() {
  while [ ! -f "$CI_DIR/$1.status" ]; do sleep 1; done
  [ "$(cat "$CI_DIR/$1.status")" = 0 ]
}

# skipped NAME WHY: records a stage that could not run.
skipped() {
  printf '%s\t%s\t%s\t0\tskipped\n' "$1" "$(date +%s.%N)" "$(date +%s.%N)" >>"$CI_DIR/times.tsv"
  echo "skipped" >"$CI_DIR/$1.status"
  printf '\n==> %s: skipped, %s\n' "$1" "$2"
}

plain_build() {
  # A plain configure and build with CMake's default generator, as a new user
  # would start, must work too; the library that embeds the generated asset
  # table is what that generator once missed, and building it alone keeps
  # this short.
  cmake -S . -B "$PLAIN_BUILD_DIR" -DPELORA_TESTS=OFF
  cmake --build "$PLAIN_BUILD_DIR" -j"$(nproc)" --target pelora_config_shipped
}

builds() {
  renice -n "$BUILD_NICENESS" -p "$BASHPID" >/dev/null
  stage asan-build scripts/test-sanitized.sh asan build || true
  stage windows-build scripts/test-windows.sh build || true
  stage tsan-build scripts/test-sanitized.sh tsan build || true
  stage fuzz-build scripts/fuzz.sh --build || true
  stage plain-build plain_build || true
}

# test_lane BUILD:TESTS...: runs each TESTS stage once its BUILD stage has
# ended well ("-": no build to wait for).
test_lane() {
  local pair build tests
  for pair in "$@"; do
    build="${pair%%:*}"
    tests="${pair#*:}"
    if [ "$build" != - ] && ! after "$build"; then
      skipped "$tests" "$build failed"
      continue
    fi
    case "$tests" in
      native-tests)
        stage native-tests scripts/with-display.sh ctest --test-dir "$BUILD_DIR" \
          --output-on-failure -j"$(nproc)" --timeout 900 || true
        ;;
      asan-tests) stage asan-tests scripts/test-sanitized.sh asan test || true ;;
      windows-tests) stage windows-tests scripts/test-windows.sh test || true ;;
      tsan-tests) stage tsan-tests scripts/test-sanitized.sh tsan test || true ;;
      fuzz-run) stage fuzz-run scripts/fuzz.sh --no-build 5 || true ;;
    esac
  done
}

stage setup scripts/setup.sh
stage native-build scripts/build.sh
builds &
# Two lanes of tests: with the builds done early (a warm compiler cache) the
# sanitized tests need not wait for the native ones.
test_lane -:native-tests windows-build:windows-tests tsan-build:tsan-tests &
test_lane asan-build:asan-tests fuzz-build:fuzz-run &
wait

scripts/ci-times.sh "$CI_DIR/times.tsv"
if grep -qvP '\t0$' "$CI_DIR/times.tsv"; then
  echo "failed: $(grep -vP '\t0$' "$CI_DIR/times.tsv" | cut -f1 | tr '\n' ' ')"
  exit 1
fi
