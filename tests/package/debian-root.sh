# shellcheck shell=bash disable=SC2034,SC2154 # cache_dir and debian_root belong to the sourcing script
# Sourced by the scripts that use brand-new minimal Debian systems (debootstrap minbase, in a
# chroot). Each release's system is bootstrapped once and kept as a tarball under the cache; every
# use unpacks it afresh into a folder of its own under the cache, which is removed with every mount
# inside it when the sourcing script ends, also on failure or interruption (sourcing sets the traps
# for that). A system of another architecture (arm64) runs its programs through qemu, registered
# with binfmt_misc in a user and mount namespace of its own for each command, so that the machine's
# own binfmt_misc stays untouched. Needs root, scripts/debian-archive.sh and cache_dir set by the
# sourcing script.

debian_roots_dir="$cache_dir/debootstrap"
machine_architecture="$(dpkg --print-architecture)"

# A statically linked qemu for arm64 programs, from the machine's release: Debian 12's
# qemu-user-static has it, Debian 13's qemu-user (qemu-user-static only depends on it there). It is
# downloaded once and unpacked, not installed: installing it would register it with the machine's
# binfmt_misc.
debian_root_qemu() {
    local qemu="$debian_roots_dir/qemu-aarch64-static"
    if [ ! -x "$qemu" ]; then
        local download package found
        mkdir -p "$debian_roots_dir"
        download="$(mktemp -d "$debian_roots_dir/qemu-download.XXXXXX")"
        echo "downloading qemu into the cache (once)" >&2
        for package in qemu-user-static qemu-user; do
            (cd "$download" && apt-get download -qq "$package" > log 2>&1 && dpkg-deb -x "$package"_*.deb "$package") \
                || { cat "$download/log" >&2; break; }
            for found in "$download/$package/usr/bin/qemu-aarch64-static" "$download/$package/usr/bin/qemu-aarch64"; do
                if [ -f "$found" ]; then
                    cp "$found" "$qemu.partial" && mv "$qemu.partial" "$qemu"
                    break 2
                fi
            done
        done
        debian_root_remove "$download"
        [ -x "$qemu" ] || { echo "no qemu-aarch64 in qemu-user-static or qemu-user" >&2; return 1; }
    fi
    echo "$qemu"
}

# Runs a command as root in a user and mount namespace of its own (every user and group mapped to
# itself) whose binfmt_misc starts arm64 programs through qemu, the children of the command too.
with_arm64_emulation() {
    local qemu gate pid status=0
    qemu="$(debian_root_qemu)" || return 1
    # Debian's registration of qemu for arm64, with the F flag: the kernel opens qemu now, so that
    # it also starts programs inside a chroot.
    local registration=':qemu-aarch64:M::\x7f\x45\x4c\x46\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00:\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$qemu"':F'
    local register='mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc && printf "%s" "$1" > /proc/sys/fs/binfmt_misc/register && shift && exec "$@"'
    gate="$(mktemp -u "$debian_roots_dir/gate.XXXXXX")"
    mkfifo "$gate"
    # The mapping is written from outside once unshare has made the namespace; the command starts
    # after that, as the namespace's root.
    unshare --user --mount --propagation private -- \
        bash -c 'read -r _ < "$1" && shift && exec bash -c "$@"' _ "$gate" "$register" _ "$registration" "$@" &
    pid=$!
    while [ "$(readlink "/proc/$pid/ns/user" 2>/dev/null)" = "$(readlink /proc/self/ns/user)" ]; do
        sleep 0.01
    done
    { echo "0 0 4294967295" > "/proc/$pid/uid_map" && echo "0 0 4294967295" > "/proc/$pid/gid_map" \
        && echo go > "$gate"; } || status=1
    rm -f "$gate"
    wait "$pid" || status=$?
    return "$status"
}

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
debian_root_emulated=()
debian_root=""

# The tarball of a minimal CODENAME system for ARCHITECTURE (the machine's own if not given).
debian_root_tarball() {
    local architecture="${2:-$machine_architecture}"
    if [ "$architecture" = "$machine_architecture" ]; then
        echo "$debian_roots_dir/$1-minbase.tar"
    else
        echo "$debian_roots_dir/$1-$architecture-minbase.tar"
    fi
}

# Makes the tarball of a minimal CODENAME system for ARCHITECTURE with lilv's command-line tools,
# unless it is there. Another architecture's second stage runs through qemu.
debian_root_bootstrap() {
    local codename="$1" architecture="${2:-$machine_architecture}" tarball archive staging
    tarball="$(debian_root_tarball "$codename" "$architecture")"
    [ -f "$tarball" ] && return 0
    archive="$(debian_archive)"
    [ -n "$archive" ] || { echo "no Debian archive found in this machine's apt configuration" >&2; return 1; }
    mkdir -p "$debian_roots_dir"
    staging="$(mktemp -d "$debian_roots_dir/bootstrap.XXXXXX")"
    debian_root_work+=("$staging")
    echo "bootstrapping a minimal Debian $(debian_release_number "$codename") ($codename, $architecture) into the cache (once)" >&2
    local run=() options=(--variant=minbase --include=lilv-utils)
    if [ "$architecture" != "$machine_architecture" ]; then
        [ "$architecture" = arm64 ] || { echo "only arm64 systems run here, through qemu; not $architecture" >&2; return 1; }
        run=(with_arm64_emulation)
        options+=(--foreign "--arch=$architecture")
    fi
    if ! debootstrap "${options[@]}" "$codename" "$staging/root" "$archive" > "$staging/log" 2>&1; then
        tail -20 "$staging/log" >&2
        return 1
    fi
    if [ ${#run[@]} -gt 0 ]; then
        # The namespace can neither mount /proc and /sys nor make device files: the second stage
        # finds them made, and its check that it can make them is skipped as in a container.
        mount -t proc proc "$staging/root/proc"
        mount -t sysfs sysfs "$staging/root/sys"
        if ! "${run[@]}" chroot "$staging/root" env container=lxc /debootstrap/debootstrap --second-stage > "$staging/log" 2>&1; then
            tail -20 "$staging/log" >&2
            return 1
        fi
        local mount_point
        while IFS= read -r mount_point; do
            umount "$mount_point"
        done < <(debian_root_mounts_below "$staging/root")
    fi
    "${run[@]}" chroot "$staging/root" apt-get clean
    tar -C "$staging/root" -cf "$tarball.partial" .
    mv "$tarball.partial" "$tarball"
    debian_root_remove "$staging"
}

# Unpacks a fresh CODENAME system for ARCHITECTURE (the machine's own if not given) into a new
# folder, named by debian_root afterwards; /proc, /sys and a /dev/shm are mounted in it.
debian_root_open() {
    local codename="$1" architecture="${2:-$machine_architecture}" work
    debian_root_bootstrap "$codename" "$architecture" || return 1
    work="$(mktemp -d "$debian_roots_dir/$codename-$architecture-root.XXXXXX")"
    debian_root_work+=("$work")
    debian_root="$work/root"
    mkdir "$work/root"
    tar -C "$work/root" -xf "$(debian_root_tarball "$codename" "$architecture")"
    [ "$architecture" = "$machine_architecture" ] || debian_root_emulate_arm64 "$debian_root"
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

# Makes in_debian_root run the system's commands where arm64 programs start through qemu.
debian_root_emulate_arm64() {
    debian_root_emulated+=("$1")
}

# Runs a command inside a system with a clean environment, as root; in another architecture's
# system through qemu.
in_debian_root() {
    local system="$1" run=() emulated
    shift
    for emulated in "${debian_root_emulated[@]}"; do
        [ "$emulated" = "$system" ] && run=(with_arm64_emulation)
    done
    "${run[@]}" chroot "$system" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
}

trap debian_root_close_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
