# shellcheck shell=bash disable=SC2034,SC2154 # cache_dir and debian_root belong to the sourcing script
# Sourced by the scripts that use brand-new minimal Debian systems (debootstrap minbase, in a
# chroot). Each release's system is bootstrapped once and kept as a tarball under the cache; every
# use unpacks it afresh into a folder of its own under the cache, which is removed with every mount
# inside it when the sourcing script ends, also on failure or interruption (sourcing sets the traps
# for that). Needs root, scripts/debian-archive.sh and cache_dir set by the sourcing script.

debian_roots_dir="$cache_dir/debootstrap"

# The codename of a Debian release by its number, and the number by the codename.
debian_codename() {
    case "$1" in
        12) echo bookworm ;;
        13) echo trixie ;;
        *) return 1 ;;
    esac
}
debian_release_number() {
    case "$1" in
        bookworm) echo 12 ;;
        trixie) echo 13 ;;
        *) return 1 ;;
    esac
}

debian_root_work=()
debian_root=""

# Makes the tarball of a minimal CODENAME system with lilv's command-line tools, unless it is there.
debian_root_bootstrap() {
    local codename="$1" tarball="$debian_roots_dir/$1-minbase.tar" archive staging
    [ -f "$tarball" ] && return 0
    archive="$(debian_archive)"
    [ -n "$archive" ] || { echo "no Debian archive found in this machine's apt configuration" >&2; return 1; }
    mkdir -p "$debian_roots_dir"
    staging="$(mktemp -d "$debian_roots_dir/bootstrap.XXXXXX")"
    debian_root_work+=("$staging")
    echo "bootstrapping a minimal Debian $(debian_release_number "$codename") ($codename) into the cache (once)" >&2
    if ! debootstrap --variant=minbase --include=lilv-utils "$codename" "$staging/root" "$archive" \
            > "$staging/log" 2>&1; then
        tail -20 "$staging/log" >&2
        return 1
    fi
    chroot "$staging/root" apt-get clean
    tar -C "$staging/root" -cf "$tarball.partial" .
    mv "$tarball.partial" "$tarball"
    debian_root_remove "$staging"
}

# Unpacks a fresh CODENAME system into a new folder, named by debian_root afterwards; /proc, /sys
# and a /dev/shm are mounted in it.
debian_root_open() {
    local codename="$1" work
    debian_root_bootstrap "$codename" || return 1
    work="$(mktemp -d "$debian_roots_dir/$codename-root.XXXXXX")"
    debian_root_work+=("$work")
    debian_root="$work/root"
    mkdir "$work/root"
    tar -C "$work/root" -xf "$debian_roots_dir/$codename-minbase.tar"
    cp /etc/resolv.conf "$work/root/etc/resolv.conf"
    mount -t proc proc "$work/root/proc"
    mount -t sysfs sysfs "$work/root/sys"
    mount -t tmpfs tmpfs "$work/root/dev/shm"
}

# The mount points below a folder, deepest first (mountinfo writes a space in a path as \040).
debian_root_mounts_below() {
    local mount_point
    awk '{ print $5 }' /proc/self/mountinfo | while IFS= read -r mount_point; do
        mount_point="$(printf '%b' "$mount_point")"
        if [[ "$mount_point" == "$1"/* ]]; then echo "$mount_point"; fi
    done | sort -r
}

# Unmounts everything below a folder and removes it; a folder that cannot be unmounted is left in
# place with a message, never removed across a mount.
debian_root_remove() {
    local mount_point
    while IFS= read -r mount_point; do
        umount "$mount_point" || umount --lazy "$mount_point" || true
    done < <(debian_root_mounts_below "$1")
    if [ -n "$(debian_root_mounts_below "$1")" ]; then
        echo "cannot unmount everything below $1; leaving it" >&2
        return 0
    fi
    rm -rf --one-file-system "$1"
}

debian_root_close_all() {
    local work
    for work in "${debian_root_work[@]}"; do
        debian_root_remove "$work"
    done
    debian_root_work=()
}

# Runs a command inside a system with a clean environment, as root.
in_debian_root() {
    local system="$1"
    shift
    chroot "$system" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
}

trap debian_root_close_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
