#!/usr/bin/env bash
# The arm64 package, for scripts/package.sh --arch arm64: a fresh Debian root of the machine's
# release or of RELEASE (tests/package/debian-root.sh) gets Debian's cross compilers, the arm64 libraries of the
# set-up's list beside the machine's own (multiarch), qemu through a binfmt_misc of its own, and
# this tree, mounted. package.sh runs again inside it: the cross build, its whole CTest suite
# through qemu, and the package, which is left in dist/. Prints the package's path last.
# Usage: cross-build.sh ARCHITECTURE [RELEASE]. Needs root.
set -euo pipefail

root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache_dir="${CORVANE_CACHE_DIR:-$root_dir/.cache}"

fail() { echo "cross-build: $*" >&2; exit 1; }

[ "$#" -eq 1 ] || [ "$#" -eq 2 ] || fail "usage: cross-build.sh ARCHITECTURE [RELEASE]"
architecture="$1"
[ "$(id -u)" -eq 0 ] || fail "the cross build sets up a Debian root and needs root"
if ! command -v debootstrap >/dev/null 2>&1; then
    echo "cross-build: installing debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >/dev/null \
        || fail "apt-get install debootstrap failed"
fi

# shellcheck source=scripts/debian-archive.sh
source "$root_dir/scripts/debian-archive.sh"
# shellcheck source=tests/package/debian-root.sh
source "$root_dir/tests/package/debian-root.sh"
# shellcheck source=scripts/debian-packages.sh
source "$root_dir/scripts/debian-packages.sh"

# The machine's release builds in build-ARCHITECTURE, another in build-ARCHITECTURE-debRELEASE.
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
build_dir="/corvane/build-$architecture"
if [ "$#" -eq 2 ] && [ "$(debian_codename "$2")" != "$codename" ]; then
    codename="$(debian_codename "$2")" || fail "builds for Debian 12 or 13, not for Debian $2"
    build_dir="$build_dir-deb$2"
fi
release="$(debian_release_number "$codename")" || fail "runs on Debian 12 or 13, not on $(. /etc/os-release && echo "$PRETTY_NAME")"
started="$(date +%s)"

debian_root_open "$codename" || fail "no fresh Debian $release system"
system="$debian_root"
debian_root_emulate_arm64 "$system"
archives="$debian_roots_dir/$codename-archives"
mkdir -p "$archives/partial"
mount --bind "$archives" "$system/var/cache/apt/archives"
mkdir "$system/corvane"
mount --bind "$root_dir" "$system/corvane"

# The framework's build-time helper is built for the machine itself, with its image and font libraries.
host_helper_packages=(libjpeg-dev libpng-dev zlib1g-dev libfreetype-dev libfontconfig-dev)
packages=("${build_tool_packages[@]}" "crossbuild-essential-$architecture" "${host_helper_packages[@]}"
          "${build_library_packages[@]/%/:$architecture}" "${test_packages[@]}" lintian)
log="$system/tmp/apt.log"
echo "cross-build: installing the $architecture cross build's packages in a fresh Debian $release ($codename)"
in_debian_root "$system" dpkg --add-architecture "$architecture"
in_debian_root "$system" apt-get update -qq > "$log" 2>&1 || { cat "$log" >&2; fail "apt-get update failed"; }
in_debian_root "$system" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${packages[@]}" >> "$log" 2>&1 || { cat "$log" >&2; fail "apt-get install failed"; }

# The build runs the tools it builds through qemu; the same qemu as the namespace's binfmt_misc, a
# copy rather than the package, whose installation would register it with the machine's.
cp "$(debian_root_qemu)" "$system/usr/bin/"

passed=()
for variable in CMAKE_BUILD_PARALLEL_LEVEL CTEST_PARALLEL_LEVEL CORVANE_TORTURE_SECONDS SOURCE_DATE_EPOCH; do
    [ -n "${!variable:-}" ] && passed+=("$variable=${!variable}")
done
in_debian_root "$system" env CORVANE_CROSS_ROOT=1 CORVANE_BUILD_DIR="$build_dir" "${passed[@]}" \
    bash /corvane/scripts/package.sh --arch "$architecture" \
    | tee "$system/tmp/package.log"
deb="$(tail -n 1 "$system/tmp/package.log")"
[[ "$deb" == /corvane/dist/*.deb ]] || fail "the build in the root made no package"
echo "cross-build: built, tested through qemu and packaged for $architecture in $(( ($(date +%s) - started) / 60 )) min"
echo "$root_dir${deb#/corvane}"
