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

# shellcheck source=scripts/debian-packages.sh
source "$root_dir/scripts/debian-packages.sh"
packages=("${build_tool_packages[@]}" "${build_library_packages[@]}" "${test_packages[@]}" "${host_program_packages[@]}"
          "${package_test_packages[@]}" "${sanitizer_packages[@]}")

# JACK's example clients (the tone and the recorder of the jalv test) come with jackd2 on Debian 12
# and in a package of their own from Debian 13 on.
if [ "$(. /etc/os-release && echo "${VERSION_ID%%.*}")" -ge 13 ] 2>/dev/null; then
    packages+=(jack-example-tools)
fi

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

# The pinned source package in the download folder, fetched only when missing or damaged.
download_juce() {
    local download_dir="$cache_dir/juce/download"
    if [ -f "$download_dir/${juce_package}_${juce_version}.dsc" ] \
        && echo "$juce_orig_sha256  $download_dir/$juce_orig_tarball" | sha256sum --check --status 2>/dev/null \
        && echo "$juce_debian_sha256  $download_dir/$juce_debian_tarball" | sha256sum --check --status 2>/dev/null; then
        return 0
    fi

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

    mkdir -p "$download_dir"
    (cd "$download_dir" && apt-get "${apt_options[@]}" -qq source --download-only "$juce_package=$juce_version" >/dev/null 2>&1) \
        || fail "downloading the $juce_package $juce_version source package failed; check the network and try again"

    echo "$juce_orig_sha256  $download_dir/$juce_orig_tarball" | sha256sum --check --status \
        || fail "$juce_orig_tarball does not match its pinned checksum; delete $download_dir and try again"
    echo "$juce_debian_sha256  $download_dir/$juce_debian_tarball" | sha256sum --check --status \
        || fail "$juce_debian_tarball does not match its pinned checksum; delete $download_dir and try again"
}

# A fresh, unpatched tree in place of whatever was there.
unpack_juce() {
    download_juce
    local unpack_dir="$cache_dir/juce/unpack"
    rm -rf "$unpack_dir"
    dpkg-source -x "$cache_dir/juce/download/${juce_package}_${juce_version}.dsc" "$unpack_dir" >/dev/null 2>&1 \
        || fail "dpkg-source could not unpack $juce_package $juce_version"
    rm -rf "$juce_dir"
    mv "$unpack_dir" "$juce_dir"
}

# The stamp of the patch series: the SHA-256 of the series file and of each patch it lists, as
# sha256sum lists them. CMake computes the same and refuses a tree whose stamp differs.
patch_dir="$root_dir/patches/juce"
juce_stamp="$juce_dir/.corvane-patches"

series_stamp() {
    local series=()
    mapfile -t series < "$patch_dir/series"
    (cd "$patch_dir" && sha256sum series "${series[@]}")
}

# Our fixes to the framework: the patches in patches/juce/series, in its order, on a freshly
# unpacked tree, each applying exactly (no fuzz, no offset, no backup files). A tree whose stamp
# is not the series' current one is unpacked and patched again.
patch_juce() {
    local wanted
    wanted="$(series_stamp)" || fail "patches/juce/series names a patch that is missing"

    if [ -f "$juce_dir/modules/juce_core/juce_core.h" ] && [ -f "$juce_stamp" ] && [ "$(cat "$juce_stamp")" = "$wanted" ]; then
        return 0
    fi

    [ -d "$juce_dir" ] && echo "setup: the framework patches changed; unpacking $juce_package $juce_version afresh"
    unpack_juce

    local name output
    while read -r name; do
        output="$(patch --directory="$juce_dir" --strip=1 --forward --fuzz=0 --no-backup-if-mismatch < "$patch_dir/$name" 2>&1)" \
            || fail "$name does not apply to $juce_package $juce_version after the patches before it in patches/juce/series:"$'\n'"$output"
        if grep -q '^Hunk #[0-9]* succeeded at .*offset' <<< "$output"; then
            fail "$name applies only at an offset; make it again against the tree that the patches before it in patches/juce/series leave:"$'\n'"$output"
        fi
    done < "$patch_dir/series"

    printf '%s\n' "$wanted" > "$juce_stamp"
}

# --framework-only leaves the packages to the caller (the cross build's root installs its own).
[ "${1:-}" = "--framework-only" ] || install_packages
patch_juce
