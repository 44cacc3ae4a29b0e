#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the tests (under a virtual X display).
set -euo pipefail

root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${CORVANE_BUILD_DIR:-$root_dir/build}"

bash "$root_dir/scripts/setup.sh"
cmake -S "$root_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir"
xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" \
    ctest --test-dir "$build_dir" --output-on-failure --timeout 600 "$@"
