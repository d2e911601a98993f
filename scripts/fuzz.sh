#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for a fixed time
# on its committed seed corpus: scripts/fuzz.sh [seconds-per-fuzzer] [name...]
# New inputs go to a scratch folder, so the committed corpus stays as it is;
# a finding leaves its input in build-fuzz/findings/<name>/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-10}"
shift || true
BUILD_DIR="${FUZZ_BUILD_DIR:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELORA_FUZZ=ON -DPELORA_TESTS=OFF -DPELORA_WERROR=ON >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target fuzzers >/dev/null

names=("$@")
if [ "${#names[@]}" -eq 0 ]; then
  for dir in tests/fuzz/corpus/*/; do names+=("$(basename "$dir")"); done
fi
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
status=0
for name in "${names[@]}"; do
  scratch="$(mktemp -d)"
  findings="$BUILD_DIR/findings/$name"
  mkdir -p "$findings"
  if "$BUILD_DIR/bin/${name}_fuzz" -max_total_time="$SECONDS_EACH" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" \
      "$scratch" "tests/fuzz/corpus/$name" >"$findings/log" 2>&1; then
    echo "fuzz $name: $(grep -E '^stat::number_of_executed_units' "$findings/log" | awk '{print $2}') runs, clean"
  else
    echo "fuzz $name: FINDING (see $findings/log)"
    tail -30 "$findings/log"
    status=1
  fi
  rm -rf "$scratch"
done
exit "$status"
