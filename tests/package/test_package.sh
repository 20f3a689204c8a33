#!/usr/bin/env bash
# Builds the Debian package from a build tree, unpacks it into a scratch root
# and checks what a user gets: a package that lintian passes, a program built
# with the usual hardening, the files in their places, a valid desktop entry
# and metainfo that agree, a manual page, one version throughout, and a
# program that starts and runs until it is stopped. Then, in the X session
# that tools/with_session.sh gives it (PRIMORA_X11_DISPLAY), it checks that the
# running window belongs to the desktop entry, opens at its place, finds the
# primes to 100 and saves them, and that closing it ends the program; with no
# X display it says so and exits 77, skipped.
#
# A package for another architecture (a cross build) needs that
# architecture's root, which tools/release/sysroot.sh makes: the program then runs
# under qemu-user with its libraries from there.
#
# Usage: test_package.sh <build dir> <source dir> [<target root>]
set -euo pipefail

BUILD=$1
SOURCE=$2
TARGET_ROOT=${3:-}
# How long the program may take to start (under emulation too), in tenths of a second.
START_TRIES=300

SCRATCH=$(mktemp -d)
PROGRAM_PID=
BUS_PID=
cleanup() {
    if [ -n "$PROGRAM_PID" ]; then
        kill "$PROGRAM_PID" 2>/dev/null || true
    fi
    if [ -n "$BUS_PID" ]; then
        kill "$BUS_PID" 2>/dev/null || true
    fi
    rm -rf "$SCRATCH"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Value of a key in the desktop entry's main group.
entry_value() {
    sed -n "s/^$1=//p" "$ENTRY" | head -n 1
}

echo "== building the package"
cpack --config "$BUILD/CPackConfig.cmake" -B "$SCRATCH/out" >"$SCRATCH/cpack.log" 2>&1 ||
    { cat "$SCRATCH/cpack.log"; fail "cpack failed"; }
DEBS=("$SCRATCH"/out/*.deb)
if [ ${#DEBS[@]} -ne 1 ] || [ ! -f "${DEBS[0]}" ]; then
    fail "expected one .deb, got: ${DEBS[*]}"
fi
DEB=${DEBS[0]}
ARCH=$(dpkg-deb -f "$DEB" Architecture)
# What runs the program: itself, or the emulator with the target's root.
RUNNER=()
RUN_ENV=()
if [ "$ARCH" != "$(dpkg --print-architecture)" ]; then
    [ "$ARCH" = arm64 ] || fail "no emulator known for $ARCH"
    [ -d "$TARGET_ROOT" ] || fail "an $ARCH package needs the $ARCH root as third argument"
    RUNNER=(qemu-aarch64-static -L "$TARGET_ROOT")
    # qemu 7.2 looks up most paths in the root first, but not those that
    # access() asks about, which is how Qt checks its plugin folder.
    RUN_ENV=(QT_PLUGIN_PATH="$TARGET_ROOT/usr/lib/aarch64-linux-gnu/qt6/plugins")
fi

echo "== control fields"
dpkg-deb -f "$DEB" Package Architecture Section Maintainer Depends Recommends Description
[ "$(dpkg-deb -f "$DEB" Package)" = primora ] || fail "package name"
[ "$(dpkg-deb -f "$DEB" Section)" = math ] || fail "section"
[ -n "$(dpkg-deb -f "$DEB" Maintainer)" ] || fail "no maintainer"
[ -n "$(dpkg-deb -f "$DEB" Description)" ] || fail "no description"
# Without an X server the program runs on Wayland, through Qt's plugin.
[ "$(dpkg-deb -f "$DEB" Recommends)" = qt6-wayland ] || fail "Recommends is not qt6-wayland"

echo "== contents"
# The application's id is the desktop entry's name; the icon and the metainfo
# must carry the same.
APP_ID=$(dpkg-deb -c "$DEB" | sed -n 's|.* \./usr/share/applications/\(.*\)\.desktop$|\1|p')
[[ "$APP_ID" =~ ^[a-z]+(\.[A-Za-z]+)+$ ]] || fail "no one desktop entry named by an application id: $APP_ID"
EXPECTED="./usr/bin/primora
./usr/share/applications/$APP_ID.desktop
./usr/share/doc/primora/changelog.gz
./usr/share/doc/primora/copyright
./usr/share/icons/hicolor/48x48/apps/$APP_ID.png
./usr/share/lintian/overrides/primora
./usr/share/man/man1/primora.1.gz
./usr/share/metainfo/$APP_ID.metainfo.xml"
ACTUAL=$(dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ { print $6 }' | sort)
[ "$ACTUAL" = "$EXPECTED" ] || fail "package holds:
$ACTUAL
expected:
$EXPECTED"

echo "== lintian"
# Errors and warnings fail, and so does any hardening tag, even pedantic; the
# other info lines are shown for the record.
status=0
lintian --fail-on error,warning --display-info --pedantic "$DEB" >"$SCRATCH/lintian.log" 2>&1 ||
    status=$?
grep -v 'running with root privileges' "$SCRATCH/lintian.log" || true
[ $status -eq 0 ] || fail "lintian reports errors or warnings"
if grep -q ' hardening-' "$SCRATCH/lintian.log"; then
    fail "lintian finds the program not hardened"
fi

ROOT="$SCRATCH/root"
dpkg -x "$DEB" "$ROOT"
PROGRAM="$ROOT/usr/bin/primora"
ENTRY="$ROOT/usr/share/applications/$APP_ID.desktop"
ICON="$ROOT/usr/share/icons/hicolor/48x48/apps/$APP_ID.png"
[ -x "$PROGRAM" ] || fail "usr/bin/primora is not executable"
# The architecture that the package claims is the program's.
MACHINE=$(readelf -h "$PROGRAM" | sed -n 's/^ *Machine: *//p')
case $MACHINE in
"Advanced Micro Devices X86-64") PROGRAM_ARCH=amd64 ;;
AArch64) PROGRAM_ARCH=arm64 ;;
*) PROGRAM_ARCH="unknown ($MACHINE)" ;;
esac
[ "$PROGRAM_ARCH" = "$ARCH" ] || fail "an $ARCH package holds a program for $PROGRAM_ARCH"

echo "== dependencies"
# Each library that the program loads is held by a package that Depends
# names, under the release's own name for it (Debian 13's carry a t64
# suffix): the one that holds it here, or in the target's root.
MULTIARCH=$(dpkg-architecture -a "$ARCH" -q DEB_HOST_MULTIARCH 2>/dev/null)
ADMIN=()
[ -n "$TARGET_ROOT" ] && ADMIN=(--admindir="$TARGET_ROOT/var/lib/dpkg")
DEPENDS=$(dpkg-deb -f "$DEB" Depends | tr ',' '\n' | awk '{ print $1 }')
LIBRARIES=$(readelf -d "$PROGRAM" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
[ -n "$LIBRARIES" ] || fail "the program names no shared libraries"
for library in $LIBRARIES; do
    # "name:arch, name:arch: path" for each path of that name.
    holders=$( { dpkg-query "${ADMIN[@]}" -S "*/$library" 2>/dev/null || true; } |
        awk -v tail="/lib/$MULTIARCH/$library" 'substr($0, length($0) - length(tail) + 1) == tail' |
        sed 's/: [^ ]*$//' | tr ',' '\n' | sed 's/^ *//; s/:.*//' | sort -u)
    [ -n "$holders" ] || fail "no $ARCH package holds $library"
    for package in $holders; do
        grep -Fxq "$package" <<<"$DEPENDS" || fail "Depends lacks $package, which holds $library"
        echo "$library: $package"
    done
done

echo "== hardening"
command -v hardening-check >/dev/null || fail "hardening-check, of the package devscripts, is missing"
# Branch protection is each processor's own: CET on x86-64 ("Control flow
# integrity"), BTI with PAC on arm64 ("Branch Protection", which Debian 12's
# hardening-check does not know); hardening-check asks every program for both.
case $ARCH in
amd64) own=cfprotection other=branchprotection feature="x86 feature: IBT, SHSTK" ;;
arm64) own=branchprotection other=cfprotection feature="AArch64 feature: BTI, PAC" ;;
*) fail "no branch protection known for $ARCH" ;;
esac
HARDENING_OPTIONS=()
HARDENING_HELP=$(hardening-check --help || true)
grep -q -- "--no$other" <<<"$HARDENING_HELP" && HARDENING_OPTIONS+=("--no$other")
# A linked program keeps the protection only where the C library's start
# files have it too, as Debian 13's do and Debian 12's x86-64 ones do not.
START_FILE="$TARGET_ROOT/usr/lib/$MULTIARCH/Scrt1.o"
[ -f "$START_FILE" ] || fail "no C start file $START_FILE"
if readelf -n "$START_FILE" | grep -q "Properties: $feature"; then
    readelf -n "$PROGRAM" | grep -q "Properties: $feature" || fail "the program lacks $feature"
    echo "branch protection: $feature"
else
    echo "branch protection not checked: $(basename "$START_FILE") has no $feature"
    grep -q -- "--no$own" <<<"$HARDENING_HELP" && HARDENING_OPTIONS+=("--no$own")
fi
hardening-check "${HARDENING_OPTIONS[@]}" "$PROGRAM" || fail "hardening-check"
if readelf -d "$PROGRAM" | grep -Eq 'RPATH|RUNPATH'; then
    fail "the installed program carries a run path"
fi
cmp -s "$ICON" "$SOURCE/ui/resources/primora.png" || fail "installed icon differs from the window's"
file "$ICON" | grep -q 'PNG image data, 48 x 48, 8-bit colormap' || fail "icon: $(file "$ICON")"

echo "== desktop entry"
desktop-file-validate "$ENTRY" || fail "desktop-file-validate"
[ "$(entry_value Type)" = Application ] || fail "Type"
[ "$(entry_value Name)" = Primora ] || fail "Name"
[ "$(entry_value Terminal)" = false ] || fail "Terminal"
[ "$(entry_value Exec)" = primora ] || fail "Exec does not name usr/bin/primora"
[ "$(entry_value Icon)" = "$APP_ID" ] || fail "Icon does not name the installed icon"
for key in GenericName Comment Categories; do
    [ -n "$(entry_value "$key")" ] || fail "no $key"
done
WM_CLASS_NAME=$(entry_value StartupWMClass)
[ -n "$WM_CLASS_NAME" ] || fail "no StartupWMClass"

echo "== metainfo"
METAINFO="$ROOT/usr/share/metainfo/$APP_ID.metainfo.xml"
# The tree, not the file alone: that also finds the desktop entry it launches.
# AppStream 1.0 also wants a homepage, which Primora does not have (the
# lintian overrides say so); any other error or warning fails.
status=0
appstreamcli validate-tree --no-net "$ROOT" >"$SCRATCH/appstream.log" 2>&1 || status=$?
cat "$SCRATCH/appstream.log"
if [ $status -ne 0 ]; then
    others=$(grep -E '^ *[EW]: ' "$SCRATCH/appstream.log" | grep -Ev ': url-homepage-missing$' || true)
    [ -z "$others" ] && grep -Eq '^ *W: .*: url-homepage-missing$' "$SCRATCH/appstream.log" ||
        fail "appstreamcli validate-tree (status $status)"
fi
metainfo_value() {
    xmllint --xpath "string($1)" "$METAINFO"
}
[ "$(metainfo_value /component/id)" = "$APP_ID" ] || fail "metainfo id is not the desktop entry's"
[ "$(metainfo_value '/component/launchable[@type="desktop-id"]')" = "$APP_ID.desktop" ] ||
    fail "metainfo does not launch the desktop entry"
METAINFO_CATEGORIES=$(xmllint --xpath '/component/categories/category/text()' "$METAINFO" | sort)
ENTRY_CATEGORIES=$(entry_value Categories | tr ';' '\n' | sed '/^$/d' | sort)
[ "$METAINFO_CATEGORIES" = "$ENTRY_CATEGORIES" ] ||
    fail "metainfo categories ($METAINFO_CATEGORIES) differ from the entry's ($ENTRY_CATEGORIES)"

echo "== manual page"
MANUAL="$ROOT/usr/share/man/man1/primora.1.gz"
# man prints groff's complaints about the page on its error output.
WARNINGS=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$MANUAL" 2>&1 >/dev/null)
[ -z "$WARNINGS" ] || fail "manual page: $WARNINGS"

echo "== one release throughout"
VERSION=$(dpkg-deb -f "$DEB" Version)
RELEASE_VERSION=$(metainfo_value '/component/releases/release[1]/@version')
DATE=$(metainfo_value '/component/releases/release[1]/@date')
HEADING=$(zcat "$MANUAL" | sed -n 1p)
CHANGELOG="$SCRATCH/changelog"
zcat "$ROOT/usr/share/doc/primora/changelog.gz" >"$CHANGELOG"
echo "package $VERSION; metainfo release $RELEASE_VERSION of $DATE; manual page: $HEADING"
[ "$RELEASE_VERSION" = "$VERSION" ] || fail "metainfo release is not the package version"
[ "$HEADING" = ".TH PRIMORA 1 $DATE \"Primora $VERSION\" \"User Commands\"" ] ||
    fail "manual page heading does not carry the release"
[ "$(dpkg-parsechangelog -l "$CHANGELOG" -S Version)" = "$VERSION" ] ||
    fail "changelog version is not the package version"
[ "$(date --utc --date="$(dpkg-parsechangelog -l "$CHANGELOG" -S Date)" +%F)" = "$DATE" ] ||
    fail "changelog date is not the metainfo release date"

# Starts the installed program in the background, in an empty directory.
start_program() {
    mkdir -p "$SCRATCH/work"
    (cd "$SCRATCH/work" && exec env "${RUN_ENV[@]}" "$@" "${RUNNER[@]}" "$PROGRAM") \
        >"$SCRATCH/program.log" 2>&1 &
    PROGRAM_PID=$!
}

echo "== starting offscreen"
start_program QT_QPA_PLATFORM=offscreen
# Up: the platform plugin is loaded and the main thread sleeps in the event
# loop. A program that cannot start has exited by then.
up=0
for _ in $(seq "$START_TRIES"); do
    kill -0 "$PROGRAM_PID" 2>/dev/null || break
    if grep -q libqoffscreen "/proc/$PROGRAM_PID/maps" 2>/dev/null &&
        [ "$(cut -d ' ' -f 3 "/proc/$PROGRAM_PID/stat" 2>/dev/null)" = S ]; then
        up=$((up + 1))
        [ $up -ge 3 ] && break
    else
        up=0
    fi
    sleep 0.1
done
kill -0 "$PROGRAM_PID" 2>/dev/null || { cat "$SCRATCH/program.log"; fail "the program did not stay up"; }
[ $up -ge 3 ] || { cat "$SCRATCH/program.log"; fail "the program never reached its event loop"; }
kill -TERM "$PROGRAM_PID"
status=0
wait "$PROGRAM_PID" || status=$?
PROGRAM_PID=
# 128 + SIGTERM: it was still running when stopped, and stopped by the signal.
[ $status -eq 143 ] || { cat "$SCRATCH/program.log"; fail "exit status $status, not 143"; }
[ -z "$(ls -A "$SCRATCH/work")" ] || fail "the program left files behind"

if [ -z "${PRIMORA_X11_DISPLAY:-}" ]; then
    # 77: skipped, as the session tests say; tools/with_session.sh gives it one.
    echo "the window checks need an X display in PRIMORA_X11_DISPLAY: not checked"
    exit 77
fi

echo "== starting on $PRIMORA_X11_DISPLAY"
# The program's window is read as a screen reader reads it, over the
# accessibility bus of a session bus of this test's own. Asking once starts
# that bus, which the program must find when it starts.
{
    read -r DBUS_SESSION_BUS_ADDRESS
    read -r BUS_PID
} < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS
window_state() {
    /usr/bin/python3 "$SOURCE/tests/package/window_state.py" "${PROGRAM_PID:-0}" 2>>"$SCRATCH/reader.log"
}
window_state >/dev/null || fail "the accessibility bus does not answer: $(cat "$SCRATCH/reader.log")"
start_program QT_QPA_PLATFORM=xcb DISPLAY="$PRIMORA_X11_DISPLAY" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export DISPLAY=$PRIMORA_X11_DISPLAY
WINDOW=$(timeout 60 xdotool search --sync --all --onlyvisible --pid "$PROGRAM_PID" --class "^$WM_CLASS_NAME\$" |
    head -n 1) || true
[ -n "$WINDOW" ] || { cat "$SCRATCH/program.log"; fail "no window of class $WM_CLASS_NAME"; }
xprop -id "$WINDOW" WM_CLASS
xprop -id "$WINDOW" WM_CLASS | grep -q "\"primora\", \"$WM_CLASS_NAME\"\$" ||
    fail "WM_CLASS does not match StartupWMClass=$WM_CLASS_NAME"

# wait_for_state <line> <what>: waits until window_state prints the line.
wait_for_state() {
    local tries
    for tries in $(seq "$START_TRIES"); do
        window_state >"$SCRATCH/state" || true
        grep -Fxq "$1" "$SCRATCH/state" && return 0
        kill -0 "$PROGRAM_PID" 2>/dev/null || break
        sleep 0.1
    done
    cat "$SCRATCH/program.log" "$SCRATCH/reader.log"
    fail "$2; the window shows:
$(cat "$SCRATCH/state")"
}
# Keys typed while a box is still on the screen would go to it.
wait_for_no_box() {
    local tries
    for tries in $(seq "$START_TRIES"); do
        window_state | grep -q '^box ' || return 0
        sleep 0.1
    done
    fail "the box stays after Enter"
}
# The client area's place, under the menu bar: (5310, 3120) in twips.
wait_for_state "client 354 208" "the window did not open at its place"
echo "client area at 354,208"
xdotool windowactivate --sync "$WINDOW"
# The limit box starts with 2.
xdotool key --delay 60 End BackSpace 1 0 0 Return
# The box shows the prompt's CR LF as one line break.
wait_for_state 'box Finished!\nPC could find 25 of prime number.' "no box counts the primes to 100"
echo "box: Finished! / PC could find 25 of prime number."
xdotool key Return
wait_for_no_box
# Save is the menu's first command.
xdotool key --delay 60 F10 Return
wait_for_state "box Saved" "no box says that the list was saved"
EXPECTED_LIST="$SCRATCH/expected.txt"
for prime in 2 3 5 7 11 13 17 19 23 29 31 37 41 43 47 53 59 61 67 71 73 79 83 89 97; do
    printf '%s\r\n' "$prime"
done >"$EXPECTED_LIST"
cmp "$EXPECTED_LIST" "$SCRATCH/work/recoad.txt" || fail "recoad.txt is not the 25 primes to 100"
echo "recoad.txt: $(stat -c %s "$SCRATCH/work/recoad.txt") bytes"
xdotool key Return
wait_for_no_box
# The window manager's key for closing the active window.
xdotool windowactivate --sync "$WINDOW"
xdotool key alt+F4
status=0
timeout 10 tail --pid="$PROGRAM_PID" -f /dev/null || fail "the program did not end when closed"
wait "$PROGRAM_PID" || status=$?
PROGRAM_PID=
[ $status -eq 0 ] || { cat "$SCRATCH/program.log"; fail "exit status $status after closing"; }
echo "PASS"
