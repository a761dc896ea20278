#!/usr/bin/env bash
# fresh-debian-test.sh [CHROOT_DIR]
# Runs the README's test command (./salvora.sh test) on a fresh Debian 12:
# a minimal bookworm made with debootstrap that holds git and nothing else
# of ours, with /proc, /sys and /dev mounted, and a clone of this checkout's
# committed HEAD in /root/salvora. The scripts inside install the rest.
# Needs root (sudo is used when not root) and the network. Not part of CI.
#   DEBIAN_MIRROR   the archive debootstrap reads (default deb.debian.org)
#   CHROOT_DIR      where the system is made (default build/fresh-debian of
#                   this checkout); kept afterwards for a look, remove it by
#                   hand once its mounts are gone
#   SALVORA_CCACHE_DIR  a ccache folder bound into the system as its own, so
#                   that a rerun compiles only what changed (default: none, the
#                   empty cache of a fresh machine)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
target=${1:-${CHROOT_DIR:-$root/build/fresh-debian}}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

if ! command -v debootstrap >/dev/null; then bash "$root/scripts/setup-deps.sh"; fi

if [ ! -x "$target/usr/bin/git" ]; then
  "${sudo_cmd[@]}" debootstrap --variant=minbase --include=git,ca-certificates bookworm "$target" "$mirror"
fi

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    "${sudo_cmd[@]}" umount -l "${mounted[$i]}" || true
  done
}
trap cleanup EXIT
mount_in() {  # type source mount point
  "${sudo_cmd[@]}" mount "$@"
  mounted+=("${!#}")
}
# The system's root is a mount point, as on a machine of its own.
mount_in --bind "$target" "$target"
mount_in -t proc proc "$target/proc"
mount_in -t sysfs sysfs "$target/sys"
mount_in --rbind /dev "$target/dev"
"${sudo_cmd[@]}" mount --make-rslave "$target/dev"
"${sudo_cmd[@]}" cp /etc/resolv.conf "$target/etc/resolv.conf"
if [ -n "${SALVORA_CCACHE_DIR:-}" ]; then
  "${sudo_cmd[@]}" mkdir -p "$target/root/.cache/ccache"
  mount_in --bind "$SALVORA_CCACHE_DIR" "$target/root/.cache/ccache"
fi

# The committed state, as a fresh clone has it.
"${sudo_cmd[@]}" rm -rf "$target/root/salvora"
"${sudo_cmd[@]}" git clone --quiet --no-hardlinks "$root" "$target/root/salvora"

"${sudo_cmd[@]}" chroot "$target" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
  /bin/bash -c 'cd /root/salvora && ./salvora.sh test'
