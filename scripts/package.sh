#!/usr/bin/env bash
# Sets up the machine, builds Corvane and makes its Debian package for the release it runs on, in
# dist/: the VST3 and LV2 bundles in the system's plug-in folders, the VST3 presets, corvane-render
# with its manual page, the copyright file and the changelog. Checks it with lintian and prints its
# path last.
#
# With --arch arm64 (on an amd64 machine, as root or with sudo): the package for 64-bit ARM, built
# in a fresh Debian root of the machine's release (or of --release 12 or 13) with Debian's cross
# compilers and the arm64 libraries, and tested there first: the whole CTest suite of the cross
# build runs through qemu. The machine itself gets only debootstrap.
set -euo pipefail

root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dist_dir="$root_dir/dist"

fail() { echo "package: $*" >&2; exit 1; }

usage="usage: package.sh [--arch ARCHITECTURE [--release NUMBER]]"
machine_architecture="$(dpkg --print-architecture)"
architecture="$machine_architecture"
cross_release=""
while [ "$#" -gt 0 ]; do
    case "$1" in
        --arch=*) architecture="${1#--arch=}" ;;
        --release=*) cross_release="${1#--release=}" ;;
        --arch) [ "$#" -ge 2 ] || fail "$usage"; architecture="$2"; shift ;;
        --release) [ "$#" -ge 2 ] || fail "$usage"; cross_release="$2"; shift ;;
        *) fail "$usage" ;;
    esac
    shift
done

if [ "$architecture" != "$machine_architecture" ] && [ -z "${CORVANE_CROSS_ROOT:-}" ]; then
    [ "$machine_architecture/$architecture" = amd64/arm64 ] \
        || fail "builds for $machine_architecture, and for arm64 on amd64; not for $architecture on $machine_architecture"
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null \
            || fail "the arm64 build sets up a Debian root: run this script as root or with sudo rights"
        exec sudo -n --preserve-env=CMAKE_BUILD_PARALLEL_LEVEL,CORVANE_CACHE_DIR,SOURCE_DATE_EPOCH \
            bash "$0" --arch "$architecture" ${cross_release:+--release "$cross_release"}
    fi
    exec bash "$root_dir/scripts/cross-build.sh" "$architecture" ${cross_release:+"$cross_release"}
fi
[ -z "$cross_release" ] || fail "--release goes with --arch for another architecture; this machine's package is for its own release"

if [ -n "${CORVANE_CROSS_ROOT:-}" ]; then
    # Inside the root that scripts/cross-build.sh set up, which has the packages: the cross build
    # and its tests, through qemu.
    build_dir="${CORVANE_BUILD_DIR:-$root_dir/build-$architecture}"
    bash "$root_dir/scripts/setup.sh" --framework-only
    cmake -S "$root_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root_dir/cmake/$(dpkg-architecture -a"$architecture" -qDEB_HOST_MULTIARCH 2>/dev/null).cmake" \
        -DCORVANE_TORTURE_RUNS=ON -DCORVANE_TORTURE_SECONDS="${CORVANE_TORTURE_SECONDS:-60}" >/dev/null
    cmake --build "$build_dir"
    xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -noreset" \
        ctest --test-dir "$build_dir" --output-on-failure --timeout 600
else
    build_dir="${CORVANE_BUILD_DIR:-$root_dir/build}"
    bash "$root_dir/scripts/setup.sh"
    cmake -S "$root_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build_dir" --target Corvane_VST3 Corvane_LV2 corvane-render
fi

# One package per Debian release, built on it: its dependencies are that release's libraries (their
# package names and sonames differ between releases). The version says the release, as
# 1.1.0-1+deb12u1 for Debian 12; it sorts above 1.1.0-1, the first package, which it replaces, and
# the Debian 12 build below the Debian 13 one.
release="$(. /etc/os-release && echo "${VERSION_ID:-}")"
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
[[ "$release" =~ ^[0-9]+$ && -n "$codename" ]] \
    || fail "builds on a Debian release with a number (12, 13), not on $(. /etc/os-release && echo "$PRETTY_NAME")"
version="$(sed -n 's/^project(Corvane VERSION \([0-9.]*\).*/\1/p' "$root_dir/CMakeLists.txt")"
package_version="$version-1+deb${release}u1"
deb="$dist_dir/corvane_${package_version}_${architecture}.deb"

stage="$build_dir/package"
tree="$stage/corvane"
rm -rf "$stage"
mkdir -p "$tree/DEBIAN" "$tree/usr/bin" "$tree/usr/lib/vst3" "$tree/usr/lib/lv2" \
    "$tree/usr/share/vst3/presets/Quillmar Plugins/Corvane" "$tree/usr/share/man/man1" "$tree/usr/share/doc/corvane"

artefacts="$build_dir/Corvane_artefacts/Release"
cp -R "$artefacts/VST3/Corvane.vst3" "$tree/usr/lib/vst3/"
cp -R "$artefacts/LV2/Corvane.lv2" "$tree/usr/lib/lv2/"
cp "$build_dir/tools/corvane-render/corvane-render" "$tree/usr/bin/"
cp "$build_dir/presets/vst3/"*.vstpreset "$tree/usr/share/vst3/presets/Quillmar Plugins/Corvane/"
gzip -9n < "$root_dir/tools/corvane-render/corvane-render.1" > "$tree/usr/share/man/man1/corvane-render.1.gz"
# The release's build is the changelog's newest entry, dated when it is built (or SOURCE_DATE_EPOCH).
{
    echo "corvane ($package_version) $codename; urgency=medium"
    echo
    echo "  * Built for Debian $release ($codename)."
    echo
    echo " -- $(dpkg-parsechangelog -l "$root_dir/packaging/changelog" -S Maintainer)  $(LC_ALL=C date -R -u -d "@${SOURCE_DATE_EPOCH:-$(date +%s)}")"
    echo
    cat "$root_dir/packaging/changelog"
} | gzip -9n > "$tree/usr/share/doc/corvane/changelog.Debian.gz"
cp "$root_dir/packaging/copyright" "$tree/usr/share/doc/corvane/copyright"

# The VST3 bundle keeps its binary in a folder named by the processor (x86_64-linux, aarch64-linux).
vst3_binaries=("$tree/usr/lib/vst3/Corvane.vst3/Contents/"*-linux/Corvane.so)
[ ${#vst3_binaries[@]} -eq 1 ] && [ -f "${vst3_binaries[0]}" ] || fail "no single VST3 binary in the bundle: ${vst3_binaries[*]}"
binaries=("$tree/usr/bin/corvane-render" "${vst3_binaries[0]}" "$tree/usr/lib/lv2/Corvane.lv2/libCorvane.so")
gnu_type="$(dpkg-architecture -a"$architecture" -qDEB_HOST_GNU_TYPE 2>/dev/null)"
"$gnu_type-strip" --strip-unneeded --remove-section=.comment --remove-section=.note "${binaries[@]}"
find "$tree" -type d -exec chmod 0755 {} +
find "$tree" -type f -exec chmod 0644 {} +
chmod 0755 "$tree/usr/bin/corvane-render"

# dpkg-shlibdeps reads the package's name from a debian/control beside it.
mkdir -p "$stage/debian"
printf 'Source: corvane\n\nPackage: corvane\nArchitecture: any\n' > "$stage/debian/control"
depends="$(cd "$stage" && dpkg-architecture -a"$architecture" -c dpkg-shlibdeps -O "${binaries[@]}" 2>/dev/null \
    | sed -n 's/^shlibs:Depends=//p')"
[ -n "$depends" ] || fail "dpkg-shlibdeps found no dependencies"
rm -rf "$stage/debian"
# The framework opens the X11 libraries at run time, for the editor; dpkg-shlibdeps cannot see that.
depends="$depends, libx11-6, libxext6"
recommends="libxcursor1, libxinerama1, libxrandr2, libxrender1"

cat > "$tree/DEBIAN/control" <<EOF
Package: corvane
Version: $package_version
Architecture: $architecture
Maintainer: Quillmar Plugins <plugins@quillmar.example>
Installed-Size: $(du -sk --exclude=DEBIAN "$tree" | cut -f1)
Depends: $depends
Recommends: $recommends
Section: sound
Priority: optional
Homepage: https://www.quillmar.example/plugins/corvane
Description: stereo detuner audio plug-in (VST3 and LV2)
 Corvane widens a sound by detuning its two sides against each other: the
 left channel is pitched down and the right channel up by the same few cents,
 with a smooth glide between its five steps. A warmth control adds gentle,
 oversampled saturation and tone shaping, a dry/wet control blends the effect
 with the original at equal loudness, and an output control sets the level.
 .
 This package holds the plug-in for VST3 and LV2 hosts, six factory presets
 for both formats, and corvane-render, which renders audio files through the
 plug-in from the command line.
EOF

mkdir -p "$dist_dir"
rm -f "$deb"
dpkg-deb --root-owner-group -Zxz --build "$tree" "$deb" >/dev/null

# Errors fail the package (Debian 12's and 13's lintian report no tag on it at all).
lintian --fail-on error --tag-display-limit 0 "$deb" >&2

echo "$deb"
