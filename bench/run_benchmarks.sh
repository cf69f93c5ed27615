#!/usr/bin/env bash
# Runs every benchmark program of a build folder: run_benchmarks BUILD_DIR
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
status=0
for bench in "$build_dir"/bench/*/bench_*; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" "$build_dir" || status=1
done
exit $status
