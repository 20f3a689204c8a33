#!/usr/bin/env bash
# Runs the README's two commands, "bash tools/run.sh" and "CI=true bash
# tools/test.sh", as root in a fresh Debian root of the other release that the
# README names: Debian 13 (trixie) on a Debian 12 (bookworm) machine, Debian 12
# on a Debian 13 one. The root is a new "debootstrap --variant=minbase" from
# this machine's mirror, in a temporary folder of mode 0755 (so that the
# tests' other users reach absolute paths), with /proc, /sys, /dev, /dev/pts
# and a tmpfs /dev/shm mounted, and a clone of the project's last commit in
# /root/primora. Whatever happens, its processes are ended, its mounts undone
# and the folder removed on exit.
#
# run.sh passes when it builds and then says that there is no display, as it
# must in a root with none. It prints, for each command, how long it took and
# what apt installed.
#
# Exits 77, saying why, where the check cannot be made here: not root, no
# debootstrap to be had, mounts refused (no CAP_SYS_ADMIN), or the archive out
# of reach. Downloaded packages are kept in a cache of this script's own
# (PRIMORA_CACHE, default ~/.cache/primora): apt checks each against the
# archive's signed lists before using it, so the cache saves downloads and
# changes nothing of what is installed; the root itself is always new.
#
# Usage: tools/release/other_release.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../setup.sh"
source "$ROOT/tools/release/debian_root.sh"

skip() {
    echo "skipped: the other release's check: $*"
    exit 77
}

# The releases that the README names.
HOST_SUITE=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
case $HOST_SUITE in
bookworm) SUITE=trixie ;;
trixie) SUITE=bookworm ;;
*) skip "this machine runs ${HOST_SUITE:-an unnamed release}, neither Debian 12 nor Debian 13" ;;
esac
[ "$(id -u)" -eq 0 ] || skip "not root: debootstrap, chroot and mount need it"
ensure_packages debootstrap debian-archive-keyring wget >/dev/null ||
    skip "debootstrap cannot be installed"
MIRROR=$(debian_mirror "$HOST_SUITE" | head -n 1)
[ -n "$MIRROR" ] || skip "apt on this machine takes $HOST_SUITE from no archive"
wget -q -O /dev/null "$MIRROR/dists/$SUITE/Release" ||
    skip "the archive $MIRROR does not answer for $SUITE"

CACHE=${PRIMORA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/primora}/debs-$SUITE
mkdir -p "$CACHE/partial"
WORK=$(mktemp -d)
chmod 0755 "$WORK"
CHROOT="$WORK/root"
mkdir -m 0755 "$CHROOT"
# in_chroot_pids: the processes whose root is this one, all started here.
in_chroot_pids() {
    local link pid
    for link in /proc/[0-9]*/root; do
        if [ "$(readlink "$link" 2>/dev/null)" = "$CHROOT" ]; then
            pid=${link#/proc/}
            echo "${pid%/root}"
        fi
    done
}
cleanup() {
    local tries pids=()
    # A test runner may start more while its fellows are being ended.
    for ((tries = 0; tries < 50; tries++)); do
        mapfile -t pids < <(in_chroot_pids)
        [ ${#pids[@]} -gt 0 ] || break
        kill -9 "${pids[@]}" 2>/dev/null || true
        sleep 0.1
    done
    unmount_below "$CHROOT"
    rm -rf --one-file-system "$WORK"
}
trap cleanup EXIT

mkdir "$WORK/probe"
refused=$(mount -t tmpfs tmpfs "$WORK/probe" 2>&1) || skip "mounts are refused here: $refused"
umount "$WORK/probe"
# The root is a mount of its own, as a machine's is, so that a test in it can
# make a mount namespace of its own (unshare --propagation private).
mount --bind "$CHROOT" "$CHROOT"
mount --make-private "$CHROOT"

echo "== debootstrap --variant=minbase $SUITE from $MIRROR"
include=()
# minbase has no certificates, which apt needs to fetch from an https mirror.
[[ "$MIRROR" == https:* ]] && include=(--include=ca-certificates)
start=$SECONDS
debootstrap --variant=minbase --cache-dir="$CACHE" "${include[@]}" "$SUITE" "$CHROOT" "$MIRROR" \
    >"$WORK/debootstrap.log" 2>&1 || { tail -n 30 "$WORK/debootstrap.log"; exit 1; }
echo "done in $((SECONDS - start)) s"

# Nothing that the commands install may start a service here.
printf '#!/bin/sh\nexit 101\n' >"$CHROOT/usr/sbin/policy-rc.d"
chmod +x "$CHROOT/usr/sbin/policy-rc.d"
cp /etc/resolv.conf "$CHROOT/etc/resolv.conf"
mount -t proc proc "$CHROOT/proc"
mount --rbind /sys "$CHROOT/sys"
mount --make-rslave "$CHROOT/sys"
mount --rbind /dev "$CHROOT/dev"
mount --make-rslave "$CHROOT/dev"
findmnt -rn "$CHROOT/dev/pts" >/dev/null || mount -t devpts devpts "$CHROOT/dev/pts"
mount -t tmpfs tmpfs "$CHROOT/dev/shm"
mount --bind "$CACHE" "$CHROOT/var/cache/apt/archives"

COMMIT=$(git -C "$ROOT" rev-parse HEAD)
git clone -q "$ROOT" "$CHROOT/root/primora"
git -C "$CHROOT/root/primora" checkout -q "$COMMIT"

# in_root <log> <command line>: runs it in the root's project as a newcomer
# would, as root, its output shown and kept.
in_root() {
    local log=$1
    shift
    chroot "$CHROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 TERM=dumb \
        bash -c "cd /root/primora && $*" 2>&1 | tee "$WORK/$log"
}
installed() {
    chroot "$CHROOT" dpkg-query -W -f='.\n' | wc -l
}
# what_it_installed <command> <log> <seconds> <packages before>
what_it_installed() {
    echo "== $SUITE: $1 took $3 s on $(nproc) cores; packages: $4 before, $(installed) after"
    grep -E '^([0-9]+ upgraded|Need to get|After this operation)' "$WORK/$2" || true
}

status=0
echo "== $SUITE: bash tools/run.sh (commit $COMMIT)"
before=$(installed)
start=$SECONDS
run_status=0
in_root run.log bash tools/run.sh || run_status=$?
what_it_installed tools/run.sh run.log $((SECONDS - start)) "$before"
# The program's last word when it has nowhere to show its window.
if [ $run_status -ne 0 ] && ! tail -n 1 "$WORK/run.log" | grep -q 'no display to show the window on'; then
    echo "FAIL: tools/run.sh on $SUITE (status $run_status)"
    status=1
fi

echo "== $SUITE: CI=true bash tools/test.sh"
before=$(installed)
start=$SECONDS
in_root test.log CI=true bash tools/test.sh || { echo "FAIL: tools/test.sh on $SUITE"; status=1; }
what_it_installed tools/test.sh test.log $((SECONDS - start)) "$before"
[ $status -eq 0 ] && echo "PASS: both commands on a fresh $SUITE"
exit $status
