#!/usr/bin/env bash
# Installs the Debian package on a brand-new minimal system of the release and the architecture it
# is built for (debootstrap minbase, in a chroot: Debian 12 for a +deb12 version, Debian 13 for
# +deb13; an arm64 system runs through qemu) and uses it there as a musician would: corvane-render
# renders a file through the system-wide VST3 bundle, lilv's lv2info lists the LV2 bundle's
# presets, and corvane-info (a test-only host, copied in from a build for that release and
# architecture) loads both bundles through the host path. No compiler or build tool is installed in
# that system, and removing the package must leave no file of it behind.
# Usage: fresh-system.sh PACKAGE.deb INPUT.wav CORVANE-INFO. Needs root.
set -euo pipefail

root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cache_dir="${CORVANE_CACHE_DIR:-$root_dir/.cache}"
plugin_uri="https://www.quillmar.example/plugins/corvane"

fail() { echo "fresh-system: $*" >&2; exit 1; }

[ "$#" -eq 3 ] || fail "usage: fresh-system.sh PACKAGE.deb INPUT.wav CORVANE-INFO"
deb="$(realpath "$1")"
input="$(realpath "$2")"
info_tool="$(realpath "$3")"

if [ "$(id -u)" -ne 0 ]; then
    echo "fresh-system: skipped: installing the package on a fresh system needs root (debootstrap, chroot)"
    exit 0
fi

# shellcheck source=scripts/debian-archive.sh
source "$root_dir/scripts/debian-archive.sh"
# shellcheck source=tests/package/debian-root.sh
source "$root_dir/tests/package/debian-root.sh"

version="$(dpkg-deb --field "$deb" Version)"
release="$(sed -n 's/.*+deb\([0-9]*\)u[0-9]*$/\1/p' <<< "$version")"
codename="$(debian_codename "$release")" || fail "$(basename "$deb"): version $version names no Debian release known here"
architecture="$(dpkg-deb --field "$deb" Architecture)"

debian_root_open "$codename" "$architecture" || fail "no fresh Debian $release $architecture system"
system="$debian_root"
cp "$deb" "$system/tmp/"
cp "$input" "$system/tmp/input.wav"
cp "$info_tool" "$system/tmp/corvane-info"
log="$system/tmp/apt.log"

echo "fresh-system: installing $(basename "$deb") on a fresh Debian $release ($codename, $architecture)"
in_debian_root "$system" apt-get update -qq > "$log" 2>&1 || { cat "$log" >&2; fail "apt-get update failed"; }
in_debian_root "$system" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "/tmp/$(basename "$deb")" >> "$log" 2>&1 || { cat "$log" >&2; fail "apt-get install of the package failed"; }

for tool in cc gcc g++ c++ clang cpp ld as make cmake ninja pkg-config; do
    if in_debian_root "$system" sh -c "command -v $tool" >/dev/null; then
        fail "the package brought a build tool into the system: $tool"
    fi
done

[ -f "$system/usr/share/man/man1/corvane-render.1.gz" ] || fail "no manual page for corvane-render"
[ ! -e "$system/root/.vst3" ] || fail "the fresh system has a user VST3 folder"

in_debian_root "$system" corvane-render --quiet --preset wide /tmp/input.wav /tmp/output.wav \
    || fail "corvane-render did not render through the system's bundle"
input_size="$(stat -c %s "$system/tmp/input.wav")"
output_size="$(stat -c %s "$system/tmp/output.wav")"
[ "$output_size" -gt "$input_size" ] || fail "the render ($output_size bytes) is not longer than its input ($input_size bytes)"
! cmp -s "$system/tmp/input.wav" "$system/tmp/output.wav" || fail "the render is the input unchanged"

labels="$(in_debian_root "$system" corvane-render --list-presets | sed -n 's/^  [a-z-]* *\([^:]*\):.*/\1/p')"
[ -n "$labels" ] || fail "corvane-render --list-presets lists no presets"
in_debian_root "$system" lv2ls | grep -qx "$plugin_uri" || fail "lv2ls does not list $plugin_uri"
lv2_presets="$(in_debian_root "$system" lv2info "$plugin_uri" | sed -n '/^\tPresets:/,/^$/p' | sed 's/^[[:space:]]*//')"
while IFS= read -r label; do
    grep -qxF "$label" <<< "$lv2_presets" || fail "lv2info does not list the preset '$label'"
done <<< "$labels"
[ -f "$system/usr/share/vst3/presets/Quillmar Plugins/Corvane/Wide.vstpreset" ] || fail "no VST3 presets installed"

for bundle in /usr/lib/vst3/Corvane.vst3 /usr/lib/lv2/Corvane.lv2; do
    seen="$(in_debian_root "$system" /tmp/corvane-info "$bundle" 2>/dev/null)" \
        || fail "corvane-info did not load $bundle through the host path"
    # The formats show the values differently (the LV2 Detune by its steps' labels); the names agree.
    for expected in "^Buses      2 in, 2 out" "^  Detune " "^  Warmth " "^  Dry Wet " "^  Output "; do
        grep -q "$expected" <<< "$seen" \
            || fail "corvane-info loaded $bundle, but does not see Corvane's buses and parameters in it:"$'\n'"$seen"
    done
done

in_debian_root "$system" dpkg-query --listfiles corvane > "$system/tmp/package-files"
in_debian_root "$system" env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq corvane >> "$log" 2>&1 \
    || { cat "$log" >&2; fail "apt-get remove corvane failed"; }
while IFS= read -r path; do
    [ -d "$system$path" ] && [ ! -L "$system$path" ] && continue # folders: by name below
    [ ! -e "$system$path" ] && [ ! -L "$system$path" ] || fail "apt-get remove corvane left $path behind"
done < "$system/tmp/package-files"
left="$(cd "$system" && find . -xdev -path ./tmp -prune -o \( -iname '*corvane*' -o -iname '*quillmar*' \) -print)"
[ -z "$left" ] || fail "after apt-get remove corvane, these are left:"$'\n'"$left"

echo "fresh-system: the package installs on a fresh Debian $release without build tools; corvane-render rendered through /usr/lib/vst3/Corvane.vst3, lv2info lists its $(wc -l <<< "$labels") presets, both bundles load through the host path, and apt-get remove leaves nothing of it"
