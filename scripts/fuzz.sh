#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for a fixed time
# on its committed seed corpus:
#   scripts/fuzz.sh [--build | --no-build] [seconds-per-fuzzer] [name...]
# (--build only builds; --no-build runs what an earlier --build left.)
# New inputs go to a scratch folder, so the committed corpus stays as it is;
# a finding leaves its input in build-fuzz/findings/<name>/ and fails the run.
# The fuzzers run side by side, one per CPU (FUZZ_JOBS).
set -euo pipefail
cd "$(dirname "$0")/.."
build=1
run=1
case "${1:-}" in
  --build) run=0; shift ;;
  --no-build) build=0; shift ;;
esac
SECONDS_EACH="${1:-10}"
shift || true
BUILD_DIR="${FUZZ_BUILD_DIR:-build-fuzz}"
debug="${PELORA_DEBUG_FLAGS:--g}"
if [ "$build" = 1 ]; then
  link_args=()
  if command -v mold >/dev/null; then
    for kind in EXE SHARED MODULE; do link_args+=("-DCMAKE_${kind}_LINKER_FLAGS=-fuse-ld=mold"); done
  fi
  CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $debug -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 $debug -DNDEBUG" "${link_args[@]}" \
    -DPELORA_FUZZ=ON -DPELORA_TESTS=OFF -DPELORA_WERROR=ON >/dev/null
  cmake --build "$BUILD_DIR" -j"${JOBS:-$(nproc)}" --target fuzzers >/dev/null
fi
[ "$run" = 1 ] || exit 0

names=("$@")
if [ "${#names[@]}" -eq 0 ]; then
  for dir in tests/fuzz/corpus/*/; do names+=("$(basename "$dir")"); done
fi
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

fuzz_one() {  # name: its verdict goes to findings/<name>/verdict
  local name="$1" scratch findings="$BUILD_DIR/findings/$1"
  scratch="$(mktemp -d)"
  mkdir -p "$findings"
  if "$BUILD_DIR/bin/${name}_fuzz" -max_total_time="$SECONDS_EACH" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" \
      "$scratch" "tests/fuzz/corpus/$name" >"$findings/log" 2>&1; then
    echo "fuzz $name: $(grep -E '^stat::number_of_executed_units' "$findings/log" | awk '{print $2}') runs, clean" \
      >"$findings/verdict"
  else
    echo "fuzz $name: FINDING (see $findings/log)" >"$findings/verdict"
  fi
  rm -rf "$scratch"
}

jobs="${FUZZ_JOBS:-$(nproc)}"
for name in "${names[@]}"; do
  rm -f "$BUILD_DIR/findings/$name/verdict"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$name" &
done
wait

status=0
for name in "${names[@]}"; do
  verdict="$BUILD_DIR/findings/$name/verdict"
  if [ -f "$verdict" ] && grep -q ', clean$' "$verdict"; then
    cat "$verdict"
  else
    cat "$verdict" 2>/dev/null || echo "fuzz $name: did not run"
    tail -30 "$BUILD_DIR/findings/$name/log" 2>/dev/null || true
    status=1
  fi
done
exit "$status"
