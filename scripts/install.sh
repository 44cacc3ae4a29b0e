#!/usr/bin/env bash
# Sets up the machine, builds Corvane, installs its VST3 and LV2 bundles, its VST3 presets and
# corvane-render for the current user, shows what a host sees, and renders the demo sound through
# the installed plug-in with a few of its factory presets.
set -euo pipefail

root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${CORVANE_BUILD_DIR:-$root_dir/build}"
install_dir="${CORVANE_VST3_INSTALL_DIR:-$HOME/.vst3}"
lv2_install_dir="${CORVANE_LV2_INSTALL_DIR:-$HOME/.lv2}"
bin_install_dir="${CORVANE_BIN_INSTALL_DIR:-$HOME/.local/bin}"
demo_dir="${CORVANE_DEMO_DIR:-$root_dir/demo}"

bash "$root_dir/scripts/setup.sh"
cmake -S "$root_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCORVANE_VST3_INSTALL_DIR="$install_dir" -DCORVANE_LV2_INSTALL_DIR="$lv2_install_dir" \
    -DCORVANE_BIN_INSTALL_DIR="$bin_install_dir" >/dev/null
cmake --build "$build_dir" --target Corvane_VST3 Corvane_LV2 corvane-info corvane-render corvane-demo-sound
cmake --install "$build_dir" --component Corvane >/dev/null

echo
echo "Installed $install_dir/Corvane.vst3 (presets in $install_dir/presets/Quillmar Plugins/Corvane),"
echo "          $lv2_install_dir/Corvane.lv2 (presets inside) and $bin_install_dir/corvane-render"
case ":$PATH:" in
    *":$bin_install_dir:"*) ;;
    *) echo "Note: $bin_install_dir is not on your PATH; add it (Debian's ~/.profile does once the folder exists, at your next login) or call $bin_install_dir/corvane-render" ;;
esac
"$build_dir/tools/corvane-info/corvane-info" "$install_dir/Corvane.vst3"

mkdir -p "$demo_dir"
"$build_dir/generators/corvane-demo-sound/corvane-demo-sound" "$demo_dir/demo.wav"

render_demo() {
    local name="$1"
    shift
    "$bin_install_dir/corvane-render" --quiet --plugin "$install_dir/Corvane.vst3" \
        "$demo_dir/demo.wav" "$demo_dir/$name.wav" --plot "$demo_dir/$name.png" "$@"
    echo "  $name.wav, $name.png: $*"
}

echo
echo "Rendering the demo sound (demo.wav: a chord, then a plucked phrase) through the installed plug-in:"
render_demo subtle --preset subtle
render_demo wide --preset wide
render_demo warm --preset warm
echo "Listen to them and look at the plots in $demo_dir"
