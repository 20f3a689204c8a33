#!/usr/bin/env bash
# Proves the package on a fresh Debian: builds it, debootstraps a minimal root
# of this machine's release (or of another, such as trixie on a Debian 12
# machine, where the package built here must install too) into a scratch
# folder, installs the package there with apt, which must bring in every
# dependency itself, and starts the installed program with the chroot's
# libraries on a private Xvfb display with openbox. It passes when the window
# shows, and closing it ends the program with status 0. Needs root and the
# package archive (the mirror this machine's apt uses); takes minutes.
#
# Usage: tools/release/fresh_install.sh [release, default this machine's]
#   [screenshot, default build-program/fresh_install.png]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../setup.sh"

HOST_SUITE=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
SUITE=${1:-$HOST_SUITE}
SHOT=${2:-$(preset_tree program)/fresh_install.png}
# Seconds to wait for the window.
WINDOW_TIMEOUT=30

[ "$(id -u)" -eq 0 ] || { echo "run as root: debootstrap, chroot and mount need it" >&2; exit 1; }

ensure_packages "${PROGRAM_PACKAGES[@]}" dpkg-dev file debootstrap debian-archive-keyring \
    xvfb openbox x11-utils xdotool imagemagick
build_preset program
source "$ROOT/tools/session.sh"
source "$ROOT/tools/release/debian_root.sh"

# The archive that this machine takes its own release from has the others too.
MIRROR=$(debian_mirror "$HOST_SUITE" | head -n 1)
[ -n "$MIRROR" ] || { echo "apt on this machine takes $HOST_SUITE from no archive" >&2; exit 1; }

WORK=$(mktemp -d)
CHROOT="$WORK/root"
PROGRAM_PID=
cleanup() {
    if [ -n "$PROGRAM_PID" ]; then
        kill "$PROGRAM_PID" 2>/dev/null || true
        wait "$PROGRAM_PID" 2>/dev/null || true
    fi
    stop_session
    unmount_below "$CHROOT"
    rm -rf --one-file-system "$WORK"
}
trap cleanup EXIT

CHROOT_ENV=(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8
    DEBIAN_FRONTEND=noninteractive)
in_chroot() {
    chroot "$CHROOT" "${CHROOT_ENV[@]}" "$@"
}

echo "== building the package"
cpack --config "$(preset_tree program)/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1 ||
    { cat "$WORK/cpack.log"; exit 1; }
DEBS=("$WORK"/out/*.deb)
[ ${#DEBS[@]} -eq 1 ] && [ -f "${DEBS[0]}" ] || { echo "expected one .deb: ${DEBS[*]}" >&2; exit 1; }
DEB=${DEBS[0]}
dpkg-deb -f "$DEB" Package Version Depends

echo "== debootstrap --variant=minbase $SUITE from this machine's mirror"
include=()
# minbase has no certificates, which apt needs to fetch from an https mirror.
[[ "$MIRROR" == https:* ]] && include=(--include=ca-certificates)
start=$SECONDS
debootstrap --variant=minbase "${include[@]}" "$SUITE" "$CHROOT" "$MIRROR" >"$WORK/debootstrap.log" 2>&1 ||
    { tail -n 30 "$WORK/debootstrap.log"; exit 1; }
echo "done in $((SECONDS - start)) s, $(in_chroot dpkg-query -W -f='.\n' | wc -l) packages"

# Nothing that the installation pulls in may start a service here.
printf '#!/bin/sh\nexit 101\n' >"$CHROOT/usr/sbin/policy-rc.d"
chmod +x "$CHROOT/usr/sbin/policy-rc.d"
cp /etc/resolv.conf "$CHROOT/etc/resolv.conf"
mount -t proc proc "$CHROOT/proc"
cp "$DEB" "$CHROOT/tmp/"

echo "== apt install ./primora_*.deb (no recommends: Depends alone must do)"
before=$(in_chroot dpkg-query -W -f='.\n' | wc -l)
in_chroot apt-get update >"$WORK/apt.log" 2>&1 || { cat "$WORK/apt.log"; exit 1; }
in_chroot sh -c 'cd /tmp && apt-get install -y --no-install-recommends ./primora_*.deb' \
    >>"$WORK/apt.log" 2>&1 || { tail -n 40 "$WORK/apt.log"; exit 1; }
grep -E '^(Need to get|After this operation|[0-9]+ upgraded)' "$WORK/apt.log" || true
echo "packages: $before before, $(in_chroot dpkg-query -W -f='.\n' | wc -l) after"
in_chroot dpkg-query -W -f='${Package} ${Version} ${Status}\n' primora libqt6widgets6
echo "fonts: $(in_chroot dpkg-query -W -f='${Package} ' 'fonts-*')"
in_chroot sh -c 'for file in $(dpkg -L primora); do [ -f "$file" ] && echo "$file"; done'

echo "== starting the installed program on Xvfb"
start_session openbox || { echo "no openbox session: $SESSION_REASON" >&2; exit 1; }
mkdir -p "$CHROOT/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$CHROOT/tmp/.X11-unix"
# Not through in_chroot: started straight, its id is the program's own.
chroot "$CHROOT" "${CHROOT_ENV[@]}" DISPLAY="$DISPLAY" /usr/bin/primora >"$WORK/program.log" 2>&1 &
PROGRAM_PID=$!
WINDOW=$(timeout "$WINDOW_TIMEOUT" xdotool search --sync --all --onlyvisible --pid "$PROGRAM_PID" \
    --class '^Primora$' | head -n 1) || true
[ -n "$WINDOW" ] || { cat "$WORK/program.log"; echo "FAIL: no window" >&2; exit 1; }
echo "root of the process: $(readlink "/proc/$PROGRAM_PID/root")"
echo "Qt libraries it runs with, as the chroot names them:"
grep -o '/usr/lib/[^ ]*libQt6[^ ]*' "/proc/$PROGRAM_PID/maps" | sort -u | sed 's/^/  /'
xwininfo -id "$WINDOW" | grep -E 'xwininfo|Width|Height|Map State'
xprop -id "$WINDOW" WM_CLASS _NET_WM_NAME
# Mapped is not yet painted.
sleep 1
mkdir -p "$(dirname "$SHOT")"
import -window "$WINDOW" "$SHOT"
echo "screenshot: $SHOT"

xdotool windowactivate --sync "$WINDOW"
xdotool key alt+F4
status=0
timeout 10 tail --pid="$PROGRAM_PID" -f /dev/null || { echo "FAIL: still running after closing" >&2; exit 1; }
wait "$PROGRAM_PID" || status=$?
PROGRAM_PID=
[ -s "$WORK/program.log" ] && { echo "the program said:"; cat "$WORK/program.log"; }
[ $status -eq 0 ] || { echo "FAIL: exit status $status after closing" >&2; exit 1; }
echo "closed, exit status 0"
echo "PASS"
