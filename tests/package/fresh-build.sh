#!/usr/bin/env bash
# Builds Corvane from this tree on a brand-new minimal Debian of another release (debootstrap
# minbase, in a chroot) as a user who copies the tree there does: scripts/setup.sh installs what
# the build needs, scripts/test.sh builds and runs the normal build's tests (the sanitizer builds
# stay on this machine), scripts/install.sh installs it and renders the demo, and scripts/package.sh
# makes that release's package, which is copied into dist/ and installed on another fresh system of
# that release by tests/package/fresh-system.sh.
# Usage: fresh-build.sh CODENAME (bookworm or trixie). Needs root. The packages that the set-up
# downloads are kept under .cache/, so later runs download only what changed.
set -euo pipefail

root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cache_dir="${CORVANE_CACHE_DIR:-$root_dir/.cache}"

fail() { echo "fresh-build: $*" >&2; exit 1; }

[ "$#" -eq 1 ] || fail "usage: fresh-build.sh CODENAME"
codename="$1"
[ "$(id -u)" -eq 0 ] || fail "building on a fresh system needs root (debootstrap, chroot)"

# shellcheck source=scripts/debian-archive.sh
source "$root_dir/scripts/debian-archive.sh"
# shellcheck source=tests/package/debian-root.sh
source "$root_dir/tests/package/debian-root.sh"

release="$(debian_release_number "$codename")" || fail "unknown Debian release: $codename"
started="$(date +%s)"

debian_root_open "$codename" || fail "no fresh Debian $release system"
system="$debian_root"
archives="$debian_roots_dir/$codename-archives"
mkdir -p "$archives/partial"
mount --bind "$archives" "$system/var/cache/apt/archives"

tree="$system/root/corvane"
mkdir "$tree"
tar -C "$root_dir" --exclude=./.git --exclude=./.cache --exclude=./build --exclude='./build-*' \
    --exclude=./dist --exclude=./demo -cf - . | tar -C "$tree" -xf -
# The framework's source package as the set-up downloaded it here; the set-up checks its checksums.
if [ -d "$cache_dir/juce/download" ]; then
    mkdir -p "$tree/.cache/juce"
    cp -R "$cache_dir/juce/download" "$tree/.cache/juce/"
fi

echo "fresh-build: building and testing on a fresh Debian $release ($codename)"
# An argument to scripts/test.sh leaves out the package and the sanitizer builds; this one also
# fails the run if CTest finds no tests.
in_debian_root "$system" bash /root/corvane/scripts/test.sh --no-tests=error \
    || fail "the build or its tests failed on Debian $release"
in_debian_root "$system" bash /root/corvane/scripts/install.sh > "$system/tmp/install.log" 2>&1 \
    || { cat "$system/tmp/install.log" >&2; fail "scripts/install.sh failed on Debian $release"; }
deb="$(in_debian_root "$system" bash /root/corvane/scripts/package.sh | tail -n 1)" \
    || fail "making the package failed on Debian $release"
mkdir -p "$root_dir/dist"
cp "$system$deb" "$root_dir/dist/"
echo "fresh-build: built, tested and packaged on Debian $release in $(( ($(date +%s) - started) / 60 )) min: dist/$(basename "$deb")"

in_debian_root "$system" /root/corvane/build/generators/corvane-demo-sound/corvane-demo-sound /tmp/input.wav
bash "$root_dir/tests/package/fresh-system.sh" "$root_dir/dist/$(basename "$deb")" "$system/tmp/input.wav" \
    "$tree/build/tools/corvane-info/corvane-info"
echo "$root_dir/dist/$(basename "$deb")"
