#!/usr/bin/env bash
# Installs what is missing, builds the normal and the sanitizer trees, and runs
# every test in both. The window tests and the package test start their
# desktop sessions themselves (tools/with_session.sh). Where the arm64 cross
# tools can be had, the core is also cross-built for arm64 and its kernel check
# run under qemu-user, and the program is cross-built against an arm64 root
# (tools/release/sysroot.sh), packaged and its package tested, the program under
# qemu-user. Last, the packages are built twice more from clones, to show that
# they are reproducible.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
source "$ROOT/tools/session_host.sh"
source "$ROOT/tools/skips.sh"

choose_clang
TEST_PACKAGES=("${SESSION_PACKAGES[@]}" imagemagick "${CLANG_PACKAGES[@]}"
    desktop-file-utils dpkg-dev file)
CROSS_PACKAGES=(g++-aarch64-linux-gnu qemu-user-static libhwy-dev:arm64)
# What the package test checks the package with, reads the running window
# with (over the accessibility bus), and the reproducibility check needs.
TEST_PACKAGES+=(lintian appstream libxml2-utils man-db devscripts at-spi2-core python3-gi
    gir1.2-atspi-2.0 git diffoscope-minimal)
# The screen reader that the accessibility tests run, and its speech service.
TEST_PACKAGES+=(orca speech-dispatcher)
# The network mounts of the desktops, with FUSE and their servers.
TEST_PACKAGES+=(fuse3 gvfs-fuse gvfs-backends libglib2.0-bin kio-fuse kio-extras
    dbus-bin samba openssh-server)
# FAT through FUSE, and the tool that makes its image.
TEST_PACKAGES+=(fusefat dosfstools)

ensure_packages "${PROGRAM_PACKAGES[@]}" "${TEST_BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
prepare_session_host
cross=1
if [ "$(dpkg --print-architecture)" = arm64 ]; then
    echo "== arm64 host: its kernels are checked natively, with no cross build =="
    cross=0
elif ! ensure_foreign_packages arm64 "${CROSS_PACKAGES[@]}"; then
    echo "== the arm64 checks are skipped: their cross tools cannot be had here =="
    cross=0
fi
build_preset release
build_preset asan

# run_ctest <tree> <ctest options>...: runs the tree's tests and keeps what
# they printed, for the skips at the end.
run_ctest() {
    local tree=$1 failed=0
    shift
    ctest --test-dir "$tree" --output-on-failure "$@" | tee "$tree/primora-ctest.txt" || failed=1
    keep_test_log "$tree" "$tree/primora-ctest.txt"
    return $failed
}

# run_tests <tree>: twice as many tests at once as there are cores, since the
# window tests mostly wait for a window manager. The busy session tests spin
# every core, so they run after the others, a few at a time beside each other
# alone.
BUSY_AT_ONCE=3
run_tests() {
    local failed=0
    run_ctest "$1" -j "$((2 * $(nproc)))" -LE busy || failed=1
    run_ctest "$1" -j "$BUSY_AT_ONCE" -L busy || failed=1
    return $failed
}

status=0
for tree in build-asan build-fuzz build-arm64 build; do
    forget_test_logs "$ROOT/$tree"
done
# The sanitizer tree runs the window tests in one session (openbox) rather
# than in every one, at one scale, and has no package test: what it adds is
# the sanitizers, not another desktop.
echo "== sanitizer build (address, undefined; window tests under openbox alone, no package) =="
run_tests "$ROOT/build-asan" || status=1
if [ -n "$CLANG_CXX" ]; then
    echo "== fuzz smoke run ($CLANG_CXX, libFuzzer, address, undefined) =="
    build_preset fuzz -DCMAKE_CXX_COMPILER="$CLANG_CXX"
    run_ctest "$ROOT/build-fuzz" || status=1
else
    echo "== the fuzz smoke run is skipped: the package sources offer no clang with its runtime =="
fi
SYSROOT=
if [ $cross -eq 1 ]; then
    echo "== arm64 core under qemu-user (NEON, SVE, SVE2 at 128 and 256 bits) =="
    build_preset arm64
    run_ctest "$ROOT/build-arm64" -j "$(nproc)" || status=1
    echo "== arm64 package, cross-built against an arm64 root, the program under qemu-user =="
    if SYSROOT=$(bash "$ROOT/tools/release/sysroot.sh"); then
        build_preset arm64-package -DPRIMORA_SYSROOT="$SYSROOT"
        bash "$ROOT/tools/with_session.sh" openbox bash "$ROOT/tests/package/test_package.sh" \
            "$ROOT/build-arm64-package" "$ROOT" "$SYSROOT" || status=1
    else
        SYSROOT=
        status=1
    fi
fi
echo "== release build =="
run_tests "$ROOT/build" || status=1
echo "== reproducible packages =="
if git -C "$ROOT" rev-parse --verify -q HEAD >/dev/null; then
    bash "$ROOT/tools/release/reproducible.sh" ${SYSROOT:+"$SYSROOT"} || status=1
else
    echo "skipped: $ROOT is not a git checkout, and the check builds clones of its last commit"
fi
report_skips "$ROOT/build-asan" "$ROOT/build-fuzz" "$ROOT/build-arm64" "$ROOT/build"
exit $status
