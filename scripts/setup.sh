#!/usr/bin/env bash
# Installs what building Corvane needs: Debian packages and the JUCE 8.0.6 source.
# Safe to run again: it installs and downloads only what is missing.
set -euo pipefail

root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache_dir="${CORVANE_CACHE_DIR:-$root_dir/.cache}"

juce_package="juce"
juce_version="8.0.6+ds-2"
juce_suite="trixie"
juce_orig_tarball="juce_8.0.6+ds.orig.tar.xz"
juce_orig_sha256="4126ec8066866a1ccbc9cdd2beac712fd51e55ac7f24d8fdc45077b187a358ef"
juce_debian_tarball="juce_8.0.6+ds-2.debian.tar.xz"
juce_debian_sha256="98f781365d85d35639b5c47416b769c3d68ad9858c8559fc6c80bb95710976a1"
juce_dir="$cache_dir/juce/juce-$juce_version"

packages=(
    build-essential cmake ninja-build pkg-config dpkg-dev xz-utils patch
    libasound2-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev
    libfreetype-dev libfontconfig-dev fonts-dejavu-core libpng-dev libjpeg-dev zlib1g-dev libflac-dev
    libgtest-dev libgmock-dev libbenchmark-dev libsleef-dev liblilv-dev lv2-dev sordi
    xvfb xauth
    lintian debootstrap
    clang-19 lld-19 libfuzzer-19-dev libclang-rt-19-dev llvm-19
)

fail() { echo "setup: $*" >&2; exit 1; }

install_packages() {
    local missing=()
    for package in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null \
            || fail "missing Debian packages (${missing[*]}); run this script as root or with sudo rights, or install them with: apt-get install ${missing[*]}"
        as_root=(sudo -n)
    fi
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    "${as_root[@]}" apt-get update -qq >/dev/null || fail "apt-get update failed; check the machine's apt sources and network"
    "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
        || fail "apt-get install failed for: ${missing[*]}"
}

# shellcheck source=scripts/debian-archive.sh
source "$root_dir/scripts/debian-archive.sh"

fetch_juce() {
    [ -f "$juce_dir/modules/juce_core/juce_core.h" ] && return 0

    local archive
    archive="$(debian_archive)"
    [ -n "$archive" ] || fail "no Debian archive found in this machine's apt configuration; point the build at a JUCE 8 checkout with -DCORVANE_JUCE_DIR=..."

    # A private apt configuration: its own sources list, lists and cache; the machine's stay untouched.
    local apt_dir="$cache_dir/juce/apt"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] ${archive} ${juce_suite} main" > "$apt_dir/sources.list"
    local apt_options=(
        -o "Dir::Etc::SourceList=$apt_dir/sources.list"
        -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
        -o "Dir::State::Lists=$apt_dir/lists"
        -o "Dir::Cache=$apt_dir/cache"
        -o "APT::Sandbox::User=$(id -un)"
    )

    echo "setup: fetching $juce_package $juce_version from Debian $juce_suite"
    apt-get "${apt_options[@]}" -qq update >/dev/null 2>&1 || true
    apt-cache "${apt_options[@]}" showsrc "$juce_package" 2>/dev/null | grep -q "^Version: $juce_version\$" \
        || fail "cannot reach the Debian archive's $juce_suite sources for $juce_package $juce_version; check the network, or point the build at a JUCE 8 checkout with -DCORVANE_JUCE_DIR=..."

    local download_dir="$cache_dir/juce/download"
    mkdir -p "$download_dir"
    (cd "$download_dir" && apt-get "${apt_options[@]}" -qq source --download-only "$juce_package=$juce_version" >/dev/null 2>&1) \
        || fail "downloading the $juce_package $juce_version source package failed; check the network and try again"

    echo "$juce_orig_sha256  $download_dir/$juce_orig_tarball" | sha256sum --check --status \
        || fail "$juce_orig_tarball does not match its pinned checksum; delete $download_dir and try again"
    echo "$juce_debian_sha256  $download_dir/$juce_debian_tarball" | sha256sum --check --status \
        || fail "$juce_debian_tarball does not match its pinned checksum; delete $download_dir and try again"

    local unpack_dir="$cache_dir/juce/unpack"
    rm -rf "$unpack_dir"
    dpkg-source -x "$download_dir/${juce_package}_${juce_version}.dsc" "$unpack_dir" >/dev/null 2>&1 \
        || fail "dpkg-source could not unpack $juce_package $juce_version"
    rm -f "$cache_dir/juce/$juce_orig_tarball"
    mv "$unpack_dir" "$juce_dir"
}

# Our fixes to the framework, each applied once (a stamp in the tree records it).
patch_juce() {
    local patch stamp
    for patch in "$root_dir"/patches/juce/*.patch; do
        stamp="$juce_dir/.corvane-$(basename "$patch" .patch)"
        [ -f "$stamp" ] && continue
        patch --directory="$juce_dir" --strip=1 --forward --silent < "$patch" \
            || fail "$(basename "$patch") does not apply to $juce_dir; delete that folder and run this script again"
        touch "$stamp"
    done
}

install_packages
fetch_juce
patch_juce
