#!/usr/bin/env bash
# Saves through the window onto a FAT image mounted through FUSE by fusefat,
# as a desktop user mounts a memory card's image. The mount is made again
# before each look, since fusefat writes its folder entries out only when
# unmounted.
# Where FUSE or the programs are missing, it skips (77) and says why.
#
# Usage: test_fat_mount.sh <test_saves_on_mount>
set -euo pipefail
saver=$1

skip() {
    echo "SKIP: FAT through FUSE: $*"
    exit 77
}
[ -c /dev/fuse ] || skip "there is no /dev/fuse"
for program in fusefat mkfs.fat fusermount3; do
    command -v "$program" >/dev/null || skip "$program is not installed (fusefat, dosfstools, fuse3)"
done

WORK=$(mktemp -d)
cleanup() {
    fusermount3 -u -z "$WORK/mount" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
trap "exit 1" TERM INT HUP

# 64 MiB: FAT16, as mkfs.fat makes it for a small card.
mkfs.fat -C "$WORK/fat.img" 65536 >"$WORK/mkfs.log" 2>&1 ||
    skip "mkfs.fat cannot make an image: $(tail -n 1 "$WORK/mkfs.log")"
mkdir "$WORK/mount"
if ! fusefat -o rw+ "$WORK/fat.img" "$WORK/mount" >"$WORK/fusefat.log" 2>&1 ||
    ! findmnt -rn "$WORK/mount" >/dev/null; then
    reason="fusefat cannot mount the image: $(tail -n 1 "$WORK/fusefat.log")"
    # Installed and given /dev/fuse, it should mount.
    [ -n "${CI:-}" ] && {
        echo "$reason" >&2
        exit 1
    }
    skip "$reason"
fi

PRIMORA_MOUNT=$WORK/mount \
    PRIMORA_REMOUNT="fusermount3 -u '$WORK/mount' && fusefat -o rw+ '$WORK/fat.img' '$WORK/mount' >/dev/null 2>&1" \
    "$saver" savesOverEveryFileWithoutOwners
