# Sourced by the scripts that use brand-new minimal Debian systems (debootstrap minbase, in a
# chroot). Each release's system is bootstrapped once and kept as a tarball under the cache; every
# use unpacks it afresh into a folder of its own under the cache, which is removed with every mount
# inside it when the sourcing script ends, also on failure or interruption (sourcing sets the traps
# for that). Needs root and scripts/debian-archive.sh.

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

# The tarball of a minimal CODENAME system with lilv's command-line tools, bootstrapped if missing.
debian_root_tarball() {
    local codename="$1"
    local tarball="$debian_roots_dir/$codename-minbase.tar"
    if [ ! -f "$tarball" ]; then
        local archive staging
        archive="$(debian_archive)"
        [ -n "$archive" ] || { echo "no Debian archive found in this machine's apt configuration" >&2; return 1; }
        mkdir -p "$debian_roots_dir"
        staging="$(mktemp -d "$debian_roots_dir/bootstrap.XXXXXX")"
        echo "bootstrapping a minimal Debian $(debian_release_number "$codename") ($codename) into the cache (once)" >&2
        if ! debootstrap --variant=minbase --include=lilv-utils "$codename" "$staging/root" "$archive" \
                > "$staging/log" 2>&1; then
            tail -20 "$staging/log" >&2
            rm -rf --one-file-system "$staging"
            return 1
        fi
        chroot "$staging/root" apt-get clean
        tar -C "$staging/root" -cf "$tarball.partial" .
        mv "$tarball.partial" "$tarball"
        rm -rf --one-file-system "$staging"
    fi
    echo "$tarball"
}

debian_root_work=()
debian_root=""

# Unpacks a fresh CODENAME system into a new folder, named by debian_root afterwards; /proc, /sys
# and a /dev/shm are mounted in it.
debian_root_open() {
    local codename="$1" tarball work
    tarball="$(debian_root_tarball "$codename")" || return 1
    work="$(mktemp -d "$debian_roots_dir/$codename-root.XXXXXX")"
    debian_root_work+=("$work")
    debian_root="$work/root"
    mkdir "$work/root"
    tar -C "$work/root" -xf "$tarball"
    cp /etc/resolv.conf "$work/root/etc/resolv.conf"
    mount -t proc proc "$work/root/proc"
    mount -t sysfs sysfs "$work/root/sys"
    mount -t tmpfs tmpfs "$work/root/dev/shm"
}

# Unmounts everything below each opened system, deepest first, and removes it; a system that cannot
# be unmounted is left in place with a message, never removed across a mount.
debian_root_close_all() {
    local work mounts mount_point
    for work in "${debian_root_work[@]}"; do
        mounts="$(awk -v prefix="$work/" 'index($5, prefix) == 1 { print $5 }' /proc/self/mountinfo | sort -r)"
        for mount_point in $mounts; do
            umount "$mount_point" || umount --lazy "$mount_point" || true
        done
        if awk -v prefix="$work/" 'index($5, prefix) == 1 { found = 1 } END { exit !found }' /proc/self/mountinfo; then
            echo "cannot unmount everything below $work; leaving it" >&2
            continue
        fi
        rm -rf --one-file-system "$work"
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
