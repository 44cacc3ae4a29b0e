#!/usr/bin/env bash
# Installs the Debian package on a brand-new minimal Debian 12 system (debootstrap minbase, in a
# chroot) and uses it there as a musician would: corvane-render renders a file through the
# system-wide VST3 bundle, loaded as a host loads it, and the LV2 bundle's presets are listed by
# lilv's lv2info. No compiler or build tool is installed in that system.
# Usage: fresh-system.sh PACKAGE.deb INPUT.wav. Needs root; the bootstrapped system is kept as a
# tarball under .cache/ and unpacked afresh for every run.
set -euo pipefail

root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cache_dir="${CORVANE_CACHE_DIR:-$root_dir/.cache}"
base_tarball="$cache_dir/debootstrap/bookworm-minbase.tar"
plugin_uri="https://www.quillmar.example/plugins/corvane"

fail() { echo "fresh-system: $*" >&2; exit 1; }

[ "$#" -eq 2 ] || fail "usage: fresh-system.sh PACKAGE.deb INPUT.wav"
deb="$(realpath "$1")"
input="$(realpath "$2")"

if [ "$(id -u)" -ne 0 ]; then
    echo "fresh-system: skipped: installing the package on a fresh system needs root (debootstrap, chroot)"
    exit 0
fi

# shellcheck source=scripts/debian-archive.sh
source "$root_dir/scripts/debian-archive.sh"

make_base_system() {
    local archive staging
    archive="$(debian_archive)"
    [ -n "$archive" ] || fail "no Debian archive found in this machine's apt configuration"
    staging="$(mktemp -d)"
    echo "fresh-system: bootstrapping a minimal Debian 12 into the cache (once)"
    debootstrap --variant=minbase --include=lilv-utils bookworm "$staging/root" "$archive" > "$staging/log" 2>&1 \
        || { tail -20 "$staging/log" >&2; rm -rf "$staging"; fail "debootstrap failed"; }
    chroot "$staging/root" apt-get clean
    mkdir -p "$(dirname "$base_tarball")"
    tar -C "$staging/root" -cf "$base_tarball.partial" .
    mv "$base_tarball.partial" "$base_tarball"
    rm -rf "$staging"
}

[ -f "$base_tarball" ] || make_base_system

work="$(mktemp -d)"
system="$work/root"
cleanup() {
    if mountpoint -q "$system/proc" && ! umount "$system/proc"; then
        echo "fresh-system: cannot unmount $system/proc; leaving $work" >&2
        return
    fi
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT

mkdir "$system"
tar -C "$system" -xf "$base_tarball"
cp /etc/resolv.conf "$system/etc/resolv.conf"
mount -t proc proc "$system/proc"
cp "$deb" "$system/tmp/"
cp "$input" "$system/tmp/input.wav"

in_system() { chroot "$system" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

echo "fresh-system: installing $(basename "$deb")"
in_system apt-get update -qq > "$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get update failed"; }
in_system env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" \
    >> "$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get install of the package failed"; }

for tool in cc gcc g++ c++ clang cpp ld as make cmake ninja pkg-config; do
    if in_system sh -c "command -v $tool" >/dev/null; then
        fail "the package brought a build tool into the system: $tool"
    fi
done

[ -f "$system/usr/share/man/man1/corvane-render.1.gz" ] || fail "no manual page for corvane-render"
[ ! -e "$system/root/.vst3" ] || fail "the fresh system has a user VST3 folder"

in_system corvane-render --quiet --preset wide /tmp/input.wav /tmp/output.wav \
    || fail "corvane-render did not render through the system's bundle"
input_size="$(stat -c %s "$system/tmp/input.wav")"
output_size="$(stat -c %s "$system/tmp/output.wav")"
[ "$output_size" -gt "$input_size" ] || fail "the render ($output_size bytes) is not longer than its input ($input_size bytes)"
! cmp -s "$system/tmp/input.wav" "$system/tmp/output.wav" || fail "the render is the input unchanged"

labels="$(in_system corvane-render --list-presets | sed -n 's/^  [a-z-]* *\([^:]*\):.*/\1/p')"
[ -n "$labels" ] || fail "corvane-render --list-presets lists no presets"
in_system lv2ls | grep -qx "$plugin_uri" || fail "lv2ls does not list $plugin_uri"
lv2_presets="$(in_system lv2info "$plugin_uri" | sed -n '/^\tPresets:/,/^$/p' | sed 's/^[[:space:]]*//')"
while IFS= read -r label; do
    grep -qxF "$label" <<< "$lv2_presets" || fail "lv2info does not list the preset '$label'"
done <<< "$labels"
[ -f "$system/usr/share/vst3/presets/Quillmar Plugins/Corvane/Wide.vstpreset" ] || fail "no VST3 presets installed"

echo "fresh-system: the package installs on a fresh Debian 12 without build tools; corvane-render rendered through /usr/lib/vst3/Corvane.vst3 and lv2info lists its $(wc -l <<< "$labels") presets"
