#!/usr/bin/env bash
# Sets up the machine, builds Corvane.vst3, installs it for the current user and shows what a host sees.
set -euo pipefail

root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${CORVANE_BUILD_DIR:-$root_dir/build}"
install_dir="${CORVANE_VST3_INSTALL_DIR:-$HOME/.vst3}"

bash "$root_dir/scripts/setup.sh"
cmake -S "$root_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_VST3_INSTALL_DIR="$install_dir" >/dev/null
cmake --build "$build_dir" --target Corvane_VST3 corvane-info
cmake --install "$build_dir" --component Corvane >/dev/null

echo
echo "Installed $install_dir/Corvane.vst3"
"$build_dir/tools/corvane-info/corvane-info" "$install_dir/Corvane.vst3"
