#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: the suites and the torture host
# under a virtual X display, the Debian package of this machine's release installed on a fresh
# system of that release (tests/package/fresh-system.sh), then the sanitizer builds
# (scripts/sanitizers.sh). Arguments go to ctest for the normal build and leave the package and the
# sanitizer builds out.
set -euo pipefail

root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${CORVANE_BUILD_DIR:-$root_dir/build}"

bash "$root_dir/scripts/setup.sh"
cmake -S "$root_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TORTURE_RUNS=ON \
    -DCORVANE_TORTURE_SECONDS="${CORVANE_TORTURE_SECONDS:-60}" >/dev/null
cmake --build "$build_dir"
# -noreset: the X server does not reset when a test closes its last window, which a test that
# opens the display at that moment would find gone.
xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -noreset" \
    ctest --test-dir "$build_dir" --output-on-failure --timeout 600 "$@"

if [ "$#" -eq 0 ]; then
    bash "$root_dir/scripts/package.sh" | tee "$build_dir/package.log"
    "$build_dir/generators/corvane-demo-sound/corvane-demo-sound" "$build_dir/fresh-system-input.wav"
    bash "$root_dir/tests/package/fresh-system.sh" "$(tail -n 1 "$build_dir/package.log")" "$build_dir/fresh-system-input.wav" \
        "$build_dir/tools/corvane-info/corvane-info"
    bash "$root_dir/scripts/sanitizers.sh"
fi
