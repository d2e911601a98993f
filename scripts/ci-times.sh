#!/usr/bin/env bash
# Prints each stage of the last test command's run (scripts/test.sh): when it
# started after the run began, its wall time and CPU time (user + system, of
# the stage's processes), and how it ended.
#   scripts/ci-times.sh [times.tsv]     (default: build/ci/times.tsv)
set -euo pipefail
cd "$(dirname "$0")/.."
file="${1:-${BUILD_DIR:-build}/ci/times.tsv}"
[ -s "$file" ] || { echo "ci-times: no stage times in $file (run scripts/test.sh)" >&2; exit 1; }
sort -t$'\t' -k2,2n "$file" | awk -F'\t' '
  function clock(s) { s = int(s + 0.5); return sprintf("%d:%02d", s / 60, s % 60) }
  { name[NR] = $1; start[NR] = $2; end[NR] = $3; cpu[NR] = $4; rc[NR] = $5
    if (NR == 1 || $2 < first) first = $2
    if ($3 > last) last = $3
    total += $4 }
  END {
    printf "%-15s %7s %7s %8s  %s\n", "stage", "start", "wall", "cpu s", "status"
    for (i = 1; i <= NR; i++)
      printf "%-15s %7s %7s %8.1f  %s\n", name[i], clock(start[i] - first),
        clock(end[i] - start[i]), cpu[i], rc[i] == 0 ? "ok" : rc[i] == "skipped" ? "skipped" : "failed (" rc[i] ")"
    printf "%-15s %7s %7s %8.1f\n", "total", "", clock(last - first), total
  }'
