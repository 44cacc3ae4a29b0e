#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them; extra arguments go to the benchmark program
# (for example --benchmark_filter=Chain or --benchmark_repetitions=5).
set -euo pipefail

root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${CORVANE_BUILD_DIR:-$root_dir/build}"

cmake -S "$root_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build_dir" --target corvane_benchmarks
"$build_dir/benchmarks/corvane_benchmarks" "$@"
