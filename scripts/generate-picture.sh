#!/usr/bin/env bash
# Builds the picture generator and repaints resources/CORVANE.png, the editor's background picture.
set -euo pipefail

root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${CORVANE_BUILD_DIR:-$root_dir/build}"

cmake -S "$root_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target corvane-picture
"$build_dir/generators/picture-generator/corvane-picture" "$root_dir/resources/CORVANE.png"
