#!/usr/bin/env bash
# Runs every benchmark program of a build folder: run_benchmarks BUILD_DIR
# Each program exits with 0 when its goals are met and with 1 when one is
# missed or it cannot measure (2 for a wrong command line); this script
# exits with 1 when any of them did not exit with 0.
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
status=0
for bench in "$build_dir"/bench/*/bench_*; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" "$build_dir" || status=1
done
exit $status
