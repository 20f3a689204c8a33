#!/usr/bin/env bash
# Checks that the packages are reproducible: builds the program alone twice,
# from two clones of the last commit in different paths, with the commit's
# time as SOURCE_DATE_EPOCH but another umask, time zone and locale and at
# another time, and compares the packages byte for byte. Where they differ,
# diffoscope names the parts. Also checks that every folder in them is 0755
# and every file 0644 or 0755, whichever umask built them.
#
# Usage: tools/release/reproducible.sh [<arm64 root from tools/release/sysroot.sh>]
#   With the root, the arm64 package is built and compared too.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../setup.sh"
SYSROOT=${1:-}

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
COMMIT=$(git -C "$ROOT" rev-parse HEAD)
EPOCH=$(git -C "$ROOT" log -1 --format=%ct)
ARCHES=("$(dpkg --print-architecture)")
[ -n "$SYSROOT" ] && ARCHES+=(arm64)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# build <name> <clone path> <umask> <TZ> <LC_ALL>: the packages of one build
# in $WORK/<name>/<architecture>/. POSIX time zone strings need no tzdata.
build() {
    local name=$1 source=$2
    echo "== build $name: $source, umask $3, TZ=$4, LC_ALL=$5, started $(date --utc +%T)"
    git clone -q "$ROOT" "$source"
    git -C "$source" checkout -q "$COMMIT"
    (
        umask "$3"
        export TZ=$4 LC_ALL=$5 SOURCE_DATE_EPOCH=$EPOCH
        local arch preset options
        for arch in "${ARCHES[@]}"; do
            preset=program options=()
            if [ "$arch" != "$(dpkg --print-architecture)" ]; then
                preset=arm64-package options=(-DPRIMORA_SYSROOT="$SYSROOT")
            fi
            (cd "$source" && cmake --preset "$preset" "${options[@]}") >"$WORK/$name-$arch.log" 2>&1 &&
                cmake --build "$source/build-$preset" >>"$WORK/$name-$arch.log" 2>&1 &&
                cpack --config "$source/build-$preset/CPackConfig.cmake" -B "$WORK/$name/$arch" \
                    >>"$WORK/$name-$arch.log" 2>&1 ||
                { tail -n 30 "$WORK/$name-$arch.log"; fail "build $name for $arch"; }
        done
    )
}

# Every member of the package, the control files included, by its mode.
check_modes() {
    local deb=$1 bad
    bad=$( {
        dpkg-deb --fsys-tarfile "$deb" | tar -tv
        dpkg-deb --ctrl-tarfile "$deb" | tar -tv
    } | awk '$1 !~ /^(drwxr-xr-x|-rw-r--r--|-rwxr-xr-x)$/')
    bad+=$'\n'$(ar tv "$deb" | awk '$1 != "rw-r--r--"')
    [ -z "${bad//$'\n'/}" ] || fail "$(basename "$deb") has members of other modes:
$bad"
}

build first "$WORK/first/primora" 022 UTC0 C.UTF-8
build second "$WORK/elsewhere/second build" 002 JST-9 C

status=0
for arch in "${ARCHES[@]}"; do
    debs=("$WORK"/first/"$arch"/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "build first made no one $arch package"
    first=${debs[0]}
    second="$WORK/second/$arch/$(basename "$first")"
    [ -f "$second" ] || fail "build second made no $(basename "$first")"
    check_modes "$first"
    check_modes "$second"
    if cmp -s "$first" "$second"; then
        echo "$(basename "$first"): identical, sha256 $(sha256sum <"$first" | cut -d ' ' -f 1)"
    else
        echo "FAIL: $(basename "$first") differs between the builds:" >&2
        if command -v diffoscope >/dev/null; then
            diffoscope --text - --no-progress "$first" "$second" | head -n 200 >&2 || true
        else
            cmp "$first" "$second" >&2 || true
            echo "(install diffoscope-minimal to see where)" >&2
        fi
        status=1
    fi
done
[ $status -eq 0 ] && echo "PASS: commit $COMMIT, SOURCE_DATE_EPOCH=$EPOCH"
exit $status
