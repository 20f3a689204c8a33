#!/usr/bin/env bash
# Builds the Debian package from a build tree, unpacks it into a scratch root
# and checks what a user gets: a package that lintian passes, a program built
# with the usual hardening, the files in their places, a valid desktop entry and metainfo that agree, a manual page,
# one version throughout, and a program that starts and runs until it is
# stopped. With an X display in PRIMORA_X11_DISPLAY it also checks that the
# running window belongs to the desktop entry and that closing it ends the
# program.
#
# Usage: test_package.sh <build dir> <source dir>
set -euo pipefail

BUILD=$1
SOURCE=$2
APP_ID=org.primora.Primora
# How long the program may take to start, in tenths of a second.
START_TRIES=100

SCRATCH=$(mktemp -d)
PROGRAM_PID=
cleanup() {
    if [ -n "$PROGRAM_PID" ]; then
        kill "$PROGRAM_PID" 2>/dev/null || true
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

echo "== control fields"
dpkg-deb -f "$DEB" Package Section Maintainer Depends Recommends Description
[ "$(dpkg-deb -f "$DEB" Package)" = primora ] || fail "package name"
[ "$(dpkg-deb -f "$DEB" Section)" = math ] || fail "section"
[ -n "$(dpkg-deb -f "$DEB" Maintainer)" ] || fail "no maintainer"
[ -n "$(dpkg-deb -f "$DEB" Description)" ] || fail "no description"
# Computed from the program's shared libraries, not written by hand.
DEPENDS=$(dpkg-deb -f "$DEB" Depends | tr ',' '\n' | awk '{ print $1 }')
for library in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libstdc++6; do
    grep -Fxq "$library" <<<"$DEPENDS" || fail "Depends lacks $library"
done
# Without an X server the program runs on Wayland, through Qt's plugin.
[ "$(dpkg-deb -f "$DEB" Recommends)" = qt6-wayland ] || fail "Recommends is not qt6-wayland"

echo "== contents"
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

echo "== hardening"
# Control flow protection needs C start files built for it, which Debian 12's
# C library does not ship, so no program there can have it.
command -v hardening-check >/dev/null || fail "hardening-check, of the package devscripts, is missing"
hardening-check --nocfprotection "$PROGRAM" || fail "hardening-check"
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
appstreamcli validate-tree --no-net "$ROOT" || fail "appstreamcli validate-tree"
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
    (cd "$SCRATCH/work" && exec env "$@" "$PROGRAM") >"$SCRATCH/program.log" 2>&1 &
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
    echo "== no X display in PRIMORA_X11_DISPLAY: window class and closing not checked"
    echo "PASS"
    exit 0
fi

echo "== starting on $PRIMORA_X11_DISPLAY"
start_program QT_QPA_PLATFORM=xcb DISPLAY="$PRIMORA_X11_DISPLAY"
export DISPLAY=$PRIMORA_X11_DISPLAY
WINDOW=$(timeout 10 xdotool search --sync --all --onlyvisible --pid "$PROGRAM_PID" --class "^$WM_CLASS_NAME\$" |
    head -n 1) || true
[ -n "$WINDOW" ] || { cat "$SCRATCH/program.log"; fail "no window of class $WM_CLASS_NAME"; }
xprop -id "$WINDOW" WM_CLASS
xprop -id "$WINDOW" WM_CLASS | grep -q "\"primora\", \"$WM_CLASS_NAME\"\$" ||
    fail "WM_CLASS does not match StartupWMClass=$WM_CLASS_NAME"
# The window manager's key for closing the active window.
xdotool windowactivate --sync "$WINDOW"
xdotool key alt+F4
status=0
timeout 10 tail --pid="$PROGRAM_PID" -f /dev/null || fail "the program did not end when closed"
wait "$PROGRAM_PID" || status=$?
PROGRAM_PID=
[ $status -eq 0 ] || { cat "$SCRATCH/program.log"; fail "exit status $status after closing"; }
echo "PASS"
